/*
 * Turns images of 8-bit channels into 16-bit fixed-point luminance. The constructor makes a zeroed
 * buffer whose window covers it all; Convert fills the part of the window that the source also
 * covers and leaves the other samples unchanged.
 */
#include "imageio/OroImage.h"

#include "foundation/VxException.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"

#include <algorithm>
#include <cmath>

OroImage::OroImage(int32_t width, int32_t height)
    : m_endColumn(std::max(width, 0)),
      m_endRow(std::max(height, 0)),
      m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_stride(std::max(width, 0))
{
    // The product is taken in 64 bits so that it cannot wrap before the limit, halved for two-byte
    // samples, is tested.
    const int64_t count = int64_t(m_stride) * m_height;
    if (count > kVxMaxImageBytes / 2)
        VxThrowOutOfMemory(__FILE__, __LINE__);
    m_samples.assign(size_t(count), 0);
}

void OroImage::Convert(const VxImage& source)
{
    const int32_t w = std::min(m_endColumn, source.GetWidth());
    const int32_t h = std::min(m_endRow, source.GetHeight());
    for (int32_t y = std::max(m_firstRow, 0); y < h; ++y) {
        for (int32_t x = std::max(m_firstColumn, 0); x < w; ++x) {
            const unsigned char* p = source.GetPixel(x, y);
            const double lum = p[1] * 0.212671 + p[2] * 0.71516 + p[3] * 0.072169;
            // White gives 255 × 64 = 16320, which fits int16_t.
            At(x, y) = static_cast<int16_t>(std::lround(lum * (1 << kFractionBits)));
        }
    }
}

OroImage3Channels::OroImage3Channels(int32_t width, int32_t height)
{
    for (auto& c : m_channels)
        c = std::make_unique<OroImage>(width, height);
}
