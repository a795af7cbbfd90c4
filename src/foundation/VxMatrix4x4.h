#pragma once

// 3-D homogeneous transform, rows stored one after another. Points are column vectors, so the
// graphics library (column-major) receives the transpose.

#include "foundation/VxGeometry.h"

class VxMatrix4x4
{
public:
    VxMatrix4x4();

    void Reset();

    double Get(int row, int column) const { return m_data[row][column]; }
    void Set(int row, int column, double value) { m_data[row][column] = value; }
    // The 16 entries row by row, for handing a transposed matrix to the graphics library.
    const double* Data() const { return &m_data[0][0]; }

    // Entries equal within 1e-10.
    bool operator==(const VxMatrix4x4& other) const;

    // Maps through the upper three rows; there is no division by w.
    VxPoint3d<double> operator*(const VxPoint3d<double>& p) const;

    void Transpose();

    // before: this = this x m (m acts first); otherwise this = m x this.
    void MultBy(const VxMatrix4x4& m, bool before);

    void RotateAroundXAxis(double angle, bool before);
    void RotateAroundYAxis(double angle, bool before);
    void RotateAroundZAxis(double angle, bool before);
    void Scale(double sx, double sy, double sz, bool before);
    void Translate(double dx, double dy, double dz, bool before);

    // False, with the matrix unchanged, when the matrix is singular.
    bool Inverse();

private:
    double m_data[4][4];
};
