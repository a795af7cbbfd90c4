#include "rendering/VxOpenGLTexture.h"

#include "foundation/FileLocation.h"
#include "foundation/VxException.h"
#include "foundation/VxMemoryPages.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfileManager.h"
#include "image/VxColorTransform.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"
#include "imageio/SeqReaderOutput.h"
#include "imageio/Transformation.h"
#include "platform/gl/VxEglContext.h"
#include "rendering/VxGL.h"
#include "rendering/VxGLMath.h"
#include "rendering/VxLevelBuilder.h"
#include "rendering/VxLevelReduction.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileStore.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

VxSize<long> VxOpenGLTexture::ms_openGlMaxTextureSize(-1, -1);
VxSize<long> VxOpenGLTexture::ms_tileSize(-1, -1);
VxSize<double> VxOpenGLTexture::ms_tileSizeInv(1.0, 1.0);
unsigned long VxOpenGLTexture::ms_transparentTexture = 0;
// 0.7 of the default renderer texture memory of 256 MiB.
int64_t VxOpenGLTexture::ms_maxTileGLMem = 187904819;
int64_t VxOpenGLTexture::ms_maxLoadedTilesMem = 524288000;
int64_t VxOpenGLTexture::ms_glTilesSize = 0;
int64_t VxOpenGLTexture::ms_loadedTilesSize = 0;
int64_t VxOpenGLTexture::ms_peakGLTilesSize = 0;
int64_t VxOpenGLTexture::ms_peakLoadedTilesSize = 0;
VxOpenGLTexture::TilePtr VxOpenGLTexture::ms_loadedTilesBegin;
VxOpenGLTexture::TilePtr VxOpenGLTexture::ms_loadedTilesEnd;
VxOpenGLTexture::TilePtr VxOpenGLTexture::ms_glTilesBegin;
VxOpenGLTexture::ReadAheadMode VxOpenGLTexture::ms_readAheadMode =
    VxOpenGLTexture::kReadAheadSlowLevels;
uint64_t VxOpenGLTexture::ms_coarserTileDraws = 0;

namespace {

// Grows into to take in r as well; an empty into becomes r.
void Include(VxRect<long>& into, const VxRect<long>& r)
{
    if (into.right <= into.left || into.bottom <= into.top)
        into = r;
    else
        into = VxRect<long>(std::min(into.left, r.left), std::min(into.top, r.top),
                            std::max(into.right, r.right), std::max(into.bottom, r.bottom));
}

// Frees a tile's texture name, if it has one, and forgets it.
void FreeTextureName(unsigned long& texture)
{
    if (!texture)
        return;
    const GLuint name = static_cast<GLuint>(texture);
    if (glIsTexture(name))
        glDeleteTextures(1, &name);
    texture = 0;
}

// Texture storage made ahead while a view pans, for tiles of the common size and format to
// come: loading a tile into a texture that already has storage of its size fills what is
// there, where a new texture has the driver allocate and clear fresh memory (with a software
// renderer, many milliseconds for one tile). Their bytes count in the texture budget.
struct SpareTexture
{
    GLuint name = 0;
    GLsizei width = 0, height = 0;
    unsigned long internalFormat = 0, format = 0, type = 0;
    int64_t bytes = 0;
    bool SameStorage(const SpareTexture& o) const
    {
        return width == o.width && height == o.height && internalFormat == o.internalFormat &&
               format == o.format && type == o.type;
    }
};
std::vector<SpareTexture> s_spareTextures;
// Enough for the row or column of tiles a pan brings in at once.
constexpr size_t kSpareTextures = 4;

// The storage a load of image makes (see VxOpenGL::LoadGlReadyImageToOpenGL), without a name.
SpareTexture StorageFor(VxImage& image, bool alphaOnly)
{
    SpareTexture s;
    VxOpenGL::ImageModelToGLFormats(image.GetModel(), &s.internalFormat, &s.format, &s.type,
                                    alphaOnly);
    s.width = image.GetWidth() + 2 * image.GetBorder();
    s.height = image.GetHeight() + 2 * image.GetBorder();
    return s;
}

// Images that stood in for tiles, kept for the next stand-ins: a stand-in lives a few frames,
// and making each in fresh memory costs a draw more than filling one that is there.
std::vector<boost::shared_ptr<VxImage>> s_standInImages;
constexpr size_t kStandInImages = 4;

std::atomic<long> s_liveTiles{0};
long s_maxTextureOverride = 0;

// Tiles made while the prepared-image budget is this low are prepared at once.
constexpr int64_t kPrepareAtOnceBelow = 2359295;

// A level 0 of at least this many bytes is written past the page cache.
constexpr int64_t kDirectLevelBytes = int64_t(32) << 20;

long SmallestPowerOfTwoAtLeast(long v)
{
    if (v <= 1)
        return 1;
    long p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

int64_t BufferBytes(const VxImage& image)
{
    return (int64_t(image.GetHeight()) + 2 * int64_t(image.GetBorder())) * image.GetStride();
}

// Copies (converting between the two models) the rectangle of src, which lies inside it, to
// dst with its top-left pixel at (dx, dy), clipped to dst.
void CopyRegion(const VxImage& src, VxRect<long> r, VxImage& dst, long dx, long dy)
{
    if (dx < 0) {
        r.left -= dx;
        dx = 0;
    }
    if (dy < 0) {
        r.top -= dy;
        dy = 0;
    }
    r.right = std::min<long>(r.right, r.left + (dst.GetWidth() - dx));
    r.bottom = std::min<long>(r.bottom, r.top + (dst.GetHeight() - dy));
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const int w = static_cast<int>(r.right - r.left);
    const bool same = src.GetModel() == dst.GetModel();
    boost::shared_ptr<VxColorTransform> transform;
    if (!same)
        transform =
            VxColorProfileManager::GetInstance()->GetTransform(src.GetModel(), dst.GetModel());
    const size_t bytes = static_cast<size_t>(src.GetModel().GetWidthInBytes(w));
    for (long y = r.top; y < r.bottom; ++y) {
        const unsigned char* s =
            src.GetPixel(static_cast<int32_t>(r.left), static_cast<int32_t>(y));
        unsigned char* d =
            dst.GetPixel(static_cast<int32_t>(dx), static_cast<int32_t>(dy + y - r.top));
        if (same)
            std::memcpy(d, s, bytes);
        else
            transform->DoTransform(s, d, w, false);
    }
}

// In a store kept tile by tile, a tile's rows follow one another in its file, but a part
// narrower than its tile is a call a row. A part of at least this many rows is read or written
// with the rest of its tile's width instead, in one call.
constexpr long kWholeTileRowsFrom = 8;
// In a store kept row by row the same goes for the rest of the store's rows, where copying it
// costs less than the calls it saves: a call costs about as much as copying this many bytes.
constexpr long kRowCallBytes = 16384;
// Whole rows of a store kept row by row go through a buffer of about this many bytes at a
// time.
constexpr long kWholeRowsBufferBytes = 262144;

// The width of the stretches of pixels that follow one another in the store's files: its
// tiles' in tile order, its rows' in row order.
long RunWidth(const VxTileStore& store)
{
    return store.GetTileSize().width > 0 ? store.GetTileSize().width : store.GetSize().width;
}

// Whether a part of rows × width pixels within one stretch goes with the rest of the
// stretch's rows: copies is how often that rest is copied (1 for a read; 2 for a write, whose
// rest is read first).
bool WithWholeRuns(const VxTileStore& store, long rows, long width, int copies)
{
    if (rows < kWholeTileRowsFrom)
        return false;
    if (store.GetTileSize().width > 0)
        return true;
    const long rest = store.GetSize().width - width;
    return copies * rest * store.GetModel().GetWidthInBytes(1) <= kRowCallBytes;
}

// How many of a part's rows go through the buffer of whole stretches at once: all of them in
// tile order (a tile's rows at most are one call), in row order as many as fill the buffer.
long RowsAtOnce(const VxTileStore& store, long runWidth, long rows)
{
    if (store.GetTileSize().width > 0)
        return rows;
    const long rowBytes = std::max(runWidth * store.GetModel().GetWidthInBytes(1), 1L);
    return std::min(rows, std::max(kWholeTileRowsFrom, kWholeRowsBufferBytes / rowBytes));
}

// The store's columns split at its stretches' edges: visit(left, right, tileLeft, tileRight)
// for each piece of [left, right) within one tile column (within the rows, in row order).
template <class Visit>
void ForTileColumns(const VxTileStore& store, long left, long right, Visit visit)
{
    const long tw = RunWidth(store);
    while (left < right) {
        const long tileLeft = left / tw * tw;
        const long tileRight = std::min(tileLeft + tw, store.GetSize().width);
        const long end = std::min(right, tileRight);
        visit(left, end, tileLeft, tileRight);
        left = end;
    }
}

// As store.Read(rect, target, x, y), with parts narrower than their stretch read as whole
// stretches of rows where that costs less.
void ReadStore(const VxTileStore& store, const VxRect<long>& rect, VxImage& target, long x, long y)
{
    VxRect<long> r;
    if (RunWidth(store) <= 0 || rect.bottom - rect.top < kWholeTileRowsFrom ||
        !r.Intersect(rect, VxRect<long>(0, 0, store.GetSize().width, store.GetSize().height)) ||
        r.left >= r.right || r.top >= r.bottom ||
        !WithWholeRuns(store, r.bottom - r.top, r.right - r.left, 1)) {
        store.Read(rect, target, x, y);
        return;
    }
    x += r.left - rect.left;
    y += r.top - rect.top;
    ForTileColumns(
        store, r.left, r.right, [&](long left, long right, long tileLeft, long tileRight) {
            if (left == tileLeft && right == tileRight) {
                store.Read(VxRect<long>(left, r.top, right, r.bottom), target, x + left - r.left,
                           y);
                return;
            }
            const long step = RowsAtOnce(store, tileRight - tileLeft, r.bottom - r.top);
            VxImage rows(VxSize<long>(tileRight - tileLeft, step), store.GetModel(), 0);
            for (long top = r.top; top < r.bottom; top += step) {
                const long bottom = std::min(top + step, r.bottom);
                store.Read(VxRect<long>(tileLeft, top, tileRight, bottom), rows, 0, 0);
                CopyRegion(rows, VxRect<long>(left - tileLeft, 0, right - tileLeft, bottom - top),
                           target, x + left - r.left, y + top - r.top);
            }
        });
}

// As store.Write(source, rect, x, y), with parts narrower than their stretch written as whole
// stretches of rows where that costs less: the rest of those rows is read from the store
// first. No other thread may write to the tiles the rows cross meanwhile.
void WriteStore(VxTileStore& store, const VxImage& source, const VxRect<long>& rect, long x, long y)
{
    // Clipped to the source and to the store, (x, y) moving along.
    const VxSize<long>& size = store.GetSize();
    const long left = std::max({rect.left, 0L, rect.left - x});
    const long top = std::max({rect.top, 0L, rect.top - y});
    const long right =
        std::min({rect.right, static_cast<long>(source.GetWidth()), rect.left - x + size.width});
    const long bottom =
        std::min({rect.bottom, static_cast<long>(source.GetHeight()), rect.top - y + size.height});
    if (RunWidth(store) <= 0 || source.GetModel() != store.GetModel() ||
        bottom - top < kWholeTileRowsFrom || left >= right ||
        !WithWholeRuns(store, bottom - top, right - left, 2)) {
        store.Write(source, rect, x, y);
        return;
    }
    const long dx = x - rect.left, dy = y - rect.top;
    ForTileColumns(
        store, left + dx, right + dx, [&](long l, long r, long tileLeft, long tileRight) {
            if (l == tileLeft && r == tileRight) {
                store.Write(source, VxRect<long>(l - dx, top, r - dx, bottom), l, top + dy);
                return;
            }
            const long step = RowsAtOnce(store, tileRight - tileLeft, bottom - top);
            VxImage rows(VxSize<long>(tileRight - tileLeft, step), store.GetModel(), 0);
            for (long from = top; from < bottom; from += step) {
                const long to = std::min(from + step, bottom);
                store.Read(VxRect<long>(tileLeft, from + dy, tileRight, to + dy), rows, 0, 0);
                CopyRegion(source, VxRect<long>(l - dx, from, r - dx, to), rows, l - tileLeft, 0);
                store.Write(rows, VxRect<long>(0, 0, rows.GetWidth(), to - from), tileLeft,
                            from + dy);
            }
        });
}

// Parts of images written to one store by WriteStore on a second thread, one after another
// in the order given, while the calling thread goes on; in place where no thread can be had.
// The parts given must not be written to or by anyone else until Finish. The first error
// comes back from Finish (or Wait); the parts after it are not written.
class StoreWriter
{
public:
    explicit StoreWriter(boost::shared_ptr<VxTileStore> store) : m_store(std::move(store)) {}
    ~StoreWriter()
    {
        // Left by an error of the caller's: the writes under way still read its images.
        Stop();
    }
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Writes source's rect to (x, y) of the store; owned, if set, keeps source alive until
    // then.
    void Add(const VxImage& source, boost::shared_ptr<const VxImage> owned,
             const VxRect<long>& rect, long x, long y)
    {
        Part part{&source, std::move(owned), rect, x, y};
        if (!m_thread.joinable() && !m_inPlace) {
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                m_inPlace = true;
            }
        }
        if (m_inPlace) {
            WriteStore(*m_store, *part.source, part.rect, part.x, part.y);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_error)
                return;
            m_parts.push_back(std::move(part));
            ++m_given;
        }
        m_wake.notify_one();
    }

    // Until every part given so far is in the store.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_written == m_given || m_error; });
        if (m_error)
            std::rethrow_exception(m_error);
    }

    void Finish()
    {
        Wait();
        Stop();
    }

private:
    struct Part
    {
        const VxImage* source;
        boost::shared_ptr<const VxImage> owned;
        VxRect<long> rect;
        long x, y;
    };

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_parts.empty(); });
            if (m_parts.empty())
                return;
            Part part = std::move(m_parts.front());
            m_parts.pop_front();
            lock.unlock();
            std::exception_ptr error;
            try {
                WriteStore(*m_store, *part.source, part.rect, part.x, part.y);
            } catch (...) {
                error = std::current_exception();
            }
            part.owned.reset();
            lock.lock();
            if (error) {
                m_error = error;
                m_parts.clear();
            } else {
                ++m_written;
            }
            m_wake.notify_all();
        }
    }

    void Stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    boost::shared_ptr<VxTileStore> m_store;
    std::thread m_thread;
    bool m_inPlace = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Part> m_parts;
    size_t m_given = 0, m_written = 0;
    bool m_stop = false;
    std::exception_ptr m_error;
};

bool MakeSomeContextCurrent()
{
    std::string error;
    return VxGL::EglContext::EnsureThreadContext(&error);
}

// Reduces source, pixels of a level whose top-left is (sourceLeft, sourceTop) there, into
// part, whose top-left is (partLeft, partTop) on the next level, row by row in part's model:
// the pixels a whole-image reduction of source gives there, without its premultiplied and
// halved copies.
// The same for a source of width x height pixels given row by row: row(y) points at row y's
// pixels in part's model.
template <class Row>
void ReduceRowsInto(int32_t width, int32_t height, const Row& row, long sourceLeft, long sourceTop,
                    VxImage& part, long partLeft, long partTop)
{
    const ImageModel& model = part.GetModel();
    const long dx = partLeft - sourceLeft / 2, dy = partTop - sourceTop / 2;
    const int32_t partHeight = part.GetHeight();
    const size_t pixelBytes = static_cast<size_t>(model.GetWidthInBytes(1));
    const long columns = std::min<long>(part.GetWidth(), width / 2 + 1 - dx);
    auto keep = [&](int32_t y, const unsigned char* out) {
        const long py = y - dy;
        if (py >= 0 && py < partHeight && columns > 0)
            std::memcpy(part.GetRow(static_cast<int32_t>(py)),
                        out + static_cast<size_t>(dx) * pixelBytes,
                        static_cast<size_t>(columns) * pixelBytes);
    };
    VxLevelReduction::RowReducer reducer(width, height, model, keep);
    for (int32_t y = 0; y < height; ++y)
        reducer.Push(row(y));
}

