/*
 * Checks a colour of three 16-bit channels and a valid flag, and its conversion to and from
 * fractions between 0 and 1. Two tests run through all 65536 channel values, since rounding errors
 * could hide in just a few of them. The rest pin down the named colours and what an unusable
 * fraction does to the channel, to its neighbours and to the flag.
 */
#include "foundation/VxRGBColor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The flag is compared too, because black and an unset colour have the same channels and differ in
// nothing else here.
void ExpectColor(const VxRGBColor& c, uint16_t r, uint16_t g, uint16_t b, bool valid)
{
    EXPECT_EQ(c.red, r);
    EXPECT_EQ(c.green, g);
    EXPECT_EQ(c.blue, b);
    EXPECT_EQ(c.valid, valid);
}

TEST(RGBColor, DefaultAndNamedColours)
{
    ExpectColor(VxRGBColor(), 0, 0, 0, false);
    ExpectColor(VxRGBColor(1, 2, 3), 1, 2, 3, true);
    ExpectColor(VxRGBColor::White, 65535, 65535, 65535, true);
    ExpectColor(VxRGBColor::Black, 0, 0, 0, true);
    ExpectColor(VxRGBColor::Red, 65535, 0, 0, true);
    ExpectColor(VxRGBColor::Green, 0, 65535, 0, true);
    ExpectColor(VxRGBColor::Blue, 0, 0, 65535, true);
    ExpectColor(VxRGBColor::Uninitialized, 0, 0, 0, false);

    // Assigning a whole colour brings its flag along, so an unset colour becomes valid this way.
    VxRGBColor copy = VxRGBColor::Uninitialized;
    copy = VxRGBColor(7, 8, 9);
    ExpectColor(copy, 7, 8, 9, true);
}

TEST(RGBColor, EveryChannelValueSurvivesItsFraction)
{
    // The counter is wider than a channel: a uint16_t would wrap from 65535 to 0 and the loop
    // would never end.
    for (uint32_t v = 0; v <= 65535; ++v) {
        VxRGBColor c(0, 0, 0);
        ASSERT_TRUE(c.SetFraction(VxRGBColor::kGreen,
                                  VxRGBColor::ChannelToFraction(static_cast<uint16_t>(v))));
        ASSERT_EQ(c.green, v);
        ASSERT_TRUE(c.valid);
    }
}

TEST(RGBColor, EveryChannelValueSurvivesSixSignificantDigits)
{
    // Stored files keep fractions with 6 significant digits; truncating on read would turn
    // 1 into 0 and 32767 into 32766 and lose one more step with every save.
    for (uint32_t v = 0; v <= 65535; ++v) {
        char text[32];
        // Six digits are enough when reading rounds to the nearest step. 1 / 65535 is written as
        // 1.5259e-05, and times 65535 that is 0.9999986, which rounds to 1 but truncates to 0. The
        // error stays below 0.04 of a step over the whole range.
        std::snprintf(text, sizeof text, "%.6g", v / 65535.0);
        uint16_t back = 0;
        ASSERT_TRUE(VxRGBColor::FractionToChannel(std::strtod(text, nullptr), back)) << text;
        ASSERT_EQ(back, v) << text;
    }
}

TEST(RGBColor, FractionsOfStoredChannels)
{
    const VxRGBColor c(65535, 0, 32768);
    EXPECT_EQ(c.GetFraction(VxRGBColor::kRed), 1.0);
    EXPECT_EQ(c.GetFraction(VxRGBColor::kGreen), 0.0);
    EXPECT_EQ(c.GetFraction(VxRGBColor::kBlue), 32768 / 65535.0);

    VxRGBColor half(0, 0, 0);
    EXPECT_TRUE(half.SetFraction(VxRGBColor::kRed, 0.5));
    EXPECT_EQ(half.red, 32768); // 32767.5 rounds up
}

TEST(RGBColor, UnusableFractionZeroesOnlyItsChannelAndClearsValid)
{
    // 1.0000001 has to fail although 1.0000001 * 65535 would round to 65535, so the range test
    // must look at the fraction and not at the rounded channel.
    const double bad[] = {1.5,
                          -0.001,
                          -1.0,
                          1.0000001,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    for (double f : bad) {
        SCOPED_TRACE(f);
        // The channels start out non-zero and different from each other, so zeroing the wrong one
        // would be noticed.
        VxRGBColor c(100, 200, 300);
        EXPECT_FALSE(c.SetFraction(VxRGBColor::kGreen, f));
        ExpectColor(c, 100, 0, 300, false);
        // The others still read normally, but nothing sets the flag again.
        EXPECT_TRUE(c.SetFraction(VxRGBColor::kBlue, 1.0));
        ExpectColor(c, 100, 0, 65535, false);

        // The two functions differ on failure: SetFraction writes 0 to its channel, while
        // FractionToChannel leaves its output as it was.
        uint16_t untouched = 42;
        EXPECT_FALSE(VxRGBColor::FractionToChannel(f, untouched));
        EXPECT_EQ(untouched, 42);
    }
}

} // namespace
