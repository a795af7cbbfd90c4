#pragma once

#include "foundation/tstring.h"

// The number of decimals needed to show value, at most maximum: 0 for a value within half a
// unit of the last shown decimal of a whole number, else the first d at which 10^d * |value|
// is that close to a whole number.
int findNumberOfDigits(double value, int maximum);

// The user's number format, read once from the C library's locale settings (LC_NUMERIC of
// the environment) when first used. Only the separators are taken from it; numbers are
// always written with ASCII digits.
class VxLocale
{
public:
    static const VxLocale& GetInstance();

    // The separators of the named locale ("" = the user's environment). A locale that does
    // not exist, or a separator that is not one byte, keeps the default "." and ",".
    explicit VxLocale(const char* localeName);
    // Fixed separators; a digit (or any byte but printable ASCII) keeps the default.
    VxLocale(char decimalSeparator, char thousandsSeparator);

    char GetDecimalSeparator() const { return m_decimalSeparator; }
    char GetThousandsSeparator() const { return m_thousandsSeparator; }

    // The value in fixed-point notation without grouping, with digits decimals when exact,
    // otherwise with as many as findNumberOfDigits(value, digits) asks for; the decimal point
    // is the locale's separator.
    tstring FormatNumber(double value, int digits, bool exact) const;

private:
    char m_decimalSeparator = '.';
    char m_thousandsSeparator = ',';
};
