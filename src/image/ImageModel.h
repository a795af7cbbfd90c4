#pragma once

// How the bytes of one pixel of a byte image are laid out: colour space, the optional extra
// byte (straight alpha, premultiplied alpha or a byte to ignore) and where it sits, and the
// optional ICC profile the samples are in.

#include "serialization/SerializationStream.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

class ErrorException;
class VxColorProfile;

// Model numbers of older documents and of the JPEG reader.
enum OldImageModel : int32_t
{
    kOldModelRGB = 1,
    kOldModelGray = 2,
    kOldModelOneBit = 3,
    kOldModelARGB = 4,
    kOldModelRGBA = 5,
    kOldModelCMYK = 6,
    kOldModelCMYKA = 7
};

// A four-character pixel-format code as a big-endian number.
constexpr unsigned long VxFourCharCode(const char (&code)[5])
{
    return (static_cast<unsigned long>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<unsigned long>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<unsigned long>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<unsigned long>(static_cast<unsigned char>(code[3]));
}

// Stored as "cSpace" and "alphaT"; the profile is never stored with the model.
class ImageModel : public VxSerialization::Serializable
{
public:
    enum ColorSpace : int32_t
    {
        kNoSpace = -1,
        kOneBit = 0,
        kGray = 1,
        kRGB = 2,
        kCMYK = 3
    };

    // Read by bits: bit 0 set puts the extra byte last; (value & 6) is 0 for no extra byte,
    // 2 straight alpha, 4 premultiplied alpha, 6 an ignored byte.
    enum AlphaType : int32_t
    {
        kNoAlpha = 0,
        kAlphaFirst = 2,
        kAlphaLast = 3,
        kPremultipliedFirst = 4,
        kPremultipliedLast = 5,
        kSkipFirst = 6,
        kSkipLast = 7
    };

    // How a drawing service is to see a model's pixels.
    enum AlphaInfo : int32_t
    {
        kInfoAlphaNone,
        kInfoAlphaFirst,
        kInfoAlphaLast,
        kInfoPremultipliedFirst,
        kInfoPremultipliedLast,
        kInfoNoneSkipFirst,
        kInfoNoneSkipLast
    };
    enum DeviceSpace : int32_t
    {
        kDeviceNone,
        kDeviceGray,
        kDeviceRGB,
        kDeviceCMYK
    };

    // Constant-initialised, so other static objects may copy them during start-up.
    static const ImageModel ms_RGB;
    static const ImageModel ms_RGBA;
    static const ImageModel ms_ARGB;
    static const ImageModel ms_CMYK;
    static const ImageModel ms_CMYKA;
    static const ImageModel ms_GRAY;

    // Sample indices of the colours of an RGB pixel without extra byte.
    static constexpr int ms_RED = 0;
    static constexpr int ms_GREEN = 1;
    static constexpr int ms_BLUE = 2;

    static constexpr unsigned long kPixFormat24 = 24;
    static constexpr unsigned long kPixFormat32 = 32;
    static constexpr unsigned long kPixFormatBGRA = VxFourCharCode("BGRA");
    static constexpr unsigned long kPixFormatRGBA = VxFourCharCode("RGBA");
    static constexpr unsigned long kPixFormatCMYK = VxFourCharCode("cmyk");

    constexpr ImageModel() = default;
    constexpr ImageModel(ColorSpace space, AlphaType alpha)
        : m_colorSpace(space), m_alphaType(alpha)
    {}
    explicit ImageModel(OldImageModel old);
    // From a pixel-format code; unknown codes give colour space none.
    explicit ImageModel(unsigned long pixelFormat);
    ~ImageModel() override;

    // A missing colour space reads as RGB, a missing alpha type as 0; a model read back
    // carries no profile.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    // Samples per pixel (with the extra byte) and bits per sample, through whichever pointer
    // is not null; false, writing nothing, for a model without a pixel layout.
    bool GetSampleInfo(unsigned short* samplesPerPixel, unsigned short* bitsPerSample) const;
    // Bytes that width pixels take, rounded up to whole bytes; 0 for a model without layout.
    int GetWidthInBytes(int width) const;
    // The same in 64 bits, for buffer arithmetic.
    int64_t GetWidthInBytes64(int64_t width) const;
    // Byte index of the extra byte inside a pixel, -1 when there is none.
    int GetAlphaPosInt() const;
    // True when the extra byte is an alpha channel (straight or premultiplied).
    bool HasAlpha() const;
    bool HasExtraByte() const { return (m_alphaType & 6) != 0; }
    bool IsExtraByteLast() const { return (m_alphaType & 1) != 0; }
    unsigned long GetMacPixFormat() const;
    // The drawing service's description; skipAlpha asks to ignore the alpha byte.
    void GetCGColorSpace(AlphaInfo& info, DeviceSpace& space, bool skipAlpha) const;

    // A short, language-neutral name of the layout: "RGBA, 8 bits", "CMYK, 16 bits".
    std::wstring Describe(int bitsPerSample) const;

    ColorSpace GetColorSpace() const { return m_colorSpace; }
    AlphaType GetAlphaType() const { return m_alphaType; }
    const boost::shared_ptr<VxColorProfile>& GetColorProfile() const { return m_profile; }

    // Drops the profile (it belongs to the old space), then sets the space.
    void SetColorSpace(ColorSpace space);
    void SetAlphaType(AlphaType alpha) { m_alphaType = alpha; }
    // Attaches the profile and takes its colour space; an empty pointer only detaches.
    void SetColorProfile(const boost::shared_ptr<VxColorProfile>& profile);
    // Attaches the profile manager's default profile of the current space (none for one-bit
    // and no space); the space stays.
    void SetDefaultProfileForColorSpace();

    // Profiles compare by identity: every profile passes through the profile manager, which
    // hands out one object per ICC profile.
    bool operator==(const ImageModel& other) const
    {
        return m_colorSpace == other.m_colorSpace && m_alphaType == other.m_alphaType &&
               m_profile == other.m_profile;
    }
    bool operator!=(const ImageModel& other) const { return !(*this == other); }

private:
    // Colour samples of the space, or 0 for none (and for unknown values).
    int ColorSamples() const;

    ColorSpace m_colorSpace = kNoSpace;
    AlphaType m_alphaType = kNoAlpha;
    boost::shared_ptr<VxColorProfile> m_profile;
};

// The error of an operation given a picture whose layout it cannot work on; the message names
// the layout. location is where it was raised (VX_LOC).
ErrorException PictureFormatError(const std::wstring& location, const ImageModel& model,
                                  int bitsPerSample);
