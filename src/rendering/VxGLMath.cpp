#include "rendering/VxGLMath.h"

#include <algorithm>
#include <cmath>

namespace VxGLMath {
namespace {

void Transform(const double m[16], const double in[4], double out[4])
{
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

} // namespace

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
    if (clip[3] == 0.0)
        return false;
    const double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    *wx = viewport[0] + (nx * 0.5 + 0.5) * viewport[2];
    *wy = viewport[1] + (ny * 0.5 + 0.5) * viewport[3];
    *wz = nz * 0.5 + 0.5;
    return true;
}

bool ProjectBox(const double lo[3], const double hi[3], const double modelView[16],
                const double projection[16], const int viewport[4], double* minX, double* minY,
                double* maxX, double* maxY)
{
    // Corner i takes hi on axis k where bit k of i is set.
    double clip[8][4], beyond[8];
    for (int i = 0; i < 8; ++i) {
        const double in[4] = {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1],
                              (i & 4) ? hi[2] : lo[2], 1.0};
        double eye[4];
        Transform(modelView, in, eye);
        Transform(projection, eye, clip[i]);
        // How far beyond the near plane (z = -w in clip space) the corner is.
        beyond[i] = clip[i][2] + clip[i][3];
    }
    bool any = false;
    auto add = [&](const double c[4]) {
        if (c[3] == 0.0)
            return;
        const double wx = viewport[0] + (c[0] / c[3] * 0.5 + 0.5) * viewport[2];
        const double wy = viewport[1] + (c[1] / c[3] * 0.5 + 0.5) * viewport[3];
        *minX = any ? std::min(*minX, wx) : wx;
        *maxX = any ? std::max(*maxX, wx) : wx;
        *minY = any ? std::min(*minY, wy) : wy;
        *maxY = any ? std::max(*maxY, wy) : wy;
        any = true;
    };
    for (int i = 0; i < 8; ++i) {
        if (beyond[i] >= 0.0)
            add(clip[i]);
        // The three edges from corner i to the corners above it on each axis.
        for (int bit = 1; bit < 8; bit <<= 1) {
            const int j = i | bit;
            if (j == i || (beyond[i] >= 0.0) == (beyond[j] >= 0.0))
                continue;
            const double t = beyond[i] / (beyond[i] - beyond[j]);
            double cut[4];
            for (int k = 0; k < 4; ++k)
                cut[k] = clip[i][k] + t * (clip[j][k] - clip[i][k]);
            add(cut);
        }
    }
    return any;
}

bool UnProject(double wx, double wy, double wz, const double modelView[16],
               const double projection[16], const int viewport[4], double* x, double* y, double* z)
{
    double pm[16], inv[16];
    Multiply(projection, modelView, pm);
    if (!Invert(pm, inv) || viewport[2] == 0 || viewport[3] == 0)
        return false;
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