void ReduceInto(const VxImage& source, long sourceLeft, long sourceTop, VxImage& part,
                long partLeft, long partTop)
{
    ReduceRowsInto(
        source.GetWidth(), source.GetHeight(), [&](int32_t y) { return source.GetRow(y); },
        sourceLeft, sourceTop, part, partLeft, partTop);
}

// Whether every byte of the image's rectangle (inside it) is 0.
bool IsZero(const VxImage& image, const VxRect<long>& rect)
{
    const long bytes = image.GetModel().GetWidthInBytes(1);
    const size_t run = static_cast<size_t>((rect.right - rect.left) * bytes);
    for (long y = rect.top; y < rect.bottom; ++y) {
        const unsigned char* p = image.GetRow(static_cast<int32_t>(y)) + rect.left * bytes;
        if (run && (p[0] != 0 || std::memcmp(p, p + 1, run - 1) != 0))
            return false;
    }
    return true;
}

// A new image for a tile, all of whose bytes are about to be written: its fresh pages come in
// with one call rather than a write at a time.
boost::shared_ptr<VxImage> NewTileImage(const VxSize<long>& size, const ImageModel& model,
                                        int border)
{
    boost::shared_ptr<VxImage> image(new VxImage(size, model, border));
    BringInForWriting(image->GetAlignedStart(), 0, static_cast<size_t>(BufferBytes(*image)), 1);
    return image;
}

// Calls visit(x, y, tile, other) for every place of two tile grids of one shape, other being
// the second grid's tile there; nothing when their shapes differ.
template <class Grid, class Visit>
void ForSamePlaces(const Grid& grid, const Grid& likeGrid, Visit visit)
{
    if (grid.size() != likeGrid.size())
        return;
    for (size_t x = 0; x < grid.size(); ++x)
        if (grid[x].size() != likeGrid[x].size())
            return;
    for (size_t x = 0; x < grid.size(); ++x)
        for (size_t y = 0; y < grid[x].size(); ++y)
            visit(x, y, grid[x][y], likeGrid[x][y]);
}

// The tile draws other's prepared copy, which is never written in place while another tile
// holds it.
template <class TilePtr>
void SharePreparedCopy(const TilePtr& tile, const TilePtr& other)
{
    tile->m_loadedGLImage = other->m_loadedGLImage;
    tile->m_renderProfile = other->m_renderProfile;
    tile->m_renderMode = other->m_renderMode;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tiles

VxOpenGLTexture::TextureTile::TextureTile()
{
    ++s_liveTiles;
}

VxOpenGLTexture::TextureTile::~TextureTile()
{
    --s_liveTiles;
    VxTileReadAhead::Drop(m_reading);
    if (m_glTexture && VxGL::EglContext::CurrentHandle() == nullptr && !MakeSomeContextCurrent())
        return; // the process is ending; the share group takes the texture with it
    if (m_glTexture) {
        const GLuint name = static_cast<GLuint>(m_glTexture);
        if (glIsTexture(name))
            glDeleteTextures(1, &name);
    }
}

long VxOpenGLTexture::GetLiveTileCount()
{
    return s_liveTiles.load();
}

void VxOpenGLTexture::SetReadAheadMode(ReadAheadMode mode)
{
    ms_readAheadMode = mode;
}

// ---------------------------------------------------------------------------------------------
// Set-up and budgets

void VxOpenGLTexture::InitVxOpenGLTexture()
{
    VxSharedOpenGLContext::GetInstance()->SetCurrent();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (s_maxTextureOverride > 0)
        maxSize = static_cast<GLint>(s_maxTextureOverride);
    ms_openGlMaxTextureSize = VxSize<long>(maxSize, maxSize);
    const long tile = std::min<long>(maxSize / 2 - 2, 510);
    ms_tileSize = VxSize<long>(tile, tile);
    ms_tileSizeInv = VxSize<double>(1.0 / tile, 1.0 / tile);
    if (ms_transparentTexture == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const unsigned char clear[4] = {0, 0, 0, 0};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, clear);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        ms_transparentTexture = name;
    }
}

void VxOpenGLTexture::OverrideMaxTextureSize(long size)
{
    s_maxTextureOverride = size;
    InitVxOpenGLTexture();
}

void VxOpenGLTexture::SetRendererTextureMemory(int64_t bytes)
{
    // The rest of the texture memory is left to everything else the views draw.
    ms_maxTileGLMem = std::max<int64_t>(
        static_cast<int64_t>(0.7 * double(std::max<int64_t>(bytes, 0))), 16777216);
}

void VxOpenGLTexture::SetTextureMemoryBudget(int64_t bytes)
{
    ms_maxTileGLMem = std::max<int64_t>(bytes, 0);
}

int64_t VxOpenGLTexture::GetTextureMemoryBudget()
{
    return ms_maxTileGLMem;
}

void VxOpenGLTexture::SetTileMemoryBudget(int64_t bytes)
{
    ms_maxLoadedTilesMem = std::max<int64_t>(bytes, 0);
}

int64_t VxOpenGLTexture::GetTileMemoryBudget()
{
    return ms_maxLoadedTilesMem;
}

void VxOpenGLTexture::ResetBudgetPeaks()
{
    ms_peakGLTilesSize = ms_glTilesSize;
    ms_peakLoadedTilesSize = ms_loadedTilesSize;
}

void VxOpenGLTexture::NotePeaks()
{
    ms_peakGLTilesSize = std::max(ms_peakGLTilesSize, ms_glTilesSize);
    ms_peakLoadedTilesSize = std::max(ms_peakLoadedTilesSize, ms_loadedTilesSize);
}

// ---------------------------------------------------------------------------------------------
// Construction

VxOpenGLTexture::VxOpenGLTexture()
    : m_minFilter(GL_NEAREST), m_magFilter(GL_NEAREST), m_wrapS(GL_REPEAT), m_wrapT(GL_REPEAT)
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { InitVxOpenGLTexture(); });
}

VxOpenGLTexture::~VxOpenGLTexture()
{
    ReleaseAllTiles();
    // The last texture to hold the worker waits here for the read in hand.
    m_readAhead.reset();
}

void VxOpenGLTexture::ReleaseAllTiles()
{
    for (auto& level : m_levels)
        for (auto& column : level.m_tiles)
            for (auto& tile : column)
                RemoveTileFromCache(tile);
    m_levels.clear();
    // Storage kept for the tiles a pan brings in goes with any texture's tiles: it is only
    // worth keeping while a pan goes on, and the next pan hands storage on again.
    if (!s_spareTextures.empty() &&
        (VxGL::EglContext::CurrentHandle() != nullptr || MakeSomeContextCurrent())) {
        for (const SpareTexture& spare : s_spareTextures) {
            ms_glTilesSize -= spare.bytes;
            if (glIsTexture(spare.name))
                glDeleteTextures(1, &spare.name);
        }
        s_spareTextures.clear();
    }
}

void VxOpenGLTexture::SetParameter(unsigned long pname, long param)
{
    switch (pname) {
    case GL_TEXTURE_MIN_FILTER:
        m_minFilter = static_cast<unsigned long>(param);
        break;
    case GL_TEXTURE_MAG_FILTER:
        m_magFilter = static_cast<unsigned long>(param);
        break;
    case GL_TEXTURE_WRAP_S:
        m_wrapS = static_cast<unsigned long>(param);
        break;
    case GL_TEXTURE_WRAP_T:
        m_wrapT = static_cast<unsigned long>(param);
        break;
    default:
        break;
    }
}

VxSize<double> VxOpenGLTexture::GetImageSize(int level) const
{
    if (level == -1 || level == m_pyramidLevel)
        return m_levelImageSize;
    const double f = std::ldexp(1.0, level);
    return VxSize<double>(m_imageSize.width / f, m_imageSize.height / f);
}

ImageModel VxOpenGLTexture::GetBestImageModel(const ImageModel& model, bool grayAsAlpha)
{
    ImageModel result = model;
    if (model.GetColorSpace() == ImageModel::kGray && grayAsAlpha)
        return result;
    if ((model.GetAlphaType() == ImageModel::kAlphaFirst ||
         model.GetAlphaType() == ImageModel::kAlphaLast) &&
        model.GetAlphaPosInt() == 0)
        return result;
    result.SetAlphaType(model.GetColorSpace() == ImageModel::kGray ? ImageModel::kAlphaLast
                                                                   : ImageModel::kAlphaFirst);
    return result;
}

void VxOpenGLTexture::InitTexture(const VxImage* image, bool grayAsAlpha, VxRect<long>* rect)
{
    if (!image)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::InitTexture");
    // Tiles of an earlier build leave the resident list now rather than holding budget until
    // they happen to be evicted.
    ReleaseAllTiles();
    m_grayAsAlpha = grayAsAlpha;
    const long width = image->GetWidth(), height = image->GetHeight();
    m_imageSize = VxSize<double>(width, height);
    m_activeRect = VxRect<long>(0, 0, width, height);
    if (rect) {
        VxRect<long> r(std::max(rect->left, 0L), std::max(rect->top, 0L),
                       std::min(rect->right, width), std::min(rect->bottom, height));
        m_activeRect = (r.right < r.left || r.bottom < r.top) ? VxRect<long>(0, 0, 0, 0) : r;
    }
    m_levelImageSize = m_imageSize;
    m_pyramidLevel = 0;
    m_fallbackLevel = 0;

    const ImageModel upload = GetBestImageModel(image->GetModel(), grayAsAlpha);
    m_uploadModel = upload;
    // Level 0 is the image itself, converted row by row as its tiles are written. Each further
    // level is reduced from the one before (n / 2 + 1 pixels a side) until one tile holds it;
    // a worker writes all of them into their stores from one sweep over the image while this
    // thread writes level 0.
    int levels = 1;
    for (long w = width, h = height;
         !(double(w) * ms_tileSizeInv.width <= 1.0 && double(h) * ms_tileSizeInv.height <= 1.0);
         w = w / 2 + 1, h = h / 2 + 1)
        ++levels;
    for (int level = 0; level < levels; ++level)
        InitTextureLevel(level);
    std::vector<VxLevelBuilder::Target> targets;
    for (int level = 1; level < levels; ++level) {
        TextureLevel& entry = m_levels[static_cast<size_t>(level)];
        VxLevelBuilder::Target target;
        target.store = entry.m_store;
        bool allActive = true;
        for (size_t x = 0; x < entry.m_tiles.size(); ++x)
            for (size_t y = 0; y < entry.m_tiles[x].size(); ++y) {
                if (IsTileInActiveRect(VxSize<long>(long(x), long(y)), level))
                    target.rects.push_back(entry.m_tiles[x][y]->m_rect);
                else
                    allActive = false;
            }
        // Whole rows in one write each rather than a write per tile.
        if (allActive)
            target.rects.assign(1, VxRect<long>(0, 0, entry.m_store->GetSize().width,
                                                entry.m_store->GetSize().height));
        targets.push_back(std::move(target));
    }
    // A tile left out now has nothing in its store. An empty rectangle stands for an image
    // with nothing in it (a new mask): no level is reduced, and the level-0 tiles that touch
    // the rectangle's corner take the zeros their blank stores hold, the image left unread.
    const bool nothing = m_activeRect.right <= m_activeRect.left ||
                         m_activeRect.bottom <= m_activeRect.top;
    for (int level = 0; level < levels; ++level) {
        const auto& grid = m_levels[static_cast<size_t>(level)].m_tiles;
        for (size_t x = 0; x < grid.size(); ++x)
            for (size_t y = 0; y < grid[x].size(); ++y)
                grid[x][y]->m_storeBlank =
                    nothing || !IsTileInActiveRect(VxSize<long>(long(x), long(y)), level);
    }
    if (nothing)
        targets.clear();
    // Level 0 whole, the common case, is written by both threads, each into its own files.
    bool allActive = true;
    for (size_t x = 0; x < m_levels[0].m_tiles.size(); ++x)
        for (size_t y = 0; y < m_levels[0].m_tiles[x].size(); ++y)
            allActive = allActive && IsTileInActiveRect(VxSize<long>(long(x), long(y)), 0);
    // The caller's image may change or go once this returns: the worker is waited for.
    VxLevelBuilder builder(*image, upload, std::move(targets),
                           allActive ? m_levels[0].m_store : boost::shared_ptr<VxTileStore>());
    try {
        if (allActive) {
            builder.WriteLevel0();
        } else if (nothing) {
            // A new sub-layer's alpha is pages never written: reading a tile's rows would map
            // in a page a row.
            for (int32_t x = 0; x < int32_t(m_levels[0].m_tiles.size()); ++x)
                for (int32_t y = 0; y < int32_t(m_levels[0].m_tiles[size_t(x)].size()); ++y)
                    if (IsTileInActiveRect(VxSize<long>(x, y), 0))
                        TileWritten(m_levels[0].m_tiles[size_t(x)][size_t(y)]);
        } else {
            UpdateTextureLevel(0, image, VxSize<long>(0, 0));
        }
        builder.Wait();
        // With further levels, a frame may never show level 0 at all: its tiles are read
        // when one is drawn, not now (from a level written past the page cache, that would
        // be a wait for the disk before the first frame).
        const bool prepare = levels == 1;
        if (allActive)
            for (auto& column : m_levels[0].m_tiles)
                for (auto& tile : column)
                    TileWritten(tile, prepare);
        m_levels[0].m_filled = true;
    } catch (...) {
        // The levels not made stay empty (drawn transparent); the error is the caller's.
        for (auto& level : m_levels)
            level.m_filled = true;
        throw;
    }
}

bool VxOpenGLTexture::InitTextureLike(VxOpenGLTexture& like, const VxImage& image, bool grayAsAlpha,
                                      const VxRect<long>& changed)
{
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::InitTextureLike");
    const long width = image.GetWidth(), height = image.GetHeight();
    const VxRect<long> whole(0, 0, width, height);
    const ImageModel upload = GetBestImageModel(image.GetModel(), grayAsAlpha);
    if (&like == this || like.m_levels.empty() ||
        like.m_imageSize != VxSize<double>(width, height) || like.m_grayAsAlpha != grayAsAlpha ||
        like.m_uploadModel != upload || like.m_activeRect != whole)
        return false;
    for (const TextureLevel& level : like.m_levels)
        if (!level.m_store || level.m_tiles.empty())
            return false;
    if (like.m_levels[0].m_store->GetTileSize() != ms_tileSize)
        return false;
    // What like holds in memory alone goes to its stores first: the new ones read them.
    for (const TextureLevel& level : like.m_levels)
        for (const auto& column : level.m_tiles)
            for (const TilePtr& tile : column)
                like.FlushTile(tile);

    ReleaseAllTiles();
    m_grayAsAlpha = grayAsAlpha;
    m_imageSize = like.m_imageSize;
    m_activeRect = whole;
    m_levelImageSize = m_imageSize;
    m_pyramidLevel = 0;
    m_fallbackLevel = 0;
    m_uploadModel = upload;
    const int levels = static_cast<int>(like.m_levels.size());
    for (int level = 0; level < levels; ++level) {
        const TextureLevel& from = like.m_levels[static_cast<size_t>(level)];
        InitTextureLevel(level, from.m_store);
        const auto& grid = m_levels[static_cast<size_t>(level)].m_tiles;
        if (grid.size() != from.m_tiles.size())
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        ForSamePlaces(grid, from.m_tiles,
                      [](size_t, size_t, const TilePtr& tile, const TilePtr& other) {
                          tile->m_storeBlank = other->m_storeBlank;
                      });
    }
    // Every level's tiles take their stores' pixels now, none read or prepared (but a single
    // tile's, as a build does), and the change goes over them as over any drawn level.
    for (TextureLevel& level : m_levels) {
        for (auto& column : level.m_tiles)
            for (auto& tile : column)
                TileWritten(tile, levels == 1);
        level.m_filled = true;
    }
    VxRect<long> part;
    if (part.Intersect(changed, whole) && part.left < part.right && part.top < part.bottom) {
        VxImage view(const_cast<VxImage&>(image), part);
        UpdateTexture(&view, VxSize<long>(part.left, part.top));
    }
    return true;
}

