/*
 * Draws simple shapes, masks and pictures through VxDrawingContextQuartz into small images and
 * checks which pixels changed and to what values. Canvas fills the picture with a background and
 * the border with a marker byte. A test then draws, collects the pixels that differ from the
 * background with Changed, and compares them with a Block or with single points, while
 * BorderUntouched shows that nothing was written outside the picture. Colour, line style and
 * matrix stay in the context between calls, so the order of calls within a test matters.
 */
#include "ImageTestUtil.h"
#include "image/VxDrawingContextQuartz.h"
#include "image/VxImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

namespace {

using Bytes = std::vector<unsigned char>;
using Pixels = std::set<std::pair<int, int>>;

// BorderUntouched looks for this value, so a stray write of the very same byte would go unnoticed.
constexpr unsigned char kBorderByte = 0x42;

const ImageModel kGray(ImageModel::kGray, ImageModel::kNoAlpha);

// The pixel must hold exactly as many bytes as the model uses per pixel, extra byte included. A
// shorter one leaves marker bytes in the picture, and a longer one spills into the next pixel or
// the border.
std::unique_ptr<VxImage> Canvas(int w, int h, const ImageModel& model, const Bytes& pixel,
                                int border = 2)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(w, h), model, border);
    // This fills border and picture alike, so it has to come before the loop that writes the
    // background.
    image->Clear(kBorderByte);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy(pixel.begin(), pixel.end(), image->GetPixel(x, y));
    return image;
}

// Returns every byte of the pixel, so comparisons also notice a change in alpha or in an ignored
// byte.
Bytes Pixel(const VxImage& image, int x, int y)
{
    const unsigned char* p = image.GetPixel(x, y);
    return Bytes(p, p + image.GetModel().GetWidthInBytes(1));
}

// The pixels that differ from the background.
Pixels Changed(const VxImage& image, const Bytes& background)
{
    Pixels p;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (Pixel(image, x, y) != background)
                p.insert({x, y});
    return p;
}

// The right and bottom edges are left out, as in a filled rectangle on whole coordinates: Block(2,
// 3, 5, 7) holds 3 × 4 = 12 pixels. An empty range gives an empty set.
Pixels Block(int x0, int y0, int x1, int y1)
{
    Pixels p;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            p.insert({x, y});
    return p;
}

// Walks the picture together with its frame, using negative coordinates for the left and top
// border, and skips the inner pixels. It needs an image made by Canvas, and with a border of 0 it
// has nothing to check and returns true.
bool BorderUntouched(const VxImage& image)
{
    const int b = image.GetBorder();
    const int ps = image.GetModel().GetWidthInBytes(1);
    for (int y = -b; y < image.GetHeight() + b; ++y)
        for (int x = -b; x < image.GetWidth() + b; ++x) {
            if (x >= 0 && x < image.GetWidth() && y >= 0 && y < image.GetHeight())
                continue;
            for (int c = 0; c < ps; ++c)
                if (image.GetPixel(x, y)[c] != kBorderByte)
                    return false;
        }
    return true;
}

VxMatrix3x3 Scaling(double sx, double sy)
{
    VxMatrix3x3 m;
    m.Scale(sx, sy, false);
    return m;
}

// Whole coordinates fall on pixel edges, so the rectangle covers its pixels completely and leaves
// its neighbours alone.
TEST(Draw, FilledRectangleBlackensExactlyItsPixels)
{
    auto image = Canvas(10, 10, kGray, {255});
    VxDrawingContextQuartz context(image.get());
    context.SetGrayColor(0.0, 1.0);
    context.DrawFilledRectangle(VxRect<double>(2, 3, 5, 7));
    EXPECT_EQ(Changed(*image, {255}), Block(2, 3, 5, 7));
    EXPECT_EQ(Pixel(*image, 2, 3), Bytes{0});
    EXPECT_TRUE(BorderUntouched(*image));

    // Shapes reaching past the image stop at its last pixels.
    context.DrawFilledRectangle(VxRect<double>(-5, -5, 20, 1));
    // The rectangle runs from -5 to 20, well beyond the two border pixels on either side, so it
    // must be cut to the picture before any pixel is written.
    EXPECT_TRUE(BorderUntouched(*image));
    EXPECT_EQ(Pixel(*image, 9, 0), Bytes{0});
}

