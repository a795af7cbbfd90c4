#include "foundation/VxLocale.h"

#include "foundation/VxCharConverter.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <langinfo.h>
#include <locale>
#include <locale.h>
#include <sstream>

namespace {

// A separator is one printable ASCII byte other than a digit. Anything else (a digit, an
// empty text, a multi-byte one such as the narrow no-break space some locales group with, or
// a byte of a legacy 8-bit encoding) leaves the default.
bool IsUsableSeparator(char c)
{
    return c >= 0x20 && c < 0x7F && !(c >= '0' && c <= '9');
}

void TakeSeparator(const char* text, char& separator)
{
    if (text && text[0] != '\0' && text[1] == '\0' && IsUsableSeparator(text[0]))
        separator = text[0];
}

} // namespace

int findNumberOfDigits(double value, int maximum)
{
    const double x = std::fabs(value);
    const double tolerance = 0.5 * std::pow(10.0, -maximum);
    // Kept as a double: a cast of a huge or non-finite value to an integer is undefined.
    const double n = std::floor(x + 0.5);
    if (tolerance > std::fabs(x - n))
        return 0;
    int d = 0;
    for (; d < maximum; ++d) {
        const double f = std::pow(10.0, d) * x;
        const double fraction = f - std::floor(f);
        if (tolerance > fraction || tolerance > 1.0 - fraction)
            break;
    }
    return d;
}

const VxLocale& VxLocale::GetInstance()
{
    static const VxLocale s_instance("");
    return s_instance;
}

VxLocale::VxLocale(const char* localeName)
{
    // A private locale object: the process-wide locale is left alone, so number formatting
    // elsewhere in the program keeps the "C" conventions.
    locale_t loc =
        newlocale(LC_NUMERIC_MASK, localeName ? localeName : "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return;
    TakeSeparator(nl_langinfo_l(RADIXCHAR, loc), m_decimalSeparator);
    TakeSeparator(nl_langinfo_l(THOUSEP, loc), m_thousandsSeparator);
    freelocale(loc);
}

VxLocale::VxLocale(char decimalSeparator, char thousandsSeparator)
{
    if (IsUsableSeparator(decimalSeparator))
        m_decimalSeparator = decimalSeparator;
    if (IsUsableSeparator(thousandsSeparator))
        m_thousandsSeparator = thousandsSeparator;
}

tstring VxLocale::FormatNumber(double value, int digits, bool exact) const
{
    int precision = exact ? digits : findNumberOfDigits(value, digits);
    if (precision < 0)
        precision = 0;
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(precision) << value;
    std::string text = stream.str();
    const size_t point = text.find('.');
    if (point != std::string::npos)
        text[point] = m_decimalSeparator;
    return VxCharConverter::StringToTString(text.c_str());
}
