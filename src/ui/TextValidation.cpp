/*
 * Turns edit controls into checked number fields and size fields by storing bounds, units and
 * lengths on the control as tagged properties. The testing setters store bounds and install a key
 * filter, a validation callback and a focus-left callback; typed text then goes through the
 * parsers and ValidationByType, and an accepted value posts an edit update. A size field also
 * stores its length in inches, and its text is a view of that length, rewritten when the unit or
 * resolution changes. Set up a size field before giving it double bounds: both steps install the
 * filter and validation, and the later one wins.
 */
#include "ui/TextValidation.h"

#include "foundation/UIServices.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "foundation/VxLocale.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxFields.h"
#include "ui/Application.h"
#include "ui/ControlUtils.h"
#include "ui/MacWindow.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using VxEvents::FourCharCode;
using VxWidgets::ControlRef;

namespace {

// Creator and tag together name a property, so the tags must stay distinct, and each must be read
// with the type it was stored with.
constexpr uint32_t kCreator = FourCharCode("VXtd");
constexpr uint32_t kTagType = FourCharCode("TypE");
constexpr uint32_t kTagIntMin = FourCharCode("Imin");
constexpr uint32_t kTagIntMax = FourCharCode("Imax");
constexpr uint32_t kTagUintMin = FourCharCode("Umin");
constexpr uint32_t kTagUintMax = FourCharCode("Umax");
constexpr uint32_t kTagDoubleMin = FourCharCode("Dmin");
constexpr uint32_t kTagDoubleMax = FourCharCode("Dmax");
constexpr uint32_t kTagInches = FourCharCode("wInc");
constexpr uint32_t kTagUnitsPopup = FourCharCode("wPuc");
constexpr uint32_t kTagResolutionField = FourCharCode("wDpC");
constexpr uint32_t kTagResolution = FourCharCode("wDpV");
constexpr uint32_t kTagDigits = FourCharCode("nDig");
constexpr uint32_t kTagDependents = FourCharCode("uPtP");
// The resolution a size field last converted with, kept for when its resolution field
// holds nothing usable.
constexpr uint32_t kTagLastResolution = FourCharCode("wDpL");

// Not owned: SetNumberLocale keeps the caller's pointer, so that locale must outlive its use here.
const VxLocale* s_locale = nullptr;

const VxLocale& FieldLocale()
{
    return s_locale ? *s_locale : VxLocale::GetInstance();
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string Narrow(ControlRef control)
{
    return VxCharConverter::TStringToString(VxWidgets::GetControlTitle(control));
}

// Falls back to inches when there is no popup or its value is out of range, so UnitName gets a
// unit it can index with.
int32_t FieldUnit(ControlRef field)
{
    ControlRef popup = VxWidgets::GetControlPropertyRef(field, kCreator, kTagUnitsPopup);
    if (!popup)
        return kInches;
    const int32_t unit = VxWidgets::GetControlValue(popup);
    return (unit >= kInches && unit <= kPixels) ? unit : kInches;
}

int FieldDigits(ControlRef field)
{
    int32_t digits = 2;
    VxWidgets::GetControlPropertyValue(field, kCreator, kTagDigits, digits);
    return digits;
}

// The resolution a size field converts with. An empty or non-positive resolution field keeps
// the one used before (72 at first): dividing by it would make the lengths meaningless.
double FieldResolution(ControlRef field)
{
    if (ControlRef dpi = VxWidgets::GetControlPropertyRef(field, kCreator, kTagResolutionField)) {
        // The fallback is kept per size field: once 300 has been read, clearing the resolution
        // text still gives 300, not 72.
        double last = 72.0;
        VxWidgets::GetControlPropertyValue(field, kCreator, kTagLastResolution, last);
        long value = 0;
        const std::string text = Narrow(dpi);
        // Empty text parses as a valid 0, hence the separate test for a positive value. "300 dpi"
        // fails the parse and also ends at the last value.
        if (!text.empty() && ParseIntegerText(text, &value) && value > 0) {
            VxWidgets::SetControlPropertyValue(field, kCreator, kTagLastResolution, double(value));
            return double(value);
        }
        return last;
    }
    double fixed = 0.0;
    // The fixed resolution is cut to a whole number: 300.7 converts as 300.
    if (VxWidgets::GetControlPropertyValue(field, kCreator, kTagResolution, fixed) && fixed > 0)
        return std::trunc(fixed);
    return 1.0;
}

tstring UnitName(int32_t unit)
{
    // Entry unit - 1 names the unit, so the order must match the unit constants.
    static constexpr int ids[] = {INCHES_STR, CM_STR, MM_STR, PIXELS_STR};
    return msgAndParams2tstring(ids[unit - 1], nullptr);
}

// Words a bound the way the user sees the field: a size field's bound, held in inches, is
// converted to the unit on show and followed by its name.
tstring BoundText(ControlRef field, double bound, bool decimal)
{
    // The length itself goes unused; a successful read only tells a size field from a plain one.
    double inches = 0.0;
    if (VxWidgets::GetControlPropertyValue(field, kCreator, kTagInches, inches)) {
        const int32_t unit = FieldUnit(field);
        return FieldLocale().FormatNumber(Inches2Units(bound, unit, FieldResolution(field)),
                                          FieldDigits(field), false) +
               L" " + UnitName(unit);
    }
    char buffer[64];
    if (decimal)
        std::snprintf(buffer, sizeof buffer, "%.2f", bound);
    else
        std::snprintf(buffer, sizeof buffer, "%ld", long(bound));
    return VxCharConverter::StringToTString(buffer);
}

// For a size field both the stored length and the text are replaced. Writing the text alone would
// leave the old length to fail the next check.
void PutBound(ControlRef field, double bound, bool decimal)
{
    if (VxWidgets::HasControlPropertyData(field, kCreator, kTagInches))
        SetInchSizeControlData(field, bound);
    else if (decimal)
        SetTextControlData(field, bound, 2);
    else
        SetTextControlData(field, long(bound), 0);
}

// Tests value against whichever bounds are stored; a missing one is not tested, and the bounds
// themselves are valid values. With 1 and 100 stored, 250 passes the minimum test and fails 250 >
// 100; under kRestore the field then shows 100, yet the result is still false.
template <typename T>
bool ValidationByType(ControlRef field, T value, int flags, uint32_t minTag, uint32_t maxTag)
{
    // Stored must match what the testing setters wrote: int32_t for long, uint32_t for unsigned
    // long. The trip of a 32-bit bound through double loses nothing.
    constexpr bool decimal = std::is_same_v<T, double>;
    using Stored =
        std::conditional_t<decimal, double,
                           std::conditional_t<std::is_same_v<T, long>, int32_t, uint32_t>>;
    Stored min{}, max{};
    const bool hasMin = VxWidgets::GetControlPropertyValue(field, kCreator, minTag, min);
    const bool hasMax = VxWidgets::GetControlPropertyValue(field, kCreator, maxTag, max);
    bool valid = true;
    ParamParser params;
    // Bounds go into the parameters even when they are not violated, because PARAM_ERROR_MIN_MAX
    // is chosen whenever both exist.
    if (hasMin) {
        params.AddVar(L"MIN", BoundText(field, double(min), decimal));
        if (T(min) > value) {
            if (flags & NTextValidation::kRestore)
                PutBound(field, double(min), decimal);
            valid = false;
        }
    }
    if (hasMax) {
        params.AddVar(L"MAX", BoundText(field, double(max), decimal));
        if (value > T(max)) {
            if (flags & NTextValidation::kRestore)
                PutBound(field, double(max), decimal);
            valid = false;
        }
    }
    if (!valid) {
        if (flags & NTextValidation::kBeep)
            VxWidgets::Beep();
        if (flags & NTextValidation::kMessage) {
            // Reached only after a bound failed, so at least one exists and the last case means a
            // maximum alone.
            const int id = hasMin && hasMax ? PARAM_ERROR_MIN_MAX
                           : hasMin         ? PARAM_ERROR_MIN
                                            : PARAM_ERROR_MAX;
            UIServices::OKDlg(id, EMPTY_MSG, &params, nullptr);
        }
    }
    return valid;
}

// The classic editing keys: backspace, delete, arrows, home, end, page up and down, and the
// keypad clear key.
bool IsEditingKey(uint16_t key)
{
    // The low byte is the character code. Escape and keypad clear share code 27 (0x1B), so only
    // the full key 0x471B counts as clear.
    const unsigned c = key & 0xff;
    if (c == 27)
        return key == 0x471B;
    return c == 8 || c == 127 || (c >= 28 && c <= 31) || c == 1 || c == 4 || c == 11 || c == 12;
}

bool UIntKeyFilter(ControlRef, uint16_t key)
{
    return IsEditingKey(key) || (key >= '0' && key <= '9');
}

bool IntKeyFilter(ControlRef control, uint16_t key)
{
    // A minus sign is let through at any position; "5-3" is caught later, when ParseIntegerText
    // stops after the 5 and returns false.
    return UIntKeyFilter(control, key) || key == '-';
}

bool DoubleKeyFilter(ControlRef control, uint16_t key)
{
    // The cast through uint8_t matters where char is signed: a separator above 127 would otherwise
    // sign-extend to a different key value.
    return IntKeyFilter(control, key) ||
           key == uint16_t(uint8_t(FieldLocale().GetDecimalSeparator()));
}

// Leaves the field empty, which the parsers read as a valid 0.
void RefuseText(ControlRef field)
{
    VxWidgets::Beep();
    VxWidgets::SetControlTitle(field, L"");
}

// Text that is no whole number, such as "12a", is cleared with a beep, and a number out of range
// gives way to the bound; only a number in range posts the edit update. The flags value 5 is
// kRestore + kBeep (1 + 4), so no message box appears.
void IntValidation(ControlRef field)
{
    long value = 0;
    if (!GetIntTextControlData(field, &value))
        return RefuseText(field);
    if (ValidationByType<long>(field, value, 5, kTagIntMin, kTagIntMax))
        PostEditUpdate(field);
}

void UIntValidation(ControlRef field)
{
    unsigned long value = 0;
    if (!GetIntTextControlData(field, &value))
        return RefuseText(field);
    if (ValidationByType<unsigned long>(field, value, 5, kTagUintMin, kTagUintMax))
        PostEditUpdate(field);
}

// Works like IntValidation, but for a size field the first read succeeds and the && stops there:
// the text is not parsed and so cannot be refused.
void DoubleValidation(ControlRef field)
{
    double value = 0.0;
    // A size field is tested with the length it held before this change: its length follows
    // the text only when the window handles the edit update.
    if (!VxWidgets::GetControlPropertyValue(field, kCreator, kTagInches, value) &&
        !GetDoubleTextControlData(field, &value))
        return RefuseText(field);
    if (ValidationByType<double>(field, value, 5, kTagDoubleMin, kTagDoubleMax))
        PostEditUpdate(field);
}

// Leaving a numeric field that holds a value out of range puts the bound back with a beep,
// returns the focus to it once the move is done, and lets the window see the new text.
void FocusLeft(ControlRef field)
{
    // The window is null so that ValidateControl does not take the focus itself in the middle of
    // the move; the event posted below does that.
    if (NTextValidation::ValidateControl(field, NTextValidation::kRestore | NTextValidation::kBeep,
                                         nullptr))
        return;
    VxWidgets::WindowRef window = VxWidgets::GetControlOwner(field);
    auto focusBack = VxEvents::CreateEvent(kEventClassVxWindow, kEventVxSetFocus);
    focusBack->SetParameter(VxEvents::kParamDirectObject, VxWidgets::kTypeControlRef, field);
    VxEvents::PostEvent(focusBack, window ? VxWidgets::GetWindowEventTarget(window) : nullptr);
    PostEditUpdate(field);
}

// The type selects the check ValidateControl runs: 0 unsigned, 1 signed, 2 double. A field without
// one counts as valid.
void SetFieldType(ControlRef field, int32_t type)
{
    VxWidgets::SetControlPropertyValue(field, kCreator, kTagType, type);
    VxWidgets::SetEditFocusLeft(field, FocusLeft);
}

} // namespace

// Reads in one pass and writes *value before deciding the result: "12abc" gives 12 and false, "-"
// gives 0 and false, "99999999999" gives 2147483647 and true. Blanks may only lead, so "12 " is
// refused.
bool ParseIntegerText(const std::string& text, long* value)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const size_t digitsStart = i;
    long long magnitude = 0;
    // Capping at 2^32 after each digit keeps the next multiplication far inside long long however
    // many digits follow, and still lies beyond both 32-bit ends, so the clamp below saturates.
    for (; i < text.size() && IsDigit(text[i]); ++i)
        magnitude = std::min<long long>(magnitude * 10 + (text[i] - '0'), 1LL << 32);
    long long signedValue = negative ? -magnitude : magnitude;
    signedValue = std::clamp<long long>(signedValue, INT32_MIN, INT32_MAX);
    *value = long(signedValue);
    // Only truly empty text is a valid 0; blanks alone reach the digit test and fail.
    if (text.empty())
        return true;
    return i > digitsStart && i == text.size();
}

