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
    m_storage.assign(static_cast<size_t>(m_capacity), T());
}

template <class T>
void VxQueue<T>::Grow()
{
    const int64_t newCapacity = m_capacity * 2;
    std::vector<T> grown(static_cast<size_t>(newCapacity));
    for (int64_t i = 0; i < m_count; ++i)
        grown[static_cast<size_t>(i)] = m_storage[static_cast<size_t>((m_head + i) % m_capacity)];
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
    cost.Fill(IntensityPix<float>{costFunc.m_limit});

    const VxRect<int> box = BinaryVxBaseImage::boundingBox(scribble);
    if (box.right <= box.left || box.bottom <= box.top)
        return;

    const int64_t half = scale / 2;
    const int64_t side = 2 * half + 1;
    const int64_t full = side * side;
    const int64_t w0 = scribble.GetWidth();
    const int64_t h0 = scribble.GetHeight();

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
        const int64_t by0 = std::max<int64_t>(0, Y * scale - half);
        const int64_t by1 = std::min<int64_t>(h0, Y * scale - half + side);
        for (int64_t X = xFirst; X <= xLast; ++X) {
            const int64_t bx0 = std::max<int64_t>(0, X * scale - half);
            const int64_t bx1 = std::min<int64_t>(w0, X * scale - half + side);
            int64_t sum = 0;
            for (int64_t y = by0; y < by1; ++y) {
                const auto* s = scribble.GetInnerRow(int32_t(y));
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
                const auto* s = scribble.GetInnerRow(int32_t(y));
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
    const int32_t w = working.GetWidth();
    const int32_t h = working.GetHeight();
    ScribbleCostImage cost(w, h, 64);
    VxQueue<ScribNode> queue(int64_t(w) * int64_t(h));
    VariationExpandCostFunc costFunc;
    costFunc.m_limit = limit;
    InitQueueFromImages(queue, level0, working, scribble, reached, cost, scale, costFunc);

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

template <class SImage>
void enlargeScribImageGenereous(const SImage& reached, SImage& scribble, VxRect<int>& rect,
                                int scale, int margin)
{
    const int64_t s = scale;
    const int64_t m = margin;
    const int64_t R = s * m;
    const int64_t w0 = scribble.GetWidth();
    const int64_t h0 = scribble.GetHeight();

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
            auto* out = scribble.GetInnerRow(int32_t(y));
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

    rect.left = int(std::max<int64_t>(0, int64_t(rect.left) * s - R));
    rect.top = int(std::max<int64_t>(0, int64_t(rect.top) * s - R));
    rect.right = int(std::min<int64_t>(w0, int64_t(rect.right) * s + R));
    rect.bottom = int(std::min<int64_t>(h0, int64_t(rect.bottom) * s + R));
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
        const float ratio = static_cast<float>(minSide) / 200.0f;
        int64_t levels = int64_t(std::floor(std::log(double(ratio)) / std::log(2.0))) + 1;
        levels = std::max<int64_t>(levels, 1);
        const int32_t k = int32_t(std::min<int64_t>(levels, pyramid.GetNumLevels()) - 1);
        const int scale = 1 << k;
        const ScribbleColorImage& working = pyramid[k];

        SImage reached(working.GetWidth(), working.GetHeight(), 64);
        VxRect<int> rect =
            expandScribbleOnSmallImage(level0, working, scribble, reached, limit, scale);
        // Widened to double before the comparison, as the brush's strengths are given.
        const int margin = double(limit) <= 0.3 ? 2 : 5;
        enlargeScribImageGenereous(reached, scribble, rect, scale, margin);
        return rect;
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
