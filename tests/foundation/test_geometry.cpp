/*
 * Pins down the arithmetic of the point, rectangle and cube templates and of gcd. Coordinates go
 * through one rounding rule when they change type, and the expected values for platform
 * rectangles, rectangle division and clipped integer segments depend on that same rule. Larger
 * groups of cases sit in tables that a loop feeds to the method, with a trace naming the failing
 * row. Results are compared exactly, except where clipping or normalising in floating point may
 * leave a tiny error.
 */
#include "foundation/VxGeometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

struct RoundCase
{
    double in;
    long out;
};

TEST(GeometryRounding, HalvesGoAwayFromZeroAndExtremesSaturate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const RoundCase cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {-0.4, 0},
        {0.5, 1},
        {-0.5, -1},
        {0.0, 0},
        {-0.0, 0},
        {1.5, 2},
        {-1.5, -2},
        {2.5000001, 3},
        {-7.6, -8},
        // Adding 0.5 and truncating would give 1 here.
        {0.49999999999999994, 0},
        {1e300, LONG_MAX},
        {-1e300, LONG_MIN},
        {inf, LONG_MAX},
        {-inf, LONG_MIN},
        {nan, 0},
    };
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(VxConvertElement<long>(c.in), c.out);
        const VxPoint<long> p = convertVxPoint<long>(VxPoint<double>(c.in, -c.in));
        EXPECT_EQ(p.x, c.out);
        // The expected y comes from converting the negated input, not from negating c.out, because
        // the range of long is not symmetric: for -1e300 c.out is LONG_MIN, and -LONG_MIN would
        // overflow, while the right answer is LONG_MAX. NaN stays NaN when negated, so it gives 0
        // on both axes.
        EXPECT_EQ(p.y, std::isnan(c.in) ? 0 : VxConvertElement<long>(-c.in));
    }
}

TEST(GeometryRounding, ConvertRectConvertsEachEdgeOnItsOwn)
{
    EXPECT_EQ(convertRect<long>(VxRect<double>(-2.5, 2.5, 10.49, -10.51)),
              VxRect<long>(-3, 3, 10, -11));
    // Going to double must not pass through int: 1L << 40 needs a 64-bit long, and as a power of
    // two it is held exactly by a double.
    EXPECT_EQ(convertRect<double>(VxRect<long>(-1, 2, 3, 1L << 40)),
              VxRect<double>(-1.0, 2.0, 3.0, 1099511627776.0));
    EXPECT_EQ(convertRect<long>(VxRect<int>(INT_MIN, -1, 0, INT_MAX)),
              VxRect<long>(INT_MIN, -1, 0, INT_MAX));
    // long to int saturates rather than wrapping into the opposite sign.
    EXPECT_EQ(convertRect<int>(VxRect<long>(1L << 40, -(1L << 40), 5, -5)),
              VxRect<int>(INT_MAX, INT_MIN, 5, -5));
    // 3e9 is beyond INT_MAX (2147483647), so the first two edges are clamped, while 1.5 and -1.5
    // still round away from zero to 2 and -2.
    EXPECT_EQ(convertRect<int>(VxRect<double>(3e9, -3e9, 1.5, -1.5)),
              VxRect<int>(INT_MAX, INT_MIN, 2, -2));

    EXPECT_EQ(convertVxPoint<double>(VxPoint<long>(-4, 7)), VxPoint<double>(-4.0, 7.0));

    VxCube<float> f;
    f.top = 0.1f;
    f.left = -2.5f;
    f.back = 3.0f;
    f.bottom = 1.25f;
    f.right = 7.0f;
    f.front = -1e30f;
    const VxCube<double> d = convertCube<double>(f);
    // Widening keeps the value of the float, and 0.1f is not the same number as the double 0.1, so
    // the expectation has to be widened from the float as well.
    EXPECT_EQ(d.top, static_cast<double>(0.1f));
    EXPECT_EQ(d.left, -2.5);
    EXPECT_EQ(d.back, 3.0);
    EXPECT_EQ(d.bottom, 1.25);
    EXPECT_EQ(d.right, 7.0);
    EXPECT_EQ(d.front, static_cast<double>(-1e30f));
}

