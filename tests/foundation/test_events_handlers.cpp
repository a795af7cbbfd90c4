/*
 * Puts the event handler and timer classes through their life cycle: a probe handler is installed
 * on a target, an event is sent or posted, and call counters, handler counts and shown exceptions
 * are compared with the expected ones. Deletions, posted events and timer callbacks are carried
 * out later, so their tests pump the main thread until a condition holds or a time has passed.
 * Each target is declared before the handlers that point at it and so outlives them. The modal
 * list is shared by all handlers and must be empty again when a test ends.
 */
#include "EventsTestSupport.h"

#include "foundation/MacEventHandler.h"
#include "foundation/MacTimerHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using VxEvents::EventType;
using VxEvents::FourCharCode;

// Both types share one event class and differ only in kind, so the tests also show that a handler
// is chosen by kind.
const EventType kPing{FourCharCode("test"), 1};
const EventType kPong{FourCharCode("test"), 2};

class EventsTest : public ::testing::Test
{
protected:
    void SetUp() override { vxtest::EnsureCoreApplication(); }
};

// A handler whose own types and reaction each test chooses.
class Probe : public MacEventHandler
{
public:
    // What HandleEvent does after counting the call. Handle and DeleteSelfLater end with kNoErr,
    // the two throwing values leave by an exception.
    enum class Reaction
    {
        Handle,
        ThrowVx,
        ThrowOther,
        DeleteSelfLater
    };

    // Installs nothing by itself: a test calls InstallEvents when it is ready. With the default
    // empty own list only the extra types passed to InstallEvents count. The destroyed counter
    // belongs to the test and must outlive the probe; null means nobody counts.
    explicit Probe(VxEvents::EventTarget* target, std::vector<EventType> own = {},
                   int* destroyed = nullptr)
        : m_target(target), m_own(std::move(own)), m_destroyed(destroyed)
    {}
    ~Probe() override
    {
        // The counter lies outside the object, so it can be read after the probe is gone, and a
        // second destruction would show up as 2.
        if (m_destroyed)
            ++*m_destroyed;
    }

    void GetEventsToInstall(std::vector<EventType>& types) override
    {
        // Appends, so types already in the caller's list are kept.
        types.insert(types.end(), m_own.begin(), m_own.end());
    }
    VxEvents::EventTarget* GetEventTarget() override { return m_target; }

    VxEvents::OSStatus HandleEvent(VxEvents::CallRef, const VxEvents::EventRef&) override
    {
        // Counted before the reaction, so a call that ends in an exception is counted too.
        ++calls;
        switch (reaction) {
        case Reaction::ThrowVx:
            throw ErrorException(VX_LOC, CANT_OPEN_FILE_ERR);
        case Reaction::ThrowOther:
            throw std::runtime_error("not ours");
        case Reaction::DeleteSelfLater:
            // Only a request: the next statement still reads and writes members, which would touch
            // freed memory if the object were deleted here.
            DeleteEventHandler(this);
            // Still ours until this call has returned.
            aliveAfterRequest = (m_destroyed && *m_destroyed == 0);
            break;
        case Reaction::Handle:
            break;
        }
        return VxEvents::kNoErr;
    }

    void HandleEventException(VxException& e) override
    {
        // The base class shows the exception first and the optional throw follows, so one id is
        // already recorded when the showing fails.
        MacEventHandler::HandleEventException(e);
        if (exceptionHandlerThrows)
            throw std::runtime_error("showing failed");
    }

    Reaction reaction = Reaction::Handle;
    bool exceptionHandlerThrows = false;
    bool aliveAfterRequest = false;
    int calls = 0;

private:
    VxEvents::EventTarget* m_target;
    std::vector<EventType> m_own;
    int* m_destroyed;
};

// Delivers the event before it returns, so the result is the handler's own status, or
// kEventNotHandledErr if no handler took the event.
VxEvents::OSStatus Send(const EventType& type, VxEvents::EventTarget* target)
{
    return VxEvents::SendEvent(VxEvents::CreateEvent(type.eventClass, type.eventKind), target);
}

TEST_F(EventsTest, InstallWithNoTypesRemovesTheEarlierHandlerAndInstallsNothing)
{
    VxEvents::EventTarget target;
    Probe probe(&target);
    const std::vector<EventType> extra{kPing};
    probe.InstallEvents(&extra);
    EXPECT_EQ(VxEvents::HandlerCount(&target), 1u);
    // Neither own nor extra types are left. The earlier registration is still dropped, so the
    // count goes from 1 to 0 instead of staying at 1.
    probe.InstallEvents();
    EXPECT_EQ(VxEvents::HandlerCount(&target), 0u);
    EXPECT_FALSE(probe.GetInstalledHandler());
    EXPECT_EQ(Send(kPing, &target), VxEvents::kEventNotHandledErr);
    EXPECT_EQ(probe.calls, 0);
}

