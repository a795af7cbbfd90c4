#include "algorithms/Segmentation.h"

#include "algorithms/MaxFlowGraph.h"
#include "foundation/VxException.h"
#include "foundation/VxMemoryPages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

namespace {

std::array<int32_t, 256> BuildWeightTable()
{
    std::array<int32_t, 256> table{};
    for (int d = 0; d < 256; ++d) {
        const float d2 = static_cast<float>(d * d);
        const float e = std::exp(static_cast<float>(-double(d2) / 325.125));
        const float v = e * 1000.0f + 1.0f;
        table[size_t(d)] = int16_t(int32_t(v));
    }
    return table;
}

// The graphs' memory of the last segmentation, kept for the next: the pages its graphs wrote
// are backed already, so a cut of about the same size as the last builds its graphs without
// faulting in fresh pages. Only one is kept, and none that holds more than kKeptArenaBytes.
constexpr size_t kKeptArenaBytes = size_t(128) << 20;
std::mutex s_keptArenaMutex;
std::unique_ptr<SegGraph::Arena> s_keptArena;

std::unique_ptr<SegGraph::Arena> TakeArena(size_t maxNodes, size_t maxEdgePairs)
{
    {
        std::lock_guard<std::mutex> lock(s_keptArenaMutex);
        if (s_keptArena && s_keptArena->Holds(maxNodes, maxEdgePairs))
            return std::move(s_keptArena);
    }
    return std::make_unique<SegGraph::Arena>(maxNodes, maxEdgePairs);
}

void KeepArena(std::unique_ptr<SegGraph::Arena> arena)
{
    if (!arena || arena->BroughtInBytes() > kKeptArenaBytes)
        return;
    std::lock_guard<std::mutex> lock(s_keptArenaMutex);
    s_keptArena.swap(arena);
    // The one replaced is released outside the lock.
}

// The four forward neighbours: every pair of 8-connected pixels is met once.
const int neigbors_x[4] = {1, 1, 0, -1};
const int neigbors_y[4] = {0, 1, 1, 1};

// The eight full-resolution neighbours of a coarse pixel's level-0 position.
const int s_fullX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
const int s_fullY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

constexpr uint64_t s_ones = 0x0101010101010101ull;

// True when one of the 8 bytes at p equals v.
bool WordHas(const unsigned char* p, unsigned char v)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= s_ones * v;
    return ((w - s_ones) & ~w & (s_ones << 7)) != 0;
}

// Calls f(x) for every x in [0, w) whose byte equals v, in increasing order; whole words
// without such a byte are passed over. Reads nothing past w.
template <class F>
void ForEachEqual(const unsigned char* row, int32_t w, unsigned char v, F&& f)
{
    int32_t x0 = 0;
    for (; x0 + 8 <= w; x0 += 8) {
        if (!WordHas(row + x0, v))
            continue;
        for (int32_t x = x0; x < x0 + 8; ++x)
            if (row[x] == v)
                f(x);
    }
    for (int32_t x = x0; x < w; ++x)
        if (row[x] == v)
            f(x);
}

// The first x in [from, to) whose byte equals v, else to.
int32_t FindFirst(const unsigned char* row, int32_t from, int32_t to, unsigned char v)
{
    int32_t x = from;
    for (; x + 8 <= to; x += 8)
        if (WordHas(row + x, v))
            break;
    for (; x < to; ++x)
        if (row[x] == v)
            return x;
    return to;
}

// The last x in [from, to) whose byte equals v, else from - 1.
int32_t FindLast(const unsigned char* row, int32_t from, int32_t to, unsigned char v)
{
    int32_t x = to;
    for (; x - 8 >= from; x -= 8)
        if (WordHas(row + x - 8, v))
            break;
    for (--x; x >= from; --x)
        if (row[x] == v)
            return x;
    return from - 1;
}

// A row of byte pixels as bytes.
const unsigned char* Bytes(const IntensityPix<unsigned char>* p)
{
    return reinterpret_cast<const unsigned char*>(p);
}

unsigned char* Bytes(IntensityPix<unsigned char>* p)
{
    return reinterpret_cast<unsigned char*>(p);
}

