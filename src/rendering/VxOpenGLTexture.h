#pragma once
// An image of any size drawn as if it were one texture: a pyramid of levels (level 0 full
// size, each further level half as wide and high), each cut into tiles no larger than half
// the renderer's largest texture, every tile its own power-of-two GL texture with a one-pixel
// border. Only the tiles in use are prepared and resident, within two process-wide budgets:
// memory for the tiles' images and texture memory for their textures, both least recently
// used first.
//
// The tiles keep their pixels in memory (`m_image`) until file-backed images exist; the
// memory budget then governs the prepared (render-model) copies, which are made again when
// needed.
//
// No lock of its own: all texture operations come from one thread at a time, with a context
// of the shared texture space current (drawing holds the global rendering lock).

#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <vector>

class VxColorProfile;
class VxImage;

class VxOpenGLTexture
{
public:
    struct TextureTile
    {
        TextureTile();
        ~TextureTile();
        TextureTile(const TextureTile&) = delete;
        TextureTile& operator=(const TextureTile&) = delete;

        // The tile's pixels in the upload model with a border of one pixel; empty until the
        // tile receives pixels.
        boost::shared_ptr<VxImage> m_image;
        // The tile with its border in the render colour model at a power-of-two size, held
        // while the tile is resident.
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
    };
    typedef boost::shared_ptr<TextureTile> TilePtr;

    struct TextureLevel
    {
        // Columns (x) first, rows (y) second.
        std::vector<std::vector<TilePtr>> m_tiles;
    };

    VxOpenGLTexture();
    virtual ~VxOpenGLTexture();
    VxOpenGLTexture(const VxOpenGLTexture&) = delete;
    VxOpenGLTexture& operator=(const VxOpenGLTexture&) = delete;

    // Builds all levels from the image; rect (null: the whole image) is the part held
    // resident.
    virtual void InitTexture(const VxImage* image, bool grayAsAlpha, VxRect<long>* rect);
    // Replaces the pixels of the region whose top-left pixel is at offset (width: left,
    // height: top, level-0 pixels) on every level.
    virtual void UpdateTexture(const VxImage* image, VxSize<long> offset);
    // Binds tile (column, row) of the current level on the active unit and pushes the texture
    // matrix that maps the image's coordinates into it; false for a tile outside the grid.
    virtual bool ActivateTile(const VxSize<long>& tile);

    void SetParameter(unsigned long pname, long param);

    void InitTextureLevel(int level);
    void UpdateTextureLevel(int level, const VxImage* image, VxSize<long> offset);
    void UpdateTile(const TilePtr& tile, VxRect<long> rect, const VxImage* image);

    VxSize<double> GetImageSize(int level) const;
    static ImageModel GetBestImageModel(const ImageModel& model, bool grayAsAlpha);

    // Residency and drawing preparation.
    bool IsTileInActiveRect(const VxSize<long>& tile, int level) const;
    VxSize<long> GetTileForCoords(double s, double t) const;
    void SetTextureMatrixForTile(const VxSize<long>& tile);
    double PrepareForRender(const VxCube<double>& cube, const VxRect<double>& texRect, int bias);
    void OptimizeRender(VxRect<long>& tileRange);
    bool ValidateTileInMemory(const TilePtr& tile);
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

    // Set-up of the process, and the budgets. The texture budget is the renderer's texture
    // memory setting (default 256 MiB); the memory budget bounds the resident tile images.
    static void InitVxOpenGLTexture();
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

protected:
    int m_pyramidLevel = 0;
    int m_fallbackLevel = 0;
    VxSize<double> m_imageSize{0, 0};
    VxSize<double> m_levelImageSize{0, 0};
    VxRect<long> m_activeRect{0, 0, 0, 0};
    std::vector<TextureLevel> m_levels;
    bool m_grayAsAlpha = false;
    unsigned long m_minFilter;
    unsigned long m_magFilter;
    unsigned long m_wrapS;
    unsigned long m_wrapT;

private:
    void ReleaseAllTiles();
    void SetLevel(int level);
    static void NotePeaks();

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
};
