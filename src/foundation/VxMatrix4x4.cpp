/*
 * Builds, combines, inverts and applies 4 x 4 transforms of points in space. Each rotation,
 * scaling and translation starts from an identity helper, changes the few entries it needs and
 * lets MultBy put it on the chosen side of the current matrix. Mapping a point uses the top three
 * rows only, whereas multiplication, transposition, comparison and inversion work on all sixteen
 * entries.
 */
#include "foundation/VxMatrix4x4.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kMatrix4EqualEpsilon = 1e-10;
constexpr double kMatrix4SingularDeterminant = 1e-10;

} // namespace

VxMatrix4x4::VxMatrix4x4()
{
    // The transform builders below rely on this identity start, since they set only the entries
    // that differ from it.
    Reset();
}

void VxMatrix4x4::Reset()
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_data[i][j] = (i == j) ? 1.0 : 0.0;
}

bool VxMatrix4x4::operator==(const VxMatrix4x4& other) const
{
    // Entries that differ by 1e-10 or more, or that are NaN, make the matrices unequal.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(m_data[i][j] - other.m_data[i][j]) < kMatrix4EqualEpsilon))
                return false;
    return true;
}

VxPoint3d<double> VxMatrix4x4::operator*(const VxPoint3d<double>& p) const
{
    const auto& a = m_data;
    // The point counts as having a fourth coordinate of 1, so the last column is added as the
    // translation. There is no division by a homogeneous coordinate, and the fourth row has no
    // influence.
    return VxPoint3d<double>(a[0][0] * p.x + a[0][1] * p.y + a[0][2] * p.z + a[0][3],
                             a[1][0] * p.x + a[1][1] * p.y + a[1][2] * p.z + a[1][3],
                             a[2][0] * p.x + a[2][1] * p.y + a[2][2] * p.z + a[2][3]);
}

void VxMatrix4x4::Transpose()
{
    // Only pairs above the diagonal are visited; running j over the full range would swap each
    // pair twice and restore the matrix.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(m_data[i][j], m_data[j][i]);
}

void VxMatrix4x4::MultBy(const VxMatrix4x4& m, bool before)
{
    // With before set the product is this x m, so m acts on a point first; otherwise m acts last.
    const auto& a = before ? m_data : m.m_data;
    const auto& b = before ? m.m_data : m_data;
    // Results go to a separate array because one factor is m_data, which must stay intact until
    // the last sum.
    double p[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            p[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_data[i][j] = p[i][j];
}

void VxMatrix4x4::RotateAroundXAxis(double angle, bool before)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    VxMatrix4x4 r;
    r.m_data[1][1] = c;
    // A quarter turn takes (0, 1, 0) to (0, 0, 1).
    r.m_data[1][2] = -s;
    r.m_data[2][1] = s;
    r.m_data[2][2] = c;
    MultBy(r, before);
}

void VxMatrix4x4::RotateAroundYAxis(double angle, bool before)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    VxMatrix4x4 r;
    r.m_data[0][0] = c;
    // A quarter turn takes (0, 0, 1) to (1, 0, 0).
    r.m_data[0][2] = s;
    r.m_data[2][0] = -s;
    r.m_data[2][2] = c;
    MultBy(r, before);
}

// Same sense as the 2-D rotation and opposite to the X and Y rotations; stored scenes rely on it.
void VxMatrix4x4::RotateAroundZAxis(double angle, bool before)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    VxMatrix4x4 r;
    r.m_data[0][0] = c;
    // A quarter turn takes (1, 0, 0) to (0, -1, 0).
    r.m_data[0][1] = s;
    r.m_data[1][0] = -s;
    r.m_data[1][1] = c;
    MultBy(r, before);
}

void VxMatrix4x4::Scale(double sx, double sy, double sz, bool before)
{
    VxMatrix4x4 s;
    s.m_data[0][0] = sx;
    s.m_data[1][1] = sy;
    s.m_data[2][2] = sz;
    MultBy(s, before);
}

void VxMatrix4x4::Translate(double dx, double dy, double dz, bool before)
{
    VxMatrix4x4 t;
    // The offsets are added unchanged when this acts last; with before set, the existing rotation
    // and scale act on them too.
    t.m_data[0][3] = dx;
    t.m_data[1][3] = dy;
    t.m_data[2][3] = dz;
    MultBy(t, before);
}

bool VxMatrix4x4::Inverse()
{
    const auto& a = m_data;
    // 2 x 2 minors of the top two rows (s) and of the bottom two rows (c).
    const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Laplace expansion: each top minor is paired with the bottom minor of the other two columns.
    // The limit on the result is absolute, so a scale of 0.0001 on all three axes (determinant
    // 1e-12) is refused and the matrix stays as it was.
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The negated test also refuses a NaN determinant.
    if (!(std::fabs(det) >= kMatrix4SingularDeterminant))
        return false;
    // Each entry is a signed 3 x 3 cofactor, already transposed and built from the shared minors:
    // the first two columns use the bottom-row minors c, the last two the top-row minors s. The
    // entries are still read through a, so m_data is overwritten only afterwards.
    double inv[4][4];
    inv[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    inv[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    inv[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    inv[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    inv[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    inv[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    inv[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    inv[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    inv[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    inv[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    inv[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    inv[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    inv[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    inv[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    inv[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    inv[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const double v = inv[i][j] / det;
            // A negative zero would print as "-0" in stored files.
            m_data[i][j] = (v == 0.0) ? 0.0 : v;
        }
    return true;
}
