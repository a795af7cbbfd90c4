/*
 * Turns a label image and one depth map per sub-layer into a single rear-to-front draw order.
 * Contour segments become samples of two sub-layers meeting at a pixel, the samples become the
 * largest depth lead each way for a pair, and the larger lead becomes a claim of who is in front.
 * Claims that close a cycle are dropped before the sort, which throws on a cyclic graph. Indices
 * are 0-based except in the labels and in what FindDepthOrdering returns.
 */
#include "depth/LayersGraph.h"

#include "foundation/VxException.h"
#include "image/VxMaskOperations.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>

#include <deque>
#include <iterator>

namespace {

long NearestHalfAway(double v)
{
    // The cast cuts toward zero, so the half is added away from zero first: 2.5 gives 3 and -2.5
    // gives -3.
    return static_cast<long>(v < 0 ? v - 0.5 : v + 0.5);
}

} // namespace

std::vector<LayersGraph::PtAndLayers>
LayersGraph::FindDepthOrderingPreprocess(const LabelImage& labels)
{
    std::vector<PtAndLayers> samples;
    PreprocessRows(labels, 0, labels.GetHeight() + 1, samples, nullptr);
    return samples;
}

void LayersGraph::PreprocessRows(const LabelImage& labels, int32_t y0, int32_t y1,
                                 std::vector<PtAndLayers>& samples, std::vector<size_t>* rowStarts)
{
    PreprocessRows(labels, y0, y1, -1, labels.GetWidth() + 1, samples, rowStarts);
}

void LayersGraph::PreprocessRows(const LabelImage& labels, int32_t y0, int32_t y1, int32_t x0,
                                 int32_t x1, std::vector<PtAndLayers>& samples,
                                 std::vector<size_t>* rowStarts)
{
    VxImage gray(labels);
    std::vector<VxLine<double>> lines;
    std::vector<size_t> lineStarts;
    ExtractContourRows(gray, y0, y1, x0, x1, -0.5, lines, &lineStarts);
    // The extra end entry lets the last row be read like the others, as the range from its start
    // to the next start.
    lineStarts.push_back(lines.size());

    const long w = labels.GetWidth();
    const long h = labels.GetHeight();
    auto label = [&](long x, long y) {
        return static_cast<int>(labels.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)).v);
    };
    for (size_t row = 0; row + 1 < lineStarts.size(); ++row) {
        // Recorded before the row's segments are filtered, so a row that yields no sample still
        // gets an entry.
        if (rowStarts)
            rowStarts->push_back(samples.size());
        for (size_t k = lineStarts[row]; k < lineStarts[row + 1]; ++k) {
            const VxLine<double>& line = lines[k];
            const long x = NearestHalfAway(line.start.x);
            const long y = NearestHalfAway(line.start.y);
            // Keeps the 3 x 3 search below inside the image: with a width of 10, x runs from 2 to
            // 7.
            if (x < 2 || y < 2 || x + 2 >= w || y + 2 >= h)
                continue;
            int a = label(x, y) - 1;
            int b = 0;
            bool found = false;
            // Only the row loop tests found, so the first row holding another label is read to its
            // end and its last differing pixel gives b. Around index 0, a row of labels 2, 1, 3
            // gives b = 2.
            for (long yy = y - 1; yy <= y + 1 && !found; ++yy)
                for (long xx = x - 1; xx <= x + 1; ++xx)
                    if (label(xx, yy) - 1 != a) {
                        b = label(xx, yy) - 1;
                        found = true;
                    }
            if (!found)
                continue;
            if (b < a)
                std::swap(a, b);
            samples.push_back(PtAndLayers{static_cast<int>(x), static_cast<int>(y), a, b});
        }
    }
}

std::vector<int> LayersGraph::FindDepthOrdering(const std::vector<PtAndLayers>& samples,
                                                const DepthMapList& maps)
{
    const int n = static_cast<int>(maps.size());
    for (const auto& map : maps)
        if (!map || map->GetWidth() != maps[0]->GetWidth() ||
            map->GetHeight() != maps[0]->GetHeight())
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
    DiffMatrix D(n, n, 0);
    for (const PtAndLayers& s : samples) {
        // A label 0 (a pixel the label image never got) or one above n names no sub-layer.
        if (s.a < 0 || s.b < 0 || s.a >= n || s.b >= n || s.x < 0 || s.y < 0 ||
            s.x >= maps[0]->GetWidth() || s.y >= maps[0]->GetHeight())
            continue;
        const float diff = maps[static_cast<size_t>(s.b)]->Pixel(s.x, s.y).v -
                           maps[static_cast<size_t>(s.a)]->Pixel(s.x, s.y).v;
        // D(b, a) holds the largest lead of b over a, and D(a, b) the reverse. Depths of 0.5 for b
        // and 0.25 for a raise D(b, a) to at least 0.25; equal depths change neither, since both
        // start at 0.
        if (diff > D(s.b, s.a).v)
            D(s.b, s.a).v = diff;
        if (-diff > D(s.a, s.b).v)
            D(s.a, s.b).v = -diff;
    }
    const ClaimMatrix A = removeCycles(D);
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (A(i, j).v == 1)
                edges.emplace_back(i, j);
    std::vector<int> order = topologicalSort(edges, n);
    for (int& v : order)
        ++v;
    return order;
}