TEST(GeometryPlatform, FieldsMapByNameNotByPosition)
{
    // The four fields get different values so that any swap shows. The platform struct is filled
    // here as top, left, bottom, right, whereas VxRect takes left, top, right, bottom, so 1, 2, 3,
    // 4 must arrive as (2, 1, 4, 3).
    VxQDRect q;
    q.top = 1;
    q.left = 2;
    q.bottom = 3;
    q.right = 4;
    EXPECT_EQ(Rect2VxRect<long>(q), VxRect<long>(2, 1, 4, 3));
    EXPECT_EQ(Rect2VxRect<int>(q), VxRect<int>(2, 1, 4, 3));
    EXPECT_EQ(Rect2VxRect<double>(q), VxRect<double>(2, 1, 4, 3));
    EXPECT_EQ(VxRect2Rect(VxRect<long>(2, 1, 4, 3)), q);

    VxQDPoint pt;
    // The vertical field v becomes y and the horizontal field h becomes x, so (v -7, h 9) turns
    // into (9, -7).
    pt.v = -7;
    pt.h = 9;
    EXPECT_EQ(Point2VxPoint<long>(pt), VxPoint<long>(9, -7));
}

TEST(GeometryPlatform, RectBeyondSixteenBitsSaturatesInsteadOfWrapping)
{
    // Keeping the low 16 bits would give a right edge of -32768, left of the left edge.
    const VxQDRect q = VxRect2Rect(VxRect<long>(-40000, -32768, 32768, 70000));
    EXPECT_EQ(q.left, -32768);
    EXPECT_EQ(q.top, -32768);
    EXPECT_EQ(q.right, 32767);
    EXPECT_EQ(q.bottom, 32767);
    // Clamping keeps the edges in order: -40000 becomes -32768 and 32768 becomes 32767, so left is
    // still not greater than right.
    EXPECT_LE(q.left, q.right);
}

TEST(GeometryRect, ConstructedFromSize)
{
    // A size alone places the rectangle at the origin, so width and height become the right and
    // bottom edges.
    EXPECT_EQ(VxRect<long>(VxSize<long>(640, 480)), VxRect<long>(0, 0, 640, 480));
    EXPECT_EQ(VxRect<long>(), VxRect<long>(0, 0, 0, 0));
}

// One pair of rectangles with the expected overlap. When the pair does not meet, result is the
// all-zero rectangle that Intersect must store.
struct IntersectCase
{
    VxRect<long> a, b, result;
    bool intersects;
};

TEST(GeometryRect, Intersect)
{
    const IntersectCase cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, true}, // touching edges
        {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}, false},
        {{0, 0, 10, 10}, {0, 11, 10, 20}, {0, 0, 0, 0}, false},
        {{0, 0, 10, 10}, {2, 3, 5, 7}, {2, 3, 5, 7}, true},
        {{-10, -10, 5, 5}, {-3, -20, 30, 0}, {-3, -10, 5, 0}, true},
    };
    for (const IntersectCase& c : cases) {
        // The 99s are a marker: a call that returned false without writing its result would leave
        // them behind and fail the comparison. In the last row the overlap takes the larger of the
        // left and top edges and the smaller of the right and bottom ones: left max(-10, -3) = -3,
        // bottom min(5, 0) = 0.
        VxRect<long> r(99, 99, 99, 99);
        EXPECT_EQ(r.Intersect(c.a, c.b), c.intersects);
        EXPECT_EQ(r, c.result);

        VxRect<double> d(99, 99, 99, 99);
        EXPECT_EQ(d.Intersect(convertRect<double>(c.a), convertRect<double>(c.b)), c.intersects);
        EXPECT_EQ(d, convertRect<double>(c.result));
    }
}

TEST(GeometryRect, Division)
{
    VxRect<double> d(-3, 4, 9, 10);
    d /= 2.0;
    EXPECT_EQ(d, VxRect<double>(-1.5, 2, 4.5, 5));
    // Dividing by a size uses its width for left and right and its height for top and bottom: -1.5
    // / 0.5 = -3 and 5 / 4 = 1.25.
    d /= VxSize<double>(0.5, 4.0);
    EXPECT_EQ(d, VxRect<double>(-3, 0.5, 9, 1.25));

    // Each coordinate is rounded on its own, halves away from zero.
    VxRect<int> i(5, -5, 7, 3);
    // The quotients are 2.5, -2.5, 3.5 and 1.5. Since the edges round separately, the width does
    // not have to be the rounded half of the old width.
    i /= 2.0;
    EXPECT_EQ(i, VxRect<int>(3, -3, 4, 2));
    VxRect<int> z(1, -1, 0, 2);
    // Division by zero goes through floating point and does not trap: 1 / 0 is infinity and
    // saturates to INT_MAX, -1 / 0 gives INT_MIN, and 0 / 0 is NaN, which converts to 0.
    z /= 0.0;
    EXPECT_EQ(z, VxRect<int>(INT_MAX, INT_MIN, 0, INT_MAX));
}