// Clearing sets all four bytes to zero, alpha included, which leaves transparent pixels and not
// black ones.
TEST(Draw, ClearEmptiesTheInnerPixelsOnly)
{
    const ImageModel rgba(ImageModel::kRGB, ImageModel::kAlphaLast);
    auto image = Canvas(6, 5, rgba, {9, 8, 7, 255}, 3);
    VxDrawingContextQuartz context(image.get());
    context.ClearRectangle(VxRect<double>(1, 1, 3, 2));
    EXPECT_EQ(Changed(*image, {9, 8, 7, 255}), Block(1, 1, 3, 2));
    EXPECT_EQ(Pixel(*image, 1, 1), Bytes(4, 0));
    // Unlike VxImage::Clear, which Canvas uses to fill the border as well, the context's Clear
    // stays inside the picture.
    context.Clear();
    EXPECT_EQ(Changed(*image, Bytes(4, 0)), Pixels());
    EXPECT_TRUE(BorderUntouched(*image));
}

TEST(Draw, DataToDeviceMapping)
{
    auto image = Canvas(4, 4, kGray, {0});
    VxDrawingContextQuartz context(image.get());
    EXPECT_EQ(context.GetDeviceRect(), VxRect<double>(0, 0, 4, 4));
    context.SetData2DeviceContextMatrix(Scaling(2, 3));
    EXPECT_EQ(context.Data2DeviceContextScaleX(10), 20);
    EXPECT_EQ(context.DeviceContext2DataScaleX(10), 5);
    // A mirrored rectangle keeps its corners in their order and is not normalised, so its right
    // edge of -10 ends up left of its left edge of 0.
    context.SetData2DeviceContextMatrix(Scaling(-1, 1));
    EXPECT_EQ(context.Data2DeviceContext(VxRect<double>(0, 0, 10, 10)),
              VxRect<double>(0, 0, -10, 10));
    // A scale of 0 has no inverse. The device-to-data matrix is then the singular matrix itself,
    // so callers cannot rely on it to undo the mapping.
    const VxMatrix3x3 singular = Scaling(0, 1);
    context.SetData2DeviceContextMatrix(singular);
    EXPECT_EQ(context.GetDevice2DataMatrix(), singular);

    // The matrix passed here runs the other way from the one read back: 0.5 and 0.25 come out as 1
    // / 0.5 = 2 and 1 / 0.25 = 4. The caller owns the returned context.
    std::unique_ptr<VxDrawingContext> made(
        context.CreateDrawingContextForImage(image.get(), Scaling(0.5, 0.25)));
    EXPECT_EQ(made->GetData2DeviceMatrix(), Scaling(2, 4));
}

