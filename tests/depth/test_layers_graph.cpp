#include "depth/LayersGraph.h"

#include "test_traversal_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace depth_test;
using Claims = LayersGraph::ClaimMatrix;

LabelImage Labels(int w, int h, const std::function<int(int, int)>& f)
{
    LabelImage labels(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            labels(x, y).v = static_cast<unsigned char>(f(x, y));
    return labels;
}

TEST(LayersGraph, BoundarySamplesStayTwoPixelsInsideThePicture)
{
    // A vertical boundary between columns k - 1 and k of a 12 × 8 picture: its samples sit on
    // column k, one per row 2..5, unless column k lies within 2 pixels of an edge.
    struct Case
    {
        int k;
        size_t samples;
    };
    for (const Case c : {Case{1, 0}, Case{2, 4}, Case{9, 4}, Case{10, 0}}) {
        SCOPED_TRACE(c.k);
        const LabelImage labels = Labels(12, 8, [&](int x, int) { return x < c.k ? 2 : 1; });
        const auto samples = LayersGraph::FindDepthOrderingPreprocess(labels);
        ASSERT_EQ(samples.size(), c.samples);
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].x, c.k);
            EXPECT_EQ(samples[i].y, static_cast<int>(i) + 2);
            EXPECT_EQ(samples[i].a, 0);
            EXPECT_EQ(samples[i].b, 1);
        }
    }
}

TEST(LayersGraph, DrawOrderFromTheDepthsAlongTheBoundary)
{
    const LabelImage split = Labels(12, 8, [](int x, int) { return x < 6 ? 1 : 2; });
    const LabelImage one = Labels(12, 8, [](int, int) { return 1; });
    // A depth-map of half the label image's size: the sample on label column 6 reads map
    // column 3, where sub-layer 1 turns from behind to in front.
    const auto stepUp = MakeMap(6, 4, [](int x, int) { return x >= 3 ? 1.0f : -1.0f; });
    struct Case
    {
        const char* name;
        const LabelImage* labels;
        DepthMapList maps;
        VxPoint<double> scale;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"no sub-layer", &split, {}, {1, 1}, {}},
        {"one sub-layer", &one, {ConstantMap(12, 8, 0)}, {1, 1}, {0}},
        {"never meet", &one, {ConstantMap(12, 8, 0), ConstantMap(12, 8, 1)}, {1, 1}, {1, 0}},
        {"1 nearer", &split, {ConstantMap(12, 8, 0), ConstantMap(12, 8, 1)}, {1, 1}, {0, 1}},
        {"0 nearer", &split, {ConstantMap(12, 8, 1), ConstantMap(12, 8, 0)}, {1, 1}, {1, 0}},
        {"smaller maps", &split, {ConstantMap(6, 4, 0), stepUp}, {0.5, 0.5}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComputeDrawOrder(*c.labels, c.maps, c.scale), c.order);
    }
}

TEST(LayersGraph, LabelsNamingNoSubLayerAreSkipped)
{
    // Sub-layer 1 is nearer along the 1 | 2 boundary; unlabelled pixels (0) and a label above
    // n next to them must neither claim anything nor index outside the matrices.
    const LabelImage labels = Labels(16, 10, [](int x, int y) {
        if (y == 4)
            return 0;
        if (y == 6)
            return 7;
        return x < 8 ? 1 : 2;
    });
    const DepthMapList maps = {ConstantMap(16, 10, 0), ConstantMap(16, 10, 1)};
    const auto samples = LayersGraph::FindDepthOrderingPreprocess(labels);
    ASSERT_TRUE(std::any_of(samples.begin(), samples.end(), [](const auto& s) { return s.a < 0; }));
    ASSERT_TRUE(
        std::any_of(samples.begin(), samples.end(), [](const auto& s) { return s.b >= 2; }));
    EXPECT_EQ(ComputeDrawOrder(labels, maps, {1, 1}), (std::vector<int>{0, 1}));
}

TEST(LayersGraph, ThreeCycleLosesTheClaimThatClosesItAtTheFirstRoot)
{
    // 1 in front of 0 at column 0, 2 in front of 1 at column 1, 0 in front of 2 at column 2.
    const DepthMapList maps = {MakeMap(3, 1, [](int x, int) { return x == 2 ? 5.0f : 0.0f; }),
                               MakeMap(3, 1, [](int x, int) { return x == 0 ? 1.0f : 0.0f; }),
                               MakeMap(3, 1, [](int x, int) { return x == 1 ? 1.0f : 0.0f; })};
    const std::vector<LayersGraph::PtAndLayers> samples = {
        {0, 0, 0, 1}, {1, 0, 1, 2}, {2, 0, 0, 2}};
    // Every node has one claim in front of it; root 0's search drops "1 in front of 0".
    EXPECT_EQ(LayersGraph::FindDepthOrdering(samples, maps), (std::vector<int>{2, 3, 1}));
}

bool Acyclic(const Claims& A, int n)
{
    // Kahn: repeatedly take a node with nothing claimed in front of it.
    std::vector<int> inFront(static_cast<size_t>(n), 0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            inFront[static_cast<size_t>(r)] += A(c, r).v;
    std::vector<char> done(static_cast<size_t>(n), 0);
    for (int taken = 0; taken < n; ++taken) {
        int pick = -1;
        for (int v = 0; v < n && pick < 0; ++v)
            if (!done[static_cast<size_t>(v)] && inFront[static_cast<size_t>(v)] == 0)
                pick = v;
        if (pick < 0)
            return false;
        done[static_cast<size_t>(pick)] = 1;
        for (int r = 0; r < n; ++r)
            inFront[static_cast<size_t>(r)] -= A(pick, r).v;
    }
    return true;
}

TEST(LayersGraph, RandomClaimsLeaveNoCycleAndTheOrderKeepsEveryKeptClaim)
{
    std::mt19937 random(20261214u);
    for (int round = 0; round < 400; ++round) {
        const int n = 2 + static_cast<int>(random() % 11);
        LayersGraph::DiffMatrix D(n, n, 0);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
                if (a != b && random() % 3 != 0)
                    D(b, a).v = static_cast<float>(random() % 5);
        const Claims A = LayersGraph::removeCycles(D);
        SCOPED_TRACE(testing::Message() << "round " << round << " n " << n);
        std::vector<std::pair<int, int>> edges;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                if (A(c, r).v == 0)
                    continue;
                // Only claims the differences made: c found further in front of r than back.
                ASSERT_GT(D(c, r).v, D(r, c).v);
                edges.emplace_back(c, r);
            }
        ASSERT_TRUE(Acyclic(A, n));
        const std::vector<int> order = LayersGraph::topologicalSort(edges, n);
        std::vector<int> position(static_cast<size_t>(n), -1);
        for (size_t i = 0; i < order.size(); ++i)
            position[static_cast<size_t>(order[i])] = static_cast<int>(i);
        ASSERT_EQ(order.size(), static_cast<size_t>(n));
        for (int p : position)
            ASSERT_GE(p, 0);
        for (const auto& [front, behind] : edges)
            EXPECT_LT(position[static_cast<size_t>(behind)], position[static_cast<size_t>(front)]);
    }
}

} // namespace
