#pragma once
// What validated edit fields need of the toolkit: typed properties kept on the control's
// widget (they go when the widget goes), lists of controls that do not keep them alive, a
// key filter and a validation procedure per edit field, and the beep.
#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace VxWidgets {

void SetControlPropertyData(ControlRef control, uint32_t creator, uint32_t tag, const void* data,
                            size_t size);
// False when the property is absent or not of that size.
bool GetControlPropertyData(ControlRef control, uint32_t creator, uint32_t tag, void* data,
                            size_t size);
bool HasControlPropertyData(ControlRef control, uint32_t creator, uint32_t tag);

template <typename T>
void SetControlPropertyValue(ControlRef control, uint32_t creator, uint32_t tag, const T& value)
{
    SetControlPropertyData(control, creator, tag, &value, sizeof(T));
}
template <typename T>
bool GetControlPropertyValue(ControlRef control, uint32_t creator, uint32_t tag, T& value)
{
    return GetControlPropertyData(control, creator, tag, &value, sizeof(T));
}

// A list of controls under (creator, tag); a control destroyed since is left out when read.
void AppendControlPropertyRef(ControlRef control, uint32_t creator, uint32_t tag, ControlRef ref);
std::vector<ControlRef> GetControlPropertyRefs(ControlRef control, uint32_t creator, uint32_t tag);
// One control reference; null when absent or destroyed.
void SetControlPropertyRef(ControlRef control, uint32_t creator, uint32_t tag, ControlRef ref);
ControlRef GetControlPropertyRef(ControlRef control, uint32_t creator, uint32_t tag);

// The filter sees the 16-bit character value of each key that reaches the field (editing keys
// as their classic control codes); a refused key is dropped. Tab, Return, Enter, Escape and
// Ctrl shortcuts never reach it. Replaces an earlier filter.
using KeyFilter = std::function<bool(ControlRef control, uint16_t key)>;
void SetEditKeyFilter(ControlRef control, KeyFilter filter);
// Called after every change of the field's text by the user (typing, paste, cut, clear).
using EditValidation = std::function<void(ControlRef control)>;
void SetEditValidation(ControlRef control, EditValidation validation);

// Called when the field has lost the keyboard focus (the focus change is already done).
// Replaces an earlier callback.
void SetEditFocusLeft(ControlRef control, std::function<void(ControlRef control)> left);

// The system beep; tests install a counter.
void Beep();
void SetBeeper(std::function<void()> beeper);

} // namespace VxWidgets
