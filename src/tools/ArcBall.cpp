/*
 * Turns mouse drags into a view's orientation. A press freezes the rotation held so far and the
 * sphere point under the mouse; each later drag builds the whole turn from those two afresh, so
 * nothing accumulates between mouse moves. Both points are scaled by the bounds, which must
 * therefore fit the view before the press. The result is kept twice: as the matrix the next press
 * starts from, and as a float copy that callers read.
 */
#include "tools/ArcBall.h"

#include <cmath>

ArcBall_t::ArcBall_t(float width, float height)
{
    SetBounds(width, height);
    SetCurrentRotation(VxMatrix4x4());
}

void ArcBall_t::SetBounds(float width, float height)
{
    // Width 101 gives 0.02, so pixel 0 maps to -1, pixel 50 to 0 and pixel 100 to 1.
    m_adjustWidth = 1.0f / ((width - 1.0f) * 0.5f);
    m_adjustHeight = 1.0f / ((height - 1.0f) * 0.5f);
}

VxPoint3d<double> ArcBall_t::MapToSphere(const VxPoint<double>& point) const
{
    const double x = point.x * m_adjustWidth - 1.0;
    const double y = 1.0 - point.y * m_adjustHeight;
    // The squared distance from the centre. The same float is tested and subtracted below, so the
    // root never gets a negative argument.
    const float length = float(x * x + y * y);
    if (length > 1.0f) {
        const double norm = 1.0 / std::sqrt(double(length));
        return VxPoint3d<double>(x * norm, y * norm, 0.0);
    }
    return VxPoint3d<double>(x, y, std::sqrt(1.0 - double(length)));
}

void ArcBall_t::click(const VxPoint<double>& point)
{
    m_lastRotation = m_thisRotation;
    m_start = MapToSphere(point);
}

void ArcBall_t::drag(const VxPoint<double>& point, Tuple4f_t& rotation)
{
    rotation = Tuple4f_t();
    // A view under two pixels a side has no sphere: its factors are not finite.
    if (!std::isfinite(m_adjustWidth) || !std::isfinite(m_adjustHeight) || m_adjustWidth <= 0 ||
        m_adjustHeight <= 0)
        return;
    m_end = MapToSphere(point);
    // Cross and dot product form a quaternion that turns by twice the angle between the points:
    // (0,0,1) to (1,0,0) gives (0,1,0) with w 0, a half turn about y.
    const VxPoint3d<double> p(m_start.y * m_end.z - m_start.z * m_end.y,
                              m_start.z * m_end.x - m_start.x * m_end.z,
                              m_start.x * m_end.y - m_start.y * m_end.x);
    if (float(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z)) > 1e-10f) {
        rotation.x = float(p.x);
        rotation.y = float(p.y);
        rotation.z = float(p.z);
        rotation.w = float(m_start.x * m_end.x + m_start.y * m_end.y + m_start.z * m_end.z);
    }
    const double x = rotation.x;
    const double y = rotation.y;
    const double z = rotation.z;
    const double w = rotation.w;
    const double n = x * x + y * y + z * z + w * w;
    // Coinciding points leave the quaternion zero; s is then 0 and rows the identity, which brings
    // back the rotation of the press.
    const double s = n > 0 ? 2.0 / n : 0.0;
    const double xs = x * s, ys = y * s, zs = z * s;
    const double wx = w * xs, wy = w * ys, wz = w * zs;
    const double xx = x * xs, xy = x * ys, xz = x * zs;
    const double yy = y * ys, yz = y * zs, zz = z * zs;
    // The transpose of the usual column-vector rotation.
    const double rows[3][3] = {{1 - (yy + zz), xy + wz, xz - wy},
                               {xy - wz, 1 - (xx + zz), yz + wx},
                               {xz + wy, yz - wx, 1 - (xx + yy)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_thisRotation.Set(r, c, rows[r][c]);
    m_thisRotation.MultBy(m_lastRotation, true);

    // Read before the loop below overwrites it. The nine squares of a pure rotation sum to 3,
    // giving scale 1.
    double squares = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            squares += double(m_transform[r * 4 + c]) * double(m_transform[r * 4 + c]);
    const double scale = std::sqrt(squares / 3.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_transform[r * 4 + c] = float(m_thisRotation.Get(r, c) * scale);
}

VxMatrix4x4 ArcBall_t::GetCurrentRotation() const
{
    VxMatrix4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.Set(r, c, double(m_transform[r * 4 + c]));
    return m;
}

void ArcBall_t::SetCurrentRotation(const VxMatrix4x4& m)
{
    // The next click copies m_thisRotation here, so m becomes the base of later drags.
    m_lastRotation = VxMatrix4x4();
    m_thisRotation = m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_transform[r * 4 + c] = float(m.Get(r, c));
}