void VxOpenGLTexture::PrepareTilesLike(const VxOpenGLTexture& like, const VxImage& image,
                                       const VxRect<long>& changed)
{
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::PrepareTilesLike");
    if (m_levels.empty() || like.m_levels.size() != m_levels.size() ||
        like.m_imageSize != m_imageSize || like.m_grayAsAlpha != m_grayAsAlpha ||
        like.m_uploadModel != m_uploadModel ||
        image.GetWidth() != static_cast<long>(m_imageSize.width) ||
        image.GetHeight() != static_cast<long>(m_imageSize.height))
        return;
    // Level 0 only where like was last drawn from it: its tiles held from an earlier draw are
    // not shown now.
    if (like.m_pyramidLevel == 0)
        PrepareLevel0TilesLike(like, image, changed);
    // A coarser level's tiles that like holds ready are shown by some view: away from the
    // change they share like's prepared copies; near it they take copies of like's pixels and
    // prepared copy, the part the change reaches read from this texture's store and prepared
    // again. A reduced pixel reads a row and a column on either side of its own: the part
    // reached grows by that much, and by a little more, at each level.
    VxRect<long> reached = changed;
    for (size_t level = 1; level < m_levels.size(); ++level) {
        reached = VxRect<long>(reached.left / 2 - 2, reached.top / 2 - 2, reached.right / 2 + 3,
                               reached.bottom / 2 + 3);
        PrepareCoarserTilesLike(like, static_cast<int>(level), reached);
    }
}

void VxOpenGLTexture::PrepareLevel0TilesLike(const VxOpenGLTexture& like, const VxImage& image,
                                             const VxRect<long>& changed)
{
    auto* shared = VxSharedOpenGLContext::GetInstance();
    const long width = image.GetWidth(), height = image.GetHeight();
    // A tile's pixels and its prepared copy's border reach past its own rectangle.
    const VxRect<long> near(changed.left - 2, changed.top - 2, changed.right + 2,
                            changed.bottom + 2);
    ForSamePlaces(
        m_levels[0].m_tiles, like.m_levels[0].m_tiles,
        [&](size_t x, size_t y, const TilePtr& tile, const TilePtr& other) {
            const VxSize<long> position(static_cast<long>(x), static_cast<long>(y));
            if ((!other->m_glTexture && !other->m_loadedImage && !other->m_loadedGLImage) ||
                !tile->m_hasPixels || tile->m_loadedImage || tile->m_loadedGLImage ||
                !IsTileInActiveRect(position, 0))
                return;
            VxTileReadAhead::Drop(tile->m_reading);
            tile->m_reading.reset();
            tile->m_provisional = false;
            const bool current = other->m_renderProfile &&
                                 other->m_renderProfile == shared->GetRenderProfile() &&
                                 other->m_renderMode == shared->GetRenderMode();
            if (!TileMeetsRect(position, 0, near) && !other->m_provisional && current &&
                other->m_loadedGLImage && other->m_rect == tile->m_rect) {
                SharePreparedCopy(tile, other);
                ValidateTileInMemory(tile);
                return;
            }
            // What the store holds there: the picture in the store's model, 0 past its edges.
            const VxRect<long>& r = tile->m_rect;
            boost::shared_ptr<VxImage> loaded(new VxImage(
                VxSize<long>(r.right - r.left, r.bottom - r.top), tile->m_store->GetModel(), 1));
            if (r.right > width || r.bottom > height)
                loaded->Clear(0);
            CopyRegion(
                image,
                VxRect<long>(r.left, r.top, std::min(r.right, width), std::min(r.bottom, height)),
                *loaded, 0, 0);
            tile->m_loadedImage = std::move(loaded);
            ValidateTileInMemory(tile);
        });
}

void VxOpenGLTexture::PrepareCoarserTilesLike(const VxOpenGLTexture& like, int level,
                                              const VxRect<long>& reached)
{
    TextureLevel& entry = m_levels[static_cast<size_t>(level)];
    const auto& grid = entry.m_tiles;
    const auto& likeGrid = like.m_levels[static_cast<size_t>(level)].m_tiles;
    if (grid.size() != likeGrid.size())
        return;
    auto* shared = VxSharedOpenGLContext::GetInstance();
    // Only the tiles like holds prepared for the current render model, from pixels of their
    // own, with no change of those pixels left to prepare.
    auto ready = [&](const TilePtr& other) {
        const VxRect<long>& pending = other->m_unprepared;
        return other->m_loadedGLImage && !other->m_provisional && other->m_renderProfile &&
               other->m_renderProfile == shared->GetRenderProfile() &&
               other->m_renderMode == shared->GetRenderMode() &&
               (pending.right <= pending.left || pending.bottom <= pending.top);
    };
    bool any = false;
    for (size_t x = 0; x < grid.size() && !any; ++x)
        for (size_t y = 0; y < likeGrid[x].size() && !any; ++y)
            any = ready(likeGrid[x][y]);
    if (!any)
        return;
    // The level's tiles take their store's pixels as a draw would give them (FillLevel), but
    // none is read and prepared here at once: those like holds are made from its copies.
    if (!entry.m_filled) {
        entry.m_filled = true;
        for (size_t x = 0; x < grid.size(); ++x)
            for (size_t y = 0; y < grid[x].size(); ++y)
                if (IsTileInActiveRect(VxSize<long>(long(x), long(y)), level))
                    TileWritten(grid[x][y], false);
    }
    // The prepared copy's border reaches a pixel past the tile's rectangle.
    const VxRect<long> near(reached.left - 2, reached.top - 2, reached.right + 2,
                            reached.bottom + 2);
    ForSamePlaces(
        grid, likeGrid, [&](size_t x, size_t y, const TilePtr& tile, const TilePtr& other) {
            if (!ready(other) || other->m_rect != tile->m_rect || !tile->m_hasPixels ||
                tile->m_loadedImage || tile->m_loadedGLImage ||
                !IsTileInActiveRect(VxSize<long>(long(x), long(y)), level))
                return;
            const VxRect<long>& t = tile->m_rect;
            VxRect<long> meet;
            const bool isNear =
                meet.Intersect(near, t) && meet.left < meet.right && meet.top < meet.bottom;
            if (!isNear) {
                SharePreparedCopy(tile, other);
                ValidateTileInMemory(tile);
                return;
            }
            const VxImage* pixels = other->m_loadedImage.get();
            const VxImage& prepared = *other->m_loadedGLImage;
            if (!pixels || pixels->GetBorder() < 1 ||
                pixels->GetModel() != tile->m_store->GetModel() ||
                pixels->GetWidth() != t.right - t.left || pixels->GetHeight() != t.bottom - t.top)
                return;
            // like's pixels with their border, then the part the change reaches from the store.
            boost::shared_ptr<VxImage> loaded(
                new VxImage(pixels->GetSize(), pixels->GetModel(), 1));
            const size_t span =
                static_cast<size_t>(pixels->GetModel().GetWidthInBytes(pixels->GetWidth() + 2));
            for (int32_t row = -1; row <= pixels->GetHeight(); ++row)
                std::memcpy(loaded->GetPixel(-1, row), pixels->GetPixel(-1, row), span);
            VxRect<long> part;
            part.Intersect(reached, t);
            const bool reachedHere = part.left < part.right && part.top < part.bottom;
            if (reachedHere)
                tile->m_store->Read(part, *loaded, part.left - t.left, part.top - t.top);
            tile->m_loadedImage = std::move(loaded);
            tile->m_loadedGLImage.reset(
                new VxImage(prepared, VxRect<long>(0, 0, prepared.GetWidth(), prepared.GetHeight()),
                            prepared.GetModel(), prepared.GetBorder()));
            tile->m_renderProfile = other->m_renderProfile;
            tile->m_renderMode = other->m_renderMode;
            tile->m_provisional = false;
            if (reachedHere)
                Include(tile->m_unprepared, VxRect<long>(part.left - t.left, part.top - t.top,
                                                         part.right - t.left, part.bottom - t.top));
            // The part is prepared again here; should that not be possible, the whole is.
            ValidateTileInMemory(tile);
        });
}

void VxOpenGLTexture::FillLevel(int level)
{
    if (level < 0 || level >= static_cast<int>(m_levels.size()) ||
        m_levels[static_cast<size_t>(level)].m_filled)
        return;
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::FillLevel");
    TextureLevel& entry = m_levels[static_cast<size_t>(level)];
    // The store holds the pixels of the tiles that were active when the texture was built,
    // and the active rectangle has not changed since (changing it fills every level first).
    entry.m_filled = true;
    for (size_t x = 0; x < entry.m_tiles.size(); ++x)
        for (size_t y = 0; y < entry.m_tiles[x].size(); ++y)
            if (IsTileInActiveRect(VxSize<long>(long(x), long(y)), level))
                TileWritten(entry.m_tiles[x][y]);
}

void VxOpenGLTexture::FillAllLevels()
{
    for (int level = 0; level < static_cast<int>(m_levels.size()); ++level)
        FillLevel(level);
}

bool VxOpenGLTexture::IsLevelFilled(int level) const
{
    return level >= 0 && level < static_cast<int>(m_levels.size()) &&
           m_levels[static_cast<size_t>(level)].m_filled;
}

void VxOpenGLTexture::InitTextureLevel(int level, const boost::shared_ptr<VxTileStore>& base)
{
    while (static_cast<int>(m_levels.size()) <= level)
        m_levels.emplace_back();
    const VxSize<double> size = GetImageSize(level);
    const long columns = static_cast<long>(std::ceil(size.width * ms_tileSizeInv.width));
    const long rows = static_cast<long>(std::ceil(size.height * ms_tileSizeInv.height));
    const bool single = columns == 1 && rows == 1;
    TextureLevel& entry = m_levels[static_cast<size_t>(level)];
    auto& grid = entry.m_tiles;
    for (auto& column : grid)
        for (auto& tile : column)
            RemoveTileFromCache(tile);
    // The last column and row are cut so that their textures, border included, are powers
    // of two; the store covers every tile's area.
    const long w = static_cast<long>(std::ceil(size.width));
    const long h = static_cast<long>(std::ceil(size.height));
    const long tw = ms_tileSize.width, th = ms_tileSize.height;
    auto edge = [](long start, long nominalEnd, long extent) {
        return extent < nominalEnd ? start + SmallestPowerOfTwoAtLeast(extent - start + 2) - 2
                                   : nominalEnd;
    };
    const long storeW = columns > 0 ? edge((columns - 1) * tw, columns * tw, w) : 0;
    const long storeH = rows > 0 ? edge((rows - 1) * th, rows * th, h) : 0;
    // A large level 0 is written once whole and then read a tile at a time, only where a view
    // shows it at full size: its rows go past the page cache rather than into as much fresh
    // memory. The further levels stay in the page cache: they are written row by row by the
    // reducing worker, which would wait for the disk at every row.
    const bool direct =
        level == 0 && double(storeW) * double(storeH) * m_uploadModel.GetWidthInBytes(1) >=
                          double(kDirectLevelBytes);
    // Level 0 is kept tile by tile, so that a tile shown at full size is one read; the further
    // levels, written row by row by the reducing worker, keep their rows whole.
    const VxSize<long> tileSize = level == 0 ? ms_tileSize : VxSize<long>(0, 0);
    if (base && (base->GetSize() != VxSize<long>(storeW, storeH) ||
                 base->GetModel() != m_uploadModel || base->GetTileSize() != tileSize))
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    entry.m_store.reset(
        base ? new VxTileStore(base)
             : new VxTileStore(VxSize<long>(storeW, storeH), m_uploadModel, direct, tileSize));
    grid.assign(static_cast<size_t>(std::max(columns, 0L)), {});
    for (long x = 0; x < static_cast<long>(grid.size()); ++x) {
        auto& column = grid[static_cast<size_t>(x)];
        column.clear();
        for (long y = 0; y < rows; ++y) {
            TilePtr tile(new TextureTile());
            tile->m_singleTileLevel = single;
            tile->m_store = entry.m_store;
            tile->m_rect = VxRect<long>(x * tw, y * th, edge(x * tw, (x + 1) * tw, w),
                                        edge(y * th, (y + 1) * th, h));
            column.push_back(tile);
        }
    }
}

void VxOpenGLTexture::UpdateTextureLevel(int level, const VxImage* image, VxSize<long> offset)
{
    if (level < 0 || level >= static_cast<int>(m_levels.size()))
        return;
    auto& grid = m_levels[static_cast<size_t>(level)].m_tiles;
    if (AllTilesActive(level)) {
        // Every tile takes its part. Unless each one met holds its pixels in memory (then only
        // those change), the store's rows are written whole, not tile by tile.
        const VxRect<long> all(0, 0, image->GetWidth(), image->GetHeight());
        bool inMemory = true;
        const std::vector<TilePtr> met = TilesMet(level, *image, offset, inMemory);
        if (!inMemory) {
            for (const TilePtr& tile : met) {
                FlushTile(tile);
                tile->m_storeBlank = false;
            }
            WriteStore(*m_levels[static_cast<size_t>(level)].m_store, *image, all, offset.width,
                       offset.height);
        }
        for (const TilePtr& tile : met)
            TilePatched(tile, *image, all, offset.width, offset.height, inMemory);
        return;
    }
    for (long x = 0; x < static_cast<long>(grid.size()); ++x) {
        for (long y = 0; y < static_cast<long>(grid[static_cast<size_t>(x)].size()); ++y) {
            if (!IsTileInActiveRect(VxSize<long>(x, y), level))
                continue;
            VxRect<long> r = grid[static_cast<size_t>(x)][static_cast<size_t>(y)]->m_rect;
            r.left -= offset.width;
            r.right -= offset.width;
            r.top -= offset.height;
            r.bottom -= offset.height;
            UpdateTile(grid[static_cast<size_t>(x)][static_cast<size_t>(y)], r, image);
        }
    }
}

bool VxOpenGLTexture::AllTilesActive(int level) const
{
    const auto& grid = m_levels[static_cast<size_t>(level)].m_tiles;
    for (long x = 0; x < static_cast<long>(grid.size()); ++x)
        for (long y = 0; y < static_cast<long>(grid[static_cast<size_t>(x)].size()); ++y)
            if (!IsTileInActiveRect(VxSize<long>(x, y), level))
                return false;
    return !grid.empty();
}

std::vector<VxOpenGLTexture::TilePtr> VxOpenGLTexture::TilesMet(int level, const VxImage& image,
                                                                VxSize<long> offset,
                                                                bool& inMemory) const
{
    const VxRect<long> all(0, 0, image.GetWidth(), image.GetHeight());
    std::vector<TilePtr> met;
    inMemory = true;
    for (auto& column : m_levels[static_cast<size_t>(level)].m_tiles)
        for (auto& tile : column) {
            VxRect<long> meet;
            const VxRect<long> r(tile->m_rect.left - offset.width, tile->m_rect.top - offset.height,
                                 tile->m_rect.right - offset.width,
                                 tile->m_rect.bottom - offset.height);
            if (meet.Intersect(r, all) && meet.left < meet.right && meet.top < meet.bottom) {
                met.push_back(tile);
                inMemory = inMemory && PatchesInMemory(tile, image);
            }
        }
    return met;
}

bool VxOpenGLTexture::UpdateTile(const TilePtr& tile, VxRect<long> rect, const VxImage* image)
{
    TileWrite write;
    if (!PlanTileWrite(tile, rect, *image, write))
        return false;
    if (!write.inMemory && !write.zero)
        WriteStore(*tile->m_store, *image, write.part, write.x,
                   write.y + write.part.top - write.clipped.top);
    TilePatched(tile, *image, write.clipped, write.x, write.y, write.inMemory);
    return write.zero;
}

