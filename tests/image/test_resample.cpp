/*
 * Checks how VxImage draws itself through a matrix into another image, and how it halves its size
 * before doing so. Make and Blank build sources and destinations, the tests call TransformTo,
 * TransformToInner or Downsample, and Pixel and Inner read the bytes back for comparison.
 * Destinations start with a flat known value, so bytes that the drawing leaves alone can be told
 * from drawn ones. Downsample hands back a raw pointer that the caller has to own.
 */
#include "ImageTestUtil.h"
#include "foundation/VxMatrix3x3.h"
#include "image/VxImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace {

using Bytes = std::vector<unsigned char>;
using Fill = std::function<unsigned char(int x, int y, int channel)>;

const ImageModel kGray(ImageModel::kGray, ImageModel::kNoAlpha);
const ImageModel kRGB(ImageModel::kRGB, ImageModel::kNoAlpha);
const ImageModel kRGBA(ImageModel::kRGB, ImageModel::kAlphaLast);

std::unique_ptr<VxImage> Make(int w, int h, const ImageModel& model, int border, const Fill& f)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(w, h), model, border);
    // The loop overwrites each inner pixel, so 0x5A can remain only outside the picture. A test
    // that expects edge colours there depends on the code under test to put them in.
    image->Clear(0x5A);
    const int ps = model.GetWidthInBytes(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ps; ++c)
                image->GetPixel(x, y)[c] = f(x, y, c);
    return image;
}

std::unique_ptr<VxImage> Blank(int w, int h, const ImageModel& model, unsigned char value)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(w, h), model, 0);
    image->Clear(value);
    return image;
}

Bytes Pixel(const VxImage& image, int x, int y)
{
    const unsigned char* p = image.GetPixel(x, y);
    return Bytes(p, p + image.GetModel().GetWidthInBytes(1));
}

// Joins the pixels row by row without the border, so images with different borders can be compared
// as a whole.
Bytes Inner(const VxImage& image)
{
    Bytes all;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const Bytes p = Pixel(image, x, y);
            all.insert(all.end(), p.begin(), p.end());
        }
    return all;
}

VxMatrix3x3 Scaling(double sx, double sy)
{
    VxMatrix3x3 m;
    m.Scale(sx, sy, false);
    return m;
}

Fill Noise(unsigned seed)
{
    // The unsigned seed makes the whole sum unsigned, so the product wraps modulo 2^32, and its
    // top eight bits become the byte. Equal arguments give equal bytes: two images made with one
    // seed show the same picture.
    return [seed](int x, int y, int c) {
        return static_cast<unsigned char>((x * 73 + y * 151 + c * 29 + seed * 17) * 2654435761u >>
                                          24);
    };
}

TEST(Resample, IdentityCopiesEveryPixel)
{
    auto src = Make(7, 5, kRGB, 2, Noise(1));
    for (bool nearest : {true, false}) {
        auto dst = Blank(7, 5, kRGB, 0);
        src->TransformTo(dst.get(), VxMatrix3x3(), VxRect<long>(0, 0, 7, 5), -1, nearest, true);
        EXPECT_EQ(Inner(*dst), Inner(*src));
    }
}

TEST(Resample, IntegerTranslationFramesThePictureWithItsEdges)
{
    const int border = 2;
    auto src = Make(4, 3, kRGBA, border, Noise(2));
    auto dst = Blank(12, 10, kRGBA, 0x11);
    VxMatrix3x3 m;
    m.Translate(3, 2, false);
    src->TransformTo(dst.get(), m, VxRect<long>(0, 0, 12, 10), -1, false, true);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const int sx = x - 3, sy = y - 2;
            const bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
            // With a border of 2 the frame spans sx from -2 to 5, destination columns 1 to 8, and
            // sy from -2 to 4, rows 0 to 6. Beyond it the destination must keep 0x11.
            const bool frame =
                !inside && sx >= -border && sx < 4 + border && sy >= -border && sy < 3 + border;
            const Bytes p = Pixel(*dst, x, y);
            if (inside) {
                EXPECT_EQ(p, Pixel(*src, sx, sy)) << x << "," << y;
            } else if (frame) {
                // The replicated edge colour, transparent.
                Bytes edge = Pixel(*src, std::clamp(sx, 0, 3), std::clamp(sy, 0, 2));
                edge[3] = 0;
                EXPECT_EQ(p, edge) << x << "," << y;
            } else {
                EXPECT_EQ(p, Bytes(4, 0x11)) << x << "," << y;
            }
        }
}

