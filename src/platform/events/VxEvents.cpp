/*
 * Builds chained event dispatch on Qt's event loop. Sending gathers the interested handlers of a
 * target and its parents into a snapshot, then runs them in turn with no lock held, so a handler
 * may itself install or remove handlers. Posting wraps an event or a closure in a Qt event for one
 * receiver on the main thread, which then sends the event or calls the closure. Handlers and
 * queued events refer to a target's inner state only weakly, so they can outlive the target.
 */
#include "platform/events/VxEvents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace VxEvents {

// After construction the mutex guards the handler list, the parent link and the owner pointer.
struct EventTarget::Impl
{
    std::mutex mutex;
    std::vector<HandlerRef> handlers; // in the order of installation
    std::weak_ptr<Impl> parent;
    // Set to null when the target is destroyed, so whoever still holds this state can tell that
    // the EventTarget is gone.
    EventTarget* owner = nullptr;
};

struct HandlerRecord
{
    HandlerProc proc = nullptr;
    void* userData = nullptr;
    std::weak_ptr<EventTarget::Impl> target;
    std::mutex typesMutex;
    std::vector<EventType> types;
    // Set before the record leaves its target, so a dispatch that took its snapshot earlier
    // never calls a handler whose owner may already be gone.
    std::atomic<bool> removed{false};

    // CollectChain calls this with the target's mutex held, so the lock order is target first,
    // then typesMutex. Code holding typesMutex must not lock a target.
    bool Wants(const EventType& type)
    {
        std::lock_guard<std::mutex> lock(typesMutex);
        return std::find(types.begin(), types.end(), type) != types.end();
    }
};

struct Dispatch
{
    std::vector<HandlerRef> chain;
    size_t next = 0;
    bool* nextCalled = nullptr;
};

namespace {

std::mutex s_focusMutex;
std::weak_ptr<EventTarget::Impl> s_focus;

// Walks each handler list backwards to put the newest first. The parent is read under the lock but
// visited after its release, so two target mutexes are never held together.
std::vector<HandlerRef> CollectChain(std::shared_ptr<EventTarget::Impl> target,
                                     const EventType& type)
{
    std::vector<HandlerRef> chain;
    // A parent cycle would loop forever; the chain is short, so a bound on its depth is enough.
    for (int depth = 0; target && depth < 64; ++depth) {
        std::shared_ptr<EventTarget::Impl> parent;
        {
            std::lock_guard<std::mutex> lock(target->mutex);
            for (auto it = target->handlers.rbegin(); it != target->handlers.rend(); ++it)
                if (!(*it)->removed && (*it)->Wants(type))
                    chain.push_back(*it);
            parent = target->parent.lock();
        }
        target = std::move(parent);
    }
    return chain;
}

// The position is shared with nested runs. With handlers A, B and C, if A calls CallNextHandler,
// the inner run starts at B; when B answers kNoErr, A's own answer ends the outer run and C is not
// called.
OSStatus RunChain(Dispatch& dispatch, const EventRef& event)
{
    while (dispatch.next < dispatch.chain.size()) {
        HandlerRef handler = dispatch.chain[dispatch.next++];
        // An earlier handler in the chain, or another thread, may have removed this one since the
        // snapshot was taken.
        if (handler->removed)
            continue;
        bool calledNext = false;
        // Each running handler has its own flag on the stack. Putting the previous pointer back
        // lets A call CallNextHandler a second time without writing to the flag of B, which no
        // longer exists.
        struct Restore
        {
            Dispatch& d;
            bool* saved;
            ~Restore() { d.nextCalled = saved; }
        } restore{dispatch, dispatch.nextCalled};
        dispatch.nextCalled = &calledNext;
        OSStatus status = handler->proc(&dispatch, event, handler->userData);
        if (calledNext || status != kEventNotHandledErr)
            return status;
    }
    return kEventNotHandledErr;
}

OSStatus SendToImpl(const EventRef& event, std::shared_ptr<EventTarget::Impl> target)
{
    if (!event || !target)
        return kEventNotHandledErr;
    Dispatch dispatch;
    dispatch.chain = CollectChain(std::move(target), event->GetType());
    return RunChain(dispatch, event);
}

// Qt's posted-event queue locks inside Qt, where ThreadSanitizer cannot see it: the hand-off
// of a posted event from its thread to the main thread is told to it here, or every closure
// made on a worker and run on the main thread would be reported as a race.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void HandOffRelease(void* addr)
{
    __tsan_release(addr);
}
inline void HandOffAcquire(void* addr)
{
    __tsan_acquire(addr);
}
#else
inline void HandOffRelease(void*) {}
inline void HandOffAcquire(void*) {}
#endif

const QEvent::Type s_postedEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries either a closure or an event with its target. Qt owns it once posted and deletes it
// after delivery.
struct PostedEvent : QEvent
{
    PostedEvent(EventRef e, std::weak_ptr<EventTarget::Impl> t, std::function<void()> f)
        : QEvent(s_postedEventType), event(std::move(e)), target(std::move(t)), call(std::move(f))
    {}
    EventRef event;
    std::weak_ptr<EventTarget::Impl> target;
    std::function<void()> call;
};

// The one receiver of everything posted to the main queue, living on the main thread.
class MainQueue : public QObject
{
public:
    bool event(QEvent* e) override
    {
        HandOffAcquire(e);
        // Qt sends events of its own to this object too, such as the thread change caused by
        // moveToThread.
        if (e->type() != s_postedEventType)
            return QObject::event(e);
        auto* posted = static_cast<PostedEvent*>(e);
        if (posted->call)
            posted->call();
        else if (auto target = posted->target.lock())
            SendToImpl(posted->event, std::move(target));
        return true;
    }
};

std::mutex s_queueMutex;
MainQueue* s_queue = nullptr;

MainQueue* GetMainQueue()
{
    std::lock_guard<std::mutex> lock(s_queueMutex);
    if (!s_queue) {
        QCoreApplication* app = QCoreApplication::instance();
        // Nothing is created in this case, so a later post can still succeed once the application
        // object exists.
        if (!app)
            return nullptr;
        // Made on whichever thread posts first, then handed to the main thread, which
        // dispatches everything posted to it.
        s_queue = new MainQueue;
        s_queue->moveToThread(app->thread());
    }
    return s_queue;
}

bool PostToMain(EventRef event, std::weak_ptr<EventTarget::Impl> target, std::function<void()> call)
{
    MainQueue* queue = GetMainQueue();
    // GetMainQueue returns an existing queue without looking at the application object, so its
    // presence is checked here as well.
    if (!queue || !QCoreApplication::instance())
        return false;
    auto* posted = new PostedEvent(std::move(event), std::move(target), std::move(call));
    // Has to come before postEvent, after which the main thread may already have delivered and
    // deleted the event. The cast yields the same QEvent address that MainQueue::event receives.
    HandOffRelease(static_cast<QEvent*>(posted));
    QCoreApplication::postEvent(queue, posted, Qt::NormalEventPriority);
    return true;
}

} // namespace