bool VxOpenGLTexture::PlanTileWrite(const TilePtr& tile, VxRect<long> rect, const VxImage& image,
                                    TileWrite& write)
{
    const VxRect<long> clipped(std::max(rect.left, 0L), std::max(rect.top, 0L),
                               std::min<long>(rect.right, image.GetWidth()),
                               std::min<long>(rect.bottom, image.GetHeight()));
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom)
        return false;
    write.clipped = clipped;
    // The store starts transparent black, so a tile written for the first time gets exactly
    // what a fresh tile image would hold.
    write.x = tile->m_rect.left + clipped.left - rect.left;
    write.y = tile->m_rect.top + clipped.top - rect.top;
    // A tile held in memory takes the change there alone; its store gets it when the tile
    // leaves memory or the store is read for it.
    write.inMemory = PatchesInMemory(tile, image);
    write.zero = false;
    write.part = clipped;
    if (write.inMemory)
        return true;
    FlushTile(tile);
    // Zeros over a part of the store never written are there already, so the rows of zeros
    // above and below the rest are left out: a tile's rows follow one another in its store,
    // so the rest still goes in one piece.
    VxRect<long>& part = write.part;
    if (tile->m_storeBlank && image.GetModel() == tile->m_store->GetModel()) {
        auto zeroRow = [&](long row) {
            return IsZero(image, VxRect<long>(part.left, row, part.right, row + 1));
        };
        while (part.top < part.bottom && zeroRow(part.top))
            ++part.top;
        while (part.top < part.bottom && zeroRow(part.bottom - 1))
            --part.bottom;
        write.zero = part.top == part.bottom;
    }
    if (!write.zero)
        tile->m_storeBlank = false;
    return true;
}

bool VxOpenGLTexture::PatchesInMemory(const TilePtr& tile, const VxImage& source)
{
    const VxImage* loaded = tile->m_loadedImage.get();
    return tile->m_hasPixels && loaded && !tile->m_provisional &&
           source.GetModel() == tile->m_store->GetModel() &&
           loaded->GetModel() == tile->m_store->GetModel();
}

void VxOpenGLTexture::FlushTile(const TilePtr& tile)
{
    VxRect<long>& u = tile->m_unstored;
    if (u.right <= u.left || u.bottom <= u.top)
        return;
    VxRect<long> part = u;
    u = VxRect<long>(0, 0, 0, 0);
    // A tile emptied (out of the active rectangle) keeps nothing to write.
    if (!tile->m_hasPixels || !tile->m_loadedImage)
        return;
    const VxRect<long>& t = tile->m_rect;
    // The image holds the whole tile, the same as the store but for the part: in a store kept
    // tile by tile, whole rows of it go in one call rather than a call a row.
    if (tile->m_store->GetTileSize().width > 0 && part.bottom - part.top >= kWholeTileRowsFrom &&
        !tile->m_provisional && tile->m_loadedImage->GetWidth() == t.right - t.left) {
        part.left = t.left;
        part.right = t.right;
    }
    tile->m_storeBlank = false;
    tile->m_store->Write(*tile->m_loadedImage,
                         VxRect<long>(part.left - t.left, part.top - t.top, part.right - t.left,
                                      part.bottom - t.top),
                         part.left, part.top);
}

void VxOpenGLTexture::TilePatched(const TilePtr& tile, const VxImage& source,
                                  const VxRect<long>& rect, long x, long y, bool unstored)
{
    VxImage* loaded = tile->m_loadedImage.get();
    // Only pixels the store keeps byte for byte are copied as they are; a provisional tile
    // holds nothing of its own.
    if (!PatchesInMemory(tile, source)) {
        TileWritten(tile);
        return;
    }
    const VxRect<long>& t = tile->m_rect;
    VxRect<long> meet;
    if (!meet.Intersect(VxRect<long>(x, y, x + rect.right - rect.left, y + rect.bottom - rect.top),
                        t) ||
        meet.left >= meet.right || meet.top >= meet.bottom)
        return;
    CopyRegion(source,
               VxRect<long>(rect.left + meet.left - x, rect.top + meet.top - y,
                            rect.left + meet.right - x, rect.top + meet.bottom - y),
               *loaded, meet.left - t.left, meet.top - t.top);
    if (unstored) {
        Include(tile->m_unstored, meet);
    }
    // A read under way may have taken the pixels before the change.
    VxTileReadAhead::Drop(tile->m_reading);
    tile->m_reading.reset();
    // A prepared image of the tile's own, for the current render model, takes the change
    // where it lies when the tile is next drawn or uploaded (CatchUpPrepared).
    auto* shared = VxSharedOpenGLContext::GetInstance();
    if (tile->m_loadedGLImage && tile->m_loadedGLImage.use_count() == 1 && tile->m_renderProfile &&
        tile->m_renderProfile == shared->GetRenderProfile() &&
        tile->m_renderMode == shared->GetRenderMode()) {
        const VxRect<long> changed(meet.left - t.left, meet.top - t.top, meet.right - t.left,
                                   meet.bottom - t.top);
        Include(tile->m_unprepared, changed);
        return;
    }
    tile->m_uploadPending = false;
    // The prepared copy is made again from the patched pixels, and loaded into the texture,
    // at the tile's next draw (ValidateTileInMemory); until then nothing uploads the old one.
    tile->m_renderProfile.reset();
}

void VxOpenGLTexture::CatchUpPrepared(const TilePtr& tile)
{
    const VxRect<long> changed = tile->m_unprepared;
    if (changed.right <= changed.left || changed.bottom <= changed.top)
        return;
    tile->m_unprepared = VxRect<long>(0, 0, 0, 0);
    // Else the whole is prepared again.
    if (!PreparePart(tile, changed))
        tile->m_renderProfile.reset();
}

bool VxOpenGLTexture::PreparePart(const TilePtr& tile, const VxRect<long>& changed)
{
    auto* shared = VxSharedOpenGLContext::GetInstance();
    VxImage* loaded = tile->m_loadedImage.get();
    // A prepared image shared with anyone else (a read's result) is not written.
    if (!loaded || !tile->m_loadedGLImage || tile->m_loadedGLImage.use_count() != 1 ||
        tile->m_provisional || !tile->m_renderProfile ||
        tile->m_renderProfile != shared->GetRenderProfile() ||
        tile->m_renderMode != shared->GetRenderMode())
        return false;
    // The border follows the edge pixels as ValidateTileInMemory makes it.
    const bool edge = changed.left <= 0 || changed.top <= 0 ||
                      changed.right >= loaded->GetWidth() || changed.bottom >= loaded->GetHeight();
    const bool mask = loaded->GetModel().GetColorSpace() == ImageModel::kGray && m_grayAsAlpha;
    if (edge && !mask)
        loaded->FillPadding(false);
    // The prepared image is made from the pixels with their border, (0, 0) being the border's
    // corner: the change is one texel further on, and the border texels beside it go too.
    VxImage view(*loaded, VxRect<long>(-1, -1, loaded->GetWidth() + 1, loaded->GetHeight() + 1));
    const VxRect<long> part(changed.left, changed.top, changed.right + 2, changed.bottom + 2);
    if (!shared->PreparePartForLoading(&view, tile->m_loadedGLImage.get(), part, m_grayAsAlpha))
        return false;
    Include(tile->m_staleTexels, part);
    return true;
}

void VxOpenGLTexture::TileWritten(const TilePtr& tile, bool prepare)
{
    tile->m_hasPixels = true;
    // What the tile held in memory is stale; it is read again when next drawn.
    RemoveTileFromCache(tile);
    DropLoadedImages(tile);
    tile->m_renderProfile.reset();
    if (prepare && PreparedAtOnce(tile))
        ValidateTileInMemory(tile);
}

bool VxOpenGLTexture::PreparedAtOnce(const TilePtr& tile)
{
    return tile->m_glTexture == 0 && ms_loadedTilesSize <= kPrepareAtOnceBelow;
}

void VxOpenGLTexture::HoldPixels(const TilePtr& tile, const boost::shared_ptr<VxImage>& pixels)
{
    RemoveTileFromCache(tile);
    // A read under way is of what the tile held before.
    StopPendingWork(tile);
    tile->m_staleTexels = VxRect<long>(0, 0, 0, 0);
    tile->m_hasPixels = true;
    tile->m_loadedImage = pixels;
    // Replaced whole: what the store lacked of the pixels before no longer matters, and all
    // of the tile goes there when it leaves memory or the store is read for it.
    tile->m_unstored = tile->m_rect;
    // Its prepared image, if it has one of its own, is made again over it.
    tile->m_renderProfile.reset();
    ValidateTileInMemory(tile);
}

// ---------------------------------------------------------------------------------------------
// Region updates

void VxOpenGLTexture::UpdateTexture(const VxImage* image, VxSize<long> offset)
{
    UpdateTextureFrom(image, offset, nullptr);
}

void VxOpenGLTexture::UpdateTexture(const VxImage* image, VxSize<long> offset, const VxImage& full)
{
    UpdateTextureFrom(image, offset, &full);
}

