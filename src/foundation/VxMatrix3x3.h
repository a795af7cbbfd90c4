#pragma once

// 2-D homogeneous transform. Points are column vectors multiplied on the right, so the
// translation sits in the last column, and A x B applies B first.

#include "foundation/VxGeometry.h"

class VxMatrix3x3
{
public:
    VxMatrix3x3();
    VxMatrix3x3(const VxMatrix3x3& other);
    VxMatrix3x3& operator=(const VxMatrix3x3& other);
    virtual ~VxMatrix3x3() = default;

    // Recomputes what derives from the entries; every change of an entry ends with it.
    virtual void UpdateMatrixData();

    double Get(int row, int column) const { return m_data[row][column]; }
    void Set(int row, int column, double value);
    bool IsProjective() const { return m_projective; }

    // Entries equal within 1e-10.
    bool operator==(const VxMatrix3x3& other) const;

    void Apply(double& x, double& y) const;
    void Apply(float& x, float& y) const;
    VxPoint<double> operator*(const VxPoint<double>& p) const;
    // Maps the two corners only and reorders them; this is not the bounding box of the
    // four mapped corners once the matrix rotates.
    VxRect<double> Apply(VxRect<double>& r) const;
    VxRect<double> Apply(VxRect<long>& r) const;

    // before: this = this x m (m acts first); otherwise this = m x this.
    void MultBy(const VxMatrix3x3& m, bool before);
    VxMatrix3x3& operator*=(const VxMatrix3x3& m);

    void RotateRad(double angle, bool before);
    void RotateDeg(double angle, bool before);
    void Scale(double sx, double sy, bool before);
    void Translate(double dx, double dy, bool before);

    // False, with the matrix unchanged, when the matrix is singular.
    bool Inverse();

    void GetScaleFactors(double* sx, double* sy) const;
    bool IsTranslationOnly() const;

protected:
    double m_data[3][3];
    bool m_projective = false;
};