TEST(Draw, LinesAndTheirWidths)
{
    auto image = Canvas(30, 30, kGray, {255});
    VxDrawingContextQuartz context(image.get());
    context.SetGrayColor(0.0, 1.0);

    // A single point makes no line, so nothing is painted even with a width of 3.
    context.DrawLines({VxPoint<double>(5, 5)}, 3, false);
    EXPECT_TRUE(Changed(*image, {255}).empty());

    // Closed: the triangle is filled and its outline stroked around it.
    context.DrawLines({VxPoint<double>(4, 4), VxPoint<double>(20, 4), VxPoint<double>(4, 20)}, 4,
                      true);
    // A width of 4 reaches 2 pixels to each side, so the outline of the top edge at y = 4 starts
    // at y = 2. Pixel (8, 8) is more than 2 away from all three edges, so only the fill can have
    // painted it.
    const Pixels triangle = Changed(*image, {255});
    EXPECT_TRUE(triangle.count({8, 8}));   // inside
    EXPECT_TRUE(triangle.count({10, 2}));  // outline above the top edge
    EXPECT_FALSE(triangle.count({10, 1})); // beyond half the width
    EXPECT_FALSE(triangle.count({16, 16}));

    // The rectangle takes the width the lines left, not the one it is given.
    auto frame = Canvas(30, 30, kGray, {255});
    VxDrawingContextQuartz frameContext(frame.get());
    frameContext.SetGrayColor(0.0, 1.0);
    // Even without points this call stores its width of 5 in the context, and DrawRectangle goes
    // on to use it instead of its own argument of 1.
    frameContext.DrawLines({}, 5, false);
    frameContext.DrawRectangle(VxRect<double>(10, 10, 20, 20), 1);
    const Pixels outline = Changed(*frame, {255});
    int across = 0;
    for (int x = 0; x < 30; ++x)
        across += outline.count({x, 15}) ? 1 : 0;
    EXPECT_EQ(across, 10); // two edges, five pixels each
    EXPECT_FALSE(outline.count({15, 15}));
}

// DrawLine uses the width it is given but takes the shape of its ends from the context, so an
// earlier DrawLines call changes how it looks.
TEST(Draw, LineEndsFollowTheJoins)
{
    auto image = Canvas(30, 20, kGray, {255});
    VxDrawingContextQuartz context(image.get());
    context.SetGrayColor(0.0, 1.0);
    context.DrawLine(VxPoint<double>(5, 10), VxPoint<double>(15, 10), 4);
    // The ends are flat at first: the line stops at x = 5 and x = 15, and its width of 4 covers y
    // = 8 to 12.
    EXPECT_EQ(Changed(*image, {255}), Block(5, 8, 15, 12));

    auto round = Canvas(30, 20, kGray, {255});
    VxDrawingContextQuartz roundContext(round.get());
    roundContext.SetGrayColor(0.0, 1.0);
    roundContext.DrawLines({}, 1, false); // round joins from here on
    roundContext.DrawLine(VxPoint<double>(5, 10), VxPoint<double>(15, 10), 4);
    const Pixels ends = Changed(*round, {255});
    // Round ends add a half circle of radius 2. The centre of pixel (3, 10) is (3.5, 10.5), about
    // 1.58 from the line's end at (5, 10), so it is painted.
    EXPECT_TRUE(ends.count({3, 10}));
    EXPECT_TRUE(ends.count({16, 10}));
}

// The matrix moves the centre of the cross from (10, 10) to (20, 20) but does not stretch its
// arms. They reach 4 device pixels from the centre, not 8.
TEST(Draw, CrossArmsInDevicePixels)
{
    auto image = Canvas(40, 40, kGray, {255});
    VxDrawingContextQuartz context(image.get());
    context.SetGrayColor(0.0, 1.0);
    context.SetData2DeviceContextMatrix(Scaling(2, 2));
    context.DrawCrossAtPoint(VxPoint<double>(10, 10), 4);
    Pixels expected = Block(18, 16, 22, 24);
    const Pixels horizontal = Block(16, 18, 24, 22);
    expected.insert(horizontal.begin(), horizontal.end());
    EXPECT_EQ(Changed(*image, {255}), expected);
}

