#pragma once

// RGB profiles made from the colour description some picture files give instead of an ICC
// profile: a tone curve exponent and chromaticities.

#include <cstdint>
#include <vector>

// The bytes of an RGB display profile. curveExponent: the exponent of the tone curve from
// samples to light (2.2 for samples encoded with 1 / 2.2); 0 or less takes the sRGB curve.
// chromaticities: x and y of white, red, green and blue, in that order; null takes those of
// sRGB. Empty when the colour engine refuses the description (a degenerate white or
// primaries).
std::vector<uint8_t> VxCmsMakeRGBProfile(double curveExponent, const double* chromaticities);
