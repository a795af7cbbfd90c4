/*
 * Implements arithmetic on 32-bit integers counting 1/256 steps, and a matrix holding such a copy
 * of its double entries. Conversion and division go through doubles and saturate, while sums and
 * products wrap. UpdateMatrixData refreshes the copy that Apply maps points through, so it must
 * follow a change to the doubles.
 */
#include "image/VxFixedPoint.h"

#include <cmath>
#include <limits>

namespace {

// Rounded half away from zero by truncating v ± 0.5, saturating where the truncation would
// leave the 32-bit range.
int32_t RoundHalfAway(double v)
{
    // NaN would fail both range tests below and reach the integer cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    const double r = std::trunc(v >= 0.0 ? v + 0.5 : v - 0.5);
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// The low 32 bits of a product, as 32-bit hardware arithmetic leaves them.
int32_t Wrap32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

} // namespace

FixedPt32 FixedPt32::FromDouble(double value)
{
    return FromRaw(RoundHalfAway(value * 256.0));
}

FixedPt32& FixedPt32::operator/=(const FixedPt32& divisor)
{
    const double q = (m_raw / 256.0) / (divisor.m_raw / 256.0) * 256.0;
    m_raw = RoundHalfAway(q);
    return *this;
}

FixedPt32 operator+(const FixedPt32& a, const FixedPt32& b)
{
    return FixedPt32::FromRaw(Wrap32(int64_t(a.Raw()) + b.Raw()));
}

FixedPt32 operator*(const FixedPt32& a, const FixedPt32& b)
{
    const int32_t ra = a.Raw();
    const int32_t rb = b.Raw();
    // With 1.5 × -0.5, ra is 384 and rb is -128, which splits into fraction 128 and whole part -1:
    // low is 192, high is -384, and the sum -192 means -0.75.
    const int32_t low = Wrap32(int64_t(ra) * (rb & 255)) >> 8;
    const int32_t high = Wrap32(int64_t(ra) * (rb >> 8));
    return FixedPt32::FromRaw(Wrap32(int64_t(low) + high));
}

FixedPt32 operator/(const FixedPt32& a, const FixedPt32& b)
{
    FixedPt32 r = a;
    r /= b;
    return r;
}

VxMatrix3x3FP::VxMatrix3x3FP()
{
    VxMatrix3x3FP::UpdateMatrixData();
}

VxMatrix3x3FP::VxMatrix3x3FP(const VxMatrix3x3& m) : VxMatrix3x3(m)
{
    VxMatrix3x3FP::UpdateMatrixData();
}

VxMatrix3x3FP::VxMatrix3x3FP(const VxMatrix3x3FP& m) : VxMatrix3x3(m)
{
    VxMatrix3x3FP::UpdateMatrixData();
}

VxMatrix3x3FP& VxMatrix3x3FP::operator=(const VxMatrix3x3FP& m)
{
    VxMatrix3x3::operator=(m);
    return *this;
}

void VxMatrix3x3FP::UpdateMatrixData()
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_fixed[i][j] = RoundHalfAway(m_data[i][j] * 256.0);
    VxMatrix3x3::UpdateMatrixData();
}

VxMatrix3x3 VxMatrix3x3FP::GetTReal2FPDiffMatrix() const
{
    VxMatrix3x3 d;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            d.Set(i, j, m_data[i][j] - m_fixed[i][j] * 0.00390625);
    return d;
}

void VxMatrix3x3FP::Apply(FixedPt32& x, FixedPt32& y) const
{
    auto entry = [this](int i, int j) { return FixedPt32::FromRaw(m_fixed[i][j]); };
    // Both results are finished before x and y are overwritten, because each needs both old
    // coordinates.
    const FixedPt32 nx = x * entry(0, 0) + y * entry(0, 1) + entry(0, 2);
    const FixedPt32 ny = x * entry(1, 0) + y * entry(1, 1) + entry(1, 2);
    if (m_projective) {
        const FixedPt32 w = x * entry(2, 0) + y * entry(2, 1) + entry(2, 2);
        x = nx / w;
        y = ny / w;
    } else {
        x = nx;
        y = ny;
    }
}
