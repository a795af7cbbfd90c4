#pragma once
// A toolkit image that borrows pixels held elsewhere (an image buffer of ours or a window's
// backing image), so they can be drawn or turned into a cursor without a copy. The pixels must
// outlive the image.

#include <cstdint>

namespace VxWidgets {

// How the bytes of one pixel are laid out; 8 bits a sample.
enum class PixelLayout
{
    Gray,
    RGB,
    // An ignored fourth byte.
    RGBX,
    RGBA,
    RGBAPremultiplied,
};

class BorrowedImage;
using ImageRef = BorrowedImage*;

// Null when the size is empty or the rows are shorter than the pixels they hold.
ImageRef CreateImageOverPixels(const uint8_t* firstPixel, int32_t width, int32_t height,
                               int32_t rowBytes, PixelLayout layout);
void ReleaseImage(ImageRef image);

int32_t GetImageWidth(ImageRef image);
int32_t GetImageHeight(ImageRef image);
const uint8_t* GetImagePixels(ImageRef image);
// The pixel as straight (not premultiplied) 0xAARRGGBB.
uint32_t GetImagePixel(ImageRef image, int32_t x, int32_t y);

} // namespace VxWidgets
