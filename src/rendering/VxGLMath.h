#pragma once
// Projection and unprojection with the graphics library's column-order matrices, as the
// utility library of GL 1.x did them (that library is not linked).

#include "foundation/VxGeometry.h"

namespace VxGLMath {

// Window position of an object point; false when it projects to infinity (w = 0).
bool Project(double x, double y, double z, const double modelView[16], const double projection[16],
             const int viewport[4], double* wx, double* wy, double* wz);
// Window-space bounds (x and y) of the part of the object-space box from lo to hi that lies
// beyond the near plane: its corners there and the points where its edges cross the plane.
// A point nearer than the near plane, or behind the eye, has no sensible window position (one
// close to the eye lands far outside the window), so the part before the plane is left out.
// False when no part of the box lies beyond the plane.
bool ProjectBox(const double lo[3], const double hi[3], const double modelView[16],
                const double projection[16], const int viewport[4], double* minX, double* minY,
                double* maxX, double* maxY);
// Object point of a window position; false when the matrices are singular.
bool UnProject(double wx, double wy, double wz, const double modelView[16],
               const double projection[16], const int viewport[4], double* x, double* y, double* z);
// out = a × b, all column order.
void Multiply(const double a[16], const double b[16], double out[16]);
bool Invert(const double m[16], double out[16]);

} // namespace VxGLMath
