#include "image/VxBaseImagePyramid.h"

#include <algorithm>
#include <cmath>

int32_t GetNumPyrLevs(const VxSize<int>& size)
{
    const int w = size.width;
    const int h = size.height;
    // The logarithms below have no value for an empty picture.
    if (w <= 0 || h <= 0)
        return 1;
    // The single-precision logarithm matters: at 720 × 720 it lies just above ln 4 and
    // gives the third level.
    const float q = static_cast<float>(int64_t(w) * h) / 129600.0f;
    const float a = std::log(q);
    const double n = std::ceil(static_cast<double>(a) / std::log(4.0)) + 1;
    const double m = std::floor(std::log(static_cast<double>(std::min(w, h))) / std::log(2.0));
    const double levels = std::min(n, m);
    return levels > 0 ? static_cast<int32_t>(levels) : 1;
}
