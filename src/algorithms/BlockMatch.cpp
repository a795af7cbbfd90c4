/*
 * Finds, for a block with missing pixels, the corner of the source block whose pixels differ least
 * from the known ones. The constructor prepares search rectangles, block sizes and candidate masks
 * per level; findBestBlockPyramid then walks from the coarsest level to full resolution, and each
 * findBestBlock call scans the stored rectangle or the small one derived from the previous level's
 * hit. m_currentLevel is shared state that selects sizes and candidates for findBestBlock and
 * countAddedPixels, so it must be set before either runs, and one object can serve only one search
 * at a time. Rows may be scored on several threads, with one result per row joined in scan order.
 */
#include "algorithms/BlockMatch.h"

#include "algorithms/KMeans.h"
#include "algorithms/WorkerPool.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxCancellation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Sums of rectangles of values given over w × h positions, with every position outside
// counting as 0, so windows may run past the edges.
template <typename Acc>
class RectSums
{
public:
    // Builds a summed-area table with an extra row and column of zeros, so Sum needs no special
    // case at the left or top edge. run carries the current row's sum, and adding the entry above
    // gives the total from the origin: for 2 × 2 ones, At(2, 2) is At(2, 1) = 2 plus run = 2, that
    // is 4.
    template <typename F>
    RectSums(int32_t w, int32_t h, F value) : m_w(std::max(w, 0)), m_h(std::max(h, 0))
    {
        m_table.assign(static_cast<size_t>(m_w + 1) * static_cast<size_t>(m_h + 1), Acc(0));
        for (int32_t y = 0; y < m_h; ++y) {
            Acc run = 0;
            for (int32_t x = 0; x < m_w; ++x) {
                run += static_cast<Acc>(value(x, y));
                At(x + 1, y + 1) = At(x + 1, y) + run;
            }
        }
    }

    // Clips the window and combines four table corners, so the cost does not depend on the
    // window's size. With 4 × 4 ones, Sum(3, 3, 2, 2) is clipped to one position: 16 - 12 - 12 + 9
    // = 1.
    Acc Sum(int32_t x, int32_t y, int32_t w, int32_t h) const
    {
        const int32_t x0 = std::clamp(x, 0, m_w);
        const int32_t y0 = std::clamp(y, 0, m_h);
        const int32_t x1 = std::clamp(x + w, 0, m_w);
        const int32_t y1 = std::clamp(y + h, 0, m_h);
        if (x0 >= x1 || y0 >= y1)
            return Acc(0);
        return At(x1, y1) - At(x0, y1) - At(x1, y0) + At(x0, y0);
    }

private:
    Acc& At(int32_t x, int32_t y) { return m_table[static_cast<size_t>(y) * (m_w + 1) + x]; }
    const Acc& At(int32_t x, int32_t y) const
    {
        return m_table[static_cast<size_t>(y) * (m_w + 1) + x];
    }

    int32_t m_w;
    int32_t m_h;
    std::vector<Acc> m_table;
};

template <typename P>
float AbsDistance(const P& a, const P& b)
{
    float sum = 0.0f;
    for (auto m : P::Channels())
        sum += std::fabs(a.*m - b.*m);
    return sum;
}

template <typename P>
float SquaredDistance(const P& a, const P& b)
{
    float sum = 0.0f;
    for (auto m : P::Channels()) {
        const float d = a.*m - b.*m;
        sum += d * d;
    }
    return sum;
}

// The coordinates are 64-bit so that a caller can add an offset to a rectangle's corner without
// overflowing int. Refined rectangles can start outside the picture, for instance at 2 * 1 - 4 =
// -2.
template <typename M>
bool Inside(const M& image, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight();
}

// Must equal the initial cost in StretchResult: the final join takes only costs strictly below it,
// so a row that found nothing leaves the result at (-1, -1).
constexpr double kNoCost = 1e80;

