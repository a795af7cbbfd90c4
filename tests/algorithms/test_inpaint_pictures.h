/*
 * Builds float pictures and byte masks that depend only on their size, fill value or seed, and
 * edits or compares them pixel by pixel. The random pictures draw channel values from Lcg in row,
 * column, channel order, so reordering a loop or adding a draw shifts the later values. The
 * rectangle helpers do no clipping, so callers keep rectangles inside the image.
 */
#pragma once

// Small deterministic pictures and masks for the k-means, seam, block-search and fill tests.

#include "image/VxBaseImage.h"

#include <cstdint>
#include <vector>

namespace inpaint_test {

using GrayF = VxBaseImage<IntensityPix<float>>;
using RgbF = VxBaseImage<RgbPix<float>>;
using CmykF = VxBaseImage<CmykPix<float>>;
using Mask = VxBaseImage<IntensityPix<unsigned char>>;

// A fixed pseudo-random sequence, the same on every machine.
class Lcg
{
public:
    explicit Lcg(uint32_t seed) : m_state(seed) {}
    uint32_t Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        // Multiplier and increment are odd, so bit 0 of the state merely alternates; dropping the
        // low 8 bits keeps that pattern out of the result.
        return m_state >> 8;
    }
    float Value() { return static_cast<float>(Next() % 256u); }

private:
    uint32_t m_state;
};

template <typename I>
I NoisePicture(int w, int h, uint32_t seed)
{
    I image(w, h, 64);
    Lcg lcg(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (auto m : I::PixelType::Channels())
                image.Pixel(x, y).*m = lcg.Value();
    return image;
}

inline Mask FilledMask(int w, int h, unsigned char value)
{
    Mask mask(w, h, 64);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask.Pixel(x, y).v = value;
    return mask;
}

inline void SetRect(Mask& mask, int x0, int y0, int w, int h, unsigned char value)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            mask.Pixel(x, y).v = value;
}

// Copies in ascending order without a buffer, so an overlapping target repeats data: on one row,
// sx 0, dx 1, w 3 spreads pixel 0 over pixels 1 to 3.
template <typename I>
void CopyRect(I& image, int sx, int sy, int w, int h, int dx, int dy)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.Pixel(dx + x, dy + y) = image.Pixel(sx + x, sy + y);
}

template <typename I>
bool SameInner(const I& a, const I& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!(a.Pixel(x, y) == b.Pixel(x, y)))
                return false;
    return true;
}

} // namespace inpaint_test

namespace inpaint_test {

// Random cells of 4 × 4 pixels with a little fine noise: distinctive at every pyramid level.
template <typename I>
I CellPicture(int w, int h, uint32_t seed)
{
    I image(w, h, 64);
    Lcg cells(seed);
    Lcg fine(seed * 7u + 1u);
    // Rounds up so that a partial cell has a value too: w = 10 gives 3 cells, and x = 9 reads cell
    // 2.
    const int cw = (w + 3) / 4;
    const int ch = (h + 3) / 4;
    std::vector<typename I::PixelType> values(static_cast<size_t>(cw) * ch);
    for (auto& v : values)
        for (auto m : I::PixelType::Channels())
            v.*m = cells.Value();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (auto m : I::PixelType::Channels()) {
                const float base = values[static_cast<size_t>(y / 4) * cw + x / 4].*m;
                // At most 255 * 0.9 + 15 = 244.5.
                image.Pixel(x, y).*m = base * 0.9f + static_cast<float>(fine.Next() % 16u);
            }
    return image;
}

} // namespace inpaint_test
