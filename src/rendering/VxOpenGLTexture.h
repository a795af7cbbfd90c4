#pragma once
// An image of any size drawn as if it were one texture: a pyramid of levels (level 0 full
// size, each further level half as wide and high), each cut into tiles no larger than half
// the renderer's largest texture, every tile its own power-of-two GL texture with a one-pixel
// border. Only the tiles in use are prepared and resident, within two process-wide budgets:
// memory for the tiles' images and texture memory for their textures, both least recently
// used first.
//
// The tiles' pixels live in each level's scratch store (VxTileStore), not in memory: a tile
// reads its rectangle when it becomes resident, and an evicted tile holds no pixels. The
// memory budget bounds what resident tiles hold (their pixels and their prepared copies).
//
// Building: level 0 is written while a worker makes every further level from one sweep over
// the picture, straight into the levels' stores; no level is held in memory. A level's tiles
// take its pixels when a draw first needs the level. The worker makes pixels only; the tiles,
// the resident list and GL are this thread's.
//
// Reading ahead: where a level's store is slow to read (written past the page cache), a draw
// does not wait for a tile's pixels. A worker (VxTileReadAhead) reads the tiles a frame shows
// and those around them; a tile still being read is drawn from the next coarser level, blown
// up, and takes its own pixels at the first draw after they have arrived. Of those around that
// have been read, a few a draw are uploaded ahead, so that a pan spreads its uploads over its
// frames.
//
// No lock of its own: every operation that builds, updates, draws or deletes a texture runs
// with the global rendering lock held by its caller (VxOpenGLMutex), which alone guards the
// process-wide resident list and byte counts, and with a context of the shared texture space
// current. Builds with checks abort a call made without the lock.

#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"
#include "rendering/VxTileReadAhead.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class FileLocation;
class VxColorProfile;
class VxImage;
class VxTileStore;

class VxOpenGLTexture
{
public:
    struct TextureTile
    {
        TextureTile();
        ~TextureTile();
        TextureTile(const TextureTile&) = delete;
        TextureTile& operator=(const TextureTile&) = delete;

        // Whether the tile has received pixels; they are in its level's store.
        bool m_hasPixels = false;
        // Whether nothing was ever written to the tile's part of its store, which then reads
        // as transparent black: zeros coming in need not be written.
        bool m_storeBlank = false;
        boost::shared_ptr<VxTileStore> m_store;
        // The tile's area in its level's pixels (the last column and row cut to a power of two
        // with the border).
        VxRect<long> m_rect;
        // Held while the tile is resident: its pixels with a border of one pixel, and the same
        // in the render colour model at a power-of-two size.
        boost::shared_ptr<VxImage> m_loadedImage;
        boost::shared_ptr<VxImage> m_loadedGLImage;
        unsigned long m_glTexture = 0;
        boost::shared_ptr<VxColorProfile> m_renderProfile;
        int m_renderMode = 0;
        // The resident list. The link back is weak, so that neighbours never keep each other
        // alive.
        boost::shared_ptr<TextureTile> m_next;
        boost::weak_ptr<TextureTile> m_prev;
        bool m_listed = false;
        int64_t m_imageBytes = 0;
        int64_t m_glBytes = 0;
        bool m_singleTileLevel = false;
        // The read of the tile's pixels asked of the worker, until taken or given up.
        VxTileReadAhead::JobPtr m_reading;
        // The prepared image (and texture) stand in for the tile's own pixels: blown up from
        // the next coarser level while those are read.
        bool m_provisional = false;
        // The prepared image has changed since the texture was last loaded.
        bool m_uploadPending = false;
        // The part of the tile (level pixels) whose change its image in memory holds but its
        // store does not yet: written there before anything reads the store for the tile or
        // the image goes (FlushTile).
        VxRect<long> m_unstored{0, 0, 0, 0};
        // The part of the tile's image in memory (its pixels, border left out) changed since
        // the prepared image was made: made again there before the prepared image is used.
        VxRect<long> m_unprepared{0, 0, 0, 0};
        // The part of the prepared image (texels) made again since the texture was last
        // loaded: only it goes to the texture at the tile's next draw, unless the whole does.
        VxRect<long> m_staleTexels{0, 0, 0, 0};
    };
    typedef boost::shared_ptr<TextureTile> TilePtr;

