/*
 * Dispatches command events through a table keyed by command code. A process event runs the
 * entry's process callback; an update event goes to the next handler first, and that result tells
 * SetCommandUI whether it may apply a default. Codes without a fitting callback are reported as
 * not handled.
 */
#include "foundation/MacCommandManager.h"

#include "foundation/VxCommandUI.h"

void MacCommandManager::RegisterCommand(uint32_t commandID, ProcessCommandBaseFunctor* process,
                                        SetCommandUIBaseFunctor* enable)
{
    // Both callbacks are replaced together: passing null for one clears the former one instead of
    // keeping it.
    CommandFunctors& entry = m_commands[commandID];
    entry.process.reset(process);
    entry.enable.reset(enable);
}

void MacCommandManager::UnRegisterCommand(uint32_t commandID)
{
    m_commands.erase(commandID);
}

void MacCommandManager::GetEventsToInstall(std::vector<VxEvents::EventType>& types)
{
    types.push_back({VxEvents::kEventClassCommand, VxEvents::kEventCommandProcess});
    types.push_back({VxEvents::kEventClassCommand, VxEvents::kEventCommandUpdateStatus});
}

VxEvents::OSStatus MacCommandManager::HandleEvent(VxEvents::CallRef callRef,
                                                  const VxEvents::EventRef& event)
{
    if (event->GetClass() != VxEvents::kEventClassCommand)
        return VxEvents::kEventNotHandledErr;
    if (IsModalLoopRunning() && !m_modal)
        return VxEvents::kEventNotHandledErr;

    VxEvents::HICommand command;
    switch (event->GetKind()) {
    case VxEvents::kEventCommandProcess:
        event->GetParameter(VxEvents::kParamDirectObject, VxEvents::kTypeHICommand, command);
        return ProcessCommand(command);
    case VxEvents::kEventCommandUpdateStatus: {
        VxEvents::OSStatus next = VxEvents::CallNextHandler(callRef, event);
        event->GetParameter(VxEvents::kParamDirectObject, VxEvents::kTypeHICommand, command);
        return SetCommandUI(command, next != VxEvents::kNoErr);
    }
    default:
        return VxEvents::kEventNotHandledErr;
    }
}

VxEvents::OSStatus MacCommandManager::ProcessCommand(VxEvents::HICommand command)
{
    auto it = m_commands.find(command.commandID);
    if (it == m_commands.end() || !it->second.process)
        return VxEvents::kEventNotHandledErr;
    // The local reference keeps the callback alive during its call; the iterator may be invalid
    // afterwards, as the callback can change the table.
    std::shared_ptr<ProcessCommandBaseFunctor> process = it->second.process;
    return (*process)(command);
}

VxEvents::OSStatus MacCommandManager::SetCommandUI(VxEvents::HICommand command, bool setDefault)
{
    auto it = m_commands.find(command.commandID);
    if (it != m_commands.end() && it->second.enable) {
        std::shared_ptr<SetCommandUIBaseFunctor> enable = it->second.enable;
        (*enable)(command);
        return VxEvents::kNoErr;
    }
    if (!setDefault)
        return VxEvents::kEventNotHandledErr;
    // Without an enable callback, a known code is enabled exactly when it has a process callback.
    // For an unknown menu command the item's own property decides: 0 disables, 1 enables, and
    // another value or no property leaves the item as it is.
    if (it != m_commands.end()) {
        SetCommandEnabled(command, it->second.process != nullptr);
    } else if (IsMenuCommand(command)) {
        uint32_t state = 0;
        if (command.menu->GetItemProperty(command.menuItemIndex, kVxPropertyCreator,
                                          kVxDefaultUIProperty, state)) {
            if (state == 0)
                SetCommandEnabled(command, false);
            else if (state == 1)
                SetCommandEnabled(command, true);
        }
    }
    // Not handled even after a default was applied, so the manager that passed the request on gets
    // setDefault as true and can still override it. Only an enable callback ends in kNoErr.
    return VxEvents::kEventNotHandledErr;
}

// Registered as a process callback, this makes the default in SetCommandUI enable the item, while
// the command itself is still reported as not handled.
VxEvents::OSStatus MacCommandManager::ReturnNotHandled(VxEvents::HICommand)
{
    return VxEvents::kEventNotHandledErr;
}
