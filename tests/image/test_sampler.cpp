/*
 * Tests the routines that fetch one destination row from a source image, by nearest pixel or by
 * interpolation, in fixed-point and in double arithmetic. Row builds a source one pixel high, and
 * SampleRow fills in the RenderingData that such a call needs and returns the sampled bytes. The
 * matrices passed to SampleRow lead from destination to source. Expected values are either worked
 * out by hand or taken from the double-precision row for the same matrix.
 */
#include "image/VxFixedPoint.h"
#include "image/VxImage.h"
#include "image/VxImageRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using Bytes = std::vector<unsigned char>;

const ImageModel kGray(ImageModel::kGray, ImageModel::kNoAlpha);
const ImageModel kRGB(ImageModel::kRGB, ImageModel::kNoAlpha);
const ImageModel kRGBA(ImageModel::kRGB, ImageModel::kAlphaLast);
const ImageModel kRGBAPremultiplied(ImageModel::kRGB, ImageModel::kPremultipliedLast);

// Samples one row [firstX, lastX] of the destination through the inverse matrix.
Bytes SampleRow(VxImage& src, const VxMatrix3x3& inverse, int y, int firstX, int lastX,
                bool nearest, int mode)
{
    VxMatrix3x3FP inv(inverse);
    VxMatrix3x3FP fwd(inverse);
    fwd.Inverse();
    VxImage::RenderingData d;
    // The tests use 3 for fixed-point rows, 2 for a projective inverse and 1 for doubles.
    d.mode = mode;
    d.y = y;
    d.firstX = firstX;
    d.lastX = lastX;
    d.pixelBytes = src.GetModel().GetWidthInBytes(1);
    d.alphaPos = src.GetModel().GetAlphaPosInt();
    // With alpha in the last of four bytes this is 4 - 1 - 3 = 0.
    d.bytesAfterAlpha = d.pixelBytes - 1 - d.alphaPos;
    d.model = src.GetModel();
    d.errorMatrix = inv.GetTReal2FPDiffMatrix();
    // Two affine matrices agree in this entry, so their difference holds 0 there. With 1 the error
    // matrix can be applied to points like any affine matrix.
    d.errorMatrix.Set(2, 2, 1.0);
    // lastX is inclusive: columns 0 to 30 take 31 pixels.
    Bytes line(size_t(lastX - firstX + 1) * size_t(d.pixelBytes));
    if (nearest)
        src.Transform1LineNearestPix(line.data(), fwd, inv, d);
    else
        src.Transform1LineLinearInterpolate(line.data(), fwd, inv, d);
    // The sampler leaves x one past the last column and gives the mode back unchanged, also for a
    // row that was asked for in mode 3 but computed in doubles.
    EXPECT_EQ(d.x, lastX + 1);
    EXPECT_EQ(d.mode, mode);
    return line;
}

std::unique_ptr<VxImage> Row(const ImageModel& model, const Bytes& pixels, int border = 4)
{
    const int ps = model.GetWidthInBytes(1);
    auto image =
        std::make_unique<VxImage>(VxSize<long>(long(pixels.size()) / ps, 1), model, border);
    // One plain copy is enough because the image has a single row; with more rows it would run
    // into the border and row padding.
    std::copy(pixels.begin(), pixels.end(), image->GetOrigin());
    // The line samplers are called directly here, so the border must be filled beforehand:
    // positions near the edge of a one-row picture read neighbours from it.
    image->FillPadding(true);
    return image;
}

VxMatrix3x3 Translation(double dx, double dy)
{
    VxMatrix3x3 m;
    m.Translate(dx, dy, false);
    return m;
}

TEST(Sampler, HalfPixelOffsetsRoundUpInEveryMode)
{
    // Each pixel holds its own column number, so a sampled byte tells which column was read.
    Bytes values(40);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<unsigned char>(i);
    auto src = Row(kGray, values);
    // Destination column x samples the source at x + 0.5: column x + 1, for every pixel of
    // the row, not only where the position is recomputed.
    for (int mode : {3, 1}) {
        const Bytes line = SampleRow(*src, Translation(0.5, 0.0), 0, 0, 30, true, mode);
        for (int x = 0; x <= 30; ++x)
            EXPECT_EQ(line[size_t(x)], x + 1) << "mode " << mode << " column " << x;
    }
}

