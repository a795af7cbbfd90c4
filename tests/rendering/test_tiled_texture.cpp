// Tiled textures: their geometry, level choice and fallback, the active rectangle, region
// updates, and pictures drawn through the recorder within the budgets.

#include "RenderingTestSupport.h"

#include "foundation/FileLocation.h"
#include "foundation/VxException.h"
#include "foundation/VxMatrix3x3.h"
#include "imageio/ImageFileWriterTiff.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators count what they hand out.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using RenderTest::Offscreen;

// A texture that exposes its levels for the geometry tests.
class ProbeTexture : public VxOpenGLTexture
{
public:
    using VxOpenGLTexture::m_activeRect;
    using VxOpenGLTexture::m_fallbackLevel;
    using VxOpenGLTexture::m_pyramidLevel;
    long Columns(int level) const { return long(GetLevel(level).m_tiles.size()); }
    long Rows(int level) const { return long(GetLevel(level).m_tiles[0].size()); }
    const TilePtr& Tile(int level, long x, long y) const
    {
        return GetLevel(level).m_tiles[size_t(x)][size_t(y)];
    }
    // The tile's pixels as its level's store holds them.
    boost::shared_ptr<VxImage> Pixels(int level, long x, long y) const
    {
        return ReadTileImage(Tile(level, x, y), level);
    }
    // Claims a square picture of side w and that many levels, for the level choice.
    void ClaimSize(double w, int levels)
    {
        m_imageSize = VxSize<double>(w, w);
        m_levels.resize(size_t(levels));
    }
};

class TiledTexture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_view = std::make_unique<Offscreen>(64, 64);
        VxOpenGLTexture::OverrideMaxTextureSize(0);
    }
    void TearDown() override
    {
        VxOpenGLTexture::OverrideMaxTextureSize(0);
        VxOpenGLTexture::SetRendererTextureMemory(int64_t(256) * 1024 * 1024);
        VxOpenGLTexture::SetTileMemoryBudget(524288000);
        m_view.reset();
    }
    // Both textures' levels take their stores' pixels; whether they have as many levels.
    static ::testing::AssertionResult SameLevels(ProbeTexture& t, ProbeTexture& whole)
    {
        t.FillAllLevels();
        whole.FillAllLevels();
        if (t.GetLevelCount() != whole.GetLevelCount())
            return ::testing::AssertionFailure()
                   << t.GetLevelCount() << " levels against " << whole.GetLevelCount();
        return ::testing::AssertionSuccess();
    }

    // Whether every tile of every level of t holds what a texture built from alpha with the
    // rectangle rect holds.
    static ::testing::AssertionResult HoldsWhatABuildHolds(ProbeTexture& t, const VxImage& alpha,
                                                           VxRect<long> rect)
    {
        ProbeTexture whole;
        whole.InitTexture(&alpha, true, &rect);
        if (::testing::AssertionResult same = SameLevels(t, whole); !same)
            return same;
        for (int level = 0; level < t.GetLevelCount(); ++level)
            for (long x = 0; x < t.Columns(level); ++x)
                for (long y = 0; y < t.Rows(level); ++y) {
                    const bool has = t.Tile(level, x, y)->m_hasPixels;
                    if (has != whole.Tile(level, x, y)->m_hasPixels)
                        return ::testing::AssertionFailure()
                               << "level " << level << " tile " << x << "," << y
                               << (has ? " has" : " lacks") << " pixels unlike the build's";
                    if (!has)
                        continue;
                    const auto kept = t.Pixels(level, x, y);
                    const auto built = whole.Pixels(level, x, y);
                    for (int32_t row = 0; row < kept->GetHeight(); ++row)
                        if (std::memcmp(kept->GetRow(row), built->GetRow(row),
                                        size_t(kept->GetWidth())) != 0)
                            return ::testing::AssertionFailure() << "level " << level << " tile "
                                                                 << x << "," << y << " row " << row;
                }
        return ::testing::AssertionSuccess();
    }

    // Whether every level of t holds, tile by tile, what a texture built from picture holds
    // in its store.
    static ::testing::AssertionResult HoldsWhatABuildOf(ProbeTexture& t, const VxImage& picture,
                                                        bool mask)
    {
        ProbeTexture whole;
        whole.InitTexture(&picture, mask, nullptr);
        if (::testing::AssertionResult same = SameLevels(t, whole); !same)
            return same;
        for (int level = 0; level < t.GetLevelCount(); ++level)
            for (long x = 0; x < t.Columns(level); ++x)
                for (long y = 0; y < t.Rows(level); ++y) {
                    const auto& tile = t.Tile(level, x, y);
                    const VxRect<long>& r = tile->m_rect;
                    VxImage stored(VxSize<long>(r.right - r.left, r.bottom - r.top),
                                   tile->m_store->GetModel(), 0);
                    tile->m_store->Read(r, stored, 0, 0);
                    const size_t bytes =
                        size_t(stored.GetModel().GetWidthInBytes(stored.GetWidth()));
                    // A tile in memory may hold a change its store does not yet.
                    if (tile->m_loadedImage && !tile->m_provisional)
                        for (int32_t row = 0; row < stored.GetHeight(); ++row)
                            std::memcpy(stored.GetRow(row), tile->m_loadedImage->GetRow(row),
                                        bytes);
                    const auto built = whole.Pixels(level, x, y);
                    for (int32_t row = 0; row < stored.GetHeight(); ++row)
                        if (std::memcmp(stored.GetRow(row), built->GetRow(row), bytes) != 0)
                            return ::testing::AssertionFailure() << "level " << level << " tile "
                                                                 << x << "," << y << " row " << row;
                }
        return ::testing::AssertionSuccess();
    }

    // Textures are built, drawn and deleted under the rendering lock, as frames do.
    VxOpenGLMutex m_lock;
    std::unique_ptr<Offscreen> m_view;
};

TEST(TiledTextureLock, ResidentListChangedWithoutTheRenderingLockIsAFault)
{
    if (!VxOpenGLMutex::ChecksHolders())
        GTEST_SKIP() << "this build does not check the holder";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const VxOpenGLTexture::TilePtr tile(new VxOpenGLTexture::TextureTile());
    EXPECT_DEATH(VxOpenGLTexture::AddTileToCache(tile), "AddTileToCache.*rendering lock");
    EXPECT_DEATH(VxOpenGLTexture::RemoveTileFromCache(tile), "RemoveTileFromCache");
    VxOpenGLTexture texture;
    auto picture = RenderTest::Pattern(8, 8);
    EXPECT_DEATH(texture.InitTexture(picture.get(), false, nullptr), "InitTexture");
    // Held, the same calls go through; the texture goes while it is still held.
    VxOpenGLMutex lock;
    VxOpenGLTexture held;
    held.InitTexture(picture.get(), false, nullptr);
    EXPECT_EQ(held.GetLevelCount(), 1);
}

TEST_F(TiledTexture, TileSizeFollowsTheLargestTexture)
{
    struct Case
    {
        long max, tile;
    } cases[] = {{2048, 510}, {1024, 510}, {16384, 510}, {512, 254}, {256, 126}};
    for (const Case& c : cases) {
        VxOpenGLTexture::OverrideMaxTextureSize(c.max);
        EXPECT_EQ(VxOpenGLTexture::GetTileSize(), VxSize<long>(c.tile, c.tile)) << c.max;
    }
}

TEST_F(TiledTexture, LevelsAndTileGridsOfSeveralSizes)
{
    struct Case
    {
        long w, h;
        int levels;
        long columns0, rows0;
        long lastTexW, lastTexH; // level 0's last tile with its border: a power of two
        bool single;
    } cases[] = {
        {510, 510, 1, 1, 1, 512, 512, true},
        {100, 30, 1, 1, 1, 128, 32, true},
        {1021, 100, 3, 3, 1, 4, 128, false},
        {1019, 100, 2, 2, 1, 512, 128, false}, // last column of 509: right edge + 510
    };
    for (const Case& c : cases) {
        auto image = RenderTest::Pattern(c.w, c.h);
        ProbeTexture t;
        t.InitTexture(image.get(), false, nullptr);
        ASSERT_EQ(t.GetLevelCount(), c.levels) << c.w;
        EXPECT_EQ(t.Columns(0), c.columns0);
        EXPECT_EQ(t.Rows(0), c.rows0);
        const auto& last = t.Tile(0, c.columns0 - 1, c.rows0 - 1);
        const auto lastPixels = t.Pixels(0, c.columns0 - 1, c.rows0 - 1);
        ASSERT_TRUE(lastPixels);
        EXPECT_EQ(lastPixels->GetWidth() + 2, c.lastTexW) << c.w;
        EXPECT_EQ(lastPixels->GetHeight() + 2, c.lastTexH) << c.w;
        EXPECT_EQ(last->m_singleTileLevel, c.single);
        EXPECT_EQ(t.GetActiveRect(), VxRect<long>(0, 0, c.w, c.h));
    }
    ProbeTexture t;
    auto image = RenderTest::Pattern(1000, 600);
    t.InitTexture(image.get(), false, nullptr);
    EXPECT_EQ(t.GetImageSize(2), VxSize<double>(250, 150));
    EXPECT_EQ(t.GetImageSize(-1), VxSize<double>(1000, 600));
    // Outside the image the cut tiles are transparent black.
    const auto cut = t.Pixels(0, 1, 1);
    EXPECT_EQ(cut->GetPixel(cut->GetWidth() - 1, 0)[0], 0);
}

