/*
 * Decides pixel by pixel whether a pasted block or the picture under it shows, using a minimum cut
 * on a grid graph. stitchPatch copies the picture window and its known mask, passes them with the
 * block to findBestCut, then updates the pyramid, both masks and the picture in place. findBestCut
 * ties seed pixels to the terminals, weights edges by how much the two images differ, runs the
 * flow and reads each node's side. Source means picture and sink means block, in the seeds and in
 * the returned mask alike.
 */
#include "algorithms/MinCutStitch.h"

#include "algorithms/MaxFlowGraph.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/BinaryVxBaseImage.h"

#include <vector>

namespace {

constexpr int32_t kBlockBorder = 64;
constexpr SegGraph::captype kSeedCapacity = 32767;

// Works on pointers to channel members, so one body serves pixels with any number of channels.
template <typename P>
float SquaredDifference(const P& a, const P& b)
{
    float sum = 0.0f;
    for (auto m : P::Channels()) {
        const float d = a.*m - b.*m;
        sum += d * d;
    }
    return sum;
}

} // namespace

template <typename T>
typename MinCutStitch<T>::Mask MinCutStitch<T>::findBestCut(const T& a, const Mask& maskA,
                                                            const T& b, const Mask& maskB) const
{
    const int32_t w = a.GetWidth();
    const int32_t h = a.GetHeight();
    if (b.GetWidth() != w || b.GetHeight() != h || maskA.GetWidth() != w ||
        maskA.GetHeight() != h || maskB.GetWidth() != w || maskB.GetHeight() != h)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    // Owns every node and edge, so the pointers in nodes are valid only while it lives.
    SegGraph graph;
    std::vector<SegGraph::GNode*> nodes(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (auto& node : nodes)
        node = graph.AddNode();
    auto nodeAt = [&](int32_t x, int32_t y) { return nodes[static_cast<size_t>(y) * w + x]; };

    // Pixels on the edge of the block's usable area that the picture knows must keep the
    // picture (source); pixels on the edge of the known area that the block can supply, and
    // every pixel only the block can supply, must take the block (sink).
    const Mask boundaryA = BinaryVxBaseImage::boundary(maskA, 1);
    const Mask boundaryB = BinaryVxBaseImage::boundary(maskB, 1);
    Mask seedS(w, h, kBlockBorder);
    Mask seedT(w, h, kBlockBorder);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool inA = maskA.Pixel(x, y).v != 0;
            const bool inB = maskB.Pixel(x, y).v != 0;
            const bool s = boundaryA.Pixel(x, y).v != 0 && inB;
            bool t = boundaryB.Pixel(x, y).v != 0 && inA && !s;
            // Cannot clash with a source seed, since s needs inB; no pixel is ever seeded to both
            // terminals.
            if (!inB && inA)
                t = true;
            seedS.Pixel(x, y).v = s ? 1 : 0;
            seedT.Pixel(x, y).v = t ? 1 : 0;
        }

    std::vector<float> diff(nodes.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            diff[static_cast<size_t>(y) * w + x] = SquaredDifference(a.Pixel(x, y), b.Pixel(x, y));
    // Cutting between two neighbours costs the sum of their differences over 16, truncated: 100
    // and 60 give 160.001 * 0.0625, so 10, while a sum below 16 costs nothing. The 16-bit cast
    // keeps the result within 0 to 65535, so an edge and its equal sister stay far below the
    // graph's limit on a pair.
    auto weight = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const double sum = static_cast<double>(diff[static_cast<size_t>(y0) * w + x0]) + 0.001 +
                           static_cast<double>(diff[static_cast<size_t>(y1) * w + x1]);
        return static_cast<SegGraph::captype>(
            static_cast<uint16_t>(static_cast<int64_t>(sum * 0.0625)));
    };
    // Each pixel links only to its right and lower neighbour, so every adjacent pair gets one
    // edge, with equal capacity both ways.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x + 1 < w; ++x) {
            const auto c = weight(x, y, x + 1, y);
            graph.AddEdge(nodeAt(x, y), nodeAt(x + 1, y), c, c);
        }
    for (int32_t y = 0; y + 1 < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const auto c = weight(x, y, x, y + 1);
            graph.AddEdge(nodeAt(x, y), nodeAt(x, y + 1), c, c);
        }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (seedT.Pixel(x, y).v)
                graph.AddTerminalWeights(nodeAt(x, y), 0, kSeedCapacity);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (seedS.Pixel(x, y).v)
                graph.AddTerminalWeights(nodeAt(x, y), kSeedCapacity, 0);

    // Must follow all edges and terminal weights and run once; the sides read below are settled
    // only by it.
    graph.RunFlow();
    Mask cut(w, h, kBlockBorder);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            cut.Pixel(x, y).v = SegGraph::IsSourceSide(nodeAt(x, y)) ? 1 : 0;
    return cut;
}