EventTarget::EventTarget() : m_impl(std::make_shared<Impl>())
{
    m_impl->owner = this;
    m_impl->parent = ApplicationTarget()->m_impl;
}

// Leaves the parent empty. The public constructor calls ApplicationTarget, which would re-enter
// the initialisation of its own static object if used here.
EventTarget::EventTarget(ApplicationTag) : m_impl(std::make_shared<Impl>())
{
    m_impl->owner = this;
}

EventTarget::~EventTarget()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        for (auto& handler : m_impl->handlers)
            handler->removed = true;
        m_impl->handlers.clear();
        m_impl->owner = nullptr;
    }
    // The target's mutex is released by now. UserFocusTarget locks the focus first and the target
    // second, so holding both here in the opposite order could deadlock.
    std::lock_guard<std::mutex> lock(s_focusMutex);
    if (s_focus.lock() == m_impl)
        s_focus.reset();
}

// Null detaches the target, and its events then stop there without reaching the application's
// target. The link is weak, so the chain also ends here once the parent is destroyed.
void EventTarget::SetParent(EventTarget* parent)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->parent = parent ? parent->m_impl : std::weak_ptr<Impl>();
}

EventTarget* ApplicationTarget()
{
    // Never destroyed: handlers of static objects are removed from it during process exit.
    static EventTarget* s_application = new EventTarget(EventTarget::ApplicationTag{});
    return s_application;
}

EventTarget* UserFocusTarget()
{
    std::lock_guard<std::mutex> lock(s_focusMutex);
    if (auto focus = s_focus.lock()) {
        std::lock_guard<std::mutex> ownerLock(focus->mutex);
        // The owner is already null when the target's destructor has started but has not yet reset
        // the focus.
        if (focus->owner)
            return focus->owner;
    }
    return ApplicationTarget();
}

void SetUserFocusTarget(EventTarget* target)
{
    std::lock_guard<std::mutex> lock(s_focusMutex);
    s_focus = target ? target->GetImpl() : std::weak_ptr<EventTarget::Impl>();
}

