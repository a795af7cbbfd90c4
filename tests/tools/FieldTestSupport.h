#pragma once

// Field access for tests that also see the document's headers, which name their own units
// enum the same way as the fields' (the two cannot meet in one file).

#include "foundation/tstring.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>

namespace vxtest {

void SetFieldText(VxWidgets::ControlRef field, const tstring& text);
tstring GetFieldText(VxWidgets::ControlRef field);
// What the window does before it hands an edit update on: the size field's inches.
void RefreshSizeField(VxWidgets::ControlRef field);
int32_t FieldUnitInch();
int32_t FieldUnitCm();
int32_t FieldUnitPixel();

} // namespace vxtest