void VxOpenGLTexture::UpdateTextureFrom(const VxImage* image, VxSize<long> offset,
                                        const VxImage* full)
{
    if (!image || m_levels.empty())
        return;
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::UpdateTexture");
    // Levels not drawn yet take their built pixels first; the change then goes over them as
    // over any drawn level.
    FillAllLevels();
    const int n = static_cast<int>(m_levels.size());
    const ImageModel upload = GetBestImageModel(image->GetModel(), m_grayAsAlpha);

    std::unique_ptr<VxImage> owned;
    const VxImage* current = image;
    if (upload != image->GetModel()) {
        owned.reset(new VxImage(*image, VxRect<long>(0, 0, image->GetWidth(), image->GetHeight()),
                                upload, 4));
        current = owned.get();
    }
    // Where level 0's store takes the change, it is written on a second thread while the
    // further levels are reduced here: the reductions read the change from memory and, of the
    // stores, only pixels around it, which the write leaves as they are. Afterwards the further
    // levels' tiles take the change, this thread helps with what is left of the write, and
    // level 0's tiles in memory take the change once it is done. Only where no tile read for a
    // reduction would get its first pixels from the change (every active tile of the levels
    // has some), so that each level reads the same before its own update as after it.
    const boost::shared_ptr<VxTileStore> store0 = m_levels[0].m_store;
    const VxRect<long> whole(0, 0, current->GetWidth(), current->GetHeight());
    bool inMemory = true;
    std::vector<TilePtr> met;
    bool aside = n > 1 && AllTilesActive(0) && current->GetModel() == store0->GetModel();
    if (aside) {
        met = TilesMet(0, *current, offset, inMemory);
        aside = !inMemory;
    }
    for (int level = 0; aside && level + 1 < n; ++level) {
        const auto& grid = m_levels[static_cast<size_t>(level)].m_tiles;
        for (long x = 0; aside && x < static_cast<long>(grid.size()); ++x)
            for (long y = 0; aside && y < static_cast<long>(grid[static_cast<size_t>(x)].size());
                 ++y)
                aside = grid[static_cast<size_t>(x)][static_cast<size_t>(y)]->m_hasPixels ||
                        !IsTileInActiveRect(VxSize<long>(x, y), level);
    }
    // Level 0's store takes the change a band of whole tile rows at a time, each band going to
    // whichever thread asks for the next one: the second thread from the start, this one once
    // the further levels are done. Bands of the store's whole tile rows share no tile, and so
    // no pixel a write of a narrow part reads back. Declared before the write's future, whose
    // end waits for the second thread, so that they outlive that thread's use of them.
    const long bandRows = std::max(
        store0->GetTileSize().height > 0 ? store0->GetTileSize().height : ms_tileSize.height, 1L);
    const long firstBand = offset.height / bandRows;
    const long bandCount =
        (offset.height + current->GetHeight() + bandRows - 1) / bandRows - firstBand;
    std::atomic<long> nextBand{0};
    // Writes bands until none is left; a failed write leaves the rest to the other thread,
    // which stops at its own failure or at the end.
    auto writeBands = [&nextBand, bandCount, firstBand, bandRows, store0, current, offset] {
        for (long k = nextBand++; k < bandCount; k = nextBand++) {
            const long top = std::max((firstBand + k) * bandRows, offset.height);
            const long bottom = std::min((firstBand + k + 1) * bandRows,
                                         offset.height + long(current->GetHeight()));
            const VxRect<long> rows(0, top - offset.height, current->GetWidth(),
                                    bottom - offset.height);
            WriteStore(*store0, *current, rows, offset.width, top);
        }
    };
    std::future<void> level0Written;
    if (aside) {
        for (const TilePtr& tile : met) {
            FlushTile(tile);
            tile->m_storeBlank = false;
        }
        try {
            level0Written = std::async(std::launch::async, writeBands);
        } catch (const std::system_error&) {
            writeBands();
        }
    } else {
        UpdateTextureLevel(0, current, offset);
    }
    // With level 0 aside, the further levels' new pixels (and where they go) until the tiles
    // take them.
    std::vector<std::pair<std::unique_ptr<VxImage>, VxPoint<long>>> reduced;
    auto tilesTakeChange = [&] {
        if (!aside)
            return;
        // The further levels' tiles and stores first: none of them is level 0's.
        for (size_t k = 0; k < reduced.size(); ++k)
            UpdateTextureLevel(static_cast<int>(k) + 1, reduced[k].first.get(),
                               VxSize<long>(reduced[k].second.x, reduced[k].second.y));
        if (level0Written.valid()) {
            // Should a band fail here, the future's end still waits for the second thread.
            writeBands();
            level0Written.get();
        }
        for (const TilePtr& tile : met)
            TilePatched(tile, *current, whole, offset.width, offset.height, false);
    };

    // Each further level is made again where the change reaches it, reduced from the level
    // before as a whole build reduces it: a reduced pixel takes a row and a column on either
    // side of its own, so the pixels around the change are read back rather than guessed.
    long levelW = static_cast<long>(m_imageSize.width);
    long levelH = static_cast<long>(m_imageSize.height);
    VxRect<long> changed;
    if (!changed.Intersect(VxRect<long>(offset.width, offset.height,
                                        offset.width + image->GetWidth(),
                                        offset.height + image->GetHeight()),
                           VxRect<long>(0, 0, levelW, levelH)) ||
        changed.left >= changed.right || changed.top >= changed.bottom) {
        tilesTakeChange();
        return;
    }
    // The level before as just written: its pixels inside the change, with (0, 0) at
    // written.left / top. A tile it was written to holds them in its store too; they are taken
    // from here rather than read back.
    const VxImage* written = current;
    VxPoint<long> writtenAt(offset.width, offset.height);
    std::unique_ptr<VxImage> part;
    for (int level = 1; level < n; ++level) {
        const long nextW = levelW / 2 + 1, nextH = levelH / 2 + 1;
        // Pixel j of the reduced level covers pixels 2j - 1 to 2j + 1 of the level before.
        const VxRect<long> reach(changed.left / 2, changed.top / 2,
                                 std::min(changed.right / 2 + 1, nextW),
                                 std::min(changed.bottom / 2 + 1, nextH));
        // From one pixel before the first one needed, so that the reduction's own pixels
        // line up (its first row and column are then dropped), or from the level's edge, where
        // the reduction extends the level beyond it as the whole build does.
        const VxRect<long> source(std::max(2 * reach.left - 2, 0L), std::max(2 * reach.top - 2, 0L),
                                  std::min(2 * reach.right, levelW),
                                  std::min(2 * reach.bottom, levelH));
        const long tw = ms_tileSize.width, th = ms_tileSize.height;
        const int below = level - 1;
        const TextureLevel& previous = m_levels[static_cast<size_t>(below)];
        const bool sameBytes = written->GetModel() == previous.m_store->GetModel();
        auto& grid = previous.m_tiles;
        // What tile (x, y) holds of the source; false when nothing.
        auto heldBy = [&](long x, long y, VxRect<long>& held) {
            const TilePtr& tile = grid[static_cast<size_t>(x)][static_cast<size_t>(y)];
            return tile->m_hasPixels &&
                   held.Intersect(VxRect<long>(x * tw, y * th, (x + 1) * tw, (y + 1) * th),
                                  tile->m_rect) &&
                   held.Intersect(held, source) && held.left < held.right && held.top < held.bottom;
        };
        // What tile (x, y) took of the change; false when it took none of it.
        auto freshIn = [&](long x, long y, const VxRect<long>& held, VxRect<long>& fresh) {
            return sameBytes && IsTileInActiveRect(VxSize<long>(x, y), below) &&
                   fresh.Intersect(held, changed) && fresh.left < fresh.right &&
                   fresh.top < fresh.bottom;
        };
        // The tile's pixels of r, placed in target whose top-left is at `at` of the level. A
        // tile in memory holds what its store does (a change patches both): its pixels are
        // copied from there rather than read back.
        auto readHeld = [&](const TilePtr& tile, const VxRect<long>& r, VxImage& target,
                            const VxPoint<long>& at) {
            const VxImage* loaded = tile->m_loadedImage.get();
            if (tile->m_provisional || (loaded && loaded->GetModel() != upload))
                loaded = nullptr;
            if (loaded) {
                CopyRegion(*loaded,
                           VxRect<long>(r.left - tile->m_rect.left, r.top - tile->m_rect.top,
                                        r.right - tile->m_rect.left, r.bottom - tile->m_rect.top),
                           target, r.left - at.x, r.top - at.y);
            } else {
                FlushTile(tile);
                ReadStore(*tile->m_store, r, target, r.left - at.x, r.top - at.y);
            }
        };
        // Around the change, level 0's pixels are full's where full holds them as the store
        // does (in its model, at the texture's size): the parts the tiles hold are copied from
        // there rather than read back.
        const bool aroundInFull = below == 0 && full && full->GetModel() == upload &&
                                  full->GetModel() == previous.m_store->GetModel() &&
                                  full->GetWidth() == long(m_imageSize.width) &&
                                  full->GetHeight() == long(m_imageSize.height);
        auto readAround = [&](const TilePtr& tile, const VxRect<long>& r, VxImage& target,
                              const VxPoint<long>& at) {
            if (aroundInFull)
                CopyRegion(*full, r, target, r.left - at.x, r.top - at.y);
            else
                readHeld(tile, r, target, at);
        };
        // The tiles' parts do not overlap: where they fill the source, nothing is left to
        // start as transparent black; where those that took the change cover it, it is read
        // from memory alone.
        int64_t heldArea = 0, freshArea = 0;
        for (long x = 0; x < static_cast<long>(grid.size()); ++x)
            for (long y = 0; y < static_cast<long>(grid[static_cast<size_t>(x)].size()); ++y) {
                VxRect<long> held, fresh;
                if (!heldBy(x, y, held))
                    continue;
                heldArea += int64_t(held.right - held.left) * (held.bottom - held.top);
                if (freshIn(x, y, held, fresh))
                    freshArea += int64_t(fresh.right - fresh.left) * (fresh.bottom - fresh.top);
            }
        const int32_t sw = static_cast<int32_t>(source.right - source.left);
        const int32_t sh = static_cast<int32_t>(source.bottom - source.top);
        // The level before as written may be the last part: this one is a new image.
        auto made = std::make_unique<VxImage>(
            VxSize<long>(reach.right - reach.left, reach.bottom - reach.top), upload, 4);
        if (freshArea == int64_t(changed.right - changed.left) * (changed.bottom - changed.top) &&
            written->GetModel() == upload) {
            // The whole change is in memory: its rows go to the reduction from there, with
            // only the ring around it (a few pixels wide) read from the tiles, so that no copy
            // of the change's size is made.
            const VxRect<long> ring[4] = {
                VxRect<long>(source.left, source.top, source.right, changed.top),
                VxRect<long>(source.left, changed.bottom, source.right, source.bottom),
                VxRect<long>(source.left, changed.top, changed.left, changed.bottom),
                VxRect<long>(changed.right, changed.top, source.right, changed.bottom)};
            std::unique_ptr<VxImage> strips[4];
            for (int k = 0; k < 4; ++k) {
                const VxRect<long>& r = ring[k];
                if (r.right <= r.left || r.bottom <= r.top)
                    continue;
                strips[k] = std::make_unique<VxImage>(
                    VxSize<long>(r.right - r.left, r.bottom - r.top), upload, 4);
                strips[k]->Clear(0);
                for (long x = 0; x < static_cast<long>(grid.size()); ++x)
                    for (long y = 0; y < static_cast<long>(grid[static_cast<size_t>(x)].size());
                         ++y) {
                        VxRect<long> held, piece;
                        if (heldBy(x, y, held) && piece.Intersect(held, r) &&
                            piece.left < piece.right && piece.top < piece.bottom)
                            readAround(grid[static_cast<size_t>(x)][static_cast<size_t>(y)], piece,
                                       *strips[k], VxPoint<long>(r.left, r.top));
                    }
            }
            const size_t pixelBytes = static_cast<size_t>(upload.GetWidthInBytes(1));
            const size_t leftBytes = static_cast<size_t>(changed.left - source.left) * pixelBytes;
            const size_t middleBytes =
                static_cast<size_t>(changed.right - changed.left) * pixelBytes;
            const size_t rightBytes =
                static_cast<size_t>(source.right - changed.right) * pixelBytes;
            std::vector<unsigned char> line(static_cast<size_t>(sw) * pixelBytes);
            auto row = [&](int32_t y) -> const unsigned char* {
                const long at = source.top + y;
                if (at < changed.top)
                    return strips[0]->GetRow(y);
                if (at >= changed.bottom)
                    return strips[1]->GetRow(static_cast<int32_t>(at - changed.bottom));
                const unsigned char* middle =
                    written->GetPixel(static_cast<int32_t>(changed.left - writtenAt.x),
                                      static_cast<int32_t>(at - writtenAt.y));
                if (leftBytes == 0 && rightBytes == 0)
                    return middle;
                const auto r = static_cast<int32_t>(at - changed.top);
                if (leftBytes)
                    std::memcpy(line.data(), strips[2]->GetRow(r), leftBytes);
                std::memcpy(line.data() + leftBytes, middle, middleBytes);
                if (rightBytes)
                    std::memcpy(line.data() + leftBytes + middleBytes, strips[3]->GetRow(r),
                                rightBytes);
                return line.data();
            };
            ReduceRowsInto(sw, sh, row, source.left, source.top, *made, reach.left, reach.top);
        } else {
            VxImage before(VxSize<long>(sw, sh), upload, 4);
            if (heldArea < int64_t(before.GetWidth()) * before.GetHeight())
                before.Clear(0);
            const VxPoint<long> at(source.left, source.top);
            for (long x = 0; x < static_cast<long>(grid.size()); ++x)
                for (long y = 0; y < static_cast<long>(grid[static_cast<size_t>(x)].size()); ++y) {
                    const TilePtr& tile = grid[static_cast<size_t>(x)][static_cast<size_t>(y)];
                    VxRect<long> held, fresh;
                    if (!heldBy(x, y, held))
                        continue;
                    if (!freshIn(x, y, held, fresh)) {
                        readHeld(tile, held, before, at);
                        continue;
                    }
                    // The tile took the change's pixels: those come from memory, the rest of
                    // what it holds here (up to four strips around them) from its store.
                    CopyRegion(*written,
                               VxRect<long>(fresh.left - writtenAt.x, fresh.top - writtenAt.y,
                                            fresh.right - writtenAt.x, fresh.bottom - writtenAt.y),
                               before, fresh.left - source.left, fresh.top - source.top);
                    const VxRect<long> strips[4] = {
                        VxRect<long>(held.left, held.top, held.right, fresh.top),
                        VxRect<long>(held.left, fresh.bottom, held.right, held.bottom),
                        VxRect<long>(held.left, fresh.top, fresh.left, fresh.bottom),
                        VxRect<long>(fresh.right, fresh.top, held.right, fresh.bottom)};
                    for (const VxRect<long>& strip : strips)
                        if (strip.left < strip.right && strip.top < strip.bottom)
                            readHeld(tile, strip, before, at);
                }
            ReduceInto(before, source.left, source.top, *made, reach.left, reach.top);
        }
        if (aside) {
            written = made.get();
            reduced.emplace_back(std::move(made), VxPoint<long>(reach.left, reach.top));
        } else {
            part = std::move(made);
            UpdateTextureLevel(level, part.get(), VxSize<long>(reach.left, reach.top));
            written = part.get();
        }
        writtenAt = VxPoint<long>(reach.left, reach.top);
        changed = reach;
        levelW = nextW;
        levelH = nextH;
    }
    tilesTakeChange();
}

// ---------------------------------------------------------------------------------------------
// Residency

bool VxOpenGLTexture::IsTileInActiveRect(const VxSize<long>& tile, int level) const
{
    return TileMeetsRect(tile, level, m_activeRect);
}

bool VxOpenGLTexture::TileMeetsRect(const VxSize<long>& tile, int level, const VxRect<long>& rect)
{
    const double f = std::ldexp(1.0, level);
    const long tw = ms_tileSize.width, th = ms_tileSize.height;
    const long left = std::lround(tile.width * tw * f);
    const long top = std::lround(tile.height * th * f);
    const long right = std::lround((tile.width * tw + tw) * f);
    const long bottom = std::lround((tile.height * th + th) * f);
    return std::max(left, rect.left) <= std::min(right, rect.right) &&
           std::max(top, rect.top) <= std::min(bottom, rect.bottom);
}

VxSize<long> VxOpenGLTexture::GetTileForCoords(double s, double t) const
{
    return VxSize<long>(
        static_cast<long>(std::floor(s * m_levelImageSize.width * ms_tileSizeInv.width)),
        static_cast<long>(std::floor(t * m_levelImageSize.height * ms_tileSizeInv.height)));
}

void VxOpenGLTexture::SetLevel(int level)
{
    if (level != -1 && level != m_pyramidLevel) {
        const double f = std::ldexp(1.0, level);
        m_levelImageSize = VxSize<double>(m_imageSize.width / f, m_imageSize.height / f);
    }
    m_pyramidLevel = level;
    FillLevel(level);
}

void VxOpenGLTexture::SetTextureMatrixForTile(const VxSize<long>& tile, double texelsPerPixel)
{
    GLint w = 1, h = 1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    w = std::max(w, 1);
    h = std::max(h, 1);
    GLdouble m[16];
    glGetDoublev(GL_TEXTURE_MATRIX, m);
    const double tw = static_cast<double>(ms_tileSize.width),
                 th = static_cast<double>(ms_tileSize.height);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(1.0 / w, 1.0 / h, 0);
    glScaled(tw * texelsPerPixel / w, th * texelsPerPixel / h, 1);
    glTranslated(static_cast<double>(-tile.width), static_cast<double>(-tile.height), 0);
    glScaled(m_levelImageSize.width / tw, m_levelImageSize.height / th, 1);
    glMultMatrixd(m);
}

double VxOpenGLTexture::PrepareForRender(const VxCube<double>& cube, const VxRect<double>& texRect,
                                         int bias)
{
    if (m_levels.empty()) {
        // Nothing was built: the draw shows nothing and indexes no level.
        m_pyramidLevel = m_fallbackLevel = -1;
        m_levelImageSize = VxSize<double>(0, 0);
        return 1.0;
    }
    GLint vp[4];
    GLdouble mv[16], proj[16];
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    // The level follows how many screen pixels the part of the cube in view covers against
    // the texture's pixels on that part: a part before the near plane would project far out,
    // and one outside the window is not drawn, yet either would ask for the full-size level
    // however small the surface shows. Nothing in view takes the coarsest level.
    const double lo[3] = {cube.left, cube.top, cube.back};
    const double hi[3] = {cube.right, cube.bottom, cube.front};
    double window[4] = {0, 0, 0, 0}, object[4] = {0, 0, 0, 0};
    const bool inView = VxGLMath::ProjectBox(lo, hi, mv, proj, vp, window, object);
    // Screen pixels over texture pixels along one axis, from the share of the cube's extent
    // in view (all of it for a cube without that extent; a part in view without it shows
    // nothing of the texture that way).
    auto ratio = [inView](double screen, double shown, double extent, double texels) {
        const double share = inView && extent != 0.0 ? shown / std::fabs(extent) : 1.0;
        return share > 0.0 ? screen / (share * texels) : 0.0;
    };
    double ratioX = ratio(window[2] - window[0], object[2] - object[0], cube.right - cube.left,
                          (texRect.right - texRect.left) * m_imageSize.width);
    double ratioY = ratio(window[3] - window[1], object[3] - object[1], cube.bottom - cube.top,
                          (texRect.bottom - texRect.top) * m_imageSize.height);
    const int levels = static_cast<int>(m_levels.size());
    int level = 0;
    if (std::isnan(ratioX) || std::isnan(ratioY)) {
        level = 0;
    } else if (!(ratioX >= 0.7 || ratioY >= 0.7)) {
        while (level < levels) {
            ratioX *= 2;
            ratioY *= 2;
            ++level;
            if (ratioX >= 0.7 || ratioY >= 0.7)
                break;
        }
        if (level >= levels)
            level = levels - 1;
    }
    SetLevel(level);
    m_fallbackLevel = bias > 0 ? level + 1 : level;
    const VxSize<long> a = GetTileForCoords(texRect.left, texRect.top);
    const VxSize<long> b = GetTileForCoords(texRect.left, texRect.bottom);
    const VxSize<long> c = GetTileForCoords(texRect.right, texRect.top);
    const VxSize<long> d = GetTileForCoords(texRect.right, texRect.bottom);
    const long cols = std::max({a.width, b.width, c.width, d.width}) -
                      std::min({a.width, b.width, c.width, d.width});
    const long rows = std::max({a.height, b.height, c.height, d.height}) -
                      std::min({a.height, b.height, c.height, d.height});
    return static_cast<double>(std::max(cols, rows) + 1);
}

void VxOpenGLTexture::OptimizeRender(VxRect<long>& range)
{
    if (m_fallbackLevel == m_pyramidLevel || m_pyramidLevel < 0 || m_levels.empty())
        return;
    const auto& grid = m_levels[static_cast<size_t>(m_pyramidLevel)].m_tiles;
    const long columns = static_cast<long>(grid.size());
    const long rows = columns > 0 ? static_cast<long>(grid[0].size()) : 0;
    VxRect<long> c(std::max(range.left, 0L), std::max(range.top, 0L),
                   std::min(range.right, columns - 1), std::min(range.bottom, rows - 1));
    if (c.left > c.right || c.top > c.bottom)
        c = VxRect<long>(0, 0, 0, 0);
    auto* shared = VxSharedOpenGLContext::GetInstance();
    bool allReady = columns > 0 && rows > 0;
    for (long x = c.left; allReady && x <= c.right; ++x)
        for (long y = c.top; allReady && y <= c.bottom; ++y) {
            const TilePtr& t = grid[static_cast<size_t>(x)][static_cast<size_t>(y)];
            allReady = t->m_glTexture != 0 && !t->m_provisional && t->m_renderProfile &&
                       t->m_renderProfile == shared->GetRenderProfile() &&
                       t->m_renderMode == shared->GetRenderMode();
        }
    if (allReady)
        return;
    const int oldLevel = m_pyramidLevel;
    const int level = std::clamp(m_fallbackLevel, 0, static_cast<int>(m_levels.size()) - 1);
    SetLevel(level);
    const long factor = static_cast<long>(std::ldexp(1.0, level - oldLevel));
    if (factor > 1) {
        range.left /= factor;
        range.top /= factor;
        range.right /= factor;
        range.bottom /= factor;
    }
}

bool VxOpenGLTexture::ActivateTile(const VxSize<long>& tile)
{
    const long x = tile.width, y = tile.height;
    if (m_pyramidLevel < 0 || m_pyramidLevel >= static_cast<int>(m_levels.size())) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(ms_transparentTexture));
        SetTextureMatrixForTile(tile);
        return false;
    }
    FillLevel(m_pyramidLevel);
    const auto& grid = m_levels[static_cast<size_t>(m_pyramidLevel)].m_tiles;
    if (x < 0 || x >= static_cast<long>(grid.size()) || y < 0 ||
        y >= static_cast<long>(grid[0].size())) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(ms_transparentTexture));
        SetTextureMatrixForTile(tile);
        return false;
    }
    const TilePtr& t = grid[static_cast<size_t>(x)][static_cast<size_t>(y)];
    if (!IsTileInActiveRect(tile, m_pyramidLevel) || !t->m_hasPixels) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(ms_transparentTexture));
        SetTextureMatrixForTile(tile);
        return true;
    }
    const bool replaced = PrepareFromReadAhead(t, tile);
    const bool reload = ValidateTileInMemory(t) || replaced || t->m_uploadPending;
    t->m_uploadPending = false;
    if (t->m_provisional)
        ++ms_coarserTileDraws;
    const bool fresh = ValidateTileGLTexture(t);
    const VxRect<long> stale = t->m_staleTexels;
    t->m_staleTexels = VxRect<long>(0, 0, 0, 0);
    if (!reload && !fresh) {
        // A texture that holds the prepared image but for a part made again takes that part.
        if (stale.right > stale.left && stale.bottom > stale.top && !t->m_provisional)
            VxOpenGL::LoadGlReadyImagePartToOpenGL(*t->m_loadedGLImage, t->m_glTexture,
                                                   m_grayAsAlpha, stale);
        else
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->m_glTexture));
    } else {
        VxOpenGL::LoadGlReadyImageToOpenGL(t->m_loadedGLImage.get(), t->m_glTexture, m_grayAsAlpha,
                                           true);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(m_minFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(m_magFilter));
    }
    // A provisional texture holds a texel for each pixel of the coarser level.
    SetTextureMatrixForTile(tile, t->m_provisional ? 0.5 : 1.0);
    return true;
}

