#include "ui/UIContainer.h"
#include "ui/WindowGeometry.h"

#include <gtest/gtest.h>

using WindowGeometry::SnapWindowRect;

namespace {

const VxRect<int> kScreen(0, 25, 1600, 1000);
// A tool window frame from (100, 100) to (300, 300); title bars are 20 high.
const VxRect<int> kOther(100, 100, 300, 300);
const VxRect<int> kTitle(0, 0, 200, 20);

VxRect<int> At(int left, int top, int w = 150, int h = 100)
{
    return VxRect<int>(left, top, left + w, top + h);
}

struct SnapCase
{
    const char* name;
    VxRect<int> proposed;
    VxRect<int> expected;
};

TEST(SnapWindowRect, SnapsToNeighboursAndScreenEdgesByPositionOnly)
{
    const SnapCase cases[] = {
        // Below the other window: its bottom plus our title bar, 1..9 pixels away.
        {"1 below", At(100, 321), At(100, 320)},
        {"9 below", At(100, 329), At(100, 320)},
        {"10 below", At(100, 330), At(100, 330)},
        {"exactly below", At(100, 320), At(100, 320)},
        {"over it", At(120, 200), At(120, 200)},
        // Beside it: right of its right edge, or our right edge left of its left edge.
        {"5 right", At(305, 500), At(300, 500)},
        {"5 left", At(100 - 150 - 5, 500), At(100 - 150, 500)},
        // Above it: our bottom within 10 of its top.
        {"3 above", At(700, 100 - 100 - 3), At(700, 100 - 100)},
        // Screen: top plus title bar within 1..19; far edges within 19.
        {"screen top 19", At(700, 25 + 20 + 19), At(700, 45)},
        {"screen top 20", At(700, 25 + 20 + 20), At(700, 65)},
        {"screen right 7", At(1600 - 150 - 7, 600), At(1450, 600)},
        {"screen bottom 12", At(700, 1000 - 100 - 12), At(700, 900)},
        {"beyond the left edge", At(-30, 600), At(-30, 600)},
    };
    for (const SnapCase& c : cases) {
        VxRect<int> snapped = SnapWindowRect(c.proposed, kTitle, false, {kOther}, kScreen);
        EXPECT_EQ(snapped, c.expected) << c.name;
        EXPECT_EQ(snapped.right - snapped.left, c.proposed.right - c.proposed.left) << c.name;
        EXPECT_EQ(snapped.bottom - snapped.top, c.proposed.bottom - c.proposed.top) << c.name;
    }
}

TEST(SnapWindowRect, SideTitleBarCountsHorizontally)
{
    const VxRect<int> side(0, 0, 16, 200);
    // Right of the other window plus the 16-pixel side title bar.
    EXPECT_EQ(SnapWindowRect(At(320, 500), side, true, {kOther}, kScreen), At(316, 500));
    // The top edge then ignores the title bar's height.
    EXPECT_EQ(SnapWindowRect(At(100, 305), side, true, {kOther}, kScreen), At(100, 300));
}

TEST(DropBelowToolWindow, OnlyATitleBarWhollyUnderAToolWindowMoves)
{
    const std::vector<VxRect<int>> tools{VxRect<int>(0, 25, 300, 400),
                                         VxRect<int>(500, 25, 900, 300)};
    auto moved = WindowGeometry::DropBelowToolWindow(VxRect<int>(550, 100, 800, 122), tools);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, (VxPoint<int>{550, 300}));
    // Sticking out on the right, or touching the tool's edge: stays where dropped.
    EXPECT_FALSE(WindowGeometry::DropBelowToolWindow(VxRect<int>(550, 100, 950, 122), tools));
    EXPECT_FALSE(WindowGeometry::DropBelowToolWindow(VxRect<int>(500, 100, 800, 122), tools));
    EXPECT_FALSE(WindowGeometry::DropBelowToolWindow(VxRect<int>(550, 290, 800, 312), tools));
}

TEST(StoredWindowRect, DamagedRectanglesCountAsAbsent)
{
    const VxRect<int> screen(0, 25, 1600, 1000);
    struct
    {
        VxRect<int> r;
        bool usable;
    } cases[] = {
        {VxRect<int>(10, 40, 210, 240), true},
        {VxRect<int>(10, 40, 10, 240), false},                // empty
        {VxRect<int>(210, 40, 10, 240), false},               // inverted
        {VxRect<int>(0, 0, 1700, 300), false},                // wider than the screen
        {VxRect<int>(-2000000000, 0, 2000000000, 10), false}, // overflowing width
        {VxRect<int>(3000, 3000, 3200, 3200), true},          // off screen: moved, not dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowGeometry::IsUsableStoredRect(c.r, screen), c.usable)
            << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
}

TEST(StoredWindowRect, KeptOnScreenWithItsSize)
{
    const VxRect<int> screen(0, 25, 1600, 1000);
    EXPECT_EQ(WindowGeometry::KeepRectOnScreen(VxRect<int>(-50, 0, 150, 100), screen),
              VxRect<int>(0, 25, 200, 125));
    EXPECT_EQ(WindowGeometry::KeepRectOnScreen(VxRect<int>(1500, 950, 1700, 1050), screen),
              VxRect<int>(1400, 900, 1600, 1000));
}

struct LayoutCase
{
    const char* name;
    SWinControlInfo info;
    VxWidgets::Rect present;
    VxWidgets::Rect expected;
};

TEST(AnchorLayout, EdgesFollowTheirAnchors)
{
    // A container grown from 300 x 200 to 500 x 300; controls laid out for the old size.
    const VxWidgets::Rect c{0, 0, 500, 300};
    const LayoutCase cases[] = {
        {"margins both sides",
         {1, 20, 0, 10, 0, 20, 0, 0, 2},
         {20, 10, 280, 30},
         {20, 10, 480, 30}},
        {"free left keeps width",
         {2, 0, 2, 10, 0, 20, 0, 0, 2},
         {200, 10, 280, 30},
         {400, 10, 480, 30}},
        {"centred pair, left",
         {3, -82, 1, 0, 2, 56, 1, 15, 0},
         {68, 160, 94, 180},
         {168, 265, 194, 285}},
        {"centred pair, right",
         {4, 56, 1, 0, 2, -82, 1, 15, 0},
         {206, 160, 232, 180},
         {306, 265, 332, 285}},
        {"stretch vertically", {5, 0, 0, 26, 0, 0, 0, 20, 0}, {0, 26, 300, 180}, {0, 26, 500, 280}},
        {"bottom centre anchor",
         {6, 0, 0, 0, 2, 0, 0, -10, 1},
         {0, 100, 300, 120},
         {0, 140, 500, 160}},
        {"top centre alone counts as edge",
         {7, 0, 0, 5, 1, 0, 0, 0, 2},
         {0, 50, 300, 70},
         {0, 5, 500, 25}},
    };
    for (const LayoutCase& t : cases)
        EXPECT_EQ(UIContainer::ResizeControl(t.info, c, t.present), t.expected) << t.name;
}

} // namespace
