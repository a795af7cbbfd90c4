/*
 * Walks the depth-map cells under a picture rectangle and calls a functor with each cell's pixels
 * and the sub-layers sorted front to back, a larger depth being nearer the front.
 * TraverseDepthMaps settles a cell with one call when its corner depths prove one order for the
 * whole cell, and otherwise steps through it with interpolated depths. The sorted list lives
 * through the whole walk, so each sort starts from the order before it. JoinedCellsFunctor may
 * stand in between; it holds back a run of cells with equal order, and the last run only comes out
 * through Flush.
 */
#include "depth/DepthTraversal.h"

#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"

#include <algorithm>
#include <cmath>

void DepthTraversalFunctor::Apply(const VxRect<int>&, DPixel*) {}

// The size of m_list is fixed here and is the number of entries Apply reads from sorted; a
// negative n gives an empty list.
JoinedCellsFunctor::JoinedCellsFunctor(DepthTraversalFunctor& functor, int n)
    : m_functor(functor), m_list(static_cast<size_t>(std::max(n, 0)))
{}

void JoinedCellsFunctor::Apply(const VxRect<int>& rect, DPixel* sorted)
{
    // The next cell of the run: the same rows, starting inside or right after it, in the
    // same order. The union of the two is then one rectangle.
    if (m_held && rect.top == m_run.top && rect.bottom == m_run.bottom && rect.left >= m_run.left &&
        rect.left <= m_run.right && rect.right > rect.left &&
        std::equal(m_list.begin(), m_list.end(), sorted,
                   [](const DPixel& a, const DPixel& b) { return a.index == b.index; })) {
        // Rectangles [0, 5) and then [4, 9) become [0, 9). The max keeps the run from shrinking
        // when the new rectangle ends inside it.
        m_run.right = std::max(m_run.right, rect.right);
        return;
    }
    // The held run goes out before anything newer, so a pixel shared by both ends with the later
    // order.
    Flush();
    // An empty rectangle is passed on at once and not held, as no run could grow from it.
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        m_functor.Apply(rect, sorted);
        return;
    }
    // The traversal sorts the same list again for its next cell, so the run needs a copy of the
    // order.
    std::copy(sorted, sorted + m_list.size(), m_list.begin());
    m_run = rect;
    m_held = true;
}

void JoinedCellsFunctor::Flush()
{
    if (!m_held)
        return;
    // Cleared before the call: a run whose hand-over throws is not handed over a second time.
    m_held = false;
    m_functor.Apply(m_run, m_list.data());
}

namespace {

// Rounds halves away from zero, since the cast truncates: 2.5 gives 3 and -2.5 gives -3.
long Nearest(double v)
{
    if (v > 0)
        return static_cast<long>(v + 0.5);
    if (v < 0)
        return static_cast<long>(v - 0.5);
    return 0;
}

// Stable front-to-back bubble sort: starting from the previous cell's order, neighbouring
// cells nearly always cost one pass without a swap.
void SortFrontFirst(std::vector<DPixel>& list)
{
    const int n = static_cast<int>(list.size());
    // Each pass settles the smallest remaining depth at position k. Only a strictly greater depth
    // moves forward, so equal depths keep the order they came in with.
    for (int k = n - 1; k >= 0; --k)
        for (int j = 0; j < k; ++j)
            if (list[j + 1].depth > list[j].depth)
                std::swap(list[j], list[j + 1]);
}

// The pixels from a map position to one whole cell further, clipped to R. The + 1 takes in the
// rounded far pixel: at scale 4, cell 0 gives [0, 5) and cell 1 gives [4, 9). A refined step gets
// a rectangle of a whole cell's size too, which later steps partly cover again.
VxRect<int> CellRect(double left, double top, const VxPoint<double>& scale, const VxRect<long>& R)
{
    long l = Nearest(left * scale.x);
    long t = Nearest(top * scale.y);
    long r = Nearest((left + 1) * scale.x) + 1;
    long b = Nearest((top + 1) * scale.y) + 1;
    l = std::max(l, R.left);
    t = std::max(t, R.top);
    r = std::min(r, R.right);
    b = std::min(b, R.bottom);
    if (l > r || t > b)
        return VxRect<int>(0, 0, 0, 0);
    return VxRect<int>(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r),
                       static_cast<int>(b));
}

// The scale divides and the rectangles end as int, hence the tests for a positive finite scale and
// for INT32_MAX. The loop stops at the first bad map, so maps[0] is known to be non-null when
// later maps are compared with it.
void CheckInputs(const DepthMapList& maps, int n, const VxPoint<double>& scale,
                 const VxRect<long>& R)
{
    bool ok = n >= 0 && static_cast<size_t>(n) <= maps.size() && std::isfinite(scale.x) &&
              std::isfinite(scale.y) && scale.x > 0 && scale.y > 0 && R.left >= 0 && R.top >= 0 &&
              R.right <= INT32_MAX && R.bottom <= INT32_MAX;
    for (int i = 0; ok && i < n; ++i) {
        const DepthMap* map = maps[static_cast<size_t>(i)].get();
        ok = map && map->HasBuffer() && map->GetBorder() >= 1 &&
             map->GetWidth() == maps[0]->GetWidth() && map->GetHeight() == maps[0]->GetHeight() &&
             map->GetOriginX() == 0 && map->GetOriginY() == 0;
    }
    if (!ok)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
}

} // namespace

