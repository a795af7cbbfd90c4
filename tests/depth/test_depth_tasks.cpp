// The sizes and mappings the worker tasks work out before they touch any pixel.

#include "depth/DepthTasks.h"
#include "foundation/VxException.h"

#include <gtest/gtest.h>

#include <limits>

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

} // namespace