TEST(Resample, HalvingsBeforeSampling)
{
    auto src = Make(40, 30, kRGB, 4, Noise(3));
    // Goes through TransformTo, which may halve the source first, depending on the limit. The
    // direct lambda below skips that decision and samples the image it is given.
    auto render = [&](const VxMatrix3x3& m, int limit) {
        auto dst = Blank(20, 20, kRGB, 0x33);
        src->TransformTo(dst.get(), m, VxRect<long>(0, 0, 20, 20), limit, false, true);
        return Inner(*dst);
    };
    auto direct = [&](VxImage* from, VxMatrix3x3 m) {
        auto dst = Blank(20, 20, kRGB, 0x33);
        from->TransformToInner(dst.get(), m, VxRect<long>(0, 0, 20, 20), false, true);
        return Inner(*dst);
    };

    // 0.3 halves once in each axis (to 0.6) without a limit, and is sampled as it is with 0.
    std::unique_ptr<VxImage> half(src->Downsample(true, true, true));
    VxMatrix3x3 m = Scaling(0.3, 0.3);
    // One pixel of the half image covers two source pixels, so the matrix must double to draw at
    // the same size: 0.3 · 2 = 0.6.
    m.Scale(2, 2, true);
    EXPECT_EQ(render(Scaling(0.3, 0.3), -1), direct(half.get(), m));
    EXPECT_EQ(render(Scaling(0.3, 0.3), 0), direct(src.get(), Scaling(0.3, 0.3)));
    // Without this check the two comparisons above could both pass with a limit that has no
    // effect.
    EXPECT_NE(render(Scaling(0.3, 0.3), -1), render(Scaling(0.3, 0.3), 0));

    // 0.05 halves even with a limit of 0 until it exceeds 0.08; each axis only while its
    // own scale is at most one half.
    std::unique_ptr<VxImage> widthOnly(src->Downsample(true, false, true));
    // One halving takes 0.05 to 0.1, which is above 0.08, so the width is halved once. The height
    // has scale 1 and stays whole, hence the factors 2 and 1.
    VxMatrix3x3 n = Scaling(0.05, 1.0);
    n.Scale(2, 1, true);
    EXPECT_EQ(render(Scaling(0.05, 1.0), 0), direct(widthOnly.get(), n));
}

TEST(Resample, NothingDrawnForDegenerateMatricesOrRectangles)
{
    auto src = Make(8, 8, kGray, 4, Noise(4));
    VxMatrix3x3 singular;
    // Clearing these two entries of the identity leaves a first row of zeros, so this matrix has
    // no inverse, like the two scalings by zero.
    singular.Set(0, 0, 0.0);
    singular.Set(0, 1, 0.0);
    const VxMatrix3x3 cases[] = {Scaling(0.0, 1.0), Scaling(1.0, 0.0), singular};
    for (const VxMatrix3x3& m : cases) {
        auto dst = Blank(8, 8, kGray, 0x77);
        src->TransformTo(dst.get(), m, VxRect<long>(0, 0, 8, 8), -1, false, true);
        EXPECT_EQ(Inner(*dst), Bytes(64, 0x77));
    }

    auto dst = Blank(8, 8, kGray, 0x77);
    // The rectangle reaches above the image and past its right side. Right and bottom are
    // exclusive, so only columns 6 and 7 of rows 0 and 1 are drawn.
    src->TransformTo(dst.get(), VxMatrix3x3(), VxRect<long>(6, -3, 20, 2), -1, true, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(*dst, x, y)[0], (x >= 6 && y < 2) ? Pixel(*src, x, y)[0] : 0x77)
                << x << "," << y;
    auto untouched = Blank(8, 8, kGray, 0x77);
    // The rectangle starts at column 9 of an image 8 wide, so the two do not overlap at all.
    src->TransformTo(untouched.get(), VxMatrix3x3(), VxRect<long>(9, 0, 20, 8), -1, true, true);
    EXPECT_EQ(Inner(*untouched), Bytes(64, 0x77));
}

