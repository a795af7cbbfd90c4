// Sizes of depth maps and the cut into patches: plain arithmetic, no GL.

#include "depth/DepthSurface.h"

#include <gtest/gtest.h>

namespace {

// The shorter side shrinks in proportion and drops its fraction: 599 * 512 / 600 is 511.15, giving
// 511. Each scale is then the whole map size over the picture size, so the two axes may differ
// slightly, as 512/600 and 511/599 do.
TEST(DepthSurfaceLayout, MapKeepsAtMost512PixelsOnItsLongerSide)
{
    struct Case
    {
        VxSize<long> picture;
        VxSize<long> map;
        VxSize<double> scale;
    };
    const Case cases[] = {
        {{1000, 500}, {512, 256}, {0.512, 0.512}},
        {{600, 599}, {512, 511}, {512.0 / 600.0, 511.0 / 599.0}},
        {{512, 512}, {512, 512}, {1.0, 1.0}},
        {{300, 20}, {300, 20}, {1.0, 1.0}},
        {{20, 9000}, {1, 512}, {1.0 / 20.0, 512.0 / 9000.0}},
        {{1, 1}, {1, 1}, {1.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width << "x" << c.picture.height);
        VxSize<long> map;
        VxSize<double> scale;
        SurfaceObject::MapSizeForPicture(c.picture, map, scale);
        EXPECT_EQ(map, c.map);
        EXPECT_DOUBLE_EQ(scale.width, c.scale.width);
        EXPECT_DOUBLE_EQ(scale.height, c.scale.height);
    }
}

TEST(DepthSurfaceLayout, PatchesShareOneColumnAndNarrowMapsGetTwoHalves)
{
    struct Case
    {
        // Columns are pairs of first and one-past-last. Patches start every 32 pixels and span up
        // to 33, so neighbours share a column; the last is cut at the edge, as 96 to 100 for width
        // 100. Below 33 the map is halved instead: 20 gives 0 to 10 and 9 to 20.
        long width;
        std::vector<std::pair<long, long>> columns;
    };
    const Case cases[] = {
        {100, {{0, 33}, {32, 65}, {64, 97}, {96, 100}}},
        {20, {{0, 10}, {9, 20}}},
        {33, {{0, 33}}},
        {34, {{0, 33}, {32, 34}}},
        {4, {{0, 2}, {1, 4}}},
        // Halves of these would overlap: one patch spans them.
        {3, {{0, 3}}},
        {2, {{0, 2}}},
        {512,
         {{0, 33},
          {32, 65},
          {64, 97},
          {96, 129},
          {128, 161},
          {160, 193},
          {192, 225},
          {224, 257},
          {256, 289},
          {288, 321},
          {320, 353},
          {352, 385},
          {384, 417},
          {416, 449},
          {448, 481},
          {480, 512}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // A second, short direction shows that rows and columns are cut alike.
        const auto rects = SurfaceObject::CutIntoPatches(c.width, 20);
        // Height 20 is cut into two bands, so there are twice as many patches as columns. This
        // must stop the test on a mismatch, because the loop below indexes by that count.
        ASSERT_EQ(rects.size(), c.columns.size() * 2);
        for (size_t i = 0; i < c.columns.size(); ++i) {
            EXPECT_EQ(rects[i].left, c.columns[i].first) << i;
            EXPECT_EQ(rects[i].right, c.columns[i].second) << i;
            EXPECT_EQ(rects[i].top, 0);
            EXPECT_EQ(rects[i].bottom, 10);
            // Patches come row by row, so the lower band starts after a full set of columns. It
            // begins at 9, sharing row 9 with the band above.
            EXPECT_EQ(rects[c.columns.size() + i].top, 9);
            EXPECT_EQ(rects[c.columns.size() + i].bottom, 20);
        }
    }
}

// One short side is enough to leave no patches, however long the other is. Such maps do arise: the
// 20 x 9000 picture above gets a map one pixel wide, so callers must accept an empty list.
TEST(DepthSurfaceLayout, MapsUnderTwoPixelsHaveNoPatches)
{
    EXPECT_TRUE(SurfaceObject::CutIntoPatches(1, 300).empty());
    EXPECT_TRUE(SurfaceObject::CutIntoPatches(300, 1).empty());
    EXPECT_TRUE(SurfaceObject::CutIntoPatches(0, 0).empty());
    EXPECT_EQ(SurfaceObject::CutIntoPatches(2, 2).size(), 1u);
}

} // namespace