// The outcome of scanning one stretch of the scan order: its first candidate that covers
// enough and costs under the accept limit, else its cheapest covering candidate (the first
// of equals).
struct StretchResult
{
    double cost = 1e80;
    int32_t x = -1;
    int32_t y = -1;
    bool accepted = false;
};

// Atomic minimum. A failed exchange reloads seen, so the loop ends as soon as another thread has
// stored something as low: with cost 30 and a value that drops from 50 to 20 meanwhile, 20 stays.
void LowerTo(std::atomic<double>& value, double cost)
{
    double seen = value.load(std::memory_order_relaxed);
    while (cost < seen && !value.compare_exchange_weak(seen, cost, std::memory_order_relaxed)) {}
}

} // namespace

template <typename T>
FindMatchingBlock<T>::FindMatchingBlock(const T& picture, const Mask& known,
                                        MaskPyramid& knownPyramid, int blockWidth, int blockHeight,
                                        int numLevels, float kmeansWeight)
{
    // Every level used later must exist in the caller's pyramid, and picture, mask and pyramid
    // base must agree in size, because they are all indexed with the same coordinates.
    if (numLevels < 1 || blockWidth < 1 || blockHeight < 1 ||
        picture.GetWidth() != known.GetWidth() || picture.GetHeight() != known.GetHeight() ||
        knownPyramid.GetNumLevels() < numLevels || knownPyramid[0].GetWidth() != known.GetWidth() ||
        knownPyramid[0].GetHeight() != known.GetHeight())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    m_imagePyramid = VxBaseImagePyramid<T>(picture, numLevels, true, true);
    m_knownMask = known;
    m_knownPyramid = knownPyramid;
    m_numLevels = numLevels;
    m_kmeansWeight = kmeansWeight;

    m_searchRects.resize(size_t(numLevels));
    m_searchRects[0] = findBoundingBox(known);
    for (int l = 1; l < numLevels; ++l) {
        const ClipROI& r = m_searchRects[size_t(l - 1)];
        m_searchRects[size_t(l)] = ClipROI{r.x / 2, r.y / 2, r.width / 2, r.height / 2};
    }
    m_blockWidths.assign(size_t(numLevels), blockWidth);
    m_blockHeights.assign(size_t(numLevels), blockHeight);
    // Block sizes are halved rounding up, so a block never shrinks to nothing: 9 gives 5, then 3,
    // then 2, then 1, and stays at 1.
    for (int l = 1; l < numLevels; ++l) {
        m_blockWidths[size_t(l)] = (m_blockWidths[size_t(l - 1)] + 1) / 2;
        m_blockHeights[size_t(l)] = (m_blockHeights[size_t(l - 1)] + 1) / 2;
    }
    // Comes last because it reads the picture pyramid, the known mask and the block sizes set
    // above.
    preProcessFilters();
}

