#pragma once
// Validated numeric and size fields. A field's kind, bounds, length in inches, units popup and
// resolution live in properties on the control itself, so any window can make a field
// validated with one call and read it back later without keeping a record of it.

#include "foundation/VxUnits.h"
#include "foundation/tstring.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <string>

class MacWindow;

// The bit set of units a units popup offers.
using UnitsTypeBits = uint32_t;

// The text as a base-10 integer: blanks, a sign, digits. True when the whole text was read;
// empty reads as 0 and is valid. Out-of-range text saturates at the 32-bit ends and is valid;
// *value then holds the value of the leading part even when the result is false.
bool ParseIntegerText(const std::string& text, long* value);
// A decimal number: blanks, a sign, digits with the decimal separator, an exponent. "nan",
// "inf", hexadecimal and a value beyond the range of a double are no number.
bool ParseDecimalText(const std::string& text, char decimalSeparator, double* value);

void SetTextControlData(VxWidgets::ControlRef control, const tstring& text);
void SetTextControlData(VxWidgets::ControlRef control, double value, int digits);
void SetTextControlData(VxWidgets::ControlRef control, long value, int digits);
void GetTextControlData(VxWidgets::ControlRef control, tstring& text);
bool GetIntTextControlData(VxWidgets::ControlRef control, long* value);
bool GetIntTextControlData(VxWidgets::ControlRef control, unsigned long* value);
bool GetDoubleTextControlData(VxWidgets::ControlRef control, double* value);
void GetInchSizeControlData(VxWidgets::ControlRef control, double* inches);
void SetInchSizeControlData(VxWidgets::ControlRef control, double inches);

void SetInchSizeSizeTypeDoublet(VxWidgets::ControlRef field, VxWidgets::ControlRef unitsPopup,
                                double resolution, UnitsTypeBits units, int digits);
void SetInchSizeSizeTypeTriplets(VxWidgets::ControlRef field, VxWidgets::ControlRef unitsPopup,
                                 VxWidgets::ControlRef resolutionField, UnitsTypeBits units,
                                 int digits);
// Run by the window for every edit update of one of its fields.
void UnitsTextChangeEventHndlr(VxWidgets::ControlRef control);
void DpiChangeEventHndlr(VxWidgets::ControlRef control);
// Run when the unit of a units popup changed: its fields show their lengths in the new unit.
void UnitsPopupChanged(VxWidgets::ControlRef popup);

class VxLocale;

namespace NTextValidation {

// The separators fields read and write with; null: the user's (tests pass a fixed one).
void SetNumberLocale(const VxLocale* locale);
// The separators fields read and write with now.
const VxLocale& GetNumberLocale();

// Range-check flags.
constexpr int kRestore = 1;
constexpr int kMessage = 2;
constexpr int kBeep = 4;

// The values that mean "no bound" for each type.
constexpr long kNoIntMin = 2147483647;
constexpr long kNoIntMax = -2147483648L;
constexpr unsigned long kNoUintMin = 4294967295UL;
constexpr unsigned long kNoUintMax = 0;
constexpr double kNoDoubleMin = 1.7976931348623157e308;
constexpr double kNoDoubleMax = 2.2250738585072014e-308;

void SetIntTesting(MacWindow* window, VxWidgets::ControlRef field, long min, long max);
void SetUintTesting(MacWindow* window, VxWidgets::ControlRef field, unsigned long min,
                    unsigned long max);
void SetDoubleTesting(MacWindow* window, VxWidgets::ControlRef field, double min, double max);
void SetChangedUpdate(VxWidgets::ControlRef field);
// True when the field is valid or no numeric field; a window given gets the focus back on a
// failure.
bool ValidateControl(VxWidgets::ControlRef field, int flags, MacWindow* window);

} // namespace NTextValidation