TEST_F(TiledTexture, TilesGetSevenTenthsOfTheTextureMemoryAndAtLeastSixteenMiB)
{
    const int64_t MiB = 1024 * 1024;
    struct Case
    {
        int64_t textureMemory, budget;
    } cases[] = {{256 * MiB, 187904819},
                 {1024 * MiB, 751619276},
                 {20 * MiB, 16 * MiB},
                 {0, 16 * MiB},
                 {-5, 16 * MiB}};
    for (const Case& c : cases) {
        VxOpenGLTexture::SetRendererTextureMemory(c.textureMemory);
        EXPECT_EQ(VxOpenGLTexture::GetTextureMemoryBudget(), c.budget) << c.textureMemory;
    }
    // The tile images' budget is a setting of its own.
    EXPECT_EQ(VxOpenGLTexture::GetTileMemoryBudget(), 524288000);
    VxOpenGLTexture::SetRendererTextureMemory(256 * MiB);
}

TEST_F(TiledTexture, TileModelsAlwaysCarryAlphaExceptMasks)
{
    const ImageModel gray(ImageModel::kGray, ImageModel::kNoAlpha);
    struct Case
    {
        ImageModel given;
        bool mask;
        ImageModel::AlphaType expected;
    } cases[] = {{ImageModel::ms_RGB, false, ImageModel::kAlphaFirst},
                 {ImageModel::ms_RGBA, false, ImageModel::kAlphaFirst},
                 {ImageModel::ms_ARGB, false, ImageModel::kAlphaFirst},
                 {gray, false, ImageModel::kAlphaLast},
                 {gray, true, ImageModel::kNoAlpha},
                 {ImageModel::ms_CMYK, false, ImageModel::kAlphaFirst}};
    for (const Case& c : cases)
        EXPECT_EQ(VxOpenGLTexture::GetBestImageModel(c.given, c.mask).GetAlphaType(), c.expected);
}

TEST_F(TiledTexture, LevelChoiceFollowsTheScreenSize)
{
    // A 10000-pixel-wide texture (as a single grid, no pixels needed for the choice).
    struct Case
    {
        double screen; // pixels the whole image covers
        int levels;
        int expected;
    } cases[] = {{1000, 5, 3}, {1000, 3, 2}, {7000, 5, 0}, {3500, 5, 1}, {6999, 5, 1}};
    for (const Case& c : cases) {
        ProbeTexture t;
        auto image = RenderTest::Pattern(8, 8);
        t.InitTexture(image.get(), false, nullptr);
        t.ClaimSize(10000, c.levels);
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 64, 0, 64, -1, 1);
        VxCube<double> cube;
        cube.right = c.screen;
        cube.bottom = c.screen;
        t.PrepareForRender(cube, VxRect<double>(0, 0, 1, 1), 0);
        EXPECT_EQ(t.GetPyramidLevel(), c.expected) << c.screen << " " << c.levels;
        EXPECT_EQ(t.GetFallbackLevel(), c.expected);
        t.PrepareForRender(cube, VxRect<double>(0, 0, 1, 1), 1);
        EXPECT_EQ(t.GetFallbackLevel(), c.expected + 1);
    }
    m_view->PixelProjection(64, 64);
}

TEST_F(TiledTexture, LevelChoiceCountsOnlyThePartInView)
{
    // Through a frustum whose near plane is one unit from the eye, a box one unit wide covers
    // 32 of the window's 64 pixels where it meets the near plane and 16 two units away. A
    // texture 100 pixels wide over 32 pixels takes level 2, over 16 level 3, over 8 level 4.
    // The last case is a surface 16 units wide and 1 high, 8 units away and turned 60 degrees
    // about the vertical: its near end comes to 1.07 units from the eye, far out past the
    // window's side, and its box would ask for level 0; the 86 % of it in view shows the
    // texture's pixels at about 0.47 a screen pixel, which is level 1.
    struct Case
    {
        double back, front; // the box's depth range, the eye at 0 looking down -z
        int expected;
        double width = 1, height = 1, turn = 0, distance = 0;
    } cases[] = {
        {-2, -1, 2},              // wholly beyond the near plane, its near face on it
        {-4, -2, 3},              // wholly beyond, further away
        {-2, -0.01, 2},           // a corner close to the eye, before the near plane
        {-4, 5, 2},               // reaching behind the eye
        {0.5, 5, 4},              // all of it behind the eye: nothing in view, the coarsest level
        {-0.9, -0.1, 4},          // all of it before the near plane
        {0, 0, 1, 16, 1, 60, 8},  // turned, running out of the window's side
    };
    for (const Case& c : cases) {
        ProbeTexture t;
        auto image = RenderTest::Pattern(8, 8);
        t.InitTexture(image.get(), false, nullptr);
        t.ClaimSize(100, 5);
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslated(0, 0, -c.distance);
        glRotated(c.turn, 0, 1, 0);
        VxCube<double> cube;
        cube.left = -c.width / 2;
        cube.top = -c.height / 2;
        cube.right = c.width / 2;
        cube.bottom = c.height / 2;
        cube.back = c.back;
        cube.front = c.front;
        t.PrepareForRender(cube, VxRect<double>(0, 0, 1, 1), 0);
        EXPECT_EQ(t.GetPyramidLevel(), c.expected) << c.back << " " << c.front << " " << c.turn;
    }
    m_view->PixelProjection(64, 64);
}

TEST_F(TiledTexture, FallbackScalesTheRangeOnlyWhenATileIsNotReady)
{
    auto image = RenderTest::Pattern(2100, 1600);
    ProbeTexture t;
    t.InitTexture(image.get(), false, nullptr);
    // Same levels: nothing changes.
    t.m_pyramidLevel = 0;
    t.m_fallbackLevel = 0;
    VxRect<long> range(2, 1, 5, 3);
    t.OptimizeRender(range);
    EXPECT_EQ(range, VxRect<long>(2, 1, 5, 3));
    // No tile has a texture yet: to the fallback, range halved.
    struct Case
    {
        VxRect<long> given, expected;
    } cases[] = {{{2, 1, 5, 3}, {1, 0, 2, 1}}, {{-1, 0, 3, 2}, {0, 0, 1, 1}}};
    for (const Case& c : cases) {
        t.PrepareForRender(VxCube<double>(), VxRect<double>(0, 0, 1, 1), 0);
        t.m_pyramidLevel = 0;
        t.m_fallbackLevel = 1;
        VxRect<long> r = c.given;
        t.OptimizeRender(r);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(t.GetPyramidLevel(), 1);
    }
    // A fallback beyond the last level stays on the last.
    t.m_pyramidLevel = t.GetLevelCount() - 1;
    t.m_fallbackLevel = t.GetLevelCount();
    VxRect<long> r(0, 0, 0, 0);
    t.OptimizeRender(r);
    EXPECT_EQ(t.GetPyramidLevel(), t.GetLevelCount() - 1);
}

TEST_F(TiledTexture, TileLookupAndActiveRectangle)
{
    auto image = RenderTest::Pattern(250, 250);
    ProbeTexture t;
    t.InitTexture(image.get(), false, nullptr);
    struct Case
    {
        VxRect<long> given, expected;
    } cases[] = {{{-50, -50, 300, 200}, {0, 0, 250, 200}},
                 {{300, 0, 400, 100}, {0, 0, 0, 0}},
                 {{10, 20, 30, 40}, {10, 20, 30, 40}}};
    for (const Case& c : cases) {
        t.SetActiveRect(c.given, false, static_cast<VxOpenGLTexture*>(nullptr));
        EXPECT_EQ(t.GetActiveRect(), c.expected);
    }
    // A tile that only touches the rectangle belongs to it.
    t.SetActiveRect(VxRect<long>(0, 0, 0, 0), false, static_cast<VxOpenGLTexture*>(nullptr));
    EXPECT_TRUE(t.IsTileInActiveRect(VxSize<long>(0, 0), 0));
    EXPECT_FALSE(t.IsTileInActiveRect(VxSize<long>(1, 0), 0));
    // Tile of a coordinate: 1020 wide level, tiles of 510.
    auto wide = RenderTest::Pattern(1020, 8);
    ProbeTexture w;
    w.InitTexture(wide.get(), false, nullptr);
    EXPECT_EQ(w.GetTileForCoords(1.0, 0.5), VxSize<long>(2, 0));
    EXPECT_EQ(w.GetTileForCoords(-0.01, 0.5), VxSize<long>(-1, 0));
    EXPECT_EQ(w.GetTileForCoords(0.5, 0.0), VxSize<long>(1, 0));
}

TEST_F(TiledTexture, ReleasingTheActiveRectangleEmptiesTilesAndGrowingRefillsThem)
{
    auto image = RenderTest::Pattern(1500, 600);
    ProbeTexture t;
    t.InitTexture(image.get(), false, nullptr);
    t.SetActiveRect(VxRect<long>(0, 0, 400, 400), true, static_cast<VxOpenGLTexture*>(nullptr));
    EXPECT_TRUE(t.Tile(0, 0, 0)->m_hasPixels);
    EXPECT_FALSE(t.Tile(0, 2, 0)->m_hasPixels);
    EXPECT_FALSE(t.Tile(0, 0, 1)->m_hasPixels);
    t.SetActiveRect(VxRect<long>(0, 0, 1500, 600), false, *image);
    ASSERT_TRUE(t.Tile(0, 2, 1)->m_hasPixels);
    // The refilled tile holds the image's pixels, converted to alpha first.
    const auto pixels = t.Pixels(0, 2, 1);
    const VxImage& tile = *pixels;
    EXPECT_EQ(std::memcmp(tile.GetPixel(3, 4), image->GetPixel(2 * 510 + 3, 510 + 4), 4), 0);
}

