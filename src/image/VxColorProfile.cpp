/*
 * Holds one parsed ICC profile behind a shared pointer and answers questions about it. The
 * constructors leave that pointer empty when there is nothing to parse or the parsing fails, and
 * the queries test it before they look at the engine profile. The two that judge colour use also
 * turn down old headers.
 */
#include "image/VxColorProfile.h"

#include "foundation/VxCharConverter.h"

#include <algorithm>
#include <cstring>

namespace {

// ICC headers of version 2 and later; ColorSync's version-1 headers keep a small number
// (at most 0x1FF) where ICC puts the major version in the top byte.
bool IsOldHeader(const VxCmsProfile& p)
{
    // The shift keeps the top byte: 0x02400000 gives 2 and passes as new, 0x1FF gives 0 and is
    // old.
    return (p.GetVersion() >> 24) < 2;
}

} // namespace

VxColorProfile::VxColorProfile(const void* bytes, long size)
{
    // A negative size must stop here, since the cast to size_t would turn it into a huge length.
    if (bytes != nullptr && size > 0)
        m_profile = VxCmsProfile::FromMemory(bytes, static_cast<size_t>(size));
}

VxColorProfile::VxColorProfile(const std::shared_ptr<const VxCmsProfile>& profile)
    : m_profile(profile)
{}

ImageModel::ColorSpace VxColorProfile::GetColorSpace() const
{
    if (!m_profile || IsOldHeader(*m_profile))
        return ImageModel::kNoSpace;
    switch (m_profile->GetColorSpaceSignature()) {
    case VxCmsProfile::kSigCMYK:
        return ImageModel::kCMYK;
    case VxCmsProfile::kSigGray:
        return ImageModel::kGray;
    case VxCmsProfile::kSigRGB:
    case VxCmsProfile::kSigSRGB:
        return ImageModel::kRGB;
    default:
        return ImageModel::kNoSpace;
    }
}

bool VxColorProfile::CanTransformTo() const
{
    if (!m_profile || IsOldHeader(*m_profile))
        return false;
    if (m_profile->GetPCS() != VxCmsProfile::kSigLab)
        return true;
    return m_profile->HasTag(VxCmsProfile::kSigB2A0) || m_profile->HasTag(VxCmsProfile::kSigB2A1) ||
           m_profile->HasTag(VxCmsProfile::kSigB2A2);
}

void VxColorProfile::GetRawData(unsigned char** data, long* size) const
{
    if (!m_profile) {
        *data = nullptr;
        if (size != nullptr)
            *size = 0;
        return;
    }
    const std::vector<uint8_t>& raw = m_profile->GetRawData();
    // Allocated before either output is written, so a failed allocation leaves the caller's
    // variables as they were.
    auto* copy = new unsigned char[raw.size()];
    std::memcpy(copy, raw.data(), raw.size());
    *data = copy;
    if (size != nullptr)
        *size = static_cast<long>(raw.size());
}

tstring VxColorProfile::GetName() const
{
    if (!m_profile)
        return tstring();
    return VxCharConverter::StringToTString(m_profile->GetDescription());
}

const VxColorProfile::Digest& VxColorProfile::GetDigest() const
{
    // Static because a reference to it is returned and must outlive the call.
    static const Digest s_none{};
    return m_profile ? m_profile->GetDigest() : s_none;
}
