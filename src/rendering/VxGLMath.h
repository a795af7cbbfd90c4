#pragma once
// Projection and unprojection with the graphics library's column-order matrices, as the
// utility library of GL 1.x did them (that library is not linked).

#include "foundation/VxGeometry.h"

namespace VxGLMath {

// Window position of an object point; false when it projects to infinity (w = 0).
bool Project(double x, double y, double z, const double modelView[16], const double projection[16],
             const int viewport[4], double* wx, double* wy, double* wz);
// The part of the object-space box from lo to hi that is in view: inside the near plane and
// the sides of the view volume (the far plane aside). window gets its window-space bounds and
// object its object-space bounds in x and y, each as min x, min y, max x, max y. A point before
// the near plane, or behind the eye, has no sensible window position (one close to the eye
// lands far outside the window), and a part outside the window is not drawn. False when no
// part is in view.
bool ProjectBox(const double lo[3], const double hi[3], const double modelView[16],
                const double projection[16], const int viewport[4], double window[4],
                double object[4]);
// Object point of a window position; false when the matrices are singular.
bool UnProject(double wx, double wy, double wz, const double modelView[16],
               const double projection[16], const int viewport[4], double* x, double* y, double* z);
// out = a × b, all column order.
void Multiply(const double a[16], const double b[16], double out[16]);
bool Invert(const double m[16], double out[16]);

} // namespace VxGLMath
