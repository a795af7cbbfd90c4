#include "rendering/VxLevelReduction.h"

#include "image/VxImage.h"

#include <algorithm>
#include <cstring>

namespace VxLevelReduction {

namespace {

// Output rows made per band: the band's source rows are twice as many, plus one.
constexpr int32_t kBandRows = 32;

// The [1 2 1] / 4 filter with upward rounding in each step, as the image layer's reduction
// does it.
inline unsigned char Filter121(unsigned l, unsigned c, unsigned r)
{
    return static_cast<unsigned char>(((((l + r + 1) >> 1) & 255) + c + 1) >> 1);
}

} // namespace

std::unique_ptr<VxImage> Reduce(const VxImage& source, const ImageModel& model)
{
    const int32_t W = source.GetWidth(), H = source.GetHeight();
    const int32_t w = W / 2 + 1, h = H / 2 + 1;
    // Straight alpha is filtered premultiplied, so that transparent colours carry no weight.
    const bool premultiply = (model.GetAlphaType() & 6) == 2;
    ImageModel working = model;
    if (premultiply)
        working.SetAlphaType(static_cast<ImageModel::AlphaType>(model.GetAlphaType() + 2));
    auto result = std::make_unique<VxImage>(VxSize<long>(w, h), working, 4);
    const size_t rowBytes = size_t(w) * size_t(model.GetWidthInBytes(1));
    for (int32_t y0 = 0; y0 < h; y0 += kBandRows) {
        const int32_t y1 = std::min(h, y0 + kBandRows);
        const int32_t r0 = std::max(0, 2 * y0 - 1);
        const int32_t r1 = std::min(H - 1, 2 * (y1 - 1) + 1);
        // The band's rows in the model, each then halved in width exactly as the whole image
        // would be (edge pixels repeated outward with no alpha).
        VxImage band(source, VxRect<long>(0, r0, W, r1 + 1), model, 4);
        band.PremultiplyAlpha();
        std::unique_ptr<VxImage> halved(band.DownsampleNoAlpha(true, false, true));
        // Rows above and below the image repeat its first and last rows.
        auto row = [&](int32_t r) { return halved->GetRow(std::clamp(r, 0, H - 1) - r0); };
        for (int32_t y = y0; y < y1; ++y) {
            const unsigned char* u = row(2 * y - 1);
            const unsigned char* c = row(2 * y);
            const unsigned char* d = row(2 * y + 1);
            unsigned char* out = result->GetRow(y);
            for (size_t i = 0; i < rowBytes; ++i)
                out[i] = Filter121(u[i], c[i], d[i]);
        }
    }
    result->UnPremultiplyAlpha();
    return result;
}

} // namespace VxLevelReduction
