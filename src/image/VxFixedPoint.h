#pragma once

// Fixed-point numbers with 8 fractional bits, and the 2-D matrix that carries a fixed-point
// copy of its entries for the pixel loops of the image renderer.

#include "foundation/VxMatrix3x3.h"

#include <cstdint>

class FixedPt32
{
public:
    static constexpr int32_t kOne = 256;

    constexpr FixedPt32() = default;
    static constexpr FixedPt32 FromRaw(int32_t raw)
    {
        FixedPt32 f;
        f.m_raw = raw;
        return f;
    }
    // Rounded half away from zero; values beyond the 32-bit range saturate, NaN gives 0.
    static FixedPt32 FromDouble(double value);

    constexpr int32_t Raw() const { return m_raw; }
    constexpr double ToDouble() const { return m_raw / 256.0; }

    // The quotient worked out in double precision and rounded half away from zero (saturating,
    // so a zero divisor gives the largest value of the quotient's sign, and 0 / 0 gives 0).
    FixedPt32& operator/=(const FixedPt32& divisor);

    constexpr bool operator==(const FixedPt32&) const = default;

private:
    int32_t m_raw = 0;
};

FixedPt32 operator+(const FixedPt32& a, const FixedPt32& b);
// Splits the right operand into whole and fractional parts so that a coordinate times a matrix
// entry stays inside 32 bits; exact when the right operand is a whole number.
FixedPt32 operator*(const FixedPt32& a, const FixedPt32& b);
FixedPt32 operator/(const FixedPt32& a, const FixedPt32& b);

class VxMatrix3x3FP : public VxMatrix3x3
{
public:
    VxMatrix3x3FP();
    explicit VxMatrix3x3FP(const VxMatrix3x3& m);
    VxMatrix3x3FP(const VxMatrix3x3FP& m);
    VxMatrix3x3FP& operator=(const VxMatrix3x3FP& m);

    // Recomputes the fixed-point entries from the doubles, then the projective flag.
    void UpdateMatrixData() override;

    int32_t GetFixed(int row, int column) const { return m_fixed[row][column]; }

    // How far each double entry lies from its fixed-point copy.
    VxMatrix3x3 GetTReal2FPDiffMatrix() const;

    // Maps a point through the fixed-point entries (with the projective division).
    void Apply(FixedPt32& x, FixedPt32& y) const;
    using VxMatrix3x3::Apply;

private:
    int32_t m_fixed[3][3] = {};
};
