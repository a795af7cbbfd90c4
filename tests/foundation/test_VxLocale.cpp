/*
 * Checks number formatting with chosen separators and the choice of separators from characters or
 * from a named system locale. Tables cover rounding, trailing zeros and rejected separators. Two
 * tests need a comma locale built on the machine and are skipped where that is not possible. One
 * of them changes the process-wide C and C++ locales, and has to restore both before it ends.
 */
#include "foundation/VxLocale.h"

#include "foundation/VxTestCommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>

namespace {

TEST(FindNumberOfDigitsTest, Table)
{
    struct Case
    {
        double value;
        int maximum;
        int expected;
    };
    // The expected count is what is left after rounding to the maximum and dropping trailing
    // zeros. 1.9999 with at most 3 digits rounds to 2.000 and needs 0, while 0.12345 rounds to
    // 0.123 and needs 3.
    const Case cases[] = {
        {2.5, 3, 1},   {2.0, 3, 0},     {0.999, 2, 0}, {1.23456, 2, 2}, {-2.5, 3, 1},   {0.0, 3, 0},
        {0.125, 3, 3}, {0.12345, 3, 3}, {0.1, 3, 1},   {12.75, 5, 2},   {1.9999, 3, 0}, {2.5, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findNumberOfDigits(c.value, c.maximum), c.expected)
            << c.value << " max " << c.maximum;
}

TEST(VxLocaleTest, FormatNumberWithCommaSeparator)
{
    const VxLocale comma(',', '.');
    struct Case
    {
        double value;
        int digits;
        // When true, trailing zeros are kept up to the requested digits: 2.0 with 3 digits gives
        // 2,000 instead of 2.
        bool exact;
        const wchar_t* expected;
    };
    // 0.5 at precision 0 lies exactly halfway and goes to the even neighbour, 0. A negative
    // precision behaves as 0.
    const Case cases[] = {
        {2.5, 3, false, L"2,5"},      {2.0, 3, false, L"2"},
        {2.0, 3, true, L"2,000"},     {0.999, 2, false, L"1"},
        {-2.5, 3, false, L"-2,5"},    {1234567.25, 2, false, L"1234567,25"}, // never grouped
        {1.23456, 2, false, L"1,23"}, {0.5, 0, true, L"0"}, // no separator at precision 0
        {7.0, -2, true, L"7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(comma.FormatNumber(c.value, c.digits, c.exact), c.expected) << c.value;
    EXPECT_EQ(VxLocale('.', ',').FormatNumber(2.5, 3, false), L"2.5");
}

TEST(VxLocaleTest, NonFiniteValuesFormatWithoutFault)
{
    const VxLocale locale('.', ',');
    EXPECT_EQ(locale.FormatNumber(std::numeric_limits<double>::quiet_NaN(), 2, false), L"nan");
    EXPECT_EQ(locale.FormatNumber(std::numeric_limits<double>::infinity(), 2, false), L"inf");
    EXPECT_EQ(locale.FormatNumber(-std::numeric_limits<double>::infinity(), 2, true), L"-inf");
}

TEST(VxLocaleTest, SeparatorsThatAreDigitsOrNotAsciiKeepTheDefaults)
{
    // Each separator is judged by itself, so one can be refused while the other is kept. With a
    // comma as decimal and 3 as thousands, the 3 falls back to the default comma and both end up
    // the same.
    const struct
    {
        char decimal, thousands, expectedDecimal, expectedThousands;
    } cases[] = {
        {',', '.', ',', '.'}, {'5', ' ', '.', ' '},   {',', '3', ',', ','},
        {'0', '9', '.', ','}, {'\0', '\0', '.', ','}, {'\xA0', '\xE2', '.', ','},
    };
    for (const auto& c : cases) {
        const VxLocale locale(c.decimal, c.thousands);
        EXPECT_EQ(locale.GetDecimalSeparator(), c.expectedDecimal);
        EXPECT_EQ(locale.GetThousandsSeparator(), c.expectedThousands);
    }
}

TEST(VxLocaleTest, SeparatorsComeFromTheNamedLocale)
{
    // "C" has no thousands separator at all: the default stays.
    const VxLocale c("C");
    EXPECT_EQ(c.GetDecimalSeparator(), '.');
    EXPECT_EQ(c.GetThousandsSeparator(), ',');
    const VxLocale missing("xx_NO_SUCH_LOCALE");
    EXPECT_EQ(missing.GetDecimalSeparator(), '.');
    EXPECT_EQ(missing.GetThousandsSeparator(), ',');

    // The checks above need no special locale, so they have already run when the test is skipped
    // here.
    VxTestCommaLocale comma;
    if (!comma.Available())
        GTEST_SKIP() << "localedef is not available";
    // The lambda limits the leak exemption to the construction of this one object.
    const VxLocale fromSystem = [] {
        VxTestIgnoreLocaleLeak ignore;
        return VxLocale(VxTestCommaLocale::kName);
    }();
    EXPECT_EQ(fromSystem.GetDecimalSeparator(), ',');
    EXPECT_EQ(fromSystem.GetThousandsSeparator(), '.');
    // Reading it left the process locale alone.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(VxLocaleTest, FormatNumberIgnoresTheGlobalLocales)
{
    VxTestCommaLocale comma;
    if (!comma.Available())
        GTEST_SKIP() << "localedef is not available";
    ASSERT_NE(std::setlocale(LC_NUMERIC, VxTestCommaLocale::kName), nullptr);
    std::locale previous;
    {
        VxTestIgnoreLocaleLeak ignore;
        // Takes the numeric facets from the comma locale and the rest from the classic one, so
        // streams created from now on would write a decimal comma by default.
        previous = std::locale::global(
            std::locale(std::locale::classic(), VxTestCommaLocale::kName, std::locale::numeric));
    }
    // The result is stored and compared only after both locales are restored, so a failure cannot
    // leave them changed.
    const tstring text = VxLocale('.', ',').FormatNumber(1234.5, 1, true);
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, L"1234.5");
}

} // namespace
