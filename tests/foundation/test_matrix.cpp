/*
 * Checks how 3 x 3 and 4 x 4 matrices are composed, inverted and applied to points and rectangles.
 * Points are columns to the right of the matrix, with the translation in the last column. The flag
 * taken by the composing methods sets the order: with true the new step acts on a point before the
 * existing ones, with false after them. Products are compared with the tolerant operator==, while
 * tests on stored values read single entries through Get. Changes to a 3 x 3 matrix also have to
 * refresh the data derived from its entries.
 */
#include "foundation/VxMatrix3x3.h"
#include "foundation/VxMatrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fills the matrix through Set, so the derived data is refreshed along the way. Taking the array
// by reference lets the compiler reject one of the wrong size.
VxMatrix3x3 Make3(const double (&v)[3][3])
{
    VxMatrix3x3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.Set(i, j, v[i][j]);
    return m;
}

VxPoint<double> Map(const VxMatrix3x3& m, double x, double y)
{
    return m * VxPoint<double>(x, y);
}

TEST(Matrix3x3, DefaultIsIdentityAndProjectiveFlagFollowsBottomRow)
{
    VxMatrix3x3 m;
    EXPECT_FALSE(m.IsProjective());
    EXPECT_EQ(Map(m, 3, -4), VxPoint<double>(3, -4));

    // With the bottom row (0, 0, 2) w is 2 for every point, so (4, 6) maps to (2, 3). A bottom row
    // other than (0, 0, 1) makes the matrix projective.
    m.Set(2, 2, 2.0);
    EXPECT_TRUE(m.IsProjective());
    EXPECT_EQ(Map(m, 4, 6), VxPoint<double>(2, 3));
    float fx = 4.0f, fy = 6.0f;
    m.Apply(fx, fy);
    EXPECT_EQ(fx, 2.0f);
    EXPECT_EQ(fy, 3.0f);

    // Copies recompute the flag from the entries.
    VxMatrix3x3 copy(m);
    EXPECT_TRUE(copy.IsProjective());
    VxMatrix3x3 assigned;
    assigned = m;
    EXPECT_TRUE(assigned.IsProjective());
    // The flag is not sticky: restoring the bottom row clears it again.
    m.Set(2, 2, 1.0);
    EXPECT_FALSE(m.IsProjective());
}

TEST(Matrix3x3, EqualityToleratesTinyDifferences)
{
    VxMatrix3x3 a, b;
    // The two values lie on either side of the tolerance, which is somewhere between 5e-11 and
    // 2e-10 for an entry.
    b.Set(1, 2, 5e-11);
    EXPECT_TRUE(a == b);
    b.Set(1, 2, 2e-10);
    EXPECT_FALSE(a == b);
}

TEST(Matrix3x3, ComposeOrder)
{
    VxMatrix3x3 before;
    before.Translate(3, 4, true);
    // With true the scaling acts first: 1 * 2 + 3 = 5 and 1 * 2 + 4 = 6.
    before.Scale(2, 2, true);
    EXPECT_EQ(Map(before, 1, 1), VxPoint<double>(5, 6));

    VxMatrix3x3 after;
    after.Translate(3, 4, true);
    // With false the scaling acts last and enlarges the translation too: (1 + 3) * 2 = 8 and (1 +
    // 4) * 2 = 10.
    after.Scale(2, 2, false);
    EXPECT_EQ(Map(after, 1, 1), VxPoint<double>(8, 10));

    VxMatrix3x3 s;
    s.Scale(2, 2, true);
    VxMatrix3x3 viaOperator;
    viaOperator.Translate(3, 4, true);
    // operator*= puts its argument on the right, which is the same order as passing true.
    viaOperator *= s;
    EXPECT_TRUE(viaOperator == before);
}

TEST(Matrix3x3, RotationSense)
{
    VxMatrix3x3 r;
    // A positive quarter turn maps (x, y) to (y, -x), so (1, 0) goes to (0, -1). The negative turn
    // below maps (x, y) to (-y, x), so (3, 5) goes to (-5, 3).
    r.RotateDeg(90, true);
    const VxPoint<double> p = Map(r, 1, 0);
    EXPECT_NEAR(p.x, 0.0, 1e-15);
    EXPECT_NEAR(p.y, -1.0, 1e-15);

    VxMatrix3x3 back;
    back.RotateRad(-3.141592653589793 / 2, true);
    const VxPoint<double> q = Map(back, 3, 5);
    EXPECT_NEAR(q.x, -5.0, 1e-14);
    EXPECT_NEAR(q.y, 3.0, 1e-14);
}