SegGraph::captype Weight(const RgbPix<short>& a, const RgbPix<short>& b)
{
    int d = std::max({std::abs(int(a.r) - int(b.r)), std::abs(int(a.g) - int(b.g)),
                      std::abs(int(a.b) - int(b.b))});
    // Channels hold 0..255; anything else must not index past the table.
    d = std::min(d, 255);
    return SegGraph::captype(int16_t(weight_lookup_table[size_t(d)]));
}

} // namespace

const std::array<int32_t, 256> weight_lookup_table = BuildWeightTable();

template <class ImageT>
Segmentation<ImageT>::~Segmentation()
{
    AwaitAhead();
    KeepArena(std::move(m_arena));
}

template <class ImageT>
void Segmentation<ImageT>::AwaitAhead()
{
    if (m_ahead.valid()) {
        m_ahead.wait();
        m_ahead = std::future<void>();
    }
}

template <class ImageT>
void Segmentation<ImageT>::BringInAhead(LabelImage& base)
{
    // The pages of the level label images and of the band copy are fresh memory, and a fresh
    // page faulted in by a write costs several microseconds. Level 0's lower half, the coarser
    // levels and the band copy come in on a second thread while this one brings in level 0's
    // upper half and sets the levels up, then cuts the coarsest ones: by the time a level is
    // written, its pages are mostly there. Bringing pages in leaves their bytes as they are,
    // so the writes here need not wait for it. Without a thread the writes fault them in.
    using Pixel = typename LabelImage::PixelType;
    auto whole = [](const LabelImage& image) {
        return std::pair<unsigned char*, size_t>(
            reinterpret_cast<unsigned char*>(image.GetAlignedStart()),
            size_t(image.GetSize()) * sizeof(Pixel));
    };
    const int32_t h = base.GetHeight();
    const int32_t half = h / 2;
    const auto stride = ptrdiff_t(base.GetStride()) * ptrdiff_t(sizeof(Pixel));
    const size_t rowBytes = size_t(base.GetWidth()) * sizeof(Pixel);
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    size_t bytes = size_t(h - half) * rowBytes;
    for (size_t k = 1; k < m_levelLabels.size(); ++k) {
        blocks.push_back(whole(m_levelLabels[k]));
        bytes += blocks.back().second;
    }
    if (m_bandScratch.GetAlignedStart()) {
        blocks.push_back(whole(m_bandScratch));
        bytes += blocks.back().second;
    }
    unsigned char* lower = Bytes(base.GetInnerRow(half));
    auto lowerHalf = [=] { BringInForWriting(lower, stride, rowBytes, h - half); };
    // Below a megabyte or so the thread would cost more than the faults.
    constexpr size_t kWorthAThread = size_t(1) << 20;
    if (bytes >= kWorthAThread) {
        try {
            m_ahead = std::async(std::launch::async, [=] {
                lowerHalf();
                for (const auto& [first, size] : blocks)
                    BringInForWriting(first, 0, size, 1);
            });
        } catch (const std::system_error&) {
            // Level 0 comes in here below; the other levels' writes fault their pages in.
        }
    }
    if (!m_ahead.valid())
        lowerHalf();
    BringInForWriting(Bytes(base.GetInnerRow(0)), stride, rowBytes, half);
}

template <class ImageT>
typename Segmentation<ImageT>::LabelImage Segmentation<ImageT>::BandCopy(const LabelImage& level)
{
    const int32_t b = level.GetBorder();
    LabelImage& into = m_bandScratch;
    if (into.GetWidth() < level.GetWidth() || into.GetHeight() < level.GetHeight() ||
        into.GetBorder() < b)
        return level.Clone();
    // Every row and column the band reads or marks, the border included, as a clone has them.
    const size_t rowBytes =
        size_t(level.GetWidth() + 2 * b) * sizeof(typename LabelImage::PixelType);
    for (int32_t y = -b; y < level.GetHeight() + b; ++y)
        std::memcpy(into.GetInnerRow(y) - b, level.GetInnerRow(y) - b, rowBytes);
    return into;
}

template <class ImageT>
void Segmentation<ImageT>::DoSegmentation(const Pyramid& pyramid, LabelImage& labels,
                                          const LabelImage& scribble, unsigned char foreground)
{
    if (pyramid.GetNumLevels() >= 1 && (scribble.GetWidth() != pyramid[0].GetWidth() ||
                                        scribble.GetHeight() != pyramid[0].GetHeight()))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    DoSegmentation(pyramid, labels, scribble, VxPoint<int32_t>(0, 0), foreground);
}

