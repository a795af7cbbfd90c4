#pragma once

// Small geometry value types shared by every layer: points, sizes, rectangles, boxes and
// segments, the one rounding rule used when a floating coordinate becomes an integer, and the
// 16-bit rectangle and point that window code exchanges with the platform layer.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

// The platform's 16-bit rectangle, fields in the platform's order.
struct VxQDRect
{
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;

    bool operator==(const VxQDRect&) const = default;
};

// The platform's 16-bit point: vertical first.
struct VxQDPoint
{
    int16_t v = 0;
    int16_t h = 0;

    bool operator==(const VxQDPoint&) const = default;
};

// Converts one coordinate to another element type. Floating values become integers by rounding
// half away from zero; the result saturates at the target's limits and NaN gives 0, so an
// out-of-range value never reaches an undefined conversion. Integers narrow with saturation.
template <typename To, typename From>
constexpr To VxConvertElement(From v)
{
    if constexpr (std::floating_point<To>) {
        return static_cast<To>(v);
    } else if constexpr (std::floating_point<From>) {
        const double d = static_cast<double>(v);
        if (std::isnan(d))
            return To(0);
        // std::round is exact; adding 0.5 and truncating would turn 0.49999999999999994 into 1.
        const double r = std::round(d);
        if (r >= static_cast<double>(std::numeric_limits<To>::max()))
            return std::numeric_limits<To>::max();
        if (r <= static_cast<double>(std::numeric_limits<To>::min()))
            return std::numeric_limits<To>::min();
        return static_cast<To>(r);
    } else {
        if (std::cmp_greater(v, std::numeric_limits<To>::max()))
            return std::numeric_limits<To>::max();
        if (std::cmp_less(v, std::numeric_limits<To>::min()))
            return std::numeric_limits<To>::min();
        return static_cast<To>(v);
    }
}

// Truncation toward zero with the same protection against out-of-range values.
template <std::integral To>
constexpr To VxTruncateElement(double v)
{
    return VxConvertElement<To>(std::trunc(v));
}

template <typename T>
struct VxPoint
{
    T x = T();
    T y = T();

    constexpr VxPoint() = default;
    constexpr VxPoint(T ax, T ay) : x(ax), y(ay) {}

    bool operator==(const VxPoint&) const = default;
};

template <typename T>
struct VxPoint3d
{
    T x = T();
    T y = T();
    T z = T();

    constexpr VxPoint3d() = default;
    constexpr VxPoint3d(T ax, T ay, T az) : x(ax), y(ay), z(az) {}

    bool operator==(const VxPoint3d&) const = default;

    T Length() const requires std::floating_point<T> { return std::sqrt(x * x + y * y + z * z); }

    // A zero vector yields NaN coordinates; callers that can meet one check the length first.
    VxPoint3d& Normalize() requires std::floating_point<T>
    {
        const T len = Length();
        x /= len;
        y /= len;
        z /= len;
        return *this;
    }
};

template <typename T>
struct VxSize
{
    T width = T();
    T height = T();

    constexpr VxSize() = default;
    constexpr VxSize(T w, T h) : width(w), height(h) {}

    bool operator==(const VxSize&) const = default;
};

template <typename T>
struct VxRect
{
    T left = T();
    T top = T();
    T right = T();
    T bottom = T();

    constexpr VxRect() = default;
    constexpr VxRect(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}
    constexpr explicit VxRect(const VxSize<long>& size)
        : left(0), top(0), right(static_cast<T>(size.width)), bottom(static_cast<T>(size.height))
    {}

    bool operator==(const VxRect&) const = default;

    // Rectangles that only touch intersect in an empty rectangle and count as intersecting.
    bool Intersect(const VxRect& a, const VxRect& b)
    {
        left = std::max(a.left, b.left);
        top = std::max(a.top, b.top);
        right = std::min(a.right, b.right);
        bottom = std::min(a.bottom, b.bottom);
        if (left <= right && top <= bottom)
            return true;
        *this = VxRect();
        return false;
    }

