// The sizes and mappings the worker tasks work out before they touch any pixel.

#include "depth/DepthTasks.h"
#include "foundation/ProgressDisplay.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"
#include "foundation/VxThread.h"

#include <gtest/gtest.h>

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