template <class ImageT>
void Segmentation<ImageT>::DoSegmentation(const Pyramid& pyramid, LabelImage& labels,
                                          const LabelImage& scribble, VxPoint<int32_t> at,
                                          unsigned char foreground)
{
    try {
        m_stats = Statistics();
        m_foreground = foreground;
        Init(pyramid, labels, scribble, at);
        for (int level = m_topLevel; level >= 0; --level) {
            SegmentOneLevel(level);
            if (level > 0)
                UpSampleSegmentation(level);
        }
        HandleIsolatedPixels();
    } catch (const std::bad_alloc&) {
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
    SetOutput(labels);
}

template <class ImageT>
void Segmentation<ImageT>::Init(const Pyramid& pyramid, const LabelImage& labels,
                                const LabelImage& scribble, VxPoint<int32_t> at)
{
    if (pyramid.GetNumLevels() < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const ImageT& level0 = pyramid[0];
    const int32_t w0 = level0.GetWidth();
    const int32_t h0 = level0.GetHeight();
    const int32_t sw = scribble.GetWidth();
    const int32_t sh = scribble.GetHeight();
    const bool whole = at.x == 0 && at.y == 0 && sw == w0 && sh == h0;
    if (labels.GetWidth() != w0 || labels.GetHeight() != h0 || at.x < 0 || at.y < 0 ||
        sw > w0 - at.x || sh > h0 - at.y || (!whole && scribble.GetBorder() < 2))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    m_scribble = scribble;
    m_scribbleAt = at;

    // The region: the pixels to decide, grown by 2 and clipped to the picture. Rows are
    // searched only as far as the rectangle found so far leaves open.
    auto scribbleRow = [&](int32_t y) { return Bytes(scribble.GetInnerRow(y)); };
    int32_t left = sw, top = sh, right = 0, bottom = 0;
    for (int32_t y = 0; y < sh; ++y)
        if (FindFirst(scribbleRow(y), 0, sw, SCRIBBLE_DECIDE) < sw) {
            top = y;
            break;
        }
    for (int32_t y = sh - 1; y >= top; --y)
        if (FindFirst(scribbleRow(y), 0, sw, SCRIBBLE_DECIDE) < sw) {
            bottom = y + 1;
            break;
        }
    for (int32_t y = top; y < bottom; ++y) {
        left = std::min(left, FindFirst(scribbleRow(y), 0, left, SCRIBBLE_DECIDE));
        right = std::max(right, FindLast(scribbleRow(y), right, sw, SCRIBBLE_DECIDE) + 1);
    }
    if (right == 0) {
        left = top = right = bottom = 0;
    } else {
        left += at.x;
        right += at.x;
        top += at.y;
        bottom += at.y;
    }
    VxRect<int> region(std::max(0, left - 2), std::max(0, top - 2), std::min(w0, right + 2),
                       std::min(h0, bottom + 2));
    const int32_t rw = region.right - region.left;
    const int32_t rh = region.bottom - region.top;

    // A second Init waits for the first one's pages before their images go.
    AwaitAhead();
    m_rects.clear();
    m_levelImages.clear();
    m_levelLabels.clear();
    // No level has more nodes than the region has pixels, and every node is joined to at
    // most its four forward neighbours.
    KeepArena(std::move(m_arena));
    m_arena = TakeArena(size_t(rw) * size_t(rh), size_t(4) * size_t(rw) * size_t(rh));

    // Every level's label image is made here, each half the size of the one before; the
    // copy an upsampling marks its band in has the size of level 1, the largest upsampled.
    const int32_t n = std::min(GetNumPyrLevs(VxSize<int>(rw, rh)), pyramid.GetNumLevels());
    m_levelLabels.reserve(size_t(n));
    m_levelLabels.emplace_back(rw, rh, 64);
    for (int32_t k = 1; k < n; ++k)
        m_levelLabels.emplace_back(m_levelLabels.back().GetWidth() / 2,
                                   m_levelLabels.back().GetHeight() / 2, 64);
    m_bandScratch = n > 1
                        ? LabelImage(m_levelLabels[1].GetWidth(), m_levelLabels[1].GetHeight(), 64)
                        : LabelImage();
    LabelImage& base = m_levelLabels[0];
    // Every inner pixel of level 0 is written below: fresh pages come in at once rather than a
    // fault at a time, which costs about twice as much.
    BringInAhead(base);
    const unsigned char fg = m_foreground;
    for (int32_t y = 0; y < rh; ++y) {
        const unsigned char* __restrict l = Bytes(labels.GetInnerRow(y + region.top) + region.left);
        const unsigned char* __restrict s =
            Bytes(scribble.GetInnerRow(y + region.top - at.y) + region.left - at.x);
        unsigned char* __restrict out = Bytes(base.GetInnerRow(y));
        for (int32_t x = 0; x < rw; ++x) {
            const unsigned char sv = s[x];
            const unsigned char kept = l[x] == fg ? FOREGROUND : BACKGROUND;
            // Locked, and any value the scribble should not hold, take no part.
            const unsigned char other = sv == SCRIBBLE_DECIDE ? NO_SEGMENT : EXCLUDED;
            out[x] = sv == SCRIBBLE_KEEP ? kept : other;
        }
    }

    m_topLevel = n - 1;
    m_rects.reserve(size_t(n));
    m_levelImages.reserve(size_t(n));
    m_rects.push_back(region);

    for (int32_t k = 1; k < n; ++k) {
        VxRect<int> r = m_rects.back();
        r /= 2.0;
        m_rects.push_back(r);
        const LabelImage& finer = m_levelLabels[size_t(k) - 1];
        LabelImage& coarse = m_levelLabels[size_t(k)];
        // The rectangle can be a pixel or two larger than the label image; that part lands
        // in the border, where the band of a later upsampling reads it.
        // (Neither image's border is ever left, whatever the rectangle says.)
        const int32_t cw = std::min({r.right - r.left, coarse.GetWidth() + coarse.GetBorder(),
                                     (finer.GetWidth() + finer.GetBorder() + 1) / 2});
        const int32_t ch = std::min({r.bottom - r.top, coarse.GetHeight() + coarse.GetBorder(),
                                     (finer.GetHeight() + finer.GetBorder() + 1) / 2});
        for (int32_t y = 0; y < ch; ++y) {
            const auto* src = finer.GetRow(2 * y);
            auto* dst = coarse.GetRow(y);
            for (int32_t x = 0; x < cw; ++x)
                dst[x] = src[2 * x];
        }
    }

    for (int32_t k = 0; k < n; ++k) {
        LevelView v;
        v.image = pyramid[k];
        v.left = m_rects[size_t(k)].left;
        v.top = m_rects[size_t(k)].top;
        const int32_t b = v.image.GetBorder();
        v.readableW = std::max(0, v.image.GetWidth() + b - v.left);
        v.readableH = std::max(0, v.image.GetHeight() + b - v.top);
        m_levelImages.push_back(v);
    }
}

template <class ImageT>
void Segmentation<ImageT>::SegmentOneLevel(int level)
{
    using Node = SegGraph::GNode;
    LabelImage& L = m_levelLabels[size_t(level)];
    const int32_t w = L.GetWidth();
    const int32_t h = L.GetHeight();
    auto labelRow = [&](int32_t y) { return Bytes(L.GetInnerRow(y)); };

    // Nodes are made row by row. Instead of a pointer per pixel of the region, each node's
    // pointer is kept once, in that order, with the index of every row's first node; the
    // scans below unpack one or two rows of them as they go.
    int64_t count = 0;
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char* l = labelRow(y);
        for (int32_t x = 0; x < w; ++x)
            count += l[x] == NO_SEGMENT;
    }
    if (count == 0)
        return;

    m_arena->BringIn(size_t(count), size_t(4) * size_t(count));
    SegGraph graph(*m_arena);
    std::vector<Node*> nodes;
    nodes.reserve(size_t(count));
    std::vector<int64_t> rowStart(size_t(h) + 1);
    for (int32_t y = 0; y < h; ++y) {
        rowStart[size_t(y)] = int64_t(nodes.size());
        ForEachEqual(labelRow(y), w, NO_SEGMENT,
                     [&](int32_t) { nodes.push_back(graph.AddNode()); });
    }
    rowStart[size_t(h)] = int64_t(nodes.size());

    // Only the entries of undecided pixels are written, and only those are read.
    auto unpackRow = [&](std::vector<Node*>& row, int32_t y) {
        int64_t k = rowStart[size_t(y)];
        ForEachEqual(labelRow(y), w, NO_SEGMENT,
                     [&](int32_t x) { row[size_t(x)] = nodes[size_t(k++)]; });
    };

    std::vector<Node*> rowCur(static_cast<size_t>(w)), rowNext(static_cast<size_t>(w));
    unpackRow(rowCur, 0);
    for (int32_t y = 0; y < h; ++y) {
        if (y + 1 < h)
            unpackRow(rowNext, y + 1);
        const unsigned char* lp = labelRow(y);
        // Below the last row lies the border, whose zeros only cost a closer look.
        const unsigned char* ln = labelRow(y + 1);
        for (int32_t x0 = 0; x0 < w; x0 += 8) {
            // A pair needs an undecided pixel: p in this block, or one of its forward
            // neighbours, all within columns x0 - 1 .. x0 + 8 of this row and the next.
            if (!WordHas(lp + x0, NO_SEGMENT) && !WordHas(lp + x0 + 1, NO_SEGMENT) &&
                !WordHas(ln + x0 - 1, NO_SEGMENT) && !WordHas(ln + x0 + 1, NO_SEGMENT))
                continue;
            const int32_t xEnd = std::min(x0 + 8, w);
            for (int32_t x = x0; x < xEnd; ++x) {
                const unsigned char cp = lp[x];
                if (cp == EXCLUDED)
                    continue;
                for (int k = 0; k < 4; ++k) {
                    const int32_t qx = x + neigbors_x[k];
                    const int32_t qy = y + neigbors_y[k];
                    if (qx < 0 || qx >= w || qy >= h)
                        continue;
                    const unsigned char cq = (qy == y ? lp : ln)[qx];
                    if ((cp != NO_SEGMENT && cq != NO_SEGMENT) || cq == EXCLUDED)
                        continue;
                    const SegGraph::captype wgt =
                        Weight(LevelColor(level, x, y), LevelColor(level, qx, qy));
                    if (cp == NO_SEGMENT && cq == NO_SEGMENT) {
                        graph.AddEdge(rowCur[size_t(x)], (qy == y ? rowCur : rowNext)[size_t(qx)],
                                      wgt, wgt);
                        ++m_stats.edgePairs;
                        continue;
                    }
                    Node* q = (qy == y ? rowCur : rowNext)[size_t(qx)];
                    Node* undecided = cp == NO_SEGMENT ? rowCur[size_t(x)] : q;
                    const unsigned char fixed = cp == NO_SEGMENT ? cq : cp;
                    if (fixed == FOREGROUND)
                        graph.AddTerminalWeights(undecided, wgt, 0);
                    else
                        graph.AddTerminalWeights(undecided, 0, wgt);
                }
            }
        }
        rowCur.swap(rowNext);
    }

    // The fixed pixels of the full picture around each coarse pixel pull on it too, so that
    // thin fixed structures lost by the reduction still count.
    if (level >= 1) {
        const int32_t s = 1 << level;
        const LabelImage& L0 = m_levelLabels[0];
        for (int32_t y = 1; y <= h - 2; ++y) {
            int64_t k = rowStart[size_t(y)];
            ForEachEqual(labelRow(y), w, NO_SEGMENT, [&](int32_t x) {
                Node* node = nodes[size_t(k++)];
                if (x < 1 || x > w - 2)
                    return;
                const RgbPix<short> here = LevelColor(level, x, y);
                for (int j = 0; j < 8; ++j) {
                    const int32_t fx = s * x + s_fullX[j];
                    const int32_t fy = s * y + s_fullY[j];
                    const unsigned char c0 = L0.GetInnerRow(fy)[fx].v;
                    if (c0 == NO_SEGMENT || c0 == EXCLUDED)
                        continue;
                    const SegGraph::captype wgt = Weight(LevelColor(0, fx, fy), here);
                    if (c0 == FOREGROUND)
                        graph.AddTerminalWeights(node, wgt, 0);
                    else
                        graph.AddTerminalWeights(node, 0, wgt);
                }
            });
        }
    }

    const auto flowStart = std::chrono::steady_clock::now();
    graph.RunFlow();
    m_stats.flowSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - flowStart).count();
    m_stats.nodes += count;
    m_stats.largestLevelNodes = std::max(m_stats.largestLevelNodes, count);

    for (int32_t y = 0; y < h; ++y) {
        unsigned char* l = Bytes(L.GetInnerRow(y));
        int64_t k = rowStart[size_t(y)];
        ForEachEqual(l, w, NO_SEGMENT, [&](int32_t x) {
            l[x] = SegGraph::IsSourceSide(nodes[size_t(k++)]) ? FOREGROUND : BACKGROUND;
        });
    }
}