// A tile that leaves the rectangle and comes back into it holds the picture as it is then on
// every level, its part outside the rectangle too: not what its store kept from when it left.
TEST_F(TiledTexture, TilesComingBackIntoTheActiveRectangleHoldThePictureAsItIsThen)
{
    auto image = RenderTest::Pattern(1500, 600);
    ProbeTexture t;
    t.InitTexture(image.get(), false, nullptr);
    t.SetActiveRect(VxRect<long>(0, 0, 400, 400), true, static_cast<VxOpenGLTexture*>(nullptr));
    // The picture changes where no tile in the rectangle reaches, beyond where it grows back.
    for (int32_t y = 540; y < 580; ++y)
        for (int32_t x = 1080; x < 1120; ++x) {
            unsigned char* p = image->GetPixel(x, y);
            p[0] = 255, p[1] = 9, p[2] = 8, p[3] = 7;
        }
    VxRect<long> grown(0, 0, 1050, 600);
    t.SetActiveRect(grown, true, *image);
    ProbeTexture whole;
    whole.InitTexture(image.get(), false, &grown);
    t.FillAllLevels();
    whole.FillAllLevels();
    // Level 0 tile (2, 1) whole; on level 1, tile (1, 0) around the change, where its pixels
    // come from level-0 tile (2, 1) alone.
    struct Case
    {
        int level;
        long x, y;
        VxRect<long> pixels;
    } cases[] = {{0, 2, 1, {0, 0, 480, 90}}, {1, 1, 0, {25, 265, 55, 295}}};
    for (const Case& c : cases) {
        const auto kept = t.Pixels(c.level, c.x, c.y);
        const auto built = whole.Pixels(c.level, c.x, c.y);
        ASSERT_TRUE(kept && built) << "level " << c.level;
        const size_t bytes = size_t(
            kept->GetModel().GetWidthInBytes(static_cast<int>(c.pixels.right - c.pixels.left)));
        for (long y = c.pixels.top; y < c.pixels.bottom; ++y)
            ASSERT_EQ(std::memcmp(kept->GetPixel(int32_t(c.pixels.left), int32_t(y)),
                                  built->GetPixel(int32_t(c.pixels.left), int32_t(y)), bytes),
                      0)
                << "level " << c.level << " row " << y;
    }
}

// An alpha that was clear everywhere takes pixels inside a rectangle: every level's tiles that
// meet it hold what a build of the alpha with that rectangle holds, the coarser ones reduced
// from the tiles just made. A rectangle that starts one row into a row of tiles leaves the
// tiles above it out: a coarser tile over both is reduced from nothing there and, from the
// rectangle's first row on, from pixels that are not zero.
TEST_F(TiledTexture, AnAlphaGrownFromNothingHoldsOnEveryLevelWhatABuildOfItsRectangleHolds)
{
    for (const VxRect<long>& grown :
         {VxRect<long>(300, 200, 1200, 900), VxRect<long>(300, 511, 1200, 1100)}) {
        SCOPED_TRACE(grown.top);
        VxImage alpha(VxSize<long>(1500, 1100), ImageModel::ms_GRAY, 4);
        alpha.Clear(0);
        VxRect<long> rect(0, 0, 0, 0);
        ProbeTexture t;
        t.InitTexture(&alpha, true, &rect);
        rect = grown;
        for (int32_t y = int32_t(rect.top); y < rect.bottom; ++y)
            for (int32_t x = int32_t(rect.left); x < rect.right; ++x)
                alpha.GetRow(y)[x] = static_cast<unsigned char>(1 + (x * 7 + y * 13) % 255);
        t.SetActiveRect(rect, true, alpha);
        ASSERT_EQ(t.GetLevelCount(), 3);
        EXPECT_TRUE(HoldsWhatABuildHolds(t, alpha, rect));
    }
}

// Tiles coming into the rectangle: level 0's store takes them while the coarser levels are
// reduced. Each tile holds on every level what a build with the new rectangle holds, in its
// store and, where it was read into memory at once to be prepared, there too. The picture's
// tiles start and end with zero rows, which a store never written leaves out, so the rest
// goes in lower down.
TEST_F(TiledTexture, TilesComingInHoldWhatABuildHoldsInTheirStoresAndInMemory)
{
    constexpr long kW = 1500, kH = 1100;
    VxImage alpha(VxSize<long>(kW, kH), ImageModel::ms_GRAY, 4);
    // Clear outside the rectangle, as a mask is outside its bounds.
    auto paint = [&](const VxRect<long>& rect) {
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                // Tiles of 510: rows 0-36 and 481-509 of each zero.
                const bool zero = y % 510 < 37 || y % 510 > 480 || x < rect.left ||
                                  x >= rect.right || y < rect.top || y >= rect.bottom;
                alpha.GetRow(y)[x] =
                    zero ? 0 : static_cast<unsigned char>(1 + (x * 7 + y * 13) % 251);
            }
    };
    struct Case
    {
        const char* what;
        VxRect<long> before, after;
        int64_t budget;
    } cases[] = {
        {"from nothing to the whole picture", {0, 0, 0, 0}, {0, 0, kW, kH}, 524288000},
        {"from nothing to a part off the tiles' edges",
         {0, 0, 0, 0},
         {533, 27, 1187, 951},
         524288000},
        // Level 1 is reduced beside the write from tiles of level 0 that were in already.
        {"grown from a part to the whole", {600, 530, 900, 700}, {0, 0, kW, kH}, 524288000},
        {"from nothing, with a budget below one tile", {0, 0, 0, 0}, {0, 0, kW, kH}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VxOpenGLTexture::SetTileMemoryBudget(c.budget);
        VxRect<long> rect = c.before;
        paint(rect);
        ProbeTexture t;
        t.InitTexture(&alpha, true, &rect);
        paint(c.after);
        t.SetActiveRect(c.after, true, alpha);
        ASSERT_EQ(t.GetLevelCount(), 3);
        // What the tiles read into memory hold, before anything is flushed to the stores.
        ProbeTexture whole;
        rect = c.after;
        whole.InitTexture(&alpha, true, &rect);
        whole.FillAllLevels();
        for (int level = 0; level < t.GetLevelCount(); ++level)
            for (long x = 0; x < t.Columns(level); ++x)
                for (long y = 0; y < t.Rows(level); ++y) {
                    const auto& held = t.Tile(level, x, y)->m_loadedImage;
                    if (!held || !t.Tile(level, x, y)->m_hasPixels)
                        continue;
                    const auto built = whole.Pixels(level, x, y);
                    ASSERT_TRUE(built);
                    for (int32_t row = 0; row < built->GetHeight(); ++row)
                        ASSERT_EQ(std::memcmp(held->GetRow(row), built->GetRow(row),
                                              size_t(built->GetWidth())),
                                  0)
                            << "level " << level << " tile " << x << "," << y << " row " << row;
                }
        EXPECT_TRUE(HoldsWhatABuildHolds(t, alpha, c.after));
    }
}

// A mask whose pixels lie in a few spots: the tiles of its rectangle between them are all
// zero. Through edits, a shrink and growing back over tiles that held pixels before, every
// level's tiles read back what a build of the mask with the same rectangle holds. Coarser tiles
// coming into the rectangle are held in memory rather than written to their store: with a
// memory budget too small for any of them they are pushed out at once, and their pixels must
// reach the store then; with either budget, what the texture holds in memory is what the
// budget counts.
TEST_F(TiledTexture, AMaskOfScatteredSpotsReadsBackOnEveryLevelWhatABuildOfItHolds)
{
    for (const int64_t budget : {int64_t(524288000), int64_t(1)}) {
        SCOPED_TRACE(budget);
        VxOpenGLTexture::SetTileMemoryBudget(budget);
        const int64_t counted = VxOpenGLTexture::GetLoadedTilesSize();
        VxImage alpha(VxSize<long>(1500, 1100), ImageModel::ms_GRAY, 4);
        alpha.Clear(0);
        auto paint = [&](const VxRect<long>& r, int value) {
            for (int32_t y = int32_t(r.top); y < r.bottom; ++y)
                for (int32_t x = int32_t(r.left); x < r.right; ++x)
                    alpha.GetRow(y)[x] =
                        static_cast<unsigned char>(value ? value + (x + y) % 7 : 0);
        };
        VxRect<long> rect(0, 0, 0, 0);
        ProbeTexture t;
        t.InitTexture(&alpha, true, &rect);
        t.FillAllLevels();
        for (int level = 0; level < t.GetLevelCount(); ++level)
            if (t.Tile(level, 0, 0)->m_hasPixels) {
                const auto pixels = t.Pixels(level, 0, 0);
                for (int32_t row = 0; row < pixels->GetHeight(); ++row)
                    for (int32_t x = 0; x < pixels->GetWidth(); ++x)
                        ASSERT_EQ(pixels->GetRow(row)[x], 0) << "level " << level;
            }
        // Tiles of 510: the spots are in level-0 tiles (0, 0), (1, 1) and (2, 2). Level 1
        // (751 x 551) has four tiles, split at level-0 pixel 1020 both ways.
        const VxRect<long> corner(20, 20, 60, 60), middle(600, 600, 700, 700),
            far(1400, 1000, 1450, 1050), spread(20, 20, 1450, 1050);
        paint(far, 90);
        struct Step
        {
            const char* what;
            VxRect<long> painted;
            int value;
            // The new rectangle; an empty one: the rectangle stays.
            VxRect<long> rect;
        } steps[] = {
            // With the far spot painted before.
            {"two far spots", corner, 200, spread},
            {"an edit in a tile that was all zero", middle, 150, {}},
            {"the far spot cleared and the rectangle shrunk", far, 0, {20, 20, 700, 700}},
            // The far spot's tile comes back with the spot's place outside the rectangle.
            {"grown back over the tiles that held it, now zero", {}, 0, {20, 20, 1300, 1000}},
            {"an edit in that tile afterwards", {1100, 900, 1250, 990}, 40, {}},
            // A spot across the corner where four coarser tiles meet, the rectangle growing
            // into the lower two of them.
            {"a spot across coarser tiles' edges",
             {1000, 990, 1040, 1040},
             120,
             {20, 20, 1300, 1040}},
            {"shrunk out of the coarser tiles on the right", {}, 0, {20, 20, 1010, 1040}},
            // What they held changed while they were out.
            {"grown back into them after an edit there", {1100, 1000, 1200, 1100}, 60, spread},
        };
        for (const Step& s : steps) {
            paint(s.painted, s.value);
            // As a sub-layer's mask does: the rectangle first, then the painted part.
            if (s.rect.right > s.rect.left) {
                t.SetActiveRect(s.rect, true, alpha);
                rect = s.rect;
            }
            if (s.painted.right > s.painted.left) {
                VxImage part(alpha, s.painted);
                t.UpdateTexture(&part, VxSize<long>(s.painted.left, s.painted.top));
            }
            ASSERT_EQ(t.GetLevelCount(), 3);
            ASSERT_EQ(t.CountHeldImageBytes(), VxOpenGLTexture::GetLoadedTilesSize() - counted)
                << s.what;
            ASSERT_TRUE(HoldsWhatABuildHolds(t, alpha, rect)) << s.what;
        }
    }
}