    VxRect& operator/=(double f)
    {
        if constexpr (std::floating_point<T>) {
            left /= f;
            top /= f;
            right /= f;
            bottom /= f;
        } else {
            left = VxConvertElement<T>(left / f);
            top = VxConvertElement<T>(top / f);
            right = VxConvertElement<T>(right / f);
            bottom = VxConvertElement<T>(bottom / f);
        }
        return *this;
    }

    VxRect& operator/=(const VxSize<double>& s) requires std::floating_point<T>
    {
        left /= s.width;
        right /= s.width;
        top /= s.height;
        bottom /= s.height;
        return *this;
    }

    // Scales about the rectangle's centre.
    void ResizeBy(const VxSize<double>& factors) requires std::floating_point<T>
    {
        const T cx = (left + right) / 2;
        const T cy = (top + bottom) / 2;
        left = cx + (left - cx) * factors.width;
        right = cx + (right - cx) * factors.width;
        top = cy + (top - cy) * factors.height;
        bottom = cy + (bottom - cy) * factors.height;
    }

    // The rectangle of the given aspect (width over height) at the given scale of the bounds,
    // centred on them and kept inside them; a scale of -1 keeps the current scale and centre.
    void SetByAspectAndRect(double aspect, const VxRect& bounds,
                            double scale) requires std::integral<T>
    {
        const double bw = static_cast<double>(bounds.right - bounds.left);
        const double bh = static_cast<double>(bounds.bottom - bounds.top);
        T cx = VxConvertElement<T>((static_cast<double>(bounds.left) + bounds.right) * 0.5);
        T cy = VxConvertElement<T>((static_cast<double>(bounds.top) + bounds.bottom) * 0.5);
        if (scale == -1) {
            scale = std::max(static_cast<double>(bottom - top) / bh,
                             static_cast<double>(right - left) / bw);
            cx = VxConvertElement<T>((static_cast<double>(left) + right) * 0.5);
            cy = VxConvertElement<T>((static_cast<double>(top) + bottom) * 0.5);
        }
        left = bounds.left;
        top = bounds.top;
        if (bw / bh > aspect) {
            bottom = VxTruncateElement<T>(bounds.top + scale * bh);
            right = VxTruncateElement<T>(left + aspect * static_cast<double>(bottom - bounds.top));
        } else {
            right = VxTruncateElement<T>(bounds.left + scale * bw);
            bottom = VxTruncateElement<T>(top + static_cast<double>(right - bounds.left) / aspect);
        }
        Offset(cx - VxConvertElement<T>((static_cast<double>(left) + right) * 0.5),
               cy - VxConvertElement<T>((static_cast<double>(top) + bottom) * 0.5));
        // Left before right and top before bottom: a rectangle larger than the bounds ends
        // flush with their right and bottom edges.
        if (left < bounds.left)
            Offset(bounds.left - left, 0);
        if (right > bounds.right)
            Offset(bounds.right - right, 0);
        if (top < bounds.top)
            Offset(0, bounds.top - top);
        if (bottom > bounds.bottom)
            Offset(0, bounds.bottom - bottom);
    }

    // Clips the segment p-q to the rectangle in place; true when the clipped segment lies
    // inside. A crossing only counts strictly between the current end points, so a segment
    // that misses the rectangle is left as it was.
    bool IntersectSegment(VxPoint<T>& p, VxPoint<T>& q) const
    {
        const double dx = static_cast<double>(q.x) - static_cast<double>(p.x);
        const double dy = static_cast<double>(q.y) - static_cast<double>(p.y);
        // The crossing with the line x = edge (or y = edge), found from the current p.
        auto crossX = [&](T edge) {
            const double t = (static_cast<double>(edge) - p.x) / dx;
            return VxPoint<T>(edge, Coord(p.y + t * dy));
        };
        auto crossY = [&](T edge) {
            const double t = (static_cast<double>(edge) - p.y) / dy;
            return VxPoint<T>(Coord(p.x + t * dx), edge);
        };
        if (dx != 0) {
            VxPoint<T> c = crossX(left);
            if (p.x < c.x && c.x < q.x)
                p = c;
            if (q.x < c.x && c.x < p.x)
                q = c;
            c = crossX(right);
            if (q.x < c.x && c.x < p.x)
                p = c;
            if (p.x < c.x && c.x < q.x)
                q = c;
        }
        if (dy != 0) {
            VxPoint<T> c = crossY(top);
            if (p.y < c.y && c.y < q.y)
                p = c;
            if (q.y < c.y && c.y < p.y)
                q = c;
            c = crossY(bottom);
            if (q.y < c.y && c.y < p.y)
                p = c;
            if (p.y < c.y && c.y < q.y)
                q = c;
        }
        return Contains(p) && Contains(q);
    }

private:
    static T Coord(double v) { return VxConvertElement<T>(v); }

