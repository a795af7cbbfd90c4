#pragma once
// Our event model on the Qt event loop. Event targets form a chain (the focused window's target,
// whose parent is the application's target); each target holds installed handlers, each for a
// set of event types. An event sent to a target goes to the handlers of that target, the most
// recently installed first, then to those of its parent, until one answers something other
// than kEventNotHandledErr. Events posted from any thread are sent on the main thread, in the
// order they were posted.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace VxEvents {

using OSStatus = int32_t;
constexpr OSStatus kNoErr = 0;
constexpr OSStatus kEventNotHandledErr = -9874;
// Posting needs the main loop's application object; without one the event is not queued.
constexpr OSStatus kNoMainLoopErr = -9875;

constexpr uint32_t FourCharCode(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

struct EventType
{
    uint32_t eventClass = 0;
    uint32_t eventKind = 0;
    friend bool operator==(const EventType&, const EventType&) = default;
};

// Parameter names and types used across the layers.
constexpr uint32_t kParamDirectObject = FourCharCode("----");
constexpr uint32_t kTypeHICommand = FourCharCode("hcmd");
// An address: as wide as a pointer on this machine.
constexpr uint32_t kTypeAddress = FourCharCode("magn");

class Event
{
public:
    Event(uint32_t eventClass, uint32_t eventKind) : m_type{eventClass, eventKind} {}

    uint32_t GetClass() const { return m_type.eventClass; }
    uint32_t GetKind() const { return m_type.eventKind; }
    EventType GetType() const { return m_type; }

    template <class T>
    void SetParameter(uint32_t name, uint32_t type, const T& value)
    {
        m_params[name] = Param{type, std::any(value)};
    }

    // False when the parameter is missing or was stored with another type code or C++ type.
    template <class T>
    bool GetParameter(uint32_t name, uint32_t type, T& out) const
    {
        auto it = m_params.find(name);
        if (it == m_params.end() || it->second.type != type)
            return false;
        const T* value = std::any_cast<T>(&it->second.value);
        if (!value)
            return false;
        out = *value;
        return true;
    }

    bool HasParameter(uint32_t name) const { return m_params.count(name) != 0; }

private:
    struct Param
    {
        uint32_t type;
        std::any value;
    };
    EventType m_type;
    std::map<uint32_t, Param> m_params;
};

// Events are shared: the poster may let go of its reference as soon as it has posted.
using EventRef = std::shared_ptr<Event>;
inline EventRef CreateEvent(uint32_t eventClass, uint32_t eventKind)
{
    return std::make_shared<Event>(eventClass, eventKind);
}

struct Dispatch;
using CallRef = Dispatch*;
using HandlerProc = OSStatus (*)(CallRef callRef, const EventRef& event, void* userData);

struct HandlerRecord;
// Null when nothing is installed. Stays safe to remove after its target is gone.
using HandlerRef = std::shared_ptr<HandlerRecord>;

class EventTarget
{
public:
    // A new target's parent is the application's target (null for that one itself).
    EventTarget();
    ~EventTarget();
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;

    void SetParent(EventTarget* parent);

    struct Impl;
    const std::shared_ptr<Impl>& GetImpl() const { return m_impl; }

private:
    struct ApplicationTag
    {};
    explicit EventTarget(ApplicationTag);
    friend EventTarget* ApplicationTarget();

    std::shared_ptr<Impl> m_impl;
};

EventTarget* ApplicationTarget();
// The focused window's target, or the application's target when no window has the focus.
EventTarget* UserFocusTarget();
// Null gives the focus back to the application's target. A target's destructor does this too.
void SetUserFocusTarget(EventTarget* target);

// Handlers may be installed and removed from any thread; events are dispatched on the thread
// that sends them (the main thread for posted events).
HandlerRef InstallHandler(EventTarget* target, HandlerProc proc,
                          const std::vector<EventType>& types, void* userData);
void RemoveHandler(const HandlerRef& handler);
void RemoveEventTypes(const HandlerRef& handler, const std::vector<EventType>& types);
std::vector<EventType> GetHandlerTypes(const HandlerRef& handler);
// How many handlers are installed on a target (for diagnosis and tests).
size_t HandlerCount(EventTarget* target);

// Sends the event at once along the chain that starts at the target.
OSStatus SendEvent(const EventRef& event, EventTarget* target);
// From inside a handler: runs the rest of the chain now and returns its answer. The rest of
// the chain is then not run again after the calling handler returns, whatever it answers.
OSStatus CallNextHandler(CallRef callRef, const EventRef& event);

// Queues the event for the main thread; it is sent there to the target (the application's
// target when null). Callable from any thread. A target destroyed before the event is
// dispatched receives nothing.
OSStatus PostEvent(const EventRef& event, EventTarget* target = nullptr);

// True on the thread of the application object.
bool IsMainThread();
// Runs fn on the main thread: at once when called there, otherwise queued behind the events
// already posted. False when there is no application object to run it.
bool RunOnMainThread(std::function<void()> fn);

// Runs the main event loop (nested) for the given time.
void RunEventLoopFor(double seconds);

// A nested event loop that runs until Quit is called from inside it.
class ModalLoop
{
public:
    ModalLoop();
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    int Run();
    void Quit(int result = 0);
    bool IsRunning() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace VxEvents