// Checks the syntax by hand and gives strtod just the accepted stretch. With ',' as separator,
// "1,5" gives 1.5 and true, while "1,5x" stores 1.5 but returns false because the end was not
// reached.
bool ParseDecimalText(const std::string& input, char decimalSeparator, double* value)
{
    std::string text = input;
    // Only the first separator becomes a point: in "1,2,3" the second comma ends the number,
    // leaving 1.2 and false. A '.' is accepted under any separator.
    if (const size_t sep = text.find(decimalSeparator); sep != std::string::npos)
        text[sep] = '.';
    if (text.empty()) {
        *value = 0.0;
        return true;
    }
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "."
    // fails.
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
            ++digits;
    if (digits == 0) {
        *value = 0.0;
        return false;
    }
    size_t end = i;
    // An exponent counts only with a digit in it: "2e" leaves end after the 2, giving 2 and false,
    // while "2e3" gives 2000 and true.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            ++j;
        const size_t expStart = j;
        while (j < text.size() && IsDigit(text[j]))
            ++j;
        if (j > expStart)
            end = j;
    }
    // Only the checked characters reach the C library, so it never sees "nan", "inf" or "0x".
    const std::string number = text.substr(start, end - start);
    errno = 0;
    const double parsed = std::strtod(number.c_str(), nullptr);
    // ERANGE can also report underflow. The size test lets "1e-999" through as a value at or near
    // 0, while "1e999" is refused.
    if (!std::isfinite(parsed) || (errno == ERANGE && std::fabs(parsed) > 1.0)) {
        *value = 0.0;
        return false;
    }
    *value = parsed;
    return end == text.size();
}

