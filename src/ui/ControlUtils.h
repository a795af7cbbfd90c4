#pragma once
// Popup operations every window and panel uses to fill and read its popups. Items are
// numbered from 1.

#include "foundation/VxGeometry.h"
#include "platform/widgets/VxWindows.h"
#include "ui/TextValidation.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

class VxColorProfile;

// Checks the item and makes it the popup's value when it exists; other items keep their
// marks. Out of range: nothing.
void SelectPopupItem(VxWidgets::ControlRef popup, int32_t item);
void ClearPopupSelection(VxWidgets::ControlRef popup);
void ClearMenu(VxWidgets::ControlRef popup);
void InsertMenuItem(VxWidgets::ControlRef popup, const tstring& text, int32_t afterItem);
void SetMenuItemVisible(VxWidgets::ControlRef popup, int32_t item, bool visible);
// Inch, cm, mm and pixel as items 1 to 4, those outside the set hidden; the value stays.
void SetUnitsControlMenu(VxWidgets::ControlRef popup, UnitsTypeBits units);

// A small untitled popup of two units, "Pixels" ('pIxl') and "Inches" ('iNch'), showing the
// first; control is null when it could not be made.
void CreateUnitsPopupButtonControl(VxWidgets::WindowRef window, const VxRect<long>& bounds,
                                   int32_t controlID, VxWidgets::ControlRef* control);

// The control with the ID ('VXtd', id) of the window. With defaultButton set, enabling also
// makes it the button Return presses and disabling leaves the window without one.
void EnableVXControl(VxWidgets::WindowRef window, int32_t id, bool defaultButton);
void DisableVXControl(VxWidgets::WindowRef window, int32_t id, bool defaultButton);

// Fills the popup with the profiles one may pick: optionally "No Profile", the current one,
// the default RGB and CMYK profiles, then under their headings the other RGB and CMYK
// profiles the profile manager holds, by name. Each item refers to its profile without owning
// it: the manager keeps the listed ones and the caller keeps the current one alive as long as
// the popup shows it.
void SetColorProfileControlMenu(VxWidgets::ControlRef popup, const VxColorProfile* current,
                                bool withNoProfile);
// The manager's shared copy of the chosen profile; empty for "No Profile".
boost::shared_ptr<VxColorProfile> GetColorProfilePopupMenuSelection(VxWidgets::ControlRef popup);