TEST(Matrix3x3, InverseOfSingularMatrixLeavesItUnchanged)
{
    // The first matrix has an inverse in exact arithmetic, but its determinant of 1e-11 counts as
    // zero. In the second one row is twice another, so the determinant really is 0.
    const double tiny[3][3] = {{1e-11, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double rankTwo[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}};
    for (const auto* v : {&tiny, &rankTwo}) {
        VxMatrix3x3 m = Make3(*v);
        EXPECT_FALSE(m.Inverse());
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(m.Get(i, j), (*v)[i][j]);
    }
}

TEST(Matrix3x3, InverseStoresPositiveZeros)
{
    VxMatrix3x3 m;
    m.Scale(2, 2, true);
    ASSERT_TRUE(m.Inverse());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double expected = (i == j) ? (i == 2 ? 1.0 : 0.5) : 0.0;
            EXPECT_EQ(m.Get(i, j), expected);
            // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit has to be tested separately.
            // Negated cofactors that are zero are where a negative zero could come from.
            EXPECT_FALSE(std::signbit(m.Get(i, j))) << i << "," << j;
        }
}

TEST(Matrix3x3, InverseUndoesAGeneralTransform)
{
    // The bottom row makes this projective: for the point (7, -3) w is 0.7 - 0.6 + 1.5 = 1.6.
    const double v[3][3] = {{2, 1, 5}, {-1, 3, -2}, {0.1, 0.2, 1.5}};
    const VxMatrix3x3 m = Make3(v);
    VxMatrix3x3 inv = m;
    ASSERT_TRUE(inv.Inverse());
    VxMatrix3x3 product = m;
    product *= inv;
    EXPECT_TRUE(product == VxMatrix3x3());
    // Projective: the round trip goes through the division by w.
    const VxPoint<double> p = inv * (m * VxPoint<double>(7, -3));
    EXPECT_NEAR(p.x, 7.0, 1e-12);
    EXPECT_NEAR(p.y, -3.0, 1e-12);
}

