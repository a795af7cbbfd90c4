#pragma once
// The pixels of one pyramid level of a tiled texture, kept in scratch files instead of memory:
// a tile reads its rectangle when it becomes resident and holds nothing once evicted. The
// files are removed from their folder as soon as they are open, so nothing is left behind
// whatever way the process ends; their space goes with the last descriptor. A large level
// spans several files, each a band of whole rows.
//
// Pixels are stored in the level's upload model, without padding, in one of two orders: rows one
// after another, or tile by tile (given a tile size), each tile's rows one after another, so
// that a whole tile is one read. In tile order the tiles of a band of tile rows follow one
// another from the left, the last column and the last band as narrow as the store leaves them.
// The store covers the whole tile grid, the cut parts of the last tiles included; what was
// never written reads as 0, transparent black.
//
// A store can be made over another of the same shape, its base: it then holds only what was
// written to it, a tile at a time in tile order and a row at a time in row order, and reads
// the rest from the base. A write to the base first gives every store made over it its own
// copy of the pixels it changes, so that each keeps what the base held when it was made.

#include "foundation/FileLocation.h"
#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VxImage;

class VxTileStore
{
public:
    // Throws CANT_CREATE_FILE_ERR when no scratch file can be made. With directRows, whole
    // rows (WriteWholeRows) go past the page cache to the disk where the file system allows
    // it: for a large level written once and afterwards read a tile at a time, which would
    // otherwise take as much fresh memory as the level while it is built.
    // With a tile size (both sides above 0), pixels are kept in tile order.
    VxTileStore(const VxSize<long>& size, const ImageModel& model, bool directRows = false,
                const VxSize<long>& tileSize = VxSize<long>(0, 0));
    // A store over base, of its size, model and order, reading as base does until written.
    // Throws as the other constructor does, and LOGICAL_ERROR without a base.
    explicit VxTileStore(boost::shared_ptr<VxTileStore> base);
    ~VxTileStore();
    VxTileStore(const VxTileStore&) = delete;
    VxTileStore& operator=(const VxTileStore&) = delete;

    // Writes the part of source's rectangle that lies inside source, converted to the store's
    // model, with the rectangle's top-left pixel going to (x, y); what falls outside the store
    // is dropped.
    void Write(const VxImage& source, const VxRect<long>& rect, long x, long y);
    // Writes count pixels, already in the store's model, to row y from column x on; what
    // falls outside the store is dropped. Safe beside reads and writes of other pixels from
    // other threads.
    void WritePixels(const unsigned char* pixels, long count, long x, long y);
    // Writes rows top to bottom - 1 of source whole into the same rows of the store, and 0 into
    // the store's columns right of source: for a store that holds nothing there yet. Rows of
    // source already in the store's model go out in large writes straight from source, with
    // no copy, or, with directRows, through a small aligned buffer of the calling thread.
    // Safe beside writes of other rows from other threads.
    void WriteWholeRows(const VxImage& source, long top, long bottom);
    // Frees the calling thread's buffer of direct writes, if it has one.
    static void ReleaseThreadBuffer();
    // Whether whole rows go past the page cache (false where the file system refused it).
    bool WritesRowsDirect() const { return !m_directFds.empty() && !m_directRefused; }
    // Reads the store's rectangle into target with its top-left pixel at (x, y) of target,
    // which has the store's model; parts outside the store are left as they are. Pixels that
    // follow one another in the files are read together: a whole tile of a store in tile order
    // is one read. Safe beside other reads and writes from other threads (what it reads of
    // pixels being written is then either's).
    void Read(const VxRect<long>& rect, VxImage& target, long x, long y) const;

    const VxSize<long>& GetSize() const { return m_size; }
    const ImageModel& GetModel() const { return m_model; }
    // (0, 0) for a store in row order.
    const VxSize<long>& GetTileSize() const { return m_tile; }

private:
    // While a write is under way: the parts of an overlay it reaches that were not yet the
    // overlay's own (those it covers whole become so once it is done), and the lock that keeps
    // other first writes out meanwhile.
    class Writing;
    // Makes ready for a write of area: the stores made over this one take their copy of what it
    // changes, and an overlay takes from its base the parts of the units the write leaves.
    Writing BeginWrite(const VxRect<long>& area);
    // Units (tiles in tile order, rows in row order) meeting area, and a unit's rectangle.
    void ForUnits(const VxRect<long>& area,
                  const std::function<void(size_t, const VxRect<long>&)>& visit) const;
    // Copies unit's pixels from the base into this store's files.
    void CopyFromBase(const VxRect<long>& unit);
    // Takes the base's pixels of every unit meeting area not yet its own: the base is about
    // to change them.
    void KeepFromBase(const VxRect<long>& area);
    // Read and write the store's own files alone.
    void ReadOwn(const VxRect<long>& rect, VxImage& target, long x, long y) const;
    void WriteOwn(const VxImage& source, const VxRect<long>& rect, long x, long y);
    void WriteWholeRowsOwn(const VxImage& source, long top, long bottom);
    // Rows top to bottom - 1 of source (in the store's model, no wider than the store) through
    // the direct descriptors; false when the file system refuses a direct write, after which
    // the caller writes all the rows again the usual way.
    bool WriteRowsDirect(const VxImage& source, long top, long bottom);
    // count bytes within row y from column x on.
    void WriteBytes(const unsigned char* bytes, size_t count, long x, long y);
    // Where pixel (x, y) is in its row's file.
    int64_t Offset(long x, long y) const;
    // The columns from x on that follow pixel (x, y) in the files: to the end of its tile's
    // row in tile order, of the store's row otherwise.
    long RunEnd(long x) const;
    // The first row after y's band of tile rows and y's file (in row order, its file).
    long BandEnd(long y) const;

    VxSize<long> m_size;
    // (0, 0): row order.
    VxSize<long> m_tile{0, 0};
    ImageModel m_model;
    int64_t m_pixelBytes;
    // Rows 0 to m_segmentRows - 1 in the first file, the next as many in the second, ...
    long m_segmentRows = 1;
    std::vector<int> m_fds;
    // The segments' names: unlinked at once, but a failed write still says where it was.
    std::vector<FileLocation> m_files;
    // The same files opened for direct writes, one per segment; empty when not used.
    std::vector<int> m_directFds;
    std::atomic<bool> m_directRefused{false};
    // For an overlay: its base, and which units are its own (1) rather than the base's.
    boost::shared_ptr<VxTileStore> m_base;
    std::unique_ptr<std::atomic<uint8_t>[]> m_owned;
    // Held by a write that reaches units not yet the overlay's own, and by copies from the base.
    std::mutex m_owning;
    // The stores made over this one, told before its pixels change.
    std::mutex m_overlaysLock;
    std::vector<VxTileStore*> m_overlays;
};