template <typename T>
typename MinCutStitch<T>::Mask
MinCutStitch<T>::stitchPatch(T& picture, Mask& known, MaskPyramid& knownPyramid, Mask& second,
                             const T& block, const Mask& blockMask, int x, int y) const
{
    const int32_t w = block.GetWidth();
    const int32_t h = block.GetHeight();
    // Pasting outside the picture would write past its buffer.
    if (x < 0 || y < 0 || int64_t(x) + w > picture.GetWidth() ||
        int64_t(y) + h > picture.GetHeight() || known.GetWidth() != picture.GetWidth() ||
        known.GetHeight() != picture.GetHeight() || second.GetWidth() != picture.GetWidth() ||
        second.GetHeight() != picture.GetHeight() || blockMask.GetWidth() != w ||
        blockMask.GetHeight() != h || knownPyramid.GetNumLevels() < 1 ||
        knownPyramid[0].GetWidth() != picture.GetWidth() ||
        knownPyramid[0].GetHeight() != picture.GetHeight())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    // Copied before anything is marked, because the cut needs the known mask as it was before this
    // block.
    T windowB(w, h, kBlockBorder);
    Mask maskB(w, h, kBlockBorder);
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            windowB.Pixel(i, j) = picture.Pixel(x + i, y + j);
            maskB.Pixel(i, j) = known.Pixel(x + i, y + j);
        }
    Mask cut = findBestCut(block, blockMask, windowB, maskB);

    const int32_t levels = knownPyramid.GetNumLevels();
    const MaskPyramid blockPyramid(blockMask, levels, true, true);
    // Offsets and sizes round down separately, so the marked cells never pass (x + w) / s: x = 5
    // and w = 10 at level 1 mark from cells 2 to 6. A block smaller than s marks nothing at that
    // level.
    for (int32_t l = 0; l < levels; ++l) {
        const int32_t s = 1 << l;
        const Mask& reduced = blockPyramid[l];
        Mask& level = knownPyramid[l];
        for (int32_t j = 0; j < h / s; ++j)
            for (int32_t i = 0; i < w / s; ++i)
                if (reduced.Pixel(i, j).v == 1)
                    level.Pixel(x / s + i, y / s + j).v = 1;
    }

    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            if (blockMask.Pixel(i, j).v != 1)
                continue;
            // Marked even where the cut keeps the picture; only the colour copy depends on the
            // cut.
            known.Pixel(x + i, y + j).v = 1;
            second.Pixel(x + i, y + j).v = 1;
            if (cut.Pixel(i, j).v == 0)
                picture.Pixel(x + i, y + j) = block.Pixel(i, j);
        }
    return cut;
}

// The header declares these same instantiations extern, so a new pixel type needs a line in both
// places.
template class MinCutStitch<VxBaseImage<IntensityPix<float>>>;
template class MinCutStitch<VxBaseImage<RgbPix<float>>>;
template class MinCutStitch<VxBaseImage<CmykPix<float>>>;
