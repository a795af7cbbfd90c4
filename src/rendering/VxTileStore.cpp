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

VxTileStore::VxTileStore(const VxSize<long>& size, const ImageModel& model, bool directRows,
                         const VxSize<long>& tileSize)
    : m_size(std::max(size.width, 0L), std::max(size.height, 0L)),
      m_model(model),
      m_pixelBytes(model.GetWidthInBytes(1))
{
    if (tileSize.width > 0 && tileSize.height > 0)
        m_tile = tileSize;
    const int64_t rowBytes = std::max<int64_t>(int64_t(m_size.width) * m_pixelBytes, 1);
    // A file holds whole bands of tile rows in tile order.
    const long unit = m_tile.height > 0 ? m_tile.height : 1;
    m_segmentRows =
        unit * std::max<long>(1, static_cast<long>(kSegmentBytes / (rowBytes * unit)));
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

namespace {

const VxTileStore& Checked(const boost::shared_ptr<VxTileStore>& base)
{
    if (!base)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    return *base;
}

} // namespace

VxTileStore::VxTileStore(boost::shared_ptr<VxTileStore> base)
    : VxTileStore(Checked(base).GetSize(), Checked(base).GetModel(), false,
                  Checked(base).GetTileSize())
{
    const size_t units =
        m_tile.width > 0
            ? static_cast<size_t>((m_size.width + m_tile.width - 1) / m_tile.width) *
                  static_cast<size_t>((m_size.height + m_tile.height - 1) / m_tile.height)
            : static_cast<size_t>(m_size.height);
    m_owned = std::make_unique<std::atomic<uint8_t>[]>(units);
    std::lock_guard<std::mutex> lock(base->m_overlaysLock);
    base->m_overlays.push_back(this);
    m_base = std::move(base);
}

VxTileStore::~VxTileStore()
{
    if (m_base) {
        std::lock_guard<std::mutex> lock(m_base->m_overlaysLock);
        auto& overlays = m_base->m_overlays;
        overlays.erase(std::remove(overlays.begin(), overlays.end(), this), overlays.end());
    }
    for (int fd : m_fds)
        close(fd);
    for (int fd : m_directFds)
        close(fd);
}

class VxTileStore::Writing
{
public:
    // The units covered whole become the overlay's own once the write is done; not when it
    // failed, so that they read from the base again.
    void Done()
    {
        for (const size_t unit : m_covered)
            m_owned[unit].store(1, std::memory_order_release);
        m_covered.clear();
    }

    std::unique_lock<std::mutex> m_lock;
    std::atomic<uint8_t>* m_owned = nullptr;
    std::vector<size_t> m_covered;
};

void VxTileStore::ForUnits(const VxRect<long>& area,
                           const std::function<void(size_t, const VxRect<long>&)>& visit) const
{
    const long left = std::max(area.left, 0L), top = std::max(area.top, 0L);
    const long right = std::min(area.right, m_size.width);
    const long bottom = std::min(area.bottom, m_size.height);
    if (left >= right || top >= bottom)
        return;
    if (m_tile.width <= 0) {
        for (long y = top; y < bottom; ++y)
            visit(static_cast<size_t>(y), VxRect<long>(0, y, m_size.width, y + 1));
        return;
    }
    const long columns = (m_size.width + m_tile.width - 1) / m_tile.width;
    for (long ty = top / m_tile.height; ty * m_tile.height < bottom; ++ty)
        for (long tx = left / m_tile.width; tx * m_tile.width < right; ++tx)
            visit(static_cast<size_t>(ty * columns + tx),
                  VxRect<long>(tx * m_tile.width, ty * m_tile.height,
                               std::min((tx + 1) * m_tile.width, m_size.width),
                               std::min((ty + 1) * m_tile.height, m_size.height)));
}

void VxTileStore::CopyFromBase(const VxRect<long>& unit)
{
    VxImage pixels(VxSize<long>(unit.right - unit.left, unit.bottom - unit.top), m_model, 0);
    m_base->Read(unit, pixels, 0, 0);
    WriteOwn(pixels, VxRect<long>(0, 0, pixels.GetWidth(), pixels.GetHeight()), unit.left,
             unit.top);
}

void VxTileStore::KeepFromBase(const VxRect<long>& area)
{
    std::lock_guard<std::mutex> lock(m_owning);
    ForUnits(area, [this](size_t u, const VxRect<long>& unit) {
        if (m_owned[u].load(std::memory_order_acquire))
            return;
        CopyFromBase(unit);
        m_owned[u].store(1, std::memory_order_release);
    });
}

VxTileStore::Writing VxTileStore::BeginWrite(const VxRect<long>& area)
{
    Writing writing;
    if (area.right <= area.left || area.bottom <= area.top)
        return writing;
    {
        std::lock_guard<std::mutex> lock(m_overlaysLock);
        for (VxTileStore* overlay : m_overlays)
            overlay->KeepFromBase(area);
    }
    if (!m_base)
        return writing;
    bool own = true;
    ForUnits(area, [&](size_t u, const VxRect<long>&) {
        own = own && m_owned[u].load(std::memory_order_acquire) != 0;
    });
    if (own)
        return writing;
    // A unit the write covers whole takes nothing from the base; one it covers in part takes
    // the rest first. Until the write is done no other write begins on units not yet owned.
    writing.m_lock = std::unique_lock<std::mutex>(m_owning);
    writing.m_owned = m_owned.get();
    ForUnits(area, [&](size_t u, const VxRect<long>& unit) {
        if (m_owned[u].load(std::memory_order_acquire))
            return;
        if (area.left <= unit.left && area.top <= unit.top && area.right >= unit.right &&
            area.bottom >= unit.bottom) {
            writing.m_covered.push_back(u);
            return;
        }
        CopyFromBase(unit);
        m_owned[u].store(1, std::memory_order_release);
    });
    return writing;
}

int64_t VxTileStore::Offset(long x, long y) const
{
    const int64_t width = m_size.width;
    if (m_tile.width <= 0)
        return ((y % m_segmentRows) * width + x) * m_pixelBytes;
    const long bandTop = y / m_tile.height * m_tile.height;
    const long bandRows = std::min(m_tile.height, m_size.height - bandTop);
    const long tileLeft = x / m_tile.width * m_tile.width;
    const long tileWidth = std::min(m_tile.width, m_size.width - tileLeft);
    return ((bandTop % m_segmentRows) * width + int64_t(tileLeft) * bandRows +
            int64_t(y - bandTop) * tileWidth + (x - tileLeft)) *
           m_pixelBytes;
}

long VxTileStore::RunEnd(long x) const
{
    return m_tile.width <= 0 ? m_size.width
                             : std::min((x / m_tile.width + 1) * m_tile.width, m_size.width);
}

long VxTileStore::BandEnd(long y) const
{
    const long segmentEnd = (y / m_segmentRows + 1) * m_segmentRows;
    return m_tile.height <= 0 ? segmentEnd
                              : std::min((y / m_tile.height + 1) * m_tile.height, segmentEnd);
}

namespace {

// Stretches of one file read or written with as few calls as they allow: consecutive stretches
// that follow one another in the same file go in one call.
class Gather
{
public:
    Gather(const std::vector<int>& fds, const std::vector<FileLocation>& files, bool write)
        : m_fds(fds), m_files(files), m_write(write)
    {}
    ~Gather() = default;

    void Add(size_t segment, int64_t offset, void* memory, size_t bytes)
    {
        if (bytes == 0)
            return;
        if (m_parts.empty() || segment != m_segment || offset != m_end ||
            m_parts.size() >= kMaxParts)
            Flush();
        if (m_parts.empty()) {
            m_segment = segment;
            m_start = offset;
            m_end = offset;
        }
        m_parts.push_back({memory, bytes});
        m_end += static_cast<int64_t>(bytes);
    }

    // With advise, every call's stretch is first asked of the disk, so that it reads them
    // together rather than one after the other; the reads wait for Flush.
    void Flush()
    {
        if (m_parts.empty())
            return;
        if (m_queue) {
            m_queued.push_back({m_segment, m_start, m_end, std::move(m_parts)});
            m_parts.clear();
            return;
        }
        Run(m_segment, m_start, m_parts);
        m_parts.clear();
    }

    // Reads are held back until Finish, which advises the disk of them all first.
    void Queue() { m_queue = true; }
    void Finish()
    {
        Flush();
        if (m_queued.size() > 1)
            for (const Queued& q : m_queued)
                posix_fadvise(m_fds[q.segment], static_cast<off_t>(q.start),
                              static_cast<off_t>(q.end - q.start), POSIX_FADV_WILLNEED);
        for (Queued& q : m_queued)
            Run(q.segment, q.start, q.parts);
        m_queued.clear();
    }

private:
    static constexpr size_t kMaxParts = 512;

    void Run(size_t segment, int64_t start, std::vector<iovec>& parts)
    {
        const int fd = m_fds[segment];
        off_t at = static_cast<off_t>(start);
        size_t first = 0;
        while (first < parts.size()) {
            const int count = static_cast<int>(parts.size() - first);
            const ssize_t done = m_write ? pwritev(fd, parts.data() + first, count, at)
                                         : preadv(fd, parts.data() + first, count, at);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                throw ErrorException(VX_LOC, m_write ? CANT_CREATE_FILE_ERR : CANT_OPEN_FILE_ERR,
                                     FileParams(m_files[segment]));
            at += done;
            // A short call goes on from where it stopped.
            for (size_t left = static_cast<size_t>(done); left > 0;) {
                const size_t take = std::min(left, parts[first].iov_len);
                parts[first].iov_base = static_cast<unsigned char*>(parts[first].iov_base) + take;
                parts[first].iov_len -= take;
                left -= take;
                if (parts[first].iov_len == 0)
                    ++first;
            }
            while (first < parts.size() && parts[first].iov_len == 0)
                ++first;
        }
    }

    struct Queued
    {
        size_t segment;
        int64_t start, end;
        std::vector<iovec> parts;
    };
    const std::vector<int>& m_fds;
    const std::vector<FileLocation>& m_files;
    bool m_write;
    bool m_queue = false;
    size_t m_segment = 0;
    int64_t m_start = 0, m_end = 0;
    std::vector<iovec> m_parts;
    std::vector<Queued> m_queued;
};

} // namespace

void VxTileStore::Write(const VxImage& source, const VxRect<long>& rect, long x, long y)
{
    VxRect<long> r = rect;
    long at = x, to = y;
    if (!ClipCopy(r, at, to, VxRect<long>(0, 0, source.GetWidth(), source.GetHeight()), m_size))
        return;
    Writing writing =
        BeginWrite(VxRect<long>(at, to, at + r.right - r.left, to + r.bottom - r.top));
    WriteOwn(source, rect, x, y);
    writing.Done();
}

void VxTileStore::WriteOwn(const VxImage& source, const VxRect<long>& rect, long x, long y)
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
    if (same) {
        // Tile column by tile column (the whole row in row order), top to bottom: where the
        // rectangle covers a tile's width its rows follow one another in the file and go out
        // in one call.
        Gather gather(m_fds, m_files, true);
        for (long left = x; left < x + w;) {
            const long right = std::min(RunEnd(left), x + w);
            const size_t bytes = static_cast<size_t>((right - left) * m_pixelBytes);
            for (long sy = r.top; sy < r.bottom; ++sy) {
                const long ty = y + sy - r.top;
                gather.Add(static_cast<size_t>(ty / m_segmentRows), Offset(left, ty),
                           const_cast<unsigned char*>(source.GetPixel(
                               static_cast<int32_t>(r.left + left - x), static_cast<int32_t>(sy))),
                           bytes);
            }
            left = right;
        }
        gather.Flush();
        return;
    }
    for (long sy = r.top; sy < r.bottom; ++sy) {
        transform->DoTransform(
            source.GetPixel(static_cast<int32_t>(r.left), static_cast<int32_t>(sy)), row.data(),
            static_cast<int>(w), false);
        WriteBytes(row.data(), static_cast<size_t>(w * m_pixelBytes), x, y + sy - r.top);
    }
}