// With no known pixel the extents come out negative: a mask 100 wide gives x = 100 and width -1 -
// 100 + 1 = -100. findBestBlock then counts too few rows in that rectangle and returns (-1, -1).
template <typename T>
typename FindMatchingBlock<T>::ClipROI FindMatchingBlock<T>::findBoundingBox(const Mask& mask) const
{
    int minX = mask.GetWidth(), minY = mask.GetHeight(), maxX = -1, maxY = -1;
    for (int32_t y = 0; y < mask.GetHeight(); ++y) {
        const auto* row = mask.GetRow(y);
        for (int32_t x = 0; x < mask.GetWidth(); ++x)
            if (row[x].v != 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    }
    return ClipROI{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

template <typename T>
void FindMatchingBlock<T>::preProcessFilters()
{
    const int32_t w = m_knownMask.GetWidth();
    const int32_t h = m_knownMask.GetHeight();
    const int bw = m_blockWidths[0];
    const int bh = m_blockHeights[0];
    // Only blocks that lie wholly inside the picture and are wholly known may serve.
    const RectSums<int64_t> known(
        w, h, [&](int32_t x, int32_t y) { return m_knownMask.Pixel(x, y).v != 0 ? 1 : 0; });
    // A candidate is marked at its block's top-left corner. Positions outside count as 0 in the
    // sums, so a block that crosses the right or bottom edge cannot reach the full area and needs
    // no test of its own.
    Mask level0(w, h, m_knownMask.GetBorder());
    const int64_t area = int64_t(bw) * bh;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            level0.Pixel(x, y).v = known.Sum(x, y, bw, bh) == area ? 1 : 0;
    m_candidateMasks.clear();
    m_candidateMasks.push_back(level0);
    for (int l = 1; l < m_numLevels; ++l)
        m_candidateMasks.push_back(MaskPyramid::DownSample(m_candidateMasks.back()));
    // Thinning follows the downsampling loop so that it affects the coarsest level alone and is
    // not passed on to other levels. With a single level, level 0 itself is thinned.
    const int last = m_numLevels - 1;
    m_candidateMasks[size_t(last)] =
        GetSparseMask(m_imagePyramid[last], m_candidateMasks[size_t(last)],
                      m_blockHeights[size_t(last)], m_blockHeights[size_t(last)]);
}

// Drops candidates that nearly repeat a neighbour up to 4 positions away, so that the coarsest
// scan has fewer blocks to score. For each shift the picture is compared with itself moved by that
// shift, and window sums over the squared differences give the distance of all block pairs at
// once.
template <typename T>
typename FindMatchingBlock<T>::Mask
FindMatchingBlock<T>::GetSparseMask(const T& picture, const Mask& candidates, int bw, int bh) const
{
    const int32_t w = picture.GetWidth();
    const int32_t h = picture.GetHeight();
    Mask result = candidates.Clone();
    const int64_t area = int64_t(bw) * bh;
    // The squared difference allowed is below 3 on average per channel and pixel: for RGB and 8 ×
    // 8 blocks the limit is 3 * 3 * 64 = 576.
    const double limit = 3.0 * double(PixelType::Channels().size()) * double(bw) * double(bh);
    // Built from the incoming candidates and not from result, so the outcome does not depend on
    // the order in which the shifts are visited.
    const RectSums<int64_t> present(
        w, h, [&](int32_t x, int32_t y) { return candidates.Pixel(x, y).v != 0 ? 1 : 0; });
    std::vector<float> d(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)));
    auto visit = [&](int dx, int dy) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                d[size_t(y) * w + x] =
                    (x < w - dx && y < h - dy)
                        ? SquaredDistance(picture.Pixel(x, y), picture.Pixel(x + dx, y + dy))
                        : 0.0f;
        const RectSums<double> ssd(w, h,
                                   [&](int32_t x, int32_t y) { return d[size_t(y) * w + x]; });
        // The block at the shifted position is the one cleared. A candidate in a column divisible
        // by 5 is never cleared, so even a flat area keeps some.
        for (int32_t y = 0; y < h - bh; ++y)
            for (int32_t x = 0; x < w - bw; ++x)
                if (present.Sum(x, y, bw, bh) >= area &&
                    present.Sum(x + dx, y + dy, bw, bh) >= area && (x + dx) % 5 != 0 &&
                    y % 5 != 0 && ssd.Sum(x, y, bw, bh) < limit)
                    result.Pixel(x + dx, y + dy).v = 0;
    };
    for (int dy = 1; dy <= 4; ++dy)
        visit(0, dy);
    for (int dx = 1; dx <= 4; ++dx)
        for (int dy = 0; dy <= 4; ++dy)
            visit(dx, dy);
    return result;
}

