/*
 * Checks ParamParser, which keeps values by name and puts them in place of #NAME in a text. AddVar
 * takes either a string or a number with a printf-style format, and Parse does the replacing and
 * can report whether all names were known. The number tests go through Formatted, which stores one
 * value and reads it back. They pin down that a format is adapted to the type of the value, or
 * left as text, and that the program's locale has no influence.
 */
#include "foundation/VxException.h"

#include "foundation/VxTestCommaLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>

namespace {

struct ParseCase
{
    const wchar_t* text;
    const wchar_t* expected;
    bool allFound;
};

// X and Y are left out on purpose, as the missing names. NAME is set so that "##NAME" shows an
// escaped mark is not substituted afterwards.
ParamParser MakeParams()
{
    ParamParser params;
    params.AddVar(L"USER", L"Ann");
    params.AddVar(L"FILE", L"a.tif");
    params.AddVar(L"NAME", L"looked-up");
    params.AddVar(L"A", L"");
    return params;
}

TEST(ParamParserTest, ParseSubstitutesAndMarksMissingNames)
{
    // A missing name keeps its mark and gains a blank: "#X, #Y" becomes "#X , #Y ". The longest
    // run of name characters counts, so "#USER_2x" does not fall back to USER. In "###USER" the
    // first two marks give "#" and the third starts the name. A is known but empty; since the
    // whole result would be empty, the input "#A" comes back.
    const ParseCase cases[] = {
        {L"100##", L"100#", true},
        {L"##NAME", L"#NAME", true},
        {L"Hello #USER!", L"Hello Ann!", true},
        {L"#USER_2x", L"#USER_2x ", false},
        {L"File #FILE.", L"File a.tif.", true},
        {L"#X, #Y", L"#X , #Y ", false},
        {L"ends with #", L"ends with # ", false},
        {L"#", L"# ", false},
        {L"# alone", L"#  alone", false},
        {L"#A", L"#A", true},
        {L"", L"", true},
        {L"no parameters", L"no parameters", true},
        {L"#USER#FILE",
         L"Ann"
         L"a.tif",
         true},
        {L"###USER", L"#Ann", true},
        // Names are ASCII letters, digits and "_": an accented letter ends the name.
        {L"#FILE\u00e9", L"a.tif\u00e9", true},
        {L"#USER\U0001F600", L"Ann\U0001F600", true},
    };
    const ParamParser params = MakeParams();
    for (const ParseCase& c : cases) {
        // Starting from the opposite value proves that Parse writes the flag in both outcomes.
        bool allFound = !c.allFound;
        EXPECT_EQ(params.Parse(c.text, &allFound), c.expected) << c.text;
        EXPECT_EQ(allFound, c.allFound) << c.text;
        EXPECT_EQ(params.Parse(c.text), c.expected) << "without the flag: " << c.text;
    }
}

TEST(ParamParserTest, AddVarReportsAnExistingNameAndTheLastValueWins)
{
    ParamParser params;
    // The result tells whether the name was there before, not whether the call succeeded.
    EXPECT_FALSE(params.AddVar(L"N", L"first"));
    EXPECT_TRUE(params.AddVar(L"N", L"second"));
    EXPECT_EQ(params.Parse(L"#N"), L"second");

    // Every number form answers the same way.
    EXPECT_TRUE(params.AddVar(L"N", 1.5, L"%.1f"));
    EXPECT_EQ(params.Parse(L"#N"), L"1.5");
    EXPECT_TRUE(params.AddVar(L"N", 7L, L"%ld"));
    EXPECT_EQ(params.Parse(L"#N"), L"7");
    EXPECT_TRUE(params.AddVar(L"N", 8UL, L"%lu"));
    EXPECT_EQ(params.Parse(L"#N"), L"8");
    EXPECT_TRUE(params.AddVar(L"N", 9, L"%d"));
    EXPECT_EQ(params.Parse(L"#N"), L"9");
    EXPECT_FALSE(params.AddVar(L"M", 9, L"%d"));
    EXPECT_FALSE(params.AddVar(L"D", 9.0, L"%g"));
    EXPECT_FALSE(params.AddVar(L"L", 9L, L"%ld"));
    EXPECT_FALSE(params.AddVar(L"U", 9UL, L"%lu"));
}

TEST(ParamParserTest, CopiesAreIndependent)
{
    ParamParser original;
    original.AddVar(L"N", L"original");
    ParamParser copy(original);
    copy.AddVar(L"N", L"changed");
    ParamParser assigned;
    assigned = original;
    assigned.AddVar(L"N", L"assigned");
    // Read after all the changes, so storage shared between the three objects would show up here.
    EXPECT_EQ(original.Parse(L"#N"), L"original");
    EXPECT_EQ(copy.Parse(L"#N"), L"changed");
    EXPECT_EQ(assigned.Parse(L"#N"), L"assigned");
}

// T picks the AddVar overload, so the literal's suffix in a test decides whether an int, long,
// unsigned long or double is formatted.
template <typename T>
tstring Formatted(T value, const wchar_t* format)
{
    ParamParser params;
    params.AddVar(L"V", value, format);
    return params.Parse(L"#V");
}

TEST(ParamParserTest, NumberFormsFormatTheValueAtItsOwnType)
{
    EXPECT_EQ(Formatted(5L, L"%ld"), L"5");
    EXPECT_EQ(Formatted(5, L"%d"), L"5");
    EXPECT_EQ(Formatted(-1, L"%d"), L"-1");
    // The width follows the argument: -1 gives eight hex digits as an int and sixteen as a 64-bit
    // long.
    EXPECT_EQ(Formatted(-1, L"%x"), L"ffffffff");
    EXPECT_EQ(Formatted(-1L, L"%lx"), L"ffffffffffffffff");
    EXPECT_EQ(Formatted(2.5, L"%.2f"), L"2.50");
    EXPECT_EQ(Formatted(3.14159, L"%07.2f"), L"0003.14");
    EXPECT_EQ(Formatted(42, L"[%-5d]"), L"[42   ]");
    EXPECT_EQ(Formatted(255UL, L"%#lx"), L"0xff");
    EXPECT_EQ(Formatted(5, L"Value: %d%%"), L"Value: 5%");
    EXPECT_EQ(Formatted(5, L"no conversion"), L"no conversion");
    EXPECT_EQ(Formatted(5, L"\u00c4 %d \U0001F600"), L"\u00c4 5 \U0001F600");

    // A length modifier that does not match the value is not trusted: reading an int as a
    // long (or a long as an int) would print garbage or cut the value.
    EXPECT_EQ(Formatted(5, L"%ld"), L"5");
    // 1L << 40 has no bits in its low 32, so reading it as an int would print 0.
    EXPECT_EQ(Formatted(1L << 40, L"%d"), L"1099511627776");
    EXPECT_EQ(Formatted(ULONG_MAX, L"%d"), L"18446744073709551615");
    EXPECT_EQ(Formatted(7, L"%.1f"), L"7.0");
    // A double under an integer conversion loses its fraction, 2.75 giving 2. NaN and 1e300 fit no
    // integer type and are printed in floating form instead.
    EXPECT_EQ(Formatted(2.75, L"%d"), L"2");
    EXPECT_EQ(Formatted(std::nan(""), L"%d"), L"nan");
    EXPECT_EQ(Formatted(1e300, L"%d"), L"1e+300");
}

TEST(ParamParserTest, FormatsThatCannotTakeTheValueStayText)
{
    // Each of these would make printf read an argument that is not there (or write one).
    EXPECT_EQ(Formatted(5, L"%s"), L"%s");
    EXPECT_EQ(Formatted(5, L"%n"), L"%n");
    EXPECT_EQ(Formatted(5, L"%*d"), L"%*d");
    // The single value goes to the first conversion; the second has no argument and stays as
    // written.
    EXPECT_EQ(Formatted(5, L"%d and %d"), L"5 and %d");
    EXPECT_EQ(Formatted(5.0, L"%p"), L"%p");
    EXPECT_EQ(Formatted(5, L"100%"), L"100%");
    EXPECT_EQ(Formatted(5, L"%99999d"), L"%99999d");
}

TEST(ParamParserTest, NumberFormsIgnoreTheProgramLocale)
{
    // Must come before setlocale, because its constructor points LOCPATH at the new locale. Its
    // destructor sets the "C" locale again, also on the early returns below.
    VxTestCommaLocale comma;
    if (!comma.Available())
        GTEST_SKIP() << "localedef is not available";
    ASSERT_NE(std::setlocale(LC_NUMERIC, VxTestCommaLocale::kName), nullptr);
    // Shows that printf really uses the comma now; otherwise the checks below would pass without
    // proving anything.
    char check[32];
    std::snprintf(check, sizeof check, "%.1f", 2.5);
    ASSERT_STREQ(check, "2,5") << "the test locale is not in effect";

    EXPECT_EQ(Formatted(2.5, L"%.2f"), L"2.50");
    // The ' flag asks for the locale's digit grouping, which would give 1.234.567 here.
    EXPECT_EQ(Formatted(1234567L, L"%'ld"), L"1234567");
    // The thread's own locale is back after formatting.
    std::snprintf(check, sizeof check, "%.1f", 2.5);
    EXPECT_STREQ(check, "2,5");
}

} // namespace
