#include "algorithms/ScribbleExpansion.h"
#include "foundation/VxException.h"

#include "test_segmentation_pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <deque>
#include <limits>
#include <random>
#include <vector>

namespace {

ScribbleImage MakeScribble(const RgbShortImage& picture)
{
    return ScribbleImage(picture.GetWidth(), picture.GetHeight(), 64);
}

void Paint(ScribbleImage& s, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            s.GetInnerRow(y)[x].v = 255;
}

// The set pixels, as the rectangle they fill; checks that they fill it completely.
::testing::AssertionResult FillsExactly(const ScribbleImage& s, VxRect<int> expected)
{
    for (int y = 0; y < s.GetHeight(); ++y)
        for (int x = 0; x < s.GetWidth(); ++x) {
            bool inside = x >= expected.left && x < expected.right && y >= expected.top &&
                          y < expected.bottom;
            if ((s.GetInnerRow(y)[x].v == 255) != inside)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << s.GetInnerRow(y)[x].v;
        }
    return ::testing::AssertionSuccess();
}

TEST(ScribbleQueue, GrowsInsteadOfOverwritingWaitingEntries)
{
    VxQueue<ScribNode> q(2);
    q.push({1, 0, 0});
    q.push({2, 0, 0});
    EXPECT_EQ(q.pop().x, 1);
    // The ring has wrapped: head at 1, tail at 0. Three more pushes must grow it in order.
    for (int i = 3; i <= 5; ++i)
        q.push({i, 0, 0});
    EXPECT_GE(q.capacity(), 4);
    std::vector<int> order;
    while (!q.empty())
        order.push_back(q.pop().x);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5}));
}

// Pushes and pops interleaved over several laps and growths come out first in, first out.
TEST(ScribbleQueue, KeepsOrderOverLapsAndGrowths)
{
    VxQueue<ScribNode> q(3);
    std::deque<int> model;
    int next = 0;
    for (int round = 0; round < 40; ++round) {
        // Pushes outrun pops in the early rounds (the ring grows), then pops catch up.
        const int pushes = round < 20 ? 1 + round % 3 : round % 2;
        for (int i = 0; i < pushes; ++i) {
            q.push({next, 0, 0});
            model.push_back(next++);
        }
        for (int i = 0; i < 1 + round % 2 && !model.empty(); ++i) {
            ASSERT_FALSE(q.empty());
            EXPECT_EQ(q.pop().x, model.front());
            model.pop_front();
        }
        ASSERT_EQ(q.size(), int64_t(model.size()));
    }
    EXPECT_GT(q.capacity(), 3);
}

// With an empty scribble nothing grows and the returned rectangle is (0, 0, R, R), R being
// scale × margin: it shows the working level and the margin that were chosen.
struct LevelCase
{
    int32_t side;
    int32_t levels;
    float limit;
    int expectedReach;
};

class ScribbleWorkingLevel : public ::testing::TestWithParam<LevelCase>
{};

