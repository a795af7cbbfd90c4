/*
 * Converts text between tstring, with one code point per character, and UTF-8 or UTF-16. The
 * public functions are thin wrappers: they deal with null pointers and lengths, then hand the work
 * to the decoders and encoders in the unnamed namespace. The path pair differs in that undecodable
 * bytes travel as characters U+DC80 to U+DCFF and come back unchanged. Nothing is shared between
 * calls.
 */
#include "foundation/VxCharConverter.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
// A byte of a file name that is not UTF-8 (always 0x80 or above) is kept as this plus the
// byte: U+DC80 to U+DCFF, lone low surrogates that valid UTF-8 cannot produce.
constexpr char32_t kByteBase = 0xDC00;

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Decodes n bytes of UTF-8. An ill-formed sequence is replaced by one U+FFFD per maximal
// subpart (the bytes that could still have begun a valid sequence), the usual practice, so
// that one bad byte never swallows the valid text after it.
tstring DecodeUtf8(const unsigned char* s, size_t n, bool keepBytes = false)
{
    tstring out;
    // Each character uses up at least one input byte, so n is enough for the whole result.
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const unsigned char b0 = s[i];
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        size_t need;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. They
        // end in the last branch, together with stray continuation bytes and 0xF5 to 0xFF.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0; // overlong
            else if (b0 == 0xED)
                hi = 0x9F; // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90; // overlong
            else if (b0 == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            out.push_back(static_cast<wchar_t>(keepBytes ? kByteBase + b0 : kReplacement));
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        // Each continuation byte adds six bits. For E2 82 AC, cp starts as 2, becomes 0x82 and
        // then 0x20AC. Only the second byte has the narrowed range; it alone decides whether the
        // sequence is overlong, a surrogate or too large.
        for (size_t k = 0; k < need; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const unsigned char b = s[j];
            const unsigned char min = (k == 0) ? lo : 0x80;
            const unsigned char max = (k == 0) ? hi : 0xBF;
            if (b < min || b > max) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok) {
            out.push_back(static_cast<wchar_t>(cp));
            i = j;
        } else if (keepBytes) {
            // Every byte of the failed sequence is kept separately: E2 82 41 gives U+DCE2, U+DC82
            // and then a normal "A". Without keepBytes the same input gives one U+FFFD and "A".
            for (; i < j && i < n; ++i)
                out.push_back(static_cast<wchar_t>(kByteBase + s[i]));
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            i = j; // j stops at the first byte that does not continue the sequence
        }
    }
    return out;
}

// Expects a valid code point, as EncodeUtf8 has already replaced surrogates and values above
// U+10FFFF. The first byte carries the length and the top bits, the others six bits each: U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// wchar_t is signed: a negative value is as invalid as one above U+10FFFF.
char32_t AsCodePoint(wchar_t c)
{
    // A value of -1 becomes 0xFFFFFFFF, so the single test against kMaxCodePoint catches negative
    // values too.
    return static_cast<char32_t>(static_cast<uint32_t>(c));
}

std::string EncodeUtf8(const wchar_t* s, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = AsCodePoint(s[i]);
        if (cp == 0)
            break;
        if (IsHighSurrogate(cp) && i + 1 < n && IsLowSurrogate(AsCodePoint(s[i + 1]))) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra step of i then skips the low half, which would otherwise be read
            // again as a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (AsCodePoint(s[i + 1]) - 0xDC00);
            ++i;
        } else if (IsSurrogate(cp) || cp > kMaxCodePoint)
            cp = kReplacement;
        AppendUtf8(out, cp);
    }
    return out;
}

tstring DecodeUtf16(const char16_t* s, size_t n)
{
    tstring out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t u = s[i];
        if (u == 0)
            break;
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as lone and is replaced.
        if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            u = 0x10000 + ((u - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
            ++i;
        } else if (IsSurrogate(u))
            u = kReplacement;
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

} // namespace

tstring VxCharConverter::PathToTString(const std::string& path)
{
    // The length comes from the string itself, and the last argument asks for undecodable bytes to
    // be kept.
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(path.data()), path.size(), true);
}

std::string VxCharConverter::TStringToPath(const tstring& path)
{
    std::string out;
    out.reserve(path.size());
    size_t from = 0;
    // Cuts the text at each character that stands for a raw byte and encodes the stretches between
    // them as UTF-8. For "a", U+DCFF, "b" it writes "a", the byte 0xFF and then "b". The loop runs
    // one step past the end so that the last stretch is written too.
    for (size_t i = 0; i <= path.size(); ++i) {
        const char32_t cp = i < path.size() ? AsCodePoint(path[i]) : 0;
        // Only U+DC80 to U+DCFF stand for bytes. Other surrogates stay in the stretch and are left
        // to EncodeUtf8.
        if (i < path.size() && (cp < kByteBase + 0x80 || cp > kByteBase + 0xFF))
            continue;
        out += EncodeUtf8(path.data() + from, i - from);
        if (i < path.size())
            out.push_back(static_cast<char>(cp - kByteBase));
        from = i + 1;
    }
    return out;
}

tstring VxCharConverter::StringToTString(const char* text)
{
    if (!text)
        return tstring();
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

tstring VxCharConverter::StringToTString(const std::string& text)
{
    // Goes through the pointer form, so a string with a NUL inside is cut there despite its longer
    // size.
    return StringToTString(text.c_str());
}

std::string VxCharConverter::TStringToString(const tstring& text)
{
    return EncodeUtf8(text.data(), text.size());
}

std::string VxCharConverter::TStringToString(const wchar_t* text)
{
    if (!text)
        return std::string();
    return EncodeUtf8(text, std::wcslen(text));
}

utf16string VxCharConverter::TStringToUTF16String(const tstring& text)
{
    utf16string out;
    // One unit per character is the usual case; the string grows when characters above U+FFFF need
    // two.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = AsCodePoint(text[i]);
        if (IsHighSurrogate(cp) && i + 1 < text.size() &&
            IsLowSurrogate(AsCodePoint(text[i + 1]))) {
            // Already a pair: keep it as it is.
            out.push_back(static_cast<char16_t>(cp));
            out.push_back(static_cast<char16_t>(text[i + 1]));
            ++i;
            continue;
        }
        if (IsSurrogate(cp) || cp > kMaxCodePoint)
            cp = kReplacement;
        if (cp >= 0x10000) {
            // The reverse of the joining above: U+1F600 leaves 0xF600, whose top ten bits, 0x3D,
            // give D83D and whose low ten bits, 0x200, give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else
            out.push_back(static_cast<char16_t>(cp));
    }
    return out;
}

tstring VxCharConverter::UTF16StringToTString(const utf16string& text)
{
    return DecodeUtf16(text.data(), text.size());
}

tstring VxCharConverter::UTF16StringToTString(const char16_t* text)
{
    if (!text)
        return tstring();
    // Counts units, not characters, up to the terminating zero, which the caller must supply.
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return DecodeUtf16(text, n);
}

void lowerCaseInPlace(tstring& text)
{
    // The C library's tolower is undefined beyond unsigned char, and only A-Z is meant to
    // change anyway.
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
}

tstring tstring_tolower(const tstring& text)
{
    // Works on a copy, so the caller's text keeps its capitals.
    tstring copy = text;
    lowerCaseInPlace(copy);
    return copy;
}