template <class ImageT>
void Segmentation<ImageT>::UpSampleSegmentation(int level)
{
    const LabelImage& L = m_levelLabels[size_t(level)];
    LabelImage& finer = m_levelLabels[size_t(level) - 1];
    const int32_t w = L.GetWidth();
    const int32_t h = L.GetHeight();

    // Around every change of label the finer level is left undecided and cut again.
    LabelImage C = BandCopy(L);
    for (int32_t y = 2; y <= h - 3; ++y) {
        const unsigned char* row = Bytes(L.GetInnerRow(y));
        const unsigned char* below = Bytes(L.GetInnerRow(y + 1));
        for (int32_t x = 2; x <= w - 3; ++x) {
            // Runs of eight equal labels whose right and lower neighbours agree hold no change.
            if (x + 8 <= w - 2 && std::memcmp(row + x, row + x + 1, 8) == 0 &&
                std::memcmp(row + x, below + x, 8) == 0) {
                x += 7;
                continue;
            }
            if (row[x] != row[x + 1] || row[x] != below[x]) {
                for (int32_t dy = -2; dy <= 2; ++dy)
                    std::memset(Bytes(C.GetInnerRow(y + dy) + x - 2), NO_SEGMENT, 5);
            }
        }
    }

    for (int32_t y = 0; y < finer.GetHeight(); ++y) {
        unsigned char* f = Bytes(finer.GetInnerRow(y));
        const unsigned char* c = Bytes(C.GetInnerRow(y / 2));
        ForEachEqual(f, finer.GetWidth(), NO_SEGMENT, [&](int32_t x) { f[x] = c[x / 2]; });
    }
}