TEST_P(ScribbleWorkingLevel, EmptyScribbleReportsScaleTimesMargin)
{
    const LevelCase& c = GetParam();
    RgbShortImage picture = MakePicture(c.side, c.side, 0, [](int, int) { return Gray(90); });
    RgbShortPyramid pyramid = MakePyramid(picture, c.levels);
    ScribbleImage s = MakeScribble(picture);
    VxRect<int> r = expandScribblesGenereous_(s, pyramid, c.limit);
    EXPECT_EQ(r, VxRect<int>(0, 0, c.expectedReach, c.expectedReach));
    EXPECT_TRUE(FillsExactly(s, VxRect<int>()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScribbleWorkingLevel,
    ::testing::Values(
        // Working level by the smaller side: 399 -> 0, 400 -> 1, 1600 -> 3; margin 2 at 0.25.
        LevelCase{399, 4, 0.25f, 2}, LevelCase{400, 4, 0.25f, 4}, LevelCase{1600, 4, 0.25f, 16},
        // ... unless the pyramid has fewer levels.
        LevelCase{1600, 2, 0.25f, 4},
        // Margin: 0 and 0.25 give 2; 0.3f lies just above 0.3 and gives 5, as do 0.31 and NaN.
        LevelCase{120, 1, 0.0f, 2}, LevelCase{120, 1, 0.3f, 5}, LevelCase{120, 1, 0.31f, 5},
        LevelCase{120, 1, std::numeric_limits<float>::quiet_NaN(), 5}));

TEST(ScribbleExpansion, ZeroLimitPaintsTheSeedsBackWithSquares)
{
    RgbShortImage picture = MakePicture(60, 50, 0, [](int, int) { return Gray(90); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    ScribbleImage s = MakeScribble(picture);
    Paint(s, 20, 10, 21, 11);
    VxRect<int> r = expandScribblesGenereous_(s, pyramid, 0.0f);
    EXPECT_TRUE(FillsExactly(s, VxRect<int>(18, 8, 22, 12)));
    EXPECT_EQ(r, VxRect<int>(18, 8, 23, 13));
}

// A uniform left half and a very different right half: the stroke fills its half, and the
// margin of 5 spills past the edge.
TEST(ScribbleExpansion, GrowsOverUniformColourAndStopsAtAnEdge)
{
    RgbShortImage picture = MakePicture(300, 200, 0, [](int x, int) {
        return x < 150 ? RgbPix<short>{50, 60, 70} : RgbPix<short>{200, 190, 180};
    });
    RgbShortPyramid pyramid = MakePyramid(picture);
    ScribbleImage s = MakeScribble(picture);
    Paint(s, 40, 90, 60, 95);
    VxRect<int> r = expandScribblesGenereous_(s, pyramid, 1.0f);
    EXPECT_TRUE(FillsExactly(s, VxRect<int>(0, 0, 154, 200)));
    EXPECT_EQ(r, VxRect<int>(0, 0, 155, 200));
}

// A horizontal ramp costs 3 × 5 / 255 per column; with a limit of 0.5 the growth stops after
// 8 columns on each side (the cost must stay below the limit minus 3/255), and the margin
// adds 5.
TEST(ScribbleExpansion, GeodesicCostLimitsTheGrowth)
{
    RgbShortImage picture =
        MakePicture(300, 100, 0, [](int x, int) { return Gray(short(x * 5 % 256)); });
    // Columns 0..51 ramp without wrapping; the stroke sits in the middle of that span.
    RgbShortPyramid pyramid = MakePyramid(picture);
    ScribbleImage s = MakeScribble(picture);
    Paint(s, 25, 0, 26, 100);
    expandScribblesGenereous_(s, pyramid, 0.5f);
    EXPECT_TRUE(FillsExactly(s, VxRect<int>(25 - 8 - 5, 0, 25 + 8 + 5, 100)));
}

// Pixels of the outer ring are reached but never spread.
TEST(ScribbleExpansion, OuterRingSeedsDoNotSpread)
{
    struct Case
    {
        int x, y;
        VxRect<int> filled;
    };
    for (const Case& c :
         {Case{0, 0, VxRect<int>(0, 0, 5, 5)}, Case{1, 1, VxRect<int>(0, 0, 40, 30)}}) {
        SCOPED_TRACE(c.x);
        RgbShortImage picture = MakePicture(40, 30, 0, [](int, int) { return Gray(120); });
        RgbShortPyramid pyramid = MakePyramid(picture);
        ScribbleImage s = MakeScribble(picture);
        Paint(s, c.x, c.y, c.x + 1, c.y + 1);
        expandScribblesGenereous_(s, pyramid, 2.0f);
        EXPECT_TRUE(FillsExactly(s, c.filled));
    }
}

// On level 1 a single white stroke pixel on black only partly fills its 3 × 3 block: the
// block's seed differs strongly from the reduced working pixel, is marked, and goes no
// further. The reach is 2 × 5 level-0 pixels around it.
TEST(ScribbleExpansion, PartlyScribbledSeedIsMarkedButDoesNotSpread)
{
    RgbShortImage picture = MakePicture(
        400, 400, 0, [](int x, int y) { return x == 200 && y == 200 ? Gray(255) : Gray(0); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    ASSERT_GE(pyramid.GetNumLevels(), 2);
    ScribbleImage s = MakeScribble(picture);
    Paint(s, 200, 200, 201, 201);
    VxRect<int> r = expandScribblesGenereous_(s, pyramid, 1.0f);
    EXPECT_TRUE(FillsExactly(s, VxRect<int>(190, 190, 210, 210)));
    EXPECT_EQ(r, VxRect<int>(190, 190, 212, 212));
}

// On level 2 (blocks of 5 × 5 centred every 4 pixels) a stroke on rows 3 and 4 lies only in
// the blocks of working row 1. Those blocks must seed the growth: the stroke fills the upper
// band of its colour and not the lower one.
TEST(ScribbleExpansion, StrokeBetweenBlockCentresStillSeeds)
{
    RgbShortImage picture = MakePicture(800, 800, 0, [](int, int y) {
        return y < 400 ? RgbPix<short>{30, 140, 60} : RgbPix<short>{220, 40, 90};
    });
    RgbShortPyramid pyramid = MakePyramid(picture);
    ASSERT_GE(pyramid.GetNumLevels(), 3);
    ScribbleImage s = MakeScribble(picture);
    Paint(s, 100, 3, 300, 5);
    expandScribblesGenereous_(s, pyramid, 1.0f);
    for (int x = 0; x < 800; x += 7) {
        EXPECT_EQ(s.GetInnerRow(200)[x].v, 255) << x;
        EXPECT_EQ(s.GetInnerRow(700)[x].v, 0) << x;
    }
}

// Painting back paints, around every reached pixel inside the rectangle, the square
// [X·s - R, X·s + R) × [Y·s - R, Y·s + R) clipped to the scribble (R = s × margin), and
// nothing else; compared with exactly that loop on random reached maps and odd sizes.
TEST(ScribbleExpansion, PaintingBackIsTheUnionOfTheSquares)
{
    std::mt19937 rng(11);
    for (int scale : {1, 2, 4, 8})
        for (int margin : {2, 5})
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(::testing::Message() << "scale " << scale << " margin " << margin);
                const int tw = 23, th = 17;
                ScribbleImage reached(tw, th, 64);
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        reached.GetInnerRow(y)[x].v = rng() % 9 == 0 ? 255 : 0;
                const int sw = tw * scale - 3 + round * 2, sh = th * scale + round;
                ScribbleImage s(sw, sh, 64);
                ScribbleImage expected(sw, sh, 64);
                VxRect<int> rect(2, 1, tw - 1 - round, th);

                const int R = scale * margin;
                for (int X = rect.left; X < rect.right; ++X)
                    for (int Y = rect.top; Y < rect.bottom; ++Y) {
                        if (!reached.GetInnerRow(Y)[X].v)
                            continue;
                        const int y0 = std::max(0, Y * scale - R), y1 = std::min(sh, Y * scale + R);
                        const int x0 = std::max(0, X * scale - R), x1 = std::min(sw, X * scale + R);
                        for (int y = y0; y < y1; ++y)
                            for (int x = x0; x < x1; ++x)
                                expected.GetInnerRow(y)[x].v = 255;
                    }

                enlargeScribImageGenereous(reached, s, rect, scale, margin);
                for (int y = 0; y < sh; ++y)
                    for (int x = 0; x < sw; ++x)
                        ASSERT_EQ(s.GetInnerRow(y)[x].v, expected.GetInnerRow(y)[x].v)
                            << x << ", " << y;
                EXPECT_EQ(rect, VxRect<int>(std::max(0, 2 * scale - R), std::max(0, scale - R),
                                            std::min(sw, (tw - 1 - round) * scale + R),
                                            std::min(sh, th * scale + R)));
            }
}

// Growing from seeds over the stroke's box and painting into a scribble over the grown part
// alone gives, there, the pixels and rectangle of the picture-sized scribble, and the
// picture-sized scribble is zero outside that part. The strokes end on block edges and
// between them, at the picture's edges too, on one and several working levels.
TEST(ScribbleExpansion, PartialSeedsGrowAsTheWholeScribble)
{
    struct Case
    {
        const char* name;
        int32_t w, h;
        VxRect<int> stroke;
        float limit;
    };
    for (const Case& c : {Case{"one level", 300, 200, {40, 90, 60, 95}, 1.0f},
                          Case{"level 2, between block centres", 900, 820, {101, 3, 299, 5}, 1.0f},
                          Case{"level 2, at the corner", 900, 820, {0, 0, 37, 9}, 0.5f},
                          Case{"level 2, at the far corner", 900, 820, {850, 790, 900, 820}, 1.0f},
                          Case{"level 2, small margin", 900, 820, {430, 400, 470, 433}, 0.25f}}) {
        SCOPED_TRACE(c.name);
        RgbShortImage picture = MakePicture(c.w, c.h, 0, [&](int x, int y) {
            const bool inside = (x - c.w / 2) * (x - c.w / 2) + (y - c.h / 2) * (y - c.h / 2) <
                                (c.h / 3) * (c.h / 3);
            const RgbPix<short> base =
                x < c.w / 4 || y < c.h / 5
                    ? RgbPix<short>{30, 140, 60}
                    : (inside ? RgbPix<short>{200, 60, 40} : RgbPix<short>{40, 170, 90});
            const short t = short((x * 7 + y * 13) % 5);
            return RgbPix<short>{short(base.r + t), short(base.g - t), base.b};
        });
        RgbShortPyramid pyramid = MakePyramid(picture);
        auto stroke = [&](int x, int y) -> short {
            const bool in = x >= c.stroke.left && x < c.stroke.right && y >= c.stroke.top &&
                            y < c.stroke.bottom;
            // Coverage as a brush leaves it: full inside, partial on the first column.
            return in ? short(x == c.stroke.left ? 128 : 255) : short(0);
        };
        ScribbleImage whole = MakeScribble(picture);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                whole.GetInnerRow(y)[x].v = stroke(x, y);
        const VxRect<int> expected = expandScribblesGenereous_(whole, pyramid, c.limit);

        const VxRect<int>& b = c.stroke;
        ScribbleImage seeds(b.right - b.left, b.bottom - b.top, 0);
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                seeds.GetInnerRow(y - b.top)[x - b.left].v = stroke(x, y);
        const ScribbleGrowth growth =
            GrowScribble(seeds, VxPoint<int32_t>(b.left, b.top), pyramid, c.limit);
        EXPECT_EQ(growth.painted, expected);
        const VxRect<int>& p = growth.painted;
        ScribbleImage part(p.right - p.left, p.bottom - p.top, 0);
        for (int y = p.top; y < p.bottom; ++y)
            for (int x = p.left; x < p.right; ++x)
                part.GetInnerRow(y - p.top)[x - p.left].v = stroke(x, y);
        PaintScribbleGrowth(growth, part, VxPoint<int32_t>(p.left, p.top));

        int64_t grownPixels = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool inPart = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
                const short got = inPart ? part.GetInnerRow(y - p.top)[x - p.left].v : short(0);
                ASSERT_EQ(got, whole.GetInnerRow(y)[x].v) << x << ", " << y;
                grownPixels += got == 255 && !stroke(x, y);
            }
        EXPECT_GT(grownPixels, 0);
    }
}

// The seeds must lie inside the picture, and the scribble painted into must hold all the
// growth may paint.
TEST(ScribbleExpansion, PartialSeedsOrScribbleOutOfPlaceAreRefused)
{
    RgbShortImage picture = MakePicture(60, 50, 0, [](int, int) { return Gray(90); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    ScribbleImage seeds(10, 10, 0);
    seeds.GetInnerRow(5)[5].v = 255;
    for (VxPoint<int32_t> at : {VxPoint<int32_t>(-1, 0), VxPoint<int32_t>(0, -1),
                                VxPoint<int32_t>(51, 0), VxPoint<int32_t>(0, 41)})
        EXPECT_THROW(GrowScribble(seeds, at, pyramid, 0.0f), ErrorException)
            << at.x << ", " << at.y;

    // At zero limit the seed pixel (25, 25) paints [23, 27) and reports (23, 23, 28, 28).
    const ScribbleGrowth growth = GrowScribble(seeds, VxPoint<int32_t>(20, 20), pyramid, 0.0f);
    ASSERT_EQ(growth.painted, VxRect<int>(23, 23, 28, 28));
    struct Case
    {
        VxPoint<int32_t> at;
        int32_t w, h;
        bool fits;
    };
    for (const Case& c :
         {Case{{23, 23}, 5, 5, true}, Case{{24, 23}, 5, 5, false}, Case{{23, 24}, 5, 5, false},
          Case{{23, 23}, 4, 5, false}, Case{{23, 23}, 5, 4, false}}) {
        ScribbleImage part(c.w, c.h, 0);
        if (c.fits) {
            PaintScribbleGrowth(growth, part, c.at);
            EXPECT_TRUE(FillsExactly(part, VxRect<int>(0, 0, 4, 4)));
        } else {
            EXPECT_THROW(PaintScribbleGrowth(growth, part, c.at), ErrorException)
                << c.at.x << ", " << c.at.y << " " << c.w << " x " << c.h;
        }
    }
}

TEST(ScribbleExpansion, ScribbleOfAnotherSizeIsRefused)
{
    RgbShortImage picture = MakePicture(40, 30, 0, [](int, int) { return Gray(1); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    ScribbleImage s(41, 30, 64);
    EXPECT_THROW(expandScribblesGenereous_(s, pyramid, 1.0f), ErrorException);
}

} // namespace
