/*
 * Describes pixel layouts and derives sizes, byte positions and drawing settings from them. Nearly
 * everything follows from the colour space and the bits of the alpha type: GetSampleInfo turns
 * them into sample counts, on which the width and alpha position calculations rest. The
 * constructors and Serialize translate older model numbers, pixel-format codes and stored values
 * into that pair. The attached profile is tied to the colour space, so the setters change the two
 * together.
 */
#include "image/ImageModel.h"

#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"

#include <algorithm>
#include <limits>

// constinit makes the build fail if one of these stops being a constant initialiser, so they must
// keep to the constexpr constructor.
constinit const ImageModel ImageModel::ms_RGB(ImageModel::kRGB, ImageModel::kNoAlpha);
constinit const ImageModel ImageModel::ms_RGBA(ImageModel::kRGB, ImageModel::kAlphaLast);
constinit const ImageModel ImageModel::ms_ARGB(ImageModel::kRGB, ImageModel::kAlphaFirst);
constinit const ImageModel ImageModel::ms_CMYK(ImageModel::kCMYK, ImageModel::kNoAlpha);
constinit const ImageModel ImageModel::ms_CMYKA(ImageModel::kCMYK, ImageModel::kAlphaLast);
constinit const ImageModel ImageModel::ms_GRAY(ImageModel::kGray, ImageModel::kNoAlpha);

ImageModel::ImageModel(OldImageModel old)
{
    switch (old) {
    case kOldModelRGB:
        m_colorSpace = kRGB;
        break;
    case kOldModelGray:
        m_colorSpace = kGray;
        break;
    case kOldModelOneBit:
        m_colorSpace = kOneBit;
        break;
    case kOldModelARGB:
        m_colorSpace = kRGB;
        m_alphaType = kAlphaFirst;
        break;
    case kOldModelRGBA:
        m_colorSpace = kRGB;
        m_alphaType = kAlphaLast;
        break;
    case kOldModelCMYK:
        m_colorSpace = kCMYK;
        break;
    case kOldModelCMYKA:
        m_colorSpace = kCMYK;
        m_alphaType = kAlphaLast;
        break;
    // An unknown number keeps the member defaults: no colour space and no alpha.
    default:
        break;
    }
}

ImageModel::ImageModel(unsigned long pixelFormat)
{
    if (pixelFormat == kPixFormat24) {
        m_colorSpace = kRGB;
    } else if (pixelFormat == kPixFormat32) {
        m_colorSpace = kRGB;
        m_alphaType = kAlphaFirst;
    } else if (pixelFormat == kPixFormatBGRA || pixelFormat == kPixFormatRGBA) {
        m_colorSpace = kRGB;
        m_alphaType = kAlphaLast;
    } else if (pixelFormat == kPixFormatCMYK) {
        m_colorSpace = kCMYK;
    }
}

ImageModel::~ImageModel() = default;

int ImageModel::ColorSamples() const
{
    switch (m_colorSpace) {
    case kOneBit:
    case kGray:
        return 1;
    case kRGB:
        return 3;
    case kCMYK:
        return 4;
    default:
        return 0;
    }
}

bool ImageModel::GetSampleInfo(unsigned short* samplesPerPixel, unsigned short* bitsPerSample) const
{
    const int colour = ColorSamples();
    if (colour == 0)
        return false;
    if (samplesPerPixel)
        *samplesPerPixel = static_cast<unsigned short>(colour + (HasExtraByte() ? 1 : 0));
    if (bitsPerSample)
        *bitsPerSample = m_colorSpace == kOneBit ? 1 : 8;
    return true;
}

int64_t ImageModel::GetWidthInBytes64(int64_t width) const
{
    unsigned short samples = 0;
    unsigned short bits = 0;
    if (!GetSampleInfo(&samples, &bits))
        return 0;
    // Adding 7 rounds up to whole bytes: 10 one-bit pixels give 17 / 8 = 2 bytes, and 10 RGBA
    // pixels give 327 / 8 = 40.
    return (width * samples * bits + 7) / 8;
}