TEST_F(TiledTexture, RegionUpdatesReachEveryLevelAlignedOrNot)
{
    auto image = RenderTest::Pattern(1100, 700);
    ProbeTexture t;
    t.InitTexture(image.get(), false, nullptr);
    ASSERT_EQ(t.GetLevelCount(), 3);
    // Unaligned (snapped to 4): old pixels around the new ones survive.
    VxImage patch(VxSize<long>(10, 10), ImageModel::ms_ARGB, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            unsigned char* p = patch.GetPixel(x, y);
            p[0] = 255, p[1] = 1, p[2] = 2, p[3] = 3;
        }
    t.UpdateTexture(&patch, VxSize<long>(5, 7));
    const auto tile0Pixels = t.Pixels(0, 0, 0);
    const VxImage& tile0 = *tile0Pixels;
    EXPECT_EQ(tile0.GetPixel(5, 7)[1], 1);
    EXPECT_EQ(tile0.GetPixel(14, 16)[3], 3);
    EXPECT_EQ(std::memcmp(tile0.GetPixel(4, 4), image->GetPixel(4, 4), 4), 0);
    EXPECT_EQ(std::memcmp(tile0.GetPixel(15, 19), image->GetPixel(15, 19), 4), 0);
    // Level 2 pixel (2, 3) covers level-0 pixels (8..11, 12..15): all patch.
    EXPECT_EQ(t.Pixels(2, 0, 0)->GetPixel(2, 3)[1], 1);
    // Across a tile seam on level 0.
    t.UpdateTexture(&patch, VxSize<long>(506, 508));
    EXPECT_EQ(t.Pixels(0, 1, 1)->GetPixel(0, 0)[2], 2);
    EXPECT_EQ(t.Pixels(0, 0, 0)->GetPixel(509, 509)[2], 2);
}

// A change to part of a picture leaves every level holding what a build of the changed
// picture would: the reduced pixels around the change take the pixels beside it into account,
// as the whole build does, at either parity of its edges and across a tile seam. A mask's
// bottom edge left one reduced row too opaque, which showed as a darker row at a sub-layer's
// tip until the document was read again. Tiles held in memory when the change comes (as drawn
// tiles are) take it there too: what they hold, and what they prepare for upload, is what a
// tile of the whole build reads from its store.
TEST_F(TiledTexture, RegionUpdatesLeaveEveryLevelAsAWholeBuildOfTheChangedPicture)
{
    const ImageModel gray(ImageModel::kGray, ImageModel::kNoAlpha);
    // Tiles held in memory before the change: none, all, or only each level's first (the
    // change then reaches the store and, for the tiles it meets in memory, their pixels there).
    enum Held
    {
        kNone,
        kAll,
        kFirst,
    };
    struct Case
    {
        const char* name;
        bool mask;
        VxRect<long> patch;
        Held held;
    } cases[] = {
        {"mask, odd bottom and right", true, {101, 40, 219, 163}, kNone},
        {"mask, even edges", true, {100, 40, 220, 164}, kNone},
        {"mask, odd top and left", true, {101, 41, 220, 164}, kNone},
        {"mask, across the tile seam", true, {480, 500, 530, 531}, kNone},
        {"mask, at the picture's edges", true, {1043, 651, 1100, 700}, kNone},
        {"colours, odd edges", false, {7, 9, 30, 27}, kNone},
        {"colours, across the tile seam", false, {505, 480, 515, 517}, kNone},
        {"colours, at the picture's edges", false, {1043, 651, 1100, 700}, kNone},
        // Level 1's rows, wider than the picture's half, go through the store's whole rows in
        // several goes.
        {"colours, a band of nearly every row", false, {301, 9, 341, 691}, kNone},
        {"mask in memory, odd edges across the tile seam", true, {101, 481, 519, 531}, kAll},
        {"mask in memory, at the picture's edges", true, {1043, 651, 1100, 700}, kAll},
        {"colours in memory, odd edges across the tile seam", false, {505, 479, 531, 517}, kAll},
        {"colours in memory, at the picture's edges", false, {1043, 651, 1100, 700}, kAll},
        {"mask, first tiles in memory, across the tile seam", true, {101, 481, 519, 531}, kFirst},
        {"colours, first tiles in memory, a tall band", false, {301, 9, 341, 691}, kFirst},
    };
    for (const Case& c : cases) {
        const long w = 1100, h = 700;
        // A picture with a smooth rise, changed to a blotch (as a separated sub-layer's alpha
        // is) in the case's rectangle.
        auto picture = std::make_unique<VxImage>(VxSize<long>(w, h),
                                                 c.mask ? gray : ImageModel::ms_ARGB, 0);
        const int ps = picture->GetModel().GetWidthInBytes(1);
        auto value = [](long x, long y, int s, bool changed) {
            return changed ? static_cast<unsigned char>(255 - (x * 7 + y * 3 + s * 50) % 97)
                           : static_cast<unsigned char>((x + 2 * y + s * 40) % 61);
        };
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int s = 0; s < ps; ++s)
                    picture->GetPixel(x, y)[s] = value(x, y, s, false);
        ProbeTexture updated;
        updated.InitTexture(picture.get(), c.mask, nullptr);
        ASSERT_EQ(updated.GetLevelCount(), 3);
        if (c.held != kNone) {
            updated.FillAllLevels();
            for (int level = 0; level < 3; ++level)
                for (long x = 0; x < updated.Columns(level); ++x)
                    for (long y = 0; y < updated.Rows(level); ++y)
                        if (c.held == kAll || (x == 0 && y == 0))
                            updated.ValidateTileInMemory(updated.Tile(level, x, y));
        }
        const VxRect<long>& r = c.patch;
        VxImage patch(VxSize<long>(r.right - r.left, r.bottom - r.top), picture->GetModel(), 0);
        for (int32_t y = 0; y < patch.GetHeight(); ++y)
            for (int32_t x = 0; x < patch.GetWidth(); ++x)
                for (int s = 0; s < ps; ++s)
                    patch.GetPixel(x, y)[s] = picture->GetPixel(x + int32_t(r.left),
                                                                y + int32_t(r.top))[s] =
                        value(x + r.left, y + r.top, s, true);
        updated.UpdateTexture(&patch, VxSize<long>(r.left, r.top));
        if (c.held != kNone) {
            for (int level = 0; level < 3; ++level)
                for (long x = 0; x < updated.Columns(level); ++x)
                    for (long y = 0; y < updated.Rows(level); ++y) {
                        if (c.held == kFirst && (x != 0 || y != 0))
                            continue;
                        ASSERT_TRUE(updated.Tile(level, x, y)->m_loadedImage)
                            << c.name << ": a tile in memory was dropped to be read again, level "
                            << level << ", tile " << x << "," << y;
                    }
        }
        ProbeTexture whole;
        whole.InitTexture(picture.get(), c.mask, nullptr);
        whole.FillAllLevels();

        for (int level = 0; level < 3; ++level)
            for (long x = 0; x < whole.Columns(level); ++x)
                for (long y = 0; y < whole.Rows(level); ++y) {
                    const auto got = updated.Pixels(level, x, y);
                    const auto want = whole.Pixels(level, x, y);
                    ASSERT_TRUE(got && want);
                    const size_t bytes =
                        size_t(got->GetModel().GetWidthInBytes(got->GetWidth()));
                    for (int32_t row = 0; row < got->GetHeight(); ++row)
                        ASSERT_EQ(std::memcmp(got->GetRow(row), want->GetRow(row), bytes), 0)
                            << c.name << ": level " << level << ", tile " << x << "," << y
                            << ", row " << row;
                    if (c.held == kNone)
                        continue;
                    // In memory: the tile's pixels, border included, and their prepared copy.
                    const auto& mine = updated.Tile(level, x, y);
                    const auto& theirs = whole.Tile(level, x, y);
                    updated.ValidateTileInMemory(mine);
                    whole.ValidateTileInMemory(theirs);
                    ASSERT_TRUE(mine->m_loadedImage && theirs->m_loadedImage);
                    ASSERT_TRUE(mine->m_loadedGLImage && theirs->m_loadedGLImage);
                    const std::pair<const VxImage*, const VxImage*> pairs[] = {
                        {mine->m_loadedImage.get(), theirs->m_loadedImage.get()},
                        {mine->m_loadedGLImage.get(), theirs->m_loadedGLImage.get()}};
                    for (const auto& [a, b] : pairs) {
                        ASSERT_EQ(a->GetModel(), b->GetModel());
                        ASSERT_EQ(a->GetWidth(), b->GetWidth());
                        ASSERT_EQ(a->GetHeight(), b->GetHeight());
                        const int border = std::min(a->GetBorder(), b->GetBorder());
                        const size_t span = size_t(
                            a->GetModel().GetWidthInBytes(a->GetWidth() + 2 * border));
                        for (int32_t row = -border; row < a->GetHeight() + border; ++row)
                            ASSERT_EQ(std::memcmp(a->GetPixel(-border, row),
                                                  b->GetPixel(-border, row), span),
                                      0)
                                << c.name << ": in memory, level " << level << ", tile " << x
                                << "," << y << ", row " << row
                                << (a == mine->m_loadedImage.get() ? "" : " (prepared)");
                    }
                }
    }
}