void SetTextControlData(ControlRef control, const tstring& text)
{
    VxWidgets::SetControlTitle(control, text);
}

void SetTextControlData(ControlRef control, double value, int digits)
{
    VxWidgets::SetControlTitle(control, FieldLocale().FormatNumber(value, digits, false));
}

// The digits argument has no effect on a whole number. to_wstring adds no grouping, so
// ParseIntegerText can read the text back.
void SetTextControlData(ControlRef control, long value, int)
{
    VxWidgets::SetControlTitle(control, std::to_wstring(value));
}

void GetTextControlData(ControlRef control, tstring& text)
{
    text = VxWidgets::GetControlTitle(control);
}

bool GetIntTextControlData(ControlRef control, long* value)
{
    return ParseIntegerText(Narrow(control), value);
}

// Parses as signed first so that "-5" is recognised and refused; *value is still written, wrapped
// to 4294967291.
bool GetIntTextControlData(ControlRef control, unsigned long* value)
{
    long parsed = 0;
    const bool whole = ParseIntegerText(Narrow(control), &parsed);
    *value = static_cast<unsigned long>(static_cast<uint32_t>(parsed));
    // A negative number is no unsigned value, whatever its digits.
    return whole && parsed >= 0;
}

bool GetDoubleTextControlData(ControlRef control, double* value)
{
    return ParseDecimalText(Narrow(control), FieldLocale().GetDecimalSeparator(), value);
}

