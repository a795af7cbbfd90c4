/*
 * Links a chain of profiles into one engine transform and runs pixels through it. Create
 * translates the two pixel layouts into engine format codes, gathers the handles and intents of
 * the steps, and builds under the shared build mutex. Apply then works without a lock, since it
 * only reads the finished object.
 */
#include "platform/color/VxCmsTransform.h"

#include "platform/color/VxCmsEngine.h"

#include <lcms2.h>

#include <limits>

namespace {

cmsUInt32Number EngineFormat(const VxCmsPixelFormat& f)
{
    cmsUInt32Number space = 0;
    switch (f.colorSpace) {
    case 1:
        space = PT_GRAY;
        break;
    case 2:
        space = PT_RGB;
        break;
    case 3:
        space = PT_CMYK;
        break;
    default:
        // No valid layout encodes to 0, so Create uses it to detect an unknown colour space.
        return 0;
    }
    // One byte per sample. RGB with a leading extra byte becomes three channels plus one extra,
    // with SWAPFIRST placing the extra byte in front; PixelBytes gives 4 for the same layout.
    return COLORSPACE_SH(space) | CHANNELS_SH(static_cast<cmsUInt32Number>(f.ColorSamples())) |
           BYTES_SH(1) | EXTRA_SH(f.extraByte ? 1 : 0) |
           SWAPFIRST_SH((f.extraByte && f.extraFirst) ? 1 : 0);
}

} // namespace

int VxCmsPixelFormat::ColorSamples() const
{
    switch (colorSpace) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return 0;
    }
}

std::unique_ptr<VxCmsTransform> VxCmsTransform::Create(const std::vector<VxCmsStep>& steps,
                                                       VxCmsPixelFormat input,
                                                       VxCmsPixelFormat output)
{
    VxCmsEngineInit();
    const cmsUInt32Number inFormat = EngineFormat(input);
    const cmsUInt32Number outFormat = EngineFormat(output);
    // A chain needs at least a source and a destination profile.
    if (inFormat == 0 || outFormat == 0 || steps.size() < 2 || steps.size() > 255)
        return nullptr;

    std::vector<cmsHPROFILE> profiles;
    std::vector<cmsBool> bpc;
    std::vector<cmsUInt32Number> intents;
    std::vector<cmsFloat64Number> adaptation;
    for (const VxCmsStep& step : steps) {
        if (!step.profile || step.profile->GetHandle() == nullptr)
            return nullptr;
        profiles.push_back(static_cast<cmsHPROFILE>(step.profile->GetHandle()));
        // Black point compensation stays off for this step.
        bpc.push_back(FALSE);
        // A header may name an intent the engine does not know; perceptual is the ICC default.
        intents.push_back(step.intent <= kAbsoluteColorimetric ? step.intent : kPerceptual);
        // Full adaptation to the white point; the engine uses this value only for absolute
        // colorimetric steps.
        adaptation.push_back(1.0);
    }

    cmsHTRANSFORM handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(VxCmsBuildMutex());
        // The engine copies extra channels only when cmsFLAGS_COPY_ALPHA is given; without it, the
        // output's extra bytes keep their values.
        handle = cmsCreateExtendedTransform(
            nullptr, static_cast<cmsUInt32Number>(profiles.size()), profiles.data(), bpc.data(),
            intents.data(), adaptation.data(), nullptr, 0, inFormat, outFormat, cmsFLAGS_NOCACHE);
    }
    if (handle == nullptr)
        return nullptr;

    std::unique_ptr<VxCmsTransform> transform(new VxCmsTransform());
    transform->m_handle = handle;
    transform->m_input = input;
    transform->m_output = output;
    return transform;
}

VxCmsTransform::~VxCmsTransform()
{
    if (m_handle != nullptr)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_handle));
}

void VxCmsTransform::Apply(const void* input, void* output, size_t count) const
{
    // The engine counts pixels in 32 bits. Dividing by 8 also keeps a chunk's byte count within 32
    // bits, as a pixel has at most 5 bytes. A billion pixels take two calls, of 536870911 and
    // 463129089.
    const size_t maxChunk = std::numeric_limits<cmsUInt32Number>::max() / 8;
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    while (count > 0) {
        const size_t n = count < maxChunk ? count : maxChunk;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_handle), in, out,
                       static_cast<cmsUInt32Number>(n));
        in += n * static_cast<size_t>(m_input.PixelBytes());
        out += n * static_cast<size_t>(m_output.PixelBytes());
        count -= n;
    }
}
