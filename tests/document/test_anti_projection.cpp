/*
 * Checks the mapping that shifts points in depth so that a central projection shows them where
 * they would lie without it. Most tests build an AntiProjectionCalculator from a placement matrix,
 * two points and a viewing distance, then compare Forward, Inverse and the matrix for one depth
 * with values worked out by hand or with each other. Forward also stores its last factor in the
 * calculator, so tests that depend on this state use a new object or a copy. The last test goes
 * through a LenticularImage and repeats the projection with plain geometry.
 */
#include "SettingsTestSupport.h"

#include "document/AntiProjection.h"
#include "document/LenticularImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using doctest::Node;

VxMatrix4x4 Placement(double tx, double ty, double tz, double sx, double sy, double sz)
{
    VxMatrix4x4 m;
    m.Translate(tx, ty, tz, false);
    m.Scale(sx, sy, sz, true);
    return m;
}

AntiProjectionCalculator AtDistance50()
{
    return AntiProjectionCalculator(VxMatrix4x4(), {}, {}, 50.0);
}

// The factor is 50 / (50 + depth) and applies to x, y and z alike. Depth 1 gives 50 / 51, about
// 0.980, so z becomes 0.980 and the stored last factor, which is the factor minus 1, about -0.020.
// Depth 0 lies in the picture plane and stays put.
TEST(AntiProjection, IdentityPlacementAtDistance50KeepsTheCentralProjection)
{
    struct Case
    {
        double depth;
        double z;
        double xFactor;
    };
    const Case cases[] = {
        {1.0, 50.0 / 51.0, 50.0 / 51.0},
        {0.0, 0.0, 1.0},
        {-1.0, -50.0 / 49.0, 50.0 / 49.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        AntiProjectionCalculator calc = AtDistance50();
        EXPECT_FLOAT_EQ(calc.GetZScale(), 1.0f);
        EXPECT_EQ(calc.GetZOffset(), 0.0f);
        EXPECT_EQ(calc.GetXOffset(), 0.0f);
        EXPECT_EQ(calc.GetYOffset(), 0.0f);
        const VxPoint3d<double> p = calc.Forward({0.3, 0.7, c.depth});
        EXPECT_NEAR(p.z, c.z, 1e-6);
        EXPECT_NEAR(p.x, 0.3 * c.xFactor, 1e-6);
        EXPECT_NEAR(p.y, 0.7 * c.xFactor, 1e-6);
        EXPECT_NEAR(calc.GetLastFactor(), c.xFactor - 1.0, 1e-6);
    }
}

// At distance 10000 the change is small but real: depth 20 maps to 10000 * 20 / 10020, about
// 19.96. Depth 0 is not in the list because it maps to itself and would fail the last check.
TEST(AntiProjection, DefaultCalculatorIsTheIdentityAtDistance10000NotAPlainIdentity)
{
    AntiProjectionCalculator calc;
    EXPECT_EQ(calc.GetViewingDistance(), 10000.0f);
    for (double d : {-5.0, 1.0, 20.0}) {
        const VxPoint3d<double> p = calc.Forward({0.25, 0.5, d});
        EXPECT_NEAR(p.z, 10000.0 * d / (d + 10000.0), 1e-4) << d;
        EXPECT_NEAR(p.x, 0.25, 1e-3) << d;
        EXPECT_NE(p.z, d) << d;
    }
}

// A float can hold 1e-11, so an offset of exactly 0 shows that tiny values are cut off and not
// merely rounded away. The cases leave open where between 1e-11 and 1e-3 the limit lies.
TEST(AntiProjection, NegligiblePlacementOffsetCountsAsNone)
{
    struct Case
    {
        double offset;
        bool zero;
    };
    for (const Case c : {Case{1e-11, true}, Case{-1e-11, true}, Case{1e-3, false}}) {
        AntiProjectionCalculator calc(Placement(c.offset, c.offset, 0, 1, 1, 1), {}, {}, 50.0);
        EXPECT_EQ(calc.GetXOffset() == 0.0f, c.zero) << c.offset;
        EXPECT_EQ(calc.GetYOffset() == 0.0f, c.zero) << c.offset;
    }
}

TEST(AntiProjection, InverseUndoesForwardAndTheDepthMatrixIsTheForwardMapping)
{
    const VxMatrix4x4 placements[] = {
        VxMatrix4x4(),
        Placement(2.0, -1.5, 0.25, 4.0, 3.0, 0.5),
        Placement(-7.0, 3.0, -1.0, 0.2, 0.1, 2.0),
    };
    // Some points lie outside the unit square and depths have both signs, so the round trip is not
    // tested on the surface alone.
    const VxPoint3d<double> points[] = {
        {0.0, 0.0, 0.0}, {0.5, 0.5, 1.0}, {1.0, 0.2, -2.0}, {0.9, 1.0, 3.5}, {-0.1, 1.1, 0.4}};
    for (const VxMatrix4x4& m : placements) {
        AntiProjectionCalculator calc(m, {1.0, 2.0, 0.0}, {0.5, 0.5, 0.0}, 12.0);
        for (const VxPoint3d<double>& u : points) {
            SCOPED_TRACE(testing::Message() << u.x << "," << u.y << "," << u.z);
            const VxPoint3d<double> a = calc.Forward(u);
            const VxPoint3d<double> back = calc.Inverse(a);
            EXPECT_NEAR(back.x, u.x, 1e-5);
            EXPECT_NEAR(back.y, u.y, 1e-5);
            EXPECT_NEAR(back.z, u.z, 1e-4);

            // The matrix holds for one depth only and is chosen by the depth before mapping, u.z,
            // not by the mapped a.z.
            const VxPoint3d<double> viaMatrix = calc.GetMatrixForDepth(u.z) * u;
            EXPECT_NEAR(viaMatrix.x, a.x, 1e-5);
            EXPECT_NEAR(viaMatrix.y, a.y, 1e-5);
            EXPECT_NEAR(viaMatrix.z, a.z, 1e-5);
        }
    }
}

TEST(AntiProjection, SubFrameMapsLikeTheWholeSurface)
{
    // A patch frame: uniform = offset + scale x local. Mapping in the frame and converting
    // back must land where the whole-surface mapping does.
    AntiProjectionCalculator whole(Placement(1.0, 0.5, 0.3, 3.0, 2.0, 1.0), {}, {0.5, 0.5, 0},
                                   20.0);
    // The frame is set on a copy, so whole keeps mapping the full surface for comparison.
    AntiProjectionCalculator local = whole;
    const VxSize<float> scale(0.25f, 0.5f);
    const VxSize<float> offset(0.5f, 0.25f);
    local.LocalScaleAndTrans(scale, offset);
    const VxPoint3d<double> l(0.4, 0.8, 1.5);
    // The same point in whole-surface terms: x = 0.5 + 0.25 * 0.4 = 0.6 and y = 0.25 + 0.5 * 0.8 =
    // 0.65. Depth is not scaled by the frame, which is why b.z is compared with a.z directly.
    const VxPoint3d<double> u(offset.width + scale.width * l.x, offset.height + scale.height * l.y,
                              l.z);
    const VxPoint3d<double> a = whole.Forward(u);
    const VxPoint3d<double> b = local.Forward(l);
    EXPECT_NEAR(offset.width + scale.width * b.x, a.x, 1e-6);
    EXPECT_NEAR(offset.height + scale.height * b.y, a.y, 1e-6);
    EXPECT_FLOAT_EQ(b.z, a.z);
}

// The camera plane is at z = 50, and an end behind it is moved along the ray to 49.99. An end
// already in front keeps its place.
TEST(AntiProjection, RayEndsBehindTheCameraMoveJustInFrontOfIt)
{
    const AntiProjectionCalculator calc = AtDistance50();
    struct Case
    {
        VxPoint3d<double> p, q;
        double pz, qz; // expected
    };
    const Case cases[] = {
        // Start 5 units behind the camera plane, looking into the scene.
        {{0.1, 0.2, 55.0}, {0.1, 0.2, -10.0}, 49.99, -10.0},
        // Slanted ray, both ends behind.
        {{0.0, 0.0, 60.0}, {3.0, 4.0, 52.0}, 49.99, 49.99},
        // Nothing to move.
        {{0.0, 0.0, 10.0}, {0.0, 0.0, -10.0}, 10.0, -10.0},
    };
    for (const Case& c : cases) {
        VxPoint3d<double> p = c.p;
        VxPoint3d<double> q = c.q;
        calc.MoveRayToCameraFront(p, q);
        EXPECT_NEAR(p.z, c.pz, 1e-9);
        EXPECT_NEAR(q.z, c.qz, 1e-9);
        // The ends stay on the ray.
        const VxPoint3d<double> dir(c.q.x - c.p.x, c.q.y - c.p.y, c.q.z - c.p.z);
        // The share of the ray covered by the move, taken from z. For the slanted ray it is (49.99
        // - 60) / (52 - 60) = 1.25125, so the start moves beyond the old end, to x 3.75375 and y
        // 5.005. The division needs a ray that changes in z, so the parallel ray is tested outside
        // the loop.
        const double s = (p.z - c.p.z) / dir.z;
        EXPECT_NEAR(p.x, c.p.x + s * dir.x, 1e-9);
        EXPECT_NEAR(p.y, c.p.y + s * dir.y, 1e-9);
    }
    // A ray parallel to the picture plane has nowhere to go.
    VxPoint3d<double> p(0.0, 0.0, 70.0);
    VxPoint3d<double> q(1.0, 0.0, 70.0);
    calc.MoveRayToCameraFront(p, q);
    EXPECT_EQ(p, VxPoint3d<double>(0.0, 0.0, 70.0));
    EXPECT_EQ(q, VxPoint3d<double>(1.0, 0.0, 70.0));
}

// The result keeps the scale of each axis and has no rotation, so it can agree with the full
// matrix only at the chosen centre. Other points may land elsewhere.
TEST(AntiProjection, AxisAlignedApproximationDropsRotationAndKeepsTheCentre)
{
    VxMatrix4x4 m;
    m.Translate(3.0, -2.0, 1.0, false);
    m.RotateAroundZAxis(0.7, true);
    m.RotateAroundXAxis(0.3, true);
    m.Scale(2.0, 5.0, 0.5, true);
    const VxPoint3d<double> c(0.5, 0.5, 0.0);
    const VxMatrix4x4 r = AntiProjectionCalculator::GetSclaeAndTranslationByCenter(m, c);
    // Only the 3 x 3 part is checked for zeros; the translation is covered by comparing where the
    // centre lands.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i != j) {
                EXPECT_EQ(r.Get(i, j), 0.0) << i << j;
            }
        }
    EXPECT_NEAR(r.Get(0, 0), 2.0, 1e-12);
    EXPECT_NEAR(r.Get(1, 1), 5.0, 1e-12);
    EXPECT_NEAR(r.Get(2, 2), 0.5, 1e-12);
    const VxPoint3d<double> want = m * c;
    const VxPoint3d<double> got = r * c;
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

