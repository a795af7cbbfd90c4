#include "rendering/VxTileStore.h"

#include "foundation/FileLocation.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfileManager.h"
#include "image/VxColorTransform.h"
#include "image/VxImage.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Clips a copy of rect at (x, y) against a destination of the given size and a source
// extent; false when nothing is left. rect is moved along with (x, y).
bool ClipCopy(VxRect<long>& rect, long& x, long& y, const VxRect<long>& sourceExtent,
              const VxSize<long>& destination)
{
    const long dl = std::max({rect.left, sourceExtent.left, rect.left - x});
    const long dt = std::max({rect.top, sourceExtent.top, rect.top - y});
    const long dr = std::min({rect.right, sourceExtent.right, rect.left - x + destination.width});
    const long db = std::min({rect.bottom, sourceExtent.bottom, rect.top - y + destination.height});
    if (dl >= dr || dt >= db)
        return false;
    x += dl - rect.left;
    y += dt - rect.top;
    rect = VxRect<long>(dl, dt, dr, db);
    return true;
}

} // namespace

namespace {

// Rows go into files of at most this size, so that two threads writing far-apart rows write
// different files, which the file system does not serialise.
constexpr int64_t kSegmentBytes = int64_t(64) << 20;

} // namespace

VxTileStore::VxTileStore(const VxSize<long>& size, const ImageModel& model, bool directRows)
    : m_size(std::max(size.width, 0L), std::max(size.height, 0L)),
      m_model(model),
      m_pixelBytes(model.GetWidthInBytes(1))
{
    const int64_t rowBytes = std::max<int64_t>(int64_t(m_size.width) * m_pixelBytes, 1);
    m_segmentRows = std::max<long>(1, static_cast<long>(kSegmentBytes / rowBytes));
    const long segments = std::max<long>(1, (m_size.height + m_segmentRows - 1) / m_segmentRows);
    try {
        for (long i = 0; i < segments; ++i) {
            const long rows = std::min(m_segmentRows, m_size.height - i * m_segmentRows);
            const FileLocation file =
                FileLocation::CreateTemporaryFileLocation(nullptr, L"raw", L"TexLevel_");
            const std::string path = file.GetPosixPath();
            const int fd =
                open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(file));
            m_fds.push_back(fd);
            m_files.push_back(file);
            if (directRows) {
                // A file system without direct writes leaves every write to the page cache.
                const int direct = open(path.c_str(), O_WRONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
                if (direct >= 0)
                    m_directFds.push_back(direct);
                else
                    m_directRefused = true;
            }
            unlink(path.c_str());
            const int64_t bytes = int64_t(std::max(rows, 0L)) * m_size.width * m_pixelBytes;
            if (ftruncate(fd, static_cast<off_t>(bytes)) != 0)
                throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(file));
        }
    } catch (...) {
        for (int fd : m_fds)
            close(fd);
        for (int fd : m_directFds)
            close(fd);
        throw;
    }
}

VxTileStore::~VxTileStore()
{
    for (int fd : m_fds)
        close(fd);
    for (int fd : m_directFds)
        close(fd);
}

void VxTileStore::Write(const VxImage& source, const VxRect<long>& rect, long x, long y)
{
    VxRect<long> r = rect;
    if (!ClipCopy(r, x, y, VxRect<long>(0, 0, source.GetWidth(), source.GetHeight()), m_size))
        return;
    const long w = r.right - r.left;
    const bool same = source.GetModel() == m_model;
    boost::shared_ptr<VxColorTransform> transform;
    std::vector<unsigned char> row;
    if (!same) {
        transform = VxColorProfileManager::GetInstance()->GetTransform(source.GetModel(), m_model);
        row.resize(static_cast<size_t>(w * m_pixelBytes));
    }
    for (long sy = r.top; sy < r.bottom; ++sy) {
        const unsigned char* s =
            source.GetPixel(static_cast<int32_t>(r.left), static_cast<int32_t>(sy));
        if (!same) {
            transform->DoTransform(s, row.data(), static_cast<int>(w), false);
            s = row.data();
        }
        WriteBytes(s, static_cast<size_t>(w * m_pixelBytes), x, y + sy - r.top);
    }
}

void VxTileStore::WritePixels(const unsigned char* pixels, long count, long x, long y)
{
    if (y < 0 || y >= m_size.height)
        return;
    const long left = std::max(x, 0L), right = std::min(x + count, m_size.width);
    if (left >= right)
        return;
    WriteBytes(pixels + (left - x) * m_pixelBytes,
               static_cast<size_t>((right - left) * m_pixelBytes), left, y);
}

void VxTileStore::WriteBytes(const unsigned char* p, size_t left, long x, long y)
{
    const size_t segment = static_cast<size_t>(y / m_segmentRows);
    const int fd = m_fds[segment];
    off_t at = static_cast<off_t>(Offset(x, y));
    while (left > 0) {
        const ssize_t done = pwrite(fd, p, left, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(m_files[segment]));
        left -= static_cast<size_t>(done);
        p += done;
        at += done;
    }
}

