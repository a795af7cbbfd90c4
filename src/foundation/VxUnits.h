#pragma once
// Lengths in the units a user picks: documents store inches, fields and popups show any of these.

#include <cstdint>

enum UnitTypes : int32_t
{
    kInches = 1,
    kCentimeters = 2,
    kMillimeters = 3,
    kPixels = 4,
};

// Pixels count only with a resolution (pixels per inch) above 0; other unknown units pass
// through unchanged.
double Units2Inches(double value, int32_t unit, double resolution);
// Pixels are rounded up, but a product that is whole up to rounding noise stays as it is.
double Inches2Units(double inches, int32_t unit, double resolution);
