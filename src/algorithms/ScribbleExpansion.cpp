#include "algorithms/ScribbleExpansion.h"

#include "foundation/VxException.h"
#include "image/BinaryVxBaseImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// 1/255 as the stored single-precision constant, widened.
constexpr double s_inv255 = 0.003921568859368563;
// A cost must fall by more than 3/255 before a pixel is queued again.
constexpr float s_minImprovement = 0.0117647061124444f;

const int s_d8x[8] = {-1, 1, 0, 0, -1, 1, 1, -1};
const int s_d8y[8] = {0, 0, -1, 1, -1, 1, -1, 1};

// Division rounding toward negative infinity (b > 0).
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

int ChannelDiff(const RgbPix<short>& a, const RgbPix<short>& b)
{
    return std::abs(int(a.r) - int(b.r)) + std::abs(int(a.g) - int(b.g)) +
           std::abs(int(a.b) - int(b.b));
}

} // namespace

// ---- VxQueue ----

template <class T>
VxQueue<T>::VxQueue(int64_t capacity)
{
    m_capacity = std::max<int64_t>(capacity, 1);
    // Room only: a growth mostly pushes far fewer than the capacity, and entries are written
    // as they are pushed, so that no page is touched ahead of its use.
    m_storage.reserve(static_cast<size_t>(m_capacity));
}

template <class T>
void VxQueue<T>::Grow()
{
    const int64_t newCapacity = m_capacity * 2;
    std::vector<T> grown;
    grown.reserve(static_cast<size_t>(newCapacity));
    for (int64_t i = 0; i < m_count; ++i)
        grown.push_back(m_storage[static_cast<size_t>((m_head + i) % m_capacity)]);
    m_storage.swap(grown);
    m_head = 0;
    m_tail = m_count;
    m_capacity = newCapacity;
}

template <class T>
void VxQueue<T>::push(const T& value)
{
    if (m_count == m_capacity)
        Grow();
    // Until the tail first comes round, it is the end of what was written.
    if (m_tail == static_cast<int64_t>(m_storage.size()))
        m_storage.push_back(value);
    else
        m_storage[static_cast<size_t>(m_tail)] = value;
    if (++m_tail == m_capacity)
        m_tail = 0;
    ++m_count;
}

template <class T>
T VxQueue<T>::pop()
{
    T value = m_storage[static_cast<size_t>(m_head)];
    if (++m_head == m_capacity)
        m_head = 0;
    --m_count;
    return value;
}

template class VxQueue<ScribNode>;

// ---- Seeding ----

template <class CostFunc, class CImage, class SImage>
void InitQueueFromImages(VxQueue<ScribNode>& queue, const CImage& level0, const CImage& working,
                         const SImage& scribble, SImage& reached, ScribbleCostImage& cost,
                         int scale, const CostFunc& costFunc)
{
    InitQueueFromImages(queue, level0, working, scribble, VxPoint<int32_t>(0, 0), reached, cost,
                        scale, costFunc);
}

