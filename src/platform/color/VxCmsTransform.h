#pragma once

// A colour transform of the engine over 8-bit interleaved pixels. It is built once and then
// only read, and it is made without the engine's one-pixel cache, so one object may convert
// rows on several threads at the same time.

#include "platform/color/VxCmsProfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Layout of one pixel: colour space by the image layer's numbers (1 gray, 2 RGB, 3 CMYK),
// whether an extra byte travels with the colour samples and whether it comes first. The
// transform steps over the extra byte and never writes it.
struct VxCmsPixelFormat
{
    int colorSpace = 2;
    bool extraByte = false;
    bool extraFirst = false;

    int ColorSamples() const;
    int PixelBytes() const { return ColorSamples() + (extraByte ? 1 : 0); }
};

// One profile of a transform's chain with the rendering intent to use it with.
struct VxCmsStep
{
    std::shared_ptr<const VxCmsProfile> profile;
    uint32_t intent = 0;
};

class VxCmsTransform
{
public:
    // ICC rendering intents.
    static constexpr uint32_t kPerceptual = 0;
    static constexpr uint32_t kRelativeColorimetric = 1;
    static constexpr uint32_t kSaturation = 2;
    static constexpr uint32_t kAbsoluteColorimetric = 3;

    // Links the profiles in order (device to PCS for the first, PCS to device for the last;
    // a profile in between is entered from the PCS and left to the PCS). Null when a profile
    // is missing, the chain cannot be linked or the formats do not fit the end profiles.
    static std::unique_ptr<VxCmsTransform> Create(const std::vector<VxCmsStep>& steps,
                                                  VxCmsPixelFormat input, VxCmsPixelFormat output);

    ~VxCmsTransform();
    VxCmsTransform(const VxCmsTransform&) = delete;
    VxCmsTransform& operator=(const VxCmsTransform&) = delete;

    // Converts count pixels. The extra bytes of the output are left as they were.
    void Apply(const void* input, void* output, size_t count) const;

    const VxCmsPixelFormat& GetInputFormat() const { return m_input; }
    const VxCmsPixelFormat& GetOutputFormat() const { return m_output; }

private:
    VxCmsTransform() = default;

    void* m_handle = nullptr;
    VxCmsPixelFormat m_input;
    VxCmsPixelFormat m_output;
};
