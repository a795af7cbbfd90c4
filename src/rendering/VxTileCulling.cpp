/*
 * Works out by clipping which texture area a primitive covers and which window area a given
 * texture box reaches. Triangulate gives index triples, from which a caller builds polygons.
 * ClipToViewSides should cut these before TextureBounds and WindowBounds measure them, as it
 * removes vertices with negative w. All clipping happens before the division by w, where the
 * attributes are still linear. The functions share no state and work only on the arguments passed
 * in.
 */
#include "rendering/VxTileCulling.h"

#include "rendering/VxGL.h"

#include <algorithm>
#include <cmath>

namespace VxTileCulling {

// Leftover vertices that complete no shape are ignored, and too few of them give true with an
// empty list. The loop tests add to i rather than subtract from n, because n is unsigned and would
// wrap for small counts.
bool Triangulate(unsigned long mode, size_t n, std::vector<std::array<size_t, 3>>& triangles)
{
    triangles.clear();
    switch (mode) {
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3)
            triangles.push_back({i, i + 1, i + 2});
        return true;
    case GL_TRIANGLE_STRIP:
        // Every second triangle of a strip has the opposite winding. It is not corrected, since
        // the bounds depend only on the area covered.
        for (size_t i = 0; i + 2 < n; ++i)
            triangles.push_back({i, i + 1, i + 2});
        return true;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        // Triangles share vertex 0, which also suits GL_POLYGON because GL requires polygons to be
        // convex. Five vertices give (0,1,2), (0,2,3) and (0,3,4).
        for (size_t i = 1; i + 1 < n; ++i)
            triangles.push_back({0, i, i + 1});
        return true;
    case GL_QUADS:
        for (size_t i = 0; i + 3 < n; i += 4) {
            triangles.push_back({i, i + 1, i + 2});
            triangles.push_back({i, i + 2, i + 3});
        }
        return true;
    case GL_QUAD_STRIP:
        // Vertices come in pairs, so the outline of a quad runs i, i+1, i+3, i+2. It is split
        // along the diagonal from i to i+3, and the next quad shares the last pair.
        for (size_t i = 0; i + 3 < n; i += 2) {
            triangles.push_back({i, i + 1, i + 3});
            triangles.push_back({i, i + 3, i + 2});
        }
        return true;
    default:
        return false;
    }
}

// Walks the edges, including the one from last vertex to first, keeping vertices on the inner side
// and adding a point where an edge crosses the plane. A polygon wholly outside ends up empty.
void ClipAgainst(Polygon& polygon, const double a[6], double d)
{
    if (polygon.empty())
        return;
    auto f = [&](const ClipVertex& v) {
        return a[0] * v.x + a[1] * v.y + a[2] * v.z + a[3] * v.w + a[4] * v.s + a[5] * v.t + d;
    };
    Polygon out;
    out.reserve(polygon.size() + 2);
    for (size_t i = 0; i < polygon.size(); ++i) {
        const ClipVertex& p = polygon[i];
        const ClipVertex& q = polygon[(i + 1) % polygon.size()];
        const double fp = f(p), fq = f(q);
        if (fp >= 0)
            out.push_back(p);
        if ((fp >= 0) != (fq >= 0)) {
            // The two values lie on different sides, so the divisor is not zero. With fp = 3 and
            // fq = -1, k is 0.75, three quarters of the way from p to q.
            const double k = fp / (fp - fq);
            out.push_back({p.x + k * (q.x - p.x), p.y + k * (q.y - p.y), p.z + k * (q.z - p.z),
                           p.w + k * (q.w - p.w), p.s + k * (q.s - p.s), p.t + k * (q.t - p.t)});
        }
    }
    polygon.swap(out);
}