namespace {

// Direct writes start and end on this boundary in the file and in memory; it covers the
// block sizes of the usual disks.
constexpr size_t kDirectAlign = 4096;
constexpr size_t kDirectBufferBytes = size_t(4) << 20;

struct AlignedFree
{
    void operator()(unsigned char* p) const
    {
        ::operator delete[](p, std::align_val_t(kDirectAlign));
    }
};

// The calling thread's buffer of direct writes: reused from write to write, so that a level
// written in bands touches the same few pages over and over rather than fresh memory.
thread_local std::unique_ptr<unsigned char[], AlignedFree> t_directBuffer;
thread_local size_t t_directBufferBytes = 0;

unsigned char* DirectBuffer(size_t bytes)
{
    if (t_directBufferBytes < bytes) {
        t_directBuffer.reset();
        t_directBuffer.reset(
            static_cast<unsigned char*>(::operator new[](bytes, std::align_val_t(kDirectAlign))));
        t_directBufferBytes = bytes;
    }
    return t_directBuffer.get();
}

// false when the descriptor takes no direct write of this kind (EINVAL); throws on any other
// failure.
bool PwriteAll(int fd, const unsigned char* p, size_t left, off_t at, bool direct,
               const FileLocation& file)
{
    while (left > 0) {
        const ssize_t done = pwrite(fd, p, left, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && direct && errno == EINVAL)
            return false;
        if (done <= 0)
            throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(file));
        left -= static_cast<size_t>(done);
        p += done;
        at += done;
    }
    return true;
}

} // namespace

void VxTileStore::ReleaseThreadBuffer()
{
    t_directBuffer.reset();
    t_directBufferBytes = 0;
}

bool VxTileStore::WriteRowsDirect(const VxImage& source, long top, long bottom)
{
    const size_t rowBytes = static_cast<size_t>(source.GetWidth() * m_pixelBytes);
    const size_t storeRowBytes = static_cast<size_t>(m_size.width * m_pixelBytes);
    const long rowsPerChunk = std::max<long>(
        1, static_cast<long>(kDirectBufferBytes / std::max<size_t>(storeRowBytes, 1)));
    for (long y = top; y < bottom;) {
        const long end =
            std::min({bottom, y + rowsPerChunk, (y / m_segmentRows + 1) * m_segmentRows});
        const size_t segment = static_cast<size_t>(y / m_segmentRows);
        const off_t start = static_cast<off_t>(Offset(0, y));
        const size_t bytes = storeRowBytes * static_cast<size_t>(end - y);
        // The buffer's first byte stands for the file's aligned offset at or before start.
        const size_t lead = static_cast<size_t>(start) % kDirectAlign;
        unsigned char* buffer = DirectBuffer(lead + bytes + kDirectAlign);
        unsigned char* at = buffer + lead;
        for (long r = y; r < end; ++r, at += storeRowBytes) {
            std::memcpy(at, source.GetRow(static_cast<int32_t>(r)), rowBytes);
            std::memset(at + rowBytes, 0, storeRowBytes - rowBytes);
        }
        // The whole blocks go direct; the parts of blocks at either end, which other bands
        // share, go through the page cache, so that no block is written both ways.
        const off_t stop = start + static_cast<off_t>(bytes);
        const off_t alignedStart =
            (start + off_t(kDirectAlign) - 1) / off_t(kDirectAlign) * off_t(kDirectAlign);
        const off_t alignedStop = stop / off_t(kDirectAlign) * off_t(kDirectAlign);
        const unsigned char* base = buffer + lead - start;
        if (alignedStart < alignedStop) {
            if (!PwriteAll(m_directFds[segment], base + alignedStart,
                           static_cast<size_t>(alignedStop - alignedStart), alignedStart, true,
                           m_files[segment]))
                return false;
            PwriteAll(m_fds[segment], base + start, static_cast<size_t>(alignedStart - start),
                      start, false, m_files[segment]);
            PwriteAll(m_fds[segment], base + alignedStop, static_cast<size_t>(stop - alignedStop),
                      alignedStop, false, m_files[segment]);
        } else {
            PwriteAll(m_fds[segment], base + start, bytes, start, false, m_files[segment]);
        }
        y = end;
    }
    return true;
}

