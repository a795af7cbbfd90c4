#pragma once

// The per-row state of a render (VxImage::TransformToInner) handed to the row samplers.

#include "foundation/VxMatrix3x3.h"
#include "image/ImageModel.h"
#include "image/VxFixedPoint.h"
#include "image/VxImage.h"

struct VxImage::RenderingData
{
    // 3 fixed-point stepping (affine inverse), 2 fixed-point per pixel (projective inverse),
    // 1 double-precision stepping (a row of mode 3 whose fixed-point entries are too coarse).
    int mode = 3;
    int x = 0;
    int y = 0;
    int firstX = 0;
    int lastX = 0; // inclusive
    // The nearest source pixel (nearest sampling) or the top-left neighbour (bilinear), and
    // the other three neighbours.
    const unsigned char* sourcePixel = nullptr;
    const unsigned char* topRight = nullptr;
    const unsigned char* bottomLeft = nullptr;
    const unsigned char* bottomRight = nullptr;
    // Weights of the right and lower neighbours: 0 to 1 (double modes), 0 to 256 (fixed).
    double fractionX = 0.0;
    double fractionY = 0.0;
    int fixedFractionX = 0;
    int fixedFractionY = 0;
    int pixelBytes = 0;
    int alphaPos = -1;
    int bytesAfterAlpha = 0;
    // The source's model: its alpha type selects the interpolation.
    ImageModel model;
    // Rounding errors of the inverse's fixed-point entries, bottom-right entry 1.
    VxMatrix3x3 errorMatrix;
};
