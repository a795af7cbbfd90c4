#pragma once

// The size-keeping depth transform of one placed surface. A point given depth moves along the
// line from the centre camera through its place on the picture plane, so that the centre view
// sees it exactly where the flat picture had it; only the shifted side cameras see parallax.
//
// The coordinates mapped are a surface's uniform space (x and y 0..1 across the picture, z the
// depth value) or a sub-frame of it. The placement is approximated by an axis-aligned
// scale-and-translation W = (Sx x + Ox Sx, Sy y + Oy Sy, Sz z + Oz) measured from the reference
// point, with the camera at (0, 0, D). The eight values are kept in single precision: the
// patches map thousands of vertices with them and their results go to float buffers.

#include "foundation/VxGeometry.h"
#include "foundation/VxMatrix4x4.h"

class AntiProjectionCalculator
{
public:
    // Identity placement at a viewing distance of 10000: depths shrink slightly, x and y stay
    // almost unchanged.
    AntiProjectionCalculator();
    AntiProjectionCalculator(const VxMatrix4x4& placement, const VxPoint3d<double>& reference,
                             const VxPoint3d<double>& probe, double viewingDistance);

    // Sets every value but the last lateral factor.
    void Initialize(VxMatrix4x4 placement, const VxPoint3d<double>& reference,
                    const VxPoint3d<double>& probe, double viewingDistance);

    // The axis-aligned approximation of m: no rotation, m's axis lengths, and centre mapped
    // exactly where m maps it.
    static VxMatrix4x4 GetSclaeAndTranslationByCenter(const VxMatrix4x4& m,
                                                      const VxPoint3d<double>& centre);

    // Maps a point of uniform space at that depth to its anti-projected place; for flat
    // objects, whose points share one depth. Sets the last factor.
    VxMatrix4x4 GetMatrixForDepth(double depth);

    // Re-expresses the calculator for a sub-frame: uniform = offset + scale x local.
    void LocalScaleAndTrans(VxSize<float> scale, VxSize<float> offset);

    // Moves the ends of the ray from p to q that lie behind the camera to just in front of it.
    void MoveRayToCameraFront(VxPoint3d<double>& p, VxPoint3d<double>& q) const;

    // All eight values equal (a NaN makes two calculators unequal).
    bool operator==(const AntiProjectionCalculator& other) const;

    // --- the mappings, in parts, as the patches apply them per vertex (defined below, so
    // that the loops over every map pixel inline them)
    float ForwardDepth(float depth) const;
    float InverseDepth(float z) const;
    // The lateral factor of an anti-projected z; stored as the last factor.
    float LateralFactor(float z);
    void ForwardLateral(float z, float& x, float& y);
    void InverseLateral(float z, float& x, float& y);

    // Uniform (x, y, depth) to anti-projected, and back.
    VxPoint3d<double> Forward(const VxPoint3d<double>& uniform);
    VxPoint3d<double> Inverse(const VxPoint3d<double>& antiProjected);

    float GetViewingDistance() const { return m_values[kD]; }
    float GetZScale() const { return m_values[kSz]; }
    float GetZOffset() const { return m_values[kOz]; }
    float GetXOffset() const { return m_values[kOx]; }
    float GetYOffset() const { return m_values[kOy]; }
    float GetLastFactor() const { return m_values[kF]; }

private:
    enum
    {
        kD,
        kID,
        kOz,
        kSz,
        kOx,
        kOy,
        kQ,
        kF,
        kCount
    };
    float m_values[kCount] = {};
};

inline float AntiProjectionCalculator::ForwardDepth(float depth) const
{
    const float q = m_values[kQ];
    return (q + depth) * m_values[kD] / (depth * m_values[kSz] + m_values[kOz] + m_values[kD]) - q;
}

inline float AntiProjectionCalculator::InverseDepth(float z) const
{
    const float q = m_values[kQ];
    return (z + q) * m_values[kD] / (m_values[kD] - z * m_values[kSz] - m_values[kOz]) - q;
}

inline float AntiProjectionCalculator::LateralFactor(float z)
{
    m_values[kF] = (-z * m_values[kSz] - m_values[kOz]) * m_values[kID];
    return m_values[kF];
}

inline void AntiProjectionCalculator::ForwardLateral(float z, float& x, float& y)
{
    const float f = LateralFactor(z);
    x = x + (m_values[kOx] + x) * f;
    y = y + (m_values[kOy] + y) * f;
}

inline void AntiProjectionCalculator::InverseLateral(float z, float& x, float& y)
{
    const float f = LateralFactor(z);
    const float g = 1.0f / (f + 1.0f);
    x = (x - f * m_values[kOx]) * g;
    y = (y - f * m_values[kOy]) * g;
}
