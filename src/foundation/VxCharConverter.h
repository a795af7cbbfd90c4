#pragma once

#include "foundation/tstring.h"

#include <string>

// Text in UTF-16 code units, as the XML library and the platform's string objects hold it.
using utf16string = std::u16string;

// Conversions between tstring (code points) and the other forms text takes at the borders of
// the program: UTF-8 narrow strings (file system, C library, files) and UTF-16 unit strings.
// Malformed input never stops a conversion: each bad sequence becomes U+FFFD, and nothing is
// read or written past the input or the result.
class VxCharConverter
{
public:
    VxCharConverter() = delete;

    // UTF-8 up to the terminating NUL (a null pointer gives an empty text).
    static tstring StringToTString(const char* text);
    static tstring StringToTString(const std::string& text);

    // UTF-8 of the characters up to the first U+0000. A surrogate pair left in the text is
    // joined into its code point; a lone surrogate or a value outside Unicode becomes U+FFFD.
    static std::string TStringToString(const tstring& text);
    static std::string TStringToString(const wchar_t* text);

    // One unit per character below U+10000, a surrogate pair above; every character is kept,
    // U+0000 included.
    static utf16string TStringToUTF16String(const tstring& text);

    // Surrogate pairs become one character, a lone surrogate U+FFFD; the text ends before the
    // first U+0000 unit.
    static tstring UTF16StringToTString(const utf16string& text);
    static tstring UTF16StringToTString(const char16_t* text);

    // File-system names. A name need not be UTF-8: each byte that is not part of a valid
    // sequence becomes U+DC80 + its value minus 0x80 (U+DC80 to U+DCFF) and turns back into
    // the same byte, so every name the system hands out opens again exactly. The other
    // conversions above show such a character as U+FFFD.
    static tstring PathToTString(const std::string& path);
    static std::string TStringToPath(const tstring& path);
};

// Lower-cases A to Z only; every other character, accented capitals included, stays as it is.
// File-name extensions are compared through this.
void lowerCaseInPlace(tstring& text);
tstring tstring_tolower(const tstring& text);