// Prefers the stored length, which keeps digits the rounded text has lost. A control without one
// falls back to its text, read with no unit conversion.
void GetInchSizeControlData(ControlRef control, double* inches)
{
    if (!VxWidgets::GetControlPropertyValue(control, kCreator, kTagInches, *inches))
        GetDoubleTextControlData(control, inches);
}

// Rounds only the text: 1.2345 inches with two digits shows 1.23 but stays 1.2345 for later
// conversions. Calling this on a plain control makes it a size field, since the stored length is
// what marks one.
void SetInchSizeControlData(ControlRef control, double inches)
{
    VxWidgets::SetControlPropertyValue(control, kCreator, kTagInches, inches);
    // The value -1.0 is shown unconverted, whatever the unit.
    const double shown = inches == -1.0
                             ? inches
                             : Inches2Units(inches, FieldUnit(control), FieldResolution(control));
    SetTextControlData(control, shown, FieldDigits(control));
}

namespace {

constexpr uint32_t kTagPopupHandler = FourCharCode("wPuH");

// Not handled: the popup's other handlers see the change too.
VxEvents::OSStatus UnitsPopupEvtHndlr(VxEvents::CallRef, const VxEvents::EventRef& event, void*)
{
    ControlRef popup = nullptr;
    if (event->GetParameter(VxEvents::kParamDirectObject, VxWidgets::kTypeControlRef, popup) &&
        popup)
        UnitsPopupChanged(popup);
    return VxEvents::kEventNotHandledErr;
}

// Links field and popup both ways: the field finds its unit through the popup, and the popup lists
// the field as a dependent to redraw. A null popup leaves the field in inches.
void SetUpSizeField(ControlRef field, ControlRef popup, UnitsTypeBits units, int digits)
{
    if (popup)
        SetUnitsControlMenu(popup, units);
    // Several fields may share a popup. The marker lets only the first install the handler; a
    // second handler would redraw the dependents twice per change.
    if (popup && !VxWidgets::HasControlPropertyData(popup, kCreator, kTagPopupHandler)) {
        VxWidgets::SetControlPropertyValue(popup, kCreator, kTagPopupHandler, int32_t(1));
        // The popup's target keeps the handler for as long as the popup lives.
        VxEvents::InstallHandler(
            VxWidgets::GetControlEventTarget(popup), &UnitsPopupEvtHndlr,
            {{VxWidgets::kEventClassControl, VxWidgets::kEventControlValueFieldChanged}}, nullptr);
    }
    VxWidgets::SetControlPropertyRef(field, kCreator, kTagUnitsPopup, popup);
    VxWidgets::SetControlPropertyValue(field, kCreator, kTagDigits, int32_t(digits));
    // From here on the field is a size field: other functions test for the presence of this
    // property, not its value.
    VxWidgets::SetControlPropertyValue(field, kCreator, kTagInches, 0.0);
    if (popup)
        VxWidgets::AppendControlPropertyRef(popup, kCreator, kTagDependents, field);
    // Accepts every key and posts each change without a range check. SetDoubleTesting must come
    // later to replace both callbacks; in the other order its bounds would be tested only through
    // ValidateControl.
    VxWidgets::SetEditKeyFilter(field, [](ControlRef, uint16_t) { return true; });
    VxWidgets::SetEditValidation(field, [](ControlRef c) { PostEditUpdate(c); });
}

} // namespace