// The texture of every tile of every level, as GL holds it after the tile is drawn.
std::vector<std::vector<unsigned char>> DrawnTextures(ProbeTexture& t)
{
    std::vector<std::vector<unsigned char>> out;
    for (int level = 0; level < t.GetLevelCount(); ++level) {
        t.m_pyramidLevel = level;
        for (long x = 0; x < t.Columns(level); ++x)
            for (long y = 0; y < t.Rows(level); ++y) {
                t.ActivateTile(VxSize<long>(x, y));
                GLint w = 0, h = 0;
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
                std::vector<unsigned char> texels(size_t(w) * size_t(h) * 4);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
                out.push_back(std::move(texels));
            }
    }
    return out;
}

// Tiles drawn before a change keep their prepared image and texture: the changed part of the
// one is made again and loaded into the other, and the next draw shows what a build of the
// changed picture shows, border texels at tile edges included, after changes one over another.
TEST_F(TiledTexture, DrawnTilesTakeRegionUpdatesAsAWholeBuildOfTheChangedPicture)
{
    const ImageModel gray(ImageModel::kGray, ImageModel::kNoAlpha);
    const VxRect<long> patches[] = {{101, 481, 519, 531}, {500, 500, 1100, 700}, {0, 0, 13, 9}};
    for (const bool mask : {true, false}) {
        const long w = 1100, h = 700;
        auto picture =
            std::make_unique<VxImage>(VxSize<long>(w, h), mask ? gray : ImageModel::ms_ARGB, 0);
        const int ps = picture->GetModel().GetWidthInBytes(1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int s = 0; s < ps; ++s)
                    picture->GetPixel(x, y)[s] = static_cast<unsigned char>((x + 2 * y + s * 40) % 61);
        ProbeTexture updated;
        updated.InitTexture(picture.get(), mask, nullptr);
        ASSERT_EQ(updated.GetLevelCount(), 3);
        updated.FillAllLevels();
        DrawnTextures(updated);
        int round = 0;
        for (const VxRect<long>& r : patches) {
            ++round;
            VxImage patch(VxSize<long>(r.right - r.left, r.bottom - r.top), picture->GetModel(), 0);
            for (int32_t y = 0; y < patch.GetHeight(); ++y)
                for (int32_t x = 0; x < patch.GetWidth(); ++x)
                    for (int s = 0; s < ps; ++s)
                        patch.GetPixel(x, y)[s] =
                            picture->GetPixel(x + int32_t(r.left), y + int32_t(r.top))[s] =
                                static_cast<unsigned char>(255 - ((x + r.left) * 7 + (y + r.top) * 3 +
                                                                  s * 50 + round * 11) % 97);
            updated.UpdateTexture(&patch, VxSize<long>(r.left, r.top));
        }
        // The first tile of level 0 met every change: its prepared image and texture are to
        // take the changed part, not to be made and loaded whole.
        const auto& first = updated.Tile(0, 0, 0);
        EXPECT_FALSE(first->m_uploadPending);
        EXPECT_TRUE(first->m_renderProfile);
        EXPECT_EQ(first->m_unprepared, VxRect<long>(0, 0, 510, 510));
        ProbeTexture whole;
        whole.InitTexture(picture.get(), mask, nullptr);
        whole.FillAllLevels();
        const auto got = DrawnTextures(updated);
        const auto want = DrawnTextures(whole);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(got[i] == want[i]) << (mask ? "mask" : "colours") << ", tile " << i;
    }
}

// A change that tiles held in memory take there alone reaches their stores before the tiles
// leave memory: read back from the stores after every tile has been evicted, each level holds
// what a build of the changed picture holds, after changes one over another.
TEST_F(TiledTexture, ChangesHeldInMemoryReachTheStoresAsTilesLeave)
{
    const long w = 1100, h = 700;
    auto picture = RenderTest::Pattern(w, h);
    ProbeTexture updated;
    updated.InitTexture(picture.get(), false, nullptr);
    ASSERT_EQ(updated.GetLevelCount(), 3);
    updated.FillAllLevels();
    for (int level = 0; level < 3; ++level)
        for (long x = 0; x < updated.Columns(level); ++x)
            for (long y = 0; y < updated.Rows(level); ++y)
                updated.ValidateTileInMemory(updated.Tile(level, x, y));
    const VxRect<long> patches[] = {{101, 481, 519, 531}, {300, 200, 1100, 700}};
    int round = 0;
    for (const VxRect<long>& r : patches) {
        ++round;
        VxImage patch(VxSize<long>(r.right - r.left, r.bottom - r.top), picture->GetModel(), 0);
        for (int32_t y = 0; y < patch.GetHeight(); ++y)
            for (int32_t x = 0; x < patch.GetWidth(); ++x)
                for (int s = 0; s < 4; ++s)
                    patch.GetPixel(x, y)[s] =
                        picture->GetPixel(x + int32_t(r.left), y + int32_t(r.top))[s] =
                            static_cast<unsigned char>((x * 5 + y * 3 + s * 50 + round * 11) % 251);
        updated.UpdateTexture(&patch, VxSize<long>(r.left, r.top));
    }
    // A budget below one tile: the next tile taken in evicts every other.
    VxOpenGLTexture::SetTileMemoryBudget(1);
    updated.ValidateTileInMemory(updated.Tile(2, 0, 0));
    ProbeTexture whole;
    whole.InitTexture(picture.get(), false, nullptr);
    whole.FillAllLevels();
    for (int level = 0; level < 3; ++level)
        for (long x = 0; x < whole.Columns(level); ++x)
            for (long y = 0; y < whole.Rows(level); ++y) {
                if (level == 2)
                    continue;
                const auto& tile = updated.Tile(level, x, y);
                ASSERT_FALSE(tile->m_loadedImage) << "level " << level << ", tile " << x << "," << y;
                const VxRect<long>& r = tile->m_rect;
                VxImage stored(VxSize<long>(r.right - r.left, r.bottom - r.top),
                               tile->m_store->GetModel(), 0);
                tile->m_store->Read(r, stored, 0, 0);
                const auto want = whole.Pixels(level, x, y);
                const size_t bytes = size_t(stored.GetModel().GetWidthInBytes(stored.GetWidth()));
                for (int32_t row = 0; row < stored.GetHeight(); ++row)
                    ASSERT_EQ(std::memcmp(stored.GetRow(row), want->GetRow(row), bytes), 0)
                        << "level " << level << ", tile " << x << "," << y << ", row " << row;
            }
}

