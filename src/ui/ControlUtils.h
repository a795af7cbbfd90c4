#pragma once
// Popup operations every window and panel uses to fill and read its popups. Items are
// numbered from 1.

#include "platform/widgets/VxWindows.h"
#include "ui/TextValidation.h"

#include <cstdint>

// Checks the item and makes it the popup's value when it exists; other items keep their
// marks. Out of range: nothing.
void SelectPopupItem(VxWidgets::ControlRef popup, int32_t item);
void ClearPopupSelection(VxWidgets::ControlRef popup);
void ClearMenu(VxWidgets::ControlRef popup);
void InsertMenuItem(VxWidgets::ControlRef popup, const tstring& text, int32_t afterItem);
void SetMenuItemVisible(VxWidgets::ControlRef popup, int32_t item, bool visible);
// Inch, cm, mm and pixel as items 1 to 4, those outside the set hidden; the value stays.
void SetUnitsControlMenu(VxWidgets::ControlRef popup, UnitsTypeBits units);
