/*
 * Converts plain values to their stored text and back. Numbers are written through NumberToText
 * and read through TextToNumber, which first lets NumberPrefix cut the wide text down to a narrow
 * ASCII string, because std::from_chars works on char. The sign and first character are checked
 * before from_chars runs, so that it accepts only what a stream would. Bools and strings bypass
 * this path and always read successfully.
 */
#include "serialization/PrimitiveText.h"

#include <charconv>
#include <string>
#include <type_traits>

namespace VxSerialization {

namespace {

// std::to_chars and std::from_chars never consult a locale, unlike printf and the streams.
template <typename T>
tstring NumberToText(T value)
{
    // Large enough for every type used here: a double with 6 digits takes at most 13 characters,
    // as in -1.23457e-308, and a 64-bit integer at most 20. That is why result.ec is not checked.
    char buffer[64];
    std::to_chars_result result;
    if constexpr (std::is_floating_point_v<T>)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                               std::chars_format::general, 6);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end of the text must come from result.ptr.
    return tstring(buffer, result.ptr);
}

bool IsCSpace(wchar_t c)
{
    // A fixed set instead of iswspace, whose answer depends on the locale.
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// The ASCII part of the text after leading white space; a number never holds more.
std::string NumberPrefix(const tstring& text)
{
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    std::string ascii;
    // Stopping at the first character outside 1 to 0x7E keeps the cast to char lossless. White
    // space ends the prefix too, so "12 34" yields "12".
    for (; i < text.size() && text[i] > 0 && text[i] < 0x7F && !IsCSpace(text[i]); ++i)
        ascii.push_back(static_cast<char>(text[i]));
    return ascii;
}

template <typename T>
bool TextToNumber(const tstring& text, T& value)
{
    std::string ascii = NumberPrefix(text);
    size_t start = 0;
    bool negative = false;
    // At most one sign is taken: in "+-5" the character after the plus is no digit, and the text
    // is refused.
    if (start < ascii.size() && (ascii[start] == '+' || ascii[start] == '-')) {
        negative = ascii[start] == '-';
        ++start;
    }
    if (start >= ascii.size())
        return false;
    const char first = ascii[start];
    const bool digit = first >= '0' && first <= '9';
    if constexpr (std::is_floating_point_v<T>) {
        // from_chars would take "inf", "nan" and such; a stream does not.
        const bool point = first == '.' && start + 1 < ascii.size() && ascii[start + 1] >= '0' &&
                           ascii[start + 1] <= '9';
        if (!digit && !point)
            return false;
    } else {
        if (!digit)
            return false;
        // Refuses even "-0" for unsigned types.
        if (negative && std::is_unsigned_v<T>)
            return false;
    }
    // from_chars takes a minus sign but no plus sign.
    const char* begin = ascii.data() + (negative ? start - 1 : start);
    // Parsing into a local keeps the caller's value intact on failure.
    T parsed{};
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>)
        result =
            std::from_chars(begin, ascii.data() + ascii.size(), parsed, std::chars_format::general);
    else
        result = std::from_chars(begin, ascii.data() + ascii.size(), parsed, 10);
    // Catches numbers out of range, such as "70000" for a short. Text left over is no error:
    // "12abc" gives 12 and "0x10" gives 0.
    if (result.ec != std::errc())
        return false;
    value = parsed;
    return true;
}

} // namespace

tstring PrimitiveToText(bool value)
{
    return value ? L"true" : L"false";
}

tstring PrimitiveToText(int value)
{
    return NumberToText(value);
}

tstring PrimitiveToText(unsigned int value)
{
    return NumberToText(value);
}

tstring PrimitiveToText(short value)
{
    return NumberToText(value);
}

tstring PrimitiveToText(unsigned short value)
{
    return NumberToText(value);
}

tstring PrimitiveToText(long value)
{
    return NumberToText(value);
}

tstring PrimitiveToText(unsigned long value)
{
    return NumberToText(value);
}

tstring PrimitiveToText(float value)
{
    return NumberToText(static_cast<double>(value));
}

tstring PrimitiveToText(double value)
{
    return NumberToText(value);
}

tstring PrimitiveToText(const tstring& value)
{
    return value;
}

bool TextToPrimitive(const tstring& text, bool& value)
{
    // The comparison is exact, so "TRUE", "1" and " true" all read as false, and the call still
    // reports success.
    value = text == L"true";
    return true;
}

bool TextToPrimitive(const tstring& text, int& value)
{
    return TextToNumber(text, value);
}

bool TextToPrimitive(const tstring& text, unsigned int& value)
{
    return TextToNumber(text, value);
}

bool TextToPrimitive(const tstring& text, short& value)
{
    return TextToNumber(text, value);
}

bool TextToPrimitive(const tstring& text, unsigned short& value)
{
    return TextToNumber(text, value);
}

bool TextToPrimitive(const tstring& text, long& value)
{
    return TextToNumber(text, value);
}

bool TextToPrimitive(const tstring& text, unsigned long& value)
{
    return TextToNumber(text, value);
}

bool TextToPrimitive(const tstring& text, float& value)
{
    return TextToNumber(text, value);
}

bool TextToPrimitive(const tstring& text, double& value)
{
    return TextToNumber(text, value);
}

bool TextToPrimitive(const tstring& text, tstring& value)
{
    value = text;
    return true;
}

} // namespace VxSerialization