TEST_F(TiledTexture, ATextureMadeLikeAnotherHoldsWhatABuildOfItsPictureHoldsWhateverComesAfter)
{
    // A texture made from another's stores for a picture changed inside a rectangle holds, on
    // every level, what a texture built from the picture holds; so it does after the other
    // texture changes, and the other holds what a build of its own changed picture holds. The
    // other holds a change in memory alone when the new one is made.
    const ImageModel gray(ImageModel::kGray, ImageModel::kNoAlpha);
    struct Case
    {
        const char* name;
        bool mask;
        VxRect<long> changed;
    } cases[] = {
        {"colours, inside one tile", false, {7, 9, 30, 27}},
        {"colours, across the seams of four tiles", false, {505, 480, 530, 531}},
        {"colours, at the picture's edges", false, {1043, 651, 1100, 700}},
        {"mask, a band of nearly every row", true, {301, 9, 341, 691}},
        {"mask, across the seams of four tiles", true, {101, 481, 519, 531}},
    };
    const long w = 1100, h = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageModel& model = c.mask ? gray : ImageModel::ms_ARGB;
        const int ps = model.GetWidthInBytes(1);
        // value(x, y, s, k): the picture's pixels, k-th change inside the rectangle r.
        auto paint = [&](VxImage& image, const VxRect<long>& r, int k) {
            for (long y = r.top; y < r.bottom; ++y)
                for (long x = r.left; x < r.right; ++x)
                    for (int s = 0; s < ps; ++s)
                        image.GetPixel(int32_t(x - r.left), int32_t(y - r.top))[s] =
                            static_cast<unsigned char>(
                                (x * (3 + k) + y * (2 + 5 * k) + s * 40 + k * 97) % 251);
        };
        VxImage before(VxSize<long>(w, h), model, 0);
        paint(before, VxRect<long>(0, 0, w, h), 0);
        ProbeTexture like;
        like.InitTexture(&before, c.mask, nullptr);
        ASSERT_EQ(like.GetLevelCount(), 3);
        // A change the other holds in memory, not yet in its store.
        like.FillAllLevels();
        like.ValidateTileInMemory(like.Tile(0, 0, 0));
        const VxRect<long> held(40, 50, 90, 80);
        VxImage heldPatch(VxSize<long>(held.right - held.left, held.bottom - held.top), model, 0);
        paint(heldPatch, held, 1);
        like.UpdateTexture(&heldPatch, VxSize<long>(held.left, held.top));
        ASSERT_GT(like.Tile(0, 0, 0)->m_unstored.right, 0);
        for (int32_t y = 0; y < heldPatch.GetHeight(); ++y)
            std::memcpy(before.GetPixel(int32_t(held.left), int32_t(held.top) + y),
                        heldPatch.GetRow(y), size_t(heldPatch.GetWidth() * ps));

        VxImage after(before, VxRect<long>(0, 0, w, h), model, 0);
        const VxRect<long>& r = c.changed;
        VxImage patch(VxSize<long>(r.right - r.left, r.bottom - r.top), model, 0);
        paint(patch, r, 2);
        for (int32_t y = 0; y < patch.GetHeight(); ++y)
            std::memcpy(after.GetPixel(int32_t(r.left), int32_t(r.top) + y), patch.GetRow(y),
                        size_t(patch.GetWidth() * ps));
        ProbeTexture made;
        ASSERT_TRUE(made.InitTextureLike(like, after, c.mask, c.changed));
        EXPECT_TRUE(HoldsWhatABuildOf(made, after, c.mask)) << "made";

        // The other changes afterwards, over the same rectangle and beyond it.
        const VxRect<long> later(r.left / 2, r.top / 2, std::min(r.right + 200, w),
                                 std::min(r.bottom + 120, h));
        VxImage laterPatch(VxSize<long>(later.right - later.left, later.bottom - later.top), model,
                           0);
        paint(laterPatch, later, 3);
        like.UpdateTexture(&laterPatch, VxSize<long>(later.left, later.top));
        for (int32_t y = 0; y < laterPatch.GetHeight(); ++y)
            std::memcpy(before.GetPixel(int32_t(later.left), int32_t(later.top) + y),
                        laterPatch.GetRow(y), size_t(laterPatch.GetWidth() * ps));
        EXPECT_TRUE(HoldsWhatABuildOf(made, after, c.mask)) << "made, after the other changed";
        EXPECT_TRUE(HoldsWhatABuildOf(like, before, c.mask)) << "the other, changed";
    }
}

TEST_F(TiledTexture, ATextureIsNotMadeLikeOneBuiltDifferently)
{
    // Another size, a mask for colours, a texture holding a part of its picture: the new one
    // is left to be built whole.
    auto picture = RenderTest::Pattern(1100, 700);
    auto smaller = RenderTest::Pattern(1000, 700);
    const VxRect<long> changed(10, 10, 20, 20);
    ProbeTexture whole, part;
    whole.InitTexture(picture.get(), false, nullptr);
    VxRect<long> held(0, 0, 600, 400);
    part.InitTexture(picture.get(), false, &held);
    ProbeTexture made;
    EXPECT_FALSE(made.InitTextureLike(whole, *smaller, false, changed));
    EXPECT_FALSE(made.InitTextureLike(whole, *picture, true, changed));
    EXPECT_FALSE(made.InitTextureLike(part, *picture, false, changed));
    EXPECT_TRUE(made.InitTextureLike(whole, *picture, false, changed));
}

TEST_F(TiledTexture, TilesMadeReadyLikeAnotherTextureHoldWhatTheirOwnStoreGives)
{
    // A texture made to replace another for a picture changed inside a rectangle: the tiles
    // the other holds are made ready at once, the others are left to the draw.
    const ImageModel rgb(ImageModel::kRGB, ImageModel::kNoAlpha);
    const ImageModel gray(ImageModel::kGray, ImageModel::kNoAlpha);
    struct Case
    {
        const char* name;
        const ImageModel* model;
        bool mask;
    } cases[] = {{"colours converted to the tiles' model", &rgb, false},
                 {"mask", &gray, true}};
    const long w = 1100, h = 700;
    const VxRect<long> changed(505, 480, 530, 531); // across the seams of four tiles
    for (const Case& c : cases) {
        VxImage before(VxSize<long>(w, h), *c.model, 0);
        const int ps = before.GetModel().GetWidthInBytes(1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int s = 0; s < ps; ++s)
                    before.GetPixel(x, y)[s] = static_cast<unsigned char>((x + 2 * y + s * 40) % 61);
        VxImage after(before, VxRect<long>(0, 0, w, h), before.GetModel(), 0);
        for (long y = changed.top; y < changed.bottom; ++y)
            for (long x = changed.left; x < changed.right; ++x)
                for (int s = 0; s < ps; ++s)
                    after.GetPixel(int32_t(x), int32_t(y))[s] =
                        static_cast<unsigned char>(255 - (x * 7 + y * 3 + s * 50) % 97);

        ProbeTexture old;
        old.InitTexture(&before, c.mask, nullptr);
        ASSERT_EQ(old.Columns(0), 3) << c.name;
        ASSERT_EQ(old.Rows(0), 2) << c.name;
        // The views show every tile of level 0 but the top-right one.
        for (long x = 0; x < 3; ++x)
            for (long y = 0; y < 2; ++y)
                if (x != 2 || y != 0)
                    old.ValidateTileInMemory(old.Tile(0, x, y));

        // Some view shows the coarser levels too: every tile of theirs is held.
        old.FillAllLevels();
        for (int level = 1; level < old.GetLevelCount(); ++level)
            for (long x = 0; x < old.Columns(level); ++x)
                for (long y = 0; y < old.Rows(level); ++y)
                    old.ValidateTileInMemory(old.Tile(level, x, y));

        ProbeTexture made;
        made.InitTexture(&after, c.mask, nullptr);
        made.PrepareTilesLike(old, after, changed);
        ProbeTexture whole;
        whole.InitTexture(&after, c.mask, nullptr);
        whole.FillAllLevels();
        // The tile's pixels (near the change) and prepared copy, borders included, are those
        // of the same tile of a texture built from the picture and read from its store.
        auto sameAsBuilt = [&](int level, long x, long y, bool near) {
            SCOPED_TRACE(testing::Message() << c.name << ": level " << level << ", tile " << x
                                            << "," << y);
            const auto& mine = made.Tile(level, x, y);
            ASSERT_TRUE(mine->m_loadedGLImage);
            // Only the tiles away from the change share the old tile's prepared copy.
            EXPECT_EQ(mine->m_loadedGLImage == old.Tile(level, x, y)->m_loadedGLImage, !near);
            const auto& theirs = whole.Tile(level, x, y);
            whole.ValidateTileInMemory(theirs);
            std::vector<std::pair<const VxImage*, const VxImage*>> pairs = {
                {mine->m_loadedGLImage.get(), theirs->m_loadedGLImage.get()}};
            if (near) {
                ASSERT_TRUE(mine->m_loadedImage);
                pairs.push_back({mine->m_loadedImage.get(), theirs->m_loadedImage.get()});
            }
            for (const auto& [a, b] : pairs) {
                ASSERT_EQ(a->GetModel(), b->GetModel());
                ASSERT_EQ(a->GetWidth(), b->GetWidth());
                ASSERT_EQ(a->GetHeight(), b->GetHeight());
                const int border = std::min(a->GetBorder(), b->GetBorder());
                const size_t span =
                    size_t(a->GetModel().GetWidthInBytes(a->GetWidth() + 2 * border));
                for (int32_t row = -border; row < a->GetHeight() + border; ++row)
                    ASSERT_EQ(
                        std::memcmp(a->GetPixel(-border, row), b->GetPixel(-border, row), span), 0)
                        << "row " << row << (a == mine->m_loadedImage.get() ? "" : " (prepared)");
            }
        };
        for (long x = 0; x < 3; ++x)
            for (long y = 0; y < 2; ++y) {
                if (x == 2 && y == 0) {
                    const auto& mine = made.Tile(0, x, y);
                    EXPECT_FALSE(mine->m_loadedImage || mine->m_loadedGLImage) << c.name;
                    continue;
                }
                sameAsBuilt(0, x, y, x < 2);
            }
        // Level 1 is two tiles side by side, the change reaching the left one only; level 2 is
        // one tile.
        ASSERT_EQ(made.GetLevelCount(), 3) << c.name;
        ASSERT_EQ(made.Columns(1), 2) << c.name;
        ASSERT_EQ(made.Rows(1), 1) << c.name;
        sameAsBuilt(1, 0, 0, true);
        sameAsBuilt(1, 1, 0, false);
        sameAsBuilt(2, 0, 0, true);
        // An old tile whose pixels changed since its prepared copy was made lends neither.
        old.Tile(1, 1, 0)->m_unprepared = VxRect<long>(3, 3, 9, 9);
        ProbeTexture pending;
        pending.InitTexture(&after, c.mask, nullptr);
        pending.PrepareTilesLike(old, after, changed);
        EXPECT_FALSE(pending.Tile(1, 1, 0)->m_loadedGLImage) << c.name;
        old.Tile(1, 1, 0)->m_unprepared = VxRect<long>(0, 0, 0, 0);
        // Last drawn from a coarser level, the old texture's level-0 tiles are not shown now.
        old.m_pyramidLevel = 1;
        ProbeTexture coarser;
        coarser.InitTexture(&after, c.mask, nullptr);
        coarser.PrepareTilesLike(old, after, changed);
        for (long x = 0; x < 3; ++x)
            for (long y = 0; y < 2; ++y)
                EXPECT_FALSE(coarser.Tile(0, x, y)->m_loadedImage ||
                             coarser.Tile(0, x, y)->m_loadedGLImage)
                    << c.name << ": tile " << x << "," << y;
    }
}

