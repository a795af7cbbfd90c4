/*
 * Checks the conversions between byte images (VxImage) and typed pixel images (VxBaseImage) in
 * both directions, and the typed view laid over a byte image's own memory. The tests build small
 * images with known bytes, convert them and compare pixels with values worked out by hand. Two
 * failures are kept apart: PICTURE_FORMAT_UNSUPPORTED_ERR for a colour model or layout that a
 * conversion does not handle, and LOGICAL_ERROR for images whose sizes do not match. The tests
 * share no state, so their order does not matter.
 */
#include "ImageTestUtil.h"

#include "image/VxBaseImageIO.h"
#include "image/VxColorProfile.h"
#include "platform/fs/VxResources.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace {

const ImageModel kCMYK = ImageModel::ms_CMYK;

// A 1 × 1 byte image holding one pixel.
std::unique_ptr<VxImage> OnePixel(const ImageModel& model, std::vector<unsigned char> bytes)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(1, 1), model, 1);
    // Clearing first gives zero to the bytes a caller leaves out, as when a single byte is passed
    // for a gray pixel with alpha. The vector must not be longer than one pixel, or the copy runs
    // on into the border.
    image->Clear(0);
    std::memcpy(image->GetPixel(0, 0), bytes.data(), bytes.size());
    return image;
}

// P picks the typed pixel to convert to. The target starts out default-constructed, so the
// conversion has to create it at the source's size before pixel (0, 0) can be read.
template <typename P>
P Convert(const ImageModel& model, std::vector<unsigned char> bytes)
{
    auto source = OnePixel(model, bytes);
    VxBaseImage<P> target;
    ConvertToVxBaseImage(target, source.get(), false);
    return target.Pixel(0, 0);
}

using UC = unsigned char;