// The first install covers kPong and the extra kPing, the second only kPong. A count of 1 would
// not tell which of the two survived, hence the look at the types and the two events.
TEST_F(EventsTest, InstallingTwiceLeavesOneHandlerWithTheSecondTypes)
{
    VxEvents::EventTarget target;
    Probe probe(&target, {kPong});
    const std::vector<EventType> first{kPing};
    probe.InstallEvents(&first);
    probe.InstallEvents();
    EXPECT_EQ(VxEvents::HandlerCount(&target), 1u);
    EXPECT_EQ(VxEvents::GetHandlerTypes(probe.GetInstalledHandler()),
              std::vector<EventType>{kPong});
    EXPECT_EQ(Send(kPing, &target), VxEvents::kEventNotHandledErr);
    EXPECT_EQ(Send(kPong, &target), VxEvents::kNoErr);
    EXPECT_EQ(probe.calls, 1);
}

TEST_F(EventsTest, RemovedTypesNoLongerReachTheHandler)
{
    VxEvents::EventTarget target;
    Probe probe(&target, {kPing, kPong});
    probe.InstallEvents();
    const std::vector<EventType> drop{kPing};
    // Narrows the installed handler in place: kPong keeps arriving without another InstallEvents.
    probe.RemoveEventTypes(&drop);
    EXPECT_EQ(Send(kPing, &target), VxEvents::kEventNotHandledErr);
    EXPECT_EQ(Send(kPong, &target), VxEvents::kNoErr);
}

TEST_F(EventsTest, DestroyedHandlerLeavesItsTarget)
{
    VxEvents::EventTarget target;
    {
        // The inner block ends the probe while the target lives on. A registration left behind
        // would make the next Send call a destroyed object.
        Probe probe(&target, {kPing});
        probe.InstallEvents();
        EXPECT_EQ(VxEvents::HandlerCount(&target), 1u);
    }
    EXPECT_EQ(VxEvents::HandlerCount(&target), 0u);
    EXPECT_EQ(Send(kPing, &target), VxEvents::kEventNotHandledErr);
}

