#pragma once
// The menu of a popup button, item by item. Items are numbered from 1, as the popup's value
// is. Each item may carry a check mark, be hidden, be a disabled separator that still shows
// its text, and hold a reference value and a command.
#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <string>

namespace VxWidgets {

int32_t CountPopupItems(ControlRef popup);
// After item afterItem (0: at the top); out-of-range positions append.
void InsertPopupItem(ControlRef popup, const std::wstring& text, int32_t afterItem);
void DeletePopupItem(ControlRef popup, int32_t item);
std::wstring GetPopupItemText(ControlRef popup, int32_t item);
void SetPopupItemChecked(ControlRef popup, int32_t item, bool checked);
bool IsPopupItemChecked(ControlRef popup, int32_t item);
void SetPopupItemHidden(ControlRef popup, int32_t item, bool hidden);
bool IsPopupItemHidden(ControlRef popup, int32_t item);
// Disabled and drawn as a dividing heading: it can never be chosen.
void SetPopupItemSeparator(ControlRef popup, int32_t item);
bool IsPopupItemEnabled(ControlRef popup, int32_t item);
void SetPopupItemRefCon(ControlRef popup, int32_t item, uint64_t value);
uint64_t GetPopupItemRefCon(ControlRef popup, int32_t item);
void SetPopupItemCommand(ControlRef popup, int32_t item, uint32_t command);
uint32_t GetPopupItemCommand(ControlRef popup, int32_t item);

// The highest value the popup can take. Items past it stay in the menu but are neither shown
// nor choosable, and a value set above it is pinned to it. A popup never given a maximum
// offers all its items.
void SetPopupMaximum(ControlRef popup, int32_t maximum);
int32_t GetPopupMaximum(ControlRef popup);

} // namespace VxWidgets
