/*
 * Checks text conversion between UTF-8, UTF-16 and tstring, with one whole character per wchar_t,
 * and ASCII lower-casing. Most tests walk a table of inputs and expected outputs; others send text
 * out and back and compare it with the start. Two policies for bad input are kept apart: the text
 * functions put U+FFFD in its place, which loses the original, while the path functions must bring
 * back the same bytes. The tests share no state, so their order does not matter.
 */
#include "foundation/VxCharConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// What malformed input turns into. One R stands for one rejected piece, so the number of Rs in an
// expected value is part of the check.
constexpr wchar_t R = 0xFFFD;

struct DecodeCase
{
    const char* utf8;
    tstring expected;
};

TEST(VxCharConverterTest, StringToTStringDecodesUtf8AndReplacesBadSequences)
{
    // The count of Rs follows from how far a sequence could still have been valid. E2 82 is a good
    // start that merely stops, so it gives one R. After E0 a valid second byte is A0 to BF, so in
    // E0 80 AF the E0 fails alone, and 80 and AF then fail as stray continuation bytes: three Rs.
    const DecodeCase cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"\xC3\xA9", L"\u00e9"},
        {"\xE2\x82\xAC", L"\u20ac"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"\x80", {R}},
        {"a\xC3", {L'a', R}}, // cut short at the end
        {"\xC3(", {R, L'('}}, // the next byte is kept
        {"\xF0\x9F\x98x", {R, L'x'}},
        {"\xC0\xAF", {R, R}},               // overlong "/"
        {"\xE0\x80\xAF", {R, R, R}},        // overlong
        {"\xED\xA0\x80", {R, R, R}},        // a surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}}, // above U+10FFFF
        {"\xFF\xFE", {R, R}},
        {"\xE2\x82", {R}},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(VxCharConverter::StringToTString(c.utf8), c.expected) << c.utf8;
    EXPECT_EQ(VxCharConverter::StringToTString(static_cast<const char*>(nullptr)), L"");
    // The explicit length of 5 keeps the zero inside the std::string. Without it the constructor
    // would stop at the zero itself and the decoder's own stop would go untested.
    EXPECT_EQ(VxCharConverter::StringToTString(std::string("ab\0cd", 5)), L"ab");
}

TEST(VxCharConverterTest, DecodingACutSequenceNeverReadsPastTheText)
{
    // Exactly sized heap copies: a decoder that trusts the lead byte's length reads past
    // the terminator, which the address sanitizer reports.
    for (const char* text : {"\xF0", "\xF0\x9F", "\xF0\x9F\x98", "\xE2\x82", "\xC3"}) {
        // The terminator is counted in, so it is the last readable byte of the block. For F0 alone
        // the block has 2 bytes, and a decoder that took four would touch offsets 2 and 3.
        const size_t n = std::strlen(text) + 1;
        std::unique_ptr<char[]> copy(new char[n]);
        std::memcpy(copy.get(), text, n);
        // Every text here is the start of a valid sequence, so the whole of it counts as one piece
        // and gives a single R, whatever its length.
        EXPECT_EQ(VxCharConverter::StringToTString(copy.get()), tstring(1, R));
    }
}

