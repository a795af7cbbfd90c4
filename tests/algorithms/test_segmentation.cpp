#include "algorithms/ScribbleExpansion.h"
#include "algorithms/Segmentation.h"
#include "foundation/VxException.h"

#include "test_segmentation_pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <cctype>
#include <sstream>
#include <string>

namespace {

using Seg = Segmentation<RgbShortImage>;
using LabelImage = Seg::LabelImage;

constexpr unsigned char kKeep = Seg::SCRIBBLE_KEEP;
constexpr unsigned char kDecide = Seg::SCRIBBLE_DECIDE;
constexpr unsigned char kLocked = Seg::SCRIBBLE_LOCKED;

LabelImage MakeBytes(int32_t w, int32_t h, std::function<unsigned char(int, int)> value)
{
    LabelImage img(w, h, 64);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            img.GetInnerRow(y)[x].v = value(x, y);
    return img;
}

::testing::AssertionResult SameBytes(const LabelImage& got,
                                     std::function<unsigned char(int, int)> expected)
{
    int64_t wrong = 0;
    std::ostringstream first;
    for (int32_t y = 0; y < got.GetHeight(); ++y)
        for (int32_t x = 0; x < got.GetWidth(); ++x) {
            const int g = got.GetInnerRow(y)[x].v, e = expected(x, y);
            if (g != e && wrong++ == 0)
                first << "first at (" << x << ", " << y << "): " << g << " instead of " << e;
        }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ; " << first.str();
}

// A little deterministic texture so that no two neighbours are quite equal.
short Texture(int x, int y)
{
    return short(((x * 7919 + y * 104729) >> 3) % 7);
}

const RgbPix<short> kInk{200, 60, 40};
const RgbPix<short> kPaper{40, 170, 90};

RgbPix<short> Textured(RgbPix<short> c, int x, int y)
{
    const short t = Texture(x, y);
    return RgbPix<short>{short(c.r + t), short(c.g - t), short(c.b + t)};
}

TEST(SegmentationWeights, FallWithColourDistance)
{
    EXPECT_EQ(weight_lookup_table[0], 1001);
    EXPECT_EQ(weight_lookup_table[12], 643);
    EXPECT_EQ(weight_lookup_table[255], 1);
    for (int d = 1; d < 256; ++d)
        EXPECT_LE(weight_lookup_table[d], weight_lookup_table[d - 1]) << d;
}

// The usual call of the separation brush: the stroke's pixels carry the foreground value and
// are kept, a frame of kept pixels of another label surrounds the pixels to decide. The
// result must be exactly the shape of the stroke's colour.
struct ShapeCase
{
    const char* name;
    int32_t width;
    int32_t height;
    int32_t border;      // of the picture, so also of every pyramid level
    int32_t keepLeft;    // width of the kept frame on the left and top
    int32_t expectedTop; // coarsest level cut
    std::function<bool(int, int)> inShape;
    int32_t strokeX;
    int32_t strokeY;
    // Kept pixels of the other label inside the picture, or none.
    std::function<bool(int, int)> keptOther = nullptr;
};

void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SegmentationShapes : public ::testing::TestWithParam<ShapeCase>
{};

TEST_P(SegmentationShapes, CutFollowsTheColourEdgeExactly)
{
    const ShapeCase& c = GetParam();
    const unsigned char fg = 6, other = 2;
    RgbShortImage picture = MakePicture(c.width, c.height, c.border, [&](int x, int y) {
        return Textured(c.inShape(x, y) ? kInk : kPaper, x, y);
    });
    RgbShortPyramid pyramid = MakePyramid(picture);

    auto inStroke = [&](int x, int y) {
        return x >= c.strokeX && x < c.strokeX + 4 && y >= c.strokeY && y < c.strokeY + 3;
    };
    auto inFrame = [&](int x, int y) {
        return x < c.keepLeft || y < c.keepLeft || x >= c.width - 1 || y >= c.height - 1 ||
               (c.keptOther && c.keptOther(x, y));
    };
    LabelImage labels =
        MakeBytes(c.width, c.height, [&](int x, int y) { return inStroke(x, y) ? fg : other; });
    LabelImage scribble = MakeBytes(c.width, c.height, [&](int x, int y) {
        return (inStroke(x, y) || inFrame(x, y)) ? kKeep : kDecide;
    });

    Seg seg;
    seg.DoSegmentation(pyramid, labels, scribble, fg);
    EXPECT_EQ(seg.GetTopLevel(), c.expectedTop);
    EXPECT_TRUE(SameBytes(labels, [&](int x, int y) {
        return (!inFrame(x, y) && c.inShape(x, y)) || inStroke(x, y) ? fg : other;
    }));
}

bool InDisc(int x, int y, int cx, int cy, int r)
{
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

INSTANTIATE_TEST_SUITE_P(
    Goldens, SegmentationShapes,
    ::testing::Values(
        ShapeCase{"one level, rectangle", 40, 30, 64, 1, 0,
                  [](int x, int y) { return x >= 10 && x < 25 && y >= 8 && y < 20; }, 15, 12},
        ShapeCase{"one level, odd sizes, disc", 61, 47, 0, 1, 0,
                  [](int x, int y) { return InDisc(x, y, 30, 23, 17); }, 28, 20},
        // 1203 × 801: three levels, odd sizes; the coarse regions are a pixel wider than their
        // label images, and with no border on the picture the pixels past a level read black.
        ShapeCase{"three levels, odd sizes, no border", 1203, 801, 0, 3, 2,
                  [](int x, int y) { return InDisc(x, y, 600, 400, 250); }, 598, 398},
        // The hole of the ring holds a kept patch of the other label, which pulls it away.
        ShapeCase{
            "two levels, ring", 723, 365, 64, 3, 1,
            [](int x, int y) { return InDisc(x, y, 360, 180, 150) && !InDisc(x, y, 360, 180, 60); },
            255, 178, [](int x, int y) { return InDisc(x, y, 360, 180, 5); }}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) {
        std::string s;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                s += *p;
        return s;
    });

// The whole stroke: grow the stroke over its colour, then cut inside the grown region.
TEST(Segmentation, ExpandedStrokeSeparatesTheDisc)
{
    const int w = 1000, h = 700;
    const unsigned char fg = 3, other = 1;
    auto inDisc = [](int x, int y) { return InDisc(x, y, 480, 340, 180); };
    RgbShortImage picture =
        MakePicture(w, h, 64, [&](int x, int y) { return inDisc(x, y) ? kInk : kPaper; });
    RgbShortPyramid pyramid = MakePyramid(picture);

    ScribbleImage stroke(w, h, 64);
    for (int x = 420; x < 540; ++x)
        for (int y = 338; y < 342; ++y)
            stroke.GetInnerRow(y)[x].v = 255;
    ScribbleImage grown = stroke.Clone();
    // Crossing from ink to paper costs 320 / 255 in all; the limit keeps the growth inside
    // the disc and its blurred edge, and the margin carries it a little beyond.
    expandScribblesGenereous_(grown, pyramid, 1.0f);

    LabelImage labels =
        MakeBytes(w, h, [&](int x, int y) { return stroke.GetInnerRow(y)[x].v ? fg : other; });
    LabelImage scribble = MakeBytes(w, h, [&](int x, int y) {
        return grown.GetInnerRow(y)[x].v && !stroke.GetInnerRow(y)[x].v ? kDecide : kKeep;
    });
    Seg seg;
    seg.DoSegmentation(pyramid, labels, scribble, fg);
    EXPECT_TRUE(SameBytes(labels, [&](int x, int y) { return inDisc(x, y) ? fg : other; }));
}

// A scribble over part of the picture, placed by its top-left pixel, cuts exactly as the
// picture-sized one that holds it and keeps everything else; the part may lie at any edge, and
// the cut's region then reaches past it into its border.
TEST(Segmentation, PartialScribbleCutsAsTheWholeOne)
{
    const int w = 300, h = 200;
    const unsigned char fg = 4, other = 1;
    auto inDisc = [](int x, int y) { return InDisc(x, y, 150, 100, 60); };
    RgbShortImage picture = MakePicture(
        w, h, 64, [&](int x, int y) { return Textured(inDisc(x, y) ? kInk : kPaper, x, y); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    auto initial = [](int x, int y) -> unsigned char {
        return x >= 140 && x < 160 && y >= 98 && y < 102 ? fg : other;
    };
    struct Case
    {
        const char* name;
        VxRect<int> part;   // the scribble's rectangle
        VxRect<int> decide; // its pixels to decide, inside it
    };
    for (const Case& c :
         {Case{"inside", {60, 20, 250, 190}, {80, 30, 230, 175}},
          Case{"decide pixels on its edges", {80, 30, 230, 175}, {80, 30, 230, 175}},
          Case{"at the picture's corner", {0, 0, 230, 175}, {0, 0, 230, 175}},
          Case{"at the far corner", {70, 25, 300, 200}, {70, 25, 300, 200}}}) {
        SCOPED_TRACE(c.name);
        auto decides = [&](int x, int y) {
            return x >= c.decide.left && x < c.decide.right && y >= c.decide.top &&
                   y < c.decide.bottom && initial(x, y) != fg;
        };
        LabelImage expected = MakeBytes(w, h, initial);
        Seg whole;
        whole.DoSegmentation(
            pyramid, expected,
            MakeBytes(w, h, [&](int x, int y) { return decides(x, y) ? kDecide : kKeep; }), fg);

        LabelImage labels = MakeBytes(w, h, initial);
        LabelImage part(c.part.right - c.part.left, c.part.bottom - c.part.top, 2);
        for (int y = c.part.top; y < c.part.bottom; ++y)
            for (int x = c.part.left; x < c.part.right; ++x)
                part.GetInnerRow(y - c.part.top)[x - c.part.left].v =
                    decides(x, y) ? kDecide : kKeep;
        Seg seg;
        seg.DoSegmentation(pyramid, labels, part, VxPoint<int32_t>(c.part.left, c.part.top), fg);
        EXPECT_EQ(seg.GetRects(), whole.GetRects());
        EXPECT_TRUE(SameBytes(labels, [&](int x, int y) { return expected.GetInnerRow(y)[x].v; }));
        EXPECT_FALSE(SameBytes(labels, initial));
    }
}

// A partial scribble must lie inside the picture and carry the border the region may reach.
TEST(Segmentation, PartialScribbleOutsideThePictureOrWithoutBorderIsRefused)
{
    RgbShortImage picture = MakePicture(20, 10, 64, [](int, int) { return Gray(10); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    LabelImage labels = MakeBytes(20, 10, [](int, int) { return 0; });
    struct Case
    {
        int32_t x, y, w, h, border;
    };
    for (const Case& c : {Case{-1, 0, 5, 5, 2}, Case{0, -1, 5, 5, 2}, Case{16, 0, 5, 5, 2},
                          Case{0, 6, 5, 5, 2}, Case{3, 3, 5, 5, 1}}) {
        LabelImage part(c.w, c.h, c.border);
        part.GetInnerRow(2)[2].v = kDecide;
        Seg seg;
        EXPECT_THROW(seg.DoSegmentation(pyramid, labels, part, VxPoint<int32_t>(c.x, c.y), 1),
                     ErrorException)
            << c.x << ", " << c.y << " border " << c.border;
    }
}

TEST(Segmentation, ScribbleWithoutDecidePixelsChangesNothing)
{
    // In the 2 x 2 corner region pixel (0, 0) differs from all four neighbours; it is kept,
    // so it must not take its neighbour's label.
    RgbShortImage picture = MakePicture(10, 10, 64, [](int, int) { return Gray(50); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    auto initial = [](int x, int y) -> unsigned char {
        if (x == 0 && y == 0)
            return 5;
        return x < 2 && y < 2 ? 1 : 0;
    };
    LabelImage labels = MakeBytes(10, 10, initial);
    LabelImage scribble = MakeBytes(10, 10, [](int, int) { return kKeep; });
    Seg seg;
    seg.DoSegmentation(pyramid, labels, scribble, 1);
    EXPECT_TRUE(SameBytes(labels, initial));
}

// Locked pixels never change and pull on nothing: a column of locked pixels that carry the
// foreground value walls off decide pixels on its right, which receive no capacity at all and
// keep their labels (foreground ones included); a locked pixel inside the region that turns to
// foreground keeps its own label.
TEST(Segmentation, LockedPixelsNeitherChangeNorAttract)
{
    const unsigned char fg = 1;
    RgbShortImage picture = MakePicture(20, 12, 64, [](int, int) { return Gray(100); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    auto stroke = [](int x, int y) { return x >= 2 && x < 4 && y >= 5 && y < 7; };
    auto initial = [&](int x, int y) -> unsigned char {
        if (stroke(x, y) || x == 10)
            return fg;
        if (x == 5 && y == 3)
            return 7;
        if (x > 10)
            return x >= 15 ? fg : 4;
        return 0;
    };
    LabelImage labels = MakeBytes(20, 12, initial);
    LabelImage scribble = MakeBytes(20, 12, [&](int x, int y) {
        if (stroke(x, y))
            return kKeep;
        if (x == 10 || (x == 5 && y == 3))
            return kLocked;
        return kDecide;
    });
    Seg seg;
    seg.DoSegmentation(pyramid, labels, scribble, fg);
    EXPECT_TRUE(SameBytes(labels, [&](int x, int y) -> unsigned char {
        if (x < 10 && !(x == 5 && y == 3))
            return fg;
        return initial(x, y);
    }));
}

// A decided pixel whose four neighbours all carry another code takes its right neighbour's
// code; in the last column that is the border's 0, so it keeps the caller's label. Here the
// cut puts the pixel on the sink side (its diagonals pull hard), while its four neighbours are
// kept foreground pixels of a very different colour.
TEST(Segmentation, IsolatedPixelTakesItsRightNeighbour)
{
    struct Case
    {
        int px;
        unsigned char expected;
    };
    const unsigned char fg = 1;
    for (const Case& c : {Case{5, fg}, Case{11, 9}}) {
        SCOPED_TRACE(c.px);
        const int py = 4;
        auto cross = [&](int x, int y) {
            return (x == c.px && (y == py - 1 || y == py + 1)) ||
                   (y == py && (x == c.px - 1 || x == c.px + 1));
        };
        RgbShortImage picture = MakePicture(
            12, 9, 64, [&](int x, int y) { return cross(x, y) ? Gray(250) : Gray(100); });
        RgbShortPyramid pyramid = MakePyramid(picture);
        auto initial = [&](int x, int y) -> unsigned char {
            if (x == c.px && y == py)
                return 9;
            return cross(x, y) ? fg : 0;
        };
        LabelImage labels = MakeBytes(12, 9, initial);
        LabelImage scribble =
            MakeBytes(12, 9, [&](int x, int y) { return x == c.px && y == py ? kDecide : kKeep; });
        Seg seg;
        seg.DoSegmentation(pyramid, labels, scribble, fg);
        EXPECT_TRUE(SameBytes(labels, [&](int x, int y) {
            return x == c.px && y == py ? c.expected : initial(x, y);
        }));
    }
}

// A finer level inherits the coarser one's labels and leaves undecided only a band around
// the coarse boundary. A level of odd width or height reaches one pixel past the coarser one:
// its last column and row take their labels from what that level holds past its edge. The
// region here is 401 x 400, cut at levels 1 and 0; level 1 is 200 x 200.
TEST(Segmentation, UpsamplingDecidesAllButABandTheLastColumnOfAnOddLevelToo)
{
    const int w = 401, h = 400;
    // Ink on the left, paper on the right: the coarse boundary runs down the middle.
    RgbShortImage picture =
        MakePicture(w, h, 64, [](int x, int y) { return Textured(x < 200 ? kInk : kPaper, x, y); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    // Kept background in the first two columns, kept foreground in the three before the last
    // and in the last one's even rows; everything else, the last column's odd rows too, is to
    // be decided. (The steps run here alone take label 0 for the foreground.)
    auto kept = [&](int x, int y) {
        return x < 2 || (x >= w - 4 && x < w - 1) || (x == w - 1 && y % 2 == 0);
    };
    LabelImage labels = MakeBytes(w, h, [&](int x, int) { return x >= w - 4 ? 0 : 7; });
    LabelImage scribble =
        MakeBytes(w, h, [&](int x, int y) { return kept(x, y) ? kKeep : kDecide; });
    Seg seg;
    seg.Init(pyramid, labels, scribble);
    ASSERT_EQ(seg.GetRects()[0], VxRect<int>(0, 0, w, h));
    ASSERT_EQ(seg.GetTopLevel(), 1);
    seg.SegmentOneLevel(1);
    seg.UpSampleSegmentation(1);
    const LabelImage& level0 = seg.GetLevelLabels()[0];
    int undecided = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            undecided += level0.GetInnerRow(y)[x].v == Seg::NO_SEGMENT;
    EXPECT_GT(undecided, 0);
    EXPECT_LT(undecided, w * h / 10);
    int wrong = 0, first = -1;
    for (int y = 1; y < h; y += 2)
        if (level0.GetInnerRow(y)[w - 1].v != Seg::FOREGROUND && wrong++ == 0)
            first = y;
    EXPECT_EQ(wrong, 0) << "last column: first wrong in row " << first;
}

// Up to 129,600 pixels of region are cut at level 0 only.
TEST(Segmentation, SmallRegionsUseOneLevel)
{
    RgbShortImage picture = MakePicture(400, 400, 0, [](int, int) { return Gray(10); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    LabelImage labels = MakeBytes(400, 400, [](int, int) { return 0; });
    struct Case
    {
        int regionW;
        int expectedTop;
    };
    for (const Case& c : {Case{360, 0}, Case{361, 1}}) {
        // A decide box of (regionW - 4) x 356 grows by 2 on each side.
        LabelImage scribble = MakeBytes(400, 400, [&](int x, int y) {
            return x >= 10 && x < 10 + c.regionW - 4 && y >= 10 && y < 366 ? kDecide : kKeep;
        });
        Seg seg;
        seg.Init(pyramid, labels, scribble);
        EXPECT_EQ(seg.GetRects()[0], VxRect<int>(8, 8, 8 + c.regionW, 368));
        EXPECT_EQ(seg.GetTopLevel(), c.expectedTop) << c.regionW;
    }
}

TEST(Segmentation, ImagesOfAnotherSizeAreRefused)
{
    RgbShortImage picture = MakePicture(20, 10, 64, [](int, int) { return Gray(10); });
    RgbShortPyramid pyramid = MakePyramid(picture);
    LabelImage good = MakeBytes(20, 10, [](int, int) { return 0; });
    LabelImage wide = MakeBytes(21, 10, [](int, int) { return 0; });
    LabelImage shortImg = MakeBytes(20, 9, [](int, int) { return 0; });
    Seg a, b;
    EXPECT_THROW(a.DoSegmentation(pyramid, wide, good, 1), ErrorException);
    EXPECT_THROW(b.DoSegmentation(pyramid, good, shortImg, 1), ErrorException);
    RgbShortPyramid empty;
    Seg d;
    EXPECT_THROW(d.DoSegmentation(empty, good, good, 1), ErrorException);
}

} // namespace