LayersGraph::ClaimMatrix LayersGraph::removeCycles(const DiffMatrix& D)
{
    const int n = D.GetWidth();
    ClaimMatrix A(n, n, 0);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            // The larger lead wins the pair, so one strong sample outweighs many weak ones. Equal
            // leads make no claim.
            if (D(i, j).v > D(j, i).v)
                A(i, j).v = 1;
            else if (D(j, i).v > D(i, j).v)
                A(j, i).v = 1;
        }

    std::vector<int> nodes(static_cast<size_t>(n));
    std::vector<int> count(static_cast<size_t>(n), 0);
    for (int r = 0; r < n; ++r) {
        nodes[static_cast<size_t>(r)] = r;
        // Counts the sub-layers claimed to be in front of r.
        for (int c = 0; c < n; ++c)
            count[static_cast<size_t>(r)] += A(c, r).v;
    }
    // Bubble sort by that count, lowest first, so the front-most candidates become roots first.
    // Only a strictly smaller count moves up, so ties keep index order.
    for (int p = 0; p < n; ++p)
        for (int k = n - 1; k > p; --k)
            if (count[static_cast<size_t>(nodes[static_cast<size_t>(k)])] <
                count[static_cast<size_t>(nodes[static_cast<size_t>(k - 1)])])
                std::swap(nodes[static_cast<size_t>(k)], nodes[static_cast<size_t>(k - 1)]);

    std::vector<char> visited(static_cast<size_t>(n));
    // The last node needs no pass: no sub-layer has a claim against itself, so a cycle has at
    // least two nodes and one of them was a root before.
    for (int k = 0; k + 1 < n; ++k) {
        std::fill(visited.begin(), visited.end(), 0);
        const int root = nodes[static_cast<size_t>(k)];
        removeCyclesDFS(A, root, root, visited);
    }
    return A;
}

// Walks from root to what is claimed to be behind it. A claim that leads back to root is cleared,
// not followed; visited, which the caller resets for each root, ends the recursion on cycles that
// miss the root.
void LayersGraph::removeCyclesDFS(ClaimMatrix& A, int u, int root, std::vector<char>& visited)
{
    const int n = A.GetWidth();
    visited[static_cast<size_t>(u)] = 1;
    for (int v = 0; v < n; ++v) {
        if (A(u, v).v != 1)
            continue;
        if (v == root)
            A(u, root).v = 0; // u in front of the root closes a cycle through it
        else if (!visited[static_cast<size_t>(v)])
            removeCyclesDFS(A, v, root, visited);
    }
}

std::vector<int> LayersGraph::topologicalSort(const std::vector<std::pair<int, int>>& edges, int n)
{
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
    Graph graph(static_cast<size_t>(n));
    for (const auto& [front, behind] : edges) {
        if (front < 0 || behind < 0 || front >= n || behind >= n)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        // The edge runs from behind to front. Boost emits a vertex after those its edges lead to,
        // and inserting at the front reverses that, so the rear-most comes first.
        boost::add_edge(static_cast<size_t>(behind), static_cast<size_t>(front), graph);
    }
    std::deque<size_t> sorted;
    try {
        boost::topological_sort(graph, std::front_inserter(sorted));
    } catch (const boost::not_a_dag&) {
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    }
    return std::vector<int>(sorted.begin(), sorted.end());
}

std::vector<int> ComputeDrawOrder(const LabelImage& labels, const DepthMapList& maps,
                                  const VxPoint<double>& scale)
{
    const int n = static_cast<int>(maps.size());
    if (n == 0)
        return {};
    if (n == 1)
        return {0};
    std::vector<LayersGraph::PtAndLayers> samples =
        LayersGraph::FindDepthOrderingPreprocess(labels);
    if (scale.x != 1.0 || scale.y != 1.0)
        for (auto& s : samples) {
            // The cast drops the fraction: x = 7 at a scale of 0.5 reads map column 3.
            s.x = static_cast<int>(s.x * scale.x);
            s.y = static_cast<int>(s.y * scale.y);
        }
    std::vector<int> order = LayersGraph::FindDepthOrdering(samples, maps);
    for (int& v : order)
        --v;
    return order;
}