    struct TextureLevel
    {
        // Columns (x) first, rows (y) second.
        std::vector<std::vector<TilePtr>> m_tiles;
        boost::shared_ptr<VxTileStore> m_store;
        // Whether the level's tiles have taken the pixels of its store; until then they hold
        // none and the level is drawn by nobody.
        bool m_filled = false;
    };

    VxOpenGLTexture();
    virtual ~VxOpenGLTexture();
    VxOpenGLTexture(const VxOpenGLTexture&) = delete;
    VxOpenGLTexture& operator=(const VxOpenGLTexture&) = delete;

    // Builds the levels from the image; rect (null: the whole image) is the part held
    // resident. An empty rect says the image is all zero (a clear mask): nothing is reduced,
    // and every tile reads transparent black. Returns once every level is in its store and
    // nothing more is read of the image; a level's tiles take their pixels when first drawn
    // (FillLevel).
    virtual void InitTexture(const VxImage* image, bool grayAsAlpha, VxRect<long>* rect);
    // Builds the texture from the first frame of a picture file, read at full size. Throws
    // when no reader takes the file or the frame cannot be read.
    virtual void InitTexture(const FileLocation& file, bool grayAsAlpha, VxRect<long>* rect);
    // Builds the texture of the whole image, which differs from the one like was built from
    // only inside changed (level-0 pixels), from like's stored levels: each level's store is
    // made over like's, so that only what the change reaches is stored again. False, with the
    // texture left to be built by InitTexture, where like was built differently (another size,
    // model or kind, or only a part of its image held).
    bool InitTextureLike(VxOpenGLTexture& like, const VxImage& image, bool grayAsAlpha,
                         const VxRect<long>& changed);
    // Replaces the pixels of the region whose top-left pixel is at offset (width: left,
    // height: top, level-0 pixels) on every level.
    virtual void UpdateTexture(const VxImage* image, VxSize<long> offset);
    // The same for a change that is the part at offset of full, the texture's image as it now
    // is: the pixels around the change that the first reduction needs are taken from full
    // rather than read back from level 0's store.
    void UpdateTexture(const VxImage* image, VxSize<long> offset, const VxImage& full);
    // Binds tile (column, row) of the current level on the active unit and pushes the texture
    // matrix that maps the image's coordinates into it; false for a tile outside the grid.
    virtual bool ActivateTile(const VxSize<long>& tile);

    void SetParameter(unsigned long pname, long param);

    // Gives a level's tiles the pixels of its store unless that is done. Drawing calls it for
    // the level it shows.
    void FillLevel(int level);
    void FillAllLevels();
    bool IsLevelFilled(int level) const;

    // After a build from image, for a texture that replaces like (a texture of an image of
    // the same size) for some of its drawers, image differing from like's only inside changed
    // (level-0 pixels): where like was last drawn from level 0, the level-0 tiles whose
    // counterparts in like are held now, those the views show, are made ready to draw. Away
    // from changed a tile shares the prepared copy of its counterpart, the same bytes; near it,
    // it takes its pixels from image, as a draw would read them from the store. Drawn next,
    // neither is read back from the store nor stood in for from the coarser level.
    // Of the coarser levels, the tiles like holds prepared are made ready too (their level
    // taking its store's pixels first): away from the change they share like's prepared copy;
    // near it they take copies of like's pixels and prepared copy, and the part the change
    // reaches is read from the store and prepared again.
    void PrepareTilesLike(const VxOpenGLTexture& like, const VxImage& image,
                          const VxRect<long>& changed);

