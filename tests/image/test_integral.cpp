/*
 * Checks a table of running totals from which the sum of a rectangular block can be read, for
 * byte, short and float sources. Several cases use a picture of ones inside a zero border, so a
 * block's sum is the number of inner pixels it covers. Blocks may reach into the border but not
 * past it, and the last test drives the totals beyond the signed 32-bit range.
 */
#include "ImageTestUtil.h"

#include "image/IntegralImage.h"

#include <gtest/gtest.h>

namespace {

using ByteImage = VxBaseImage<IntensityPix<unsigned char>>;
using ShortImage = VxBaseImage<IntensityPix<short>>;
using FloatImage = VxBaseImage<IntensityPix<float>>;
using LongImage = VxBaseImage<IntensityPix<long>>;
using ByteSums = IntegralImage<ByteImage, LongImage>;

// Inner pixels 1, border pixels 0.
ByteImage Ones(int w, int h, int border)
{
    ByteImage image(w, h, border);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.Pixel(x, y).v = 1;
    return image;
}

TEST(IntegralImage, BlockSums)
{
    const ByteImage ones = Ones(6, 4, 2);
    const ByteSums sums(ones);
    ASSERT_TRUE(sums.IsInitialised());
    EXPECT_EQ(sums.GetWidth(), 6);
    EXPECT_EQ(sums.GetBorder(), 2);
    struct Case
    {
        int w, h, x, y;
        int32_t sum;
    };
    // A 3 × 2 block at x = -1 has one column in the border, leaving 2 × 2 = 4. The 9 × 7 block
    // runs to column 7 and row 5, the last of the border, and still finds 24.
    const Case cases[] = {
        {3, 2, 0, 0, 6}, {3, 2, -1, 0, 4}, {6, 4, 0, 0, 24},  {0, 4, 2, 0, 0},    {3, 0, 1, 1, 0},
        {1, 1, 5, 3, 1}, {2, 2, 5, 3, 1},  {3, 3, -1, -1, 4}, {9, 7, -1, -1, 24},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sums.SumBlock(c.w, c.h, c.x, c.y), c.sum)
            << c.w << "x" << c.h << " at " << c.x << "," << c.y;

    // Origin coordinates follow the source.
    ByteImage moved = ones;
    // The origin moves the first pixel to (-2, -1), and blocks are then asked for in those
    // coordinates.
    moved.SetOrigin(2, 1);
    const ByteSums movedSums(moved);
    EXPECT_EQ(movedSums.SumBlock(6, 4, moved.GetMinX(), moved.GetMinY()), 24);
    EXPECT_EQ(movedSums.SumBlock(1, 1, -2, -1), 1);
}

TEST(IntegralImage, ShortAndFloatSources)
{
    ShortImage shorts(3, 3, 1);
    shorts.Pixel(1, 1).v = -5;
    shorts.Pixel(2, 2).v = 300;
    IntegralImage<ShortImage, LongImage> shortSums;
    shortSums.Init(shorts, nullptr);
    EXPECT_EQ(shortSums.SumBlock(3, 3, 0, 0), 295);
    EXPECT_EQ(shortSums.SumBlock(2, 2, 0, 0), -5);

    FloatImage floats(4, 1, 1);
    for (int x = 0; x < 4; ++x)
        floats.Pixel(x, 0).v = 0.5f * float(x + 1);
    IntegralImage<FloatImage, FloatImage> floatSums(floats);
    EXPECT_FLOAT_EQ(floatSums.SumBlock(2, 1, 1, 0), 1.0f + 1.5f);
    EXPECT_FLOAT_EQ((IntegralImage<FloatImage, FloatImage>::SumImage(floats, 0)), 5.0f);
    EXPECT_FLOAT_EQ((IntegralImage<FloatImage, FloatImage>::SumImage(floats, 1)), 0.0f)
        << "a margin of half the height leaves nothing";

    IntegralImage<ByteImage, FloatImage> byteToFloat(Ones(3, 2, 1));
    EXPECT_FLOAT_EQ(byteToFloat.SumBlock(3, 2, 0, 0), 6.0f);
}

TEST(IntegralImage, ConstructionTableAndSumBlocks)
{
    const ByteSums empty{ByteImage()};
    EXPECT_FALSE(empty.IsInitialised());
    EXPECT_FALSE(empty.HasBuffer());

    const ByteImage ones = Ones(5, 3, 2);
    LongImage table(5, 3, 2);
    const ByteSums intoTable(ones, &table);
    // The second reference is the one held by intoTable, which shares the caller's buffer.
    EXPECT_EQ(table.GetRefCount(), 2);
    EXPECT_EQ(table.Pixel(4, 2).v, 15) << "the table is written into the caller's image";
    LongImage wrongTable(4, 3, 2);
    EXPECT_EQ(ThrownId([&] { (void)ByteSums(ones, &wrongTable); }), LOGICAL_ERROR);

    EXPECT_EQ(ByteSums::SumImage(ones, 0), 15);
    // A margin of 1 cuts 5 × 3 down to 3 × 1; a margin of 2 leaves no rows.
    EXPECT_EQ(ByteSums::SumImage(ones, 1), 3);
    EXPECT_EQ(ByteSums::SumImage(ones, 2), 0);

    LongImage blocks = intoTable.SumBlocks(3, 2, nullptr);
    EXPECT_EQ(blocks.Pixel(0, 0).v, 6);
    EXPECT_EQ(blocks.Pixel(3, 0).v, 4) << "blocks at the right reach into the border";
    EXPECT_EQ(blocks.Pixel(4, 2).v, 1);
    LongImage output(5, 3, 2);
    LongImage result = intoTable.SumBlocks(2, 2, &output);
    EXPECT_EQ(result.GetAlignedStart(), output.GetAlignedStart());
    EXPECT_EQ(output.Pixel(0, 0).v, 4);
    // Asked for at every pixel, a block 4 wide would reach column 7 from column 4, but the border
    // ends at column 6.
    EXPECT_EQ(ThrownId([&] { (void)intoTable.SumBlocks(4, 1, nullptr); }), LOGICAL_ERROR)
        << "a block reaching past the border";
}

TEST(IntegralImage, LargeBrightPictureKeepsExactBlockSums)
{
    // 9 million pixels of 255: the running totals pass 2^31, yet every block whose sum fits
    // in 32 bits comes out exact, and no signed overflow happens on the way.
    ByteImage bright(3000, 3000, 1);
    bright.Fill(IntensityPix<unsigned char>{255});
    const ByteSums sums(bright);
    // The full total is 2,295,000,000, above 2^31. Differences taken modulo 2^32 still give the
    // right sum when the block itself fits, and these blocks lie where the totals are largest.
    EXPECT_EQ(sums.SumBlock(3, 3, 2997, 2997), 9 * 255);
    EXPECT_EQ(sums.SumBlock(3000, 1, 0, 2999), 3000 * 255);
    EXPECT_EQ(sums.SumBlock(1, 3000, 2999, 0), 3000 * 255);
}

} // namespace