// A mask sample says how much to hold back: 0 paints the full colour, 255 paints nothing, and
// values in between blend.
TEST(Draw, MaskPaintsWhereItLetsColourThrough)
{
    auto image = Canvas(30, 30, kGray, {200});
    auto mask = std::make_unique<VxImage>(VxSize<long>(3, 2), kGray, 0);
    const unsigned char samples[6] = {0, 255, 128, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        mask->GetPixel(i % 3, i / 3)[0] = samples[i];
    VxDrawingContextQuartz context(image.get());
    context.SetGrayColor(0.0, 1.0);
    context.SetData2DeviceContextMatrix(Scaling(3, 3)); // masks are placed in device pixels
    context.DrawMask(mask.get(), VxPoint<long>(10, 20));
    Pixels expected = Block(10, 20, 13, 22);
    // This is the sample of 255, the second in the mask's first row.
    expected.erase({11, 20});
    EXPECT_EQ(Changed(*image, {200}), expected);
    EXPECT_EQ(Pixel(*image, 10, 20), Bytes{0});
    // The sample of 128 keeps 128 / 255 of the background: 200 × 128 / 255 is about 100.4, and
    // black adds nothing.
    EXPECT_EQ(Pixel(*image, 12, 20), Bytes{100}); // half of the colour over 200
    // Placing the mask in device pixels must not disturb the context's own matrix, which still
    // scales by 3.
    EXPECT_EQ(context.Data2DeviceContext(VxPoint<double>(1, 1)), VxPoint<double>(3, 3));

    // A mask hanging over the edge is cut there.
    context.DrawMask(mask.get(), VxPoint<long>(28, 29));
    // The mask covers columns 28 to 30 and rows 29 to 30, so only two of its pixels land on the
    // picture.
    EXPECT_EQ(Pixel(*image, 28, 29), Bytes{0});
    EXPECT_TRUE(BorderUntouched(*image));
}

// One opaque colour drawn into every image model: the colour lands in the model's own space
// and layout, the extra byte as the model has it.
TEST(Draw, OneRowOfValuesPerModel)
{
    using M = ImageModel;
    struct Case
    {
        const char* name;
        ImageModel model;
        // Where alpha is premultiplied, no colour byte of the background may be larger than its
        // alpha. The expected bytes must differ from the background, or Changed would miss the
        // pixel.
        Bytes background;
        Bytes expected;
    };
    // The drawn colour is (255, 128, 0), as 0.5 × 255 rounds to 128. In CMYK it is the complement
    // with no black: 0, 128, 255, 0. The gray 151 agrees with 0.299 × 255 + 0.587 × 127.5, about
    // 151.1, while the weights in the conversion tests would give about 145.
    const Case cases[] = {
        {"gray", M(M::kGray, M::kNoAlpha), {9}, {151}},
        {"gray straight last", M(M::kGray, M::kAlphaLast), {9, 0}, {151, 255}},
        {"rgb", M(M::kRGB, M::kNoAlpha), {9, 9, 9}, {255, 128, 0}},
        {"rgb straight last", M(M::kRGB, M::kAlphaLast), {9, 9, 9, 0}, {255, 128, 0, 255}},
        {"rgb straight first", M(M::kRGB, M::kAlphaFirst), {0, 9, 9, 9}, {255, 255, 128, 0}},
        {"rgb premultiplied first",
         M(M::kRGB, M::kPremultipliedFirst),
         {0, 0, 0, 0},
         {255, 255, 128, 0}},
        {"rgb premultiplied last",
         M(M::kRGB, M::kPremultipliedLast),
         {3, 3, 3, 3},
         {255, 128, 0, 255}},
        {"rgb ignored byte", M(M::kRGB, M::kSkipLast), {9, 9, 9, 77}, {255, 128, 0, 77}},
        {"cmyk", M(M::kCMYK, M::kNoAlpha), {9, 9, 9, 9}, {0, 128, 255, 0}},
        {"cmyk straight last", M(M::kCMYK, M::kAlphaLast), {9, 9, 9, 9, 0}, {0, 128, 255, 0, 255}},
        {"cmyk premultiplied first",
         M(M::kCMYK, M::kPremultipliedFirst),
         {0, 0, 0, 0, 0},
         {255, 0, 128, 255, 0}},
    };
    for (const Case& c : cases) {
        auto image = Canvas(6, 4, c.model, c.background);
        VxDrawingContextQuartz context(image.get());
        context.SetRGBAColor(1.0, 0.5, 0.0, 1.0);
        context.DrawFilledRectangle(VxRect<double>(1, 1, 4, 3));
        EXPECT_EQ(Pixel(*image, 2, 2), c.expected) << c.name;
        EXPECT_EQ(Pixel(*image, 0, 0), c.background) << c.name;
        EXPECT_EQ(Changed(*image, c.background), Block(1, 1, 4, 3)) << c.name;
        EXPECT_TRUE(BorderUntouched(*image)) << c.name;
    }

    // CMYK colours reach CMYK images as they are.
    auto cmyk = Canvas(3, 3, M(M::kCMYK, M::kNoAlpha), {0, 0, 0, 0});
    VxDrawingContextQuartz context(cmyk.get());
    // The four inks are just scaled by 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153 and 0.8
    // gives 204. A detour through RGB would not keep these values.
    context.SetCMYKAColor(0.2, 0.4, 0.6, 0.8, 1.0);
    context.DrawFilledRectangle(VxRect<double>(0, 0, 3, 3));
    EXPECT_EQ(Pixel(*cmyk, 1, 1), (Bytes{51, 102, 153, 204}));
}

// The same source colour needs different arithmetic depending on whether the image has no alpha,
// premultiplied alpha or straight alpha.
TEST(Draw, HalfTransparentColourOverEachKindOfAlpha)
{
    using M = ImageModel;
    struct Case
    {
        const char* name;
        ImageModel model;
        Bytes background;
        Bytes expected;
    };
    // Colour 200 at alpha 128 (0.5 × 255 rounded).
    const Case cases[] = {
        {"no alpha", M(M::kGray, M::kNoAlpha), {100}, {150}},
        {"premultiplied", M(M::kGray, M::kPremultipliedLast), {50, 100}, {125, 178}},
        {"straight", M(M::kGray, M::kAlphaLast), {50, 100}, {158, 178}},
        {"straight over transparent", M(M::kGray, M::kAlphaLast), {50, 0}, {200, 128}},
    };
    // Without alpha: 100 + (200 - 100) × 128 / 255 is about 150. With alpha, the new alpha is 128
    // + 100 × 127 / 255, about 178. Premultiplied colour is 200 × 128 / 255 + 50 × 127 / 255,
    // about 125. Straight colour is the average of 200 and 50 weighted by 128 and 49.8, about 158.
    // Over alpha 0 the old 50 has no weight, so 200 stays.
    for (const Case& c : cases) {
        auto image = Canvas(3, 3, c.model, c.background);
        VxDrawingContextQuartz context(image.get());
        context.SetGrayColor(200.0 / 255.0, 0.5);
        // The circle covers all of pixel (1, 1), whose corners are about 0.71 from the centre, so
        // edge smoothing cannot affect the value being checked.
        context.DrawFilledCircle(VxPoint<double>(1.5, 1.5), 1.0);
        EXPECT_EQ(Pixel(*image, 1, 1), c.expected) << c.name;
    }
}

TEST(Draw, DashedCircleIsPartOfTheSolidOneAndLeavesNoDashBehind)
{
    auto solid = Canvas(40, 40, kGray, {255});
    VxDrawingContextQuartz solidContext(solid.get());
    solidContext.SetGrayColor(0.0, 1.0);
    solidContext.DrawCircle(VxPoint<double>(20, 20), 12);
    const Pixels circle = Changed(*solid, {255});

    auto dashed = Canvas(40, 40, kGray, {255});
    VxDrawingContextQuartz context(dashed.get());
    context.SetGrayColor(0.0, 1.0);
    const float lengths[2] = {3.0f, 3.0f};
    context.DrawDashedCircle(VxPoint<double>(20, 20), 12, 0.0, lengths, 2);
    const Pixels dashes = Changed(*dashed, {255});
    // Dashes and gaps are both 3 long, so about half of the ring should be painted. The bounds of
    // a quarter and three quarters leave room for rounding to pixels.
    EXPECT_LT(dashes.size(), circle.size() * 3 / 4);
    EXPECT_GT(dashes.size(), circle.size() / 4);
    // Each dash is flattened on its own, so a pixel whose centre sits on the edge of the
    // one-pixel ring may come out either way; the dashes still follow the circle.
    size_t off = 0;
    for (const auto& p : dashes)
        off += circle.count(p) ? 0 : 1;
    EXPECT_LE(off, dashes.size() / 10);

    // The dash pattern was the operation's own: the next circle is solid.
    EXPECT_TRUE(context.GetStrokeStyle().dashes.empty());
    // Clear leaves zeros, which are black in this model, so the second circle is drawn in white
    // and compared against a background of 0.
    context.Clear();
    context.SetGrayColor(1.0, 1.0);
    context.DrawCircle(VxPoint<double>(20, 20), 12);
    EXPECT_EQ(Changed(*dashed, {0}), circle);
}

TEST(Draw, EllipseAndImage)
{
    auto image = Canvas(20, 12, kGray, {255});
    VxDrawingContextQuartz context(image.get());
    context.SetGrayColor(0.0, 1.0);
    context.DrawFilledEllipseInRect(VxRect<double>(2, 2, 18, 10));
    const Pixels ellipse = Changed(*image, {255});
    EXPECT_TRUE(ellipse.count({10, 6}) && ellipse.count({2, 6}) && ellipse.count({17, 6}));
    EXPECT_FALSE(ellipse.count({2, 2}) || ellipse.count({17, 9}) || ellipse.count({1, 6}));
    // The ellipse is centred on (10, 6), a corner between pixels, so column x mirrors to 19 - x
    // and row y to 11 - y. Column 2, for example, pairs with column 17.
    for (const auto& [x, y] : ellipse)
        EXPECT_TRUE(ellipse.count({19 - x, y}) && ellipse.count({x, 11 - y}));

    const ImageModel rgba(ImageModel::kRGB, ImageModel::kAlphaLast);
    auto picture = Canvas(2, 2, rgba, {255, 0, 0, 255}, 0);
    auto target = Canvas(12, 12, ImageModel(ImageModel::kRGB, ImageModel::kNoAlpha), {0, 0, 255});
    VxDrawingContextQuartz targetContext(target.get());
    // The 2 × 2 picture is stretched over 4 × 4 pixels. Having no border of its own, it offers no
    // spare pixels for sampling past its edge.
    targetContext.DrawImage(picture.get(), VxMatrix3x3(), VxRect<double>(),
                            VxRect<double>(4, 4, 8, 8), L"", 0);
    // Bilinear sampling of straight alpha gives an opaque 255 back as 254.
    EXPECT_EQ(Pixel(*target, 5, 5), (Bytes{254, 0, 0}));
    EXPECT_EQ(Pixel(*target, 1, 1), (Bytes{0, 0, 255}));
    EXPECT_EQ(Pixel(*target, 10, 10), (Bytes{0, 0, 255}));
    EXPECT_TRUE(BorderUntouched(*target));

    // A picture without alpha stays inside its rectangle too.
    auto opaque = Canvas(2, 2, ImageModel(ImageModel::kRGB, ImageModel::kNoAlpha), {0, 255, 0}, 0);
    targetContext.DrawImage(opaque.get(), VxMatrix3x3(), VxRect<double>(),
                            VxRect<double>(4, 4, 8, 8), L"", 0);
    // The same target is used again, so this also shows that the first picture left nothing
    // outside the rectangle.
    EXPECT_EQ(Changed(*target, {0, 0, 255}), Block(4, 4, 8, 8));
}

// The constructor itself rejects the model, so no context ever exists for an image it cannot draw
// into.
TEST(Draw, OnlyGrayRgbAndCmykImages)
{
    auto oneBit = std::make_unique<VxImage>(
        VxSize<long>(8, 1), ImageModel(ImageModel::kOneBit, ImageModel::kNoAlpha), 0);
    EXPECT_EQ(ThrownId([&] { VxDrawingContextQuartz context(oneBit.get()); }),
              PICTURE_FORMAT_UNSUPPORTED_ERR);
}

} // namespace
