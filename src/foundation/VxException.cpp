/*
 * Turns message ids and typed values into finished message text. A number is formatted once, when
 * it is added to a ParamParser, and kept as plain text, so Parse only has to substitute strings.
 * An exception holds its own copy of the parameters with the application and company names laid
 * over them. The text for an id comes from strings tables that are read on first use and then kept
 * in a cache behind a mutex. msgAndParams2tstring joins the two halves: it looks the text up, then
 * fills it in.
 */
#include "foundation/VxException.h"

#include "foundation/VxCharConverter.h"
#include "platform/fs/VxResources.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// Copied into each exception as it is constructed, so a later change does not reach exceptions
// that already exist.
tstring VxException::ms_appName = L"Ambrel Carnelian";
tstring VxException::ms_companyName = L"Ambrel Software";
VxException::ShowFunc VxException::m_defaultShowFunc = nullptr;

tstring g_stringsFile;

// ---------------------------------------------------------------------------------------
// ParamParser

namespace {

// ASCII only, so that the meaning of a text never depends on the program's locale.
bool IsNameChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'_';
}

// The value to format, with the C type it arrived as.
struct NumberArg
{
    // The kind tells which field holds the value: d for kDouble, u for kUnsignedLong, s for both
    // kInt and kLong.
    enum Kind
    {
        kDouble,
        kInt,
        kLong,
        kUnsignedLong
    };
    Kind kind;
    double d = 0.0;
    long long s = 0;
    unsigned long long u = 0;
};

bool IsIntegerConversion(char c)
{
    return c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X';
}

bool IsFloatConversion(char c)
{
    return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' ||
           c == 'A';
}

// Created on first use and kept until the process ends. If newlocale fails the result is null, and
// formatting then runs in whatever locale the thread has.
locale_t CLocale()
{
    static const locale_t s_c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_c;
}

// snprintf in the "C" locale on this thread only, into a buffer sized by its own answer.
template <typename T>
std::optional<std::string> FormatInCLocale(const std::string& pattern, T value)
{
    const locale_t c = CLocale();
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    std::optional<std::string> result;
    // This first call only measures. The value 42 under "%05d" gives n = 5; the buffer gets 6
    // characters because snprintf also writes a terminator, and is then cut back to 5. A negative
    // answer leaves the result empty.
    const int n = std::snprintf(nullptr, 0, pattern.c_str(), value);
    if (n >= 0) {
        std::string buffer(static_cast<size_t>(n) + 1, '\0');
        const int written = std::snprintf(buffer.data(), buffer.size(), pattern.c_str(), value);
        if (written == n) {
            buffer.resize(static_cast<size_t>(n));
            result = std::move(buffer);
        }
    }
    // The thread's own locale has to come back, or its later number formatting would stay in "C".
    if (c)
        uselocale(previous);
    return result;
}

// One conversion: flags, width and precision from the format, the length modifier from the
// type of the value, so that the value is always read as the type it was passed as.
std::optional<std::string> FormatConversion(const std::string& flagsWidthPrecision, char conversion,
                                            const NumberArg& arg)
{
    const std::string head = "%" + flagsWidthPrecision;
    // A floating conversion reads a double from the argument list, so integer values are converted
    // first instead of being passed as they are.
    if (IsFloatConversion(conversion)) {
        double value = arg.d;
        if (arg.kind == NumberArg::kInt || arg.kind == NumberArg::kLong)
            value = static_cast<double>(arg.s);
        else if (arg.kind == NumberArg::kUnsignedLong)
            value = static_cast<double>(arg.u);
        return FormatInCLocale(head + conversion, value);
    }
    const bool isSigned = conversion == 'd' || conversion == 'i';
    switch (arg.kind) {
    case NumberArg::kInt:
        if (isSigned)
            return FormatInCLocale(head + conversion, static_cast<int>(arg.s));
        // The other integer conversions read an unsigned value, so a negative int wraps: -1 under
        // "%x" prints as ffffffff with a 32-bit int.
        return FormatInCLocale(head + conversion,
                               static_cast<unsigned int>(static_cast<int>(arg.s)));
    case NumberArg::kLong:
        if (isSigned)
            return FormatInCLocale(head + 'l' + conversion, static_cast<long>(arg.s));
        return FormatInCLocale(head + 'l' + conversion,
                               static_cast<unsigned long>(static_cast<long>(arg.s)));
    case NumberArg::kUnsignedLong:
        // A signed conversion of an unsigned value would show large values as negative.
        return FormatInCLocale(head + 'l' + (isSigned ? 'u' : conversion),
                               static_cast<unsigned long>(arg.u));
    case NumberArg::kDouble:
        break;
    }
    // A fractional value under an integer conversion: its whole part when that is
    // representable (converting anything else to an integer is undefined), else %g.
    if (std::isfinite(arg.d) && arg.d > -9.2e18 && arg.d < 9.2e18)
        return FormatInCLocale(head + "ll" + conversion, static_cast<long long>(arg.d));
    // Flags, width and precision still apply here: 1e19 under "%d" comes out as "1e+19".
    return FormatInCLocale(head + 'g', arg.d);
}