TEST_F(EventsTest, ExceptionsFromHandlersAreShownOnceAndTheEventCountsAsHandled)
{
    struct Case
    {
        const char* name;
        Probe::Reaction reaction;
        bool showThrows;
        int32_t shownId;
    };
    const Case cases[] = {
        {"VxException", Probe::Reaction::ThrowVx, false, CANT_OPEN_FILE_ERR},
        {"VxException, showing throws", Probe::Reaction::ThrowVx, true, CANT_OPEN_FILE_ERR},
        {"other exception: generic error", Probe::Reaction::ThrowOther, false, MISC_ERR},
        {"other exception, showing throws", Probe::Reaction::ThrowOther, true, MISC_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the ids collected belong to this case alone.
        vxtest::ShownExceptions shown;
        VxEvents::EventTarget target;
        // A handler behind the throwing one must not see the event.
        Probe behind(&target, {kPing});
        // Installed first, and therefore called after the probe that is installed next.
        behind.InstallEvents();
        Probe probe(&target, {kPing});
        probe.InstallEvents();
        probe.reaction = c.reaction;
        probe.exceptionHandlerThrows = c.showThrows;
        EXPECT_EQ(Send(kPing, &target), VxEvents::kNoErr);
        // Exactly one id, even where showing throws: the second exception must not be shown as
        // well. A runtime_error has no id of its own and appears as MISC_ERR.
        EXPECT_EQ(shown.ids(), std::vector<int32_t>{c.shownId});
        EXPECT_EQ(behind.calls, 0);
    }
}

TEST_F(EventsTest, ExceptionEscapingAPostedEventDoesNotReachTheEventLoop)
{
    vxtest::ShownExceptions shown;
    VxEvents::EventTarget target;
    Probe probe(&target, {kPing});
    probe.InstallEvents();
    probe.reaction = Probe::Reaction::ThrowOther;
    ASSERT_EQ(
        VxEvents::PostEvent(VxEvents::CreateEvent(kPing.eventClass, kPing.eventKind), &target),
        VxEvents::kNoErr);
    // PostEvent only queues the event, so the handler runs inside this pump. No sender is left to
    // receive a status or an exception by then.
    EXPECT_TRUE(vxtest::PumpUntil([&] { return probe.calls == 1; }));
    EXPECT_EQ(shown.ids(), std::vector<int32_t>{MISC_ERR});
}

TEST_F(EventsTest, DeleteFromInsideItsOwnCallbackHappensAfterTheCallReturns)
{
    VxEvents::EventTarget target;
    int destroyed = 0;
    // On the heap because the handler is deleted through its own request; the test never deletes
    // it.
    auto* probe = new Probe(&target, {kPing}, &destroyed);
    probe->InstallEvents();
    probe->reaction = Probe::Reaction::DeleteSelfLater;
    EXPECT_EQ(Send(kPing, &target), VxEvents::kNoErr);
    // The probe may still be read here, because nothing has been pumped since the request. After
    // the pump below the pointer is dead.
    EXPECT_TRUE(probe->aliveAfterRequest);
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(vxtest::PumpUntil([&] { return destroyed == 1; }));
    EXPECT_EQ(VxEvents::HandlerCount(&target), 0u);
}

TEST_F(EventsTest, DeletionAskedTwiceDeletesOnce)
{
    VxEvents::EventTarget target;
    int destroyed = 0;
    auto* probe = new Probe(&target, {}, &destroyed);
    MacEventHandler::DeleteEventHandler(probe);
    MacEventHandler::DeleteEventHandler(probe);
    // The condition is true only in the failing case, so a passing run pumps for the whole 0.2
    // seconds and gives a second deletion time to show itself.
    vxtest::PumpUntil([&] { return destroyed > 1; }, 0.2);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(EventsTest, ObjectDeletedBeforeItsDeletionEventIsNotTouchedAgain)
{
    VxEvents::EventTarget target;
    int destroyed = 0;
    auto* probe = new Probe(&target, {}, &destroyed);
    MacEventHandler::DeleteEventHandler(probe);
    // The request is still waiting at this point. When it is reached, it has to notice that the
    // object is gone; otherwise the count would become 2 or freed memory would be used.
    delete probe;
    vxtest::PumpUntil([&] { return destroyed > 1; }, 0.2);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(EventsTest, DeletionCanBeAskedFromAWorkerThread)
{
    VxEvents::EventTarget target;
    int destroyed = 0;
    auto* probe = new Probe(&target, {}, &destroyed);
    std::thread worker([probe] { MacEventHandler::DeleteEventHandler(probe); });
    worker.join();
    // The worker has ended and still nothing is destroyed: the deletion waits until the main
    // thread pumps.
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(vxtest::PumpUntil([&] { return destroyed == 1; }));
}

TEST_F(EventsTest, ModalListCountsOccurrences)
{
    VxEvents::EventTarget target;
    Probe a(&target);
    Probe b(&target);
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
    // Removing a handler that is not listed reports false and changes nothing.
    EXPECT_FALSE(a.RemoveHandlerFromModalList());
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());

    EXPECT_TRUE(a.AddHandlerToModalList());
    EXPECT_TRUE(a.AddHandlerToModalList());
    EXPECT_TRUE(MacEventHandler::IsModalLoopRunning());
    EXPECT_FALSE(b.IsHandlerInModalLoop());
    EXPECT_FALSE(b.RemoveHandlerFromModalList());

    // The handler was added twice, so the first removal leaves one entry and the loop still counts
    // as running. Only the second removal ends it.
    EXPECT_TRUE(a.RemoveHandlerFromModalList());
    EXPECT_TRUE(a.IsHandlerInModalLoop());
    EXPECT_TRUE(MacEventHandler::IsModalLoopRunning());
    EXPECT_TRUE(a.RemoveHandlerFromModalList());
    EXPECT_FALSE(a.IsHandlerInModalLoop());
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
}

TEST_F(EventsTest, DestroyedHandlerLeavesTheModalList)
{
    VxEvents::EventTarget target;
    {
        Probe a(&target);
        // Never removed by hand: the destructor has to take the entry out, or the shared list
        // would report a running loop to later tests too.
        a.AddHandlerToModalList();
        EXPECT_TRUE(MacEventHandler::IsModalLoopRunning());
    }
    EXPECT_FALSE(MacEventHandler::IsModalLoopRunning());
}

// Written by the callback and by its destructor, which may run on a worker thread, hence the
// atomics. The throws flag is plain because it is set before the timer is installed.
struct TimerLog
{
    std::atomic<int> fired{0};
    std::atomic<int> deleted{0};
    std::atomic<bool> onMainThread{true};
    bool throws = false;
};

// Belongs to the timer handler it is passed to, which deletes it. The log is only referenced and
// must outlive the timer.
class Tick : public HandleTimerBaseFunctor
{
public:
    explicit Tick(TimerLog& log) : m_log(log) {}
    ~Tick() override { ++m_log.deleted; }
    void operator()(MacTimerHandler*) override
    {
        if (!VxEvents::IsMainThread())
            m_log.onMainThread = false;
        ++m_log.fired;
        if (m_log.throws)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
    }

private:
    TimerLog& m_log;
};

TEST_F(EventsTest, OneShotTimerFiresOnceAndReinstallingRestartsTheWait)
{
    TimerLog log;
    MacTimerHandler timer(new Tick(log));
    auto start = std::chrono::steady_clock::now();
    timer.InstallTimer(0.3, 0);
    // Half of the 0.3 second wait passes without a callback, then the timer is installed again.
    vxtest::PumpUntil([&] { return log.fired > 0; }, 0.15);
    EXPECT_EQ(log.fired.load(), 0);
    auto restarted = std::chrono::steady_clock::now();
    timer.InstallTimer(0.3, 0);
    ASSERT_TRUE(vxtest::PumpUntil([&] { return log.fired > 0; }));
    EXPECT_GE(vxtest::SecondsSince(restarted), 0.29);
    // 0.15 seconds pumped before the restart plus a full new wait of about 0.29 make 0.44. A timer
    // that kept its first deadline would fire at 0.3.
    EXPECT_GE(vxtest::SecondsSince(start), 0.44);
    vxtest::PumpUntil([&] { return log.fired > 1; }, 0.4);
    EXPECT_EQ(log.fired.load(), 1);
    // A one-shot timer that has fired still counts as installed until RemoveTimer is called.
    EXPECT_TRUE(timer.IsTimerInstalled());
    timer.RemoveTimer();
    EXPECT_FALSE(timer.IsTimerInstalled());
}

TEST_F(EventsTest, RepeatingTimerKeepsFiringUntilRemoved)
{
    TimerLog log;
    MacTimerHandler timer(new Tick(log));
    timer.InstallTimer(0.01, 0.01);
    ASSERT_TRUE(vxtest::PumpUntil([&] { return log.fired >= 3; }));
    timer.RemoveTimer();
    // Nothing is pumped between the removal and this read, so a later increase could only come
    // from a timer that is still alive.
    int seen = log.fired;
    vxtest::PumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(log.fired.load(), seen);
}

TEST_F(EventsTest, TimerInstalledFromAWorkerFiresOnTheMainThread)
{
    TimerLog log;
    MacTimerHandler timer(new Tick(log));
    std::thread worker([&] { timer.InstallTimer(0.05, 0); });
    worker.join();
    ASSERT_TRUE(vxtest::PumpUntil([&] { return log.fired == 1; }));
    EXPECT_TRUE(log.onMainThread.load());
}

TEST_F(EventsTest, DestroyedTimerNeverFiresAndDeletesItsCallback)
{
    TimerLog log;
    {
        MacTimerHandler timer(new Tick(log));
        timer.InstallTimer(0.05, 0);
    }
    // The callback goes together with the handler, before any pumping.
    EXPECT_EQ(log.deleted.load(), 1);
    vxtest::PumpUntil([] { return false; }, 0.15);
    EXPECT_EQ(log.fired.load(), 0);
}

TEST_F(EventsTest, TimerDestroyedOnAWorkerBeforeItFiresNeverFires)
{
    TimerLog log;
    auto* timer = new MacTimerHandler(new Tick(log));
    timer->InstallTimer(0.05, 0);
    // The main thread does not pump until the worker is joined, so the timer cannot fire before it
    // is deleted.
    std::thread worker([timer] { delete timer; });
    worker.join();
    vxtest::PumpUntil([] { return false; }, 0.15);
    EXPECT_EQ(log.fired.load(), 0);
    EXPECT_EQ(log.deleted.load(), 1);
}

TEST_F(EventsTest, ExceptionFromATimerCallbackIsShown)
{
    vxtest::ShownExceptions shown;
    TimerLog log;
    log.throws = true;
    MacTimerHandler timer(new Tick(log));
    timer.InstallTimer(0, 0);
    ASSERT_TRUE(vxtest::PumpUntil([&] { return log.fired == 1; }));
    // The exception keeps its own id on the way out of the timer callback.
    EXPECT_EQ(shown.ids(), std::vector<int32_t>{LOGICAL_ERROR});
}

} // namespace
