#pragma once
// Command records and the command events that carry them. A command comes from a menu item, a
// control or a posted event; menu items are reached through the MenuItems interface, which the
// window framework implements over its menus.

#include "platform/events/VxEvents.h"

#include <cstdint>

namespace VxEvents {

class MenuItems
{
public:
    virtual ~MenuItems() = default;
    virtual bool IsItemEnabled(uint16_t index) const = 0;
    virtual void SetItemEnabled(uint16_t index, bool enabled) = 0;
    virtual void SetItemCheckmark(uint16_t index, bool mark) = 0;
    // False when the item has no property (creator, tag) or its value is not 32 bits.
    virtual bool GetItemProperty(uint16_t index, uint32_t creator, uint32_t tag,
                                 uint32_t& value) const = 0;
};

struct HICommand
{
    uint32_t attributes = 0;
    uint32_t commandID = 0;
    MenuItems* menu = nullptr;
    uint16_t menuItemIndex = 0;
};

// The low three bits of the attributes tell where a command comes from; 1 is a menu item.
constexpr uint32_t kCommandOriginMask = 0x7;
constexpr uint32_t kCommandFromMenu = 1;

constexpr uint32_t kEventClassCommand = FourCharCode("cmds");
constexpr uint32_t kEventCommandProcess = 1;
constexpr uint32_t kEventCommandUpdateStatus = 2;

inline EventRef CreateCommandEvent(uint32_t kind, const HICommand& command)
{
    EventRef event = CreateEvent(kEventClassCommand, kind);
    event->SetParameter(kParamDirectObject, kTypeHICommand, command);
    return event;
}

// Sent to the focused target, so the chain runs focus window first, then the application.
inline OSStatus ProcessCommand(const HICommand& command)
{
    return SendEvent(CreateCommandEvent(kEventCommandProcess, command), UserFocusTarget());
}

inline OSStatus UpdateCommandStatus(const HICommand& command)
{
    return SendEvent(CreateCommandEvent(kEventCommandUpdateStatus, command), UserFocusTarget());
}

} // namespace VxEvents
