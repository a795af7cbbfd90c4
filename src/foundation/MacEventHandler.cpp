/*
 * Connects handler objects to the event system, deletes them later on request and tracks which
 * take part in modal loops. Events reach a static callback that carries the object as user data
 * and forwards to the virtual HandleEvent, with exceptions shown instead of passed to the event
 * loop. A deletion request records the address in a shared set and posts an event; the deleter
 * object acts on it only while the address is still in the set. The destructor takes an object out
 * of all three: event handling, pending deletions and the modal list.
 */
#include "foundation/MacEventHandler.h"

#include "foundation/VxCancellation.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>

namespace {

// Both outlive every static handler object, so handlers destroyed during process exit can
// still leave them.
std::vector<MacEventHandler*>& ModalHandlers()
{
    static auto* s_list = new std::vector<MacEventHandler*>;
    return *s_list;
}

struct PendingDeletions
{
    std::mutex mutex;
    std::set<uintptr_t> addresses;
};

PendingDeletions& Pending()
{
    static auto* s_pending = new PendingDeletions;
    return *s_pending;
}

// Showing runs code that can itself throw, so failures are swallowed here; only a forced unwind
// gets out.
VX_CATCHES_FORCED_UNWIND void ShowFromHandler(MacEventHandler* handler, VxException& exception)
{
    try {
        if (handler)
            handler->HandleEventException(exception);
        else
            VxException::ShowException(exception);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Showing failed; the event loop must go on all the same.
    }
}

// What the handler callback and the timers share: the work's failure is shown by the handler
// (or as any exception is, without one) and goes no further.
template <typename Work>
VX_CATCHES_FORCED_UNWIND void CallAndShow(MacEventHandler* handler, Work&& work)
{
    try {
        work();
    } catch (abi::__forced_unwind&) {
        // A forced unwind is how a cancelled thread unwinds its stack with glibc. It must be
        // rethrown: if the catch-all below swallowed it, the runtime would abort the process.
        throw;
    } catch (VxException& e) {
        ShowFromHandler(handler, e);
    } catch (...) {
        // Left to the event loop this would end the program.
        ErrorException generic(VX_LOC, MISC_ERR);
        ShowFromHandler(handler, generic);
    }
}

} // namespace

MacEventHandler::~MacEventHandler()
{
    // Events are cut off first, before the rest of the object is taken down.
    VxEvents::RemoveHandler(m_handler);
    m_handler.reset();
    {
        PendingDeletions& pending = Pending();
        std::lock_guard<std::mutex> lock(pending.mutex);
        // A deletion event may still be on its way. With the address gone from the set, that event
        // does nothing instead of deleting the object twice.
        pending.addresses.erase(reinterpret_cast<uintptr_t>(this));
    }
    auto& modal = ModalHandlers();
    // Removes every occurrence, since one handler can be in the list more than once; an entry left
    // behind would make IsModalLoopRunning stay true.
    modal.erase(std::remove(modal.begin(), modal.end(), this), modal.end());
}

void MacEventHandler::InstallEvents(const std::vector<VxEvents::EventType>* extraTypes,
                                    VxEvents::EventTarget* target)
{
    // Installing again replaces the former installation. If no event types result, the object ends
    // up with no handler at all.
    if (m_handler) {
        VxEvents::RemoveHandler(m_handler);
        m_handler.reset();
    }
    std::vector<VxEvents::EventType> types;
    if (extraTypes)
        types = *extraTypes;
    // Overrides append to the list, so the caller's extra types stay in it.
    GetEventsToInstall(types);
    if (types.empty())
        return;
    m_handler = VxEvents::InstallHandler(target ? target : GetEventTarget(),
                                         &MacEventHandler::EventHandlerCallback, types, this);
}

void MacEventHandler::GetEventsToInstall(std::vector<VxEvents::EventType>&) {}

VxEvents::EventTarget* MacEventHandler::GetEventTarget()
{
    return nullptr;
}

void MacEventHandler::RemoveEventTypes(const std::vector<VxEvents::EventType>* types)
{
    if (types)
        VxEvents::RemoveEventTypes(m_handler, *types);
}