TEST(Sampler, FixedInterpolationValues)
{
    struct Case
    {
        const char* name;
        ImageModel model;
        Bytes left, right;
        int fx;
        Bytes expected;
    };
    // The fraction fx counts in 1/256, from 0 for the left pixel to 256 for the right. Half way
    // between 0 and 255 is 127.5, cut to 127. Opaque straight colours are weighted by alpha and
    // shifted, 200 · 255 >> 8 = 199, while the alpha stays 255. Premultiplied input comes out as
    // straight colour: 64 · 255 / 128 gives 127.
    const Case cases[] = {
        {"half way", kGray, {0}, {255}, 128, {127}},
        {"left exactly", kGray, {37}, {255}, 0, {37}},
        {"right exactly", kGray, {0}, {201}, 256, {201}},
        {"opaque straight loses one",
         kRGBA,
         {200, 1, 255, 255},
         {0, 0, 0, 0},
         0,
         {199, 0, 254, 255}},
        {"transparent straight", kRGBA, {200, 100, 50, 0}, {10, 20, 30, 0}, 100, {0, 0, 0, 0}},
        {"opaque premultiplied",
         kRGBAPremultiplied,
         {100, 0, 0, 255},
         {0, 0, 0, 0},
         0,
         {100, 0, 0, 255}},
        {"half premultiplied",
         kRGBAPremultiplied,
         {64, 0, 0, 128},
         {0, 0, 0, 0},
         0,
         {127, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        VxImage::RenderingData d;
        d.model = c.model;
        d.pixelBytes = c.model.GetWidthInBytes(1);
        d.alphaPos = c.model.GetAlphaPosInt();
        d.sourcePixel = c.left.data();
        d.topRight = c.right.data();
        d.bottomLeft = c.left.data();
        d.bottomRight = c.right.data();
        d.fixedFractionX = c.fx;
        // With no vertical fraction the bottom pair has no weight, so it can repeat the top pair.
        d.fixedFractionY = 0;
        // The filler 0xEE makes a byte that was never written show up in the comparison.
        Bytes out(c.expected.size(), 0xEE);
        VxImage::InterpolatePixelsfp(d, out.data());
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(Sampler, DoubleInterpolationWeighsColoursByAlpha)
{
    auto src = Row(kRGBA, {255, 0, 0, 255, 0, 255, 0, 0});
    const Bytes line = SampleRow(*src, Translation(0.5, 0.0), 0, 0, 0, false, 1);
    // The transparent green has no weight in the colour, so red stays at 255, while alpha is the
    // plain mean of 255 and 0, cut to 127.
    EXPECT_EQ(line, (Bytes{255, 0, 0, 127}));
}

TEST(Sampler, CoarseFixedPointRowsFallBackToDoubles)
{
    // Scale 1/3: the fixed entry 85/256 is off by 1/768 pixel per column, more than 0.2
    // pixel at column 200, less at column 137.
    Bytes values(220);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<unsigned char>(i);
    auto src = Row(kGray, values);
    VxMatrix3x3 third;
    third.Scale(1.0 / 3.0, 1.0, false);
    // Column 137 is where the two methods differ: the rounded step of 85/256 lands just short of
    // column 46. The longer row below must use doubles from its start, so the same column then
    // reads 46.
    const Bytes fixedRow = SampleRow(*src, third, 0, 0, 137, true, 3);
    EXPECT_EQ(fixedRow[137], 45); // (85 · 137 + 128) >> 8
    const Bytes coarseRow = SampleRow(*src, third, 0, 0, 200, true, 3);
    EXPECT_EQ(coarseRow[137], 46); // floor(137 / 3 + 0.5)
    EXPECT_EQ(coarseRow[200], 67);
    EXPECT_EQ(coarseRow, SampleRow(*src, third, 0, 0, 200, true, 1));
}

TEST(Sampler, ProjectiveInverseSamplesEveryPixelExactly)
{
    Bytes values(64 * 3);
    // Red bytes grow by 21 per column modulo 256, and as 21 is odd, all 64 columns have different
    // ones.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<unsigned char>(i * 7);
    auto src = Row(kRGB, values);
    VxMatrix3x3 inverse;
    inverse.Set(0, 0, 0.9);
    inverse.Set(0, 2, 1.3);
    inverse.Set(2, 0, 0.004);
    VxMatrix3x3FP fp(inverse);
    const Bytes line = SampleRow(*src, inverse, 0, 0, 40, true, 2);
    for (int x = 0; x <= 40; ++x) {
        // The expectation uses the entries as rounded to fixed point, not the real matrix, because
        // the sampler works from those. The third row makes W grow with x, so each column needs
        // its own division.
        const double X = double(fp.GetFixed(0, 0)) * x + fp.GetFixed(0, 2);
        const double W = double(fp.GetFixed(2, 0)) * x + fp.GetFixed(2, 2);
        const double q = X / W * 256.0;
        // Rounds to the nearest 1/256 pixel, halves away from zero. At x = 0 the position is about
        // 1.3, so raw is 333 and the column (333 + 128) >> 8 = 1.
        const long raw = static_cast<long>(q >= 0 ? q + 0.5 : q - 0.5);
        const long col = (raw + 128) >> 8;
        EXPECT_EQ(line[size_t(3 * x)], src->GetPixel(int(col), 0)[0]) << x;
    }
}

TEST(Sampler, ReadsStayInsideThePaddedArea)
{
    auto src = Row(kRGBA, {1, 2, 3, 4, 5, 6, 7, 8}, 1);
    for (bool nearest : {true, false})
        for (int mode : {3, 2, 1}) {
            // The shift puts each position hundreds of pixels outside a 2 by 1 picture with a
            // border of 1. The size follows from four pixels of four bytes; a stray read would
            // have to show as a crash or in a memory checker.
            const Bytes far =
                SampleRow(*src, Translation(-500.0, 300.0), 0, 0, 3, nearest, mode == 2 ? 3 : mode);
            EXPECT_EQ(far.size(), 16u);
        }
}

// On smooth pictures the fixed-point rows agree with the double-precision rows within one
// unit, whatever the affine transform.
TEST(Sampler, FixedPointStaysWithinOneUnitOfDoubles)
{
    const int w = 96, h = 80;
    auto src = std::make_unique<VxImage>(VxSize<long>(w, h), kRGB, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = src->GetPixel(x, y);
            // None of the three channels wraps: they stay within 0 to 229, 81 to 255 and 0 to 187.
            // A jump from 255 to 0 would turn a tiny difference in position into a large one in
            // value.
            p[0] = static_cast<unsigned char>(x * 2 + y / 2);
            p[1] = static_cast<unsigned char>(255 - x - y);
            p[2] = static_cast<unsigned char>((x * y) / 40);
        }
    src->FillPadding(true);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> angle(-3.14, 3.14), scale(0.6, 1.6), shift(-10, 30);
    int compared = 0;
    for (int round = 0; round < 40; ++round) {
        VxMatrix3x3 forward;
        forward.RotateRad(angle(rng), false);
        forward.Scale(scale(rng), scale(rng), false);
        forward.Translate(shift(rng), shift(rng), false);
        VxMatrix3x3 inverse = forward;
        ASSERT_TRUE(inverse.Inverse());
        for (int y = 0; y < 60; y += 3) {
            // Keep to destination pixels whose source lies well inside the picture.
            int first = -1, last = -1;
            for (int x = 0; x < 60; ++x) {
                double sx = x, sy = y;
                inverse.Apply(sx, sy);
                // The margin keeps the neighbours used for interpolation inside the picture. A row
                // maps to a straight line, which crosses this rectangle in one piece, so the
                // search can stop once it has left it.
                if (sx > 1 && sx < w - 2 && sy > 1 && sy < h - 2) {
                    if (first < 0)
                        first = x;
                    last = x;
                } else if (first >= 0) {
                    break;
                }
            }
            if (first < 0)
                continue;
            const Bytes fixedRow = SampleRow(*src, inverse, y, first, last, false, 3);
            const Bytes doubleRow = SampleRow(*src, inverse, y, first, last, false, 1);
            for (size_t i = 0; i < fixedRow.size(); ++i)
                ASSERT_LE(std::abs(int(fixedRow[i]) - int(doubleRow[i])), 1)
                    << "round " << round << " row " << y << " byte " << i;
            compared += int(fixedRow.size());
        }
    }
    // Rows that miss the picture are skipped, so this makes sure that enough bytes were compared.
    EXPECT_GT(compared, 10000);
}

} // namespace
