/*
 * Checks the floor grid computed for a box: line spacing, extent, floor height and the number
 * labels. ComputeGridLayout works in offsets from the box's centre, so boxes of the same size get
 * the same grid wherever they lie, and GridLabel turns those offsets into text.
 */
#include "ui/VxPaneGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The defaults give a height of 10, for which the expected floor is 5, half the height below the
// centre.
VxCube<double> Box(double left, double right, double back, double front, double top = 0,
                   double bottom = 10)
{
    VxCube<double> box;
    box.left = left;
    box.right = right;
    box.back = back;
    box.front = front;
    box.top = top;
    box.bottom = bottom;
    return box;
}

TEST(PaneGrid, SpacingLinesAndFloorFollowTheBox)
{
    struct Case
    {
        const char* what;
        VxCube<double> box;
        double spacing;
        double x0, x1;
        size_t xLines;
        double z0, z1;
        size_t zLines;
        double floorY;
    };
    // The expected extents are half the width, rounded up to a whole spacing, plus two spacings:
    // for 40.5 wide, 20.25 becomes 24, and 24 + 2 * 4 = 32. The lines from -32 to 32 in steps of 4
    // number 64 / 4 + 1 = 17.
    const Case cases[] = {
        {"-3..3 around 0", Box(-3, 3, -1, 1), 2, -8, 8, 9, -6, 6, 7, 5},
        {"40 wide keeps the fine spacing", Box(0, 40, 0, 0), 2, -24, 24, 25, -4, 4, 5, 5},
        {"40.5 wide takes the coarse one", Box(0, 40.5, 0, 0), 4, -32, 32, 17, -8, 8, 5, 5},
        // Offsets from the centre, not document positions.
        {"away from the origin", Box(100, 106, 50, 52, 20, 24), 2, -8, 8, 9, -6, 6, 7, 2},
        {"an empty box still has a grid", Box(0, 0, 0, 0, 0, 0), 2, -4, 4, 5, -4, 4, 5, 0},
        {"an odd width", Box(0, 5, 0, 0), 2, -8, 8, 9, -4, 4, 5, 5},
    };
    for (const Case& c : cases) {
        const VxGridLayout grid = ComputeGridLayout(c.box);
        EXPECT_EQ(grid.spacing, c.spacing) << c.what;
        EXPECT_EQ(grid.x0, c.x0) << c.what;
        EXPECT_EQ(grid.x1, c.x1) << c.what;
        EXPECT_EQ(grid.z0, c.z0) << c.what;
        EXPECT_EQ(grid.z1, c.z1) << c.what;
        EXPECT_EQ(grid.floorY, c.floorY) << c.what;
        // The sizes are asserted because front and back must not be called on an empty vector.
        ASSERT_EQ(grid.xs.size(), c.xLines) << c.what;
        ASSERT_EQ(grid.zs.size(), c.zLines) << c.what;
        EXPECT_EQ(grid.xs.front(), c.x0) << c.what;
        EXPECT_EQ(grid.xs.back(), c.x1) << c.what;
        EXPECT_EQ(grid.zs.back(), c.z1) << c.what;
        for (size_t i = 1; i < grid.xs.size(); ++i)
            EXPECT_EQ(grid.xs[i] - grid.xs[i - 1], c.spacing) << c.what;
    }
}

TEST(PaneGrid, ABoxWithoutFiniteSidesHasNoLines)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One side that is not finite empties both directions, even if the other direction is finite.
    for (const VxCube<double>& box : {Box(nan, 3, 0, 1), Box(0, inf, 0, 1), Box(0, 3, -inf, 1)}) {
        const VxGridLayout grid = ComputeGridLayout(box);
        EXPECT_TRUE(grid.xs.empty());
        EXPECT_TRUE(grid.zs.empty());
    }
}

TEST(PaneGrid, LabelsAreShortNumbers)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Labels keep six significant digits and drop trailing zeros, so 1234567 switches to exponent
    // form.
    const Case cases[] = {{-4, "-4"},    {2, "2"},     {10, "10"},
                          {0, "0"},      {0.5, "0.5"}, {1234567, "1.23457e+06"},
                          {-1.5, "-1.5"}};
    for (const Case& c : cases)
        EXPECT_EQ(GridLabel(c.value), c.text) << c.value;
    // The line through the box's centre reads 0.
    const VxGridLayout grid = ComputeGridLayout(Box(100, 106, 50, 52));
    // The nine lines start at -8 with spacing 2, so index 4 is -8 + 4 * 2 = 0.
    EXPECT_EQ(GridLabel(grid.xs[4]), "0");
}

} // namespace