// Allows width and precision up to 9999 each, which bounds the padding a format can ask for. More
// digits make the conversion invalid, and it stays as text.
constexpr size_t kMaxFieldDigits = 4;

// Copies the format and spends the value on the first conversion it can fill. 12.34 under
// "%5.1f%%" gives " 12.3%", and 7 under "%d of %d" gives "7 of %d".
tstring FormatNumberParam(const tstring& format, const NumberArg& arg)
{
    tstring out;
    bool converted = false;
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        const wchar_t c = format[i];
        if (c != L'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == L'%') {
            out.push_back(L'%');
            i += 2;
            continue;
        }
        // Parse %[flags][width][.precision][length]conversion.
        size_t j = i + 1;
        // Rebuilt from accepted characters only, so the format itself never reaches snprintf. A
        // "*" is not accepted and ends up being rejected as the conversion character.
        std::string pattern;
        while (j < n && (format[j] == L'-' || format[j] == L'+' || format[j] == L' ' ||
                         format[j] == L'#' || format[j] == L'0' || format[j] == L'\''))
            pattern.push_back(static_cast<char>(format[j++]));
        bool valid = true;
        size_t digits = 0;
        while (j < n && format[j] >= L'0' && format[j] <= L'9') {
            pattern.push_back(static_cast<char>(format[j++]));
            ++digits;
        }
        valid = valid && digits <= kMaxFieldDigits;
        if (j < n && format[j] == L'.') {
            pattern.push_back('.');
            ++j;
            digits = 0;
            while (j < n && format[j] >= L'0' && format[j] <= L'9') {
                pattern.push_back(static_cast<char>(format[j++]));
                ++digits;
            }
            valid = valid && digits <= kMaxFieldDigits;
        }
        // Skipped, not copied: FormatConversion adds the modifier that fits the argument, so "%ld"
        // given an int is run as "%d".
        while (j < n &&
               (format[j] == L'h' || format[j] == L'l' || format[j] == L'L' || format[j] == L'q' ||
                format[j] == L'j' || format[j] == L'z' || format[j] == L't'))
            ++j;
        // The range test must come before the narrowing, or a wide character such as U+0164 would
        // be cut down to 'd'. A format that ends early yields a null character, which neither
        // conversion test accepts.
        const char conversion =
            (j < n && format[j] > 0 && format[j] < 0x80) ? static_cast<char>(format[j]) : '\0';
        valid = valid && !converted &&
                (IsIntegerConversion(conversion) || IsFloatConversion(conversion));
        std::optional<std::string> text;
        if (valid)
            text = FormatConversion(pattern, conversion, arg);
        if (!text) {
            // Not a conversion this value can fill (a second one, %s, %n, %*d, ...): the
            // "%" stays as text and nothing reads a missing argument.
            out.push_back(L'%');
            // Steps over the percent sign alone, so the rest is scanned afresh and a later
            // conversion can still take the value: 7 under "%s %d" gives "%s 7".
            ++i;
            continue;
        }
        converted = true;
        for (char ch : *text)
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(ch)));
        i = j + 1;
    }
    return out;
}

} // namespace

ParamParser::ParamParser() : m_imp(std::make_unique<ParamParserImp>()) {}

// A deep copy, so parameters added to an exception do not appear in the caller's set. With the
// copy operations declared and no move, moving a parser also copies it, and m_imp is never null.
ParamParser::ParamParser(const ParamParser& other)
    : m_imp(std::make_unique<ParamParserImp>(*other.m_imp))
{}

ParamParser& ParamParser::operator=(const ParamParser& other)
{
    if (this != &other)
        *m_imp = *other.m_imp;
    return *this;
}

ParamParser::~ParamParser() = default;

bool ParamParser::HasVar(const tstring& name) const
{
    return m_imp->m_vars.count(name) != 0;
}

bool ParamParser::AddVar(const tstring& name, const tstring& value)
{
    auto [it, inserted] = m_imp->m_vars.insert_or_assign(name, value);
    (void)it;
    return !inserted;
}

bool ParamParser::AddVar(const tstring& name, double value, const tstring& format)
{
    NumberArg arg{NumberArg::kDouble};
    arg.d = value;
    return AddVar(name, FormatNumberParam(format, arg));
}