TEST(GeometryRect, ResizeByScalesAboutTheCentre)
{
    VxRect<double> r(10, 20, 30, 60);
    // The centre (20, 40) stays put. The width goes from 20 to 40, giving 0 to 40, and the height
    // from 40 to 20, giving 30 to 50.
    r.ResizeBy(VxSize<double>(2.0, 0.5));
    EXPECT_EQ(r, VxRect<double>(0, 30, 40, 50));
}

// The aspect is width divided by height. A positive scale is a fraction of the largest size that
// fits the bounds; the rows with -1 keep the size and centre of start instead.
struct AspectCase
{
    const char* name;
    VxRect<long> start;
    double aspect;
    VxRect<long> bounds;
    double scale;
    VxRect<long> result;
};

TEST(GeometryRect, SetByAspectAndRect)
{
    const AspectCase cases[] = {
        {"wide aspect, width sets the size", {}, 2.0, {0, 0, 100, 100}, 1.0, {0, 25, 100, 75}},
        {"tall aspect, height sets the size", {}, 0.5, {0, 0, 100, 100}, 1.0, {25, 0, 75, 100}},
        {"keeps scale and centre", {10, 10, 30, 20}, 2.0, {0, 0, 100, 100}, -1.0, {10, 10, 30, 20}},
        {"half scale, offset bounds", {}, 1.0, {100, 200, 300, 300}, 0.5, {175, 225, 225, 275}},
        {"larger than bounds ends flush right and bottom",
         {},
         1.0,
         {0, 0, 100, 100},
         2.0,
         {-100, -100, 100, 100}},
        {"kept centre near an edge is pushed inside",
         {85, 80, 105, 90},
         2.0,
         {0, 0, 100, 100},
         -1.0,
         {80, 80, 100, 90}},
        {"negative bounds", {}, 1.0, {-50, -30, -10, 10}, 0.5, {-40, -20, -20, 0}},
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.name);
        VxRect<long> r = c.start;
        // For the half scale row the bounds are 200 by 100, so aspect 1 fits 100 by 100, and half
        // of that is 50 by 50 around the centre (200, 250): 175, 225, 225, 275. The row near the
        // edge would end at x = 105, so it is moved left by 5 with its size unchanged.
        r.SetByAspectAndRect(c.aspect, c.bounds, c.scale);
        EXPECT_EQ(r, c.result);
    }
}

// A segment p to q, the expected return value, and the end points p2 and q2 expected afterwards,
// which are checked for a miss too.
template <typename T>
struct SegmentCase
{
    const char* name;
    VxPoint<T> p, q;
    bool inside;
    VxPoint<T> p2, q2;
};

