// The sizes and mappings the worker tasks work out before they touch any pixel.

#include "depth/DepthTasks.h"
#include "foundation/FilesTestSupport.h"
#include "foundation/ProgressDisplay.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"
#include "foundation/VxThread.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(DepthTasks, SolverBandIsTheSketchRoundedUpToTheLevels)
{
    struct Row
    {
        long w, h;
        int levels;
        long width, height;
    };
    for (const Row r : {Row{300, 90, 4, 304, 96}, // 2^4 steps, smaller side 90
                        Row{15, 40, 1, 16, 40},   // below 16: one level, even sizes
                        Row{1, 1, 1, 2, 2},       // log 1 = 0, raised to 1
                        Row{7, 3, 1, 8, 4}, Row{16, 16, 2, 16, 16}, Row{33, 1000, 3, 40, 1000}}) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
        const MattingSolverSize s = ComputeMattingSolverSize(r.w, r.h);
        EXPECT_EQ(s.levels, r.levels);
        EXPECT_EQ(s.width, r.width);
        EXPECT_EQ(s.height, r.height);
    }
    EXPECT_THROW(ComputeMattingSolverSize(0, 10), ErrorException);
}

TEST(DepthTasks, AlphaFromSolverValue)
{
    struct Row
    {
        double v;
        int alpha;
    };
    for (const Row r : {Row{0.1, 0}, Row{-3.0, 0}, Row{1.0, 255}, Row{7.0, 255},
                        Row{0.1 + 0.9 * 128 / 255.0, 128}, Row{0.55, 128}, // 127.5 goes up
                        Row{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(r.v);
        EXPECT_EQ(MattingAlphaFromSolution(r.v), r.alpha);
    }
    // Every known alpha comes back unchanged through its label.
    for (int a = 0; a < 256; ++a)
        EXPECT_EQ(MattingAlphaFromSolution(0.1 + a / 255.0 * 0.9), a);
}

TEST(DepthTasks, FillWindowGrowsAbove250000Pixels)
{
    EXPECT_EQ(InpaintingWindow(500 * 500), 30);
    EXPECT_EQ(InpaintingWindow(500 * 500 + 1), 50);
    EXPECT_EQ(InpaintingWindow(1), 30);
}

// A 120 x 90 RGB picture of cells; sub-layer 0 an opaque block in front, sub-layer 1 the rest
// behind it.
struct FillScene
{
    static constexpr int w = 120, h = 90;
    boost::shared_ptr<VxImage> texture, front, back;

    FillScene()
    {
        const VxSize<long> size(w, h);
        texture = boost::make_shared<VxImage>(size, ImageModel::ms_RGB, 4);
        front = boost::make_shared<VxImage>(size, ImageModel::ms_GRAY, 4);
        back = boost::make_shared<VxImage>(size, ImageModel::ms_GRAY, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = texture->GetPixel(x, y);
                const unsigned cell = static_cast<unsigned>((x / 6) * 7 + (y / 5) * 13);
                p[0] = static_cast<unsigned char>(40 + cell * 37 % 160);
                p[1] = static_cast<unsigned char>(30 + cell * 53 % 170);
                p[2] = static_cast<unsigned char>(20 + (x + 3 * y) % 11 * 9);
                const bool inside = x >= 47 && x < 78 && y >= 31 && y < 57;
                *front->GetPixel(x, y) = inside ? 255 : 0;
                *back->GetPixel(x, y) = inside ? 0 : 255;
            }
    }

    // The fill of sub-layer 1's hidden block, its texture not yet given.
    void MakeJob(InpaintingJob& job) const
    {
        job.mode = 1;
        job.n = 2;
        job.alphas = {front, back};
        job.textures = {nullptr, nullptr};
        for (const float depth : {0.5f, -0.5f}) {
            auto map = std::make_shared<DepthMap>(16, 16, 1);
            map->Fill(IntensityPix<float>{depth});
            job.depthMaps.push_back(map);
        }
        job.work = {1};
        job.mainTask = L"test_main";
        job.prep1Task = L"test_prep1";
        job.prep2Task = L"test_prep2";
        job.fillTask = L"test_fill";
    }
};

// The scene's hidden block filled: the job keeps each difference over the tightest
// rectangle of changed pixels, and the differences put in place give exactly the fill of the
// whole picture.
TEST(DepthTasks, FillDifferencesAreTightAndGiveTheWholePictureFill)
{
    const FillScene scene;
    const int w = FillScene::w, h = FillScene::h;
    const auto& texture = scene.texture;
    const auto& front = scene.front;
    const auto& back = scene.back;
    InpaintingJob job;
    scene.MakeJob(job);
    job.textures[1] = texture;
    ASSERT_EQ(job.Run(), 1);
    ASSERT_EQ(job.results.size(), 1u);
    const InpaintingJob::Result& result = job.results[0];
    ASSERT_TRUE(result.textureDiff && result.alphaDiff);

    // The whole-picture fill of the same pixels: the source is what shows of the background,
    // the target what the block hides.
    VxImage filled(*texture);
    VxImage source(*back);
    VxImage target(*front);
    InpaintPatchCut<VxBaseImage<RgbPix<float>>>().FillHole(
        filled, source, target, InpaintingWindow(w * h), 0, 3, 0.6f, 800.0f);

    struct Part
    {
        const char* name;
        const VxImage& before;
        const VxImage& after;
        const VxImage& difference;
        VxRect<long> rect;
    };
    for (const Part& part :
         {Part{"texture", *texture, filled, *result.textureDiff, result.textureRect},
          Part{"alpha", *back, target, *result.alphaDiff, result.alphaRect}}) {
        SCOPED_TRACE(part.name);
        const VxRect<long> r = part.rect;
        ASSERT_EQ(part.difference.GetWidth(), r.right - r.left);
        ASSERT_EQ(part.difference.GetHeight(), r.bottom - r.top);
        const int c = part.before.GetSamplesPerPixel();
        bool top = false, bottom = false, left = false, right = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < c; ++k) {
                    unsigned char applied = part.before.GetPixel(x, y)[k];
                    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                        const unsigned char d = part.difference.GetPixel(
                            static_cast<int32_t>(x - r.left), static_cast<int32_t>(y - r.top))[k];
                        applied = static_cast<unsigned char>(applied ^ d);
                        if (d != 0) {
                            top |= y == r.top;
                            bottom |= y == r.bottom - 1;
                            left |= x == r.left;
                            right |= x == r.right - 1;
                        }
                    }
                    ASSERT_EQ(applied, part.after.GetPixel(x, y)[k]) << x << "," << y;
                }
        EXPECT_TRUE(top && bottom && left && right)
            << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
    }
}

