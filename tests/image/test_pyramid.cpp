/*
 * Checks how an image is halved level by level. At position 0 the filter weighs two samples 3 to
 * 1, elsewhere three samples 1-2-1, first along the rows and then down the columns. The results
 * are held against worked values, against a plain two-pass version built from the same pixel
 * functions, and against reductions done in bands of rows out of order. The rest covers level
 * counts, refused sizes, and whether level 0 shares the source's memory or owns a copy.
 */
#include "ImageTestUtil.h"

#include "image/VxBaseImagePyramid.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using ByteImage = VxBaseImage<IntensityPix<unsigned char>>;
using FloatImage = VxBaseImage<IntensityPix<float>>;
using ShortRgbImage = VxBaseImage<RgbPix<short>>;

TEST(Pyramid, NumberOfLevels)
{
    struct Case
    {
        int w, h, levels;
    };
    // The shorter side decides: 3 x 100000 gets one level, and 719 x 720 gets two where 720 x 720
    // gets three. Short sides of 1500, 3000 and 6000 give 4, 5 and 6. Empty and negative sizes
    // still give one.
    const Case cases[] = {
        {360, 360, 1},   {640, 480, 2}, {1024, 768, 3}, {2000, 1500, 4},   {4000, 3000, 5},
        {8000, 6000, 6}, {100, 100, 1}, {3, 100000, 1}, {720, 720, 3},     {719, 720, 2},
        {1, 1, 1},       {0, 500, 1},   {-4, 10, 1},    {50000, 50000, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetNumPyrLevs(VxSize<int>(c.w, c.h)), c.levels) << c.w << " x " << c.h;
}

TEST(Pyramid, LevelSizesAndBorders)
{
    VxBaseImagePyramid<ByteImage> pyramid;
    pyramid.Init(VxSize<int>(1001, 750), 4, 3);
    // Each side is halved and rounded down from the level above: 1001 to 500, and 375 to 187 to
    // 93. The border isn't halved.
    const int sizes[4][2] = {{1001, 750}, {500, 375}, {250, 187}, {125, 93}};
    ASSERT_EQ(pyramid.GetNumLevels(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pyramid[i].GetWidth(), sizes[i][0]);
        EXPECT_EQ(pyramid[i].GetHeight(), sizes[i][1]);
        EXPECT_EQ(pyramid[i].GetBorder(), 3);
    }
    pyramid.Init(VxSize<int>(8, 8), 2, 0);
    EXPECT_EQ(pyramid.GetNumLevels(), 2);
    EXPECT_EQ(ThrownId([&] { pyramid.Init(VxSize<int>(8, 8), 0, 0); }), LOGICAL_ERROR);
}

TEST(Pyramid, ReduceValuesByPixelType)
{
    // Two equal rows, so the column pass returns what the row pass made.
    ByteImage bytes(4, 2, 1);
    const unsigned char row[4] = {10, 20, 30, 40};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            bytes.Pixel(x, y).v = row[x];
    // Position 0 gives 0.75 · 10 + 0.25 · 20 + 0.5 = 13, and position 1 gives ((20 + 40) / 2 + 30)
    // / 2 = 30. The border of one makes column 2 readable for the last check.
    ByteImage half(2, 1, 1);
    VxBaseImagePyramid<ByteImage>::ReduceImage(bytes, half);
    EXPECT_EQ(half.Pixel(0, 0).v, 13);
    EXPECT_EQ(half.Pixel(1, 0).v, 30);
    EXPECT_EQ(half.Pixel(2, 0).v, 0) << "nothing beyond the destination's width";

    ShortRgbImage shorts(5, 4, 0);
    const short values[5] = {1, 3, 6, 9, 11};
    const short negatives[5] = {-1, -3, -6, -8, -11};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            shorts.Pixel(x, y) = {values[x], short(values[x] * y), negatives[x]};
    ShortRgbImage shortHalf(2, 2, 0);
    VxBaseImagePyramid<ShortRgbImage>::ReduceImage(shorts, shortHalf);
    // Position 0 works in single precision and rounds: 0.75 · 1 + 0.25 · 3 + 0.5 = 2.
    // Later positions halve in integers toward zero: ((-3 - 8) / 2 - 6) / 2 = -5, where
    // shifting would give -6.
    EXPECT_EQ(shortHalf.Pixel(0, 0), (RgbPix<short>{2, 1, 0}));
    // The -4 comes from the column pass: both rows hold -5 after the row pass, and -5 + 0.5 = -4.5
    // is cut toward zero.
    EXPECT_EQ(shortHalf.Pixel(1, 0), (RgbPix<short>{6, 2, -4}));
    EXPECT_EQ(shortHalf.Pixel(0, 1), (RgbPix<short>{2, 3, -1}));
    EXPECT_EQ(shortHalf.Pixel(1, 1), (RgbPix<short>{6, 12, -5}));

    FloatImage floats(4, 2, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            floats.Pixel(x, y).v = float(row[x]) + 10.0f * float(y);
    FloatImage floatHalf(2, 1, 0);
    VxBaseImagePyramid<FloatImage>::ReduceImage(floats, floatHalf);
    // Floats get no rounding term: the row pass gives 12.5 and 22.5, and 0.75 · 12.5 + 0.25 · 22.5
    // = 15.
    EXPECT_FLOAT_EQ(floatHalf.Pixel(0, 0).v, 12.5f + 2.5f);
    EXPECT_FLOAT_EQ(floatHalf.Pixel(1, 0).v, 30.0f + 2.5f);
}

// The filter as two plain passes through a whole temporary image.
template <typename I>
I ReferenceReduce(const I& src, int w, int h)
{
    using namespace VxPyramidDetail;
    // Keeps all source rows, since the column pass reads up to row 2 · h - 1. The source must be
    // at least 2 by 2, and w and h at most half its size, or the reads leave the image.
    I rows(w, src.GetHeight(), 0);
    for (int r = 0; r < src.GetHeight(); ++r) {
        rows.Pixel(0, r) = PixelFirst(src.Pixel(0, r), src.Pixel(1, r));
        for (int j = 1; j < w; ++j)
            rows.Pixel(j, r) =
                PixelMiddle(src.Pixel(2 * j - 1, r), src.Pixel(2 * j, r), src.Pixel(2 * j + 1, r));
    }
    I out(w, h, 0);
    for (int j = 0; j < w; ++j) {
        out.Pixel(j, 0) = PixelFirst(rows.Pixel(j, 0), rows.Pixel(j, 1));
        for (int i = 1; i < h; ++i)
            out.Pixel(j, i) = PixelMiddle(rows.Pixel(j, 2 * i - 1), rows.Pixel(j, 2 * i),
                                          rows.Pixel(j, 2 * i + 1));
    }
    return out;
}

template <typename P>
void CheckAgainstReference(int width, int height)
{
    SCOPED_TRACE(testing::Message()
                 << width << " x " << height << ", pixel of " << sizeof(P) << " bytes");
    VxBaseImage<P> src(width, height, 2);
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (auto m : P::Channels()) {
                // A fixed seed gives the same picture in each run. Unsigned overflow wraps by
                // definition, and the shift drops the low bits, which repeat quickly in such a
                // generator.
                seed = seed * 1103515245u + 12345u;
                src.Pixel(x, y).*m = static_cast<typename P::ElemType>((seed >> 16) % 256);
            }
    VxBaseImage<P> dst(width / 2, height / 2, 1);
    VxBaseImagePyramid<VxBaseImage<P>>::ReduceImage(src, dst);
    // Exact equality is asked of floats too, because the reference calls the same pixel functions
    // in the same order, rows first.
    const VxBaseImage<P> ref = ReferenceReduce(src, width / 2, height / 2);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
            ASSERT_EQ(dst.Pixel(x, y), ref.Pixel(x, y)) << x << "," << y;
}

TEST(Pyramid, ReduceMatchesTwoSeparatePasses)
{
    // 2 x 2 gives a single pixel, where the three-sample form never runs, and 9 x 3 gives a single
    // row. Odd sizes leave the last source column or row unused.
    for (auto [w, h] : {std::pair{37, 23}, std::pair{2, 2}, std::pair{9, 3}, std::pair{4, 17}}) {
        CheckAgainstReference<IntensityPix<unsigned char>>(w, h);
        CheckAgainstReference<RgbPix<short>>(w, h);
        CheckAgainstReference<IntensityPix<float>>(w, h);
        CheckAgainstReference<CmykPix<float>>(w, h);
    }
}

TEST(Pyramid, RowsReducedInBandsMakeTheWholeReduction)
{
    ShortRgbImage src(23, 38, 1);
    unsigned seed = 7;
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < 23; ++x)
            for (auto m : RgbPix<short>::Channels()) {
                seed = seed * 1103515245u + 12345u;
                src.Pixel(x, y).*m = static_cast<short>((seed >> 16) % 256);
            }
    ShortRgbImage whole(11, 19, 1);
    VxBaseImagePyramid<ShortRgbImage>::ReduceImage(src, whole);

    // The first row, a band starting on the last row, an empty band, and the rest, in an
    // order other than top to bottom.
    ShortRgbImage banded(11, 19, 1);
    // The end is exclusive and may lie past the image: 18 to 25 covers just row 18 of 19. Together
    // the bands cover each row once.
    for (auto [from, to] : {std::pair{18, 25}, std::pair{0, 1}, std::pair{7, 7}, std::pair{1, 18}})
        VxBaseImagePyramid<ShortRgbImage>::ReduceRows(src, banded, from, to);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 11; ++x)
            ASSERT_EQ(banded.Pixel(x, y), whole.Pixel(x, y)) << x << "," << y;

    // Every level of a pyramid made with its bands run backwards.
    ShortRgbImage picture(40, 600, 2);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 40; ++x)
            picture.Pixel(x, y) =
                RgbPix<short>{short((x * 7 + y * 3) % 256), short(y % 251), short((x * y) % 256)};
    VxBaseImagePyramid<ShortRgbImage> reference(picture, 4, true, false);
    VxBaseImagePyramid<ShortRgbImage> shared;
    shared.Init(VxSize<int>(40, 600), 4, 2);
    int bandsRun = 0;
    // The runner gets a number of bands and calls item once for each index. Running backwards
    // shows that no band leans on one before it.
    shared.ShareFromImage(picture, [&](int count, auto& item) {
        for (int i = count - 1; i >= 0; --i, ++bandsRun)
            item(i);
    });
    // Level 0 is shared, so three levels are computed; more than four bands mean that at least one
    // of them was split.
    EXPECT_GT(bandsRun, 4) << "the large levels were split";
    EXPECT_EQ(shared[0].GetAlignedStart(), picture.GetAlignedStart());
    for (int level = 1; level < 4; ++level)
        for (int y = 0; y < reference[level].GetHeight(); ++y)
            for (int x = 0; x < reference[level].GetWidth(); ++x)
                ASSERT_EQ(shared[level].Pixel(x, y), reference[level].Pixel(x, y))
                    << "level " << level << " at " << x << "," << y;
}

