#include "foundation/VxFile.h"

#include "foundation/VxException.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One call moves at most this much, well inside what read and write accept.
const int64_t kMaxChunk = int64_t(1) << 30;

} // namespace

VxFile::VxFile(const FileLocation& location) : m_location(location) {}

VxFile::VxFile(const tstring& fullPath) : m_location(fullPath) {}

VxFile::~VxFile()
{
    if (m_fd >= 0)
        close(m_fd);
}

void VxFile::RaiseWriteError(const tstring& where) const
{
    ParamParser params;
    params.AddVar(L"FILE", m_location.GetName(true));
    throw ErrorException(where, CANT_CREATE_FILE_ERR, params);
}

bool VxFile::Create(OSType type, OSType creator)
{
    return m_location.CreateFile(type, false, creator);
}

bool VxFile::Open(int mode, FileType /*type*/)
{
    if (m_fd >= 0)
        Close();
    std::string path = m_location.GetPosixPath();
    if (path.empty())
        return false;
    // Opened without blocking, so that a named pipe with no writer cannot hold the caller
    // before it is seen to be no regular file; reads block as usual afterwards.
    int fd;
    bool readOnly = false;
    switch (mode) {
    case kReadMode:
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        readOnly = true;
        break;
    case kWriteMode:
        fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        break;
    case kAppendMode:
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        break;
    default:
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            readOnly = true;
        }
        break;
    }
    if (fd < 0)
        return false;
    // Only regular files are documents or pictures: a pipe, a device or a folder would block
    // a reader for ever or feed it without end.
    struct stat st;
    if (fstat(fd, &st) != 0 || (readOnly && !S_ISREG(st.st_mode)) || S_ISDIR(st.st_mode) ||
        (mode == kAppendMode && lseek(fd, 0, SEEK_END) < 0) ||
        (readOnly && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

int64_t VxFile::Read(void* buffer, int64_t count)
{
    if (m_fd < 0 || buffer == nullptr || count <= 0)
        return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t got =
            read(m_fd, bytes + done, static_cast<size_t>(std::min(count - done, kMaxChunk)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

int VxFile::Write(const void* data, int64_t count)
{
    if (count == 0)
        return 0;
    if (m_fd < 0 || data == nullptr || count < 0)
        RaiseWriteError(VX_LOC);
    const auto* bytes = static_cast<const unsigned char*>(data);
    int64_t done = 0;
    // A short write is no failure by itself; the next call reports why the rest did not go.
    while (done < count) {
        ssize_t put =
            write(m_fd, bytes + done, static_cast<size_t>(std::min(count - done, kMaxChunk)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            RaiseWriteError(VX_LOC);
        done += put;
    }
    return 0;
}

int64_t VxFile::Seek(int64_t offset, SeekAnchor anchor)
{
    if (m_fd < 0)
        return -1;
    int whence;
    switch (anchor) {
    case kFromStart:
        whence = SEEK_SET;
        break;
    case kFromCurrent:
        whence = SEEK_CUR;
        break;
    case kFromEnd:
        whence = SEEK_END;
        break;
    default:
        whence = SEEK_CUR;
        offset = 0;
        break;
    }
    off_t position = lseek(m_fd, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t VxFile::GetLength() const
{
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

void VxFile::Flush()
{
    if (m_fd < 0 || fsync(m_fd) != 0)
        RaiseWriteError(VX_LOC);
}

void VxFile::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    // Forgotten before the call: whatever close reports, the descriptor is released and must
    // never be closed again (its number may already belong to another file).
    m_fd = -1;
    if (close(fd) != 0)
        RaiseWriteError(VX_LOC);
}

int VxFile::ReleaseDescriptor()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool VxFile::Delete()
{
    return m_location.DeleteFile(true);
}

bool VxFile::Exists() const
{
    return m_location.IsExisting();
}
