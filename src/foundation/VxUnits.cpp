/*
 * Converts lengths to and from inches, with a separate case for each unit that needs scaling.
 */
#include "foundation/VxUnits.h"

#include <cmath>

double Units2Inches(double value, int32_t unit, double resolution)
{
    switch (unit) {
    case kCentimeters:
        return value / 2.54;
    case kMillimeters:
        return value / 25.4;
    case kPixels:
        return resolution > 0 ? value / resolution : value;
    default:
        return value;
    }
}

double Inches2Units(double inches, int32_t unit, double resolution)
{
    switch (unit) {
    case kCentimeters:
        return inches * 2.54;
    case kMillimeters:
        return inches * 25.4;
    case kPixels:
        // 1.1 inches at 100 comes out as 110.00000000000001, which without the subtraction would
        // round up to 111.
        return std::ceil(inches * resolution - 1e-9);
    default:
        return inches;
    }
}
