#pragma once

// The stored text of plain values. Numbers are written and read in the "C" conventions
// whatever the process locale: "." as the decimal point, no grouping. Doubles keep 6
// significant digits in general notation (0.333333, 1e-07).

#include "foundation/tstring.h"

namespace VxSerialization {

tstring PrimitiveToText(bool value);
tstring PrimitiveToText(int value);
tstring PrimitiveToText(unsigned int value);
tstring PrimitiveToText(short value);
tstring PrimitiveToText(unsigned short value);
tstring PrimitiveToText(long value);
tstring PrimitiveToText(unsigned long value);
tstring PrimitiveToText(float value);
tstring PrimitiveToText(double value);
tstring PrimitiveToText(const tstring& value);

// Each returns false, leaving value unchanged, when the text does not start with a number of
// the type (after leading white space) or the number does not fit. Characters after the
// number are ignored. A bool is true exactly when the text is "true".
bool TextToPrimitive(const tstring& text, bool& value);
bool TextToPrimitive(const tstring& text, int& value);
bool TextToPrimitive(const tstring& text, unsigned int& value);
bool TextToPrimitive(const tstring& text, short& value);
bool TextToPrimitive(const tstring& text, unsigned short& value);
bool TextToPrimitive(const tstring& text, long& value);
bool TextToPrimitive(const tstring& text, unsigned long& value);
bool TextToPrimitive(const tstring& text, float& value);
bool TextToPrimitive(const tstring& text, double& value);
bool TextToPrimitive(const tstring& text, tstring& value);

} // namespace VxSerialization
