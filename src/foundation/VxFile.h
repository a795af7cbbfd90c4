#pragma once

// A handle on the contents of one file: create, open for reading, writing or appending,
// read and write at a current position, seek, length. Reads and writes go straight to the
// system without a buffer of this class.
//
// Every write is checked: a write or a close that fails raises CANT_CREATE_FILE_ERR, so no
// caller can lose data silently. The handle owns its POSIX descriptor; the image libraries
// may borrow it (GetDescriptor) or take it over (ReleaseDescriptor), and the handle closes
// a descriptor at most once.

#include "foundation/FileLocation.h"

#include <cstdint>

class VxFile
{
public:
    enum FileType
    {
        kDataFile = 1 // the only kind; it does not change how a file is opened
    };
    enum OpenMode
    {
        kReadMode = 1,  // read only, from the start
        kWriteMode = 2, // write only, from the start; earlier contents are discarded
        kAppendMode = 3 // read and write, positioned at the end
        // any other value: read and write when allowed, else read only, from the start
    };
    enum SeekAnchor
    {
        kFromStart = 1,
        kFromCurrent = 2,
        kFromEnd = 4
        // any other value: the position stays and the offset is ignored
    };

    explicit VxFile(const FileLocation& location);
    explicit VxFile(const tstring& fullPath);
    // Closes the descriptor if still open; a close failure here can no longer be reported,
    // so writers call Close themselves.
    virtual ~VxFile();

    VxFile(const VxFile&) = delete;
    VxFile& operator=(const VxFile&) = delete;

    // A new empty file in place of whatever was there (no question asked). False when the
    // folder is missing; CANT_CREATE_FILE_ERR when the system refuses.
    bool Create(OSType type, OSType creator);
    // False when the file does not exist, is a folder or cannot be opened in that mode.
    bool Open(int mode, FileType type = kDataFile);
    bool IsOpen() const { return m_fd >= 0; }

    // Up to `count` bytes from the current position; the number read, short only at the end
    // of the data or on a read error, 0 when nothing can be read.
    int64_t Read(void* buffer, int64_t count);
    // All `count` bytes at the current position. Returns 0; raises CANT_CREATE_FILE_ERR when
    // any byte cannot be written (a full disk, a closed or read-only handle).
    int Write(const void* data, int64_t count);
    // The new position, or -1 when it cannot be moved there (before the start, a closed
    // handle).
    int64_t Seek(int64_t offset, SeekAnchor anchor);
    // The length of the data, -1 on a closed handle.
    int64_t GetLength() const;
    // Forces the written data to the disk (before it is renamed over an older file); raises
    // CANT_CREATE_FILE_ERR when the system reports a failure.
    void Flush();
    // Nothing happens on a closed handle. Raises CANT_CREATE_FILE_ERR when the system reports
    // that written data were lost; the handle is closed in any case.
    void Close();

    // The open descriptor, still owned by this handle; -1 when closed.
    int GetDescriptor() const { return m_fd; }
    // Hands the descriptor over to the caller, who closes it; the handle is closed from then
    // on. -1 when it was closed.
    int ReleaseDescriptor();

    bool Delete();
    bool Exists() const;
    const FileLocation& GetLocation() const { return m_location; }

private:
    [[noreturn]] void RaiseWriteError(const tstring& where) const;

    FileLocation m_location;
    int m_fd = -1;
};
