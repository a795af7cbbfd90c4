/*
 * Checks bounding boxes, morphology, boundaries and bytewise logic on small masks and buffers.
 * FromText builds a mask from rows of characters and ToText turns a ByteMask back into such rows,
 * so that inputs and expected results can be compared as pictures. The border given to FromText
 * matters, because the morphology tests expect an error when a window or element reaches too far
 * for it. The logic operations work on raw byte arrays instead, with a filler value in the target
 * that reveals stray writes.
 */
#include "ImageTestUtil.h"

#include "image/BinaryVxBaseImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace BinaryVxBaseImage;
using UC = unsigned char;

// A mask from rows of text: '.' is 0, a digit is its value, 'X' is 255.
template <typename Mask>
Mask FromText(const std::vector<std::string>& rows, int border)
{
    // The first row sets the width, so there must be at least one row and none may be longer than
    // the first.
    Mask mask(int32_t(rows[0].size()), int32_t(rows.size()), border);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            mask.Pixel(int(x), int(y)).v = c == '.' ? 0 : c == 'X' ? 255 : c - '0';
        }
    return mask;
}

std::vector<std::string> ToText(const ByteMask& mask, int reach = 0)
{
    std::vector<std::string> rows;
    // A reach above 0 prints border pixels as well and must not exceed the mask's border.
    for (int y = -reach; y < mask.GetHeight() + reach; ++y) {
        std::string row;
        for (int x = -reach; x < mask.GetWidth() + reach; ++x) {
            const UC v = mask.Pixel(x, y).v;
            // Values 1 to 9 and 255 read back as FromText wrote them, and 0 is always a dot; other
            // values turn into characters past '9'.
            row += v == 0 ? '.' : v == 255 ? 'X' : char('0' + v);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(BinaryImages, BoundingBoxes)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> rows;
        // Right and bottom are exclusive: a single pixel at (1, 0) gives {1, 0, 2, 1}.
        VxRect<int> scanned;
        // Differs from the scan for an empty mask only, where it is the whole mask instead of an
        // empty rectangle.
        VxRect<int> integral;
    };
    const Case cases[] = {
        {"one set pixel in a row", {".1..."}, {1, 0, 2, 1}, {1, 0, 2, 1}},
        {"empty", {"....", "...."}, {0, 0, 0, 0}, {0, 0, 4, 2}},
        {"bottom-right corner", {"...", "...", "..1"}, {2, 2, 3, 3}, {2, 2, 3, 3}},
        {"top-left corner", {"1..", "...", "..."}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"two pixels", {".....", "..2..", ".....", "1....", "....."}, {0, 1, 3, 4}, {0, 1, 3, 4}},
        {"full", {"11", "11"}, {0, 0, 2, 2}, {0, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShortMask shortMask = FromText<ShortMask>(c.rows, 1);
        EXPECT_EQ(boundingBox(FromText<ByteMask>(c.rows, 0)), c.scanned);
        EXPECT_EQ(boundingBox(shortMask), c.scanned);
        // Starts out empty; the call below fills it as a side effect, which the last check
        // confirms.
        ShortMaskIntegral integral;
        EXPECT_EQ(boundingBox(shortMask, integral), c.integral);
        EXPECT_TRUE(integral.IsInitialised());
    }
    // The border is not searched.
    ByteMask bordered(4, 4, 2);
    // With a border of 2 the valid coordinates run from -2 to 5, so both pixels exist but lie
    // outside the 4 x 4 image.
    bordered.Pixel(-1, -1).v = 1;
    bordered.Pixel(5, 2).v = 1;
    EXPECT_EQ(boundingBox(bordered), VxRect<int>(0, 0, 0, 0));
}

TEST(BinaryImages, IntegralBoundingBoxAgreesWithScanning)
{
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int w = 1 + int(random() % 40);
        const int h = 1 + int(random() % 40);
        ShortMask mask(w, h, 1);
        // At least one dot, because the two methods differ on an empty mask.
        const int dots = 1 + int(random() % 4);
        for (int i = 0; i < dots; ++i)
            mask.Pixel(int(random() % w), int(random() % h)).v = short(1 + random() % 300);
        ShortMaskIntegral integral;
        ASSERT_EQ(boundingBox(mask, integral), boundingBox(mask)) << "trial " << trial;
    }
}

TEST(BinaryImages, RectangleMorphology)
{
    ByteMask dot = FromText<ByteMask>({".....", ".....", "..X..", ".....", "....."}, 2);
    // The edges of the window are inclusive, so -1 to 1 covers 3 x 3 pixels and the dot grows to a
    // 3 x 3 square.
    const ByteMask grown = morphRect(dot, VxRect<int>(-1, -1, 1, 1), DilateFunctor(), false,
                                     nullptr, IntensityPix<UC>{255});
    EXPECT_EQ(ToText(grown),
              (std::vector<std::string>{".....", ".XXX.", ".XXX.", ".XXX.", "....."}));
    EXPECT_EQ(dot.Pixel(1, 1).v, 0) << "not in place: the mask is unchanged";

    // The threshold equals the sum of nine pixels of 255, so a pixel survives only if its whole
    // window is set. In the 3 x 3 square that is the centre alone.
    const ByteMask shrunk =
        morphRect(grown, VxRect<int>(-1, -1, 1, 1), ErodeFunctor<IntensityPix<long>>(9 * 255),
                  false, nullptr, IntensityPix<UC>{255});
    EXPECT_EQ(ToText(shrunk), ToText(dot));

    // In place with a region: only the region's pixels are written, in the mask itself.
    ByteMask target = dot.Clone();
    // Covers columns 2 to 4 and rows 0 to 2. The grown square spans 1 to 3 both ways, so they
    // share columns 2 and 3 in rows 1 and 2, where the 7s appear; the old centre of 255 is
    // overwritten too.
    const VxRect<int> region(2, 0, 5, 3);
    const ByteMask same = morphRect(target, VxRect<int>(-1, -1, 1, 1), DilateFunctor(), true,
                                    &region, IntensityPix<UC>{7});
    // The same start address means that the returned mask shares the pixels of target.
    EXPECT_EQ(same.GetAlignedStart(), target.GetAlignedStart());
    EXPECT_EQ(ToText(target, 2), (std::vector<std::string>{".........", ".........", ".........",
                                                           "....77...", "....77...", ".........",
                                                           ".........", ".........", "........."}));

    // An asymmetric window: one column to the right only.
    const ByteMask right = morphRect(dot, VxRect<int>(0, 0, 1, 0), DilateFunctor(), false, nullptr,
                                     IntensityPix<UC>{1});
    // A pixel looks at itself and its right neighbour, so the dot in column 2 also sets column 1:
    // the shape grows to the left.
    EXPECT_EQ(ToText(right)[2], ".11..");

    // The mask has a border of 2: a reach of 1 was accepted above, a reach of 2 is already
    // refused.
    EXPECT_EQ(ThrownId([&] {
                  (void)morphRect(dot, VxRect<int>(-2, 0, 2, 0), DilateFunctor(), false, nullptr,
                                  IntensityPix<UC>{1});
              }),
              LOGICAL_ERROR)
        << "a window reaching past the border";
}

TEST(BinaryImages, DilateByElement)
{
    const ByteMask dot = FromText<ByteMask>({".....", ".....", "..X..", ".....", "....."}, 1);
    ByteMask cross = FromText<ByteMask>({".1.", "111", ".1."}, 0);
    // The origin is the element's centre, so the cross spreads one pixel each way around the dot.
    // The result holds 1, not the dot's 255.
    cross.SetOrigin(1, 1);
    EXPECT_EQ(ToText(dilate(dot, cross)),
              (std::vector<std::string>{".....", "..1..", ".111.", "..1..", "....."}));
    ByteMask square = FromText<ByteMask>({"111", "111", "111"}, 0);
    square.SetOrigin(1, 1);
    EXPECT_EQ(ToText(dilate(dot, square)),
              (std::vector<std::string>{".....", ".111.", ".111.", ".111.", "....."}));
    ByteMask big = FromText<ByteMask>({"11111"}, 0);
    // From origin 2 the element reaches two pixels to either side, more than the border of 1.
    big.SetOrigin(2, 0);
    EXPECT_EQ(ThrownId([&] { (void)dilate(dot, big); }), LOGICAL_ERROR);
}

TEST(BinaryImages, Boundary)
{
    const ByteMask halves = FromText<ByteMask>({"XXX...", "XXX...", "XXX...", "XXX..."}, 0);
    // The second argument rules the outermost ring: 1 keeps the input values there, 0 clears them,
    // and -1 marks boundaries there as well.
    EXPECT_EQ(ToText(boundary(halves, 1)),
              (std::vector<std::string>{"XXX...", "X.1...", "X.1...", "XXX..."}));
    EXPECT_EQ(ToText(boundary(halves, 0)),
              (std::vector<std::string>{"......", "..1...", "..1...", "......"}));
    EXPECT_EQ(ToText(boundary(halves, -1)),
              (std::vector<std::string>{"..1...", "..1...", "..1...", "..1..."}));
    // The input had no border; the result gets its own of 64.
    EXPECT_EQ(boundary(halves, 0).GetBorder(), 64);

    const ByteMask step = FromText<ByteMask>({"....", "....", "1111", "...."}, 0);
    // Row 1 differs from row 2 below it, and row 2 from row 3, so the upper row of each differing
    // pair is marked.
    EXPECT_EQ(ToText(boundary(step, -1)),
              (std::vector<std::string>{"....", "1111", "1111", "...."}));
}

TEST(BinaryImages, LogicalOperationsStayInsideTheirBuffers)
{
    struct Case
    {
        const char* name;
        int misalign; // of all three buffers, from a 16-byte boundary
        int n;
        // Number of bytes after the first n that the operation may overwrite.
        int slack;
        // With enough slack the last 16-byte block may be written whole: 100 aligned bytes reach
        // 112, and 70 bytes from offset 5 reach 75, since 5 + 75 = 80. One byte with a slack of 64
        // still ends at 16.
        int mayTouch; // bytes from the start that may change
    };
    const Case cases[] = {
        {"3 bytes just before a boundary", 13, 3, 15, 3},
        {"3 bytes, no slack", 13, 3, 0, 3},
        {"aligned, slack 15", 0, 100, 15, 112},
        {"aligned, no slack", 0, 100, 0, 100},
        {"aligned, exact blocks", 0, 96, 15, 96},
        {"misaligned head and blocks", 5, 70, 15, 75},
        {"misaligned, no slack", 5, 70, 0, 70},
        {"one byte, large slack", 0, 1, 64, 16},
        {"nothing", 0, 0, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(16) UC a[256], b[256], d[256];
        for (int i = 0; i < 256; ++i) {
            a[i] = UC(i * 7 + 1);
            b[i] = UC(i * 13 + 5);
            d[i] = 0xEE;
        }
        // Leaves at least 16 filler bytes in front, so that a write before the start is noticed.
        const int start = 16 + c.misalign;
        LogOpBuffers<XorLogOp>(a + start, b + start, d + start, c.n, c.slack);
        for (int i = 0; i < 256; ++i) {
            const int rel = i - start;
            if (rel >= 0 && rel < c.n) {
                ASSERT_EQ(d[i], UC(a[i] ^ b[i])) << "byte " << rel;
            } else if (rel < 0 || rel >= c.mayTouch) {
                ASSERT_EQ(d[i], 0xEE) << "byte " << rel << " lies outside";
            }
        }
    }

    // Mixed alignments go word by word and touch exactly n bytes.
    alignas(16) UC a[64] = {}, b[64] = {}, d[64];
    std::memset(d, 0xEE, sizeof d);
    std::memset(a, 0xF0, sizeof a);
    std::memset(b, 0x0F, sizeof b);
    // 0xF0 | 0x0F = 0xFF in bytes 3 to 23. The slack of 15 must stay unused here.
    LogOpBuffers<OrLogOp>(a + 1, b + 2, d + 3, 21, 15);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(d[i], i >= 3 && i < 24 ? 0xFF : 0xEE) << i;
    LogOpBuffers<AndLogOp>(a, b, d, 40, 0);
    EXPECT_EQ(d[39], 0);
    // The first byte after the 40; the OR above ended at byte 23, so the filler is still there.
    EXPECT_EQ(d[40], 0xEE);

    UC self[40];
    for (int i = 0; i < 40; ++i)
        self[i] = UC(i + 1);
    // Sources and target are the same buffer, and a byte combined with itself by XOR gives 0.
    LogOpBuffers<XorLogOp>(self, self, self, 40, 0);
    for (UC v : self)
        EXPECT_EQ(v, 0);
}

} // namespace