// Draws the whole picture scaled by zoom into view's framebuffer through the recorder.
void DrawPicture(Offscreen& view, unsigned long name, double w, double h, double zoom)
{
    RenderTest::DrawTextureFrame(name, w * zoom, h * zoom);
    (void)view;
}

TEST_F(TiledTexture, LargePictureMatchesTheCpuResamplerWithinTinyBudgets)
{
    const long w = 1300, h = 1100;
    auto picture = RenderTest::Pattern(w, h);
    const long liveBefore = VxOpenGLTexture::GetLiveTileCount();
    // Budgets of a few tiles each: 512 × 512 × 4 bytes per prepared tile.
    const int64_t tileBytes = 512 * 512 * 4;
    VxOpenGLTexture::SetTextureMemoryBudget(2 * tileBytes);
    VxOpenGLTexture::SetTileMemoryBudget(5 * tileBytes);
    VxOpenGLTexture::ResetBudgetPeaks();
    auto* shared = VxSharedOpenGLContext::GetInstance();
    Offscreen view(w, h);
    shared->AddTexture(picture.get(), L"large picture", false, false, nullptr);
    const unsigned long name = static_cast<unsigned long>(shared->GetTextureID(L"large picture"));
    ASSERT_NE(name, 0u);

    // Bytes held for one full tile: its pixels with their border and its prepared copy.
    const int64_t oneTile = 2 * tileBytes;
    const VxOpenGLTexture* texture = VxOpenGL::GetTextureObject(name);
    for (double zoom : {1.0, 2.0}) {
        DrawPicture(view, name, double(w), double(h), zoom);
        // What the texture holds, evicted tiles included, not what the resident list sums.
        EXPECT_LE(texture->CountHeldImageBytes(), VxOpenGLTexture::GetTileMemoryBudget() + oneTile);
        EXPECT_LE(texture->CountHeldTextureBytes(false), VxOpenGLTexture::GetTextureMemoryBudget());
        auto frame = view.context->ReadPBuffer();
        // The CPU resampler's picture of the same zoom, nearest pixel, with pixel centres
        // mapped onto pixel centres as GL samples them.
        VxImage expected(VxSize<long>(w, h), ImageModel::ms_RGBA, 0);
        expected.Clear(0);
        VxMatrix3x3 m;
        m.Translate(0.5, 0.5, false);
        m.Scale(zoom, zoom, false);
        m.Translate(-0.5, -0.5, false);
        picture->TransformTo(&expected, m, VxRect<long>(0, 0, w, h), -1, true, true);
        long wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (RenderTest::Rgba(*frame, x, y) != RenderTest::Rgba(expected, x, y) &&
                    wrong++ < 3)
                    ADD_FAILURE() << "zoom " << zoom << " pixel " << x << "," << y << ": "
                                  << std::hex << RenderTest::Rgba(*frame, x, y) << " expected "
                                  << RenderTest::Rgba(expected, x, y);
        EXPECT_EQ(wrong, 0) << "zoom " << zoom;
    }
    EXPECT_LE(VxOpenGLTexture::GetPeakGLTilesSize(), VxOpenGLTexture::GetTextureMemoryBudget());
    EXPECT_LE(VxOpenGLTexture::GetPeakLoadedTilesSize(), VxOpenGLTexture::GetTileMemoryBudget());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    shared->RemoveTexture(L"large picture");
    // Every tile went with the texture: the resident list held none back.
    EXPECT_EQ(VxOpenGLTexture::GetLiveTileCount(), liveBefore);
    EXPECT_EQ(shared->GetTextureID(L"large picture"), 0);
}

TEST_F(TiledTexture, LevelsAreWrittenWhenFirstDrawnAndEqualAWholeBuild)
{
    const long w = 1300, h = 1100;
    auto picture = RenderTest::Pattern(w, h);
    unsigned long names[2] = {0, 0};
    VxOpenGL::glGenTextures(2, names);
    VxOpenGLTexture* lazy = VxOpenGL::GetTextureObject(names[0]);
    VxOpenGLTexture* whole = VxOpenGL::GetTextureObject(names[1]);
    lazy->InitTexture(picture.get(), false, nullptr);
    whole->InitTexture(picture.get(), false, nullptr);
    // Nothing more is read of the caller's image once it is built.
    picture.reset();
    whole->FillAllLevels();
    ASSERT_EQ(lazy->GetLevelCount(), 3);
    EXPECT_TRUE(lazy->IsLevelFilled(0));
    EXPECT_FALSE(lazy->IsLevelFilled(1));
    EXPECT_FALSE(lazy->IsLevelFilled(2));

    Offscreen view(w, h);
    struct Case
    {
        double zoom;
        int level;
        bool filled1, filled2;
    } cases[] = {{0.25, 2, false, true}, {0.5, 1, true, true}, {1.0, 0, true, true}};
    for (const Case& c : cases) {
        DrawPicture(view, names[0], double(w), double(h), c.zoom);
        EXPECT_EQ(lazy->GetPyramidLevel(), c.level) << c.zoom;
        EXPECT_EQ(lazy->IsLevelFilled(1), c.filled1) << c.zoom;
        EXPECT_EQ(lazy->IsLevelFilled(2), c.filled2) << c.zoom;
        auto shown = view.context->ReadPBuffer();
        DrawPicture(view, names[1], double(w), double(h), c.zoom);
        auto expected = view.context->ReadPBuffer();
        long differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (RenderTest::Rgba(*shown, x, y) != RenderTest::Rgba(*expected, x, y) &&
                    differ++ < 3)
                    ADD_FAILURE() << "zoom " << c.zoom << " pixel " << x << "," << y;
        EXPECT_EQ(differ, 0) << c.zoom;
    }
    // Every tile of every level holds what the whole build wrote.
    for (int level = 0; level < 3; ++level) {
        const auto& a = lazy->GetLevel(level).m_tiles;
        const auto& b = whole->GetLevel(level).m_tiles;
        ASSERT_EQ(a.size(), b.size());
        for (size_t x = 0; x < a.size(); ++x)
            for (size_t y = 0; y < a[x].size(); ++y) {
                const auto pa = lazy->ReadTileImage(a[x][y], level);
                const auto pb = whole->ReadTileImage(b[x][y], level);
                ASSERT_TRUE(pa && pb) << level;
                for (int r = 0; r < pa->GetHeight(); ++r)
                    ASSERT_EQ(std::memcmp(pa->GetRow(r), pb->GetRow(r),
                                          size_t(pa->GetModel().GetWidthInBytes(pa->GetWidth()))),
                              0)
                        << "level " << level << " tile " << x << "," << y << " row " << r;
            }
    }
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxOpenGL::glDeleteTextures(2, names);
}

TEST_F(TiledTexture, LargeLevelZeroWrittenPastThePageCacheHoldsThePictureExactly)
{
    // 2,900 pixels a side: the level's store, cut to 3,060 pixels a side, holds 37 MB, so its
    // rows go to the disk directly, in bands from both threads; none of its rows starts on a
    // disk block.
    const long side = 2900;
    auto picture = RenderTest::Pattern(side, side);
    ProbeTexture texture;
    texture.InitTexture(picture.get(), false, nullptr);
    if (!texture.GetLevel(0).m_store->WritesRowsDirect())
        std::cout << "the scratch folder's file system takes no direct writes\n";
    long wrong = 0;
    for (long x = 0; x < texture.Columns(0); ++x)
        for (long y = 0; y < texture.Rows(0); ++y) {
            const auto pixels = texture.Pixels(0, x, y);
            ASSERT_TRUE(pixels);
            const VxRect<long>& r = texture.Tile(0, x, y)->m_rect;
            for (long py = r.top; py < r.bottom; ++py)
                for (long px = r.left; px < r.right; ++px) {
                    const unsigned char zero[4] = {};
                    const unsigned char* want =
                        px < side && py < side ? picture->GetPixel(int32_t(px), int32_t(py)) : zero;
                    if (std::memcmp(pixels->GetPixel(int32_t(px - r.left), int32_t(py - r.top)),
                                    want, 4) != 0 &&
                        wrong++ < 3)
                        ADD_FAILURE() << "pixel " << px << "," << py;
                }
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TiledTexture, RegionUpdatesAndRebuildsWaitForTheLevelsStillToCome)
{
    auto picture = RenderTest::Pattern(1100, 700);
    ProbeTexture t;
    t.InitTexture(picture.get(), false, nullptr);
    ASSERT_FALSE(t.IsLevelFilled(2));
    // A change made now must not be overwritten by a level written later.
    VxImage patch(VxSize<long>(8, 8), ImageModel::ms_ARGB, 0);
    patch.Clear(0);
    t.UpdateTexture(&patch, VxSize<long>(16, 16));
    EXPECT_TRUE(t.IsLevelFilled(1));
    EXPECT_TRUE(t.IsLevelFilled(2));
    EXPECT_EQ(t.Pixels(2, 0, 0)->GetPixel(5, 5)[0], 0);
    EXPECT_EQ(t.Pixels(1, 0, 0)->GetPixel(9, 9)[0], 0);
    // Building anew while the worker is still busy leaves nothing of the old build behind.
    t.InitTexture(picture.get(), false, nullptr);
    t.InitTexture(picture.get(), false, nullptr);
    t.FillAllLevels();
    EXPECT_EQ(t.Pixels(2, 0, 0)->GetPixel(5, 5)[0], 255);
}

// A picture file for the file-backed textures: the test pattern written as TIFF.
FileLocation WritePictureFile(const VxImage& picture, const wchar_t* name)
{
    FileLocation file(FileLocation::GetVxTemporaryDirectory(), name);
    ImageFileWriterTiff writer(file);
    writer.m_compression = kTiffCompressionNone;
    writer.WriteImage(&picture);
    return file;
}

// Draws the picture at 100 % as a grid of separate quads, cell by cell, so that the budgets
// are put to work between primitives; after each primitive, fn() is called.
template <class Fn>
void DrawInCells(unsigned long name, long w, long h, long cell, Fn fn)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (long top = 0; top < h; top += cell)
        for (long left = 0; left < w; left += cell) {
            const long right = std::min(w, left + cell), bottom = std::min(h, top + cell);
            VxCube<double> cube;
            cube.left = double(left);
            cube.top = double(top);
            cube.right = double(right);
            cube.bottom = double(bottom);
            const VxRect<double> tex(double(left) / w, double(top) / h, double(right) / w,
                                     double(bottom) / h);
            VxOpenGL::PrepareForRender(cube, tex, 0);
            VxOpenGL::glColor4f(1, 1, 1, 1);
            VxOpenGL::glBegin(GL_QUADS);
            const double xs[4] = {tex.left, tex.right, tex.right, tex.left};
            const double ys[4] = {tex.top, tex.top, tex.bottom, tex.bottom};
            for (int i = 0; i < 4; ++i) {
                VxOpenGL::glTexCoord2f(float(xs[i]), float(ys[i]));
                VxOpenGL::glVertex3d(xs[i] * w, ys[i] * h, 0);
            }
            VxOpenGL::glEnd();
            fn();
        }
    glDisable(GL_TEXTURE_2D);
}