template <class CostFunc, class CImage, class SImage>
void InitQueueFromImages(VxQueue<ScribNode>& queue, const CImage& level0, const CImage& working,
                         const SImage& scribble, VxPoint<int32_t> at, SImage& reached,
                         ScribbleCostImage& cost, int scale, const CostFunc& costFunc)
{
    cost.Fill(IntensityPix<float>{costFunc.m_limit});

    VxRect<int> box = BinaryVxBaseImage::boundingBox(scribble);
    if (box.right <= box.left || box.bottom <= box.top)
        return;
    box = VxRect<int>(box.left + at.x, box.top + at.y, box.right + at.x, box.bottom + at.y);

    const int64_t half = scale / 2;
    const int64_t side = 2 * half + 1;
    const int64_t full = side * side;
    // Blocks are clipped to the scribble's part of the picture: nothing outside it is painted.
    const int64_t x0Scribble = at.x, y0Scribble = at.y;
    const int64_t w0 = x0Scribble + scribble.GetWidth();
    const int64_t h0 = y0Scribble + scribble.GetHeight();

    // Every block that meets the scribble's bounding box: block (X, Y) covers level-0 columns
    // X·s - half to X·s + half, so the last one that can hold a scribbled pixel is the one
    // whose block reaches the box's last row and column. Blocks of working pixels outside
    // the working image are skipped.
    const int64_t yFirst = std::max<int64_t>(0, CeilDiv(box.top - half, scale));
    const int64_t yLast =
        std::min<int64_t>(working.GetHeight() - 1, FloorDiv(box.bottom - 1 + half, scale));
    const int64_t xFirst = std::max<int64_t>(0, CeilDiv(box.left - half, scale));
    const int64_t xLast =
        std::min<int64_t>(working.GetWidth() - 1, FloorDiv(box.right - 1 + half, scale));

    for (int64_t Y = yFirst; Y <= yLast; ++Y) {
        const int64_t by0 = std::max<int64_t>(y0Scribble, Y * scale - half);
        const int64_t by1 = std::min<int64_t>(h0, Y * scale - half + side);
        for (int64_t X = xFirst; X <= xLast; ++X) {
            const int64_t bx0 = std::max<int64_t>(x0Scribble, X * scale - half);
            const int64_t bx1 = std::min<int64_t>(w0, X * scale - half + side);
            int64_t sum = 0;
            for (int64_t y = by0; y < by1; ++y) {
                const auto* s = scribble.GetInnerRow(int32_t(y - y0Scribble)) - x0Scribble;
                for (int64_t x = bx0; x < bx1; ++x)
                    sum += s[x].v;
            }
            const int64_t n = sum / 255;
            if (n <= 0)
                continue;

            const int32_t xi = int32_t(X), yi = int32_t(Y);
            if (n >= full) {
                queue.push(ScribNode{xi, yi, 0.0f});
                cost.GetInnerRow(yi)[xi].v = 0.0f;
                reached.GetInnerRow(yi)[xi].v = 255;
                continue;
            }

            int64_t sr = 0, sg = 0, sb = 0;
            for (int64_t y = by0; y < by1; ++y) {
                const auto* s = scribble.GetInnerRow(int32_t(y - y0Scribble)) - x0Scribble;
                const auto* c = level0.GetInnerRow(int32_t(y));
                for (int64_t x = bx0; x < bx1; ++x) {
                    if (s[x].v != 0) {
                        sr += c[x].r;
                        sg += c[x].g;
                        sb += c[x].b;
                    }
                }
            }
            const RgbPix<short>& p = working.GetInnerRow(yi)[xi];
            const int64_t diff =
                std::llabs(sr / n - p.r) + std::llabs(sg / n - p.g) + std::llabs(sb / n - p.b);
            const float c = static_cast<float>(double(costFunc.m_base) +
                                               double(costFunc.m_weight) * double(diff) * s_inv255);
            queue.push(ScribNode{xi, yi, c});
            cost.GetInnerRow(yi)[xi].v = c;
        }
    }
}

// ---- Growth on the working level ----

template <class SImage, class CImage>
VxRect<int> expandScribbleOnSmallImage(const CImage& level0, const CImage& working,
                                       const SImage& scribble, SImage& reached, float limit,
                                       int scale)
{
    return expandScribbleOnSmallImage(level0, working, scribble, VxPoint<int32_t>(0, 0), reached,
                                      limit, scale);
}