// The same picture and layers as above, the background's texture given as the file-backed
// pointer a sub-layer holds, out in its file, and shared, so that the filled texture comes
// back whole: the differences are those of live textures, and the whole texture is the
// texture with its difference put in place. Where that texture is the layer's picture, which
// the layer keeps in memory too (its samples widened), it is read from there and the file is
// left alone.
class DepthTasksFiles : public vxtest::FilesTest
{};

TEST_F(DepthTasksFiles, FillReadsTexturesFromTheirFilesOrThePictureAndHandsASharedOneBackWhole)
{
    const FillScene scene;
    const int w = FillScene::w, h = FillScene::h;
    const auto& texture = scene.texture;
    InpaintingJob live;
    scene.MakeJob(live);
    live.textures[1] = texture;
    ASSERT_EQ(live.Run(), 1);
    ASSERT_EQ(live.results.size(), 1u);
    ASSERT_TRUE(live.results[0].textureDiff);
    EXPECT_FALSE(live.results[0].filledTexture);

    // The picture the texture was made from, with a border as the layer's has.
    VxBaseImage<RgbPix<short>> picture(w, h, 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const unsigned char* p = texture->GetPixel(x, y);
            picture.GetInnerRow(y)[x] = RgbPix<short>{short(p[0]), short(p[1]), short(p[2])};
        }
    for (const bool isPicture : {false, true}) {
        SCOPED_TRACE(isPicture ? "the picture" : "a texture of its own");
        VxSerialization::VxImageFilePtr stored;
        stored.SetImageInfo(texture.get(), FileLocation(), 0, 0, VxSize<double>(72, 72), -1, 0);
        stored.ForceSave();
        ASSERT_FALSE(stored.IsInMemory());
        InpaintingJob fromFile;
        scene.MakeJob(fromFile);
        fromFile.textureFiles = {nullptr, &stored};
        fromFile.wholeTextures = {false, true};
        if (isPicture) {
            fromFile.pictureTextures = {false, true};
            fromFile.picture = &picture;
        }
        ASSERT_EQ(fromFile.Run(), 1);
        ASSERT_EQ(fromFile.results.size(), 1u);
        const InpaintingJob::Result& a = live.results[0];
        const InpaintingJob::Result& b = fromFile.results[0];
        ASSERT_TRUE(b.textureDiff && b.filledTexture);
        EXPECT_EQ(b.textureRect, a.textureRect);
        EXPECT_EQ(b.alphaRect, a.alphaRect);
        const VxRect<long> r = a.textureRect;
        for (int y = 0; y < r.bottom - r.top; ++y)
            ASSERT_EQ(std::memcmp(a.textureDiff->GetRow(y), b.textureDiff->GetRow(y),
                                  static_cast<size_t>(r.right - r.left) * 3),
                      0)
                << y;
        // Read back from the file, or not read at all.
        EXPECT_EQ(stored.IsInMemory(), !isPicture);
        EXPECT_EQ(bool(fromFile.textures[1]), !isPicture);

        // The whole texture is the texture with the difference put in place.
        const VxImage& whole = *b.filledTexture;
        ASSERT_EQ(whole.GetSize(), texture->GetSize());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    unsigned char expected = texture->GetPixel(x, y)[k];
                    if (y >= r.top && y < r.bottom && x >= r.left && x < r.right)
                        expected = static_cast<unsigned char>(
                            expected ^ b.textureDiff->GetPixel(static_cast<int32_t>(x - r.left),
                                                               static_cast<int32_t>(y - r.top))[k]);
                    ASSERT_EQ(whole.GetPixel(x, y)[k], expected) << x << "," << y;
                }
    }
}

