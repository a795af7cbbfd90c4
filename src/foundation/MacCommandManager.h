#pragma once
// A handler with a table from command code to a process callback and an optional enable
// callback. A code it does not know is passed on along the chain (focused window, then the
// application's target). Menu enabling walks the same chain: each manager first passes the
// request on, then decides the codes it knows, so the one nearest the focus decides last; a
// default applies only when the rest of the chain did not decide the item by an enable
// callback. While a modal loop runs, only managers marked modal take part.

#include "foundation/CallbackFunctors.h"
#include "foundation/MacEventHandler.h"

#include <map>
#include <memory>

class MacCommandManager : public MacEventHandler
{
public:
    struct CommandFunctors
    {
        // Shared, so a callback that replaces or removes its own entry finishes its call.
        std::shared_ptr<ProcessCommandBaseFunctor> process;
        std::shared_ptr<SetCommandUIBaseFunctor> enable;
    };

    MacCommandManager() = default;
    ~MacCommandManager() override = default;

    // Takes ownership of both callbacks (either may be null); replaces an entry of that code.
    void RegisterCommand(uint32_t commandID, ProcessCommandBaseFunctor* process,
                         SetCommandUIBaseFunctor* enable);
    void UnRegisterCommand(uint32_t commandID);
    bool IsRegistered(uint32_t commandID) const { return m_commands.count(commandID) != 0; }

    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                   const VxEvents::EventRef& event) override;

    virtual VxEvents::OSStatus ProcessCommand(VxEvents::HICommand command);
    // setDefault: the rest of the chain did not decide the item by an enable callback.
    virtual VxEvents::OSStatus SetCommandUI(VxEvents::HICommand command, bool setDefault);

    // For codes left to the platform whose enabling this manager decides.
    static VxEvents::OSStatus ReturnNotHandled(VxEvents::HICommand command);

    // Dialogs mark their tables to stay active while a modal loop runs.
    void SetModal(bool modal) { m_modal = modal; }
    bool IsModal() const { return m_modal; }

private:
    std::map<uint32_t, CommandFunctors> m_commands;
    bool m_modal = false;
};