void VxTileStore::WriteWholeRows(const VxImage& source, long top, long bottom)
{
    const long width = source.GetWidth();
    if (!(source.GetModel() == m_model) || width > m_size.width) {
        Write(source, VxRect<long>(0, top, width, bottom), 0, top);
        return;
    }
    top = std::max(top, 0L);
    bottom = std::min({bottom, static_cast<long>(source.GetHeight()), m_size.height});
    if (WritesRowsDirect()) {
        if (WriteRowsDirect(source, top, bottom))
            return;
        // Refused at the first write: these rows and all later ones go the usual way.
        m_directRefused = true;
    }
    const size_t rowBytes = static_cast<size_t>(width * m_pixelBytes);
    const std::vector<unsigned char> zeros(
        static_cast<size_t>((m_size.width - width) * m_pixelBytes));
    // Each row and the zeros after it, a run of rows to one file at a time.
    constexpr long kRowsPerWrite = 64;
    iovec parts[2 * kRowsPerWrite];
    for (long y = top; y < bottom;) {
        const long end =
            std::min({bottom, y + kRowsPerWrite, (y / m_segmentRows + 1) * m_segmentRows});
        int n = 0;
        for (long r = y; r < end; ++r) {
            parts[n++] = {source.GetRow(static_cast<int32_t>(r)), rowBytes};
            if (!zeros.empty())
                parts[n++] = {const_cast<unsigned char*>(zeros.data()), zeros.size()};
        }
        const size_t segment = static_cast<size_t>(y / m_segmentRows);
        const int fd = m_fds[segment];
        off_t at = static_cast<off_t>(Offset(0, y));
        int first = 0;
        while (first < n) {
            const ssize_t done = pwritev(fd, parts + first, n - first, at);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(m_files[segment]));
            at += done;
            // A short write goes on from where it stopped.
            for (size_t left = static_cast<size_t>(done); left > 0;) {
                const size_t take = std::min(left, parts[first].iov_len);
                parts[first].iov_base = static_cast<unsigned char*>(parts[first].iov_base) + take;
                parts[first].iov_len -= take;
                left -= take;
                if (parts[first].iov_len == 0)
                    ++first;
            }
            while (first < n && parts[first].iov_len == 0)
                ++first;
        }
        y = end;
    }
}

namespace {

// A read call costs about as much as copying several kilobytes, and a tile's rows are far
// apart calls: rows that lie close together in their file are read in one call through this
// buffer of the calling thread, and copied out of it.
constexpr size_t kSpanBufferBytes = size_t(1) << 20;
// Rows are read together when the bytes between them, read for nothing, are at most this
// many per row.
constexpr size_t kSpanGapBytes = size_t(16) << 10;
thread_local std::vector<unsigned char> t_spanBuffer;

void PreadAll(int fd, unsigned char* d, size_t left, off_t at, const FileLocation& file)
{
    while (left > 0) {
        const ssize_t done = pread(fd, d, left, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            throw ErrorException(VX_LOC, CANT_OPEN_FILE_ERR, FileParams(file));
        left -= static_cast<size_t>(done);
        d += done;
        at += done;
    }
}

} // namespace

void VxTileStore::Read(const VxRect<long>& rect, VxImage& target, long x, long y) const
{
    if (!(target.GetModel() == m_model))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // Expressed as a copy from the store into target: clip the store's side first.
    VxRect<long> r = rect;
    if (!ClipCopy(r, x, y, VxRect<long>(0, 0, m_size.width, m_size.height),
                  VxSize<long>(target.GetWidth(), target.GetHeight())))
        return;
    const size_t bytes = static_cast<size_t>((r.right - r.left) * m_pixelBytes);
    // Rows written past the page cache are on the disk: every row is asked for first, so
    // that the disk reads them together instead of one after the other.
    if (!m_directFds.empty() && r.bottom - r.top > 1)
        for (long sy = r.top; sy < r.bottom; ++sy)
            posix_fadvise(m_fds[static_cast<size_t>(sy / m_segmentRows)],
                          static_cast<off_t>(Offset(r.left, sy)), static_cast<off_t>(bytes),
                          POSIX_FADV_WILLNEED);
    const size_t stride = static_cast<size_t>(m_size.width * m_pixelBytes);
    const long rowsPerSpan =
        stride - bytes <= kSpanGapBytes && stride <= kSpanBufferBytes
            ? static_cast<long>((kSpanBufferBytes - bytes) / stride) + 1
            : 1;
    for (long sy = r.top; sy < r.bottom;) {
        const size_t segment = static_cast<size_t>(sy / m_segmentRows);
        const long end = std::min({r.bottom, sy + rowsPerSpan,
                                   (static_cast<long>(segment) + 1) * m_segmentRows});
        const off_t at = static_cast<off_t>(Offset(r.left, sy));
        const int32_t ty = static_cast<int32_t>(y + sy - r.top);
        if (end - sy == 1) {
            PreadAll(m_fds[segment], target.GetPixel(static_cast<int32_t>(x), ty), bytes, at,
                     m_files[segment]);
        } else {
            const size_t span = static_cast<size_t>(end - sy - 1) * stride + bytes;
            if (t_spanBuffer.size() < span)
                t_spanBuffer.resize(span);
            PreadAll(m_fds[segment], t_spanBuffer.data(), span, at, m_files[segment]);
            for (long row = 0; row < end - sy; ++row)
                std::memcpy(target.GetPixel(static_cast<int32_t>(x), ty + static_cast<int32_t>(row)),
                            t_spanBuffer.data() + static_cast<size_t>(row) * stride, bytes);
        }
        sy = end;
    }
}