VxEvents::OSStatus MacEventHandler::HandleEvent(VxEvents::CallRef, const VxEvents::EventRef&)
{
    return VxEvents::kEventNotHandledErr;
}

void MacEventHandler::HandleEventException(VxException& exception)
{
    VxException::ShowException(exception);
}

VxEvents::OSStatus MacEventHandler::EventHandlerCallback(VxEvents::CallRef callRef,
                                                         const VxEvents::EventRef& event,
                                                         void* userData)
{
    auto* handler = static_cast<MacEventHandler*>(userData);
    // Stays kNoErr when HandleEvent throws, because the assignment in the lambda is then never
    // reached: a failed event is answered like a handled one.
    VxEvents::OSStatus status = VxEvents::kNoErr;
    CallAndShow(handler, [&] { status = handler->HandleEvent(callRef, event); });
    return status;
}

void MacEventHandler::CallShowingExceptions(const std::function<void()>& work)
{
    CallAndShow(nullptr, work);
}

void MacEventHandler::DeleteEventHandler(MacEventHandler* handler)
{
    if (!handler)
        return;
    // Creates the deleter on first use, so its handler is installed before the event is posted.
    MacEventHandlerDeleter::Instance();
    const auto address = reinterpret_cast<uintptr_t>(handler);
    {
        PendingDeletions& pending = Pending();
        std::lock_guard<std::mutex> lock(pending.mutex);
        // A second request for an object already waiting stops here: two calls give one address in
        // the set, one event and one deletion.
        if (!pending.addresses.insert(address).second)
            return;
    }
    VxEvents::EventRef event = VxEvents::CreateEvent(MacEventHandlerDeleter::kEventClass,
                                                     MacEventHandlerDeleter::kEventKind);
    event->SetParameter(VxEvents::kParamDirectObject, VxEvents::kTypeAddress, address);
    VxEvents::PostEvent(event, VxEvents::ApplicationTarget());
}

bool MacEventHandler::AddHandlerToModalList()
{
    // Duplicates are kept, and RemoveHandlerFromModalList takes out one entry per call: a handler
    // added twice is still in the list after one removal.
    ModalHandlers().push_back(this);
    return true;
}

bool MacEventHandler::RemoveHandlerFromModalList()
{
    auto& modal = ModalHandlers();
    auto it = std::find(modal.begin(), modal.end(), this);
    if (it == modal.end())
        return false;
    modal.erase(it);
    return true;
}

bool MacEventHandler::IsModalLoopRunning()
{
    return !ModalHandlers().empty();
}

bool MacEventHandler::IsHandlerInModalLoop() const
{
    const auto& modal = ModalHandlers();
    return std::find(modal.begin(), modal.end(), this) != modal.end();
}

MacEventHandlerDeleter& MacEventHandlerDeleter::Instance()
{
    static MacEventHandlerDeleter s_deleter;
    return s_deleter;
}

MacEventHandlerDeleter::MacEventHandlerDeleter()
{
    // The virtual calls made by InstallEvents reach this class's overrides, as its base is already
    // built; overrides of a further derived class would not be reached from here.
    InstallEvents();
}

void MacEventHandlerDeleter::GetEventsToInstall(std::vector<VxEvents::EventType>& types)
{
    types.push_back({kEventClass, kEventKind});
}

VxEvents::EventTarget* MacEventHandlerDeleter::GetEventTarget()
{
    return VxEvents::ApplicationTarget();
}

VxEvents::OSStatus MacEventHandlerDeleter::HandleEvent(VxEvents::CallRef,
                                                       const VxEvents::EventRef& event)
{
    uintptr_t address = 0;
    if (!event->GetParameter(VxEvents::kParamDirectObject, VxEvents::kTypeAddress, address) ||
        address == 0)
        return VxEvents::kNoErr;
    {
        // Only an object still waiting for this deletion is deleted: one deleted meanwhile
        // has left the set in its destructor.
        PendingDeletions& pending = Pending();
        // The lock covers only the set and is released before the delete: the destructor locks the
        // same non-recursive mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(pending.mutex);
        if (pending.addresses.erase(address) == 0)
            return VxEvents::kNoErr;
    }
    delete reinterpret_cast<MacEventHandler*>(address);
    return VxEvents::kNoErr;
}