TEST_F(TiledTexture, TextureFromAFileDrawsRightWhileHoldingOnlyItsBudgets)
{
    const long w = 1300, h = 1100;
    auto picture = RenderTest::Pattern(w, h);
    const FileLocation file = WritePictureFile(*picture, L"file-backed.tif");
    const int64_t tileBytes = 512 * 512 * 4;
    const int64_t oneTile = 2 * tileBytes; // pixels with border, and the prepared copy
    VxOpenGLTexture::SetTextureMemoryBudget(2 * tileBytes);
    VxOpenGLTexture::SetTileMemoryBudget(3 * oneTile);
    Offscreen view(w, h);
    unsigned long name = 0;
    VxOpenGL::glGenTextures(1, &name);
    VxOpenGLTexture* texture = VxOpenGL::GetTextureObject(name);
    ASSERT_NE(texture, nullptr);
    texture->InitTexture(file, false, nullptr);
    ASSERT_EQ(texture->GetLevelCount(), 3);
    // The levels' pixels are in scratch files already removed from their folder.
    for (const auto& entry : std::filesystem::directory_iterator(
             FileLocation::GetVxTemporaryDirectory().GetPosixPath()))
        EXPECT_EQ(entry.path().filename().string().find("TexLevel_"), std::string::npos);

    int64_t heldImages = 0, heldTextures = 0;
    DrawInCells(name, w, h, 240, [&] {
        heldImages = std::max(heldImages, texture->CountHeldImageBytes());
        heldTextures = std::max(heldTextures, texture->CountHeldTextureBytes(false));
    });
    auto frame = view.context->ReadPBuffer();
    long wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = picture->GetPixel(x, y);
            const uint32_t expected =
                (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | 0xFF;
            if (RenderTest::Rgba(*frame, x, y) != expected && wrong++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                              << RenderTest::Rgba(*frame, x, y) << " expected " << expected;
        }
    EXPECT_EQ(wrong, 0);
    // Every level-0 tile was drawn, but the texture never held more than its budgets allow.
    EXPECT_GT(heldImages, 0);
    EXPECT_LE(heldImages, VxOpenGLTexture::GetTileMemoryBudget() + oneTile);
    EXPECT_GT(heldTextures, 0);
    EXPECT_LE(heldTextures, VxOpenGLTexture::GetTextureMemoryBudget());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxOpenGL::glDeleteTextures(1, &name);
}

// Bytes the heap holds now, every thread's (the driver's too).
int64_t HeapBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks) + int64_t(info.hblkhd);
#endif
}

TEST_F(TiledTexture, LevelsNoDrawHasNeededHoldNoMemory)
{
    const long w = 2600, h = 2000;
    const int64_t tileBytes = 512 * 512 * 4;
    const int64_t oneTile = 2 * tileBytes; // pixels with border, and the prepared copy
    VxOpenGLTexture::SetTextureMemoryBudget(2 * tileBytes);
    VxOpenGLTexture::SetTileMemoryBudget(3 * oneTile);
    Offscreen view(w, h);
    unsigned long name = 0;
    VxOpenGL::glGenTextures(1, &name);
    VxOpenGLTexture* texture = VxOpenGL::GetTextureObject(name);
    ASSERT_NE(texture, nullptr);
    auto picture = RenderTest::Pattern(w, h);
    const int64_t pictureBytes = int64_t(picture->GetStride()) * picture->GetHeight();
    const int64_t before = HeapBytes() - pictureBytes;
    texture->InitTexture(picture.get(), false, nullptr);
    picture.reset();
    ASSERT_EQ(texture->GetLevelCount(), 4);
    // Built, with levels 1 to 3 (about 7 MB of pixels) made and none drawn: the heap holds
    // the tile images the texture counts, within their budget, and a little bookkeeping. The
    // driver has not been called yet, so nothing else moves the figure.
    const int64_t built = HeapBytes() - before;
    EXPECT_LE(texture->CountHeldImageBytes(), VxOpenGLTexture::GetTileMemoryBudget() + oneTile);
    EXPECT_LE(built, texture->CountHeldImageBytes() + (int64_t(1) << 20));
    // No frame has asked for any tile yet, level 0's included.
    EXPECT_EQ(texture->CountHeldImageBytes(), 0);

    // Level 0 drawn at 100 %, tile by tile through the budget; the other levels stay undrawn.
    int64_t held = 0;
    DrawInCells(name, w, h, 500, [&] { held = std::max(held, texture->CountHeldImageBytes()); });
    EXPECT_FALSE(texture->IsLevelFilled(1));
    EXPECT_FALSE(texture->IsLevelFilled(3));
    EXPECT_GT(held, 0);
    EXPECT_LE(held, VxOpenGLTexture::GetTileMemoryBudget() + oneTile);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    VxOpenGL::glDeleteTextures(1, &name);
}

TEST_F(TiledTexture, TextureFromAFileThatIsNoPictureThrows)
{
    FileLocation file(FileLocation::GetVxTemporaryDirectory(), L"not-a-picture.tif");
    {
        FILE* f = std::fopen(file.GetPosixPath().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("no picture here", f);
        std::fclose(f);
    }
    VxOpenGLTexture texture;
    EXPECT_THROW(texture.InitTexture(file, false, nullptr), VxException);
    EXPECT_EQ(texture.GetLevelCount(), 0);
}

TEST_F(TiledTexture, BudgetsSmallerThanOneTileStopEvictingInsteadOfLooping)
{
    VxOpenGLTexture::SetTextureMemoryBudget(1);
    VxOpenGLTexture::SetTileMemoryBudget(1);
    auto picture = RenderTest::Pattern(600, 40);
    auto* shared = VxSharedOpenGLContext::GetInstance();
    Offscreen view(600, 40);
    shared->AddTexture(picture.get(), L"tiny budgets", false, false, nullptr);
    const unsigned long name = static_cast<unsigned long>(shared->GetTextureID(L"tiny budgets"));
    DrawPicture(view, name, 600, 40, 1.0);
    auto frame = view.context->ReadPBuffer();
    const unsigned char* p = picture->GetPixel(550, 30);
    EXPECT_EQ(RenderTest::Rgba(*frame, 550, 30),
              (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | 0xFF);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, 0);
    shared->RemoveTexture(L"tiny budgets");
}

TEST_F(TiledTexture, RegistryReplacesUnderOneKeyAndKeepsOneDummy)
{
    auto* shared = VxSharedOpenGLContext::GetInstance();
    auto a = RenderTest::Pattern(20, 20);
    const size_t before = shared->GetTextureCount();
    shared->AddTexture(a.get(), L"key", true, false, nullptr);
    shared->AddTexture(a.get(), L"key", true, false, nullptr);
    EXPECT_EQ(shared->GetTextureCount(), before + 1);
    auto* texture =
        VxOpenGL::GetTextureObject(static_cast<unsigned long>(shared->GetTextureID(L"key")));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetMinFilter(), GLenum(GL_LINEAR));
    shared->UpdateTexture(L"missing", a.get(), VxSize<long>(0, 0));
    shared->RemoveTexture(L"key");
    shared->RemoveTexture(L"key");
    EXPECT_EQ(shared->GetTextureID(L"key"), 0);
    EXPECT_EQ(shared->GetTextureID(L"never added"), 0);
    const long dummy = shared->LoadDummyTexture();
    EXPECT_NE(dummy, 0);
    EXPECT_EQ(shared->LoadDummyTexture(), dummy);
    EXPECT_EQ(shared->GetTextureCount(), before + 1);
}

} // namespace
