/*
 * Walks the image resources section block by block and keeps an object for each block, to be
 * looked up by id later. The section's Read checks the signature and id, has the factory pick the
 * class, hands over the section's end and lets the object read its own name, size and data. The
 * object advances its own offset, which the section copies back to find the next block. The
 * resolution and profile getters search the stored objects, so Read must come first.
 */
#include "imageio/PSDImageResources.h"

#include "foundation/VxException.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"

#include <cstring>

PSDImageResource::PSDImageResource(VxFile& file, int64_t start, int32_t id)
    : PSDElement(file, start), m_id(id)
{}

// SetSectionEnd must be called before this, since the default limit of INT64_MAX lets every size
// through.
bool PSDImageResource::ReadCommon()
{
    m_name = ReadPString(2);
    const int32_t size = ReadInt();
    if (HitEnd() || size < 0)
        return false;
    // The stored size is padded to even; INT32_MAX is odd and would overflow.
    m_dataSize = size == INT32_MAX ? size : size + size % 2;
    // Widened so that the sum cannot overflow. A stored size of 5 counts as 6, so six bytes must
    // remain before the section's end.
    return m_currentOffset + int64_t(m_dataSize) <= m_sectionEnd;
}

bool PSDImageResource::Read()
{
    if (!ReadCommon())
        return false;
    switch (m_id) {
    case 1024:
        m_targetLayer = ReadShort();
        break;
    case 1034:
        m_flag1034 = ReadByte() == 1;
        SkipBytes(1);
        break;
    case 1037:
        m_globalAngle = ReadInt();
        break;
    case 1049:
        m_globalAltitude = ReadInt();
        break;
    default:
        SkipBytes(m_dataSize);
        break;
    }
    // ReadShort and ReadInt give -1 both for a stored -1 and for a failed read, so only the flag
    // tells them apart.
    return !HitEnd();
}

bool PSDIRResolutionInfo::Read()
{
    if (!ReadCommon())
        return false;
    m_hRes = ReadFixed16_16();
    m_hResIsPPI = ReadShort() == 1;
    m_widthUnit = ReadShort();
    m_vRes = ReadFixed16_16();
    m_vResIsPPI = ReadShort() == 1;
    m_heightUnit = ReadShort();
    return !HitEnd();
}

bool PSDIRPrintFlags::Read()
{
    if (!ReadCommon())
        return false;
    if (m_id != 10000) {
        SkipBytes(m_dataSize);
        return !HitEnd();
    }
    // A file that ends here also gives -1, so m_refused is set only when a number was really read;
    // the section's Read then throws instead of returning false.
    if (ReadShort() != 1) {
        m_refused = !HitEnd();
        return false;
    }
    SkipBytes(2);
    m_bleedWidthValue = ReadInt();
    m_bleedWidthScale = ReadShort();
    return !HitEnd();
}

bool PSDICCProfile::Read()
{
    if (!ReadCommon())
        return false;
    if (m_dataSize < 1)
        return true;
    // ReadCommon has bounded the size by the section's end, which lies inside the file, so a false
    // size cannot force a huge allocation.
    std::vector<unsigned char> bytes(static_cast<size_t>(m_dataSize));
    if (ReadBytes(bytes.data(), m_dataSize) != m_dataSize)
        return false;
    VxColorProfile profile(bytes.data(), long(m_dataSize));
    // Data that do not parse as a profile leave the file without one.
    if (profile.IsValid())
        m_profile = VxColorProfileManager::GetInstance()->AddProfile(profile);
    return true;
}

bool PSDIRCaptionDigest::Read()
{
    if (!ReadCommon())
        return false;
    SkipBytes(m_dataSize);
    return !HitEnd();
}

// The section's getters downcast by id alone, so 1005 and 1039 must keep the classes given here.
PSDImageResource* PSDImageResourceFactory::CreateImageResource(VxFile& file, int64_t start,
                                                               int32_t id)
{
    switch (id) {
    case 1005:
        return new PSDIRResolutionInfo(file, start, id);
    case 1011:
    case 10000:
        return new PSDIRPrintFlags(file, start, id);
    case 1039:
        return new PSDICCProfile(file, start, id);
    case 1061:
        return new PSDIRCaptionDigest(file, start, id);
    default:
        return new PSDImageResource(file, start, id);
    }
}

PSDImageResources::PSDImageResources(VxFile& file, int64_t start) : PSDElement(file, start) {}

bool PSDImageResources::Read()
{
    const int32_t length = ReadInt();
    if (HitEnd() || length < 0)
        return false;
    const int64_t end = m_currentOffset + length;
    if (end > FileLength())
        return false;
    while (m_currentOffset < end) {
        char signature[4] = {};
        if (ReadBytes(signature, 4) != 4 || std::memcmp(signature, "8BIM", 4) != 0)
            return false;
        // ReadShort sign-extends: a stored 40000 arrives as -25536 and the mask restores it. A
        // failed read becomes 65535, hence the HitEnd test.
        const int32_t id = ReadShort() & 0xFFFF;
        if (HitEnd())
            return false;
        std::unique_ptr<PSDImageResource> resource(
            PSDImageResourceFactory::CreateImageResource(m_file, m_currentOffset, id));
        resource->SetSectionEnd(end);
        if (!resource->Read()) {
            if (resource->IsRefused())
                throw WarningException(VX_LOC);
            return false;
        }
        m_currentOffset = resource->GetCurrentOffset();
        m_resources.push_back(std::move(resource));
    }
    m_currentOffset = end;
    return true;
}

bool PSDImageResources::HasResource(int32_t id) const
{
    for (const auto& r : m_resources)
        if (r->GetID() == id)
            return true;
    return false;
}

// The first 1005 block in file order wins; 72 is returned only when there is none.
double PSDImageResources::GetXResolution() const
{
    for (const auto& r : m_resources)
        if (r->GetID() == 1005)
            return static_cast<const PSDIRResolutionInfo*>(r.get())->GetHRes();
    return 72.0;
}

double PSDImageResources::GetYResolution() const
{
    for (const auto& r : m_resources)
        if (r->GetID() == 1005)
            return static_cast<const PSDIRResolutionInfo*>(r.get())->GetVRes();
    return 72.0;
}

// Null both when there is no 1039 block and when the first one was empty or did not parse.
boost::shared_ptr<VxColorProfile> PSDImageResources::GetProfile() const
{
    for (const auto& r : m_resources)
        if (r->GetID() == 1039)
            return static_cast<const PSDICCProfile*>(r.get())->GetProfile();
    return {};
}
