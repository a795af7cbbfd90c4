/*
 * Saves a colour profile as a separate file and finds it again by the name kept in the stream.
 * Write stores the name first and then creates the file unless a matching one is there; Read takes
 * the name and looks in the same folder. Both need the stream's target file to know that folder,
 * and without a target they handle the name alone. An existing file is judged by its content as
 * well as its name.
 */
#include "image/ColorProfileConverter.h"

#include "foundation/FileLocation.h"
#include "foundation/VxException.h"
#include "foundation/VxFile.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"

#include <vector>

namespace VxSerialization {

namespace {

constexpr OSType kProfileCreator = 0x56587464; // 'VXtd'

// The whole content of an existing file, or nothing when it is larger than any profile.
bool ReadWholeFile(const FileLocation& location, std::vector<unsigned char>& bytes)
{
    // An unopenable file throws, while one over the limit returns false before any memory is
    // reserved for it.
    VxFile file(location);
    if (!file.Open(VxFile::kReadMode))
        throw ErrorException(VX_LOC, CANT_OPEN_FILE_ERR, FileParams(location));
    const int64_t length = file.GetLength();
    if (length < 0 || length > int64_t(VxCmsProfile::kMaxProfileBytes))
        return false;
    bytes.resize(static_cast<size_t>(length));
    int64_t done = 0;
    // A read may deliver less than was asked for, so it is repeated until the length is reached or
    // nothing more comes. The resize below then cuts the buffer to what arrived, so callers must
    // still check that the bytes form a profile.
    while (done < length) {
        const int64_t n = file.Read(bytes.data() + done, length - done);
        if (n <= 0)
            break;
        done += n;
    }
    file.Close();
    bytes.resize(static_cast<size_t>(done));
    return true;
}

} // namespace

tstring ColorProfileConverter::FileNameFor(const VxColorProfile* profile)
{
    if (profile == nullptr || !profile->IsValid())
        return L"__cp__0x0.icc";
    static const wchar_t* digits = L"0123456789abcdef";
    tstring name = L"__cp__0x";
    // Two digits per byte, high half first: 0xa7 becomes "a7".
    for (uint8_t b : profile->GetDigest()) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name + L".icc";
}

bool ColorProfileConverter::IsPlainFileName(const tstring& name)
{
    if (name.empty() || name == L"." || name == L".." || name.size() > 255)
        return false;
    // The explicit length 2 puts the null character into the searched set; without it the literal
    // would end after the slash.
    return name.find_first_of(tstring(L"/\0", 2)) == tstring::npos;
}

int ColorProfileConverter::Write(SerializationStream& stream, const char* key, void*)
{
    tstring name = FileNameFor(m_value->get());
    stream.Serialize(name, key);

    VxFile* target = stream.GetSerializationTarget();
    const VxColorProfile* profile = m_value->get();
    if (target == nullptr || profile == nullptr || !profile->IsValid())
        return 0;
    const FileLocation folder = target->GetLocation().GetParent();
    const FileLocation location(folder, name);
    if (location.IsExisting()) {
        // Same name, same digest: the file is this profile unless it was damaged since.
        std::vector<unsigned char> bytes;
        if (ReadWholeFile(location, bytes)) {
            const VxColorProfile existing(bytes.data(), static_cast<long>(bytes.size()));
            if (existing.IsValid() && existing.GetDigest() == profile->GetDigest())
                return 0;
        }
    }

    unsigned char* data = nullptr;
    long size = 0;
    profile->GetRawData(&data, &size);
    // Takes over the array from GetRawData, so it is freed on the early exits by exception too.
    std::unique_ptr<unsigned char[]> owned(data);
    const FileLocation temporary =
        FileLocation::CreateTemporaryFileLocation(&folder, L"tmp", L"__cp__");
    try {
        VxFile file(temporary);
        if (!file.Create(0, kProfileCreator) || !file.Open(VxFile::kWriteMode))
            throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(temporary));
        file.Write(owned.get(), size);
        // The data is flushed and the file closed before the final name is taken, so a failure up
        // to this point leaves location as it was.
        file.Flush();
        file.Close();
        temporary.MoveTo(location);
    } catch (...) {
        if (temporary.IsExisting()) {
            try {
                FileLocation(temporary).DeleteFile(true);
            } catch (const VxException&) {
                // The write's own failure is the one to report.
            }
        }
        // The inner handler has ended by now, so this rethrows the failure of the write and not
        // that of the delete.
        throw;
    }
    return 0;
}

int ColorProfileConverter::Read(SerializationStream& stream, const char* key, void*, long)
{
    tstring name;
    stream.Serialize(name, key);
    // The name is joined to the folder below, and a folder part in it would lead elsewhere. A name
    // that stayed empty also ends here, with the field unchanged.
    if (!IsPlainFileName(name))
        return 0;
    VxFile* target = stream.GetSerializationTarget();
    if (target == nullptr)
        return 0;
    const FileLocation location(target->GetLocation().GetParent(), name);
    if (!location.IsExisting() || location.IsFolder())
        return 0;
    std::vector<unsigned char> bytes;
    // An oversized file counts as content that is no profile, so the field is cleared, unlike the
    // returns above that keep it.
    if (!ReadWholeFile(location, bytes)) {
        m_value->reset();
        return 0;
    }
    *m_value = VxColorProfileManager::GetInstance()->AddProfile(
        VxColorProfile(bytes.data(), static_cast<long>(bytes.size())));
    return 0;
}

} // namespace VxSerialization