void ClipToViewSides(Polygon& polygon)
{
    // The rows stand for x + w ≥ 0, w - x ≥ 0 and the same for y. Adding the first two gives w ≥
    // 0, so no vertex behind the eye remains.
    static const double planes[4][6] = {
        {1, 0, 0, 1, 0, 0}, {-1, 0, 0, 1, 0, 0}, {0, 1, 0, 1, 0, 0}, {0, -1, 0, 1, 0, 0}};
    for (const auto& p : planes)
        ClipAgainst(polygon, p, 0.0);
}

bool TextureBounds(const std::vector<Polygon>& polygons, VxRect<double>& box)
{
    bool any = false;
    for (const Polygon& polygon : polygons)
        for (const ClipVertex& v : polygon) {
            if (!any) {
                box = VxRect<double>(v.s, v.t, v.s, v.t);
                any = true;
                continue;
            }
            box.left = std::min(box.left, v.s);
            box.right = std::max(box.right, v.s);
            box.top = std::min(box.top, v.t);
            box.bottom = std::max(box.bottom, v.t);
        }
    return any;
}

bool WindowBounds(const std::vector<Polygon>& polygons, const VxRect<double>& texBox,
                  const int viewport[4], VxRect<long>& window)
{
    // Together with the d passed below, these express s ≥ left, s ≤ right, t ≥ top and t ≤ bottom.
    const double sLow[6] = {0, 0, 0, 0, 1, 0}, sHigh[6] = {0, 0, 0, 0, -1, 0};
    const double tLow[6] = {0, 0, 0, 0, 0, 1}, tHigh[6] = {0, 0, 0, 0, 0, -1};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    bool any = false;
    Polygon part;
    for (const Polygon& polygon : polygons) {
        if (polygon.empty())
            continue;
        // Polygons wholly outside the box are dropped and those wholly inside kept without
        // clipping: the clipping would give the same.
        double s0 = polygon[0].s, s1 = s0, t0 = polygon[0].t, t1 = t0;
        for (const ClipVertex& v : polygon) {
            s0 = std::min(s0, v.s);
            s1 = std::max(s1, v.s);
            t0 = std::min(t0, v.t);
            t1 = std::max(t1, v.t);
        }
        if (s1 < texBox.left || s0 > texBox.right || t1 < texBox.top || t0 > texBox.bottom)
            continue;
        const bool inside = s0 >= texBox.left && s1 <= texBox.right && t0 >= texBox.top &&
                            t1 <= texBox.bottom;
        if (!inside) {
            // Clips a copy, so the caller's polygons stay whole for the next box.
            part = polygon;
            ClipAgainst(part, sLow, -texBox.left);
            ClipAgainst(part, sHigh, texBox.right);
            ClipAgainst(part, tLow, -texBox.top);
            ClipAgainst(part, tHigh, texBox.bottom);
        }
        for (const ClipVertex& v : inside ? polygon : part) {
            if (!(v.w > 1e-12)) {
                // On the eye plane: no finite position; the whole viewport stays possible.
                minX = viewport[0];
                minY = viewport[1];
                maxX = viewport[0] + viewport[2];
                maxY = viewport[1] + viewport[3];
                any = true;
                continue;
            }
            // Maps -1..1 after the division onto the viewport: with origin 100 and width 800, x /
            // w = 0.5 lands at 700.
            const double wx = viewport[0] + (v.x / v.w + 1) * 0.5 * viewport[2];
            const double wy = viewport[1] + (v.y / v.w + 1) * 0.5 * viewport[3];
            minX = std::min(minX, wx);
            maxX = std::max(maxX, wx);
            minY = std::min(minY, wy);
            maxY = std::max(maxY, wy);
            any = true;
        }
    }
    if (!any)
        return false;
    // Rounds outwards and adds a pixel: 10.3 to 20.2 becomes 9 to 22. The result is not clamped,
    // so it can reach past the viewport.
    window = VxRect<long>(
        static_cast<long>(std::floor(minX)) - 1, static_cast<long>(std::floor(minY)) - 1,
        static_cast<long>(std::ceil(maxX)) + 1, static_cast<long>(std::ceil(maxY)) + 1);
    return true;
}

} // namespace VxTileCulling
