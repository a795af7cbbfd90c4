/*
 * Both setters first ask whether the record has a menu and its masked origin bits say menu,
 * because menu and menuItemIndex are used only after that test; other records change nothing.
 */
#include "foundation/VxCommandUI.h"

bool IsMenuCommand(const VxEvents::HICommand& command)
{
    return command.menu &&
           (command.attributes & VxEvents::kCommandOriginMask) == VxEvents::kCommandFromMenu;
}

void SetCommandEnabled(const VxEvents::HICommand& command, bool enabled)
{
    if (!IsMenuCommand(command))
        return;
    if (command.menu->IsItemEnabled(command.menuItemIndex) != enabled)
        command.menu->SetItemEnabled(command.menuItemIndex, enabled);
}

void SetCommandCheckmark(const VxEvents::HICommand& command, bool mark)
{
    if (IsMenuCommand(command))
        command.menu->SetItemCheckmark(command.menuItemIndex, mark);
}
