#pragma once
// Enabling and check marks of the menu item a command came from. Records from controls or
// posted events are left alone.

#include "platform/events/VxCommand.h"

// The default state of a menu item: property ('VXtd', 'dfUI'), 0 disabled, 1 enabled.
constexpr uint32_t kVxPropertyCreator = VxEvents::FourCharCode("VXtd");
constexpr uint32_t kVxDefaultUIProperty = VxEvents::FourCharCode("dfUI");

bool IsMenuCommand(const VxEvents::HICommand& command);
// Changes the item only when its state differs.
void SetCommandEnabled(const VxEvents::HICommand& command, bool enabled);
void SetCommandCheckmark(const VxEvents::HICommand& command, bool mark);
