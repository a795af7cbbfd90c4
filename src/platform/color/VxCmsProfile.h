#pragma once

// One ICC profile as the colour engine sees it: the profile's bytes, the engine's parsed
// handle and the facts the layers above ask for. A profile is immutable once made, so one
// object may be read from any number of threads; it is shared through std::shared_ptr.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VxCmsProfile
{
public:
    using Digest = std::array<uint8_t, 16>;

    // ICC signatures the layers above test for.
    static constexpr uint32_t kSigRGB = 0x52474220;  // 'RGB '
    static constexpr uint32_t kSigSRGB = 0x73524742; // 'sRGB'
    static constexpr uint32_t kSigGray = 0x47524159; // 'GRAY'
    static constexpr uint32_t kSigCMYK = 0x434D594B; // 'CMYK'
    static constexpr uint32_t kSigLab = 0x4C616220;  // 'Lab '
    static constexpr uint32_t kSigXYZ = 0x58595A20;  // 'XYZ '
    static constexpr uint32_t kSigB2A0 = 0x42324130; // 'B2A0'
    static constexpr uint32_t kSigB2A1 = 0x42324131; // 'B2A1'
    static constexpr uint32_t kSigB2A2 = 0x42324132; // 'B2A2'

    // Profiles larger than this are refused: no real profile comes near it, and the bytes
    // come from pictures and files that may be hostile.
    static constexpr size_t kMaxProfileBytes = size_t(64) << 20;

    // Parses a copy of the bytes; null when the engine cannot parse them (or they are too
    // large). The caller keeps its bytes.
    static std::shared_ptr<const VxCmsProfile> FromMemory(const void* data, size_t size);

    // Reads and parses a whole file; null when it cannot be read or parsed.
    static std::shared_ptr<const VxCmsProfile> FromFile(const std::string& path);

    ~VxCmsProfile();
    VxCmsProfile(const VxCmsProfile&) = delete;
    VxCmsProfile& operator=(const VxCmsProfile&) = delete;

    // MD5 over the bytes with the header's flags, rendering intent and profile id cleared,
    // as ICC defines the profile id: the same profile with or without a stored id digests
    // the same.
    const Digest& GetDigest() const { return m_digest; }

    // The header's version field (major version in the top byte).
    uint32_t GetVersion() const { return m_version; }
    uint32_t GetDeviceClass() const { return m_deviceClass; }
    uint32_t GetColorSpaceSignature() const { return m_colorSpace; }
    uint32_t GetPCS() const { return m_pcs; }
    uint32_t GetRenderingIntent() const { return m_renderingIntent; }
    bool HasTag(uint32_t signature) const;

    // The description text in UTF-8 (empty when the profile has none).
    const std::string& GetDescription() const { return m_description; }

    // The whole profile as it was given.
    const std::vector<uint8_t>& GetRawData() const { return m_raw; }

    // The engine's handle, for the transform code of this folder only.
    void* GetHandle() const { return m_handle; }

private:
    VxCmsProfile() = default;

    std::vector<uint8_t> m_raw;
    void* m_handle = nullptr;
    Digest m_digest{};
    uint32_t m_version = 0;
    uint32_t m_deviceClass = 0;
    uint32_t m_colorSpace = 0;
    uint32_t m_pcs = 0;
    uint32_t m_renderingIntent = 0;
    std::string m_description;
};

// MD5 of a byte block (the digest the profiles use), for tests and tools.
VxCmsProfile::Digest VxCmsMD5(const void* data, size_t size);

// Every file whose name ends in ".icc" or ".icm" (any case) in the folders and their
// subfolders, sorted; folders that do not exist or cannot be read are skipped, symbolic
// links to folders are not followed.
std::vector<std::string> VxCmsListProfileFiles(const std::vector<std::string>& folders);
