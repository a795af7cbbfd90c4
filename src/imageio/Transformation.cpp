/*
 * Turns a scale and a move into matrices, in floating point and in 16.16 fixed point, and maps
 * points through the latter. Fixed-point sums and products are computed in 64 bits and clamped, so
 * a result out of range sticks at the limit instead of wrapping. GetTransformationQTMatrix starts
 * from the identity, scales, then moves, and that order matters because each step acts on the
 * result of the one before.
 */
#include "imageio/Transformation.h"

#include <cmath>
#include <limits>

// One is 65536, so 1.5 gives 98304. The range runs from -32768 to just under 32768; 40000
// therefore saturates.
VxFixed X2Fix(double value)
{
    // NaN fails both limit tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    const double scaled = std::round(value * 65536.0);
    if (scaled >= static_cast<double>(std::numeric_limits<VxFixed>::max()))
        return std::numeric_limits<VxFixed>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<VxFixed>::min()))
        return std::numeric_limits<VxFixed>::min();
    return static_cast<VxFixed>(scaled);
}

double Fix2X(VxFixed value)
{
    return value / 65536.0;
}

namespace {

// 16.16 product with rounding, saturated.
VxFixed FixMul(VxFixed a, VxFixed b)
{
    // Adding half a unit before the shift rounds to nearest: 1.5 times 2.0 is 98304 * 131072,
    // which shifts down to 196608, or 3.0.
    const int64_t p = (int64_t(a) * int64_t(b) + (int64_t(1) << 15)) >> 16;
    if (p > std::numeric_limits<VxFixed>::max())
        return std::numeric_limits<VxFixed>::max();
    if (p < std::numeric_limits<VxFixed>::min())
        return std::numeric_limits<VxFixed>::min();
    return static_cast<VxFixed>(p);
}

VxFixed FixAdd(VxFixed a, VxFixed b)
{
    const int64_t s = int64_t(a) + int64_t(b);
    if (s > std::numeric_limits<VxFixed>::max())
        return std::numeric_limits<VxFixed>::max();
    if (s < std::numeric_limits<VxFixed>::min())
        return std::numeric_limits<VxFixed>::min();
    return static_cast<VxFixed>(s);
}

} // namespace

void SetIdentityMatrix(VxFixedMatrix* matrix)
{
    *matrix = VxFixedMatrix();
    for (int i = 0; i < 3; ++i)
        matrix->m[i][i] = 0x10000;
}

void ScaleMatrix(VxFixedMatrix* matrix, VxFixed sx, VxFixed sy, VxFixed aboutX, VxFixed aboutY)
{
    // Moves the fixed point to the origin, scales, and moves back. Scaling by 2 about 10 takes 12
    // to 2, then 4, then 14.
    TranslateMatrix(matrix, -aboutX, -aboutY);
    // Whole rows are scaled, translation column included, so an earlier move grows with the scale.
    for (int c = 0; c < 3; ++c) {
        matrix->m[0][c] = FixMul(matrix->m[0][c], sx);
        matrix->m[1][c] = FixMul(matrix->m[1][c], sy);
    }
    TranslateMatrix(matrix, aboutX, aboutY);
}

void TranslateMatrix(VxFixedMatrix* matrix, VxFixed dx, VxFixed dy)
{
    // The last row is (0, 0, 1), so only the translation column moves.
    matrix->m[0][2] = FixAdd(matrix->m[0][2], dx);
    matrix->m[1][2] = FixAdd(matrix->m[1][2], dy);
}

void TransformFixedPoint(const VxFixedMatrix& matrix, VxFixed* x, VxFixed* y)
{
    // Both results are computed before either is stored, because y still needs the old x.
    const VxFixed nx =
        FixAdd(FixAdd(FixMul(matrix.m[0][0], *x), FixMul(matrix.m[0][1], *y)), matrix.m[0][2]);
    const VxFixed ny =
        FixAdd(FixAdd(FixMul(matrix.m[1][0], *x), FixMul(matrix.m[1][1], *y)), matrix.m[1][2]);
    *x = nx;
    *y = ny;
}

Transformation::Transformation(float scaleX, float scaleY, float moveX, float moveY)
    : m_scaleX(scaleX), m_scaleY(scaleY), m_moveX(moveX), m_moveY(moveY)
{}

Transformation::Transformation(const VxMatrix3x3& matrix)
    : m_scaleX(static_cast<float>(matrix.Get(0, 0))),
      m_scaleY(static_cast<float>(matrix.Get(1, 1))),
      m_moveX(static_cast<float>(matrix.Get(0, 2))),
      m_moveY(static_cast<float>(matrix.Get(1, 2)))
{}

bool Transformation::operator==(const Transformation& other) const
{
    return m_scaleX == other.m_scaleX && m_scaleY == other.m_scaleY && m_moveX == other.m_moveX &&
           m_moveY == other.m_moveY;
}

void Transformation::SetMovement(float moveX, float moveY)
{
    m_moveX = moveX;
    m_moveY = moveY;
}

VxMatrix3x3FP Transformation::GetMatrix() const
{
    VxMatrix3x3 m;
    m.Scale(m_scaleX, m_scaleY, true);
    m.Translate(m_moveX, m_moveY, false);
    return VxMatrix3x3FP(m);
}

VxFixedMatrix Transformation::GetTransformationQTMatrix() const
{
    VxFixedMatrix m;
    SetIdentityMatrix(&m);
    // Scaling before the move keeps the move unscaled: scale 2 and move 5 take 10 to 25, not 30.
    ScaleMatrix(&m, X2Fix(m_scaleX), X2Fix(m_scaleY), 0, 0);
    TranslateMatrix(&m, X2Fix(m_moveX), X2Fix(m_moveY));
    return m;
}

bool WholeMove(const VxMatrix3x3& m, long* dx, long* dy)
{
    if (m.IsProjective() || m.Get(0, 0) != 1.0 || m.Get(1, 1) != 1.0 || m.Get(0, 1) != 0.0 ||
        m.Get(1, 0) != 0.0)
        return false;
    const double x = m.Get(0, 2), y = m.Get(1, 2);
    // A fraction, NaN or infinity is refused here, and the limit keeps the value within a 32-bit
    // long. On false, dx and dy stay unwritten.
    if (x != std::floor(x) || y != std::floor(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9)
        return false;
    *dx = long(x);
    *dy = long(y);
    return true;
}