// Each source pixel is converted to several pixel types, so a failing line names the one pair of
// model and type that changed.
TEST(Conversions, ToTypedImagesTable)
{
    const std::vector<UC> red = {255, 0, 0};
    const std::vector<UC> cyan = {255, 0, 0, 0};
    const std::vector<UC> black = {0, 0, 0, 255};
    const std::vector<UC> heavy = {200, 0, 0, 100};
    const std::vector<UC> argb = {128, 10, 20, 30};
    const std::vector<UC> rgba = {10, 20, 30, 128};
    const std::vector<UC> gray = {77};

    // Gray targets: RGB rounds, CMYK truncates.
    EXPECT_EQ(Convert<IntensityPix<UC>>(ImageModel::ms_RGB, red).v, 54);
    EXPECT_EQ(Convert<IntensityPix<short>>(ImageModel::ms_RGB, red).v, 54);
    // The float target keeps the fraction that the integer targets round away. 54.2311 / 255 makes
    // red's share of gray about 0.2127.
    EXPECT_NEAR(Convert<IntensityPix<float>>(ImageModel::ms_RGB, red).v, 54.2311f, 1e-4f);
    // The leading 128 is alpha and must stay out of the sum. Only 10, 20 and 30 are weighted,
    // which is why the result lies between 10 and 30.
    EXPECT_EQ(Convert<IntensityPix<UC>>(ImageModel::ms_ARGB, argb).v, 19);
    EXPECT_EQ(Convert<IntensityPix<UC>>(kCMYK, black).v, 0);
    // Full cyan is RGB (0, 255, 255), so its gray is 255 - 54.2311 = 200.7689. Truncation makes
    // that 200 where rounding would give 201.
    EXPECT_EQ(Convert<IntensityPix<UC>>(kCMYK, cyan).v, 200);
    EXPECT_EQ(Convert<IntensityPix<short>>(kCMYK, cyan).v, 200);
    EXPECT_NEAR(Convert<IntensityPix<float>>(kCMYK, cyan).v, 200.7689f, 1e-3f);
    EXPECT_EQ(Convert<IntensityPix<UC>>(ImageModel::ms_GRAY, gray).v, 77);

    // Colour targets.
    EXPECT_EQ(Convert<RgbPix<UC>>(ImageModel::ms_RGB, red), (RgbPix<UC>{255, 0, 0}));
    EXPECT_EQ(Convert<RgbPix<UC>>(kCMYK, cyan), (RgbPix<UC>{0, 255, 255}));
    // Each channel is 255 minus its ink minus black, held at 0. Red is 255 - 200 - 100 = -45 and
    // becomes 0; green and blue are 255 - 0 - 100 = 155.
    EXPECT_EQ(Convert<RgbPix<short>>(kCMYK, heavy), (RgbPix<short>{0, 155, 155}));
    EXPECT_EQ(Convert<RgbPix<float>>(kCMYK, heavy), (RgbPix<float>{0, 155, 155}));
    EXPECT_EQ(Convert<RgbPix<float>>(ImageModel::ms_GRAY, gray), (RgbPix<float>{77, 77, 77}));
    EXPECT_EQ(Convert<RgbPix<UC>>(ImageModel::ms_RGBA, rgba), (RgbPix<UC>{10, 20, 30}));

    // Alpha targets take the extra byte whatever its place; a source without one gives 1.
    EXPECT_EQ(Convert<RgbaPix<short>>(ImageModel::ms_ARGB, argb),
              (RgbaPix<short>{10, 20, 30, 128}));
    EXPECT_EQ(Convert<ArgbPix<short>>(ImageModel::ms_ARGB, argb),
              (ArgbPix<short>{128, 10, 20, 30}));
    EXPECT_EQ(Convert<RgbaPix<short>>(ImageModel::ms_RGBA, rgba),
              (RgbaPix<short>{10, 20, 30, 128}));
    // The model calls its first byte skipped, yet the byte still arrives as the target's alpha.
    EXPECT_EQ(Convert<ArgbPix<short>>(ImageModel(ImageModel::kRGB, ImageModel::kSkipFirst), argb),
              (ArgbPix<short>{128, 10, 20, 30}));
    EXPECT_EQ(Convert<ArgbPix<short>>(ImageModel::ms_RGB, red), (ArgbPix<short>{1, 255, 0, 0}));
    EXPECT_EQ(Convert<RgbaPix<short>>(ImageModel::ms_RGB, red), (RgbaPix<short>{255, 0, 0, 1}));
    // Gray is copied into all four channels, so alpha becomes 77 here and not the 1 that an RGB
    // source gives.
    EXPECT_EQ(Convert<ArgbPix<short>>(ImageModel::ms_GRAY, gray), (ArgbPix<short>{77, 77, 77, 77}));
    // CMYK converts to RgbPix but not to a target with alpha: the result is a zero pixel, and no
    // exception is raised.
    EXPECT_EQ(Convert<RgbaPix<short>>(kCMYK, cyan), (RgbaPix<short>{}));

    // CMYK targets: other colour families give zero pixels, gray fills every channel.
    EXPECT_EQ(Convert<CmykPix<short>>(kCMYK, heavy), (CmykPix<short>{200, 0, 0, 100}));
    EXPECT_EQ(Convert<CmykPix<float>>(kCMYK, heavy), (CmykPix<float>{200, 0, 0, 100}));
    EXPECT_EQ(Convert<CmykaPix<short>>(kCMYK, heavy), (CmykaPix<short>{200, 0, 0, 100, 1}));
    EXPECT_EQ(Convert<CmykPix<short>>(ImageModel::ms_RGB, red), (CmykPix<short>{}));
    // The zero pixel covers the alpha channel too, so the source's 128 is not carried over.
    EXPECT_EQ(Convert<CmykaPix<short>>(ImageModel::ms_ARGB, argb), (CmykaPix<short>{}));
    EXPECT_EQ(Convert<CmykaPix<short>>(ImageModel::ms_GRAY, gray),
              (CmykaPix<short>{77, 77, 77, 77, 77}));
}