HandlerRef InstallHandler(EventTarget* target, HandlerProc proc,
                          const std::vector<EventType>& types, void* userData)
{
    if (!target || !proc)
        return nullptr;
    auto handler = std::make_shared<HandlerRecord>();
    handler->proc = proc;
    handler->userData = userData;
    handler->types = types;
    handler->target = target->GetImpl();
    // The record is complete before it enters the list, because a dispatch on another thread can
    // pick it up as soon as the lock is released.
    std::lock_guard<std::mutex> lock(target->GetImpl()->mutex);
    target->GetImpl()->handlers.push_back(handler);
    return handler;
}

// A handler may remove itself while it runs, since no target lock is held then and the dispatch
// keeps the record alive. Removing it twice, or after its target is gone, has no further effect.
void RemoveHandler(const HandlerRef& handler)
{
    if (!handler)
        return;
    handler->removed = true;
    if (auto target = handler->target.lock()) {
        std::lock_guard<std::mutex> lock(target->mutex);
        auto& list = target->handlers;
        list.erase(std::remove(list.begin(), list.end(), handler), list.end());
    }
}

// A handler left without types stays installed and is still counted by HandlerCount, but new
// dispatches pass it over.
void RemoveEventTypes(const HandlerRef& handler, const std::vector<EventType>& types)
{
    if (!handler)
        return;
    std::lock_guard<std::mutex> lock(handler->typesMutex);
    auto& own = handler->types;
    for (const EventType& type : types)
        own.erase(std::remove(own.begin(), own.end(), type), own.end());
}

std::vector<EventType> GetHandlerTypes(const HandlerRef& handler)
{
    if (!handler)
        return {};
    std::lock_guard<std::mutex> lock(handler->typesMutex);
    return handler->types;
}

size_t HandlerCount(EventTarget* target)
{
    if (!target)
        return 0;
    std::lock_guard<std::mutex> lock(target->GetImpl()->mutex);
    return target->GetImpl()->handlers.size();
}

// Unlike PostEvent, a null target does not mean the application's target here: the event goes
// unhandled.
OSStatus SendEvent(const EventRef& event, EventTarget* target)
{
    return SendToImpl(event, target ? target->GetImpl() : nullptr);
}

// The reference points to a Dispatch on the sender's stack, so it is valid only until the send
// returns and must not be stored.
OSStatus CallNextHandler(CallRef callRef, const EventRef& event)
{
    if (!callRef)
        return kEventNotHandledErr;
    if (callRef->nextCalled)
        *callRef->nextCalled = true;
    return RunChain(*callRef, event);
}

// The result only tells whether the event was queued. What the handlers answer later is dropped.
OSStatus PostEvent(const EventRef& event, EventTarget* target)
{
    if (!event)
        return kEventNotHandledErr;
    EventTarget* to = target ? target : ApplicationTarget();
    return PostToMain(event, to->GetImpl(), nullptr) ? kNoErr : kNoMainLoopErr;
}

bool IsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// On the main thread the call is direct, so fn overtakes anything still queued. An empty function
// is refused with false.
bool RunOnMainThread(std::function<void()> fn)
{
    if (!fn)
        return false;
    if (IsMainThread()) {
        fn();
        return true;
    }
    return PostToMain(nullptr, {}, std::move(fn));
}

void RunEventLoopFor(double seconds)
{
    if (!QCoreApplication::instance())
        return;
    QEventLoop loop;
    // Rounds up to whole milliseconds, so 0.0105 seconds waits 11 ms; a negative time becomes 0.
    QTimer::singleShot(std::max(0, int(std::ceil(seconds * 1000.0))), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

struct ModalLoop::Impl
{
    QEventLoop* loop = nullptr;
};

ModalLoop::ModalLoop() : m_impl(std::make_shared<Impl>()) {}

ModalLoop::~ModalLoop()
{
    Quit();
}

// Returns the value given to Quit, or -1 when this object's loop is already running or there is no
// application object.
int ModalLoop::Run()
{
    if (m_impl->loop || !QCoreApplication::instance())
        return -1;
    // The owner may be destroyed by something dispatched inside the loop.
    std::shared_ptr<Impl> impl = m_impl;
    QEventLoop loop;
    impl->loop = &loop;
    int result = loop.exec();
    impl->loop = nullptr;
    return result;
}

// Does nothing when no loop is running; a result given then is not kept for a later Run.
void ModalLoop::Quit(int result)
{
    if (m_impl->loop)
        m_impl->loop->exit(result);
}

bool ModalLoop::IsRunning() const
{
    return m_impl->loop != nullptr;
}

} // namespace VxEvents
