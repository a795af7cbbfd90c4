#include "depth/HoleEdges.h"

#include "foundation/VxException.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

double HoleEdgeFrontDepth(const std::vector<HoleEdgeDepths>& depths)
{
    double front = -1073741824.0;
    for (const HoleEdgeDepths& d : depths)
        if (d.front > front)
            front = d.front;
    return front;
}

int HoleEdgeHalfWidth(double zFront, double zBack,
                      const std::function<double(double)>& depthToDisparity, long pictureWidth,
                      double resolution)
{
    const double zMid = (zFront - zBack) * static_cast<double>(-0.3f) + zBack;
    const double w = static_cast<double>(pictureWidth);
    // The resolution as the picture's size over its size in units, as stored with the picture.
    const double r = w / (w / resolution);
    const double b = std::fabs((depthToDisparity(zFront) - depthToDisparity(zMid)) * 0.5 * r);
    // A degenerate parallax (a flat document, a zero resolution) must not ask for a band wider
    // than the picture, nor an undefined one.
    if (std::isnan(b) || pictureWidth <= 0)
        return 0;
    if (b >= w)
        return static_cast<int>(std::min<long>(pictureWidth, INT32_MAX));
    return static_cast<int>(b);
}

std::shared_ptr<VxImage> BuildHoleEdgeBand(const VxImage& alpha, int halfWidth)
{
    if (alpha.GetSamplesPerPixel() != 1 || alpha.GetBitsPerSample() != 8 || halfWidth < 0)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int32_t w = alpha.GetWidth();
    const int32_t h = alpha.GetHeight();
    // Always pixels of its own: a copy of a borrowing alpha would write into the sub-layer.
    auto band = std::make_shared<VxImage>(alpha.GetSize(), alpha.GetModel(), alpha.GetBorder());
    band->Clear(0);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(band->GetRow(y), alpha.GetRow(y), static_cast<size_t>(w));
    const int64_t reachLeft = int64_t(halfWidth) + 2;
    const int64_t reachRight = halfWidth;

    // The element is a full rectangle (2b + 3 columns, this row and the next), so each row is
    // the OR of two coverage rows grown by a window count: the cost does not grow with b.
    std::vector<unsigned char> covered(static_cast<size_t>(w));
    std::vector<int32_t> prefix(static_cast<size_t>(w) + 1);
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char* row = alpha.GetRow(y);
        const unsigned char* below = y + 1 < h ? alpha.GetRow(y + 1) : nullptr;
        for (int32_t x = 0; x < w; ++x)
            covered[static_cast<size_t>(x)] = row[x] >= 2 || (below && below[x] >= 2);
        prefix[0] = 0;
        for (int32_t x = 0; x < w; ++x)
            prefix[static_cast<size_t>(x) + 1] =
                prefix[static_cast<size_t>(x)] + covered[static_cast<size_t>(x)];
        unsigned char* out = band->GetRow(y);
        for (int32_t x = 0; x < w; ++x) {
            if (out[x] == 255)
                continue;
            const int64_t lo = std::max<int64_t>(0, x - reachLeft);
            const int64_t hi = std::min<int64_t>(w - 1, x + reachRight);
            out[x] =
                prefix[static_cast<size_t>(hi) + 1] > prefix[static_cast<size_t>(lo)] ? 255 : 0;
        }
    }
    return band;
}

std::shared_ptr<VxImage> GetHoleEdges(const std::vector<HoleEdgeDepths>& depths,
                                      const std::vector<std::shared_ptr<const VxImage>>& alphas,
                                      int working,
                                      const std::function<double(double)>& depthToDisparity,
                                      long pictureWidth, double resolution)
{
    if (working < 0 || static_cast<size_t>(working) >= depths.size() ||
        static_cast<size_t>(working) >= alphas.size() || !alphas[static_cast<size_t>(working)])
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int b =
        HoleEdgeHalfWidth(HoleEdgeFrontDepth(depths), depths[static_cast<size_t>(working)].back,
                          depthToDisparity, pictureWidth, resolution);
    return BuildHoleEdgeBand(*alphas[static_cast<size_t>(working)], b);
}