TEST(Resample, HalvingSizesAndFilter)
{
    // A halved side has n / 2 + 1 pixels: 5 gives 3, 3 gives 2, and 4 gives 3 as well. The source
    // is a temporary that dies at the end of this statement, so the result must not depend on its
    // pixels.
    std::unique_ptr<VxImage> a(Make(5, 3, kGray, 0, Noise(5))->Downsample(true, true, false));
    EXPECT_EQ(a->GetWidth(), 3);
    EXPECT_EQ(a->GetHeight(), 2);
    std::unique_ptr<VxImage> b(Make(4, 2, kGray, 0, Noise(5))->Downsample(true, false, false));
    EXPECT_EQ(b->GetWidth(), 3);
    EXPECT_EQ(b->GetHeight(), 2);

    // A flat colour must come out unchanged up to the edges, even with a transparent outside,
    // because kRGB has no alpha to show it.
    auto constant = Make(9, 7, kRGB, 4, [](int, int, int c) { return c == 0 ? 77 : 200; });
    std::unique_ptr<VxImage> c(constant->Downsample(true, true, true));
    for (int y = 0; y < c->GetHeight(); ++y)
        for (int x = 0; x < c->GetWidth(); ++x)
            EXPECT_EQ(Pixel(*c, x, y), (Bytes{77, 200, 200}));

    // The expected values fit weights of 1/4, 1/2 and 1/4 on source columns 2x - 1, 2x and 2x + 1.
    // Column 1 is centred on the spike and gets 127.5, rounded to 128; columns 0 and 2 do not
    // reach it.
    auto spike = Make(6, 1, kGray, 4, [](int x, int, int) { return x == 2 ? 255 : 0; });
    std::unique_ptr<VxImage> d(spike->Downsample(true, false, false));
    EXPECT_EQ(Pixel(*d, 1, 0)[0], 128);
    EXPECT_EQ(Pixel(*d, 0, 0)[0], 0);
    EXPECT_EQ(Pixel(*d, 2, 0)[0], 0);
}

TEST(Resample, OnlyByteModelsAreHalved)
{
    VxImage bits(VxSize<long>(64, 4), ImageModel(ImageModel::kOneBit, ImageModel::kAlphaLast), 4);
    try {
        // The delete releases the result if no exception comes, before the failure is recorded.
        delete bits.Downsample(true, true, true);
        ADD_FAILURE() << "a one-bit picture was halved";
    } catch (const ErrorException& e) {
        EXPECT_EQ(e.GetMessageId(), PICTURE_FORMAT_UNSUPPORTED_ERR);
        EXPECT_EQ(e.GetParams().Parse(L"#FORMAT"), L"1-bitA") << "the message names the layout";
    }
}

TEST(Resample, HalvingStraightAlphaLetsNoTransparentColourBleed)
{
    // Columns 0 to 3 are opaque red, the rest is fully transparent green. Averaging the colours
    // without regard to alpha would give output column 2 one part red and three parts green,
    // although only the red is visible.
    auto src = Make(9, 6, kRGBA, 4, [](int x, int, int c) {
        const bool red = x < 4;
        static const unsigned char redPixel[4] = {255, 0, 0, 255};
        static const unsigned char clearGreen[4] = {0, 255, 0, 0};
        return red ? redPixel[c] : clearGreen[c];
    });
    std::unique_ptr<VxImage> half(src->Downsample(true, true, true));
    EXPECT_EQ(half->GetModel(), kRGBA);
    int seen = 0;
    for (int y = 0; y < half->GetHeight(); ++y)
        for (int x = 0; x < half->GetWidth(); ++x) {
            const Bytes p = Pixel(*half, x, y);
            if (p[3] > 0) {
                EXPECT_EQ(Bytes(p.begin(), p.begin() + 3), (Bytes{255, 0, 0})) << x << "," << y;
                ++seen;
            }
        }
    // Guards against a result that is transparent throughout, for which the loop would compare
    // nothing.
    EXPECT_GT(seen, 0);
}

