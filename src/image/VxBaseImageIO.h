#pragma once

// Moving pixels between byte images (files, documents, the screen) and typed images (the
// algorithms). Samples keep the 0 to 255 range of the bytes in every typed image; one-channel
// targets take the luminance. Layouts a conversion does not handle raise
// UNSUPPORTED_FORMAT_ERR.

#include "image/VxBaseImage.h"
#include "image/VxImage.h"

// Luminance of a colour, in single precision and in this order.
inline float VxLuminance(float r, float g, float b)
{
    return r * 0.212671f + g * 0.71516f + b * 0.072169f;
}

// Fills target from source, pixel (i, j) from the top-left inner pixel of each. A target of
// another size is first replaced by a new zeroed image of the source's size (border 64 with
// bigBorder, else the source's border; origin (0, 0)); a target of the same size keeps its
// border, origin and sharing. Instantiated for the eleven one-, three-, four- and
// five-channel types that the algorithms use.
template <typename P>
void ConvertToVxBaseImage(VxBaseImage<P>& target, const VxImage* source, bool bigBorder);

// Rows [from, to) of the same, into a target already of the source's size (else
// LOGICAL_ERROR), so that callers may share a picture's rows out between threads.
// Instantiated for short RGB.
template <typename P>
void ConvertRowsToVxBaseImage(VxBaseImage<P>& target, const VxImage* source, int32_t from,
                              int32_t to);

// The short RGB image of a byte image, border 64, origin (0, 0).
VxBaseImage<RgbPix<short>> ConvertVxImageToShortRgbImg(const VxImage* source);

namespace VxBaseImageIO {
// Writes a byte RGB typed image into a gray (plain, without profile) or RGB byte image of at
// least its size; an extra byte of the destination is left as it was.
void ConvertFromByteRgbImg(VxImage* destination, const VxBaseImage<RgbPix<unsigned char>>& source);
} // namespace VxBaseImageIO

namespace VxBaseImageIO2 {
// Writes a float typed image into a byte image of at least its size, of the same colour family
// (a gray destination takes any source's luminance). Samples become bytes saturated to 0..255;
// an extra byte of the destination is left as it was. Instantiated for gray, RGB and CMYK
// float images.
template <typename P>
void ConvertFromVxBaseImageT(VxImage* destination, const VxBaseImage<P>& source);
} // namespace VxBaseImageIO2

// Turns view into a one-channel typed view of a one-byte-per-pixel byte image's pixels,
// border included, origin (0, 0). No pixels are copied; writing through the view writes the
// byte image, which must outlive it.
void GetVxImageBuffer(VxBaseImage<IntensityPix<unsigned char>>& view, VxImage* image);

extern template void ConvertToVxBaseImage(VxBaseImage<IntensityPix<unsigned char>>&, const VxImage*,
                                          bool);
extern template void ConvertToVxBaseImage(VxBaseImage<IntensityPix<short>>&, const VxImage*, bool);
extern template void ConvertToVxBaseImage(VxBaseImage<IntensityPix<float>>&, const VxImage*, bool);
extern template void ConvertToVxBaseImage(VxBaseImage<RgbPix<unsigned char>>&, const VxImage*,
                                          bool);
extern template void ConvertToVxBaseImage(VxBaseImage<RgbPix<short>>&, const VxImage*, bool);
extern template void ConvertToVxBaseImage(VxBaseImage<RgbPix<float>>&, const VxImage*, bool);
extern template void ConvertToVxBaseImage(VxBaseImage<RgbaPix<short>>&, const VxImage*, bool);
extern template void ConvertToVxBaseImage(VxBaseImage<ArgbPix<short>>&, const VxImage*, bool);
extern template void ConvertToVxBaseImage(VxBaseImage<CmykPix<short>>&, const VxImage*, bool);
extern template void ConvertToVxBaseImage(VxBaseImage<CmykPix<float>>&, const VxImage*, bool);
extern template void ConvertToVxBaseImage(VxBaseImage<CmykaPix<short>>&, const VxImage*, bool);

namespace VxBaseImageIO2 {
extern template void ConvertFromVxBaseImageT(VxImage*, const VxBaseImage<IntensityPix<float>>&);
extern template void ConvertFromVxBaseImageT(VxImage*, const VxBaseImage<RgbPix<float>>&);
extern template void ConvertFromVxBaseImageT(VxImage*, const VxBaseImage<CmykPix<float>>&);
} // namespace VxBaseImageIO2
