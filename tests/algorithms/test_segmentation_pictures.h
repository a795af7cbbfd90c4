#pragma once

// Small synthetic pictures for the separation tests.

#include "image/VxBaseImage.h"
#include "image/VxBaseImagePyramid.h"

#include <cstdint>

using RgbShortImage = VxBaseImage<RgbPix<short>>;
using RgbShortPyramid = VxBaseImagePyramid<RgbShortImage>;

inline RgbPix<short> Gray(short v)
{
    return RgbPix<short>{v, v, v};
}

// A picture whose pixel (x, y) is colour(x, y).
template <class F>
RgbShortImage MakePicture(int32_t w, int32_t h, int32_t border, F colour)
{
    RgbShortImage img(w, h, border);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            img.GetInnerRow(y)[x] = colour(x, y);
    return img;
}

// The pyramid the 2D-to-3D layer builds: as many levels as the picture's size asks for,
// filtered, level 0 sharing the picture.
inline RgbShortPyramid MakePyramid(const RgbShortImage& img, int32_t levels = 0)
{
    if (levels <= 0)
        levels = GetNumPyrLevs(VxSize<int>(img.GetWidth(), img.GetHeight()));
    return RgbShortPyramid(img, levels, true, false);
}