void SetInchSizeSizeTypeDoublet(ControlRef field, ControlRef unitsPopup, double resolution,
                                UnitsTypeBits units, int digits)
{
    SetUpSizeField(field, unitsPopup, units, digits);
    if (resolution > 0)
        VxWidgets::SetControlPropertyValue(field, kCreator, kTagResolution, resolution);
}

void SetInchSizeSizeTypeTriplets(ControlRef field, ControlRef unitsPopup,
                                 ControlRef resolutionField, UnitsTypeBits units, int digits)
{
    SetUpSizeField(field, unitsPopup, units, digits);
    if (resolutionField) {
        VxWidgets::SetControlPropertyRef(field, kCreator, kTagResolutionField, resolutionField);
        VxWidgets::AppendControlPropertyRef(resolutionField, kCreator, kTagDependents, field);
        // Called for its side effect: a usable number now in the resolution field is remembered
        // for when that field is emptied.
        FieldResolution(field);
    }
}

// Brings the stored length up to date with the text. Until it runs, range checks and
// GetInchSizeControlData see the old length. Text without digits is converted as 0.
void UnitsTextChangeEventHndlr(ControlRef control)
{
    if (!VxWidgets::HasControlPropertyData(control, kCreator, kTagInches))
        return;
    double value = 0.0;
    GetDoubleTextControlData(control, &value);
    VxWidgets::SetControlPropertyValue(
        control, kCreator, kTagInches,
        Units2Inches(value, FieldUnit(control), FieldResolution(control)));
}

// Serves resolution fields and units popups alike, as both list their dependents under one tag.
// The text is rewritten from the stored length, so switching units back and forth adds no rounding
// error.
void DpiChangeEventHndlr(ControlRef control)
{
    for (ControlRef field : VxWidgets::GetControlPropertyRefs(control, kCreator, kTagDependents)) {
        double inches = 0.0;
        GetInchSizeControlData(field, &inches);
        SetInchSizeControlData(field, inches);
    }
}