// Tells, at each change the display hears of, how far the whole task tree is.
class RecordingDisplay : public ProgressDisplay
{
public:
    void StartDisplay(bool, bool) override {}
    void EndDisplay() override {}
    void UpdateDisplay() override { totals.push_back(ProgressUpdater::GetTotalProgress()); }
    void RunModalInternal(VxThread& thread) override { thread.WaitForEnd(); }
    std::vector<double> totals;
};

// Each sub-layer is an equal share of the bar, however many there are (none too), and a
// finished run stands at 100 %.
TEST(DepthTasks, MattingProgressMovesEvenlyOverTheSubLayers)
{
    constexpr long kSide = 8;
    FineMattingJob::ShortRgbImage picture(kSide, kSide, 0);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            picture.GetRow(y)[x] = RgbPix<short>{short(x < 4 ? 20 : 220), 90, 160};
    VxImage sketch(VxSize<long>(kSide, kSide), ImageModel::ms_GRAY, 0);
    sketch.Clear(0);
    for (int32_t y = 0; y < kSide; ++y)
        *sketch.GetPixel(4, y) = 255;
    std::vector<unsigned char> alpha(kSide * kSide);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = i % kSide < 4 ? 255 : 0;

    auto display = std::make_shared<RecordingDisplay>();
    ProgressDisplay::ms_curDisplay = display;
    for (const int n : {0, 1, 3, 100, 101, 250}) {
        SCOPED_TRACE(n);
        display->totals.clear();
        FineMattingJob job;
        job.picture = &picture;
        job.sketch = &sketch;
        job.rect = VxRect<long>(0, 0, kSide, kSide);
        job.size = ComputeMattingSolverSize(kSide, kSide);
        job.rootTask = L"MattingRoot";
        for (int i = 0; i < n; ++i) {
            job.indices.push_back(i);
            job.alphas.push_back(alpha);
            job.subTasks.push_back(L"MattingSub" + std::to_wstring(i));
        }
        std::vector<double> before;
        DepthTaskHooks::ms_beforeSolve = [&](int) {
            before.push_back(ProgressUpdater::GetTotalProgress());
        };
        EXPECT_EQ(job.Run(), 1);
        DepthTaskHooks::ms_beforeSolve = nullptr;
        ASSERT_EQ(before.size(), static_cast<size_t>(n));
        for (int k = 0; k < n; k += (k < 3 || k > n - 3) ? 1 : 17)
            EXPECT_NEAR(before[static_cast<size_t>(k)], 100.0 * k / n, 1e-6) << "sub-layer " << k;
        ASSERT_FALSE(display->totals.empty());
        EXPECT_NEAR(display->totals.back(), 100.0, 1e-6);
        EXPECT_EQ(job.results.size(), static_cast<size_t>(n));
    }
    ProgressDisplay::ms_curDisplay.reset();
}

} // namespace