    // With base, the level's store is made over it (which must have the level's shape).
    void InitTextureLevel(int level, const boost::shared_ptr<VxTileStore>& base = nullptr);
    void UpdateTextureLevel(int level, const VxImage* image, VxSize<long> offset);
    // True when the tile's store, never written, was left as it was because the pixels are
    // all zero (the store reads them back as such).
    bool UpdateTile(const TilePtr& tile, VxRect<long> rect, const VxImage* image);

    VxSize<double> GetImageSize(int level) const;
    // A new image of the tile's pixels with their one-pixel border (not filled), read from its
    // level's store; null when the tile has none.
    boost::shared_ptr<VxImage> ReadTileImage(const TilePtr& tile, int level) const;
    // What this texture holds now, counted over every tile, resident or not: the bytes of the
    // tile images in memory, and of the tile textures on the card as the renderer reports
    // their sizes (single-tile levels, which stay outside the texture budget, apart).
    int64_t CountHeldImageBytes() const;
    int64_t CountHeldTextureBytes(bool singleTileLevels) const;
    static ImageModel GetBestImageModel(const ImageModel& model, bool grayAsAlpha);

    // Residency and drawing preparation.
    bool IsTileInActiveRect(const VxSize<long>& tile, int level) const;
    VxSize<long> GetTileForCoords(double s, double t) const;
    void SetTextureMatrixForTile(const VxSize<long>& tile, double texelsPerPixel = 1.0);
    double PrepareForRender(const VxCube<double>& cube, const VxRect<double>& texRect, int bias);
    void OptimizeRender(VxRect<long>& tileRange);
    bool ValidateTileInMemory(const TilePtr& tile);
    // Takes what the worker has read of the tiles in range (tiles of the current level) and
    // those around it, and asks it for the rest of those around, further ahead the way the
    // range last moved; the tiles in range are asked for as they are drawn. Uploads those around
    // that are in memory, the nearest first, for a few milliseconds. Nothing where the level is
    // not read ahead.
    void ReadAhead(const VxRect<long>& range);
    bool ValidateTileGLTexture(const TilePtr& tile);
    static void AddTileToCache(const TilePtr& tile);
    static void RemoveTileFromCache(const TilePtr& tile);
    void SetActiveRect(VxRect<long> rect, bool release, VxOpenGLTexture* source);
    void SetActiveRect(VxRect<long> rect, bool release, const VxImage& image);

    int GetPyramidLevel() const { return m_pyramidLevel; }
    int GetFallbackLevel() const { return m_fallbackLevel; }
    int GetLevelCount() const { return static_cast<int>(m_levels.size()); }
    const TextureLevel& GetLevel(int level) const { return m_levels[static_cast<size_t>(level)]; }
    VxRect<long> GetActiveRect() const { return m_activeRect; }
    unsigned long GetMinFilter() const { return m_minFilter; }
    unsigned long GetMagFilter() const { return m_magFilter; }