void VxTileStore::WritePixels(const unsigned char* pixels, long count, long x, long y)
{
    if (y < 0 || y >= m_size.height)
        return;
    const long left = std::max(x, 0L), right = std::min(x + count, m_size.width);
    if (left >= right)
        return;
    Writing writing = BeginWrite(VxRect<long>(left, y, right, y + 1));
    WriteBytes(pixels + (left - x) * m_pixelBytes,
               static_cast<size_t>((right - left) * m_pixelBytes), left, y);
    writing.Done();
}

void VxTileStore::WriteBytes(const unsigned char* p, size_t bytes, long x, long y)
{
    // In tile order a row's pixels are in as many places as the tiles it crosses.
    Gather gather(m_fds, m_files, true);
    const size_t segment = static_cast<size_t>(y / m_segmentRows);
    for (long run = x; bytes > 0; run = RunEnd(run)) {
        const size_t take =
            std::min(bytes, static_cast<size_t>((RunEnd(run) - run) * m_pixelBytes));
        gather.Add(segment, Offset(run, y), const_cast<unsigned char*>(p), take);
        p += take;
        bytes -= take;
    }
    gather.Flush();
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
    const long width = source.GetWidth();
    const size_t storeRowBytes = static_cast<size_t>(m_size.width * m_pixelBytes);
    const long rowsPerChunk = std::max<long>(
        1, static_cast<long>(kDirectBufferBytes / std::max<size_t>(storeRowBytes, 1)));
    for (long y = top; y < bottom;) {
        const long end = std::min({bottom, y + rowsPerChunk, BandEnd(y)});
        const size_t segment = static_cast<size_t>(y / m_segmentRows);
        // Each tile column's part of the rows (all of them in row order) is one stretch of
        // the file.
        for (long left = 0; left < m_size.width; left = RunEnd(left)) {
            const long right = RunEnd(left);
            const size_t runBytes = static_cast<size_t>((right - left) * m_pixelBytes);
            const long copied = std::clamp(width - left, 0L, right - left);
            const size_t copiedBytes = static_cast<size_t>(copied * m_pixelBytes);
            const off_t start = static_cast<off_t>(Offset(left, y));
            const size_t bytes = runBytes * static_cast<size_t>(end - y);
            // The buffer's first byte stands for the file's aligned offset at or before start.
            const size_t lead = static_cast<size_t>(start) % kDirectAlign;
            unsigned char* buffer = DirectBuffer(lead + bytes + kDirectAlign);
            unsigned char* at = buffer + lead;
            for (long r = y; r < end; ++r, at += runBytes) {
                if (copied > 0)
                    std::memcpy(at,
                                source.GetPixel(static_cast<int32_t>(left), static_cast<int32_t>(r)),
                                copiedBytes);
                std::memset(at + copiedBytes, 0, runBytes - copiedBytes);
            }
            // The whole blocks go direct; the parts of blocks at either end, which other
            // stretches share, go through the page cache, so that no block is written both ways.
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
                PwriteAll(m_fds[segment], base + alignedStop,
                          static_cast<size_t>(stop - alignedStop), alignedStop, false,
                          m_files[segment]);
            } else {
                PwriteAll(m_fds[segment], base + start, bytes, start, false, m_files[segment]);
            }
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
    if (top >= bottom)
        return;
    Writing writing = BeginWrite(VxRect<long>(0, top, m_size.width, bottom));
    WriteWholeRowsOwn(source, top, bottom);
    writing.Done();
}

void VxTileStore::WriteWholeRowsOwn(const VxImage& source, long top, long bottom)
{
    const long width = source.GetWidth();
    if (WritesRowsDirect()) {
        if (WriteRowsDirect(source, top, bottom))
            return;
        // Refused at the first write: these rows and all later ones go the usual way.
        m_directRefused = true;
    }
    const std::vector<unsigned char> zeros(
        static_cast<size_t>(std::min(m_size.width, RunEnd(0)) * m_pixelBytes));
    // Each row's part in a tile column (the whole row in row order) and the zeros after it, a
    // run of rows of one band and file at a time: one write for each tile column.
    constexpr long kRowsPerWrite = 64;
    Gather gather(m_fds, m_files, true);
    for (long y = top; y < bottom;) {
        const long end = std::min({bottom, y + kRowsPerWrite, BandEnd(y)});
        const size_t segment = static_cast<size_t>(y / m_segmentRows);
        for (long left = 0; left < m_size.width; left = RunEnd(left)) {
            const long right = RunEnd(left);
            const long copied = std::clamp(width - left, 0L, right - left);
            const size_t copiedBytes = static_cast<size_t>(copied * m_pixelBytes);
            const size_t zeroBytes = static_cast<size_t>((right - left - copied) * m_pixelBytes);
            int64_t at = Offset(left, y);
            for (long r = y; r < end; ++r) {
                if (copied > 0)
                    gather.Add(segment, at,
                               source.GetPixel(static_cast<int32_t>(left), static_cast<int32_t>(r)),
                               copiedBytes);
                gather.Add(segment, at + static_cast<int64_t>(copiedBytes),
                           const_cast<unsigned char*>(zeros.data()), zeroBytes);
                at += static_cast<int64_t>(copiedBytes + zeroBytes);
            }
        }
        y = end;
    }
    gather.Flush();
}

void VxTileStore::Read(const VxRect<long>& rect, VxImage& target, long x, long y) const
{
    if (!(target.GetModel() == m_model))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    if (!m_base) {
        ReadOwn(rect, target, x, y);
        return;
    }
    VxRect<long> r = rect;
    if (!ClipCopy(r, x, y, VxRect<long>(0, 0, m_size.width, m_size.height),
                  VxSize<long>(target.GetWidth(), target.GetHeight())))
        return;
    // A part from the files of whichever store holds it: tile by tile in tile order, runs of
    // rows alike in row order.
    auto readPart = [&](bool own, const VxRect<long>& part) {
        const long px = x + part.left - r.left, py = y + part.top - r.top;
        if (own)
            ReadOwn(part, target, px, py);
        else
            m_base->Read(part, target, px, py);
    };
    if (m_tile.width > 0) {
        ForUnits(r, [&](size_t u, const VxRect<long>& unit) {
            readPart(m_owned[u].load(std::memory_order_acquire) != 0,
                     VxRect<long>(std::max(unit.left, r.left), std::max(unit.top, r.top),
                                  std::min(unit.right, r.right), std::min(unit.bottom, r.bottom)));
        });
        return;
    }
    for (long top = r.top; top < r.bottom;) {
        const bool own = m_owned[static_cast<size_t>(top)].load(std::memory_order_acquire) != 0;
        long bottom = top + 1;
        while (bottom < r.bottom &&
               (m_owned[static_cast<size_t>(bottom)].load(std::memory_order_acquire) != 0) == own)
            ++bottom;
        readPart(own, VxRect<long>(r.left, top, r.right, bottom));
        top = bottom;
    }
}

void VxTileStore::ReadOwn(const VxRect<long>& rect, VxImage& target, long x, long y) const
{
    // Expressed as a copy from the store into target: clip the store's side first.
    VxRect<long> r = rect;
    if (!ClipCopy(r, x, y, VxRect<long>(0, 0, m_size.width, m_size.height),
                  VxSize<long>(target.GetWidth(), target.GetHeight())))
        return;
    Gather gather(m_fds, m_files, false);
    // Rows written past the page cache are on the disk: every stretch is asked for first, so
    // that the disk reads them together instead of one after the other.
    if (!m_directFds.empty())
        gather.Queue();
    // Tile column by tile column (all columns at once in row order), top to bottom: the rows
    // of a tile follow one another in its file.
    for (long left = r.left; left < r.right;) {
        const long right = std::min(RunEnd(left), r.right);
        const size_t bytes = static_cast<size_t>((right - left) * m_pixelBytes);
        for (long sy = r.top; sy < r.bottom; ++sy)
            gather.Add(static_cast<size_t>(sy / m_segmentRows), Offset(left, sy),
                       target.GetPixel(static_cast<int32_t>(x + left - r.left),
                                       static_cast<int32_t>(y + sy - r.top)),
                       bytes);
        left = right;
    }
    gather.Finish();
}