TEST(AntiProjection, EqualityComparesAllValues)
{
    const VxMatrix4x4 m = Placement(1.0, 2.0, 0.5, 3.0, 3.0, 1.0);
    const AntiProjectionCalculator a(m, {}, {0.5, 0.5, 0}, 30.0);
    const AntiProjectionCalculator b(m, {}, {0.5, 0.5, 0}, 30.0);
    const AntiProjectionCalculator other(m, {}, {0.5, 0.5, 0}, 31.0);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == other);

    // The last factor is part of the state: a mapping that sets it tells them apart.
    AntiProjectionCalculator c = a;
    // Forward changes no placement value, yet the copy no longer equals its source. Code that
    // compares calculators to detect a change has to allow for this.
    c.Forward({0.5, 0.5, 1.0});
    EXPECT_FALSE(a == c);

    // NaN is unequal to itself, so a calculator with a NaN distance does not even equal itself. A
    // comparison of raw bytes would say otherwise.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const AntiProjectionCalculator broken(m, {}, {0.5, 0.5, 0}, nan);
    EXPECT_FALSE(broken == broken);
}

class AntiProjectionDocument : public settingstest::SettingsTest
{};

// Moves a point with the anti-projection matrix, places it with the node's location and projects
// it from a camera in front of the canvas centre. It must land where the location alone would have
// put it.
TEST_F(AntiProjectionDocument, MatrixKeepsTheObjectWhereTheCentreCameraSawItFlat)
{
    LenticularImage doc;
    doc.SetDimensions(10.0, 8.0, 2.0);
    auto* node = new Node([] {
        VxCube<double> c;
        c.left = 0;
        c.top = 0;
        c.back = -1;
        c.right = 1;
        c.bottom = 1;
        c.front = 1;
        return c;
    }());
    node->SetLocationMatrix(Placement(2.0, 1.0, 0.25, 4.0, 3.0, 0.5));
    doc.InsertGraphicalObject(node, nullptr);
    // Container and document are set by hand here, in addition to the insertion.
    node->SetContainer(&doc);
    node->SetDocument(&doc);

    // Read from the document's settings, so the expected values follow whatever distance is in
    // force.
    const double distance = doc.m_settings.GetViewingDistance();
    const VxPoint3d<double> centre = doc.GetRelativeBoundingCube(0).GetCenterPoint();
    const VxPoint3d<double> camera(centre.x, centre.y, centre.z + distance);
    const VxMatrix4x4 location = node->GetLocationMatrix(0);
    for (double depth : {-1.0, 0.0, 0.5, 2.0}) {
        const VxMatrix4x4 ap = doc.GetAntiProjectionMatrix(node, 0, depth);
        for (const VxPoint<double> xy : {VxPoint<double>(0.0, 0.0), VxPoint<double>(0.8, 0.3)}) {
            // The matrix works in the node's own coordinates, so it is applied before the location
            // matrix.
            const VxPoint3d<double> placed = location * (ap * VxPoint3d<double>(xy.x, xy.y, depth));
            // Central projection onto the picture plane through the canvas centre.
            const double s = distance / (camera.z - placed.z);
            const double px = camera.x + (placed.x - camera.x) * s;
            const double py = camera.y + (placed.y - camera.y) * s;
            const VxPoint3d<double> flat = location * VxPoint3d<double>(xy.x, xy.y, depth);
            EXPECT_NEAR(px, flat.x, 1e-5) << depth;
            EXPECT_NEAR(py, flat.y, 1e-5) << depth;
        }
    }
}

} // namespace
