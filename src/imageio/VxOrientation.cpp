/*
 * Turns an orientation number into a matrix step from stored to upright pixel positions. The
 * number is normalised first, so an unknown one acts as 1.
 */
#include "imageio/VxOrientation.h"

#include "foundation/VxMatrix3x3.h"

int VxNormaliseOrientation(int orientation)
{
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

bool VxOrientationSwapsAxes(int orientation)
{
    return VxNormaliseOrientation(orientation) >= 5;
}

void VxComposeOrientation(VxMatrix3x3& matrix, int orientation, long width, long height)
{
    // The upright position (u, v) = (a·x + b·y + c, d·x + e·y + f) of the stored (x, y).
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
    // Positions run from 0 to size - 1, so a mirrored x is (width - 1) - x.
    const double w1 = double(width) - 1.0, h1 = double(height) - 1.0;
    switch (VxNormaliseOrientation(orientation)) {
    case 2:
        a = -1, c = w1;
        break;
    case 3:
        a = -1, c = w1, e = -1, f = h1;
        break;
    case 4:
        e = -1, f = h1;
        break;
    case 5:
        a = 0, b = 1, d = 1, e = 0;
        break;
    case 6:
        // For a picture stored 4 × 3, h1 is 2: the stored (0, 0) goes to (2, 0), the top right
        // corner of the upright 3 × 4 picture.
        a = 0, b = -1, c = h1, d = 1, e = 0;
        break;
    case 7:
        a = 0, b = -1, c = h1, d = -1, e = 0, f = w1;
        break;
    case 8:
        a = 0, b = 1, d = -1, e = 0, f = w1;
        break;
    default:
        return;
    }
    VxMatrix3x3 step;
    step.Set(0, 0, a);
    step.Set(0, 1, b);
    step.Set(0, 2, c);
    step.Set(1, 0, d);
    step.Set(1, 1, e);
    step.Set(1, 2, f);
    matrix.MultBy(step, true);
}
