#pragma once

// The two users of the depth traversal that work per picture pixel: the label image (which
// sub-layer owns each pixel) and the visibility of each sub-layer through those in front.

#include "depth/DepthTraversal.h"
#include "image/VxImage.h"

#include <cstddef>
#include <memory>
#include <vector>

using LabelImage = VxBaseImage<IntensityPix<unsigned char>>;

// A copy, without border, of labels over rect (inside labels), its fresh pages brought in at
// once rather than faulted in a write at a time.
LabelImage LabelsOver(const LabelImage& labels, const VxRect<long>& rect);

// Writes 1 + the index of the front-most sub-layer, among all but the back-most, whose alpha
// is 128 or more; else 1 + the back-most index. Alphas and the label image have the picture's
// size; pixels outside any of them are left alone.
class MattingDepthTraversalFunctor : public DepthTraversalFunctor
{
public:
    // labels shares the caller's label buffer.
    MattingDepthTraversalFunctor(int n, const std::vector<std::shared_ptr<const VxImage>>& alphas,
                                 const LabelImage& labels);
    void Apply(const VxRect<int>& rect, DPixel* sorted) override;

private:
    int m_n;
    const std::vector<std::shared_ptr<const VxImage>>& m_alphas;
    LabelImage m_labels;
    VxRect<int> m_bounds;
};

// For every sub-layer, how much of its alpha shows through the sub-layers in front (visible
// share) and how much the sub-layers in front cover (cover), both 0..255. visible and cover
// hold one image per sub-layer of the alphas' size, prepared by the caller as copies of the
// alphas. A sub-layer whose share and cover nobody reads may have null in both lists: what
// would be written for it goes to a row of scratch instead of picture-sized images.
class InpaintingDepthTraversalFunctor : public DepthTraversalFunctor
{
public:
    InpaintingDepthTraversalFunctor(int n, const std::vector<std::shared_ptr<VxImage>>& alphas,
                                    std::vector<std::shared_ptr<VxImage>>& cover,
                                    std::vector<std::shared_ptr<VxImage>>& visible);
    void Apply(const VxRect<int>& rect, DPixel* sorted) override;

private:
    int m_n;
    const std::vector<std::shared_ptr<VxImage>>& m_alphas;
    std::vector<std::shared_ptr<VxImage>>& m_cover;
    std::vector<std::shared_ptr<VxImage>>& m_visible;
    VxRect<int> m_bounds;
    // Per-pixel scratch: visible shares in front-to-back order.
    std::vector<int> m_shares;
    // Per-row scratch, front-to-back: where each sub-layer's row starts in its alpha, visible
    // share and cover, and their samples per pixel.
    struct Rows
    {
        const unsigned char* alpha;
        unsigned char* visible;
        unsigned char* cover;
        int alphaStep, visibleStep, coverStep;
    };
    std::vector<Rows> m_rows;
    // Per sub-layer index: pixel (0, 0) of its alpha, visible share and cover, their strides
    // and samples per pixel, read from the images once rather than for every row of a cell.
    struct Planes
    {
        const unsigned char* alpha;
        unsigned char* visible;
        unsigned char* cover;
        ptrdiff_t alphaStride, visibleStride, coverStride;
        int alphaStep, visibleStep, coverStep;
    };
    std::vector<Planes> m_planes;
    // Two sub-layers, each image one sample per pixel: the common case, with a loop of its own.
    bool m_twoPlain = false;
    // Where the shares and covers of sub-layers given null go: one row that every row of them
    // stands for (a stride of 0). Each functor has its own, so bands of rows traversed on
    // different threads do not share it.
    std::vector<unsigned char> m_unkept;
    // Per alpha value: what of the picture is left behind it, and its share.
    double m_remaining[256];
    float m_share[256];
};