    // Set-up of the process, and the budgets. Tiles get 0.7 of the renderer's texture memory
    // (a setting, 256 MiB by default), at least 16 MiB; the memory budget (524,288,000 bytes
    // by default) bounds the images that resident tiles hold.
    static void InitVxOpenGLTexture();
    static void SetRendererTextureMemory(int64_t bytes);
    static VxSize<long> GetTileSize() { return ms_tileSize; }
    // For tests of the geometry on renderers of other sizes; 0 or less restores the
    // renderer's own.
    static void OverrideMaxTextureSize(long size);
    static void SetTextureMemoryBudget(int64_t bytes);
    static int64_t GetTextureMemoryBudget();
    static void SetTileMemoryBudget(int64_t bytes);
    static int64_t GetTileMemoryBudget();
    static int64_t GetLoadedTilesSize() { return ms_loadedTilesSize; }
    static int64_t GetGLTilesSize() { return ms_glTilesSize; }
    // The largest sums seen since the last reset, and the tiles alive in the process.
    static void ResetBudgetPeaks();
    static int64_t GetPeakLoadedTilesSize() { return ms_peakLoadedTilesSize; }
    static int64_t GetPeakGLTilesSize() { return ms_peakGLTilesSize; }
    static long GetLiveTileCount();
    // When levels are read ahead: never, where a level's store is slow to read (the default),
    // or always (for tests of small textures).
    enum ReadAheadMode
    {
        kReadAheadNever,
        kReadAheadSlowLevels,
        kReadAheadAlways,
    };
    static void SetReadAheadMode(ReadAheadMode mode);
    // How many times a tile has been drawn from the coarser level in the process.
    static uint64_t GetCoarserTileDraws() { return ms_coarserTileDraws; }

protected:
    int m_pyramidLevel = 0;
    int m_fallbackLevel = 0;
    VxSize<double> m_imageSize{0, 0};
    VxSize<double> m_levelImageSize{0, 0};
    VxRect<long> m_activeRect{0, 0, 0, 0};
    std::vector<TextureLevel> m_levels;
    bool m_grayAsAlpha = false;
    ImageModel m_uploadModel;
    unsigned long m_minFilter;
    unsigned long m_magFilter;
    unsigned long m_wrapS;
    unsigned long m_wrapT;

private:
    // UpdateTexture, with full or without (nullptr).
    void UpdateTextureFrom(const VxImage* image, VxSize<long> offset, const VxImage* full);
    void ReleaseAllTiles();
    void SetLevel(int level);
    static void NotePeaks();
    static void DropLoadedImages(const TilePtr& tile);
    // Forgets what was under way for the tile's pixels: a read, a pending upload or
    // preparation, a stand-in drawn from the coarser level.
    static void StopPendingWork(const TilePtr& tile);
    // Writes to the tile's store what its image in memory holds and the store does not.
    static void FlushTile(const TilePtr& tile);
    // PrepareTilesLike's parts: level 0 from image, and a coarser level given the part of it
    // the change reaches (level pixels).
    void PrepareLevel0TilesLike(const VxOpenGLTexture& like, const VxImage& image,
                                const VxRect<long>& changed);
    void PrepareCoarserTilesLike(const VxOpenGLTexture& like, int level,
                                 const VxRect<long>& reached);
    // Whether the tile holds its pixels in memory in the model of source and its store, so
    // that a change of source reaches them there.
    static bool PatchesInMemory(const TilePtr& tile, const VxImage& source);
    // After new pixels reached the tile's store: what it held is stale. With prepare, the
    // tile is prepared at once while little is resident.
    void TileWritten(const TilePtr& tile, bool prepare = true);
    // What UpdateTile writes of image's rect to the tile's store, and where.
    struct TileWrite
    {
        // rect clipped to the image, and the part of it the store takes (the rows of zeros
        // above and below the rest left out where the store was never written).
        VxRect<long> clipped, part;
        // Where clipped's top-left pixel goes in the level.
        long x = 0, y = 0;
        // The tile takes the change in memory alone (PatchesInMemory).
        bool inMemory = false;
        // Nothing to write: all of it zeros, which the blank store reads back already.
        bool zero = false;
    };
    // UpdateTile up to its store write: the tile's earlier pixels flushed to the store and the
    // store marked written if it is to be. False when rect leaves nothing of image.
    bool PlanTileWrite(const TilePtr& tile, VxRect<long> rect, const VxImage& image,
                       TileWrite& write);
    // Whether TileWritten, with prepare, prepares the tile (reading its store) now.
    static bool PreparedAtOnce(const TilePtr& tile);
    // The tile takes pixels (its whole area with a border, in its store's model) in memory
    // and is made ready to draw; its store gets them when the tile leaves memory or the store
    // is read for it, not now.
    void HoldPixels(const TilePtr& tile, const boost::shared_ptr<VxImage>& pixels);
    // Whether every tile of the level is in the active rectangle (false for a level of none).
    bool AllTilesActive(int level) const;
    // The level's tiles that image, its top-left pixel at offset of the level, meets; inMemory
    // says whether each of them takes it in memory alone (PatchesInMemory).
    std::vector<TilePtr> TilesMet(int level, const VxImage& image, VxSize<long> offset,
                                  bool& inMemory) const;
    // Whether tile (column, row) of the level meets rect (level-0 pixels, edges included).
    static bool TileMeetsRect(const VxSize<long>& tile, int level, const VxRect<long>& rect);
    // Makes every level's tiles that meet the active rectangle but did not meet before (they
    // may hold pixels from when they last met it; null: none met) again from image, as a build
    // would.
    void RemakeTilesComingIn(const VxRect<long>* before, const VxImage& image);
    // After source's rectangle rect (inside source) reached the tile's store with its top-left
    // pixel at (x, y) of the level, or with unstored is to reach it from memory: a tile
    // holding its pixels in memory takes the same pixels there, and only the changed part of
    // its prepared copy and texture is made again; any other tile is as after TileWritten.
    void TilePatched(const TilePtr& tile, const VxImage& source, const VxRect<long>& rect, long x,
                     long y, bool unstored = false);
    // After the part changed (pixels of the tile's image in memory): the same part of its
    // prepared image is made again in place, and marked for the texture; false, nothing done,
    // when the prepared image is not the tile's own or not for the current render model.
    bool PreparePart(const TilePtr& tile, const VxRect<long>& changed);
    // Brings the prepared image up to the tile's pixels where they changed since it was made
    // (m_unprepared): by PreparePart, or else by its being made again whole when next used.
    void CatchUpPrepared(const TilePtr& tile);
    bool ReadsAhead(int level) const;
    // Asks the worker for the tile's pixels unless that is done.
    void RequestRead(const TilePtr& tile, bool urgent);
    // Takes the worker's finished read into the tile; false (the tile holding nothing) when the
    // read failed.
    bool TakeRead(const TilePtr& tile);
    // For tile of the current level, about to be drawn: takes its read if finished, else asks
    // for it and gives the tile a provisional image from the next coarser level. True when the
    // tile's prepared image is new.
    bool PrepareFromReadAhead(const TilePtr& tile, const VxSize<long>& position);
    bool MakeProvisional(const TilePtr& tile, const VxSize<long>& position);
    // Uploads the tile's own prepared pixels, in memory but not yet on the GL side, to its
    // texture outside the draw of the tile; false when there was nothing to upload.
    bool UploadAhead(const TilePtr& tile);

    std::shared_ptr<VxTileReadAhead> m_readAhead;
    // The range of tiles last read ahead around, on which level, and the way it last moved
    // (-1, 0 or 1 a side).
    VxRect<long> m_readAheadRange{0, 0, -1, -1};
    int m_readAheadLevel = -1;
    VxSize<long> m_panDirection{0, 0};

    static VxSize<long> ms_openGlMaxTextureSize;
    static VxSize<long> ms_tileSize;
    static VxSize<double> ms_tileSizeInv;
    static unsigned long ms_transparentTexture;
    static int64_t ms_maxTileGLMem;
    static int64_t ms_maxLoadedTilesMem;
    static int64_t ms_glTilesSize;
    static int64_t ms_loadedTilesSize;
    static int64_t ms_peakGLTilesSize;
    static int64_t ms_peakLoadedTilesSize;
    static TilePtr ms_loadedTilesBegin;
    static TilePtr ms_loadedTilesEnd;
    static TilePtr ms_glTilesBegin;
    static ReadAheadMode ms_readAheadMode;
    static uint64_t ms_coarserTileDraws;
};
