/*
 * Builds, combines, inverts and applies 3 x 3 transforms of plane points. Rotation, scaling and
 * translation each fill a helper matrix that starts as the identity and hand it to MultBy, which
 * forms the product and refreshes the flag telling whether the last row differs from 0, 0, 1. The
 * point-mapping Apply overloads read that flag to decide whether to divide by the homogeneous
 * coordinate, so code that writes entries directly has to call UpdateMatrixData before mapping
 * points.
 */
#include "foundation/VxMatrix3x3.h"

#include <cmath>

namespace {

constexpr double kMatrix3EqualEpsilon = 1e-10;
constexpr double kMatrix3SingularDeterminant = 1e-10;

} // namespace

VxMatrix3x3::VxMatrix3x3() : m_data{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}
{
    // An override in a derived class is not reached while the base part is being built, so such a
    // class has to refresh its own derived state.
    VxMatrix3x3::UpdateMatrixData();
}

VxMatrix3x3::VxMatrix3x3(const VxMatrix3x3& other)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_data[i][j] = other.m_data[i][j];
    VxMatrix3x3::UpdateMatrixData();
}

VxMatrix3x3& VxMatrix3x3::operator=(const VxMatrix3x3& other)
{
    if (this != &other) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m_data[i][j] = other.m_data[i][j];
        UpdateMatrixData();
    }
    return *this;
}

void VxMatrix3x3::UpdateMatrixData()
{
    // The test is exact: a last entry of 1 + 1e-15 already selects the dividing path in Apply.
    m_projective = m_data[2][0] != 0.0 || m_data[2][1] != 0.0 || m_data[2][2] != 1.0;
}

void VxMatrix3x3::Set(int row, int column, double value)
{
    // Both indices must lie in 0 to 2, as they go straight into the array.
    m_data[row][column] = value;
    UpdateMatrixData();
}

bool VxMatrix3x3::operator==(const VxMatrix3x3& other) const
{
    // The negated comparison makes a NaN entry unequal, even to itself.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!(std::fabs(m_data[i][j] - other.m_data[i][j]) < kMatrix3EqualEpsilon))
                return false;
    return true;
}

void VxMatrix3x3::Apply(double& x, double& y) const
{
    // Both sums are finished before x is overwritten, because ny and w still need the old x.
    const double nx = m_data[0][0] * x + m_data[0][1] * y + m_data[0][2];
    const double ny = m_data[1][0] * x + m_data[1][1] * y + m_data[1][2];
    if (m_projective) {
        const double w = m_data[2][0] * x + m_data[2][1] * y + m_data[2][2];
        x = nx / w;
        y = ny / w;
    } else {
        x = nx;
        y = ny;
    }
}

void VxMatrix3x3::Apply(float& x, float& y) const
{
    const double dx = x;
    const double dy = y;
    // The sums run in double and are narrowed only once complete, which limits the rounding error.
    const float nx = static_cast<float>(m_data[0][0] * dx + m_data[0][1] * dy + m_data[0][2]);
    const float ny = static_cast<float>(m_data[1][0] * dx + m_data[1][1] * dy + m_data[1][2]);
    if (m_projective) {
        const float w = static_cast<float>(m_data[2][0] * dx + m_data[2][1] * dy + m_data[2][2]);
        x = nx / w;
        y = ny / w;
    } else {
        x = nx;
        y = ny;
    }
}

VxPoint<double> VxMatrix3x3::operator*(const VxPoint<double>& p) const
{
    VxPoint<double> r = p;
    Apply(r.x, r.y);
    return r;
}

