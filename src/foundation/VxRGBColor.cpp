/*
 * Reads and writes the channels of a colour, either as 16-bit values or as fractions, with both
 * fraction accessors going through the same pair of static conversions.
 */
#include "foundation/VxRGBColor.h"

#include <cmath>

uint16_t VxRGBColor::GetChannel(Channel c) const
{
    switch (c) {
    case kRed:
        return red;
    case kGreen:
        return green;
    case kBlue:
        return blue;
    }
    // Reached only by a value that is none of the three enumerators; SetChannel ignores such a
    // value.
    return 0;
}

void VxRGBColor::SetChannel(Channel c, uint16_t value)
{
    switch (c) {
    case kRed:
        red = value;
        break;
    case kGreen:
        green = value;
        break;
    case kBlue:
        blue = value;
        break;
    }
}

double VxRGBColor::GetFraction(Channel c) const
{
    return ChannelToFraction(GetChannel(c));
}

bool VxRGBColor::SetFraction(Channel c, double fraction)
{
    uint16_t value = 0;
    if (!FractionToChannel(fraction, value)) {
        SetChannel(c, 0);
        valid = false;
        return false;
    }
    SetChannel(c, value);
    // The valid flag stays as it was, so a failure on an earlier channel is not hidden by a later
    // success.
    return true;
}

double VxRGBColor::ChannelToFraction(uint16_t value)
{
    return value / 65535.0;
}

// The range test also keeps the cast within 16 bits: 1.0 gives floor(65535.5), which is 65535.
bool VxRGBColor::FractionToChannel(double fraction, uint16_t& value)
{
    // Written so that NaN fails the test.
    if (!(fraction >= 0.0 && fraction <= 1.0))
        return false;
    // Rounding, not truncation: a stored 0.0000152590 (1 / 65535 to 6 digits) must read
    // back as 1, not 0.
    value = static_cast<uint16_t>(std::floor(fraction * 65535.0 + 0.5));
    return true;
}
