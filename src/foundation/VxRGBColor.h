#pragma once

// The colour value of the settings and colour pickers: three 16-bit channels and a flag
// telling whether it holds a colour at all. Stored forms keep each channel as a fraction of
// 65535; the fraction accessors below are the one place that maps between the two.

#include <cstdint>

class VxRGBColor
{
public:
    enum Channel
    {
        kRed,
        kGreen,
        kBlue
    };

    constexpr VxRGBColor() = default;
    constexpr VxRGBColor(uint16_t r, uint16_t g, uint16_t b)
        : red(r), green(g), blue(b), valid(true)
    {}

    static const VxRGBColor White;
    static const VxRGBColor Black;
    static const VxRGBColor Red;
    static const VxRGBColor Green;
    static const VxRGBColor Blue;
    static const VxRGBColor Uninitialized;

    uint16_t GetChannel(Channel c) const;
    void SetChannel(Channel c, uint16_t value);

    // channel / 65535.
    double GetFraction(Channel c) const;
    // A fraction within 0..1 sets the channel to the nearest 16-bit value, so every channel
    // survives a trip through its fraction, even one printed with 6 significant digits.
    // Anything else (out of range, NaN) makes the channel 0 and clears the valid flag;
    // returns whether the fraction was usable.
    bool SetFraction(Channel c, double fraction);

    static double ChannelToFraction(uint16_t value);
    // False, leaving value alone, when the fraction is outside 0..1 or not a number.
    static bool FractionToChannel(double fraction, uint16_t& value);

    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    bool valid = false;
};

inline constexpr VxRGBColor VxRGBColor::White{65535, 65535, 65535};
inline constexpr VxRGBColor VxRGBColor::Black{0, 0, 0};
inline constexpr VxRGBColor VxRGBColor::Red{65535, 0, 0};
inline constexpr VxRGBColor VxRGBColor::Green{0, 65535, 0};
inline constexpr VxRGBColor VxRGBColor::Blue{0, 0, 65535};
inline constexpr VxRGBColor VxRGBColor::Uninitialized{};
