#pragma once

// The scale and move with which a reader places a frame in its target, and the 16.16
// fixed-point matrix in which the still and movie drawing services take the same mapping.

#include "image/VxFixedPoint.h"

#include <cstdint>

// A 16.16 fixed-point number.
using VxFixed = int32_t;

// Rounds to the nearest 16.16 value, saturating at the type's limits (NaN gives 0).
VxFixed X2Fix(double value);
double Fix2X(VxFixed value);

// A 2-D affine matrix in 16.16 fixed point, acting on column vectors like VxMatrix3x3: the
// translation is the third column; the last row stays (0, 0, 1).
struct VxFixedMatrix
{
    VxFixed m[3][3] = {};
};

void SetIdentityMatrix(VxFixedMatrix* matrix);
// The scale about (aboutX, aboutY) acts after what the matrix did so far.
void ScaleMatrix(VxFixedMatrix* matrix, VxFixed sx, VxFixed sy, VxFixed aboutX, VxFixed aboutY);
// The translation acts after what the matrix did so far.
void TranslateMatrix(VxFixedMatrix* matrix, VxFixed dx, VxFixed dy);
// Maps a point given in 16.16 in place.
void TransformFixedPoint(const VxFixedMatrix& matrix, VxFixed* x, VxFixed* y);

// The whole-pixel move of a matrix that only moves, or false.
bool WholeMove(const VxMatrix3x3& m, long* dx, long* dy);

class Transformation
{
public:
    Transformation() = default;
    Transformation(float scaleX, float scaleY, float moveX, float moveY);
    // Keeps the diagonal as the scales and the translation column as the moves; rotation and
    // shear are dropped.
    explicit Transformation(const VxMatrix3x3& matrix);

    // NaN in either operand makes them unequal, also with themselves.
    bool operator==(const Transformation& other) const;
    bool operator!=(const Transformation& other) const { return !(*this == other); }

    void SetMovement(float moveX, float moveY);

    // Scale first, then the move.
    VxMatrix3x3FP GetMatrix() const;
    VxFixedMatrix GetTransformationQTMatrix() const;

    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_moveX = 0.0f;
    float m_moveY = 0.0f;
};