void UnitsPopupChanged(ControlRef popup)
{
    DpiChangeEventHndlr(popup);
}

namespace NTextValidation {

void SetNumberLocale(const VxLocale* locale)
{
    s_locale = locale;
}

const VxLocale& GetNumberLocale()
{
    return FieldLocale();
}

// A no-bound value skips the store; it does not erase a bound from an earlier call. With 1 and
// kNoIntMax only the minimum is stored, so 0 is replaced by 1 and large numbers pass.
void SetIntTesting(MacWindow*, ControlRef field, long min, long max)
{
    if (min != kNoIntMin)
        VxWidgets::SetControlPropertyValue(field, kCreator, kTagIntMin, int32_t(min));
    if (max != kNoIntMax)
        VxWidgets::SetControlPropertyValue(field, kCreator, kTagIntMax, int32_t(max));
    SetFieldType(field, 1);
    VxWidgets::SetEditKeyFilter(field, IntKeyFilter);
    VxWidgets::SetEditValidation(field, IntValidation);
}

// Here 0 means "no maximum", so it cannot serve as a maximum itself.
void SetUintTesting(MacWindow*, ControlRef field, unsigned long min, unsigned long max)
{
    if (min != kNoUintMin)
        VxWidgets::SetControlPropertyValue(field, kCreator, kTagUintMin, uint32_t(min));
    if (max != kNoUintMax)
        VxWidgets::SetControlPropertyValue(field, kCreator, kTagUintMax, uint32_t(max));
    SetFieldType(field, 0);
    VxWidgets::SetEditKeyFilter(field, UIntKeyFilter);
    VxWidgets::SetEditValidation(field, UIntValidation);
}

// For a size field the bounds are in inches whatever unit is on show, because they are compared
// with the stored length.
void SetDoubleTesting(MacWindow*, ControlRef field, double min, double max)
{
    if (min != kNoDoubleMin)
        VxWidgets::SetControlPropertyValue(field, kCreator, kTagDoubleMin, min);
    if (max != kNoDoubleMax)
        VxWidgets::SetControlPropertyValue(field, kCreator, kTagDoubleMax, max);
    SetFieldType(field, 2);
    VxWidgets::SetEditKeyFilter(field, DoubleKeyFilter);
    VxWidgets::SetEditValidation(field, DoubleValidation);
    // Equal bounds, such as 8.5 and 8.5, leave nothing to choose, so the field is disabled; the
    // tolerance absorbs rounding in computed bounds. Wider bounds set later enable it again.
    if (std::fabs(max - min) < 1e-10)
        VxWidgets::DisableControl(field);
    else
        VxWidgets::EnableControl(field);
}

// Replaces only the two callbacks. A type and bounds stored earlier remain, and ValidateControl
// still applies them.
void SetChangedUpdate(ControlRef field)
{
    VxWidgets::SetEditKeyFilter(field, [](ControlRef, uint16_t) { return true; });
    VxWidgets::SetEditValidation(field, [](ControlRef c) { PostEditUpdate(c); });
}

// Parse results are ignored, so the leading number is tested: in a signed field "12abc" counts as
// 12 and text without digits as 0.
bool ValidateControl(ControlRef field, int flags, MacWindow* window)
{
    int32_t type = -1;
    if (!VxWidgets::GetControlPropertyValue(field, kCreator, kTagType, type))
        return true;
    bool valid = true;
    if (type == 1) {
        long value = 0;
        GetIntTextControlData(field, &value);
        valid = ValidationByType<long>(field, value, flags, kTagIntMin, kTagIntMax);
    } else if (type == 2) {
        double value = 0.0;
        GetInchSizeControlData(field, &value);
        valid = ValidationByType<double>(field, value, flags, kTagDoubleMin, kTagDoubleMax);
    } else if (type == 0) {
        unsigned long value = 0;
        GetIntTextControlData(field, &value);
        valid = ValidationByType<unsigned long>(field, value, flags, kTagUintMin, kTagUintMax);
    }
    if (!valid && window)
        VxWidgets::SetKeyboardFocus(field);
    return valid;
}

} // namespace NTextValidation
