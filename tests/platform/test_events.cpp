#include "foundation/EventsTestSupport.h"
#include "platform/events/VxCommand.h"
#include "platform/events/VxEvents.h"
#include "platform/events/VxMainLoopTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VxEvents;

using vxtest::PumpUntil;

const EventType kPing{FourCharCode("test"), 1};

// One installed handler: logs its name and answers as told, optionally running the rest of
// the chain first.
struct Step
{
    std::string name;
    OSStatus answer = kEventNotHandledErr;
    bool callNext = false;
    std::vector<std::string>* log = nullptr;
    HandlerRef* removeOther = nullptr;
    OSStatus nextAnswer = 0;
};

OSStatus StepProc(CallRef callRef, const EventRef& event, void* userData)
{
    auto* step = static_cast<Step*>(userData);
    step->log->push_back(step->name);
    if (step->removeOther)
        RemoveHandler(*step->removeOther);
    if (step->callNext)
        step->nextAnswer = CallNextHandler(callRef, event);
    return step->answer;
}

class EventChainTest : public ::testing::Test
{
protected:
    void SetUp() override { vxtest::EnsureCoreApplication(); }

    HandlerRef Install(EventTarget& target, Step& step)
    {
        step.log = &log;
        return InstallHandler(&target, &StepProc, {kPing}, &step);
    }

    std::vector<std::string> log;
};

TEST_F(EventChainTest, NewestHandlerFirstThenTheParentTarget)
{
    EventTarget parent;
    EventTarget child;
    child.SetParent(&parent);
    Step p{"parent"}, c1{"child-old"}, c2{"child-new"};
    HandlerRef hp = Install(parent, p);
    HandlerRef h1 = Install(child, c1);
    HandlerRef h2 = Install(child, c2);
    EXPECT_EQ(SendEvent(CreateEvent(kPing.eventClass, kPing.eventKind), &child),
              kEventNotHandledErr);
    EXPECT_EQ(log, (std::vector<std::string>{"child-new", "child-old", "parent"}));

    log.clear();
    c1.answer = kNoErr; // handled: the parent never sees it
    EXPECT_EQ(SendEvent(CreateEvent(kPing.eventClass, kPing.eventKind), &child), kNoErr);
    EXPECT_EQ(log, (std::vector<std::string>{"child-new", "child-old"}));
}

TEST_F(EventChainTest, CallingTheNextHandlerRunsTheRestOfTheChainExactlyOnce)
{
    EventTarget parent;
    EventTarget child;
    child.SetParent(&parent);
    Step last{"parent-old"}, handles{"parent-new", kNoErr}, c{"child", kEventNotHandledErr, true};
    HandlerRef h1 = Install(parent, last);
    HandlerRef h2 = Install(parent, handles);
    HandlerRef hc = Install(child, c);
    // The child answers "not handled" after running the rest itself: nothing after it may
    // run again, nor anything behind the handler that took the event.
    EXPECT_EQ(SendEvent(CreateEvent(kPing.eventClass, kPing.eventKind), &child),
              kEventNotHandledErr);
    EXPECT_EQ(log, (std::vector<std::string>{"child", "parent-new"}));
    EXPECT_EQ(c.nextAnswer, kNoErr);
}

TEST_F(EventChainTest, HandlerRemovedDuringADispatchIsNotCalled)
{
    EventTarget target;
    Step old{"old"}, fresh{"new"};
    HandlerRef hOld = Install(target, old);
    fresh.removeOther = &hOld;
    HandlerRef hNew = Install(target, fresh);
    SendEvent(CreateEvent(kPing.eventClass, kPing.eventKind), &target);
    EXPECT_EQ(log, std::vector<std::string>{"new"});
    EXPECT_EQ(HandlerCount(&target), 1u);
}

TEST_F(EventChainTest, HandlerOutlivingItsTargetCanStillBeRemoved)
{
    Step s{"s"};
    HandlerRef handler;
    {
        EventTarget target;
        handler = Install(target, s);
    }
    RemoveHandler(handler);
    EXPECT_TRUE(GetHandlerTypes(handler).size() == 1);
}

TEST_F(EventChainTest, FocusFallsBackToTheApplicationWhenTheFocusedTargetGoes)
{
    {
        EventTarget window;
        SetUserFocusTarget(&window);
        EXPECT_EQ(UserFocusTarget(), &window);
    }
    EXPECT_EQ(UserFocusTarget(), ApplicationTarget());
}

TEST_F(EventChainTest, ParametersAreReadOnlyWithTheirOwnType)
{
    EventRef event = CreateEvent(kPing.eventClass, kPing.eventKind);
    HICommand command{1, FourCharCode("open"), nullptr, 3};
    event->SetParameter(kParamDirectObject, kTypeHICommand, command);
    HICommand back;
    EXPECT_TRUE(event->GetParameter(kParamDirectObject, kTypeHICommand, back));
    EXPECT_EQ(back.commandID, FourCharCode("open"));
    EXPECT_EQ(back.menuItemIndex, 3);
    uintptr_t address = 0;
    EXPECT_FALSE(event->GetParameter(kParamDirectObject, kTypeAddress, address));
    uint32_t wrongCppType = 0;
    EXPECT_FALSE(event->GetParameter(kParamDirectObject, kTypeHICommand, wrongCppType));
    EXPECT_FALSE(event->GetParameter(FourCharCode("none"), kTypeHICommand, back));
}

