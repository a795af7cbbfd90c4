#pragma once

// Small pictures for the traversal, label, order and band tests: depth maps with their border
// kept equal to the edge (as the depth surface keeps it) and grey alpha images.

#include "depth/DepthTraversal.h"
#include "image/VxImage.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace depth_test {

// A map of w × h samples, value f(x, y), border 1 repeating the edge.
inline std::shared_ptr<DepthMap> MakeMap(int w, int h, const std::function<float(int, int)>& f)
{
    auto map = std::make_shared<DepthMap>(w, h, 1);
    for (int y = -1; y <= h; ++y)
        for (int x = -1; x <= w; ++x)
            map->Pixel(x, y).v = f(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
    return map;
}

inline std::shared_ptr<DepthMap> ConstantMap(int w, int h, float depth)
{
    return MakeMap(w, h, [depth](int, int) { return depth; });
}

inline std::shared_ptr<VxImage> GrayImage(int w, int h, unsigned char value)
{
    auto image = std::make_shared<VxImage>(VxSize<long>(w, h), ImageModel::ms_GRAY, 4);
    image->Clear(value);
    return image;
}

// The depth surface's map size for a picture: at most 512 on the longer side, halves away
// from zero.
inline VxSize<long> MapSizeFor(long w, long h)
{
    if (w <= 512 && h <= 512)
        return VxSize<long>(w, h);
    const double f = 512.0 / static_cast<double>(std::max(w, h));
    return VxSize<long>(std::lround(static_cast<double>(w) * f),
                        std::lround(static_cast<double>(h) * f));
}

} // namespace depth_test