bool VxOpenGLTexture::ValidateTileInMemory(const TilePtr& tile)
{
    RemoveTileFromCache(tile);
    CatchUpPrepared(tile);
    auto* shared = VxSharedOpenGLContext::GetInstance();
    const bool stampCurrent = tile->m_renderProfile &&
                              tile->m_renderProfile == shared->GetRenderProfile() &&
                              tile->m_renderMode == shared->GetRenderMode();
    bool result = false;
    if (!stampCurrent || !tile->m_loadedGLImage) {
        if (!tile->m_hasPixels)
            return false;
        if (!tile->m_loadedImage) {
            // Read here and now: what the worker would bring is not wanted.
            VxTileReadAhead::Drop(tile->m_reading);
            tile->m_reading.reset();
            tile->m_provisional = false;
            const VxRect<long>& r = tile->m_rect;
            tile->m_loadedImage = NewTileImage(VxSize<long>(r.right - r.left, r.bottom - r.top),
                                               tile->m_store->GetModel(), 1);
            tile->m_store->Read(r, *tile->m_loadedImage, 0, 0);
        }
        VxImage& img = *tile->m_loadedImage;
        tile->m_imageBytes = BufferBytes(img);
        if (img.GetModel().GetColorSpace() == ImageModel::kGray && m_grayAsAlpha)
            img.ClearPadding(0);
        else
            img.FillPadding(false);
        VxImage view(img, VxRect<long>(-1, -1, img.GetWidth() + 1, img.GetHeight() + 1));
        VxImage* reuse =
            tile->m_loadedGLImage.use_count() == 1 ? tile->m_loadedGLImage.get() : nullptr;
        VxImage* prepared = shared->PrepareImageForLoading(&view, reuse, m_grayAsAlpha);
        if (prepared == &view) {
            // The view borrows the tile's pixels, which may change or go; the prepared image
            // is a copy of its own.
            const VxRect<long> all(0, 0, view.GetWidth(), view.GetHeight());
            tile->m_loadedGLImage = NewTileImage(view.GetSize(), view.GetModel(), 0);
            CopyRegion(view, all, *tile->m_loadedGLImage, 0, 0);
        } else if (prepared != reuse) {
            tile->m_loadedGLImage.reset(prepared);
        }
        tile->m_renderProfile = shared->GetRenderProfile();
        tile->m_renderMode = shared->GetRenderMode();
        // A texture the tile has holds the old prepared image: it is loaded again whole.
        tile->m_uploadPending = tile->m_glTexture != 0;
        tile->m_staleTexels = VxRect<long>(0, 0, 0, 0);
        tile->m_unprepared = VxRect<long>(0, 0, 0, 0);
        result = true;
    }
    tile->m_imageBytes = tile->m_loadedImage ? BufferBytes(*tile->m_loadedImage) : 0;
    tile->m_glBytes = BufferBytes(*tile->m_loadedGLImage);
    AddTileToCache(tile);
    return result;
}

bool VxOpenGLTexture::ValidateTileGLTexture(const TilePtr& tile)
{
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::ValidateTileGLTexture");
    if (tile->m_glTexture)
        return false;
    auto newName = [] {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return static_cast<unsigned long>(name);
    };
    if (tile->m_singleTileLevel) {
        tile->m_glTexture = newName();
        return true;
    }
    unsigned long reuse = 0;
    bool spare = false;
    const SpareTexture storage = StorageFor(*tile->m_loadedGLImage, m_grayAsAlpha);
    for (auto it = s_spareTextures.begin(); it != s_spareTextures.end(); ++it)
        if (it->SameStorage(storage)) {
            // Its bytes are the tile's now (counted below).
            reuse = it->name;
            spare = true;
            ms_glTilesSize -= it->bytes;
            s_spareTextures.erase(it);
            break;
        }
    while (!spare && ms_glTilesSize + tile->m_glBytes > ms_maxTileGLMem) {
        // Storage made ahead goes before any tile's texture.
        if (!s_spareTextures.empty()) {
            const GLuint name = s_spareTextures.back().name;
            ms_glTilesSize -= s_spareTextures.back().bytes;
            s_spareTextures.pop_back();
            if (glIsTexture(name))
                glDeleteTextures(1, &name);
            continue;
        }
        if (reuse && glIsTexture(static_cast<GLuint>(reuse))) {
            const GLuint name = static_cast<GLuint>(reuse);
            glDeleteTextures(1, &name);
        }
        reuse = 0;
        while (ms_glTilesBegin && (ms_glTilesBegin->m_singleTileLevel ||
                                   ms_glTilesBegin->m_glTexture == 0 || ms_glTilesBegin == tile))
            ms_glTilesBegin = ms_glTilesBegin->m_next;
        // No tile left to give up its texture: this one goes over the budget rather than the
        // walk running off the list.
        if (!ms_glTilesBegin)
            break;
        const TilePtr victim = ms_glTilesBegin;
        ms_glTilesSize -= victim->m_glBytes;
        reuse = victim->m_glTexture;
        victim->m_glTexture = 0;
    }
    if (reuse == 0)
        reuse = newName();
    tile->m_glTexture = reuse;
    if (tile->m_listed) {
        ms_glTilesSize += tile->m_glBytes;
        if (!ms_glTilesBegin)
            ms_glTilesBegin = tile;
    }
    NotePeaks();
    return true;
}

void VxOpenGLTexture::AddTileToCache(const TilePtr& tile)
{
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::AddTileToCache");
    if (!tile->m_loadedGLImage || tile->m_listed)
        return;
    while (tile->m_imageBytes + tile->m_glBytes + ms_loadedTilesSize > ms_maxLoadedTilesMem) {
        TilePtr victim = ms_loadedTilesBegin;
        while (victim && victim->m_singleTileLevel)
            victim = victim->m_next;
        // Only single-tile levels remain: go over the budget rather than search forever.
        if (!victim)
            break;
        RemoveTileFromCache(victim);
        // Its pixels stay in the level's store; memory keeps nothing of it.
        DropLoadedImages(victim);
        // Its prepared image is gone, so its texture would have to be loaded again anyway;
        // it is freed now instead of lingering uncounted outside the texture budget.
        FreeTextureName(victim->m_glTexture);
    }
    tile->m_prev = ms_loadedTilesEnd;
    if (ms_loadedTilesEnd)
        ms_loadedTilesEnd->m_next = tile;
    ms_loadedTilesEnd = tile;
    if (!ms_loadedTilesBegin)
        ms_loadedTilesBegin = tile;
    tile->m_listed = true;
    ms_loadedTilesSize += tile->m_imageBytes + tile->m_glBytes;
    if (tile->m_glTexture && !tile->m_singleTileLevel) {
        ms_glTilesSize += tile->m_glBytes;
        if (!ms_glTilesBegin)
            ms_glTilesBegin = tile;
    }
    NotePeaks();
}

void VxOpenGLTexture::RemoveTileFromCache(const TilePtr& tile)
{
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::RemoveTileFromCache");
    if (!tile || !tile->m_listed)
        return;
    TilePtr next = tile->m_next;
    TilePtr prev = tile->m_prev.lock();
    if (ms_loadedTilesBegin == tile)
        ms_loadedTilesBegin = next;
    if (ms_loadedTilesEnd == tile)
        ms_loadedTilesEnd = prev;
    if (ms_glTilesBegin == tile)
        ms_glTilesBegin = next;
    if (next)
        next->m_prev = prev;
    if (prev)
        prev->m_next = next;
    tile->m_next.reset();
    tile->m_prev.reset();
    tile->m_listed = false;
    ms_loadedTilesSize -= tile->m_imageBytes + tile->m_glBytes;
    if (tile->m_glTexture && !tile->m_singleTileLevel)
        ms_glTilesSize -= tile->m_glBytes;
}

// ---------------------------------------------------------------------------------------------
// Reading ahead

bool VxOpenGLTexture::ReadsAhead(int level) const
{
    if (level < 0 || level + 1 >= static_cast<int>(m_levels.size()))
        return false;
    switch (ms_readAheadMode) {
    case kReadAheadNever:
        return false;
    case kReadAheadAlways:
        return true;
    case kReadAheadSlowLevels:
        break;
    }
    const auto& store = m_levels[static_cast<size_t>(level)].m_store;
    return store && store->WritesRowsDirect();
}

void VxOpenGLTexture::RequestRead(const TilePtr& tile, bool urgent)
{
    if (tile->m_reading && !tile->m_reading->Dropped()) {
        // Still waiting: asked again, it moves up (see VxTileReadAhead::Queue).
        if (!tile->m_reading->Done() && m_readAhead)
            m_readAhead->Queue(tile->m_reading, urgent);
        return;
    }
    auto job = std::make_shared<VxTileReadAhead::Job>();
    job->store = tile->m_store;
    job->rect = tile->m_rect;
    job->grayAsAlpha = m_grayAsAlpha;
    auto* shared = VxSharedOpenGLContext::GetInstance();
    job->renderProfile = shared->GetRenderProfile();
    job->renderMode = shared->GetRenderMode();
    if (!m_readAhead)
        m_readAhead = VxTileReadAhead::Acquire();
    tile->m_reading = job;
    m_readAhead->Queue(job, urgent);
}

bool VxOpenGLTexture::TakeRead(const TilePtr& tile)
{
    const VxTileReadAhead::JobPtr job = std::move(tile->m_reading);
    tile->m_reading.reset();
    if (job->failed || !job->image) {
        // As without reading ahead: the tile is read when drawn, and the error is the draw's.
        RemoveTileFromCache(tile);
        DropLoadedImages(tile);
        tile->m_renderProfile.reset();
        FreeTextureName(tile->m_glTexture);
        return false;
    }
    // The byte counts stay as they are until the tile is listed again (ValidateTileInMemory).
    auto* shared = VxSharedOpenGLContext::GetInstance();
    const bool current = job->prepared && job->renderProfile == shared->GetRenderProfile() &&
                         job->renderMode == shared->GetRenderMode();
    if (tile->m_provisional && tile->m_loadedGLImage.use_count() == 1 &&
        s_standInImages.size() < kStandInImages)
        s_standInImages.push_back(std::move(tile->m_loadedGLImage));
    tile->m_loadedImage = job->image;
    tile->m_unprepared = VxRect<long>(0, 0, 0, 0);
    tile->m_loadedGLImage = current ? job->prepared : boost::shared_ptr<VxImage>();
    if (current)
        tile->m_renderProfile = job->renderProfile;
    else
        tile->m_renderProfile.reset();
    tile->m_renderMode = job->renderMode;
    tile->m_provisional = false;
    tile->m_uploadPending = true;
    return true;
}

bool VxOpenGLTexture::PrepareFromReadAhead(const TilePtr& tile, const VxSize<long>& position)
{
    if (tile->m_loadedImage || !ReadsAhead(m_pyramidLevel))
        return false;
    auto* shared = VxSharedOpenGLContext::GetInstance();
    const bool stampCurrent = tile->m_renderProfile &&
                              tile->m_renderProfile == shared->GetRenderProfile() &&
                              tile->m_renderMode == shared->GetRenderMode();
    if (!tile->m_provisional && stampCurrent && tile->m_loadedGLImage)
        return false;
    if (tile->m_reading && tile->m_reading->Done())
        return TakeRead(tile);
    bool made = false;
    if (!tile->m_provisional || !stampCurrent || !tile->m_loadedGLImage) {
        made = MakeProvisional(tile, position);
        // No coarser tile to stand in: read here and now, as without reading ahead.
        if (!made)
            return false;
    }
    // Asked for after the coarser tile is in memory, which may have evicted this one.
    RequestRead(tile, true);
    return made;
}

bool VxOpenGLTexture::MakeProvisional(const TilePtr& tile, const VxSize<long>& position)
{
    const int coarse = m_pyramidLevel + 1;
    if (coarse >= static_cast<int>(m_levels.size()))
        return false;
    FillLevel(coarse);
    const auto& grid = m_levels[static_cast<size_t>(coarse)].m_tiles;
    const long cx = position.width / 2, cy = position.height / 2;
    if (cx >= static_cast<long>(grid.size()) || cy >= static_cast<long>(grid[0].size()) ||
        !IsTileInActiveRect(VxSize<long>(cx, cy), coarse))
        return false;
    const TilePtr from = grid[static_cast<size_t>(cx)][static_cast<size_t>(cy)];
    if (!from->m_hasPixels)
        return false;
    // Usually read ahead; else its store keeps whole rows in the page cache, quick to read here.
    if (from->m_reading && from->m_reading->Done())
        TakeRead(from);
    ValidateTileInMemory(from);
    const boost::shared_ptr<VxImage> source = from->m_loadedGLImage;
    if (!source)
        return false;
    // The coarser pixels the tile covers, as they are (the texture matrix blows them up), from
    // the second texel on, with a transparent border. Tiles start on even pixels.
    const VxRect<long>& r = tile->m_rect;
    const long left = r.left / 2, top = r.top / 2;
    const long w = (r.right - 1) / 2 - left + 1, h = (r.bottom - 1) / 2 - top + 1;
    const VxSize<long> size(SmallestPowerOfTwoAtLeast(w + 2), SmallestPowerOfTwoAtLeast(h + 2));
    boost::shared_ptr<VxImage> made;
    for (auto it = s_standInImages.begin(); it != s_standInImages.end(); ++it)
        if ((*it)->GetWidth() == size.width && (*it)->GetHeight() == size.height &&
            (*it)->GetModel() == source->GetModel() && (*it)->GetBorder() == source->GetBorder()) {
            made = std::move(*it);
            s_standInImages.erase(it);
            break;
        }
    if (!made)
        made.reset(new VxImage(size, source->GetModel(), source->GetBorder()));
    made->Clear(0);
    const long sx = left - from->m_rect.left + 1;
    const long cw = std::clamp(source->GetWidth() - sx, 0L, w);
    const size_t bytes = static_cast<size_t>(source->GetModel().GetWidthInBytes(int(cw)));
    for (long j = 0; j < h; ++j) {
        const long sy = top + j - from->m_rect.top + 1;
        if (sy < 0 || sy >= source->GetHeight() || bytes == 0)
            continue;
        std::memcpy(made->GetPixel(1, static_cast<int32_t>(j + 1)),
                    source->GetPixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)), bytes);
    }
    RemoveTileFromCache(tile);
    tile->m_loadedImage.reset();
    tile->m_unprepared = VxRect<long>(0, 0, 0, 0);
    tile->m_loadedGLImage = made;
    auto* shared = VxSharedOpenGLContext::GetInstance();
    tile->m_renderProfile = shared->GetRenderProfile();
    tile->m_renderMode = shared->GetRenderMode();
    tile->m_provisional = true;
    return true;
}