VxRect<double> VxMatrix3x3::Apply(VxRect<double>& r) const
{
    Apply(r.left, r.top);
    Apply(r.right, r.bottom);
    // A quarter turn by RotateRad takes corners (0, 0) and (2, 1) to (0, 0) and (1, -2), so top
    // and bottom must be swapped.
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

VxRect<double> VxMatrix3x3::Apply(VxRect<long>& r) const
{
    VxRect<double> d = convertRect<double>(r);
    Apply(d);
    // The caller's rectangle gets rounded coordinates while the result keeps the fractions: an
    // edge mapped to 1.5 is stored as 2 and returned as 1.5.
    r = convertRect<long>(d);
    return d;
}

void VxMatrix3x3::MultBy(const VxMatrix3x3& m, bool before)
{
    const auto& a = before ? m_data : m.m_data;
    const auto& b = before ? m.m_data : m_data;
    // The product needs its own storage, since one factor is m_data itself and m may be this same
    // matrix.
    double p[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_data[i][j] = p[i][j];
    UpdateMatrixData();
}

VxMatrix3x3& VxMatrix3x3::operator*=(const VxMatrix3x3& m)
{
    MultBy(m, true);
    return *this;
}

void VxMatrix3x3::RotateRad(double angle, bool before)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    VxMatrix3x3 r;
    r.m_data[0][0] = c;
    // With this sign a quarter turn takes (1, 0) to (0, -1).
    r.m_data[0][1] = s;
    r.m_data[1][0] = -s;
    r.m_data[1][1] = c;
    MultBy(r, before);
}

void VxMatrix3x3::RotateDeg(double angle, bool before)
{
    RotateRad(angle / 180.0 * 3.141592653589793, before);
}

void VxMatrix3x3::Scale(double sx, double sy, bool before)
{
    VxMatrix3x3 s;
    // On a matrix that translates x by 10, a factor of 2 maps x = 1 to 12 with before set, and to
    // 22 without.
    s.m_data[0][0] = sx;
    s.m_data[1][1] = sy;
    MultBy(s, before);
}

void VxMatrix3x3::Translate(double dx, double dy, bool before)
{
    VxMatrix3x3 t;
    t.m_data[0][2] = dx;
    t.m_data[1][2] = dy;
    MultBy(t, before);
}

bool VxMatrix3x3::Inverse()
{
    const auto& a = m_data;
    const double det = a[0][0] * a[1][1] * a[2][2] + a[0][1] * a[1][2] * a[2][0] +
                       a[0][2] * a[1][0] * a[2][1] - a[0][1] * a[1][0] * a[2][2] -
                       a[2][0] * a[1][1] * a[0][2] - a[0][0] * a[1][2] * a[2][1];
    // The negated test also refuses a NaN determinant.
    if (!(std::fabs(det) >= kMatrix3SingularDeterminant))
        return false;
    // The adjugate (transposed cofactors) is collected apart, because a refers to m_data and every
    // entry is read again below.
    double inv[3][3];
    inv[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    inv[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    inv[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    inv[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    inv[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    inv[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    inv[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    inv[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    inv[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double v = inv[i][j] / det;
            // A negative zero would print as "-0" in stored files.
            m_data[i][j] = (v == 0.0) ? 0.0 : v;
        }
    UpdateMatrixData();
    return true;
}

void VxMatrix3x3::GetScaleFactors(double* sx, double* sy) const
{
    // Subtracting the mapped origin cancels the translation. The factors are lengths, so a
    // mirroring scale of -2 reports 2; a null pointer skips its axis.
    double ox = 0.0, oy = 0.0;
    Apply(ox, oy);
    if (sx) {
        double x = 1.0, y = 0.0;
        Apply(x, y);
        *sx = std::hypot(x - ox, y - oy);
    }
    if (sy) {
        double x = 0.0, y = 1.0;
        Apply(x, y);
        *sy = std::hypot(x - ox, y - oy);
    }
}

bool VxMatrix3x3::IsTranslationOnly() const
{
    double tx = 0.0, ty = 0.0;
    Apply(tx, ty);
    // The origin's image gives the only translation this matrix could be; any rotation, scale or
    // projective part then fails the comparison.
    VxMatrix3x3 t;
    t.Translate(tx, ty, true);
    return *this == t;
}
