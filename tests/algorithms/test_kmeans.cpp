/*
 * Checks k-means on blocks small enough to work out the clusters by hand. Tests of KMeans let it
 * find the clusters itself, while tests of KMeansIteration supply starting means and variances to
 * steer which slot takes which pixels. The mask decides which pixels count, and slots left without
 * pixels are recognised by the kKMeansEmpty marker. Means and variances are compared exactly,
 * which the chosen inputs allow.
 */
#include "algorithms/KMeans.h"

#include "test_inpaint_pictures.h"

#include <gtest/gtest.h>

namespace {

using namespace inpaint_test;
using KMeansRgb = VxKMeans<RgbF>;
using KMeansGray = VxKMeans<GrayF>;

TEST(KMeans, UniformBlockGivesOneClusterWithFloorVarianceAndEmptySeeds)
{
    const int n = 6;
    RgbF image(n, n, 64);
    image.Fill(RgbPix<float>{0.5f, 0.25f, 0.75f});
    const Mask mask = FilledMask(n, n, 1);
    RgbPix<float> means[3];
    RgbPix<float> variances[3];
    KMeansRgb(n).KMeans(image, mask, means, variances, 3);

    EXPECT_EQ(means[0], (RgbPix<float>{0.5f, 0.25f, 0.75f}));
    // All 36 pixels are equal, so their own spread is zero and the expected 0.003 is the lower
    // limit.
    EXPECT_EQ(variances[0], (RgbPix<float>{0.003f, 0.003f, 0.003f}));
    // A seed of the same colour ties with cluster 0 at every pixel and loses them all.
    EXPECT_TRUE(KMeansIsEmpty(means[1]));
    EXPECT_TRUE(KMeansIsEmpty(means[2]));
    EXPECT_EQ(means[1].g, kKMeansEmpty);
}

TEST(KMeans, BlockWithoutUsablePixelsLeavesEveryClusterEmpty)
{
    const int n = 5;
    const RgbF image = NoisePicture<RgbF>(n, n, 3);
    const Mask mask = FilledMask(n, n, 0);
    RgbPix<float> means[3];
    RgbPix<float> variances[3];
    KMeansRgb(n).KMeans(image, mask, means, variances, 3);
    for (const auto& m : means)
        EXPECT_TRUE(KMeansIsEmpty(m));
}

TEST(KMeans, TwoSeparateGroupsAreFoundWithTheirExactMoments)
{
    // Left half 10 or 12, right half 200 or 204: two clusters, each mean and variance exact.
    const int n = 8;
    GrayF image(n, n, 64);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            image.Pixel(x, y).v =
                x < n / 2 ? ((x + y) % 2 ? 10.0f : 12.0f) : ((x + y) % 2 ? 200.0f : 204.0f);
    const Mask mask = FilledMask(n, n, 1);
    IntensityPix<float> means[3];
    IntensityPix<float> variances[3];
    KMeansGray(n).KMeans(image, mask, means, variances, 2);
    // Sixteen pixels each of 10 and 12 give mean 11 and variance 1; sixteen each of 200 and 204
    // give 202 and 4. The divisor is the pixel count: count minus one would make the first
    // variance 32/31.
    EXPECT_EQ(means[0].v, 11.0f);
    EXPECT_EQ(variances[0].v, 1.0f);
    EXPECT_EQ(means[1].v, 202.0f);
    EXPECT_EQ(variances[1].v, 4.0f);

    int index = -1;
    KMeansGray(n).KMeansDistance(IntensityPix<float>{190.0f}, means, variances, 2, &index);
    EXPECT_EQ(index, 1);
}

TEST(KMeans, IterationRefillsClusterZeroFromTheHighestPopulatedSlot)
{
    const int n = 4;
    GrayF image(n, n, 64);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            image.Pixel(x, y).v = x < 2 ? 10.0f : 100.0f;
    const Mask mask = FilledMask(n, n, 1);
    struct Case
    {
        float mean2;     // kKMeansEmpty: slot 2 unused
        float expected0; // mean that ends in slot 0
        bool slot1Empty;
        bool slot2Empty;
    };
    // Slot 0 starts at 5000, too far away to win a pixel. With two slots, slot 1 takes eight 10s
    // and eight 100s, mean 55. With three, slot 2 takes the 100s and moves to slot 0, while slot 1
    // keeps the 10s.
    const Case cases[] = {
        {kKMeansEmpty, 55.0f, true, true}, // slot 1 (all 16 pixels) moves down
        {100.0f, 100.0f, false, true},     // slot 2 is preferred
    };
    for (const Case& c : cases) {
        IntensityPix<float> means[3] = {{5000.0f}, {10.0f}, {c.mean2}};
        IntensityPix<float> variances[3] = {{1.0f}, {1.0f}, {1.0f}};
        const int m = c.mean2 == kKMeansEmpty ? 2 : 3;
        KMeansGray(n).KMeansIteration(image, mask, means, variances, m, true);
        EXPECT_EQ(means[0].v, c.expected0);
        EXPECT_EQ(KMeansIsEmpty(means[1]), c.slot1Empty);
        EXPECT_EQ(KMeansIsEmpty(means[2]), c.slot2Empty);
    }
}

TEST(KMeans, IterationUsesEveryNonZeroMaskValue)
{
    // The pixel whose mask is 2 is clustered like the others; the pixel whose mask is 0 is not.
    const int n = 2;
    GrayF image(n, n, 64);
    image.Pixel(0, 0).v = 10.0f;
    image.Pixel(1, 0).v = 20.0f;
    image.Pixel(0, 1).v = 30.0f;
    image.Pixel(1, 1).v = 250.0f;
    Mask mask = FilledMask(n, n, 1);
    mask.Pixel(0, 1).v = 2;
    mask.Pixel(1, 1).v = 0;
    IntensityPix<float> means[3] = {{15.0f}, {}, {}};
    IntensityPix<float> variances[3] = {{100.0f}, {}, {}};
    // Expected is (10 + 20 + 30) / 3 = 20. Accepting only mask value 1 would give 15, and counting
    // the masked-out 250 would give 77.5.
    KMeansGray(n).KMeansIteration(image, mask, means, variances, 1, true);
    EXPECT_EQ(means[0].v, 20.0f);
}

} // namespace