template <class ImageT>
void Segmentation<ImageT>::HandleIsolatedPixels()
{
    if (m_levelLabels.empty())
        return;
    LabelImage& L = m_levelLabels[0];
    const VxRect<int>& region = m_rects[0];
    const int32_t w = L.GetWidth();
    const int32_t h = L.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        unsigned char* row = Bytes(L.GetInnerRow(y));
        const unsigned char* above = Bytes(L.GetInnerRow(y - 1));
        const unsigned char* below = Bytes(L.GetInnerRow(y + 1));
        // Kept and locked pixels are facts, whatever surrounds them: only decided pixels move.
        const unsigned char* s = Bytes(m_scribble.GetInnerRow(y + region.top - m_scribbleAt.y) +
                                       region.left - m_scribbleAt.x);
        ForEachEqual(s, w, SCRIBBLE_DECIDE, [&](int32_t x) {
            const unsigned char c = row[x];
            const unsigned char r = row[x + 1];
            if (c != r && c != row[x - 1] && c != above[x] && c != below[x])
                row[x] = r;
        });
    }
}

template <class ImageT>
void Segmentation<ImageT>::SetOutput(LabelImage& labels) const
{
    if (m_levelLabels.empty())
        return;
    const LabelImage& L = m_levelLabels[0];
    const VxRect<int>& region = m_rects[0];
    const unsigned char fg = m_foreground;
    for (int32_t y = 0; y < L.GetHeight(); ++y) {
        const unsigned char* __restrict l = Bytes(L.GetInnerRow(y));
        unsigned char* __restrict out = Bytes(labels.GetInnerRow(y + region.top) + region.left);
        for (int32_t x = 0; x < L.GetWidth(); ++x)
            out[x] = l[x] == FOREGROUND ? fg : out[x];
    }
}

template class Segmentation<VxBaseImage<RgbPix<short>>>;