void TraverseDepthMaps(const DepthMapList& maps, int n, const VxPoint<double>& scale,
                       const VxRect<long>& R, DepthTraversalFunctor& functor,
                       ProgressUpdater* progress, bool strict)
{
    CheckInputs(maps, n, scale, R);
    if (n == 0 || R.right <= R.left || R.bottom <= R.top)
        return;

    // Cells end at the ceiling of the rectangle's far edge: a truncated end leaves the last
    // pixels of a rectangle whose edge falls inside a cell unvisited.
    const long mapW = maps[0]->GetWidth();
    const long mapH = maps[0]->GetHeight();
    // A truncated start takes in the cell that R begins inside: R.left 10 at scale 4 starts at
    // cell 2, whose pixels begin at 8, and CellRect clips the extra ones away.
    const long x0 = static_cast<long>(static_cast<double>(R.left) / scale.x);
    const long y0 = static_cast<long>(static_cast<double>(R.top) / scale.y);
    const long x1 =
        std::min(mapW, static_cast<long>(std::ceil(static_cast<double>(R.right) / scale.x)));
    const long y1 =
        std::min(mapH, static_cast<long>(std::ceil(static_cast<double>(R.bottom) / scale.y)));

    // Map cells per picture pixel: at scale 4 the step is 0.25, which makes 16 steps of a refined
    // cell.
    const float stepX = static_cast<float>(1.0 / scale.x);
    const float stepY = static_cast<float>(1.0 / scale.y);
    // A step too small to move a position at the far edge of the map would never end a
    // refined cell.
    if (static_cast<float>(mapW) + stepX == static_cast<float>(mapW) ||
        static_cast<float>(mapH) + stepY == static_cast<float>(mapH))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    std::vector<DPixel> list(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        list[static_cast<size_t>(i)] = DPixel{0.0f, i};
    // Corner extremes per sub-layer index for the ambiguity test.
    std::vector<float> lowest(static_cast<size_t>(n));
    std::vector<float> highest(static_cast<size_t>(n));

    for (long y = y0; y < y1; ++y) {
        if (progress && progress->IsCanceled())
            throw VxException(USER_CANCELED_ERR, VxException::kError, L"traversal");
        const int cy = static_cast<int>(y);
        for (long x = x0; x < x1; ++x) {
            const int cx = static_cast<int>(x);
            for (DPixel& entry : list) {
                const DepthMap& map = *maps[static_cast<size_t>(entry.index)];
                const float a = map.Pixel(cx, cy).v;
                const float b = map.Pixel(cx + 1, cy).v;
                const float c = map.Pixel(cx, cy + 1).v;
                const float d = map.Pixel(cx + 1, cy + 1).v;
                // The sum sorts the sub-layers as the mean of the corners would, without a
                // division.
                entry.depth = a + b + c + d;
                // Kept by sub-layer index, not by place in the list, so the extremes stay right
                // when the list is sorted.
                lowest[static_cast<size_t>(entry.index)] = std::min(std::min(a, b), std::min(c, d));
                highest[static_cast<size_t>(entry.index)] =
                    std::max(std::max(a, b), std::max(c, d));
            }
            SortFrontFirst(list);

            // Interpolated depths stay between the corner extremes, and comparing neighbours is
            // enough because the order carries along the list. A front of 5 to 9 over a back of 2
            // to 4 is settled; over a back of 2 to 6 it is ambiguous, as 5 < 6.
            bool ambiguous = false;
            for (int j = 0; j + 1 < n && !ambiguous; ++j) {
                const float front = lowest[static_cast<size_t>(list[j].index)];
                const float back = highest[static_cast<size_t>(list[j + 1].index)];
                ambiguous = front < back || (strict && front == back);
            }
            if (!ambiguous) {
                const VxRect<int> rect =
                    CellRect(static_cast<double>(x), static_cast<double>(y), scale, R);
                functor.Apply(rect, list.data());
                continue;
            }

            // At a scale below 1 the step is longer than a cell, so a refined cell gets one step,
            // at its top-left corner.
            for (float fy = static_cast<float>(y); fy < static_cast<float>(y + 1); fy += stepY) {
                const int iy = static_cast<int>(std::floor(fy));
                const float wy = fy - static_cast<float>(iy);
                for (float fx = static_cast<float>(x); fx < static_cast<float>(x + 1);
                     fx += stepX) {
                    const int ix = static_cast<int>(std::floor(fx));
                    const float wx = fx - static_cast<float>(ix);
                    for (DPixel& entry : list) {
                        const DepthMap& map = *maps[static_cast<size_t>(entry.index)];
                        const float top =
                            (1 - wx) * map.Pixel(ix, iy).v + wx * map.Pixel(ix + 1, iy).v;
                        const float bottom =
                            (1 - wx) * map.Pixel(ix, iy + 1).v + wx * map.Pixel(ix + 1, iy + 1).v;
                        // One interpolated depth here, where a settled cell's entry holds the sum
                        // of four: depths compare within one call, not between calls.
                        entry.depth = (1 - wy) * top + wy * bottom;
                    }
                    SortFrontFirst(list);
                    const VxRect<int> rect =
                        CellRect(static_cast<double>(fx), static_cast<double>(fy), scale, R);
                    functor.Apply(rect, list.data());
                }
            }
        }
        // Counts the rows before this one, so four rows report 0, 25, 50 and 75.
        if (progress)
            progress->UpdateProgress(static_cast<double>(100 * (y - y0) / (y1 - y0)), true);
    }
}