void VxOpenGLTexture::ReadAhead(const VxRect<long>& range)
{
    if (!ReadsAhead(m_pyramidLevel) || range.right < range.left || range.bottom < range.top)
        return;
    // One ring of tiles around those drawn, and further ahead the way the view last moved (a
    // change of the range drawn; it holds while the range stays): at a tile every few frames a
    // pan finds the next ones read, and a fast one still finds them read before they show.
    // The coarser tiles under them too, which stand in for any that are not.
    constexpr long kRing = 1;
    constexpr long kAhead = 2;
    if (m_pyramidLevel != m_readAheadLevel) {
        m_panDirection = VxSize<long>(0, 0);
    } else if (range != m_readAheadRange) {
        const long dx =
            (range.left + range.right) - (m_readAheadRange.left + m_readAheadRange.right);
        const long dy =
            (range.top + range.bottom) - (m_readAheadRange.top + m_readAheadRange.bottom);
        m_panDirection = VxSize<long>((dx > 0) - (dx < 0), (dy > 0) - (dy < 0));
    }
    m_readAheadLevel = m_pyramidLevel;
    m_readAheadRange = range;
    VxRect<long> area(range.left - kRing, range.top - kRing, range.right + kRing,
                      range.bottom + kRing);
    if (m_panDirection.width > 0)
        area.right += kAhead;
    else if (m_panDirection.width < 0)
        area.left -= kAhead;
    if (m_panDirection.height > 0)
        area.bottom += kAhead;
    else if (m_panDirection.height < 0)
        area.top -= kAhead;

    // Tiles of the area that have been read are uploaded ahead too, the nearest first, within a
    // time a draw: a pan then finds them on the GL side, instead of a draw uploading the whole
    // row or column of tiles it brings into view (each upload fills fresh texture memory, the
    // costly part). At least one goes each draw, however slow the renderer. Two milliseconds
    // keep up with a fast pan (a tile's upload takes about half of one on two cores); twice
    // that, the reads that came in together were uploaded in one draw, which took longer by
    // as much.
    constexpr double kUploadAheadMs = 2.0;
    auto* shared = VxSharedOpenGLContext::GetInstance();
    std::vector<TilePtr> around;
    auto visit = [&](int level, const VxRect<long>& cover) {
        const auto& grid = m_levels[static_cast<size_t>(level)].m_tiles;
        const long columns = static_cast<long>(grid.size());
        const long rows = columns > 0 ? static_cast<long>(grid[0].size()) : 0;
        if (level != m_pyramidLevel)
            FillLevel(level);
        // The last wanted first: a request waiting is moved up when asked again, so those asked
        // last are read first. Ahead of the view, the nearest are wanted first; the ring beside
        // and behind it after all of those.
        std::vector<std::pair<long, VxSize<long>>> order;
        for (long x = std::max(cover.left, 0L); x <= std::min(cover.right, columns - 1); ++x)
            for (long y = std::max(cover.top, 0L); y <= std::min(cover.bottom, rows - 1); ++y) {
                long rank = 0;
                if (level == m_pyramidLevel) {
                    rank = std::max(
                        {range.left - x, x - range.right, range.top - y, y - range.bottom, 0L});
                    const bool ahead = (m_panDirection.width > 0 && x > range.right) ||
                                       (m_panDirection.width < 0 && x < range.left) ||
                                       (m_panDirection.height > 0 && y > range.bottom) ||
                                       (m_panDirection.height < 0 && y < range.top);
                    if (rank > 0 && !ahead && (m_panDirection.width || m_panDirection.height))
                        rank += kAhead + kRing;
                }
                order.emplace_back(rank, VxSize<long>(x, y));
            }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [rank, at] : order) {
            const TilePtr& tile =
                grid[static_cast<size_t>(at.width)][static_cast<size_t>(at.height)];
            if (!tile->m_hasPixels || !IsTileInActiveRect(at, level))
                continue;
            const bool drawn = level == m_pyramidLevel && rank == 0;
            const bool stampCurrent = tile->m_renderProfile &&
                                      tile->m_renderProfile == shared->GetRenderProfile() &&
                                      tile->m_renderMode == shared->GetRenderMode();
            const bool inMemory = tile->m_loadedImage ||
                                  (!tile->m_provisional && stampCurrent && tile->m_loadedGLImage);
            if (!inMemory) {
                if (tile->m_reading && tile->m_reading->Done()) {
                    // Into the budget now, rather than held outside it until drawn. A read
                    // that failed waits for the draw of its tile, which reads again and
                    // reports the error: taken here, it would only be asked for again, and
                    // fail again, frame after frame.
                    if (!tile->m_reading->failed && TakeRead(tile))
                        ValidateTileInMemory(tile);
                } else if (!drawn) {
                    // The tiles drawn are asked for as they are drawn, before any other.
                    RequestRead(tile, false);
                }
            }
            if (level == m_pyramidLevel && !drawn)
                around.push_back(tile);
        }
    };
    visit(m_pyramidLevel, area);
    visit(m_pyramidLevel + 1,
          VxRect<long>(area.left / 2, area.top / 2, area.right / 2, area.bottom / 2));
    std::reverse(around.begin(), around.end());
    const auto start = std::chrono::steady_clock::now();
    auto spent = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (const TilePtr& tile : around) {
        if (!UploadAhead(tile))
            continue;
        if (spent() >= kUploadAheadMs)
            break;
    }
    // While the view moves, storage for the tiles it brings in is made ahead, one texture a
    // draw with time left: a draw that meets several new tiles at once then only fills storage
    // that is there. The shape is that of a whole tile drawn now; a still view makes none.
    if ((m_panDirection.width == 0 && m_panDirection.height == 0) ||
        s_spareTextures.size() >= kSpareTextures || spent() >= kUploadAheadMs)
        return;
    const auto& grid = m_levels[static_cast<size_t>(m_pyramidLevel)].m_tiles;
    const long columns = static_cast<long>(grid.size());
    const long rows = columns > 0 ? static_cast<long>(grid[0].size()) : 0;
    VxImage* shape = nullptr;
    for (long x = std::max(range.left, 0L); !shape && x <= std::min(range.right, columns - 1); ++x)
        for (long y = std::max(range.top, 0L); !shape && y <= std::min(range.bottom, rows - 1);
             ++y) {
            VxImage* image =
                grid[static_cast<size_t>(x)][static_cast<size_t>(y)]->m_loadedGLImage.get();
            if (image && image->GetWidth() + 2 * image->GetBorder() == ms_tileSize.width + 2 &&
                image->GetHeight() + 2 * image->GetBorder() == ms_tileSize.height + 2)
                shape = image;
        }
    if (!shape)
        return;
    SpareTexture spare = StorageFor(*shape, m_grayAsAlpha);
    spare.bytes = BufferBytes(*shape);
    // First the texture of a tile the pan has left behind: of those drawn least recently, one of
    // this picture outside the tiles read ahead around the view (on the level shown and the one
    // standing in for it). The tile keeps its pixels in memory and loads them again if drawn
    // again; no fresh memory is made at all once the pan has such tiles behind it. The tiles
    // used last, as many as that area holds, are never taken: another view of the picture may
    // be showing them.
    const long tw = ms_tileSize.width, th = ms_tileSize.height;
    const VxRect<long> coarseArea(area.left / 2, area.top / 2, area.right / 2, area.bottom / 2);
    std::vector<const TextureTile*> recent;
    for (TilePtr t = ms_loadedTilesEnd;
         t && static_cast<long>(recent.size()) <
                  (area.right - area.left + 1) * (area.bottom - area.top + 1);
         t = t->m_prev.lock())
        recent.push_back(t.get());
    int looked = 0;
    for (TilePtr t = ms_glTilesBegin; t && looked < 64; t = t->m_next) {
        if (t->m_singleTileLevel || !t->m_glTexture)
            continue;
        if (std::find(recent.begin(), recent.end(), t.get()) != recent.end())
            break;
        ++looked;
        if (!t->m_loadedGLImage ||
            !StorageFor(*t->m_loadedGLImage, m_grayAsAlpha).SameStorage(spare))
            continue;
        int level = 0;
        while (level < static_cast<int>(m_levels.size()) &&
               m_levels[static_cast<size_t>(level)].m_store != t->m_store)
            ++level;
        if (level == static_cast<int>(m_levels.size()))
            continue;
        const long x = t->m_rect.left / tw, y = t->m_rect.top / th;
        const VxRect<long>* near = level == m_pyramidLevel       ? &area
                                   : level == m_pyramidLevel + 1 ? &coarseArea
                                                                 : nullptr;
        if (near && x >= near->left && x <= near->right && y >= near->top && y <= near->bottom)
            continue;
        spare.name = static_cast<GLuint>(t->m_glTexture);
        spare.bytes = t->m_glBytes;
        t->m_glTexture = 0;
        s_spareTextures.push_back(spare);
        return;
    }
    if (ms_glTilesSize + spare.bytes > ms_maxTileGLMem)
        return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &spare.name);
    glBindTexture(GL_TEXTURE_2D, spare.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Any pixels of the right shape: the tile that takes the storage loads its own over them.
    VxOpenGL::LoadGlReadyImageToOpenGL(shape, spare.name, m_grayAsAlpha, true);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    s_spareTextures.push_back(spare);
    ms_glTilesSize += spare.bytes;
    NotePeaks();
}

