// Tiles read ahead by the worker: a tile still being read is drawn from the next coarser level
// and replaced by its own pixels once they arrive; an edit is never undone by a read of the
// pixels before it; a texture can go with reads under way; a read that fails ends as a read at
// draw time does; the worker reads below the drawing's priority; a pan has the tiles read
// further ahead the way it goes, and turning back turns the reads with it.

#include "RenderingTestSupport.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/gl/VxRasteriserThreads.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileReadAhead.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

using RenderTest::Offscreen;
using Clock = std::chrono::steady_clock;

// Three columns and three rows of tiles at level 0, three levels.
constexpr long kW = 1300, kH = 1100;

class TileReadAhead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VxOpenGLTexture::OverrideMaxTextureSize(0);
        VxOpenGLTexture::SetReadAheadMode(VxOpenGLTexture::kReadAheadAlways);
        m_view = std::make_unique<Offscreen>(kW, kH);
        m_picture = RenderTest::Pattern(kW, kH);
        VxOpenGL::glGenTextures(1, &m_name);
        m_texture = VxOpenGL::GetTextureObject(m_name);
        m_texture->InitTexture(m_picture.get(), false, nullptr);
    }
    void TearDown() override
    {
        if (m_name)
            VxOpenGL::glDeleteTextures(1, &m_name);
        VxOpenGLTexture::SetReadAheadMode(VxOpenGLTexture::kReadAheadSlowLevels);
        m_view.reset();
    }

    // The picture at 100 %; true when some tile was drawn from the coarser level.
    bool Draw() { return Draw(m_name); }
    bool Draw(unsigned long name)
    {
        const uint64_t before = VxOpenGLTexture::GetCoarserTileDraws();
        RenderTest::DrawTextureFrame(name, double(kW), double(kH));
        glFinish();
        return VxOpenGLTexture::GetCoarserTileDraws() != before;
    }
    // Draws until a frame shows every tile's own pixels; false after half a minute.
    bool DrawUntilSettled()
    {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Draw()) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits until the reads of every level-0 tile have finished; false after half a minute.
    bool WaitForLevel0Reads()
    {
        const auto end = Clock::now() + std::chrono::seconds(30);
        for (const auto& column : m_texture->GetLevel(0).m_tiles)
            for (const auto& tile : column)
                while (!tile->m_reading || !tile->m_reading->Done()) {
                    if (!tile->m_reading || Clock::now() > end)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
        return true;
    }
    // Pixels of the frame unlike the picture (with the patch, where given).
    long CountUnlikeThePicture(const VxRect<long>* patch = nullptr, uint32_t patchRgba = 0)
    {
        auto frame = m_view->context->ReadPBuffer();
        long wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const unsigned char* p = m_picture->GetPixel(x, y);
                uint32_t want = (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 8) | p[0];
                if (patch && x >= patch->left && x < patch->right && y >= patch->top &&
                    y < patch->bottom)
                    want = patchRgba;
                if (RenderTest::Rgba(*frame, x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                                  << RenderTest::Rgba(*frame, x, y) << " expected " << want;
            }
        return wrong;
    }

    VxOpenGLMutex m_lock;
    std::unique_ptr<Offscreen> m_view;
    std::unique_ptr<VxImage> m_picture;
    unsigned long m_name = 0;
    VxOpenGLTexture* m_texture = nullptr;
};

TEST_F(TileReadAhead, ATileDrawnFromTheCoarserLevelIsReplacedByItsOwnPixelsOnceRead)
{
    ASSERT_TRUE(Draw()) << "nothing was read yet: the first frame stands in for every tile";
    // That frame is level 1 blown up: each pixel the coarser pixel it lies in.
    {
        auto frame = m_view->context->ReadPBuffer();
        const long tile = VxOpenGLTexture::GetTileSize().width;
        long wrong = 0;
        for (long ty = 0; ty < 2; ++ty)
            for (long tx = 0; tx < 2; ++tx) {
                auto coarse = m_texture->ReadTileImage(m_texture->GetLevel(1).m_tiles[tx][ty], 1);
                ASSERT_TRUE(coarse);
                // The level-0 tiles under this coarser tile, inside the picture.
                for (long y = ty * 2 * tile; y < std::min((ty + 1) * 2 * tile, kH); ++y)
                    for (long x = tx * 2 * tile; x < std::min((tx + 1) * 2 * tile, kW); ++x) {
                        const unsigned char* c = coarse->GetPixel(int32_t(x / 2 - tx * tile),
                                                                  int32_t(y / 2 - ty * tile));
                        const uint32_t want = (uint32_t(c[1]) << 24) | (uint32_t(c[2]) << 16) |
                                              (uint32_t(c[3]) << 8) | c[0];
                        // Along the picture's edges the coarser pixels are partly transparent,
                        // blended over the cleared frame: only opaque ones compare as they are.
                        if (c[0] != 255)
                            continue;
                        if (RenderTest::Rgba(*frame, int(x), int(y)) != want && wrong++ < 3)
                            ADD_FAILURE() << "stand-in pixel " << x << "," << y << ": "
                                          << std::hex << RenderTest::Rgba(*frame, int(x), int(y))
                                          << " expected " << want;
                    }
            }
        EXPECT_EQ(wrong, 0);
    }
    ASSERT_TRUE(DrawUntilSettled());
    EXPECT_EQ(CountUnlikeThePicture(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The worker reads and prepares tiles into the buffers of tiles let go before, which hold
// those tiles' pixels: a picture unlike the last one everywhere still shows only its own.
TEST_F(TileReadAhead, BuffersOfTilesLetGoAreReadIntoAgainWithNothingOfTheirsLeft)
{
    ASSERT_TRUE(DrawUntilSettled());
    std::set<const unsigned char*> buffers;
    for (int level = 0; level < 2; ++level)
        for (const auto& column : m_texture->GetLevel(level).m_tiles)
            for (const auto& tile : column)
                for (const auto* image : {tile->m_loadedImage.get(), tile->m_loadedGLImage.get()})
                    if (image)
                        buffers.insert(image->GetOrigin());
    auto unlike = RenderTest::Pattern(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = unlike->GetPixel(x, y);
            p[1] = static_cast<unsigned char>(~p[1]);
            p[2] = static_cast<unsigned char>(~p[2]);
            p[3] = static_cast<unsigned char>(~p[3]);
        }
    m_picture = std::move(unlike);
    // The tiles of the first picture go, and their buffers with them.
    m_texture->InitTexture(m_picture.get(), false, nullptr);
    ASSERT_TRUE(DrawUntilSettled());
    EXPECT_EQ(CountUnlikeThePicture(), 0);
    long reused = 0;
    for (int level = 0; level < 2; ++level)
        for (const auto& column : m_texture->GetLevel(level).m_tiles)
            for (const auto& tile : column)
                for (const auto* image : {tile->m_loadedImage.get(), tile->m_loadedGLImage.get()})
                    reused += image && buffers.count(image->GetOrigin());
    EXPECT_GT(reused, 0) << "no read went into a buffer let go";
}

TEST_F(TileReadAhead, AnEditIsNeverUndoneByAReadOfThePixelsBeforeIt)
{
    // The patch crosses the corner where four tiles meet; the reads of those tiles are asked
    // for by the first frame, and the edit comes while they are under way, once they have
    // finished but are not yet taken, or once they are taken and drawn. Tiles that were
    // taken keep the edit in memory and show it at the next frame, from no coarser stand-in.
    const VxRect<long> patch(490, 480, 560, 530);
    enum When
    {
        kDuringReads,
        kAfterReads,
        kOnceDrawn,
    };
    for (const When when : {kDuringReads, kAfterReads, kOnceDrawn}) {
        SCOPED_TRACE(when == kDuringReads  ? "edit during the reads"
                     : when == kAfterReads ? "edit after the reads"
                                           : "edit once the tiles are drawn");
        m_texture->InitTexture(m_picture.get(), false, nullptr);
        ASSERT_TRUE(Draw());
        if (when == kAfterReads) {
            ASSERT_TRUE(WaitForLevel0Reads());
        }
        if (when == kOnceDrawn) {
            ASSERT_TRUE(DrawUntilSettled());
        }
        VxImage red(VxSize<long>(patch.right - patch.left, patch.bottom - patch.top),
                    ImageModel::ms_ARGB, 0);
        for (int y = 0; y < red.GetHeight(); ++y)
            for (int x = 0; x < red.GetWidth(); ++x) {
                unsigned char* p = red.GetPixel(x, y);
                p[0] = 255;
                p[1] = 255;
                p[2] = 0;
                p[3] = 0;
            }
        m_texture->UpdateTexture(&red, VxSize<long>(patch.left, patch.top));
        if (when == kOnceDrawn) {
            EXPECT_FALSE(Draw()) << "a tile was read again rather than patched in memory";
            EXPECT_EQ(CountUnlikeThePicture(&patch, 0xFF0000FFu), 0);
        }
        ASSERT_TRUE(DrawUntilSettled());
        EXPECT_EQ(CountUnlikeThePicture(&patch, 0xFF0000FFu), 0);
    }
}

TEST_F(TileReadAhead, TexturesGoCleanlyWithReadsUnderWay)
{
    const long liveBefore = VxOpenGLTexture::GetLiveTileCount();
    // Several textures asking for reads, deleted at once, the last holder of the worker last.
    for (int round = 0; round < 3; ++round) {
        unsigned long names[3] = {0, 0, 0};
        VxOpenGL::glGenTextures(3, names);
        for (unsigned long name : names) {
            VxOpenGL::GetTextureObject(name)->InitTexture(m_picture.get(), false, nullptr);
            Draw(name);
        }
        VxOpenGL::glDeleteTextures(3, names);
    }
    VxOpenGL::glDeleteTextures(1, &m_name);
    m_name = 0;
    // Every tile went with its texture, whatever the worker still held.
    EXPECT_EQ(VxOpenGLTexture::GetLiveTileCount() - liveBefore, -9 - 4 - 1);
}

// The scratch file of level 0, the largest of the texture's, emptied: every read of a tile
// finds nothing where its pixels were.
void EmptyTheLargestScratchFile()
{
    int largest = -1;
    off_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || target.find("TexLevel_") == std::string::npos)
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        struct stat st{};
        if (fstat(fd, &st) == 0 && st.st_size > size) {
            size = st.st_size;
            largest = fd;
        }
    }
    ASSERT_GE(largest, 0);
    ASSERT_EQ(ftruncate(largest, 0), 0);
}

TEST_F(TileReadAhead, AReadThatFailsEndsAsAReadAtDrawTimeDoes)
{
    // Read ahead, and read at draw time: either way the draw that needs the tile reports the
    // scratch file it could not read. Read ahead, the first frame stands in from the coarser
    // level; the first frame after the failed reads have finished reports the error (a failed
    // read taken without it would be asked for again, frame after frame). Read ahead comes
    // first: the frame that stands in must draw every tile, which a frame left by an error
    // need not have done.
    for (const auto mode : {VxOpenGLTexture::kReadAheadAlways, VxOpenGLTexture::kReadAheadNever}) {
        const bool readAhead = mode == VxOpenGLTexture::kReadAheadAlways;
        SCOPED_TRACE(readAhead ? "read ahead" : "at draw time");
        VxOpenGLTexture::SetReadAheadMode(mode);
        m_texture->InitTexture(m_picture.get(), false, nullptr);
        EmptyTheLargestScratchFile();
        auto drawError = [this] {
            try {
                Draw();
            } catch (const ErrorException& e) {
                return e.GetMessageId();
            }
            return int32_t(0);
        };
        if (readAhead) {
            ASSERT_EQ(drawError(), 0);
            ASSERT_TRUE(WaitForLevel0Reads());
        }
        EXPECT_EQ(drawError(), CANT_OPEN_FILE_ERR);
    }
}

// The worker reads while the drawing thread and the rasteriser's threads want the cores too;
// at their priority it took its share from a frame under way, which never waits for it.
TEST_F(TileReadAhead, TheWorkerReadsBelowTheDrawingsPriority)
{
    // Settled, the worker has read: it has set its priority.
    ASSERT_TRUE(DrawUntilSettled());
    long worker = 0;
    for (const VxGL::ThreadName& thread : VxGL::ProcessThreads())
        if (thread.name == "vx-tile-read")
            worker = thread.id;
    ASSERT_NE(worker, 0) << "no read-ahead worker";
    errno = 0;
    const int drawing = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    const int reading = getpriority(PRIO_PROCESS, static_cast<id_t>(worker));
    ASSERT_EQ(errno, 0);
    EXPECT_GT(reading, drawing);
}

// A long strip of small tiles (30 pixels) seen through a view three tiles wide, panned at 100 %.
struct PanStrip
{
    PanStrip()
    {
        VxOpenGLTexture::OverrideMaxTextureSize(64);
        VxOpenGLTexture::SetReadAheadMode(VxOpenGLTexture::kReadAheadAlways);
        tile = VxOpenGLTexture::GetTileSize().width;
        w = 40 * tile;
        h = 2 * tile;
        viewW = 3 * tile;
        view = std::make_unique<Offscreen>(viewW, h);
        picture = RenderTest::Pattern(w, h);
        VxOpenGL::glGenTextures(1, &name);
        texture = VxOpenGL::GetTextureObject(name);
        texture->InitTexture(picture.get(), false, nullptr);
    }
    ~PanStrip()
    {
        if (name)
            VxOpenGL::glDeleteTextures(1, &name);
        view.reset();
        VxOpenGLTexture::SetReadAheadMode(VxOpenGLTexture::kReadAheadSlowLevels);
        VxOpenGLTexture::OverrideMaxTextureSize(0);
    }
    // The strip with its pixel column left at the view's left edge; true when some tile was
    // drawn from the coarser level.
    bool DrawAt(long left)
    {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslated(-double(left), 0, 0);
        const uint64_t before = VxOpenGLTexture::GetCoarserTileDraws();
        RenderTest::DrawTextureFrame(name, double(w), double(h));
        glFinish();
        return VxOpenGLTexture::GetCoarserTileDraws() != before;
    }
    // Draws at left until the frame shows the tiles' own pixels; then, pixels of the frame
    // unlike the picture.
    long SettleAndCountWrong(long left)
    {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (DrawAt(left) && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto frame = view->context->ReadPBuffer();
        long wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < viewW; ++x) {
                const unsigned char* p = picture->GetPixel(int32_t(left + x), y);
                const uint32_t want = (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) |
                                      (uint32_t(p[3]) << 8) | p[0];
                if (RenderTest::Rgba(*frame, x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << "left " << left << ", pixel " << x << "," << y;
            }
        return wrong;
    }

    VxOpenGLMutex lock;
    long tile = 0, w = 0, h = 0, viewW = 0;
    std::unique_ptr<Offscreen> view;
    std::unique_ptr<VxImage> picture;
    unsigned long name = 0;
    VxOpenGLTexture* texture = nullptr;
};

TEST(TileReadAheadPan, TilesAreReadFurtherAheadTheWayTheViewLastMoved)
{
    PanStrip strip;
    const long tile = strip.tile;
    ASSERT_EQ(tile, 30);
    // Whether the pixels of level-0 column x have been asked of the worker (or taken).
    auto asked = [&](long x) {
        for (const auto& t : strip.texture->GetLevel(0).m_tiles[size_t(x)])
            if (!t->m_reading && !t->m_loadedImage)
                return false;
        return true;
    };

    // Rightwards from column 20, a third of a tile a frame. Two columns past the ring of one
    // around those drawn are asked for ahead; behind, column 17 lies past the ring.
    long left = 20 * tile;
    strip.DrawAt(left);
    for (int frame = 0; frame < 6; ++frame)
        strip.DrawAt(left += tile / 3);
    const long last = (left + strip.viewW) / tile;
    EXPECT_TRUE(asked(last + 2));
    EXPECT_FALSE(asked(17));

    // Back leftwards to column 20: the reads turn with the view.
    for (int frame = 0; frame < 6; ++frame)
        strip.DrawAt(left -= tile / 3);
    EXPECT_TRUE(asked(17));

    // Stood still, the frame becomes the picture's own pixels.
    EXPECT_EQ(strip.SettleAndCountWrong(left), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Over a long pan the tiles left behind hand their texture storage on to the tiles coming,
// rather than every new tile having fresh storage made: the textures held stay about those
// around the view however far it goes. Panning back, the tiles that gave theirs up load their
// pixels again, and nothing of the storage passed on stays counted once the texture goes.
TEST(TileReadAheadPan, TilesLeftBehindHandTheirTextureStorageOnAndDrawRightWhenSeenAgain)
{
    const int64_t glBytesBefore = VxOpenGLTexture::GetGLTilesSize();
    PanStrip strip;
    const long tile = strip.tile;
    // Level-0 tiles with a texture now.
    auto textured = [&] {
        long n = 0;
        for (const auto& column : strip.texture->GetLevel(0).m_tiles)
            for (const auto& t : column)
                n += t->m_glTexture != 0;
        return n;
    };
    // Every level-0 tile of the strip shown once, half a tile a frame, each step settled;
    // halfway the textures held are counted.
    long left = 0, halfway = 0;
    for (; left + strip.viewW < strip.w; left += tile / 2) {
        while (strip.DrawAt(left))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (left == 20 * tile)
            halfway = textured();
    }
    // Tiles behind that kept theirs would hold half as many again by the end; how many are
    // held around the view varies a little with how soon the worker's reads come in.
    ASSERT_GT(halfway, 0);
    EXPECT_LE(textured(), halfway + halfway / 4) << "tiles behind kept their textures";

    // Back to the start, stopping on the way where the tiles gave their storage up.
    for (const long at : {25 * tile, 10 * tile + tile / 3, 0L}) {
        while (left > at)
            strip.DrawAt(left = std::max(at, left - tile / 2));
        EXPECT_EQ(strip.SettleAndCountWrong(at), 0) << "at " << at;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    VxOpenGL::glDeleteTextures(1, &strip.name);
    strip.name = 0;
    EXPECT_EQ(VxOpenGLTexture::GetGLTilesSize(), glBytesBefore);
}

} // namespace
