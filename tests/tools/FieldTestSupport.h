#pragma once

// A field's text as the user typed it, read back the way the panels read it.

#include "foundation/tstring.h"
#include "platform/widgets/VxWindows.h"

namespace vxtest {

void SetFieldText(VxWidgets::ControlRef field, const tstring& text);
tstring GetFieldText(VxWidgets::ControlRef field);
// What the window does before it hands an edit update on: the size field's inches.
void RefreshSizeField(VxWidgets::ControlRef field);

} // namespace vxtest