// The block size comes from m_currentLevel, so both masks must belong to that level. The coverage
// mask is compared with 1, which requires masks holding 0 and 1, not 0 and 255.
template <typename T>
int FindMatchingBlock<T>::countAddedPixels(const Mask& coverageMask, const Mask& blockMask, int x,
                                           int y) const
{
    const int bw = m_blockWidths[size_t(m_currentLevel)];
    const int bh = m_blockHeights[size_t(m_currentLevel)];
    int count = 0;
    for (int r = 0; r < bh; ++r)
        for (int c = 0; c < bw; ++c)
            if (blockMask.Pixel(c, r).v == 0 && coverageMask.Pixel(x + c, y + r).v == 1)
                ++count;
    return count;
}

// Each level's hit, doubled, becomes the centre of the next finer search, so the full-resolution
// scan stays small whatever the picture's size. Only the levels above 0 are timed, and timer may
// be null.
template <typename T>
std::pair<int, int>
FindMatchingBlock<T>::findBestBlockPyramid(const T& block, const Mask& blockMask, const Mask& known,
                                           int coverage, float earlyAccept, int hint, int numLevels,
                                           VxTimer* timer)
{
    if (numLevels < 1 || numLevels > m_numLevels)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const VxBaseImagePyramid<T> blocks(block, numLevels, true, true);
    const MaskPyramid blockMasks(blockMask, numLevels, false, true);
    ClipROI rect = m_searchRects[size_t(numLevels - 1)];
    // The hint is given at full resolution and is brought to the coarsest level by the same
    // halving: with three levels 101 becomes 50, then 25.
    for (int l = 1; l < numLevels; ++l)
        hint /= 2;
    for (int l = numLevels - 1; l >= 1; --l) {
        m_currentLevel = l;
        if (timer)
            timer->Start();
        const auto found = findBestBlock(m_imagePyramid[l], rect, blocks[l], blockMasks[l],
                                         m_knownPyramid[l], coverage / 4, earlyAccept, hint);
        if (timer)
            timer->End();
        // At level 0 this leaves 8 columns to try, from 4 before the doubled position to 3 after
        // it: for a hit at 10 and blocks 9 wide, x = 16 and xEnd = 16 + 17 - 9 = 24. Levels
        // between have smaller blocks and thus try more positions.
        rect = ClipROI{2 * found.first - 4, 2 * found.second - 4, m_blockWidths[0] + 8,
                       m_blockHeights[0] + 8};
    }
    // Level 0 uses the caller's block and masks directly, and asks for at most 10 as coverage
    // because the position is nearly settled by now.
    m_currentLevel = 0;
    return findBestBlock(m_imagePyramid[0], rect, block, blockMask, known, std::min(coverage, 10),
                         earlyAccept, 0);
}

