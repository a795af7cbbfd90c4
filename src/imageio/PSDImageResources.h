#pragma once

// The image resources section of a PSD file: tagged blocks, of which the resolution (1005)
// and the embedded ICC profile (1039) matter to the reader; a few others are read into fields
// and the rest are stepped over.

#include "imageio/PSDElements.h"

#include <boost/shared_ptr.hpp>

class VxColorProfile;

class PSDImageResource : public PSDElement
{
public:
    PSDImageResource(VxFile& file, int64_t start, int32_t id);
    bool Read() override;
    // The name and the data size (made even); false when the size is negative or the data
    // would run past the section.
    bool ReadCommon();

    int32_t GetID() const { return m_id; }
    int32_t GetDataSize() const { return m_dataSize; }
    const std::string& GetName() const { return m_name; }
    void SetSectionEnd(int64_t end) { m_sectionEnd = end; }
    // Set when Read failed on content the reader refuses rather than on the block's layout.
    bool IsRefused() const { return m_refused; }

protected:
    int32_t m_id;
    int32_t m_dataSize = 0;
    std::string m_name;
    int32_t m_globalAngle = 0;
    int32_t m_globalAltitude = 0;
    bool m_flag1034 = false;
    int32_t m_targetLayer = 0;
    int64_t m_sectionEnd = INT64_MAX;
    bool m_refused = false;
};

class PSDIRResolutionInfo : public PSDImageResource
{
public:
    using PSDImageResource::PSDImageResource;
    bool Read() override;

    double GetHRes() const { return m_hRes; }
    double GetVRes() const { return m_vRes; }

private:
    double m_hRes = 0.0;
    bool m_hResIsPPI = false;
    int32_t m_widthUnit = 0;
    double m_vRes = 0.0;
    bool m_vResIsPPI = false;
    int32_t m_heightUnit = 0;
};

class PSDIRPrintFlags : public PSDImageResource
{
public:
    using PSDImageResource::PSDImageResource;
    bool Read() override;

private:
    int32_t m_bleedWidthValue = 0;
    int32_t m_bleedWidthScale = 0;
};

class PSDICCProfile : public PSDImageResource
{
public:
    using PSDImageResource::PSDImageResource;
    bool Read() override;

    const boost::shared_ptr<VxColorProfile>& GetProfile() const { return m_profile; }

private:
    boost::shared_ptr<VxColorProfile> m_profile;
};

class PSDIRCaptionDigest : public PSDImageResource
{
public:
    using PSDImageResource::PSDImageResource;
    bool Read() override;
};

namespace PSDImageResourceFactory {
// start: the offset right after the block's id. The caller owns the result.
PSDImageResource* CreateImageResource(VxFile& file, int64_t start, int32_t id);
} // namespace PSDImageResourceFactory

class PSDImageResources : public PSDElement
{
public:
    PSDImageResources(VxFile& file, int64_t start);
    // False for a malformed section; WarningException for a resource whose content is
    // refused (a print flags block of another version).
    bool Read() override;

    double GetXResolution() const;
    double GetYResolution() const;
    boost::shared_ptr<VxColorProfile> GetProfile() const;
    int GetResourceCount() const { return int(m_resources.size()); }
    bool HasResource(int32_t id) const;
    const PSDImageResource* GetResource(int i) const { return m_resources[size_t(i)].get(); }

private:
    // Grows with the file: there is no fixed number of resources.
    std::vector<std::unique_ptr<PSDImageResource>> m_resources;
};