template <class SImage, class CImage>
VxRect<int> expandScribbleOnSmallImage(const CImage& level0, const CImage& working,
                                       const SImage& scribble, VxPoint<int32_t> at, SImage& reached,
                                       float limit, int scale)
{
    const int32_t w = working.GetWidth();
    const int32_t h = working.GetHeight();
    ScribbleCostImage cost(w, h, 64);
    VxQueue<ScribNode> queue(int64_t(w) * int64_t(h));
    VariationExpandCostFunc costFunc;
    costFunc.m_limit = limit;
    InitQueueFromImages(queue, level0, working, scribble, at, reached, cost, scale, costFunc);

    const int32_t wr = reached.GetWidth();
    const int32_t hr = reached.GetHeight();
    while (!queue.empty()) {
        const ScribNode node = queue.pop();
        const int32_t x = node.x, y = node.y;
        reached.GetInnerRow(y)[x].v = 255;
        // The outer ring is reached but never spreads.
        if (x < 1 || y < 1 || x + 1 >= wr || y + 1 >= hr)
            continue;
        const RgbPix<short>& here = working.GetInnerRow(y)[x];
        const float hereCost = cost.GetInnerRow(y)[x].v;
        for (int k = 0; k < 8; ++k) {
            const int32_t qx = x + s_d8x[k], qy = y + s_d8y[k];
            const int diff = ChannelDiff(here, working.GetInnerRow(qy)[qx]);
            const float step = static_cast<float>(double(diff) * s_inv255);
            const float candidate = step + hereCost;
            float& qCost = cost.GetInnerRow(qy)[qx].v;
            if (qCost - s_minImprovement > candidate) {
                qCost = candidate;
                queue.push(ScribNode{qx, qy, candidate});
            }
        }
    }
    return BinaryVxBaseImage::boundingBox(reached);
}

// ---- Back to full size ----

namespace {

// The level-0 rectangle the squares around the reached pixels of rect (working level) cover,
// clipped to a picture of w0 x h0.
VxRect<int> Reach(const VxRect<int>& rect, int64_t s, int64_t R, int64_t w0, int64_t h0)
{
    return VxRect<int>(int(std::max<int64_t>(0, int64_t(rect.left) * s - R)),
                       int(std::max<int64_t>(0, int64_t(rect.top) * s - R)),
                       int(std::min<int64_t>(w0, int64_t(rect.right) * s + R)),
                       int(std::min<int64_t>(h0, int64_t(rect.bottom) * s + R)));
}

// Paints the squares into scribble, whose top-left pixel lies at picture pixel at in a picture
// of w0 x h0 and which covers at least what they cover.
template <class SImage>
void PaintSquares(const SImage& reached, SImage& scribble, VxPoint<int32_t> at, int64_t w0,
                  int64_t h0, const VxRect<int>& rect, int scale, int margin)
{
    const int64_t s = scale;
    const int64_t m = margin;

    // Reached pixels that count: those inside the rectangle and the reached map.
    const int64_t rl = std::max<int64_t>(rect.left, 0);
    const int64_t rt = std::max<int64_t>(rect.top, 0);
    const int64_t rr = std::min<int64_t>(rect.right, reached.GetWidth());
    const int64_t rb = std::min<int64_t>(rect.bottom, reached.GetHeight());

    // The square around reached pixel (X, Y) covers level-0 columns [X·s - R, X·s + R), which
    // are exactly the columns x with x / s (rounded down) in [X - m, X + m - 1]. So the union
    // of the squares is a 2m × 2m dilation of the reached map, each of its cells standing for
    // an s × s block of level-0 pixels; painting it costs one write per pixel instead of
    // (2m)² overlapping squares.
    if (rl < rr && rt < rb && m > 0) {
        const int64_t i0 = rl - m, i1 = rr + m - 1; // cells [i0, i1)
        const int64_t j0 = rt - m, j1 = rb + m - 1;
        const int64_t ni = i1 - i0, nj = j1 - j0;
        const int64_t nY = rb - rt;

        // Horizontal pass: hor(i, Y) is set when a reached pixel of row Y lies in
        // [i - m + 1, i + m].
        std::vector<uint8_t> hor(static_cast<size_t>(ni * nY), 0);
        std::vector<int32_t> prefix(static_cast<size_t>(rr - rl + 1));
        for (int64_t Y = rt; Y < rb; ++Y) {
            const auto* t = reached.GetInnerRow(int32_t(Y));
            prefix[0] = 0;
            for (int64_t X = rl; X < rr; ++X)
                prefix[size_t(X - rl + 1)] = prefix[size_t(X - rl)] + (t[X].v != 0 ? 1 : 0);
            uint8_t* out = &hor[size_t((Y - rt) * ni)];
            for (int64_t i = i0; i < i1; ++i) {
                const int64_t a = std::max(i - m + 1, rl), b = std::min(i + m + 1, rr);
                if (a < b && prefix[size_t(b - rl)] - prefix[size_t(a - rl)] > 0)
                    out[i - i0] = 1;
            }
        }
        // Vertical pass into the cells.
        std::vector<uint8_t> cells(static_cast<size_t>(ni * nj), 0);
        std::vector<int32_t> column(static_cast<size_t>(nY + 1));
        for (int64_t i = 0; i < ni; ++i) {
            column[0] = 0;
            for (int64_t Y = 0; Y < nY; ++Y)
                column[size_t(Y + 1)] = column[size_t(Y)] + hor[size_t(Y * ni + i)];
            for (int64_t j = j0; j < j1; ++j) {
                const int64_t a = std::max(j - m + 1, rt), b = std::min(j + m + 1, rb);
                if (a < b && column[size_t(b - rt)] - column[size_t(a - rt)] > 0)
                    cells[size_t((j - j0) * ni + i)] = 1;
            }
        }

        const int64_t yBegin = std::max<int64_t>(0, j0 * s), yEnd = std::min<int64_t>(h0, j1 * s);
        const int64_t xBegin = std::max<int64_t>(0, i0 * s), xEnd = std::min<int64_t>(w0, i1 * s);
        for (int64_t y = yBegin; y < yEnd; ++y) {
            const uint8_t* row = &cells[size_t((y / s - j0) * ni)];
            auto* out = scribble.GetInnerRow(int32_t(y - at.y)) - at.x;
            for (int64_t i = 0; i < ni; ++i) {
                if (!row[i])
                    continue;
                const int64_t a = std::max((i0 + i) * s, xBegin);
                const int64_t b = std::min((i0 + i + 1) * s, xEnd);
                for (int64_t x = a; x < b; ++x)
                    out[x].v = 255;
            }
        }
    }
}

// The working level and margin of a growth at the given limit on a pyramid whose level 0 has
// the given smaller side.
void ChooseWorkingLevel(int32_t minSide, int32_t numLevels, float limit, int32_t& level,
                        int& margin)
{
    const float ratio = static_cast<float>(minSide) / 200.0f;
    int64_t levels = int64_t(std::floor(std::log(double(ratio)) / std::log(2.0))) + 1;
    levels = std::max<int64_t>(levels, 1);
    level = int32_t(std::min<int64_t>(levels, numLevels) - 1);
    // Widened to double before the comparison, as the brush's strengths are given.
    margin = double(limit) <= 0.3 ? 2 : 5;
}

} // namespace

