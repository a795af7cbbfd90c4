/*
 * Checks the band drawn along a sub-layer's edges, from its half-width b to the finished mask. The
 * half-width comes from the disparity between the nearest front depth and a point somewhat behind
 * the sub-layer; the band then spreads each pixel with alpha 2 or more b columns left, b + 2 right
 * and one row up. The single steps are tested first, the band also against a general dilation, and
 * then GetHoleEdges, which joins them for one chosen sub-layer.
 */
#include "depth/HoleEdges.h"

#include "foundation/VxException.h"
#include "image/BinaryVxBaseImage.h"

#include "test_traversal_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace depth_test;

TEST(HoleEdges, HalfWidthFromTheParallaxBetweenFrontAndBehindTheSubLayer)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        double zFront, zBack;
        std::function<double(double)> disparity;
        long width;
        double resolution;
        int b;
    };
    // Gives a disparity to z = 10 alone, so the expected width doesn't depend on where the point
    // behind the sub-layer lies.
    const auto frontOnly = [](double d) { return [d](double z) { return z == 10.0 ? d : 0.0; }; };
    // In the first case 0.04 × 0.5 × 300 = 6, and the sign of the difference doesn't matter. NaN
    // gives 0, while huge or infinite results are held to the picture's width.
    const Case cases[] = {
        {"0.04 at 300 per unit", 10, 2, frontOnly(0.04), 3000, 300, 6},
        {"nearer behind gives the same width", 10, 2, frontOnly(-0.04), 3000, 300, 6},
        {"all at one depth", 4, 4, [](double z) { return z * 0.01; }, 3000, 300, 0},
        // z_mid lies 0.3 of the way behind the back: 13 units of parallax at 0.5 × 2.
        {"linear disparity", 10, 0, [](double z) { return z; }, 100, 2, 13},
        {"NaN disparity", 10, 2, [nan](double) { return nan; }, 3000, 300, 0},
        {"zero resolution", 10, 2, frontOnly(0.04), 3000, 0, 0},
        {"wider than the picture", 10, 2, frontOnly(1e12), 3000, 300, 3000},
        {"infinite", 10, 2, frontOnly(std::numeric_limits<double>::infinity()), 640, 300, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HoleEdgeHalfWidth(c.zFront, c.zBack, c.disparity, c.width, c.resolution), c.b);
    }
    EXPECT_EQ(HoleEdgeFrontDepth({}), -1073741824.0);
    // The largest front depth wins, whatever the back depths are; an empty list gives the fixed
    // value above.
    EXPECT_EQ(HoleEdgeFrontDepth({{-3, -5}, {2, 1}, {-1, -9}}), 2.0);
}

