#pragma once

// Fixed-point images for callers that work in 16-bit samples with 6 fraction bits: one
// channel, addressed row × stride + column, with a window of valid pixels.

#include <cstdint>
#include <memory>
#include <vector>

class VxImage;

class OroImage
{
public:
    static constexpr int kFractionBits = 6;

    OroImage(int32_t width, int32_t height);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetStride() const { return m_stride; }
    int16_t* GetSamples() { return m_samples.data(); }
    const int16_t* GetSamples() const { return m_samples.data(); }
    int16_t& At(int32_t column, int32_t row) { return m_samples[size_t(row) * m_stride + column]; }

    // The window of valid pixels; the ends are exclusive.
    int32_t m_firstColumn = 0;
    int32_t m_firstRow = 0;
    int32_t m_endColumn = 0;
    int32_t m_endRow = 0;

    // Fills the window from an RGB image with alpha first: the luminance of each pixel.
    void Convert(const VxImage& source);

private:
    int32_t m_width;
    int32_t m_height;
    int32_t m_stride;
    std::vector<int16_t> m_samples;
};

// Three fixed-point channels: red, green, blue.
class OroImage3Channels
{
public:
    OroImage3Channels(int32_t width, int32_t height);

    std::unique_ptr<OroImage> m_channels[3];
};