struct Received
{
    std::vector<int> order;
    bool allOnMain = true;
};

OSStatus Receive(CallRef, const EventRef& event, void* userData)
{
    auto* received = static_cast<Received*>(userData);
    int value = 0;
    event->GetParameter(kParamDirectObject, FourCharCode("long"), value);
    received->order.push_back(value);
    received->allOnMain = received->allOnMain && IsMainThread();
    return kNoErr;
}

EventRef Numbered(int value)
{
    EventRef event = CreateEvent(kPing.eventClass, kPing.eventKind);
    event->SetParameter(kParamDirectObject, FourCharCode("long"), value);
    return event;
}

TEST_F(EventChainTest, EventsPostedFromAWorkerArriveInOrderOnTheMainThread)
{
    EventTarget target;
    Received received;
    HandlerRef handler = InstallHandler(&target, &Receive, {kPing}, &received);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(PostEvent(Numbered(i), &target), kNoErr);
    });
    worker.join();
    EXPECT_TRUE(received.order.empty()); // nothing is sent inside PostEvent
    ASSERT_TRUE(PumpUntil([&] { return received.order.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(received.order[i], i);
    EXPECT_TRUE(received.allOnMain);
}

TEST_F(EventChainTest, EventPostedToATargetDestroyedBeforeDispatchIsDropped)
{
    Received received;
    {
        EventTarget target;
        HandlerRef handler = InstallHandler(&target, &Receive, {kPing}, &received);
        PostEvent(Numbered(1), &target);
    }
    EventTarget marker;
    HandlerRef after = InstallHandler(&marker, &Receive, {kPing}, &received);
    PostEvent(Numbered(2), &marker);
    ASSERT_TRUE(PumpUntil([&] { return !received.order.empty(); }));
    EXPECT_EQ(received.order, std::vector<int>{2});
}

TEST_F(EventChainTest, WorkRunOnTheMainThreadFromAWorker)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        EXPECT_FALSE(IsMainThread());
        EXPECT_TRUE(RunOnMainThread([&] {
            onMain = IsMainThread();
            ran = true;
        }));
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST_F(EventChainTest, ModalLoopRunsUntilQuitFromInside)
{
    ModalLoop loop;
    EXPECT_FALSE(loop.IsRunning());
    bool sawRunning = false;
    std::thread worker([&] {
        RunOnMainThread([&] {
            sawRunning = loop.IsRunning();
            loop.Quit(4);
        });
    });
    EXPECT_EQ(loop.Run(), 4);
    worker.join();
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(loop.IsRunning());
}

TEST_F(EventChainTest, TimerInstalledFromAWorkerCountsItsDelayFromTheCall)
{
    std::atomic<int> fired{0};
    std::atomic<bool> onMain{false};
    MainLoopTimer timer([&] {
        onMain = IsMainThread();
        ++fired;
    });
    auto start = std::chrono::steady_clock::now();
    std::thread worker([&] { EXPECT_TRUE(timer.Install(0.1, 0)); });
    worker.join();
    // The main thread is busy for longer than the delay. The delay runs from the worker's
    // call, so the timer is already due when the main thread gets to it: it fires within a
    // few passes that do not wait, where a delay counted from the main thread's install would
    // need another tenth of a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (int pass = 0; pass < 10 && fired.load() == 0; ++pass)
        VxEvents::RunEventLoopFor(0.0);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              0.099);
    EXPECT_TRUE(onMain.load());
    EXPECT_TRUE(timer.IsInstalled());
}

TEST_F(EventChainTest, TimerRemovedOnAWorkerAfterInstallOnMainNeverFires)
{
    std::atomic<int> fired{0};
    MainLoopTimer timer([&] { ++fired; });
    timer.Install(0.05, 0);
    std::thread worker([&] { timer.Remove(); });
    worker.join();
    PumpUntil([] { return false; }, 0.15);
    EXPECT_EQ(fired.load(), 0);
    EXPECT_FALSE(timer.IsInstalled());
}

TEST_F(EventChainTest, TimerMayDestroyItselfFromItsOwnCallback)
{
    std::atomic<int> fired{0};
    MainLoopTimer* timer = nullptr;
    timer = new MainLoopTimer([&] {
        ++fired;
        delete timer;
        timer = nullptr;
    });
    timer->Install(0, 0.01);
    ASSERT_TRUE(PumpUntil([&] { return fired.load() == 1; }));
    PumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(timer, nullptr);
}

} // namespace