TEST(Matrix3x3, ApplyToRectMapsTwoCornersOnly)
{
    VxMatrix3x3 r;
    r.RotateDeg(90, true);
    VxRect<double> a(0, 0, 10, 20);
    // Apply changes its argument and also returns the mapped rectangle. The corner (0, 0) stays
    // and (10, 20) goes to (20, -10), after which the edges are put in order, so top is -10 and
    // bottom is 0.
    const VxRect<double> ret = r.Apply(a);
    EXPECT_EQ(ret, a);
    EXPECT_NEAR(a.left, 0, 1e-12);
    EXPECT_NEAR(a.top, -10, 1e-12);
    EXPECT_NEAR(a.right, 20, 1e-12);
    EXPECT_NEAR(a.bottom, 0, 1e-12);

    // At 45 degrees the two mapped corners lie on one horizontal line; the bounding box of
    // all four corners would be 14.1 high.
    VxMatrix3x3 r45;
    r45.RotateDeg(45, true);
    VxRect<double> b(0, 0, 10, 10);
    r45.Apply(b);
    EXPECT_NEAR(b.left, 0, 1e-12);
    EXPECT_NEAR(b.right, 10 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(b.bottom - b.top, 0, 1e-12);
}

TEST(Matrix3x3, ApplyToLongRectRoundsButReturnsExactValues)
{
    VxMatrix3x3 m;
    m.Scale(-1.25, 1.25, true);
    VxRect<long> r(1, 1, 3, 3);
    // The negative x scale maps 1 and 3 to -1.25 and -3.75, which swap to keep left below right.
    // The argument receives the rounded edges, -4 and -1, while the return value keeps the
    // fractions.
    const VxRect<double> exact = m.Apply(r);
    EXPECT_EQ(exact, VxRect<double>(-3.75, 1.25, -1.25, 3.75));
    EXPECT_EQ(r, VxRect<long>(-4, 1, -1, 4));
}

TEST(Matrix3x3, ScaleFactorsIgnoreRotation)
{
    VxMatrix3x3 m;
    m.Scale(2, 3, true);
    m.RotateDeg(30, false);
    m.Translate(100, -50, false);
    double sx = 0, sy = 0;
    // The factors match the lengths of the first two columns, which a later rotation does not
    // alter: the first column is (2 cos 30, -2 sin 30), of length 2. The translation sits in the
    // third column and plays no part.
    m.GetScaleFactors(&sx, &sy);
    EXPECT_NEAR(sx, 2.0, 1e-12);
    EXPECT_NEAR(sy, 3.0, 1e-12);
    double onlyY = 0;
    // Either result can be left out by passing null.
    m.GetScaleFactors(nullptr, &onlyY);
    EXPECT_NEAR(onlyY, 3.0, 1e-12);
}

TEST(Matrix3x3, IsTranslationOnly)
{
    VxMatrix3x3 t;
    t.Translate(5, -7, true);
    EXPECT_TRUE(t.IsTranslationOnly());
    EXPECT_TRUE(VxMatrix3x3().IsTranslationOnly());

    // Each of the three copies breaks one condition by a small amount: a diagonal entry, the
    // off-diagonal entries, and the bottom row. The size of the translation does not matter.
    VxMatrix3x3 scaled = t;
    scaled.Scale(1.001, 1, true);
    EXPECT_FALSE(scaled.IsTranslationOnly());
    VxMatrix3x3 rotated = t;
    rotated.RotateDeg(0.01, false);
    EXPECT_FALSE(rotated.IsTranslationOnly());
    VxMatrix3x3 projective = t;
    projective.Set(2, 0, 0.001);
    EXPECT_FALSE(projective.IsTranslationOnly());
}

// A derived matrix keeps data computed from the entries (as the fixed-point matrix does);
// every change must reach its override.
class ShadowMatrix : public VxMatrix3x3
{
public:
    // The base version runs first so that its own derived data is current, and then the shadow is
    // taken from the new entry.
    void UpdateMatrixData() override
    {
        VxMatrix3x3::UpdateMatrixData();
        m_shadow = Get(0, 0) * 256;
    }
    // Has to start at the value for the identity, 1 * 256, since a virtual call made while the
    // base is being constructed cannot reach this override.
    double m_shadow = 256;
};

TEST(Matrix3x3, EveryChangeRunsTheDerivedUpdate)
{
    ShadowMatrix m;
    m.Scale(2, 2, true);
    EXPECT_EQ(m.m_shadow, 512);
    m.Inverse();
    // Inverting the scale of 2 gives 0.5, and 0.5 * 256 = 128. The half turn afterwards changes
    // its sign.
    EXPECT_EQ(m.m_shadow, 128);
    m.RotateDeg(180, false);
    EXPECT_NEAR(m.m_shadow, -128, 1e-9);
    m *= VxMatrix3x3();
    m.Set(0, 0, 3);
    EXPECT_EQ(m.m_shadow, 768);
    VxMatrix3x3& base = m;
    // Assigning through the base reference copies no derived members, so the shadow returns to 256
    // only if the assignment calls the virtual update.
    base = VxMatrix3x3();
    EXPECT_EQ(m.m_shadow, 256);
}

VxMatrix4x4 Make4(const double (&v)[4][4])
{
    VxMatrix4x4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.Set(i, j, v[i][j]);
    return m;
}

void ExpectPoint(const VxPoint3d<double>& p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-12);
    EXPECT_NEAR(p.y, y, 1e-12);
    EXPECT_NEAR(p.z, z, 1e-12);
}

