#pragma once
// Base of every object that receives events (application, window manager, windows, panes,
// panels). It installs one handler on its target for the event types it names; the shared
// callback routes each event to HandleEvent. Nothing thrown there reaches the event loop: a
// VxException is shown and the event counts as handled, anything else is shown as a generic
// error. Objects that must go away from inside their own callback are given to
// DeleteEventHandler, which deletes them later from the main queue.

#include "foundation/VxException.h"
#include "platform/events/VxEvents.h"

#include <functional>
#include <vector>

class MacEventHandler
{
public:
    MacEventHandler() = default;
    virtual ~MacEventHandler();
    MacEventHandler(const MacEventHandler&) = delete;
    MacEventHandler& operator=(const MacEventHandler&) = delete;

    // Replaces the handler installed before with one for extraTypes plus GetEventsToInstall,
    // on target (GetEventTarget() when null). An empty list installs nothing.
    virtual void InstallEvents(const std::vector<VxEvents::EventType>* extraTypes = nullptr,
                               VxEvents::EventTarget* target = nullptr);
    virtual void GetEventsToInstall(std::vector<VxEvents::EventType>& types);
    virtual VxEvents::EventTarget* GetEventTarget();
    virtual void RemoveEventTypes(const std::vector<VxEvents::EventType>* types);
    virtual VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                           const VxEvents::EventRef& event);
    virtual void HandleEventException(VxException& exception);

    // Callable from any thread; the object is deleted on the main thread once the posted
    // request is dispatched, never inside this call. Asking twice deletes once, and an object
    // deleted meanwhile by other means is not touched.
    static void DeleteEventHandler(MacEventHandler* handler);

    // Main thread only. A handler may be in the list more than once.
    bool AddHandlerToModalList();
    bool RemoveHandlerFromModalList();
    static bool IsModalLoopRunning();
    bool IsHandlerInModalLoop() const;

    static VxEvents::OSStatus EventHandlerCallback(VxEvents::CallRef callRef,
                                                   const VxEvents::EventRef& event, void* userData);

    // Runs main-loop work that no handler receives (a timer's firing) under the same rule as
    // the handlers: a VxException it throws is shown, anything else is shown as a generic
    // error, and nothing reaches the event loop.
    static void CallShowingExceptions(const std::function<void()>& work);

    const VxEvents::HandlerRef& GetInstalledHandler() const { return m_handler; }

protected:
    VxEvents::HandlerRef m_handler;
};

// Deletes the handlers named by the private deletion events ('EvHl', 0) on the application's
// target.
class MacEventHandlerDeleter : public MacEventHandler
{
public:
    static constexpr uint32_t kEventClass = VxEvents::FourCharCode("EvHl");
    static constexpr uint32_t kEventKind = 0;

    static MacEventHandlerDeleter& Instance();

    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    VxEvents::EventTarget* GetEventTarget() override;
    VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                   const VxEvents::EventRef& event) override;

private:
    MacEventHandlerDeleter();
};
