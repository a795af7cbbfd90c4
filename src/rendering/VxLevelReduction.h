#pragma once
// The next level of a texture pyramid: both sides halved to n / 2 + 1 pixels with the
// [1 2 1] / 4 filter, the outside of the image transparent; the same pixels as
// VxImage::Downsample(true, true, true) of the source converted to the given model. It is
// computed in bands of rows, so no full-size converted or premultiplied copy of the source is
// ever made: building a picture's levels holds the picture and its reductions, nothing more.

#include "image/ImageModel.h"

#include <memory>

class VxImage;

namespace VxLevelReduction {

// A new image in model (with a border of 4) from a source in any model.
std::unique_ptr<VxImage> Reduce(const VxImage& source, const ImageModel& model);

} // namespace VxLevelReduction