// A layout without a conversion raises an exception, unlike the pairs in the table above that
// quietly give zero pixels.
TEST(Conversions, UnsupportedLayoutsRaiseAnId)
{
    const ImageModel oneBit(ImageModel::kOneBit, ImageModel::kNoAlpha);
    const ImageModel grayAlpha(ImageModel::kGray, ImageModel::kAlphaLast);
    for (const ImageModel& model : {ImageModel::ms_CMYKA, oneBit, grayAlpha}) {
        auto source = OnePixel(model, {1});
        VxBaseImage<RgbPix<float>> target;
        // The target is resized before the model is rejected, so a caller that catches this
        // exception must not expect its old target back. With true as the last argument the new
        // target has a border of 64, although the source's border is 1.
        EXPECT_EQ(ThrownId([&] { ConvertToVxBaseImage(target, source.get(), true); }),
                  PICTURE_FORMAT_UNSUPPORTED_ERR);
        EXPECT_EQ(target.GetBorder(), 64) << "the target was already re-created";
    }
}

// A target that already has the source's size is written in place, which keeps its buffer shared
// with earlier copies. Any other size makes the conversion create a new image.
TEST(Conversions, TargetOfRightSizeKeepsBorderOriginAndSharing)
{
    VxImage source(VxSize<long>(3, 2), ImageModel::ms_GRAY, 5);
    source.Clear(50);
    VxBaseImage<IntensityPix<short>> target(3, 2, 1);
    target.SetOrigin(1, 1);
    // The copy is made after SetOrigin, so it has the same origin (1, 1). Its Pixel(-1, -1) is
    // therefore the top left picture pixel, and Pixel(-2, -2) lies in the border.
    VxBaseImage<IntensityPix<short>> sharer = target;
    ConvertToVxBaseImage(target, &source, true);
    EXPECT_EQ(target.GetBorder(), 1);
    EXPECT_EQ(target.GetOriginX(), 1);
    EXPECT_EQ(sharer.Pixel(-1, -1).v, 50);
    EXPECT_EQ(sharer.Pixel(-2, -2).v, 0) << "the border is not written";

    VxBaseImage<IntensityPix<short>> other(4, 4, 1);
    ConvertToVxBaseImage(other, &source, false);
    EXPECT_EQ(other.GetWidth(), 3);
    // With false as the last argument, a re-created target takes over the source's border.
    EXPECT_EQ(other.GetBorder(), 5);
    EXPECT_EQ(ConvertVxImageToShortRgbImg(&source).GetBorder(), 64);
    EXPECT_EQ(ConvertVxImageToShortRgbImg(&source).Pixel(2, 1), (RgbPix<short>{50, 50, 50}));
}

// Separate calls may each convert some of the rows, provided that the target already has the full
// size.
TEST(Conversions, RowsConvertedInBandsMakeTheWholeConversion)
{
    VxImage source(VxSize<long>(5, 7), ImageModel::ms_RGB, 2);
    // The value changes with row, column and channel, so a swapped or shifted row shows up. Sums
    // above 255 wrap: the largest, 222 + 44 + 180 = 446, is stored as 190.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 3; ++k)
                source.GetPixel(x, y)[k] = static_cast<UC>(37 * y + 11 * x + 90 * k);
    const VxBaseImage<RgbPix<short>> whole = ConvertVxImageToShortRgbImg(&source);

    // Bands in any order, empty ones and ones reaching past the picture included.
    VxBaseImage<RgbPix<short>> banded(5, 7, 64);
    // Cut to the seven rows, the bands are 4 to 6, none, 1 to 3, and 0, so each row is converted
    // once.
    for (auto [from, to] : {std::pair{4, 9}, std::pair{3, 3}, std::pair{1, 4}, std::pair{-2, 1}})
        ConvertRowsToVxBaseImage(banded, &source, from, to);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(banded.Pixel(x, y), whole.Pixel(x, y)) << x << "," << y;

    // Rows 0 to 5 exist in both images, but the heights 6 and 7 differ. Converting a band does not
    // resize the target, so the mismatch is an error.
    VxBaseImage<RgbPix<short>> small(5, 6, 64);
    EXPECT_EQ(ThrownId([&] { ConvertRowsToVxBaseImage(small, &source, 0, 6); }), LOGICAL_ERROR);
}