template <class SImage>
void enlargeScribImageGenereous(const SImage& reached, SImage& scribble, VxRect<int>& rect,
                                int scale, int margin)
{
    const int64_t w0 = scribble.GetWidth();
    const int64_t h0 = scribble.GetHeight();
    PaintSquares(reached, scribble, VxPoint<int32_t>(0, 0), w0, h0, rect, scale, margin);
    rect = Reach(rect, scale, int64_t(scale) * margin, w0, h0);
}

// ---- Entry ----

template <class SImage>
VxRect<int> expandScribblesGenereous_(SImage& scribble,
                                      const VxBaseImagePyramid<ScribbleColorImage>& pyramid,
                                      float limit)
{
    if (pyramid.GetNumLevels() < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const ScribbleColorImage& level0 = pyramid[0];
    // The colours are read at the scribble's pixels.
    if (level0.GetWidth() != scribble.GetWidth() || level0.GetHeight() != scribble.GetHeight())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int32_t minSide = std::min(scribble.GetWidth(), scribble.GetHeight());
    if (minSide <= 0)
        return VxRect<int>();

    try {
        int32_t k = 0;
        int margin = 0;
        ChooseWorkingLevel(minSide, pyramid.GetNumLevels(), limit, k, margin);
        const int scale = 1 << k;
        const ScribbleColorImage& working = pyramid[k];

        SImage reached(working.GetWidth(), working.GetHeight(), 64);
        VxRect<int> rect =
            expandScribbleOnSmallImage(level0, working, scribble, reached, limit, scale);
        enlargeScribImageGenereous(reached, scribble, rect, scale, margin);
        return rect;
    } catch (const std::bad_alloc&) {
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
}

ScribbleGrowth GrowScribble(const ScribbleImage& seeds, VxPoint<int32_t> at,
                            const VxBaseImagePyramid<ScribbleColorImage>& pyramid, float limit)
{
    if (pyramid.GetNumLevels() < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const ScribbleColorImage& level0 = pyramid[0];
    const int32_t w0 = level0.GetWidth(), h0 = level0.GetHeight();
    if (at.x < 0 || at.y < 0 || seeds.GetWidth() > w0 - at.x || seeds.GetHeight() > h0 - at.y)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    ScribbleGrowth growth;
    const int32_t minSide = std::min(w0, h0);
    if (minSide <= 0)
        return growth;
    try {
        int32_t k = 0;
        ChooseWorkingLevel(minSide, pyramid.GetNumLevels(), limit, k, growth.margin);
        growth.scale = 1 << k;
        const ScribbleColorImage& working = pyramid[k];
        growth.reached = ScribbleImage(working.GetWidth(), working.GetHeight(), 64);
        growth.rect = expandScribbleOnSmallImage(level0, working, seeds, at, growth.reached, limit,
                                                 growth.scale);
        growth.painted =
            Reach(growth.rect, growth.scale, int64_t(growth.scale) * growth.margin, w0, h0);
        growth.pictureSize = VxSize<int32_t>(w0, h0);
        return growth;
    } catch (const std::bad_alloc&) {
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
}

void PaintScribbleGrowth(const ScribbleGrowth& growth, ScribbleImage& scribble, VxPoint<int32_t> at)
{
    const VxRect<int>& p = growth.painted;
    if (p.right <= p.left || p.bottom <= p.top)
        return;
    if (p.left < at.x || p.top < at.y || p.right > at.x + scribble.GetWidth() ||
        p.bottom > at.y + scribble.GetHeight())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    try {
        PaintSquares(growth.reached, scribble, at, growth.pictureSize.width,
                     growth.pictureSize.height, growth.rect, growth.scale, growth.margin);
    } catch (const std::bad_alloc&) {
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
}

template VxRect<int>
expandScribblesGenereous_<ScribbleImage>(ScribbleImage&,
                                         const VxBaseImagePyramid<ScribbleColorImage>&, float);
template VxRect<int> expandScribbleOnSmallImage<ScribbleImage, ScribbleColorImage>(
    const ScribbleColorImage&, const ScribbleColorImage&, const ScribbleImage&, ScribbleImage&,
    float, int);
template void InitQueueFromImages<VariationExpandCostFunc, ScribbleColorImage, ScribbleImage>(
    VxQueue<ScribNode>&, const ScribbleColorImage&, const ScribbleColorImage&, const ScribbleImage&,
    ScribbleImage&, ScribbleCostImage&, int, const VariationExpandCostFunc&);
template void enlargeScribImageGenereous<ScribbleImage>(const ScribbleImage&, ScribbleImage&,
                                                        VxRect<int>&, int, int);
template VxRect<int> expandScribbleOnSmallImage<ScribbleImage, ScribbleColorImage>(
    const ScribbleColorImage&, const ScribbleColorImage&, const ScribbleImage&, VxPoint<int32_t>,
    ScribbleImage&, float, int);
template void InitQueueFromImages<VariationExpandCostFunc, ScribbleColorImage, ScribbleImage>(
    VxQueue<ScribNode>&, const ScribbleColorImage&, const ScribbleColorImage&, const ScribbleImage&,
    VxPoint<int32_t>, ScribbleImage&, ScribbleCostImage&, int, const VariationExpandCostFunc&);