// The band's set pixels as a rectangle, or (0, 0, 0, 0) when none; every pixel inside must be
// set for the band to count as that rectangle.
VxRect<int> BandRect(const VxImage& band)
{
    // Starts inside out so that the first set pixel fixes all four sides. Any set pixel makes
    // right at least 1, so a right of 0 afterwards means an empty band.
    VxRect<int> r(INT32_MAX, INT32_MAX, 0, 0);
    for (int y = 0; y < band.GetHeight(); ++y)
        for (int x = 0; x < band.GetWidth(); ++x) {
            const unsigned char v = *band.GetPixel(x, y);
            EXPECT_TRUE(v == 0 || v == 255);
            if (v == 255)
                r = VxRect<int>(std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
                                std::max(r.bottom, y + 1));
        }
    if (r.right == 0)
        return VxRect<int>(0, 0, 0, 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            EXPECT_EQ(*band.GetPixel(x, y), 255) << x << "," << y;
    return r;
}

TEST(HoleEdges, OnePixelGrowsIntoTheElement)
{
    struct Case
    {
        const char* name;
        unsigned char alpha;
        int b;
        VxRect<int> band;
    };
    // The pixel (10, 2): b + 2 columns to its right and b to its left reach it, and the row
    // above.
    const Case cases[] = {
        {"b = 6: 15 × 2", 2, 6, {4, 1, 19, 3}},
        {"b = 0: 3 × 2", 200, 0, {10, 1, 13, 3}},
        {"alpha 1 is outside", 1, 6, {0, 0, 0, 0}},
        {"clipped at the picture's edges", 255, 40, {0, 1, 30, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto alpha = GrayImage(30, 6, 1);
        *alpha->GetPixel(10, 2) = c.alpha;
        const auto band = BuildHoleEdgeBand(*alpha, c.b);
        EXPECT_EQ(BandRect(*band), c.band);
        EXPECT_EQ(*alpha->GetPixel(10, 1), 1) << "the alpha itself is left alone";
    }
}

TEST(HoleEdges, BandIsTheCoverageDilatedByTheElement)
{
    std::mt19937 random(7u);
    for (int b : {0, 1, 4}) {
        SCOPED_TRACE(b);
        const int w = 23;
        const int h = 9;
        const auto alpha = GrayImage(w, h, 0);
        // The border of b + 3 leaves room for the element's longest reach, b + 2, beyond the
        // picture.
        BinaryVxBaseImage::ByteMask coverage(w, h, b + 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // About one pixel in nine may take any value; the others are 0 or 1, just below
                // the limit, so the covered pixels stay sparse and the gaps between them visible.
                const unsigned char a = random() % 9 == 0
                                            ? static_cast<unsigned char>(random() % 256)
                                            : static_cast<unsigned char>(random() % 2);
                *alpha->GetPixel(x, y) = a;
                coverage(x, y).v = a >= 2;
            }
        BinaryVxBaseImage::ByteMask element(2 * b + 3, 2, 64);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2 * b + 3; ++x)
                element(x, y).v = 1;
        // With this origin a band pixel looks b + 2 columns to the left and b to the right, in its
        // own row and the one below. Seen from a covered pixel, that is the mirrored spread
        // described for the test above.
        element.SetOrigin(b + 2, 0);
        const auto dilated = BinaryVxBaseImage::dilate(coverage, element);
        const auto band = BuildHoleEdgeBand(*alpha, b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char a = *alpha->GetPixel(x, y);
                const unsigned char expected = a == 255 || dilated(x, y).v ? 255 : 0;
                EXPECT_EQ(*band->GetPixel(x, y), expected) << x << "," << y;
            }
    }
}

TEST(HoleEdges, EachProcessedSubLayerGetsItsOwnBand)
{
    // Sub-layer 0 holds column 5, sub-layer 1 column 20; 1 is the nearer. The second caller
    // used to get the first selected sub-layer's band.
    std::vector<std::shared_ptr<const VxImage>> alphas;
    for (int column : {5, 20}) {
        auto alpha = GrayImage(30, 4, 0);
        for (int y = 0; y < 4; ++y)
            *alpha->GetPixel(column, y) = 255;
        alphas.push_back(alpha);
    }
    // The front depth is the larger of both, 3, so sub-layer 0 is measured against sub-layer 1's
    // front and not its own 1.
    const std::vector<HoleEdgeDepths> depths = {{1.0, 0.0}, {3.0, 2.0}};
    const auto disparity = [](double z) { return z; };
    // Sub-layer 0: b = |3 - (0 - 0.9)| × 0.5 → 1; sub-layer 1: |3 - 1.7| × 0.5 → 0.
    const auto band0 = GetHoleEdges(depths, alphas, 0, disparity, 30, 1.0);
    const auto band1 = GetHoleEdges(depths, alphas, 1, disparity, 30, 1.0);
    // Column 5 with b = 1 covers 4 to 8, and column 20 with b = 0 covers 20 to 22.
    EXPECT_EQ(BandRect(*band0), VxRect<int>(4, 0, 9, 4));
    EXPECT_EQ(BandRect(*band1), VxRect<int>(20, 0, 23, 4));

    // Two sub-layers make 2 the first index out of range. An alpha with three samples per pixel is
    // refused as well.
    EXPECT_THROW(GetHoleEdges(depths, alphas, 2, disparity, 30, 1.0), VxException);
    EXPECT_THROW(BuildHoleEdgeBand(VxImage(VxSize<long>(4, 4), ImageModel::ms_RGB, 0), 1),
                 VxException);
}

} // namespace
