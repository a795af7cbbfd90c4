/*
 * Checks 32-bit fixed-point numbers in which raw 256 stands for 1.0, first on single values and
 * then as the entries of a matrix. The arithmetic cases work on raw integers, so each expected
 * rounding is exact. The matrix cases set doubles, read back the raw entries, and finally send a
 * point through them.
 */
#include "image/VxFixedPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

FixedPt32 Raw(int32_t r)
{
    return FixedPt32::FromRaw(r);
}

TEST(FixedPoint, ProductSplitsTheRightOperand)
{
    struct Case
    {
        int32_t a, b, product;
    };
    // The raw product is a × b / 256: 512 × 384 / 256 = 768, while 3 × 3 / 256 falls below one raw
    // step and gives 0.
    const Case cases[] = {
        {512, 384, 768},    // 2 × 1.5 = 3
        {-256, 128, -128},  // -1 × 0.5 = -0.5
        {128, -256, -128},  // 0.5 × -1
        {85, 256, 85},      // × 1 is exact
        {7 * 256, 85, 595}, // a whole coordinate times an entry: 7 × F exactly
        {3, 3, 0},          // below the resolution
    };
    for (const Case& c : cases)
        EXPECT_EQ((Raw(c.a) * Raw(c.b)).Raw(), c.product) << c.a << " * " << c.b;
    EXPECT_EQ((Raw(300) + Raw(-44)).Raw(), 256);
}

TEST(FixedPoint, QuotientRoundsHalfAwayFromZero)
{
    // The raw quotient is a × 256 / b, here 65536 / 768 = 85.33, which rounds to 85.
    EXPECT_EQ((Raw(256) / Raw(768)).Raw(), 85);
    EXPECT_EQ((Raw(-256) / Raw(768)).Raw(), -85);
    EXPECT_EQ((Raw(1) / Raw(512)).Raw(), 1);   // 0.5 raw rounds up
    EXPECT_EQ((Raw(-1) / Raw(512)).Raw(), -1); // and away from zero below
    // A zero divisor saturates instead of reaching an undefined conversion.
    EXPECT_EQ((Raw(256) / Raw(0)).Raw(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ((Raw(-256) / Raw(0)).Raw(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ((Raw(0) / Raw(0)).Raw(), 0);
}

TEST(FixedPoint, MatrixCarriesRoundedEntries)
{
    VxMatrix3x3FP identity;
    EXPECT_EQ(identity.GetFixed(0, 0), 256);
    EXPECT_EQ(identity.GetFixed(1, 1), 256);
    EXPECT_EQ(identity.GetFixed(2, 2), 256);
    EXPECT_EQ(identity.GetFixed(0, 1), 0);
    const VxMatrix3x3 zeroError = identity.GetTReal2FPDiffMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(zeroError.Get(i, j), 0.0);

    VxMatrix3x3 m;
    m.Set(0, 0, 0.5);
    m.Set(0, 1, 1.0 / 3.0);
    m.Set(1, 0, -1.0 / 3.0);
    m.Set(1, 2, -2.5 / 256.0); // -2.5 raw: half away from zero gives -3
    VxMatrix3x3FP fp(m);
    EXPECT_EQ(fp.GetFixed(0, 0), 128);
    EXPECT_EQ(fp.GetFixed(0, 1), 85);
    EXPECT_EQ(fp.GetFixed(1, 0), -85);
    EXPECT_EQ(fp.GetFixed(1, 2), -3);
    const VxMatrix3x3 err = fp.GetTReal2FPDiffMatrix();
    // The difference matrix holds the double minus the value its raw entry stands for, so 1/3
    // leaves 1/3 - 85/256.
    EXPECT_DOUBLE_EQ(err.Get(0, 1), 1.0 / 3.0 - 85.0 / 256.0);
    EXPECT_DOUBLE_EQ(err.Get(0, 0), 0.0);

    // Every change of the doubles refreshes the fixed entries, the inverse included.
    VxMatrix3x3FP s;
    s.Scale(0.5, 0.25, false);
    EXPECT_EQ(s.GetFixed(1, 1), 64);
    ASSERT_TRUE(s.Inverse());
    EXPECT_EQ(s.GetFixed(0, 0), 512);
    EXPECT_EQ(s.GetFixed(1, 1), 1024);
    const VxMatrix3x3FP copy(s);
    EXPECT_EQ(copy.GetFixed(1, 1), 1024);
}

TEST(FixedPoint, ApplyMapsThroughTheFixedEntries)
{
    VxMatrix3x3 m;
    m.Translate(1.5, -2.0, false);
    m.Scale(2.0, 2.0, false);
    VxMatrix3x3FP fp(m);
    FixedPt32 x = FixedPt32::FromDouble(3.0);
    FixedPt32 y = FixedPt32::FromDouble(1.0);
    // Apply overwrites both arguments. The scale comes after the translation: x is (3 + 1.5) × 2 =
    // 9 and y is (1 - 2) × 2 = -2.
    fp.Apply(x, y);
    EXPECT_EQ(x.ToDouble(), 9.0);
    EXPECT_EQ(y.ToDouble(), -2.0);
}

} // namespace