bool VxOpenGLTexture::UploadAhead(const TilePtr& tile)
{
    CatchUpPrepared(tile);
    auto* shared = VxSharedOpenGLContext::GetInstance();
    const bool stampCurrent = tile->m_renderProfile &&
                              tile->m_renderProfile == shared->GetRenderProfile() &&
                              tile->m_renderMode == shared->GetRenderMode();
    if (tile->m_provisional || !stampCurrent || !tile->m_loadedGLImage ||
        (tile->m_glTexture && !tile->m_uploadPending))
        return false;
    // The draw under way has its own textures bound: the unit's binding is put back.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    ValidateTileGLTexture(tile);
    VxOpenGL::LoadGlReadyImageToOpenGL(tile->m_loadedGLImage.get(), tile->m_glTexture,
                                       m_grayAsAlpha, true);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(m_minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(m_magFilter));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    tile->m_uploadPending = false;
    tile->m_staleTexels = VxRect<long>(0, 0, 0, 0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Active rectangle

void VxOpenGLTexture::SetActiveRect(VxRect<long> rect, bool release, VxOpenGLTexture* source)
{
    VxOpenGLMutex::CheckHeld("VxOpenGLTexture::SetActiveRect");
    VxSharedOpenGLContext::GetInstance()->SetCurrent();
    const long width = static_cast<long>(m_imageSize.width),
               height = static_cast<long>(m_imageSize.height);
    VxRect<long> r(std::max(rect.left, 0L), std::max(rect.top, 0L), std::min(rect.right, width),
                   std::min(rect.bottom, height));
    if (r.right < r.left || r.bottom < r.top)
        r = VxRect<long>(0, 0, 0, 0);
    if (r == m_activeRect)
        return;
    // A level's store holds the tiles that were active when it was built: each level takes
    // them before the rectangle changes which tiles those are.
    FillAllLevels();
    if (source)
        source->FillAllLevels();
    m_activeRect = r;
    if (!release && !source)
        return;
    for (size_t level = 0; level < m_levels.size(); ++level) {
        auto& grid = m_levels[level].m_tiles;
        for (size_t x = 0; x < grid.size(); ++x)
            for (size_t y = 0; y < grid[x].size(); ++y) {
                const TilePtr& tile = grid[x][y];
                const bool inside = IsTileInActiveRect(VxSize<long>(long(x), long(y)), int(level));
                if (!inside && release && tile->m_hasPixels) {
                    RemoveTileFromCache(tile);
                    tile->m_hasPixels = false;
                    DropLoadedImages(tile);
                    tile->m_renderProfile.reset();
                    FreeTextureName(tile->m_glTexture);
                } else if (inside && source && !tile->m_hasPixels &&
                           level < source->m_levels.size() &&
                           x < source->m_levels[level].m_tiles.size() &&
                           y < source->m_levels[level].m_tiles[x].size()) {
                    const TilePtr& from = source->m_levels[level].m_tiles[x][y];
                    if (!from->m_hasPixels)
                        continue;
                    boost::shared_ptr<VxImage> pixels = source->ReadTileImage(from, int(level));
                    const VxRect<long>& r = tile->m_rect;
                    tile->m_storeBlank = false;
                    tile->m_store->Write(*pixels,
                                         VxRect<long>(0, 0, r.right - r.left, r.bottom - r.top),
                                         r.left, r.top);
                    tile->m_hasPixels = true;
                    tile->m_renderProfile.reset();
                }
            }
    }
}

void VxOpenGLTexture::SetActiveRect(VxRect<long> rect, bool release, const VxImage& image)
{
    const VxRect<long> o = m_activeRect;
    SetActiveRect(rect, release, static_cast<VxOpenGLTexture*>(nullptr));
    const VxRect<long> n = m_activeRect;
    if (n == o)
        return;
    // A tile that comes into the rectangle is made whole: the part of it outside the new
    // rectangle would otherwise keep what its store held when it last left (or nothing).
    // From an empty rectangle every tile comes in, and nothing is left to upload.
    const bool wasEmpty = o.right <= o.left || o.bottom <= o.top;
    RemakeTilesComingIn(wasEmpty ? nullptr : &o, image);
    if (wasEmpty)
        return;
    // What the rectangle gained reaches the tiles that met it before as well.
    const VxRect<long> strips[4] = {
        VxRect<long>(n.left, n.top, n.right, std::min(o.top, n.bottom)),
        VxRect<long>(n.left, std::max(n.top, o.bottom), n.right, n.bottom),
        VxRect<long>(n.left, o.top, std::min(n.right, o.left), o.bottom),
        VxRect<long>(std::max(o.right, n.left), o.top, n.right, o.bottom)};
    for (const VxRect<long>& s : strips) {
        if (s.right - s.left <= 0 || s.bottom - s.top <= 0)
            continue;
        VxImage view(const_cast<VxImage&>(image), s);
        UpdateTexture(&view, VxSize<long>(s.left, s.top));
    }
}

void VxOpenGLTexture::RemakeTilesComingIn(const VxRect<long>* before, const VxImage& image)
{
    const ImageModel upload = GetBestImageModel(image.GetModel(), m_grayAsAlpha);
    const long tw = ms_tileSize.width, th = ms_tileSize.height;
    long levelW = static_cast<long>(m_imageSize.width);
    long levelH = static_cast<long>(m_imageSize.height);
    // The pixels just written to the tiles made on the level before, and on this one, by
    // tile: the next level is reduced from them in memory rather than from what its store
    // gives back of them. The image itself stands for level 0 in its own model.
    struct Made
    {
        const VxImage* pixels = nullptr;
        VxPoint<long> at;
        boost::shared_ptr<VxImage> owned;
        // All zero (and left so in a store never written).
        bool zero = false;
        // Where the tile's pixels may not be zero, in the level's pixels: outside it they are.
        VxRect<long> bound;
    };
    std::map<std::pair<long, long>, Made> madeBelow, madeHere;
    // With further levels, level 0's store takes its tiles' pixels on a second thread while
    // this one goes on to the next tiles and the further levels, which it reduces from the
    // image in memory. Nothing else here writes or reads those tiles' parts of the store: a
    // reduction reads it only for tiles not coming in, and a tile prepared at once takes its
    // pixels from memory too. Everything else about the tiles is done here, as without.
    // Only pixels the store keeps as they are go there, with no colour conversion.
    std::optional<StoreWriter> level0;
    if (m_levels.size() > 1 && image.GetWidth() >= levelW && image.GetHeight() >= levelH &&
        upload == m_levels[0].m_store->GetModel())
        level0.emplace(m_levels[0].m_store);
    // As UpdateTile, with the store write of source's rect, the image or an image of its own
    // (owned), left to the second thread.
    auto updateLevel0 = [&](const TilePtr& tile, const VxRect<long>& rect, const VxImage& source,
                            const boost::shared_ptr<VxImage>& owned, VxPoint<long> at) {
        TileWrite write;
        if (!PlanTileWrite(tile, rect, source, write))
            return false;
        if (write.inMemory) {
            TilePatched(tile, source, write.clipped, write.x, write.y, true);
            return write.zero;
        }
        if (!write.zero) {
            // A view of the image goes as the image's rectangle: the view is gone by then.
            const VxRect<long>& p = write.part;
            const VxImage& from = owned ? source : image;
            level0->Add(from, owned,
                        VxRect<long>(p.left + at.x, p.top + at.y, p.right + at.x, p.bottom + at.y),
                        write.x, write.y + p.top - write.clipped.top);
        }
        // TilePatched of a tile not held in memory.
        TileWritten(tile, false);
        if (PreparedAtOnce(tile)) {
            // The store is to hold source's pixels over the whole tile, and transparent black
            // past the level's edge where nothing is ever written: the tile takes them from
            // here rather than waiting for the write and reading them back.
            const VxRect<long>& t = tile->m_rect;
            const VxRect<long>& c = write.clipped;
            boost::shared_ptr<VxImage> pixels = NewTileImage(
                VxSize<long>(t.right - t.left, t.bottom - t.top), tile->m_store->GetModel(), 1);
            if (c.left > rect.left || c.top > rect.top || c.right < rect.right ||
                c.bottom < rect.bottom)
                pixels->Clear(0);
            CopyRegion(source, c, *pixels, c.left - rect.left, c.top - rect.top);
            tile->m_loadedImage = std::move(pixels);
            ValidateTileInMemory(tile);
        }
        return write.zero;
    };
    // Level by level, so that a reduced tile is made from the level before as it is now,
    // including the tiles of it just made.
    for (int level = 0; level < static_cast<int>(m_levels.size()); ++level) {
        const long belowW = levelW, belowH = levelH;
        if (level > 0) {
            levelW = levelW / 2 + 1;
            levelH = levelH / 2 + 1;
        }
        auto& grid = m_levels[static_cast<size_t>(level)].m_tiles;
        madeBelow.swap(madeHere);
        madeHere.clear();
        for (long x = 0; x < static_cast<long>(grid.size()); ++x)
            for (long y = 0; y < static_cast<long>(grid[static_cast<size_t>(x)].size()); ++y) {
                const VxSize<long> at(x, y);
                if (!IsTileInActiveRect(at, level) || (before && TileMeetsRect(at, level, *before)))
                    continue;
                const TilePtr& tile = grid[static_cast<size_t>(x)][static_cast<size_t>(y)];
                VxRect<long> r;
                if (!r.Intersect(tile->m_rect, VxRect<long>(0, 0, levelW, levelH)) ||
                    r.left >= r.right || r.top >= r.bottom)
                    continue;
                const VxRect<long> shifted(tile->m_rect.left - r.left, tile->m_rect.top - r.top,
                                           tile->m_rect.right - r.left,
                                           tile->m_rect.bottom - r.top);
                if (level == 0) {
                    VxImage view(const_cast<VxImage&>(image), r);
                    if (upload == image.GetModel()) {
                        const bool zero = level0 ? updateLevel0(tile, shifted, view, nullptr,
                                                                VxPoint<long>(r.left, r.top))
                                                 : UpdateTile(tile, shifted, &view);
                        madeHere[{x, y}] = Made{&image, VxPoint<long>(0, 0), nullptr, zero,
                                                zero ? VxRect<long>() : r};
                    } else {
                        boost::shared_ptr<VxImage> part(
                            new VxImage(view, VxRect<long>(0, 0, view.GetWidth(), view.GetHeight()),
                                        upload, 4));
                        const bool zero =
                            level0 ? updateLevel0(tile, shifted, *part, part, VxPoint<long>(0, 0))
                                   : UpdateTile(tile, shifted, part.get());
                        madeHere[{x, y}] = Made{part.get(), VxPoint<long>(r.left, r.top), part,
                                                zero, zero ? VxRect<long>() : r};
                    }
                    continue;
                }
                // Reduced from the level before as a build reduces it: from one pixel before
                // the first one needed (or the level's edge), each reduced pixel taking a row
                // and a column on either side of its own. What no tile of that level holds is
                // transparent black.
                const VxRect<long> source(std::max(2 * r.left - 2, 0L), std::max(2 * r.top - 2, 0L),
                                          std::min(2 * r.right, belowW),
                                          std::min(2 * r.bottom, belowH));
                const auto& below = m_levels[static_cast<size_t>(level - 1)].m_tiles;
                // Calls visit(held, part, made) for each tile of the level before that holds
                // pixels within the source, part being where, made its entry among the tiles just
                // made (madeBelow's end when it is not one), until visit returns false.
                auto eachHeldUnderSource = [&](auto&& visit) {
                    for (long bx = 0; bx < static_cast<long>(below.size()); ++bx)
                        for (long by = 0;
                             by < static_cast<long>(below[static_cast<size_t>(bx)].size()); ++by) {
                            const TilePtr& held =
                                below[static_cast<size_t>(bx)][static_cast<size_t>(by)];
                            VxRect<long> part;
                            if (!held->m_hasPixels ||
                                !part.Intersect(
                                    VxRect<long>(bx * tw, by * th, (bx + 1) * tw, (by + 1) * th),
                                    held->m_rect) ||
                                !part.Intersect(part, source) || part.left >= part.right ||
                                part.top >= part.bottom)
                                continue;
                            if (!visit(held, part, madeBelow.find({bx, by})))
                                return;
                        }
                };
                // Made of zeros alone (tiles just made zero, or holding nothing), the tile is
                // zero: nothing to read or reduce.
                bool zeros = true;
                eachHeldUnderSource([&](const TilePtr&, const VxRect<long>&, auto made) {
                    zeros = made != madeBelow.end() && made->second.zero;
                    return zeros;
                });
                if (zeros) {
                    boost::shared_ptr<VxImage> made(
                        new VxImage(VxSize<long>(r.right - r.left, r.bottom - r.top), upload, 4));
                    made->Clear(0);
                    const bool zero = UpdateTile(tile, shifted, made.get());
                    madeHere[{x, y}] =
                        Made{made.get(), VxPoint<long>(r.left, r.top), made, zero, VxRect<long>()};
                    continue;
                }
                // Where every tile of the level before under the source was just made from one
                // image that holds all of the source (the picture itself, for level 1), the
                // reduction reads its rows there rather than from a copy of them.
                const Made* one = nullptr;
                bool fromOne = true;
                for (long bx = 0; fromOne && bx < static_cast<long>(below.size()); ++bx)
                    for (long by = 0;
                         fromOne && by < static_cast<long>(below[static_cast<size_t>(bx)].size());
                         ++by) {
                        VxRect<long> part;
                        if (!part.Intersect(
                                VxRect<long>(bx * tw, by * th, (bx + 1) * tw, (by + 1) * th),
                                source) ||
                            part.left >= part.right || part.top >= part.bottom)
                            continue;
                        const auto made = madeBelow.find({bx, by});
                        fromOne =
                            below[static_cast<size_t>(bx)][static_cast<size_t>(by)]->m_hasPixels &&
                            made != madeBelow.end() && (!one || made->second.pixels == one->pixels);
                        if (fromOne && !one)
                            one = &made->second;
                    }
                const bool direct = fromOne && one && one->pixels->GetModel() == upload &&
                                    one->at.x <= source.left && one->at.y <= source.top &&
                                    one->at.x + one->pixels->GetWidth() >= source.right &&
                                    one->at.y + one->pixels->GetHeight() >= source.bottom;
                // Otherwise, where every tile under the source that holds pixels was just made,
                // each row of the source is put together from them (zeros between) as the
                // reduction takes it, rather than the whole source copied into fresh memory
                // first.
                struct Piece
                {
                    VxRect<long> part;
                    const Made* made;
                };
                std::vector<Piece> pieces;
                bool fromMade = !direct;
                if (fromMade)
                    eachHeldUnderSource([&](const TilePtr&, const VxRect<long>& part, auto made) {
                        fromMade =
                            made != madeBelow.end() && made->second.pixels->GetModel() == upload;
                        if (fromMade)
                            pieces.push_back(Piece{part, &made->second});
                        return fromMade;
                    });
                // Put together so, the source is zero but where its pieces' pixels may not
                // be: only the tile's pixels within reach of those are reduced (from the
                // source they need, as UpdateTexture reduces a change), the rest being zero
                // as a reduction of zeros is. The same pixels, with less to go through where
                // the tiles around the rectangle are mostly empty.
                VxRect<long> reduced = r, needed = source;
                if (fromMade) {
                    VxRect<long> some(0, 0, 0, 0);
                    for (const Piece& piece : pieces) {
                        VxRect<long> b;
                        if (!b.Intersect(piece.part, piece.made->bound) || b.left >= b.right ||
                            b.top >= b.bottom)
                            continue;
                        some = some.right <= some.left
                                   ? b
                                   : VxRect<long>(std::min(some.left, b.left),
                                                  std::min(some.top, b.top),
                                                  std::max(some.right, b.right),
                                                  std::max(some.bottom, b.bottom));
                    }
                    reduced =
                        VxRect<long>(std::max(r.left, some.left / 2), std::max(r.top, some.top / 2),
                                     std::min(r.right, some.right / 2 + 1),
                                     std::min(r.bottom, some.bottom / 2 + 1));
                    if (some.right <= some.left || reduced.right <= reduced.left ||
                        reduced.bottom <= reduced.top)
                        reduced = VxRect<long>(r.left, r.top, r.left, r.top);
                    needed = VxRect<long>(
                        std::max(2 * reduced.left - 2, 0L), std::max(2 * reduced.top - 2, 0L),
                        std::min(2 * reduced.right, belowW), std::min(2 * reduced.bottom, belowH));
                }
                std::optional<VxImage> copied;
                const VxImage* rows = direct ? one->pixels : nullptr;
                const VxPoint<long> rowsAt =
                    direct ? one->at : VxPoint<long>(source.left, source.top);
                if (!direct && !fromMade) {
                    VxImage& from = copied.emplace(
                        VxSize<long>(source.right - source.left, source.bottom - source.top),
                        upload, 4);
                    rows = &from;
                    from.Clear(0);
                    eachHeldUnderSource(
                        [&](const TilePtr& held, const VxRect<long>& part, auto made) {
                            if (made != madeBelow.end()) {
                                const VxPoint<long>& at = made->second.at;
                                CopyRegion(*made->second.pixels,
                                           VxRect<long>(part.left - at.x, part.top - at.y,
                                                        part.right - at.x, part.bottom - at.y),
                                           from, part.left - source.left, part.top - source.top);
                                return true;
                            }
                            FlushTile(held);
                            ReadStore(*held->m_store, part, from, part.left - source.left,
                                      part.top - source.top);
                            return true;
                        });
                }
                // Made over the tile's whole area, as a tile read from its store holds it (what
                // lies past the level's edge transparent black).
                boost::shared_ptr<VxImage> made =
                    NewTileImage(VxSize<long>(tile->m_rect.right - tile->m_rect.left,
                                              tile->m_rect.bottom - tile->m_rect.top),
                                 upload, 1);
                made->Clear(0);
                const auto left = static_cast<int32_t>(source.left - rowsAt.x);
                const auto top = static_cast<int32_t>(source.top - rowsAt.y);
                const size_t pixelBytes = static_cast<size_t>(upload.GetWidthInBytes(1));
                std::vector<unsigned char> line(
                    fromMade ? static_cast<size_t>(needed.right - needed.left) * pixelBytes : 0);
                auto row = [&](int32_t y) -> const unsigned char* {
                    if (!fromMade)
                        return rows->GetPixel(left, top + y);
                    const long at = needed.top + y;
                    std::memset(line.data(), 0, line.size());
                    for (const Piece& piece : pieces) {
                        VxRect<long> p;
                        if (at < piece.part.top || at >= piece.part.bottom ||
                            !p.Intersect(piece.part, needed) || p.left >= p.right)
                            continue;
                        const VxPoint<long>& origin = piece.made->at;
                        std::memcpy(
                            line.data() + static_cast<size_t>(p.left - needed.left) * pixelBytes,
                            piece.made->pixels->GetPixel(static_cast<int32_t>(p.left - origin.x),
                                                         static_cast<int32_t>(at - origin.y)),
                            static_cast<size_t>(p.right - p.left) * pixelBytes);
                    }
                    return line.data();
                };
                if (reduced.right > reduced.left && reduced.bottom > reduced.top) {
                    VxImage inside(*made,
                                   VxRect<long>(reduced.left - r.left, reduced.top - r.top,
                                                reduced.right - r.left, reduced.bottom - r.top));
                    ReduceRowsInto(static_cast<int32_t>(needed.right - needed.left),
                                   static_cast<int32_t>(needed.bottom - needed.top), row,
                                   needed.left, needed.top, inside, reduced.left, reduced.top);
                }
                const VxRect<long> all(0, 0, made->GetWidth(), made->GetHeight());
                bool zero = false;
                if (tile->m_storeBlank && IsZero(*made, all))
                    zero = UpdateTile(tile, all, made.get());
                else
                    HoldPixels(tile, made);
                madeHere[{x, y}] = Made{made.get(), VxPoint<long>(r.left, r.top), made, zero,
                                        zero ? VxRect<long>() : reduced};
            }
    }
    if (level0)
        level0->Finish();
}

// ---------------------------------------------------------------------------------------------
// Held memory

void VxOpenGLTexture::StopPendingWork(const TilePtr& tile)
{
    VxTileReadAhead::Drop(tile->m_reading);
    tile->m_reading.reset();
    tile->m_provisional = false;
    tile->m_uploadPending = false;
    tile->m_unprepared = VxRect<long>(0, 0, 0, 0);
}

void VxOpenGLTexture::DropLoadedImages(const TilePtr& tile)
{
    FlushTile(tile);
    // A read under way is of pixels that may be about to change, or not wanted any more.
    StopPendingWork(tile);
    tile->m_loadedImage.reset();
    tile->m_loadedGLImage.reset();
    tile->m_imageBytes = 0;
    tile->m_glBytes = 0;
}

boost::shared_ptr<VxImage> VxOpenGLTexture::ReadTileImage(const TilePtr& tile, int) const
{
    if (!tile || !tile->m_hasPixels)
        return boost::shared_ptr<VxImage>();
    FlushTile(tile);
    const VxRect<long>& r = tile->m_rect;
    boost::shared_ptr<VxImage> image(new VxImage(VxSize<long>(r.right - r.left, r.bottom - r.top),
                                                 tile->m_store->GetModel(), 1));
    tile->m_store->Read(r, *image, 0, 0);
    return image;
}

int64_t VxOpenGLTexture::CountHeldImageBytes() const
{
    int64_t bytes = 0;
    for (const auto& level : m_levels)
        for (const auto& column : level.m_tiles)
            for (const auto& tile : column) {
                if (tile->m_loadedImage)
                    bytes += BufferBytes(*tile->m_loadedImage);
                if (tile->m_loadedGLImage)
                    bytes += BufferBytes(*tile->m_loadedGLImage);
            }
    return bytes;
}

int64_t VxOpenGLTexture::CountHeldTextureBytes(bool singleTileLevels) const
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    int64_t bytes = 0;
    for (const auto& level : m_levels)
        for (const auto& column : level.m_tiles)
            for (const auto& tile : column) {
                if (!tile->m_glTexture || tile->m_singleTileLevel != singleTileLevels ||
                    !glIsTexture(static_cast<GLuint>(tile->m_glTexture)))
                    continue;
                glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tile->m_glTexture));
                GLint w = 0, h = 0, bits = 0;
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
                for (GLenum channel : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE,
                                       GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE,
                                       GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE}) {
                    GLint b = 0;
                    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, channel, &b);
                    bits += b;
                }
                bytes += int64_t(w) * h * ((bits + 7) / 8);
            }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Building from a file

void VxOpenGLTexture::InitTexture(const FileLocation& file, bool grayAsAlpha, VxRect<long>* rect)
{
    SeqReaderCreationOptions options;
    options.flags = 0xF4;
    options.quarterTurns = 0;
    std::unique_ptr<ImageFileReader> reader(ImageFileReader::CreateBestReader(options, file, 0));
    const VxRect<long>& bounds = reader->GetImageRect();
    const VxSize<long> size(bounds.right - bounds.left, bounds.bottom - bounds.top);
    std::unique_ptr<VxImage> image(new VxImage(size, reader->GetModel(0), 0));
    // Whatever the reader leaves unwritten is transparent black, not old memory.
    image->Clear(0);
    {
        SeqReaderVxImageOutput output(image.get(), false);
        Transformation transformation(1.0f, 1.0f, 0.0f, 0.0f);
        if (!reader->GetNthFrame(0, &output, &transformation, nullptr))
            throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, FileParams(file));
    }
    reader.reset();
    InitTexture(image.get(), grayAsAlpha, rect);
}