// Here the byte image is the target: its model decides the layout written, and it must already
// match the source's size.
TEST(Conversions, FromByteRgb)
{
    VxBaseImage<RgbPix<UC>> source(2, 1, 0);
    source.Pixel(0, 0) = {255, 0, 0};
    source.Pixel(1, 0) = {10, 20, 30};

    VxImage gray(VxSize<long>(2, 1), ImageModel::ms_GRAY, 0);
    VxBaseImageIO::ConvertFromByteRgbImg(&gray, source);
    EXPECT_EQ(gray.GetPixel(0, 0)[0], 54);
    EXPECT_EQ(gray.GetPixel(1, 0)[0], 19);

    VxImage argb(VxSize<long>(2, 1), ImageModel::ms_ARGB, 0);
    // The 9 shows up again in each pixel's first byte below, because the conversion writes the
    // three colours and leaves alpha as it was.
    argb.Clear(9);
    VxBaseImageIO::ConvertFromByteRgbImg(&argb, source);
    const UC expected[8] = {9, 255, 0, 0, 9, 10, 20, 30};
    EXPECT_EQ(std::memcmp(argb.GetPixel(0, 0), expected, 8), 0);

    // A gray model that carries a profile is not the plain gray model.
    std::ifstream icc(VxResourceFolder() + "/profiles/vx-gray.icc", std::ios::binary);
    const std::vector<char> iccBytes{std::istreambuf_iterator<char>(icc), {}};
    ImageModel profiled = ImageModel::ms_GRAY;
    profiled.SetColorProfile(
        boost::make_shared<VxColorProfile>(iccBytes.data(), long(iccBytes.size())));
    // The colour space must still be gray, so that the exception below can only be blamed on the
    // profile.
    ASSERT_EQ(profiled.GetColorSpace(), ImageModel::kGray);
    std::vector<UC> buffer(64);
    VxImage withProfile(VxSize<long>(2, 1), 16, profiled, buffer.data(), false);
    EXPECT_EQ(ThrownId([&] { VxBaseImageIO::ConvertFromByteRgbImg(&withProfile, source); }),
              PICTURE_FORMAT_UNSUPPORTED_ERR);
    VxImage cmyk(VxSize<long>(2, 1), kCMYK, 0);
    EXPECT_EQ(ThrownId([&] { VxBaseImageIO::ConvertFromByteRgbImg(&cmyk, source); }),
              PICTURE_FORMAT_UNSUPPORTED_ERR);
    VxImage tooSmall(VxSize<long>(1, 1), ImageModel::ms_RGB, 0);
    EXPECT_EQ(ThrownId([&] { VxBaseImageIO::ConvertFromByteRgbImg(&tooSmall, source); }),
              LOGICAL_ERROR);
}

