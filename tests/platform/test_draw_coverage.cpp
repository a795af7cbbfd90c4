#include "platform/draw/VxCoverage.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels Covered(const VxCoverage& c)
{
    Pixels p;
    for (int y = c.top; y < c.top + c.height; ++y)
        for (int x = c.left; x < c.left + c.width; ++x) {
            EXPECT_TRUE(c.At(x, y) == 0 || c.At(x, y) == 255) << "anti-aliased value";
            if (c.At(x, y))
                p.insert({x, y});
        }
    return p;
}

Pixels Block(int x0, int y0, int x1, int y1)
{
    Pixels p;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            p.insert({x, y});
    return p;
}

TEST(DrawCoverage, FilledRectangleCoversThePixelsWhoseCentresItHolds)
{
    VxDrawPath path;
    path.AddRect(2, 3, 3, 4);
    EXPECT_EQ(Covered(VxFillCoverage(path, false, 10, 10)), Block(2, 3, 5, 7));
}

TEST(DrawCoverage, ShapesAreClippedToTheDrawableArea)
{
    VxDrawPath path;
    path.AddRect(-5, -5, 8, 20);
    EXPECT_EQ(Covered(VxFillCoverage(path, false, 6, 4)), Block(0, 0, 3, 4));

    VxDrawPath outside;
    outside.AddRect(20, 20, 5, 5);
    EXPECT_TRUE(VxFillCoverage(outside, false, 6, 4).IsEmpty());
    EXPECT_TRUE(VxFillCoverage(VxDrawPath(), false, 6, 4).IsEmpty());

    // Coordinates from a degenerate matrix neither hang nor overflow.
    VxDrawPath huge;
    huge.AddRect(-1e12, -1e12, 2e12, 2e12);
    EXPECT_EQ(Covered(VxFillCoverage(huge, false, 5, 3)), Block(0, 0, 5, 3));
}

TEST(DrawCoverage, ButtAndRoundCaps)
{
    VxDrawPath line;
    line.MoveTo(8, 4);
    line.LineTo(8, 12);
    VxStrokeStyle style;
    style.width = 4;
    EXPECT_EQ(Covered(VxStrokeCoverage(line, style, 16, 16)), Block(6, 4, 10, 12));

    style.cap = VxStrokeStyle::Cap::kRound;
    const Pixels round = Covered(VxStrokeCoverage(line, style, 16, 16));
    EXPECT_TRUE(round.count({8, 2}) && round.count({8, 13}));
    EXPECT_FALSE(round.count({8, 1}) || round.count({8, 14}));
}

TEST(DrawCoverage, WindingAndEvenOddRules)
{
    VxDrawPath path;
    path.AddRect(0, 0, 8, 8);
    path.AddRect(2, 2, 4, 4);
    EXPECT_EQ(Covered(VxFillCoverage(path, false, 8, 8)).size(), 64u);
    EXPECT_EQ(Covered(VxFillCoverage(path, true, 8, 8)).size(), 48u);
}

TEST(DrawCoverage, DashesLeaveGapsAlongTheOutline)
{
    VxDrawPath circle;
    circle.AddCircle(16, 16, 10);
    VxStrokeStyle style;
    const Pixels solid = Covered(VxStrokeCoverage(circle, style, 32, 32));
    style.dashes = {3, 3};
    const Pixels dashed = Covered(VxStrokeCoverage(circle, style, 32, 32));
    EXPECT_GT(dashed.size(), solid.size() / 4);
    EXPECT_LT(dashed.size(), solid.size() * 3 / 4);
    for (const auto& p : dashed)
        EXPECT_TRUE(solid.count(p));
}

} // namespace