TEST(Pyramid, DegenerateAndOversizedDestinations)
{
    ByteImage thin(1, 4, 2);
    thin.Pixel(0, 0).v = 9;
    // Half of a width of 1 is 0, so nothing may be written. The border of 2 makes the pixel
    // readable all the same.
    ByteImage empty(0, 2, 2);
    VxBaseImagePyramid<ByteImage>::ReduceImage(thin, empty);
    EXPECT_EQ(empty.Pixel(0, 0).v, 0);
    EXPECT_EQ(VxBaseImagePyramid<ByteImage>::DownSample(thin).GetWidth(), 0);

    // A destination larger than half the source would be filtered from outside the source.
    ByteImage source(4, 4, 0);
    // Column 2 of a result 3 wide would need source column 5, but a width of 4 ends at column 3.
    ByteImage tooWide(3, 2, 0);
    EXPECT_EQ(ThrownId([&] { VxBaseImagePyramid<ByteImage>::ReduceImage(source, tooWide); }),
              LOGICAL_ERROR);
    ByteImage tooTall(2, 3, 0);
    EXPECT_EQ(ThrownId([&] { VxBaseImagePyramid<ByteImage>::DownSample(source, tooTall); }),
              LOGICAL_ERROR);
}

TEST(Pyramid, UpdateShareCopyAndDecimate)
{
    ByteImage image(4, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.Pixel(x, y).v = static_cast<unsigned char>(10 * y + x);
    // The first flag chooses the filter over taking every second pixel, the second a copy of level
    // 0 over sharing it. Here 20 and 22 are plain source pixels from row 2.
    VxBaseImagePyramid<ByteImage> shared(image, 2, false, false);
    EXPECT_EQ(image.GetRefCount(), 2);
    EXPECT_EQ(shared[0].GetAlignedStart(), image.GetAlignedStart());
    EXPECT_EQ(shared[1].Pixel(0, 0).v, 0);
    EXPECT_EQ(shared[1].Pixel(1, 0).v, 2);
    EXPECT_EQ(shared[1].Pixel(0, 1).v, 20);
    EXPECT_EQ(shared[1].Pixel(1, 1).v, 22);

    VxBaseImagePyramid<ByteImage> copied(image, 3, true, true);
    EXPECT_EQ(image.GetRefCount(), 2);
    EXPECT_NE(copied[0].GetAlignedStart(), image.GetAlignedStart());
    EXPECT_EQ(copied[2].GetWidth(), 1);

    // Updating a copying pyramid again leaves alone an image that holds its old level 0.
    ByteImage held = copied[0];
    image.Pixel(0, 0).v = 99;
    copied.UpdateFromImage(image, true, true);
    EXPECT_EQ(held.Pixel(0, 0).v, 0);
    EXPECT_EQ(copied[0].Pixel(0, 0).v, 99);
    held = ByteImage();
    image.Pixel(0, 0).v = 98;
    copied.UpdateFromImage(image, true, true);
    EXPECT_EQ(copied[0].Pixel(0, 0).v, 98);
    EXPECT_EQ(copied[0].GetRefCount(), 1);
    image.Pixel(0, 0).v = 0;

    VxBaseImagePyramid<ByteImage> clone = shared.Clone();
    EXPECT_EQ(clone.GetNumLevels(), 2);
    EXPECT_NE(clone[0].GetAlignedStart(), image.GetAlignedStart());
    EXPECT_EQ(clone[1].Pixel(1, 1).v, 22);

    ByteImage offset(9, 7, 2);
    offset.SetOrigin(5, 3);
    ByteImage small = VxBaseImagePyramid<ByteImage>::DownSample(offset);
    EXPECT_EQ(small.GetWidth(), 4);
    EXPECT_EQ(small.GetHeight(), 3);
    EXPECT_EQ(small.GetBorder(), 2);
    EXPECT_EQ(small.GetOriginX(), 2);
    EXPECT_EQ(small.GetOriginY(), 1);
}

} // namespace