    void Offset(T dx, T dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }

    // Floating rectangles allow for the rounding error of the crossing computation.
    bool Contains(const VxPoint<T>& pt) const
    {
        if constexpr (std::floating_point<T>) {
            const T eps = T(1e-10);
            return pt.x >= left - eps && pt.x <= right + eps && pt.y >= top - eps &&
                   pt.y <= bottom + eps;
        } else {
            return pt.x >= left && pt.x <= right && pt.y >= top && pt.y <= bottom;
        }
    }
};

// An axis-aligned box: x from left to right, y from top to bottom, z from back to front.
template <typename T>
struct VxCube
{
    T top = T();
    T left = T();
    T back = T();
    T bottom = T();
    T right = T();
    T front = T();

    constexpr VxCube() = default;

    bool operator==(const VxCube&) const = default;

    VxPoint3d<T> GetCenterPoint() const
    {
        return VxPoint3d<T>(left + (right - left) * T(0.5), top + (bottom - top) * T(0.5),
                            back + (front - back) * T(0.5));
    }

    bool Union(const VxCube& a, const VxCube& b)
    {
        top = std::min(a.top, b.top);
        left = std::min(a.left, b.left);
        back = std::min(a.back, b.back);
        bottom = std::max(a.bottom, b.bottom);
        right = std::max(a.right, b.right);
        front = std::max(a.front, b.front);
        return true;
    }
};

template <typename T>
struct VxLine
{
    VxPoint<T> start;
    VxPoint<T> end;

    bool operator==(const VxLine&) const = default;
};

template <typename To, typename From>
VxRect<To> convertRect(const VxRect<From>& r)
{
    return VxRect<To>(VxConvertElement<To>(r.left), VxConvertElement<To>(r.top),
                      VxConvertElement<To>(r.right), VxConvertElement<To>(r.bottom));
}

template <typename To, typename From>
VxPoint<To> convertVxPoint(const VxPoint<From>& p)
{
    return VxPoint<To>(VxConvertElement<To>(p.x), VxConvertElement<To>(p.y));
}

template <typename To, typename From>
VxCube<To> convertCube(const VxCube<From>& c)
{
    VxCube<To> r;
    r.top = VxConvertElement<To>(c.top);
    r.left = VxConvertElement<To>(c.left);
    r.back = VxConvertElement<To>(c.back);
    r.bottom = VxConvertElement<To>(c.bottom);
    r.right = VxConvertElement<To>(c.right);
    r.front = VxConvertElement<To>(c.front);
    return r;
}

template <typename T>
VxRect<T> Rect2VxRect(const VxQDRect& r)
{
    return VxRect<T>(r.left, r.top, r.right, r.bottom);
}

// Coordinates beyond the 16-bit range saturate: cutting them to their low 16 bits would turn
// a rectangle reaching past 32767 inside out.
template <typename T>
VxQDRect VxRect2Rect(const VxRect<T>& r)
{
    VxQDRect q;
    q.top = VxConvertElement<int16_t>(r.top);
    q.left = VxConvertElement<int16_t>(r.left);
    q.bottom = VxConvertElement<int16_t>(r.bottom);
    q.right = VxConvertElement<int16_t>(r.right);
    return q;
}

template <typename T>
VxPoint<T> Point2VxPoint(const VxQDPoint& p)
{
    return VxPoint<T>(p.h, p.v);
}

// Greatest common divisor by repeated truncating remainders; gcd(a, 0) is a.
int32_t gcd(int32_t a, int32_t b);