int ImageModel::GetWidthInBytes(int width) const
{
    const int64_t bytes = GetWidthInBytes64(width);
    // Clamped because a plain cast would wrap: 600,000,000 CMYK pixels take 2,400,000,000 bytes,
    // which is returned as 2,147,483,647. Buffer sizes should therefore come from the 64-bit form.
    return static_cast<int>(std::clamp<int64_t>(bytes, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

int ImageModel::GetAlphaPosInt() const
{
    if (!HasExtraByte())
        return -1;
    // A leading extra byte is at 0 whatever the colour space, so no layout is needed for this
    // answer.
    if (!IsExtraByteLast())
        return 0;
    unsigned short samples = 0;
    unsigned short bits = 0;
    if (!GetSampleInfo(&samples, &bits))
        return -1;
    // The last byte of the pixel: RGBA gives 39 / 8 - 1 = 3 and CMYKA gives 47 / 8 - 1 = 4.
    return (samples * bits + 7) / 8 - 1;
}

bool ImageModel::HasAlpha() const
{
    // Masking with 6 drops the position bit, so kAlphaLast (3) gives 2 and kPremultipliedLast (5)
    // gives 4. kSkipLast (7) gives 6, an extra byte that is not alpha.
    const int kind = m_alphaType & 6;
    return kind == 2 || kind == 4;
}

// Only the place of the extra byte matters here, not whether it is straight, premultiplied or
// ignored. Gray, one-bit and CMYK with an extra byte have no code and give 0.
unsigned long ImageModel::GetMacPixFormat() const
{
    if (m_colorSpace == kRGB) {
        if (!HasExtraByte())
            return kPixFormat24;
        return IsExtraByteLast() ? kPixFormatRGBA : kPixFormat32;
    }
    if (m_colorSpace == kCMYK && !HasExtraByte())
        return kPixFormatCMYK;
    return 0;
}

void ImageModel::GetCGColorSpace(AlphaInfo& info, DeviceSpace& space, bool skipAlpha) const
{
    // With skipAlpha the byte is reported as skipped at the same end, not as absent, because it
    // still takes up room in each pixel.
    switch (m_alphaType) {
    case kAlphaFirst:
        info = skipAlpha ? kInfoNoneSkipFirst : kInfoAlphaFirst;
        break;
    case kAlphaLast:
        info = skipAlpha ? kInfoNoneSkipLast : kInfoAlphaLast;
        break;
    case kPremultipliedFirst:
        info = skipAlpha ? kInfoNoneSkipFirst : kInfoPremultipliedFirst;
        break;
    case kPremultipliedLast:
        info = skipAlpha ? kInfoNoneSkipLast : kInfoPremultipliedLast;
        break;
    case kSkipFirst:
        info = kInfoNoneSkipFirst;
        break;
    case kSkipLast:
        info = kInfoNoneSkipLast;
        break;
    default:
        info = kInfoAlphaNone;
        break;
    }
    switch (m_colorSpace) {
    case kGray:
        space = kDeviceGray;
        break;
    case kRGB:
        space = kDeviceRGB;
        break;
    case kCMYK:
        space = kDeviceCMYK;
        break;
    default:
        space = kDeviceNone;
        break;
    }
}

int ImageModel::Serialize(VxSerialization::SerializationStream& stream, int, void*)
{
    int space = m_colorSpace;
    int alpha = m_alphaType;
    stream.Serialize(space, "cSpace", kRGB, true);
    stream.Serialize(alpha, "alphaT", kNoAlpha, true);
    // The values are taken over as read. A colour space outside the known ones then acts as a
    // model without layout, since ColorSamples gives 0 for it.
    if (stream.IsReading()) {
        m_colorSpace = static_cast<ColorSpace>(space);
        m_alphaType = static_cast<AlphaType>(alpha);
        m_profile.reset();
    }
    return 0;
}

void ImageModel::SetColorSpace(ColorSpace space)
{
    // Dropped even when the space does not change, so a caller that wants a profile must attach it
    // after this call.
    m_profile.reset();
    m_colorSpace = space;
}

void ImageModel::SetColorProfile(const boost::shared_ptr<VxColorProfile>& profile)
{
    // The alpha type is left alone, and with an empty pointer the colour space stays too.
    m_profile = profile;
    if (profile)
        m_colorSpace = profile->GetColorSpace();
}

void ImageModel::SetDefaultProfileForColorSpace()
{
    if (m_colorSpace == kGray || m_colorSpace == kRGB || m_colorSpace == kCMYK)
        m_profile =
            VxColorProfileManager::GetInstance()->GetDefaultProfileForColorSpace(m_colorSpace);
    else
        m_profile.reset();
}

std::wstring ImageModel::Describe(int bitsPerSample) const
{
    std::wstring text;
    switch (m_colorSpace) {
    case kOneBit:
        text = L"1-bit";
        break;
    case kGray:
        text = L"Gray";
        break;
    case kRGB:
        text = L"RGB";
        break;
    case kCMYK:
        text = L"CMYK";
        break;
    default:
        text = L"no colour space";
        break;
    }
    // Straight and premultiplied alpha both read as "A", an ignored byte as "X", so RGB with
    // kSkipLast is "RGBX".
    if (HasAlpha())
        text += L"A";
    else if (HasExtraByte())
        text += L"X";
    if (m_colorSpace != kOneBit && bitsPerSample > 0)
        text += L", " + std::to_wstring(bitsPerSample) + L" bits";
    return text;
}

// Returns the exception without throwing it; that is left to the caller, whose own location it
// carries.
ErrorException PictureFormatError(const std::wstring& location, const ImageModel& model,
                                  int bitsPerSample)
{
    ParamParser params;
    params.AddVar(L"FORMAT", model.Describe(bitsPerSample));
    return ErrorException(location, PICTURE_FORMAT_UNSUPPORTED_ERR, params);
}