template <typename T>
std::pair<int, int> FindMatchingBlock<T>::findBestBlock(const T& picture, const ClipROI& rect,
                                                        const T& block, const Mask& blockMask,
                                                        const Mask& coverageMask, int coverage,
                                                        float earlyAccept, int hint)
{
    const int bw = m_blockWidths[size_t(m_currentLevel)];
    const int bh = m_blockHeights[size_t(m_currentLevel)];
    const int rows = rect.height - bh;
    // The row count comes first: the coarsest level's start row is taken modulo it.
    if (rows - 1 < 1)
        return {-1, -1};
    const int xEnd = rect.x + rect.width - bw;
    const Mask& candidates = m_candidateMasks[size_t(m_currentLevel)];
    const int n = bw * bh;

    const int cols = std::max(xEnd - rect.x, 0);

    int knownCount = 0;
    for (int r = 0; r < bh; ++r)
        for (int c = 0; c < bw; ++c)
            if (blockMask.Pixel(c, r).v != 0)
                ++knownCount;
    // A candidate must supply more than this many missing pixels. For a 9 × 9 block with 41 known
    // pixels and coverage 20 it is min(40 / 2 - 1, 20) = 19, so at least 20 are needed, half of
    // the missing ones.
    const int threshold = std::min((n - knownCount) / 2 - 1, coverage);
    int start = 0;
    // The second modulo keeps the start row non-negative: with hint 2, bh 9 and 50 rows, -2 % 50
    // is -2, and adding 50 gives 48. The scan wraps round from there.
    if (m_currentLevel == m_numLevels - 1)
        start = ((hint - bh / 2) % rows + rows) % rows;
    const float accept = static_cast<float>(bw) * earlyAccept * static_cast<float>(bh);
    const int scanRows = rows - 1;

    int threads =
        m_threadCount > 0 ? m_threadCount : static_cast<int>(std::thread::hardware_concurrency());
    // Computed in double because the product can exceed int. The last step with 9 × 9 blocks, 7
    // rows of 8 columns, comes to 4536 and stays on the calling thread.
    const double work = double(scanRows) * double(cols) * double(n);
    // Handing out small windows costs more than they take.
    if (work < 100000.0)
        threads = 1;
    // hardware_concurrency may return 0; the clamp turns that into 1 and also avoids more threads
    // than rows.
    threads = std::clamp(threads, 1, scanRows);
    auto runRows = [&](int count, auto& item) {
        if (threads == 1) {
            for (int i = 0; i < count; ++i)
                item(i);
        } else {
            WorkerPool::Instance().Run(threads - 1, count, item);
        }
    };

    // Mean cluster distance of the pixels of every bw × bw window of the rectangle, from
    // window sums over a table of the pixels' distances.
    const float weight = m_kmeansWeight;
    std::vector<float> distances;
    std::vector<double> table;
    const int rw = std::max(rect.width, 0);
    const int rh = std::max(rect.height, 0);
    const int64_t tableWidth = int64_t(rw) + 1;
    // Clusters the known pixels of the target block, then measures how far each picture pixel is
    // from those clusters. The distance rows are independent and can be shared out; the table
    // below is built serially because each row adds to the one above.
    if (weight != 0.0f) {
        PixelType means[3];
        PixelType variances[3];
        VxKMeans<T>(bw).KMeans(block, blockMask, means, variances, 3);
        const typename VxKMeans<T>::DistanceTable clusters(means, variances, 3);
        distances.assign(size_t(rw) * size_t(rh), 0.0f);
        auto distanceRow = [&](int r) {
            for (int c = 0; c < rw; ++c) {
                // Only windows of candidates are read, and those lie inside the picture.
                if (!Inside(picture, int64_t(rect.x) + c, int64_t(rect.y) + r))
                    continue;
                int index = 0;
                distances[size_t(r) * rw + c] =
                    clusters.Distance(picture.Pixel(rect.x + c, rect.y + r), &index);
            }
        };
        runRows(rh, distanceRow);
        table.assign(size_t(rw + 1) * size_t(rh + 1), 0.0);
        for (int r = 0; r < rh; ++r) {
            double run = 0.0;
            const double* above = table.data() + size_t(r) * (rw + 1);
            double* row = table.data() + size_t(r + 1) * (rw + 1);
            for (int c = 0; c < rw; ++c) {
                run += static_cast<double>(distances[size_t(r) * rw + c]);
                row[c + 1] = above[c + 1] + run;
            }
        }
    }
    // The window sum of the bw × bw window at (c, r) of the rectangle, clipped to it.
    auto clusterTerm = [&](int c, int r) {
        const int64_t x0 = std::clamp(c, 0, rw);
        const int64_t y0 = std::clamp(r, 0, rh);
        const int64_t x1 = std::clamp(c + bw, 0, rw);
        const int64_t y1 = std::clamp(r + bw, 0, rh);
        double sum = 0.0;
        if (x0 < x1 && y0 < y1)
            sum = table[size_t(y1 * tableWidth + x1)] - table[size_t(y1 * tableWidth + x0)] -
                  table[size_t(y0 * tableWidth + x1)] + table[size_t(y0 * tableWidth + x0)];
        return static_cast<float>(sum) / static_cast<float>(bw * bw);
    };

    // The scan in order keeps the first candidate that covers enough and costs under the
    // accept limit, else the first of the cheapest covering candidates. Stretches of rows are
    // scanned apart and joined in order, which gives exactly that. A candidate is dropped
    // once its partial cost (it only grows) reaches the stretch's best so far, or once it is
    // above the cheapest cost any stretch has found and at or above the accept limit: then it
    // can be neither the first accepted nor the first of the cheapest.
    std::vector<StretchResult> stretches(static_cast<size_t>(scanRows));
    std::atomic<double> cheapest{kNoCost};
    std::atomic<int> firstAccepted{std::numeric_limits<int>::max()};
    const double acceptLimit = static_cast<double>(accept);
    auto scanRow = [&](int i) {
        // A row after an accepted one can no longer matter, since the join stops at the first
        // accepted row. Earlier rows go on, as they may hold an accepted candidate that comes
        // first.
        if (i > firstAccepted.load(std::memory_order_relaxed))
            return;
        const int yr = (start + i) % rows;
        const int y = rect.y + yr;
        StretchResult& out = stretches[size_t(i)];
        for (int x = rect.x; x < xEnd; ++x) {
            if (!Inside(candidates, x, y) || candidates.Pixel(x, y).v == 0)
                continue;
            const double shared = cheapest.load(std::memory_order_relaxed);
            double cost = 0.0;
            // The mean cluster distance is multiplied by the pixel count to put it on the scale of
            // the summed pixel differences added below. clusterTerm may be called only with a
            // nonzero weight, since its table is empty otherwise.
            if (weight != 0.0f)
                cost = static_cast<double>(clusterTerm(x - rect.x, yr)) *
                       static_cast<double>(weight) * static_cast<double>(n);
            bool pruned = false;
            for (int r = 0; r < bh && !pruned; ++r) {
                const PixelType* brow = &block.Pixel(0, r);
                const auto* mrow = &blockMask.Pixel(0, r);
                const PixelType* prow = &picture.Pixel(x, y + r);
                for (int c = 0; c < bw; ++c)
                    if (mrow[c].v != 0)
                        cost += static_cast<double>(AbsDistance(brow[c], prow[c]));
                // The comparison with the shared cost is strict because an equal cost in an
                // earlier row must survive to win as the first of equals. Within one row the
                // earlier candidate wins, so equality is enough to drop the later one.
                pruned = !(cost < out.cost) || (cost > shared && cost >= acceptLimit);
            }
            // Coverage is counted only for candidates that would win. Until a row accepts,
            // out.cost is at or above the accept limit, so a candidate under the limit is never
            // lost to it.
            if (pruned || !(cost < out.cost) ||
                countAddedPixels(coverageMask, blockMask, x, y) <= threshold)
                continue;
            out.cost = cost;
            out.x = x;
            out.y = y;
            LowerTo(cheapest, cost);
            if (cost < accept) {
                out.accepted = true;
                // Keeps the smallest accepted row index, whatever order the threads finish in.
                int seen = firstAccepted.load();
                while (i < seen && !firstAccepted.compare_exchange_weak(seen, i)) {}
                return;
            }
        }
    };
    runRows(scanRows, scanRow);

    double best = kNoCost;
    std::pair<int, int> result{-1, -1};
    // Stretch order is scan order, so the first accepted entry is the one a single scan would have
    // stopped at, and the strict comparison keeps the earliest of equal costs.
    for (const StretchResult& s : stretches) {
        if (s.accepted)
            return {s.x, s.y};
        if (s.cost < best) {
            best = s.cost;
            result = {s.x, s.y};
        }
    }
    return result;
}

// The template bodies live here, so these instantiations supply what the header's extern
// declarations promise. A further pixel type needs a line in both places.
template class FindMatchingBlock<VxBaseImage<IntensityPix<float>>>;
template class FindMatchingBlock<VxBaseImage<RgbPix<float>>>;
template class FindMatchingBlock<VxBaseImage<CmykPix<float>>>;