bool ParamParser::AddVar(const tstring& name, long value, const tstring& format)
{
    NumberArg arg{NumberArg::kLong};
    arg.s = value;
    return AddVar(name, FormatNumberParam(format, arg));
}

bool ParamParser::AddVar(const tstring& name, unsigned long value, const tstring& format)
{
    NumberArg arg{NumberArg::kUnsignedLong};
    arg.u = value;
    return AddVar(name, FormatNumberParam(format, arg));
}

// Without this form an int argument would be ambiguous between the double, long and unsigned long
// ones.
bool ParamParser::AddVar(const tstring& name, int value, const tstring& format)
{
    NumberArg arg{NumberArg::kInt};
    arg.s = value;
    return AddVar(name, FormatNumberParam(format, arg));
}

// One pass from left to right; inserted values are not scanned again, so a "#" inside a file name
// is harmless to the result. With FILE set to "a#b" and X unknown, "#FILE: #X" gives "a#b: #X "
// and *allFound is false.
tstring ParamParser::Parse(const tstring& text, bool* allFound) const
{
    if (allFound)
        *allFound = true;
    tstring result;
    size_t pos = 0;
    for (;;) {
        const size_t hash = text.find(L'#', pos);
        if (hash == tstring::npos) {
            result.append(text, pos, tstring::npos);
            break;
        }
        result.append(text, pos, hash - pos);
        if (hash + 1 < text.size() && text[hash + 1] == L'#') {
            result.push_back(L'#');
            pos = hash + 2;
            continue;
        }
        size_t end = hash + 1;
        // Takes the longest run of name characters: "#FILES" looks up FILES, not FILE. A "#"
        // before a blank gives an empty name, which is normally unknown, so "5 # 3" gains a second
        // blank after the "#".
        while (end < text.size() && IsNameChar(text[end]))
            ++end;
        const tstring name = text.substr(hash + 1, end - hash - 1);
        const auto found = m_imp->m_vars.find(name);
        if (found != m_imp->m_vars.end())
            result += found->second;
        else {
            if (allFound)
                *allFound = false;
            result.push_back(L'#');
            result += name;
            result.push_back(L' ');
        }
        pos = end;
    }
    // Reached with an empty text, but also when every parameter used was empty: "#FILE" with an
    // empty value comes back as "#FILE".
    if (result.empty())
        return text;
    return result;
}

// ---------------------------------------------------------------------------------------
// VxException

VxException::VxException(int msgId, Severity severity, const tstring& location)
    : m_msgId(msgId), m_location(location), m_severity(severity)
{
    // No strings table is read while an exception is being built; GetText stays empty until
    // SetText is called.
    AddBrandParams();
}

VxException::VxException(int msgId, const ParamParser& params, Severity severity,
                         const tstring& location)
    : m_msgId(msgId), m_location(location), m_severity(severity), m_params(params)
{
    AddBrandParams();
}

void VxException::AddBrandParams()
{
    m_params.AddVar(L"APPNAME", ms_appName);
    m_params.AddVar(L"COMPANYNAME", ms_companyName);
}

int VxException::ShowException(VxException& exception)
{
    if (!m_defaultShowFunc)
        return 0;
    return m_defaultShowFunc(exception);
}

ErrorException::ErrorException(const tstring& location, int msgId, const ParamParser& params)
    : VxException(msgId, params, kError, location)
{}

ErrorException::ErrorException(const tstring& location, int msgId)
    : VxException(msgId, kError, location)
{}

WarningException::WarningException(const tstring& location) : VxException(0, kWarning, location) {}

// ---------------------------------------------------------------------------------------
// Strings tables

