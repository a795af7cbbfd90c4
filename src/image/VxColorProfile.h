#pragma once

// One ICC colour profile. Every profile in the process passes through the profile manager,
// which hands out one shared object per profile digest, so image models compare profiles by
// identity. Bytes the colour engine cannot parse make a profile that is "no profile": colour
// space -1, no destination ability, an empty name and a digest of zeros.

#include "foundation/tstring.h"
#include "image/ImageModel.h"
#include "platform/color/VxCmsProfile.h"

#include <array>
#include <cstdint>
#include <memory>

class VxColorProfile
{
public:
    using Digest = VxCmsProfile::Digest;

    // Parses a copy of the bytes, so the caller may free them at once.
    VxColorProfile(const void* bytes, long size);
    // Wraps a profile the colour engine already holds (shared, not copied).
    explicit VxColorProfile(const std::shared_ptr<const VxCmsProfile>& profile);
    // A further reference to the same engine profile; the ICC data is not copied.
    VxColorProfile(const VxColorProfile& other) = default;
    VxColorProfile& operator=(const VxColorProfile&) = delete;
    ~VxColorProfile() = default;

    // The data colour space of the header: -1 for an old (version 1) header, for a space
    // other than gray, RGB and CMYK, and for no profile.
    ImageModel::ColorSpace GetColorSpace() const;
    // Whether the profile can end a transform: not for an old header; with a Lab connection
    // space only when it holds a B2A table.
    bool CanTransformTo() const;
    // A new array (free it with delete[]) holding the whole profile; a null array and size 0
    // for no profile. size may be null.
    void GetRawData(unsigned char** data, long* size) const;
    tstring GetName() const;

    bool IsValid() const { return m_profile != nullptr; }
    const Digest& GetDigest() const;
    const std::shared_ptr<const VxCmsProfile>& GetPlatformProfile() const { return m_profile; }

private:
    std::shared_ptr<const VxCmsProfile> m_profile;
};

// Orders profiles by their digests, byte by byte as unsigned numbers.
struct VxColorProfileLess
{
    bool operator()(const VxColorProfile* a, const VxColorProfile* b) const
    {
        return a->GetDigest() < b->GetDigest();
    }
};
