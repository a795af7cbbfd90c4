/*
 * Turns ICC bytes into an immutable profile object and finds profile files on disk. FromFile reads
 * a whole file and hands it to FromMemory, which copies the bytes, lets the engine parse the copy,
 * caches the header facts and description, and computes the digest with VxCmsMD5. The object owns
 * the engine handle and closes it when the last shared pointer goes. Bad input gives null, while
 * running out of memory throws.
 */
#include "platform/color/VxCmsProfile.h"

#include "platform/color/VxCmsEngine.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::string ReadDescription(cmsHPROFILE handle)
{
    // The first call, with no buffer, only asks for the size in bytes; the second fills a buffer
    // of that size.
    const cmsUInt32Number needed =
        cmsGetProfileInfo(handle, cmsInfoDescription, "en", "US", nullptr, 0);
    if (needed < sizeof(wchar_t))
        return std::string();
    std::wstring text(needed / sizeof(wchar_t), L'\0');
    cmsGetProfileInfo(handle, cmsInfoDescription, "en", "US", text.data(),
                      static_cast<cmsUInt32Number>(text.size() * sizeof(wchar_t)));
    // The engine counts the terminating zero in the size, so it is removed here, or it would end
    // up inside the UTF-8 string.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();

    std::string utf8;
    utf8.reserve(text.size());
    for (wchar_t wc : text) {
        const uint32_t c = static_cast<uint32_t>(wc);
        // Surrogates and values above U+10FFFF have no UTF-8 form and become U+FFFD. Where wchar_t
        // is signed, a negative value turns into a huge one in the cast and is caught here too.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            utf8 += "\xEF\xBF\xBD";
        } else if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            // For example U+00E9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

} // namespace

VxCmsProfile::Digest VxCmsMD5(const void* data, size_t size)
{
    VxCmsEngineInit();
    VxCmsProfile::Digest digest{};
    cmsHANDLE md5 = cmsMD5alloc(nullptr);
    if (md5 == nullptr)
        throw std::bad_alloc();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // The engine takes a 32-bit length, so larger blocks are fed in pieces of at most 1 GiB;
        // the digest does not depend on where the pieces are cut.
        const size_t chunk = std::min<size_t>(size, 1u << 30);
        cmsMD5add(md5, p, static_cast<cmsUInt32Number>(chunk));
        p += chunk;
        size -= chunk;
    }
    cmsProfileID id;
    cmsMD5finish(&id, md5);
    std::memcpy(digest.data(), id.ID8, digest.size());
    return digest;
}

std::shared_ptr<const VxCmsProfile> VxCmsProfile::FromMemory(const void* data, size_t size)
{
    VxCmsEngineInit();
    // An ICC header alone is 128 bytes; anything shorter cannot be a profile.
    if (data == nullptr || size < 128 || size > kMaxProfileBytes)
        return nullptr;

    std::shared_ptr<VxCmsProfile> profile(new VxCmsProfile());
    profile->m_raw.assign(static_cast<const uint8_t*>(data),
                          static_cast<const uint8_t*>(data) + size);

    cmsHPROFILE handle =
        cmsOpenProfileFromMem(profile->m_raw.data(), static_cast<cmsUInt32Number>(size));
    if (handle == nullptr)
        return nullptr;
    // Stored before anything below can throw, so that the destructor closes the handle if reading
    // the description or copying the bytes fails.
    profile->m_handle = handle;

    const uint8_t* header = profile->m_raw.data();
    // Read straight from the big-endian header: the bytes 04 40 00 00 give 0x04400000, major
    // version 4.
    profile->m_version = ReadBE32(header + 8);
    profile->m_deviceClass = static_cast<uint32_t>(cmsGetDeviceClass(handle));
    profile->m_colorSpace = static_cast<uint32_t>(cmsGetColorSpace(handle));
    profile->m_pcs = static_cast<uint32_t>(cmsGetPCS(handle));
    profile->m_renderingIntent = cmsGetHeaderRenderingIntent(handle);
    profile->m_description = ReadDescription(handle);

    // Cleared in a copy, because m_raw must stay as it was given. Bytes 44 to 47 hold the flags,
    // 64 to 67 the rendering intent and 84 to 99 the profile id; the 128-byte minimum checked
    // above keeps these offsets in range.
    std::vector<uint8_t> forId(profile->m_raw);
    std::fill(forId.begin() + 44, forId.begin() + 48, 0);
    std::fill(forId.begin() + 64, forId.begin() + 68, 0);
    std::fill(forId.begin() + 84, forId.begin() + 100, 0);
    profile->m_digest = VxCmsMD5(forId.data(), forId.size());
    return profile;
}

std::shared_ptr<const VxCmsProfile> VxCmsProfile::FromFile(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > kMaxProfileBytes)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<char> bytes(static_cast<size_t>(size));
    // An empty file skips the read and is then refused by FromMemory for its size. A file that
    // became shorter after it was measured fails the read.
    if (!bytes.empty() && !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return nullptr;
    return FromMemory(bytes.data(), bytes.size());
}

VxCmsProfile::~VxCmsProfile()
{
    // The handle is still null when FromMemory gave up because the engine could not parse the
    // bytes.
    if (m_handle != nullptr)
        cmsCloseProfile(static_cast<cmsHPROFILE>(m_handle));
}

bool VxCmsProfile::HasTag(uint32_t signature) const
{
    return m_handle != nullptr &&
           cmsIsTag(static_cast<cmsHPROFILE>(m_handle), static_cast<cmsTagSignature>(signature));
}

std::vector<std::string> VxCmsListProfileFiles(const std::vector<std::string>& folders)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            ec);
        if (ec)
            continue;
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            std::error_code typeEc;
            // This test follows links, so a symbolic link to a regular file is listed, although
            // linked folders are not entered.
            if (!it->is_regular_file(typeEc) || typeEc)
                continue;
            std::string ext = it->path().extension().string();
            // The parameter is unsigned char because std::tolower is undefined for negative
            // values, which non-ASCII bytes can be as plain char.
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (ext == ".icc" || ext == ".icm")
                files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    // Overlapping folders yield the same path twice: "/a" and "/a/b" both reach "/a/b/x.icc".
    // Sorting first puts equal paths side by side, as std::unique needs.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}