TEST(Resample, OutsideTransparentShowsOnlyAtTheSides)
{
    const ImageModel premultiplied(ImageModel::kRGB, ImageModel::kPremultipliedLast);
    for (int width : {6, 7}) {
        auto src = Make(width, 5, premultiplied, 4, [](int, int, int) { return 255; });
        std::unique_ptr<VxImage> both(src->Downsample(true, true, true));
        const int last = both->GetWidth() - 1;
        for (int y = 0; y < both->GetHeight(); ++y) {
            EXPECT_EQ(Pixel(*both, 0, y)[3], 192);
            // Both widths halve to 4 columns, and column 3 is centred on source column 6. At width
            // 7 that is the last column, so three quarters of the weight hit the picture: 192. At
            // width 6 it lies outside and only column 5 counts, with one quarter: 64.
            EXPECT_EQ(Pixel(*both, last, y)[3], width % 2 ? 192 : 64);
        }
        for (int x = 1; x < last; ++x) {
            // The top and bottom rows stay opaque although the height is halved too, so the
            // transparent outside enters only from left and right.
            EXPECT_EQ(Pixel(*both, x, 0)[3], 255);
            EXPECT_EQ(Pixel(*both, x, both->GetHeight() - 1)[3], 255);
        }
        std::unique_ptr<VxImage> heightOnly(src->Downsample(false, true, true));
        for (int y = 0; y < heightOnly->GetHeight(); ++y)
            for (int x = 0; x < heightOnly->GetWidth(); ++x)
                EXPECT_EQ(Pixel(*heightOnly, x, y)[3], 255);
    }
}

TEST(Resample, NarrowBorderHalvesLikeAWideOne)
{
    for (bool outsideTransparent : {true, false}) {
        // The same noise in both images leaves the border width, 1 against 4, as the only
        // difference.
        auto narrow = Make(9, 7, kRGBA, 1, Noise(6));
        auto wide = Make(9, 7, kRGBA, 4, Noise(6));
        std::unique_ptr<VxImage> a(narrow->Downsample(true, true, outsideTransparent));
        std::unique_ptr<VxImage> b(wide->Downsample(true, true, outsideTransparent));
        EXPECT_EQ(Inner(*a), Inner(*b));
    }
}

TEST(Resample, BlendingRenderMixesOnce)
{
    auto src = Make(3, 2, kRGBA, 4, [](int, int, int c) { return c == 3 ? 128 : 200; });
    auto dst = Blank(3, 2, kRGB, 40);
    src->TransformTo(dst.get(), VxMatrix3x3(), VxRect<long>(0, 0, 3, 2), -1, true, false);
    // This gives 30935 >> 8 = 120. Mixing the source in a second time would give 160.
    const unsigned char once = static_cast<unsigned char>((200 * 128 + 40 * 127 + 255) >> 8);
    EXPECT_EQ(Pixel(*dst, 1, 1), (Bytes{once, once, once}));
}

TEST(Resample, ScaledRenderStaysInsideTheRectangle)
{
    auto src = Make(33, 17, kRGBA, 0, Noise(7));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(-3.0, 3.0), scale(0.05, 3.0), shift(-20, 40);
    for (int round = 0; round < 30; ++round) {
        auto dst = Blank(40, 40, kRGBA, 0x99);
        VxMatrix3x3 m;
        m.RotateRad(angle(rng), false);
        m.Scale(scale(rng), scale(rng), false);
        m.Translate(shift(rng), shift(rng), false);
        const VxRect<long> rect(5, 7, 31, 29);
        // Rounds alternate between nearest and interpolated sampling. Only pixels outside the
        // rectangle are checked, since the random matrix decides what falls inside.
        src->TransformTo(dst.get(), m, rect, -1, round % 2 == 0, true);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) {
                    ASSERT_EQ(Pixel(*dst, x, y), Bytes(4, 0x99)) << round << ": " << x << "," << y;
                }
            }
    }
}

} // namespace