TEST(Matrix4x4, RotationsScaleAndTranslate)
{
    const double a = 3.141592653589793 / 2;
    VxMatrix4x4 rx, ry, rz;
    rx.RotateAroundXAxis(a, true);
    ry.RotateAroundYAxis(a, true);
    rz.RotateAroundZAxis(a, true);
    // A quarter turn about X takes y to z, and one about Y takes z to x.
    ExpectPoint(rx * VxPoint3d<double>(0, 1, 0), 0, 0, 1);
    ExpectPoint(ry * VxPoint3d<double>(0, 0, 1), 1, 0, 0);
    // The opposite sense to the X and Y rotations.
    ExpectPoint(rz * VxPoint3d<double>(1, 0, 0), 0, -1, 0);

    VxMatrix4x4 before;
    before.Translate(1, 2, 3, true);
    before.Scale(2, 3, 4, true);
    // Scaling first gives 1 * 2 + 1 = 3, 1 * 3 + 2 = 5 and 1 * 4 + 3 = 7; scaling last, as below,
    // gives (1 + 1) * 2 = 4, 9 and 16.
    ExpectPoint(before * VxPoint3d<double>(1, 1, 1), 3, 5, 7);
    VxMatrix4x4 after;
    after.Translate(1, 2, 3, true);
    after.Scale(2, 3, 4, false);
    ExpectPoint(after * VxPoint3d<double>(1, 1, 1), 4, 9, 16);
}

TEST(Matrix4x4, PointMappingIgnoresBottomRow)
{
    VxMatrix4x4 m;
    // A division by w would use 5 * 1 + 2 = 7 here. Unlike the 3 x 3 matrix, this product does not
    // divide, so the point comes back unchanged.
    m.Set(3, 3, 2.0);
    m.Set(3, 0, 5.0);
    ExpectPoint(m * VxPoint3d<double>(1, 2, 3), 1, 2, 3);
}

TEST(Matrix4x4, Transpose)
{
    double v[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            v[i][j] = i * 4 + j;
    VxMatrix4x4 m = Make4(v);
    m.Transpose();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m.Get(i, j), v[j][i]);
    // Data() is laid out row by row, so index 1 is row 0, column 1, which after transposing holds
    // the old entry of row 1, column 0: 4.
    EXPECT_EQ(m.Data()[1], v[1][0]);
    m.Transpose();
    EXPECT_TRUE(m == Make4(v));
}

TEST(Matrix4x4, Inverse)
{
    VxMatrix4x4 t;
    t.Translate(1, 2, 3, true);
    ASSERT_TRUE(t.Inverse());
    VxMatrix4x4 expected;
    expected.Translate(-1, -2, -3, true);
    EXPECT_TRUE(t == expected);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FALSE(std::signbit(t.Get(i, j)) && t.Get(i, j) == 0.0);

    VxMatrix4x4 g;
    g.RotateAroundXAxis(0.3, true);
    g.RotateAroundYAxis(-1.1, false);
    g.Scale(2, 0.5, 3, true);
    g.Translate(4, -5, 6, false);
    g.Set(3, 1, 0.25); // a full 4 x 4 matrix exercises every minor
    VxMatrix4x4 inv = g;
    ASSERT_TRUE(inv.Inverse());
    VxMatrix4x4 product = g;
    // The inverse is multiplied on both sides, since it must cancel the matrix in either order.
    product.MultBy(inv, true);
    EXPECT_TRUE(product == VxMatrix4x4());
    product = g;
    product.MultBy(inv, false);
    EXPECT_TRUE(product == VxMatrix4x4());
}

TEST(Matrix4x4, InverseOfSingularMatrixLeavesItUnchanged)
{
    const double v[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    VxMatrix4x4 m = Make4(v);
    EXPECT_FALSE(m.Inverse());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m.Get(i, j), v[i][j]);

    VxMatrix4x4 flat;
    // Even a plain uniform scale is refused when its determinant is this small, so callers must
    // check the return value before using the matrix as an inverse.
    flat.Scale(1e-4, 1e-4, 1e-4, true); // determinant 1e-12
    EXPECT_FALSE(flat.Inverse());
    EXPECT_EQ(flat.Get(0, 0), 1e-4);
}

TEST(Matrix4x4, ResetAndEquality)
{
    VxMatrix4x4 m;
    m.Translate(1, 1, 1, true);
    EXPECT_FALSE(m == VxMatrix4x4());
    m.Reset();
    EXPECT_TRUE(m == VxMatrix4x4());
    m.Set(2, 3, 5e-11);
    EXPECT_TRUE(m == VxMatrix4x4());
}

} // namespace
