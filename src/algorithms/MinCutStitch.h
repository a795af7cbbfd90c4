#pragma once

// Pastes a source block into a picture along the seam of least visible difference: a minimum
// cut over the block's window separates the pixels that keep the picture from those that
// take the block.

#include "image/VxBaseImage.h"
#include "image/VxBaseImagePyramid.h"

#include <cstdint>

template <typename T>
class MinCutStitch
{
public:
    using PixelType = typename T::PixelType;
    using Mask = VxBaseImage<IntensityPix<unsigned char>>;
    using MaskPyramid = VxBaseImagePyramid<Mask>;

    // The cut over the window shared by block a and picture window b (same size, masks with
    // 1 for usable pixels): 1 where the pixel keeps the picture, 0 where it takes the block.
    // Border 64.
    Mask findBestCut(const T& a, const Mask& maskA, const T& b, const Mask& maskB) const;

    // Cuts the block into the picture with its top-left corner on (x, y) and marks every
    // usable block pixel known in known, second and every level of the pyramid. The window
    // must lie inside the picture. Returns the cut.
    Mask stitchPatch(T& picture, Mask& known, MaskPyramid& knownPyramid, Mask& second,
                     const T& block, const Mask& blockMask, int x, int y) const;
};

extern template class MinCutStitch<VxBaseImage<IntensityPix<float>>>;
extern template class MinCutStitch<VxBaseImage<RgbPix<float>>>;
extern template class MinCutStitch<VxBaseImage<CmykPix<float>>>;
