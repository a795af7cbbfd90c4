/*
 * Converts points and boxes between object space and window coordinates with 4 × 4 matrices stored
 * column by column, so row r, column c is at index c * 4 + r. Going forward, a point passes
 * through the model-view matrix, then the projection, then the division by w, then the viewport
 * scaling; UnProject runs the same path backwards through one inverted matrix. ProjectBox follows
 * the forward path too, but clips before it divides. The functions keep no state between calls,
 * and those that return false leave their outputs unwritten.
 */
#include "rendering/VxGLMath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace VxGLMath {
namespace {

// Column vectors: m[12] to m[14] hold the translation, scaled by in[3]. Results are written while
// the input is still being read, so in and out must be different arrays.
void Transform(const double m[16], const double in[4], double out[4])
{
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

} // namespace

// The product a * b applies b first, then a. It is built in a temporary so that out may be the
// same array as a or b.
void Multiply(const double a[16], const double b[16], double out[16])
{
    double t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] +
                           a[12 + r] * b[c * 4 + 3];
    for (int i = 0; i < 16; ++i)
        out[i] = t[i];
}

// The input is copied before any output is written, so out may be m itself. Only a pivot of
// exactly zero counts as singular; a nearly singular matrix still returns true, with very large or
// imprecise entries.
bool Invert(const double m[16], double out[16])
{
    // Gauss-Jordan with partial pivoting on a 4 × 8 block.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        // Taking the largest remaining entry in the column avoids dividing by a zero or tiny pivot
        // when a lower row has a better one.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0.0)
            return false;
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        const double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0)
                continue;
            // Copied first, because the loop below turns a[r][c] itself into zero.
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = a[r][c + 4];
    return true;
}

bool Project(double x, double y, double z, const double modelView[16], const double projection[16],
             const int viewport[4], double* wx, double* wy, double* wz)
{
    const double in[4] = {x, y, z, 1.0};
    double eye[4], clip[4];
    Transform(modelView, in, eye);
    Transform(projection, eye, clip);
    // Only w of exactly zero is refused. A point behind the eye, with negative w, still yields
    // coordinates.
    if (clip[3] == 0.0)
        return false;
    // With nx = 0.5 and a viewport 800 wide starting at 0, wx is (0.25 + 0.5) * 800 = 600. Depth
    // runs from 0 at the near plane to 1 at the far one.
    const double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    *wx = viewport[0] + (nx * 0.5 + 0.5) * viewport[2];
    *wy = viewport[1] + (ny * 0.5 + 0.5) * viewport[3];
    *wz = nz * 0.5 + 0.5;
    return true;
}

// Both results are laid out as min x, min y, max x, max y: window in window coordinates, object in
// the box's own x and y.
bool ProjectBox(const double lo[3], const double hi[3], const double modelView[16],
                const double projection[16], const int viewport[4], double window[4],
                double object[4])
{
    // A vertex in clip space with the object x and y it came from.
    struct Vertex
    {
        double c[4], x, y;
    };
    // Inside the view volume but for its far plane: w + z >= 0 (near), w -+ x >= 0, w -+ y >= 0.
    auto distance = [](const Vertex& v, int plane) {
        const double w = v.c[3];
        switch (plane) {
        case 0:
            return w + v.c[2];
        case 1:
            return w - v.c[0];
        case 2:
            return w + v.c[0];
        case 3:
            return w - v.c[1];
        default:
            return w + v.c[1];
        }
    };
    Vertex corner[8];
    for (int i = 0; i < 8; ++i) {
        // Corner i takes hi on axis k where bit k of i is set.
        const double in[4] = {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1],
                              (i & 4) ? hi[2] : lo[2], 1.0};
        double eye[4];
        Transform(modelView, in, eye);
        Transform(projection, eye, corner[i].c);
        corner[i].x = in[0];
        corner[i].y = in[1];
    }
    // The six faces, each clipped as a polygon: the clipped box's corners are theirs.
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    bool any = false;
    for (const auto& face : faces) {
        std::vector<Vertex> polygon, next;
        for (int k : face)
            polygon.push_back(corner[k]);
        for (int plane = 0; plane < 5 && !polygon.empty(); ++plane) {
            next.clear();
            for (size_t k = 0; k < polygon.size(); ++k) {
                const Vertex& a = polygon[k];
                const Vertex& b = polygon[(k + 1) % polygon.size()];
                const double da = distance(a, plane), db = distance(b, plane);
                if (da >= 0.0)
                    next.push_back(a);
                // The edge crosses the plane, so the crossing point joins the outline. The signs
                // differ, so da - db can't be zero: da = 3 and db = -1 give t = 0.75.
                if ((da >= 0.0) != (db >= 0.0)) {
                    const double t = da / (da - db);
                    Vertex cut;
                    for (int n = 0; n < 4; ++n)
                        cut.c[n] = a.c[n] + t * (b.c[n] - a.c[n]);
                    // Clip coordinates depend linearly on object coordinates, so the same t gives
                    // the object position of the cut. After the division by w this would no longer
                    // hold.
                    cut.x = a.x + t * (b.x - a.x);
                    cut.y = a.y + t * (b.y - a.y);
                    next.push_back(cut);
                }
            }
            polygon.swap(next);
        }
        for (const Vertex& v : polygon) {
            // The side planes leave w at zero or above, and a vertex at zero can't be divided.
            if (v.c[3] <= 0.0)
                continue;
            const double wx = viewport[0] + (v.c[0] / v.c[3] * 0.5 + 0.5) * viewport[2];
            const double wy = viewport[1] + (v.c[1] / v.c[3] * 0.5 + 0.5) * viewport[3];
            const double at[4] = {wx, wy, v.x, v.y};
            for (int n = 0; n < 2; ++n) {
                // The first vertex kept sets the bounds and later ones widen them, so the caller
                // need not initialise either array.
                window[n] = any ? std::min(window[n], at[n]) : at[n];
                window[n + 2] = any ? std::max(window[n + 2], at[n]) : at[n];
                object[n] = any ? std::min(object[n], at[n + 2]) : at[n + 2];
                object[n + 2] = any ? std::max(object[n + 2], at[n + 2]) : at[n + 2];
            }
            any = true;
        }
    }
    return any;
}

bool UnProject(double wx, double wy, double wz, const double modelView[16],
               const double projection[16], const int viewport[4], double* x, double* y, double* z)
{
    double pm[16], inv[16];
    // Inverting the combined matrix undoes projection and model-view in one step.
    Multiply(projection, modelView, pm);
    if (!Invert(pm, inv) || viewport[2] == 0 || viewport[3] == 0)
        return false;
    // The reverse of the viewport scaling: wx = 600 in a viewport 800 wide starting at 0 gives 600
    // / 800 * 2 - 1 = 0.5.
    const double in[4] = {(wx - viewport[0]) / viewport[2] * 2.0 - 1.0,
                          (wy - viewport[1]) / viewport[3] * 2.0 - 1.0, wz * 2.0 - 1.0, 1.0};
    double out[4];
    Transform(inv, in, out);
    if (out[3] == 0.0)
        return false;
    *x = out[0] / out[3];
    *y = out[1] / out[3];
    *z = out[2] / out[3];
    return true;
}

} // namespace VxGLMath
