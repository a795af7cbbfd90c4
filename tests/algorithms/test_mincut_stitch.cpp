/*
 * Pastes blocks of noise or flat colour into small pictures and checks which pixels MinCutStitch
 * takes from the block. findBestCut returns a mask in block coordinates, 0 where the block is used
 * and 1 where the picture stays. stitchPatch also writes the chosen pixels into the picture and
 * updates the known mask, its pyramid and a second mask, all in place.
 */
#include "algorithms/MinCutStitch.h"

#include "test_inpaint_pictures.h"

#include <gtest/gtest.h>

namespace {

using namespace inpaint_test;
using Stitch = MinCutStitch<RgbF>;
using MaskPyramid = VxBaseImagePyramid<Mask>;

struct Scene
{
    int w = 40, h = 32;
    RgbF picture = NoisePicture<RgbF>(w, h, 11);
    Mask known = FilledMask(w, h, 1);
    MaskPyramid pyramid;
    // Call it after the holes are drawn into known, since the pyramid is made from the mask as it
    // stands at that moment.
    void Build() { pyramid = MaskPyramid(known, 3, false, true); }
};

TEST(MinCutStitch, BlockOverUnknownWindowIsPastedWhole)
{
    Scene s;
    SetRect(s.known, 8, 8, 12, 12, 0);
    s.Build();
    // Copied before the paste, because stitchPatch changes the picture itself.
    const RgbF original = s.picture.Clone();
    const RgbF block = NoisePicture<RgbF>(12, 12, 99);
    const Mask blockMask = FilledMask(12, 12, 1);
    Mask second = s.known.Clone();
    const Mask cut =
        Stitch().stitchPatch(s.picture, s.known, s.pyramid, second, block, blockMask, 8, 8);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const bool inside = x >= 8 && x < 20 && y >= 8 && y < 20;
            if (inside) {
                // The cut starts at the window's corner, so picture pixel (8, 8) is cut pixel (0,
                // 0).
                EXPECT_EQ(cut.Pixel(x - 8, y - 8).v, 0);
                EXPECT_EQ(s.picture.Pixel(x, y), block.Pixel(x - 8, y - 8));
            } else {
                EXPECT_EQ(s.picture.Pixel(x, y), original.Pixel(x, y));
            }
            EXPECT_EQ(s.known.Pixel(x, y).v, 1);
            EXPECT_EQ(second.Pixel(x, y).v, 1);
        }
    // The pasted block is known at every level, reduced.
    for (int l = 1; l < 3; ++l)
        for (int j = 0; j < 12 >> l; ++j)
            for (int i = 0; i < 12 >> l; ++i)
                EXPECT_EQ(s.pyramid[l].Pixel((8 >> l) + i, (8 >> l) + j).v, 1) << l;
}

TEST(MinCutStitch, IdenticalContentKeepsOnlyTheFrameFromThePicture)
{
    const int n = 10;
    const RgbF a = NoisePicture<RgbF>(n, n, 5);
    const Mask full = FilledMask(n, n, 1);
    // The block and its mask come first, the picture and its mask second.
    const Mask cut = Stitch().findBestCut(a, full, a.Clone(), full);
    // Every edge weighs 0 and nothing must take the block, so only the seeded frame stays.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // For n = 10 the frame is 36 pixels, and the other 64 must come from the block.
            const bool frame = x == 0 || y == 0 || x == n - 1 || y == n - 1;
            EXPECT_EQ(cut.Pixel(x, y).v, frame ? 1 : 0) << x << "," << y;
        }
}

TEST(MinCutStitch, SeamRunsWhereBlockAndPictureAgree)
{
    // Picture known on the left 6 columns; the block differs from it everywhere except in
    // column 3 and most in column 2, so the cheapest seam passes between columns 3 and 4.
    const int n = 12;
    RgbF b(n, n, 64);
    RgbF a(n, n, 64);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            b.Pixel(x, y) = RgbPix<float>{50.0f, 50.0f, 50.0f};
            // Seams on either side of column 3 both touch a column without difference, so the
            // other column decides. Column 2 differs by 205, 50, 50 and column 4 by 150, 40, 40,
            // which makes the seam after column 3 cheaper.
            a.Pixel(x, y) = x == 3   ? RgbPix<float>{50.0f, 50.0f, 50.0f}
                            : x == 2 ? RgbPix<float>{255.0f, 0.0f, 0.0f}
                                     : RgbPix<float>{200.0f, 10.0f, 90.0f};
        }
    Mask maskB = FilledMask(n, n, 0);
    // Columns 6 to 11 have no picture content, so the block has to supply them.
    SetRect(maskB, 0, 0, 6, n, 1);
    const Mask maskA = FilledMask(n, n, 1);
    const Mask cut = Stitch().findBestCut(a, maskA, b, maskB);
    for (int y = 1; y < n - 1; ++y)
        for (int x = 0; x < n; ++x)
            EXPECT_EQ(cut.Pixel(x, y).v, x <= 3 ? 1 : 0) << x << "," << y;
}

TEST(MinCutStitch, UnusableBlockPixelsAreNeverPastedOrMarkedKnown)
{
    Scene s;
    SetRect(s.known, 10, 10, 8, 8, 0);
    s.Build();
    const RgbF original = s.picture.Clone();
    const RgbF block = NoisePicture<RgbF>(8, 8, 7);
    Mask blockMask = FilledMask(8, 8, 1);
    // These 9 of the 64 block pixels land on picture pixels 12 to 14 in both directions, inside
    // the hole, so neither source has content for them.
    SetRect(blockMask, 2, 2, 3, 3, 0);
    Mask second = s.known.Clone();
    Stitch().stitchPatch(s.picture, s.known, s.pyramid, second, block, blockMask, 10, 10);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const bool usable = blockMask.Pixel(i, j).v == 1;
            EXPECT_EQ(s.known.Pixel(10 + i, 10 + j).v, usable ? 1 : 0);
            EXPECT_EQ(second.Pixel(10 + i, 10 + j).v, usable ? 1 : 0);
            if (!usable) {
                // An unusable pixel keeps its old colour and stays unknown in both masks, so it
                // still counts as a hole to fill.
                EXPECT_EQ(s.picture.Pixel(10 + i, 10 + j), original.Pixel(10 + i, 10 + j));
            }
        }
}

TEST(MinCutStitch, WindowOutsideThePictureIsRefused)
{
    Scene s;
    s.Build();
    const RgbF block = NoisePicture<RgbF>(8, 8, 7);
    const Mask blockMask = FilledMask(8, 8, 1);
    Mask second = s.known.Clone();
    // The window would span columns 36 to 43 of a picture that ends at 39. It is refused outright,
    // not clipped to the part that fits.
    EXPECT_THROW(
        Stitch().stitchPatch(s.picture, s.known, s.pyramid, second, block, blockMask, s.w - 4, 0),
        VxException);
}

} // namespace
