#pragma once

// Operations on masks: one-channel typed images in which 0 is outside and any other value
// inside. Bounding boxes and boundaries work in inner pixel indices (column 0 is the left
// inner column, row 0 the top inner row).

#include "foundation/VxGeometry.h"
#include "image/IntegralImage.h"
#include "image/LogOpBuffers.h"
#include "image/VxBaseImage.h"

#include <cstdint>

namespace BinaryVxBaseImage {

using ByteMask = VxBaseImage<IntensityPix<unsigned char>>;
using ShortMask = VxBaseImage<IntensityPix<short>>;
using SumTable = VxBaseImage<IntensityPix<long>>;
using ShortMaskIntegral = IntegralImage<ShortMask, SumTable>;

// Decides a pixel of morphRect from the sum of its window.
struct DilateFunctor
{
    bool operator()(int32_t sum) const { return sum > 0; }
};

template <typename P>
struct ErodeFunctor;

template <>
struct ErodeFunctor<IntensityPix<long>>
{
    explicit ErodeFunctor(int32_t target) : m_target(target) {}
    bool operator()(int32_t sum) const { return sum == m_target; }

    int32_t m_target; // the window sum of a window wholly inside
};

// The smallest rectangle (right and bottom exclusive) holding every non-zero inner pixel;
// (0, 0, 0, 0) when there is none.
VxRect<int> boundingBox(const ByteMask& mask);
VxRect<int> boundingBox(const ShortMask& mask);

// The same rectangle by binary search on block sums, building the integral image first when
// it is not initialised. A mask without set pixels gives (0, 0, width, height). Pixel values
// must not be negative.
VxRect<int> boundingBox(const ShortMask& mask, ShortMaskIntegral& integral);

// Rectangle morphology through an integral image of the mask. The structuring rectangle is
// inclusive and relative to the pixel: the window of (x, y) covers columns x + left to
// x + right and rows y + top to y + bottom. Every pixel of the region (origin coordinates,
// right and bottom exclusive, clipped to the inner pixels; all inner pixels when null)
// becomes value when the functor accepts its window sum, else 0; other pixels are not
// written. In place, the mask's own pixels change; otherwise the result is a new image.
// The windows must stay inside the mask's border (LOGICAL_ERROR otherwise).
template <typename Functor>
ByteMask morphRect(const ByteMask& mask, const VxRect<int>& rect, const Functor& functor,
                   bool inPlace, const VxRect<int>* region, IntensityPix<unsigned char> value);

// Dilation by an arbitrary element (its non-zero pixels, in its origin coordinates): a new
// mask holding 1 where the element placed on the pixel meets a set pixel, else 0.
ByteMask dilate(const ByteMask& mask, const ByteMask& element);

// 1 on the pixel left of and above every change of value. Edge mode 1 starts from a copy of
// the mask's outer ring (so the image edge counts as boundary where the mask is set), other
// modes from zero; mode -1 also looks at the first and last rows and columns.
ByteMask boundary(const ByteMask& mask, int edgeMode);

extern template ByteMask morphRect(const ByteMask&, const VxRect<int>&, const DilateFunctor&, bool,
                                   const VxRect<int>*, IntensityPix<unsigned char>);
extern template ByteMask morphRect(const ByteMask&, const VxRect<int>&,
                                   const ErodeFunctor<IntensityPix<long>>&, bool,
                                   const VxRect<int>*, IntensityPix<unsigned char>);

} // namespace BinaryVxBaseImage