TEST(GeometryRect, IntersectSegmentDouble)
{
    const VxRect<double> r(0, 0, 10, 10);
    const SegmentCase<double> cases[] = {
        {"crosses left and right", {-5, 5}, {15, 5}, true, {0, 5}, {10, 5}},
        {"reversed direction", {15, 5}, {-5, 5}, true, {10, 5}, {0, 5}},
        {"entirely left", {-10, 5}, {-5, 5}, false, {-10, 5}, {-5, 5}},
        {"entirely right", {12, 1}, {20, 9}, false, {12, 1}, {20, 9}},
        {"inside", {1, 2}, {8, 9}, true, {1, 2}, {8, 9}},
        {"crosses top and bottom", {4, -10}, {4, 20}, true, {4, 0}, {4, 10}},
        {"diagonal through corners", {-5, -5}, {15, 15}, true, {0, 0}, {10, 10}},
        {"one end inside", {5, 5}, {5, 25}, true, {5, 5}, {5, 10}},
        {"misses a corner", {-5, 8}, {8, 21}, false, {0, 13}, {8, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxPoint<double> p = c.p, q = c.q;
        // IntersectSegment clips its arguments in place, so the loop passes copies. A false return
        // does not mean the points are untouched: in the corner row the start is first moved to
        // the left edge at (0, 13), and only then does the segment prove to lie below the
        // rectangle.
        EXPECT_EQ(r.IntersectSegment(p, q), c.inside);
        EXPECT_NEAR(p.x, c.p2.x, 1e-12);
        EXPECT_NEAR(p.y, c.p2.y, 1e-12);
        EXPECT_NEAR(q.x, c.q2.x, 1e-12);
        EXPECT_NEAR(q.y, c.q2.y, 1e-12);
    }
}

TEST(GeometryRect, IntersectSegmentLongRoundsCrossings)
{
    const VxRect<long> r(0, 0, 10, 10);
    const SegmentCase<long> cases[] = {
        {"crosses left and right", {-5, 5}, {15, 5}, true, {0, 5}, {10, 5}},
        // The left crossing at y = 0.75 rounds to 1; the right one, found from that moved
        // end point, lies at y = 2.5 and rounds to 3.
        {"crossing rounded", {-5, 0}, {15, 3}, true, {0, 1}, {10, 3}},
        {"entirely above", {0, -5}, {10, -1}, false, {0, -5}, {10, -1}},
        {"on the edge counts as inside", {0, 0}, {10, 0}, true, {0, 0}, {10, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxPoint<long> p = c.p, q = c.q;
        EXPECT_EQ(r.IntersectSegment(p, q), c.inside);
        EXPECT_EQ(p, c.p2);
        EXPECT_EQ(q, c.q2);
    }
}

TEST(GeometryCube, CentreAndUnion)
{
    VxCube<double> a;
    a.top = -2;
    a.left = 0;
    a.back = 1;
    a.bottom = 4;
    a.right = 10;
    a.front = 3;
    // The centre is the mean of opposite faces: x from left and right (0 + 10) / 2 = 5, y from top
    // and bottom (-2 + 4) / 2 = 1, z from back and front (1 + 3) / 2 = 2.
    EXPECT_EQ(a.GetCenterPoint(), VxPoint3d<double>(5, 1, 2));

    VxCube<double> b;
    b.top = 1;
    b.left = -5;
    b.back = 2;
    b.bottom = 2;
    b.right = 20;
    b.front = 2.5;
    VxCube<double> u;
    // The union takes the smaller top, left and back and the larger bottom, right and front.
    // Neither cube contains the other, so the result has to mix faces of both.
    EXPECT_TRUE(u.Union(a, b));
    EXPECT_EQ(u.top, -2);
    EXPECT_EQ(u.left, -5);
    EXPECT_EQ(u.back, 1);
    EXPECT_EQ(u.bottom, 4);
    EXPECT_EQ(u.right, 20);
    EXPECT_EQ(u.front, 3);
}

TEST(GeometryPoint3d, LengthAndNormalize)
{
    VxPoint3d<double> p(2, -3, 6);
    // The components are chosen to give a whole length: 4 + 9 + 36 = 49, whose root is 7.
    EXPECT_DOUBLE_EQ(p.Length(), 7.0);
    p.Normalize();
    EXPECT_DOUBLE_EQ(p.x, 2.0 / 7);
    EXPECT_DOUBLE_EQ(p.y, -3.0 / 7);
    EXPECT_DOUBLE_EQ(p.z, 6.0 / 7);

    VxPoint3d<double> zero;
    // A zero vector has no direction, and Normalize turns it into NaNs, not zeros. Code that may
    // hold a zero vector has to test the length first.
    zero.Normalize();
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));
}

TEST(GeometryGcd, Table)
{
    const int32_t cases[][3] = {
        {12, 18, 6},
        {18, 12, 6},
        {7, 0, 7},
        {0, 5, 5},
        {16, 48, 16},
        {17, 5, 1},
        // Would overflow in the remainder without its guard.
        {INT32_MIN, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1]);
        // The result is not forced to be positive: INT32_MIN with -1 gives -1. A zero argument
        // yields the other number.
        EXPECT_EQ(gcd(c[0], c[1]), c[2]);
    }
}

} // namespace
