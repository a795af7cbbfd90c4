#include "ui/ControlUtils.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxPopups.h"

using VxWidgets::ControlRef;

void SelectPopupItem(ControlRef popup, int32_t item)
{
    if (item < 1 || item > VxWidgets::CountPopupItems(popup))
        return;
    VxWidgets::SetPopupItemChecked(popup, item, true);
    VxWidgets::SetControlValue(popup, item);
}

void ClearPopupSelection(ControlRef popup)
{
    for (int32_t item = 1; item <= VxWidgets::CountPopupItems(popup); ++item)
        VxWidgets::SetPopupItemChecked(popup, item, false);
}

void ClearMenu(ControlRef popup)
{
    for (int32_t item = VxWidgets::CountPopupItems(popup); item >= 1; --item)
        VxWidgets::DeletePopupItem(popup, item);
}

void InsertMenuItem(ControlRef popup, const tstring& text, int32_t afterItem)
{
    VxWidgets::InsertPopupItem(popup, text, afterItem);
}

void SetMenuItemVisible(ControlRef popup, int32_t item, bool visible)
{
    VxWidgets::SetPopupItemHidden(popup, item, !visible);
}

void SetUnitsControlMenu(ControlRef popup, UnitsTypeBits units)
{
    const int32_t value = VxWidgets::GetControlValue(popup);
    ClearMenu(popup);
    static constexpr int names[] = {INCHES_STR, CM_STR, MM_STR, PIXELS_STR};
    for (int32_t unit = 1; unit <= 4; ++unit) {
        InsertMenuItem(popup, msgAndParams2tstring(names[unit - 1], nullptr), unit - 1);
        SetMenuItemVisible(popup, unit, (units >> (unit - 1)) & 1u);
    }
    if (value >= 1 && value <= 4)
        VxWidgets::SetControlValue(popup, value);
}