TEST(VxCharConverterTest, TStringToStringEncodesUtf8)
{
    const std::pair<tstring, std::string> cases[] = {
        {L"plain", "plain"},
        {L"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {tstring(L"ab\0cd", 5), "ab"},                                   // ends at U+0000
        {tstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"}, // a pair is joined
        {tstring{wchar_t(0xD800)}, "\xEF\xBF\xBD"},
        {tstring{wchar_t(0xDC00), L'a'}, "\xEF\xBF\xBD"
                                         "a"},
        {tstring{wchar_t(0x110000)}, "\xEF\xBF\xBD"},
        {tstring{wchar_t(-1)}, "\xEF\xBF\xBD"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(VxCharConverter::TStringToString(text), expected);
    EXPECT_EQ(VxCharConverter::TStringToString(L"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(VxCharConverter::TStringToString(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(VxCharConverterTest, LongTextIsNeverCut)
{
    // Four bytes per character: a buffer sized by the character count would hold a quarter.
    const tstring text(100000, L'\U0001F600');
    const std::string utf8 = VxCharConverter::TStringToString(text);
    EXPECT_EQ(utf8.size(), 400000u);
    EXPECT_EQ(VxCharConverter::StringToTString(utf8.c_str()), text);
    // Each of the 100000 characters lies above U+FFFF and needs two UTF-16 units.
    EXPECT_EQ(VxCharConverter::TStringToUTF16String(text).size(), 200000u);
}

TEST(VxCharConverterTest, EveryCodePointRoundTrips)
{
    // The samples sit on both sides of each change in UTF-8 length (7F/80, 7FF/800, FFFF/10000),
    // next to the surrogate range (D7FF, E000) and at the last code point.
    const tstring samples = {L'a',
                             wchar_t(0x7F),
                             wchar_t(0x80),
                             wchar_t(0x7FF),
                             wchar_t(0x800),
                             wchar_t(0xD7FF),
                             wchar_t(0xE000),
                             wchar_t(0xFFFD),
                             wchar_t(0xFFFF),
                             wchar_t(0x10000),
                             wchar_t(0x1F600),
                             wchar_t(0x10FFFF)};
    for (wchar_t c : samples) {
        const tstring one(1, c);
        // Going through c_str() is possible because no sample is zero; a zero would end the text
        // early.
        EXPECT_EQ(VxCharConverter::StringToTString(VxCharConverter::TStringToString(one).c_str()),
                  one)
            << std::hex << static_cast<uint32_t>(c);
        EXPECT_EQ(VxCharConverter::UTF16StringToTString(VxCharConverter::TStringToUTF16String(one)),
                  one)
            << std::hex << static_cast<uint32_t>(c);
    }
}

TEST(VxCharConverterTest, Utf16UsesSurrogatePairs)
{
    // 0x1F600 - 0x10000 = 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
    // give DE00.
    EXPECT_EQ(VxCharConverter::TStringToUTF16String(L"a\U0001F600"),
              (utf16string{u'a', 0xD83D, 0xDE00}));
    // Every character is kept, U+0000 included.
    EXPECT_EQ(VxCharConverter::TStringToUTF16String(tstring(L"a\0b", 3)),
              (utf16string{u'a', 0, u'b'}));
    EXPECT_EQ(VxCharConverter::TStringToUTF16String(tstring{wchar_t(0xDC00), wchar_t(0x110000)}),
              (utf16string{0xFFFD, 0xFFFD}));
}

TEST(VxCharConverterTest, Utf16StringToTStringJoinsPairsAndStopsAtNul)
{
    // An unpaired unit costs one R and the unit after it is read afresh, so D83D followed by a
    // gives R and a. Unlike the opposite direction, this one ends at a zero unit.
    const std::pair<utf16string, tstring> cases[] = {
        {utf16string{0xD83D, 0xDE00}, L"\U0001F600"},
        {utf16string{u'a', 0xD83D}, tstring{L'a', R}}, // high surrogate at the end
        {utf16string{0xD83D, u'a'}, tstring{R, L'a'}},
        {utf16string{0xDE00, 0xD83D}, tstring{R, R}}, // the wrong order
        {utf16string{u'a', 0, u'b'}, L"a"},
        {utf16string{}, L""},
    };
    for (const auto& [units, expected] : cases)
        EXPECT_EQ(VxCharConverter::UTF16StringToTString(units), expected);
    EXPECT_EQ(VxCharConverter::UTF16StringToTString(u"x\U0001F600"), L"x\U0001F600");
    EXPECT_EQ(VxCharConverter::UTF16StringToTString(static_cast<const char16_t*>(nullptr)), L"");
}

TEST(VxCharConverterTest, FileNamesKeepEveryByte)
{
    // A byte that is not part of valid UTF-8 is kept as 0xDC00 plus its value, so E9 becomes DCE9.
    // The encoded surrogate ED B2 80 must be rejected byte by byte: decoded as a character it
    // would be DC80, which would be written back as the single byte 80.
    const struct
    {
        const char* what;
        std::string bytes;
        tstring text;
    } cases[] = {
        {"valid UTF-8", "/a/\xC3\xA9t\xC3\xA9", L"/a/\u00e9t\u00e9"},
        {"Latin-1 byte", "/caf\xE9.tif", L"/caf\xDCE9.tif"},
        {"cut sequence at the end", "/x\xE2\x82", L"/x\xDCE2\xDC82"},
        {"stray continuation bytes", "\x80\xBF", L"\xDC80\xDCBF"},
        {"overlong slash", "\xC0\xAF", L"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xB2\x80", L"\xDCED\xDCB2\xDC80"},
        {"bad byte between valid text", "\xC3\xA9\xFF\xE6\x96\x87", L"\u00e9\xDCFF\u6587"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tstring text = VxCharConverter::PathToTString(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(VxCharConverter::TStringToPath(text), c.bytes);
    }

    // Shown to a person, a kept byte is a replacement character.
    EXPECT_EQ(VxCharConverter::TStringToString(VxCharConverter::PathToTString("caf\xE9")),
              "caf\xEF\xBF\xBD");
    EXPECT_EQ(VxCharConverter::TStringToUTF16String(VxCharConverter::PathToTString("\xE9")),
              u"\uFFFD");
    // Other lone surrogates in a name are no bytes of the system's: they go out as U+FFFD.
    EXPECT_EQ(VxCharConverter::TStringToPath(L"a\xD800"
                                             L"b\xDC7F"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");

    // Every byte sequence of up to two bytes round-trips.
    for (int a = 1; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            // A zero for b stands for a name of one byte, as a name cannot hold a zero byte. That
            // is also why a starts at 1.
            std::string bytes{char(a)};
            if (b != 0)
                bytes.push_back(char(b));
            // ASSERT ends the test at the first mismatch, so a broken conversion does not print
            // tens of thousands of failures.
            ASSERT_EQ(VxCharConverter::TStringToPath(VxCharConverter::PathToTString(bytes)), bytes)
                << a << " " << b;
        }
}

TEST(LowerCaseTest, OnlyAsciiCapitalsChange)
{
    // @ and [ are the neighbours of A and Z, and the backquote comes just before a, so a range
    // that is off by one shows up. The accented capitals have lower-case forms but must stay as
    // they are.
    const tstring text = L"AZaz09_@[`\u00c4\u00c9\u0130\U0001F600 File.TIF";
    const tstring expected = L"azaz09_@[`\u00c4\u00c9\u0130\U0001F600 file.tif";
    EXPECT_EQ(tstring_tolower(text), expected);
    tstring inPlace = text;
    lowerCaseInPlace(inPlace);
    EXPECT_EQ(inPlace, expected);
}

} // namespace