// Out of range floats must be clamped before they are narrowed, since converting a float that does
// not fit the integer type, or NaN, is undefined in C++.
TEST(Conversions, FloatsToBytesSaturate)
{
    struct Case
    {
        float value;
        UC byte;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Gray values are rounded and then held to 0 to 255, so 127.5 gives 128 and 0.49 gives 0. NaN
    // becomes 0.
    const Case cases[] = {{255.4f, 255}, {255.6f, 255}, {-0.4f, 0},    {-3.0f, 0}, {300.0f, 255},
                          {1e30f, 255},  {nan, 0},      {127.5f, 128}, {0.49f, 0}};
    VxBaseImage<IntensityPix<float>> source(std::size(cases), 1, 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        source.Pixel(int(i), 0).v = cases[i].value;
    VxImage gray(VxSize<long>(long(std::size(cases)), 1), ImageModel::ms_GRAY, 0);
    VxBaseImageIO2::ConvertFromVxBaseImageT(&gray, source);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(gray.GetPixel(int(i), 0)[0], cases[i].byte) << cases[i].value;

    VxBaseImage<RgbPix<float>> rgb(1, 1, 0);
    rgb.Pixel(0, 0) = {12.9f, -5.0f, 256.0f};
    VxImage rgba(VxSize<long>(1, 1), ImageModel::ms_RGBA, 0);
    rgba.Clear(7);
    VxBaseImageIO2::ConvertFromVxBaseImageT(&rgba, rgb);
    // Colour channels are truncated, not rounded like gray: 12.9 becomes 12. The last byte keeps
    // the 7 from Clear, as the source has no alpha to put there.
    const UC rgbaExpected[4] = {12, 0, 255, 7};
    EXPECT_EQ(std::memcmp(rgba.GetPixel(0, 0), rgbaExpected, 4), 0);

    VxBaseImage<CmykPix<float>> cmyk(1, 1, 0);
    cmyk.Pixel(0, 0) = {255.0f, 0.0f, 0.0f, 300.0f};
    VxImage cmyka(VxSize<long>(1, 1), ImageModel::ms_CMYKA, 0);
    cmyka.Clear(7);
    VxBaseImageIO2::ConvertFromVxBaseImageT(&cmyka, cmyk);
    const UC cmykaExpected[5] = {255, 0, 0, 255, 7};
    EXPECT_EQ(std::memcmp(cmyka.GetPixel(0, 0), cmykaExpected, 5), 0);

    cmyk.Pixel(0, 0) = {255.0f, 0.0f, 0.0f, 0.0f};
    VxImage gray1(VxSize<long>(1, 1), ImageModel::ms_GRAY, 0);
    VxBaseImageIO2::ConvertFromVxBaseImageT(&gray1, cmyk);
    EXPECT_EQ(gray1.GetPixel(0, 0)[0], 200);

    VxImage rgbImage(VxSize<long>(1, 1), ImageModel::ms_RGB, 0);
    // Going back to bytes, CMYK converts to gray but not to RGB, gray does not convert to RGB, and
    // RGB does not convert to CMYK.
    EXPECT_EQ(ThrownId([&] { VxBaseImageIO2::ConvertFromVxBaseImageT(&rgbImage, cmyk); }),
              PICTURE_FORMAT_UNSUPPORTED_ERR);
    EXPECT_EQ(ThrownId([&] { VxBaseImageIO2::ConvertFromVxBaseImageT(&rgbImage, source); }),
              PICTURE_FORMAT_UNSUPPORTED_ERR);
    EXPECT_EQ(ThrownId([&] { VxBaseImageIO2::ConvertFromVxBaseImageT(&cmyka, rgb); }),
              PICTURE_FORMAT_UNSUPPORTED_ERR);
}

// The view works on the byte image's memory instead of a copy, so writes through it must appear in
// the mask.
TEST(Conversions, TypedViewOfByteImage)
{
    VxImage mask(VxSize<long>(5, 4), ImageModel::ms_GRAY, 3);
    mask.Clear(0);
    {
        VxBaseImage<IntensityPix<UC>> view;
        GetVxImageBuffer(view, &mask);
        EXPECT_EQ(view.GetStride(), mask.GetStride());
        EXPECT_EQ(view.GetBorder(), 3);
        // The size counts the border rows as well: 4 + 2 × 3 = 10 rows of one stride each.
        EXPECT_EQ(view.GetSize(), int64_t(mask.GetStride()) * 10);
        view.Pixel(4, 3).v = 200;
        view.Pixel(-3, -3).v = 1;
        // Copying the view does not copy pixels; the 5 written through the copy is read back from
        // the mask below.
        VxBaseImage<IntensityPix<UC>> copy = view;
        copy.Pixel(0, 0).v = 5;
    }
    // Releasing the view and its copy leaves the byte image's pixels in place.
    EXPECT_EQ(mask.GetPixel(4, 3)[0], 200);
    EXPECT_EQ(mask.GetPixel(-3, -3)[0], 1);
    EXPECT_EQ(mask.GetPixel(0, 0)[0], 5);

    VxImage rgb(VxSize<long>(2, 2), ImageModel::ms_RGB, 0);
    VxBaseImage<IntensityPix<UC>> view;
    EXPECT_EQ(ThrownId([&] { GetVxImageBuffer(view, &rgb); }), PICTURE_FORMAT_UNSUPPORTED_ERR);
}

} // namespace