namespace {

// One table: resources/strings/<name>.strings, UTF-8, one entry per line:
//     10052 = "Cannot find the file \"#FILE\"."
// with the escapes \" \\ \n \t; blank lines and lines starting with "#" are comments. A line
// that does not have this form is skipped; a later entry for a key replaces an earlier one.
using StringsTable = std::unordered_map<std::string, tstring>;

// A file above this limit gives an empty table, not a shortened one.
constexpr std::streamsize kMaxTableBytes = 16 * 1024 * 1024;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Both outputs may be changed before a line is rejected, so use them only when the result is true.
bool ParseEntry(const std::string& line, std::string& key, std::string& value)
{
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && IsBlank(line[i]))
        ++i;
    const size_t keyStart = i;
    if (i < n && line[i] == '-')
        ++i;
    const size_t digitsStart = i;
    while (i < n && line[i] >= '0' && line[i] <= '9')
        ++i;
    if (i == digitsStart)
        return false;
    // The key keeps its written form, while lookups use std::to_string: an entry written as 007 is
    // not found for id 7.
    key.assign(line, keyStart, i - keyStart);
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i >= n || line[i] != '=')
        return false;
    ++i;
    while (i < n && IsBlank(line[i]))
        ++i;
    if (i >= n || line[i] != '"')
        return false;
    ++i;
    value.clear();
    bool closed = false;
    while (i < n) {
        // Going byte by byte is sound for UTF-8, where a quote or backslash byte never occurs
        // inside a longer character.
        const char c = line[i++];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c != '\\') {
            value.push_back(c);
            continue;
        }
        if (i >= n)
            return false;
        switch (line[i++]) {
        case '"':
            value.push_back('"');
            break;
        case '\\':
            value.push_back('\\');
            break;
        case 'n':
            value.push_back('\n');
            break;
        case 't':
            value.push_back('\t');
            break;
        default:
            // An unknown escape rejects the whole line, as does a backslash at its end.
            return false;
        }
    }
    if (!closed)
        return false;
    while (i < n && IsBlank(line[i]))
        ++i;
    // One semicolon may follow the closing quote; any other remaining text rejects the line.
    if (i < n && line[i] == ';')
        ++i;
    while (i < n && IsBlank(line[i]))
        ++i;
    return i == n;
}

// A file that cannot be opened gives an empty table, so lookups in it simply miss.
StringsTable ReadTable(const std::string& path)
{
    StringsTable table;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return table;
    std::string content;
    char chunk[4096];
    // The last read usually comes up short and fails, yet its bytes count: 5000 bytes arrive as
    // 4096 and then 904.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        content.append(chunk, static_cast<size_t>(file.gcount()));
        if (static_cast<std::streamsize>(content.size()) > kMaxTableBytes)
            return StringsTable();
    }
    size_t pos = 0;
    // A byte order mark left in place would stand before the first key and make ParseEntry reject
    // that line.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    std::string key, value;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(pos, end - pos);
        pos = end + 1;
        // Without this, files with CRLF line ends would lose every entry, since ParseEntry allows
        // no stray character at the end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (ParseEntry(line, key, value))
            table[key] = VxCharConverter::StringToTString(value);
    }
    return table;
}

// A table name is one plain file-name component.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Guards the map alone. The tables are const once stored, so they are searched after the lock is
// released.
std::mutex s_tablesMutex;
// Keyed by the file's full path, so that a test pointing the resource folder elsewhere reads
// its own tables.
std::unordered_map<std::string, std::shared_ptr<const StringsTable>> s_tables;

// The lock is held during the read, so two threads asking for the same new table read it once.
// Empty results are cached too: a file that appears after the first lookup is not noticed.
std::shared_ptr<const StringsTable> GetTable(const std::string& name)
{
    const std::string path = VxResourceFolder() + "/strings/" + name + ".strings";
    std::lock_guard<std::mutex> lock(s_tablesMutex);
    auto found = s_tables.find(path);
    if (found != s_tables.end())
        return found->second;
    auto table = std::make_shared<const StringsTable>(ReadTable(path));
    s_tables.emplace(path, table);
    return table;
}

std::optional<tstring> LookUp(const std::string& tableName, const std::string& key)
{
    if (!IsPlainName(tableName))
        return std::nullopt;
    const auto table = GetTable(tableName);
    const auto found = table->find(key);
    if (found == table->end())
        return std::nullopt;
    // A text equal to its key is what an untranslated entry looks like: not found.
    if (found->second == tstring(key.begin(), key.end()))
        return std::nullopt;
    return found->second;
}

} // namespace

tstring loadLocalizedString(int msgId)
{
    const std::string key = std::to_string(msgId);
    if (auto text = LookUp("Localizable", key))
        return *text;
    // Consulted only after a miss, so this table cannot override an id the default table already
    // answers.
    if (!g_stringsFile.empty())
        if (auto text = LookUp(VxCharConverter::TStringToString(g_stringsFile), key))
            return *text;
    return L"String not found";
}

// With null params the text stays raw: names keep their "#" and "##" is not reduced to one.
tstring msgAndParams2tstring(int msgId, const ParamParser* params)
{
    tstring text = (msgId == -1) ? tstring(L" ") : loadLocalizedString(msgId);
    if (params)
        text = params->Parse(text);
    return text;
}

// Each byte of the path becomes one wide character without decoding, and a null file leaves the
// name blank.
tstring MakeLocString(const char* file, int line)
{
    tstring location = L"\nFile: ";
    if (file)
        for (const char* p = file; *p; ++p)
            location.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    location += L"\nLine: ";
    location += std::to_wstring(line);
    location.push_back(L' ');
    return location;
}
