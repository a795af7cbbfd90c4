/*
 * Runs real threads to their end by return, exception, Exit, outside stop and destruction, then
 * checks the end state, result, stored exception and clean-up count; mutex and condition are also
 * tested on their own. An entry function gets a ThreadRun, an atomic or an integer through its
 * void argument, and RecordingCleanUp writes to the same ThreadRun as the entry. Whatever the
 * thread uses by pointer or reference is declared before the thread object, so it outlives the
 * thread. Where a test must act at a certain point of the thread, it polls an atomic flag with
 * WaitFor first.
 */
#include "ThreadTestSupport.h"

#include "foundation/VxMutex.h"
#include "foundation/VxThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

using vxtest::WaitFor;

// What one run saw; shared by the entry, the clean-up and the test.
struct ThreadRun
{
    // Mutex and condition in one object; its lock count must be back at 0 once the thread has
    // ended.
    VxCondition parkLock;
    std::atomic<bool> parked{false};
    // Becomes true only if Exit returns to its caller on the thread itself, so it must stay false.
    std::atomic<bool> pastExit{false};
    // A counter rather than a flag, so that a second clean-up call would show up as 2.
    std::atomic<int> cleanUps{0};
    std::atomic<bool> cleanUpAbnormal{false};
};

// Keeps a reference to the run, so the ThreadRun must live until the thread has finished its
// clean-up.
class RecordingCleanUp : public ThreadCleanUpBaseFunctor
{
public:
    RecordingCleanUp(ThreadRun& run, bool throws) : m_run(run), m_throws(throws) {}
    void operator()(VxThread*, bool abnormal) override
    {
        m_run.cleanUpAbnormal = abnormal;
        ++m_run.cleanUps;
        // The call is recorded before the throw, so a failing clean-up still counts as 1.
        if (m_throws)
            throw std::runtime_error("clean-up failed");
    }

private:
    ThreadRun& m_run;
    bool m_throws;
};

int32_t ReturnSeven(VxThread*, void*)
{
    return 7;
}

int32_t ThrowVxException(VxThread*, void*)
{
    throw ErrorException(VX_LOC, USER_CANCELED_ERR);
}

int32_t ThrowOther(VxThread*, void*)
{
    // Not a VxException, so it has no message id of its own; the table expects -1 for it.
    throw std::runtime_error("not ours");
}

int32_t ExitFromInside(VxThread* thread, void* arg)
{
    // Exit ends the thread here. If it came back, pastExit would be set and the result would be 5
    // instead of the expected 0.
    thread->Exit();
    static_cast<ThreadRun*>(arg)->pastExit = true;
    return 5;
}

// Waits on a condition that nobody signals, with the guard that must give the mutex back
// when the thread is stopped there.
int32_t ParkOnCondition(VxThread*, void* arg)
{
    ThreadRun& run = *static_cast<ThreadRun*>(arg);
    // The mutex is taken before parked is set. Whoever sees parked and then gets the mutex
    // therefore knows that this thread has released it inside Wait.
    VxMutexLocker lock(run.parkLock);
    run.parked = true;
    // A wake-up just leads to the next wait, so the function has no return and ends only when the
    // thread is stopped.
    for (;;)
        run.parkLock.Wait();
}

struct EndCase
{
    const char* name;
    ThreadEntryStaticFunctor::Function entry;
    // Needs an entry that sets parked, because the test waits for that flag before it calls Exit.
    bool stopFromOutside;
    int endState;
    // An abnormal end yields 0, which is why the normal case returns 7.
    int32_t result;
    int32_t exceptionId; // 0: none stored
    bool cleanUpAbnormal;
};

TEST(VxThreadEnd, EndStatesResultsAndStoredExceptions)
{
    const EndCase cases[] = {
        {"returns 7", &ReturnSeven, false, VxThread::kEndedNormally, 7, 0, false},
        {"throws VxException", &ThrowVxException, false, VxThread::kEndedAbnormally, 0,
         USER_CANCELED_ERR, true},
        {"throws something else", &ThrowOther, false, VxThread::kEndedAbnormally, 0, -1, true},
        {"exits from inside", &ExitFromInside, false, VxThread::kEndedAbnormally, 0, 0, true},
        {"stopped while waiting on a condition", &ParkOnCondition, true, VxThread::kEndedAbnormally,
         0, 0, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadRun run;
        // The thread takes over both functors; nothing in the test deletes them.
        FunctorVxThread thread(new ThreadEntryStaticFunctor(c.entry), &run,
                               new RecordingCleanUp(run, false), false);
        thread.Start();
        if (c.stopFromOutside) {
            ASSERT_TRUE(WaitFor([&] { return run.parked.load(); }));
            // Taking the mutex succeeds only once the thread waits (and so released it).
            run.parkLock.Lock();
            run.parkLock.UnLock();
            // Waiting on the condition still counts as running; the state changes only after the
            // stop below.
            EXPECT_EQ(thread.EndState(), VxThread::kRunning);
            thread.Exit();
        }
        // Must come before the other checks: they read what the thread and its clean-up leave
        // behind.
        EXPECT_EQ(thread.WaitForEnd(), c.result);
        EXPECT_EQ(thread.EndState(), c.endState);
        EXPECT_TRUE(thread.HasEnded());
        EXPECT_EQ(run.cleanUps.load(), 1);
        EXPECT_EQ(run.cleanUpAbnormal.load(), c.cleanUpAbnormal);
        EXPECT_FALSE(run.pastExit.load());
        if (c.exceptionId == 0) {
            EXPECT_EQ(thread.GetException(), nullptr);
        } else {
            ASSERT_NE(thread.GetException(), nullptr);
            EXPECT_EQ(thread.GetException()->GetMessageId(), c.exceptionId);
            // Holds for the foreign exception too: it is stored under id -1 with error severity.
            EXPECT_EQ(thread.GetException()->GetSeverity(), VxException::kError);
        }
        // A thread stopped inside a condition wait gives the condition's mutex back.
        EXPECT_EQ(run.parkLock.GetLockCount(), 0);
        // Tried from the test's thread, so it would fail if the ended thread still owned the
        // mutex.
        EXPECT_TRUE(run.parkLock.TryLock());
        run.parkLock.UnLock();
    }
}

TEST(VxThreadEnd, NeverStartedReportsEndedAndWaitReturnsAtOnce)
{
    FunctorVxThread thread(new ThreadEntryStaticFunctor(&ReturnSeven), nullptr, nullptr, false);
    EXPECT_EQ(thread.EndState(), VxThread::kEndedNormally);
    // Without a run there is no result, so this is 0 and not the 7 the entry would return.
    EXPECT_EQ(thread.WaitForEnd(), 0);
}

int32_t WaitOnItself(VxThread* thread, void*)
{
    // On its own thread WaitForEnd must answer at once rather than wait for itself.
    return thread->WaitForEnd() + 11;
}

TEST(VxThreadEnd, WaitForEndOnItsOwnThreadDoesNotBlock)
{
    FunctorVxThread thread(new ThreadEntryStaticFunctor(&WaitOnItself), nullptr, nullptr, false);
    thread.Start();
    // The inner call gives 0, and 0 + 11 = 11. If it waited for its own thread, this line would
    // hang rather than fail.
    EXPECT_EQ(thread.WaitForEnd(), 11);
}

TEST(VxThreadEnd, ThrowingCleanUpStillEndsTheThreadAndWakesWaiters)
{
    ThreadRun run;
    FunctorVxThread thread(new ThreadEntryStaticFunctor(&ReturnSeven), &run,
                           new RecordingCleanUp(run, true), false);
    thread.Start();
    // The entry has already returned 7 when the clean-up throws, so the result and the normal end
    // state stand.
    EXPECT_EQ(thread.WaitForEnd(), 7);
    EXPECT_EQ(thread.EndState(), VxThread::kEndedNormally);
    EXPECT_EQ(run.cleanUps.load(), 1);
}

TEST(VxThreadEnd, DestroyingARunningThreadStopsItAndWaitsForItsCleanUp)
{
    ThreadRun run;
    auto thread = std::make_unique<FunctorVxThread>(new ThreadEntryStaticFunctor(&ParkOnCondition),
                                                    &run, new RecordingCleanUp(run, false), false);
    thread->Start();
    ASSERT_TRUE(WaitFor([&] { return run.parked.load(); }));
    // The destructor has to stop the thread and wait for it: the clean-up writes to the local run,
    // which is read right after this.
    thread.reset();
    EXPECT_EQ(run.cleanUps.load(), 1);
    EXPECT_TRUE(run.cleanUpAbnormal.load());
    EXPECT_EQ(run.parkLock.GetLockCount(), 0);
}

// Cancellation is deferred: a thread asked to stop finishes what it does up to its next
// cancellation point instead of dying in the middle of it.
int32_t SpinUntilReleased(VxThread*, void* arg)
{
    auto& release = *static_cast<std::atomic<bool>*>(arg);
    // The loop does nothing but atomic loads, so a pending stop request finds no cancellation
    // point in it.
    while (!release.load()) {}
    return 3;
}

TEST(VxThreadEnd, StopRequestTakesEffectOnlyAtACancellationPoint)
{
    std::atomic<bool> release{false};
    FunctorVxThread thread(new ThreadEntryStaticFunctor(&SpinUntilReleased), &release, nullptr,
                           false);
    thread.Start();
    thread.Exit();
    // Gives a stop that wrongly acted at once the time to show before the state is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(thread.EndState(), VxThread::kRunning);
    release = true;
    // The request is still pending when the entry returns, so the thread ends normally with 3.
    EXPECT_EQ(thread.WaitForEnd(), 3);
    EXPECT_EQ(thread.EndState(), VxThread::kEndedNormally);
}

// Pollers (the progress window) see the end through HasEnded and then destroy the thread
// object at once, while the ending thread may still be leaving its end condition.
TEST(VxThreadEnd, ObjectDestroyedAsSoonAsTheEndIsSeenIsSafe)
{
    // The gap between the visible end and the thread's last step is short, so many rounds are
    // needed to hit it.
    for (int i = 0; i < 200; ++i) {
        auto thread = std::make_unique<FunctorVxThread>(new ThreadEntryStaticFunctor(&ReturnSeven),
                                                        nullptr, nullptr, false);
        thread->Start();
        // Spins without sleeping, so that the object is destroyed as early as possible after the
        // end shows.
        while (!thread->HasEnded()) {}
        ASSERT_EQ(thread->EndState(), VxThread::kEndedNormally);
        ASSERT_EQ(thread->GetResult(), 7);
        thread.reset();
    }
}

class SelfDeletingThread : public VxThread
{
public:
    explicit SelfDeletingThread(std::atomic<bool>& gone) : VxThread(true), m_gone(gone) {}
    ~SelfDeletingThread() override
    {
        // Comes first, while the derived part still exists: after this destructor a virtual call
        // would no longer reach the overrides below.
        StopThread();
        // Set last, because the test may leave and take the flag with it as soon as it reads true.
        m_gone = true;
    }

protected:
    int32_t ThreadEntryMethod() override { return 1; }
    void ThreadCleanUpMethod(bool) override {}

private:
    std::atomic<bool>& m_gone;
};

TEST(VxThreadEnd, DeleteAtEndObjectIsGoneAfterItsEnd)
{
    std::atomic<bool> gone{false};
    (new SelfDeletingThread(gone))->Start();
    EXPECT_TRUE(WaitFor([&] { return gone.load(); }));
}

class MethodOwner
{
public:
    int32_t Entry(VxThread*, void* arg) { return *static_cast<int32_t*>(arg) + m_add; }
    int32_t m_add = 40;
};

TEST(VxThreadEnd, MethodFunctorCallsTheBoundMemberWithTheArgument)
{
    MethodOwner owner;
    int32_t two = 2;
    // The bound member adds its own 40 to the argument, so 2 gives 42; this shows that both object
    // and argument arrive.
    FunctorVxThread thread(new ThreadEntryMethodFunctor<MethodOwner>(&owner, &MethodOwner::Entry),
                           &two, nullptr, false);
    thread.Start();
    EXPECT_EQ(thread.WaitForEnd(), 42);
}

TEST(VxMutexTest, TryLockHeldElsewhereFailsAndLeavesTheCount)
{
    VxMutex mutex;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        mutex.Lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        mutex.UnLock();
    });
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    EXPECT_FALSE(mutex.TryLock());
    // The 1 belongs to the holder; the failed attempt must not raise it to 2.
    EXPECT_EQ(mutex.GetLockCount(), 1);
    release = true;
    holder.join();
    EXPECT_EQ(mutex.GetLockCount(), 0);
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_EQ(mutex.GetLockCount(), 1);
    mutex.UnLock();
}

TEST(VxMutexTest, DestroyingAHeldMutexReleasesIt)
{
    auto mutex = std::make_unique<VxMutex>();
    mutex->Lock();
    EXPECT_EQ(mutex->GetLockCount(), 1);
    // Destroyed with a lock count of 1. Nothing is checked afterwards; the test passes if the
    // destructors get through.
    mutex.reset();

    auto condition = std::make_unique<VxCondition>();
    condition->Lock();
    condition.reset();
}

TEST(VxConditionTest, WaitForTimesOutAndBroadcastWakes)
{
    VxCondition condition;
    {
        VxMutexLocker lock(condition);
        // Nobody signals, so the wait runs out and returns false, with the mutex held again as the
        // count of 1 shows.
        EXPECT_FALSE(condition.WaitFor(0.01));
        EXPECT_EQ(condition.GetLockCount(), 1);
    }
    // A plain bool is enough, since it is written and polled under the condition's mutex.
    bool ready = false;
    std::thread waker([&] {
        VxMutexLocker lock(condition);
        ready = true;
        condition.Broadcast();
    });
    {
        VxMutexLocker lock(condition);
        // If the waker broadcasts before this thread gets the mutex, ready is already true and the
        // wait is skipped; waiting without the test could then block for good.
        while (!ready)
            condition.Wait();
    }
    waker.join();
    EXPECT_TRUE(ready);
}

// The thread deletes its functors through their base pointers.
class CountedEntry : public ThreadEntryMethodFunctor<MethodOwner>
{
public:
    CountedEntry(MethodOwner* owner, int& deleted)
        : ThreadEntryMethodFunctor<MethodOwner>(owner, &MethodOwner::Entry), m_deleted(deleted)
    {}
    // Reached through a base pointer only if the base destructor is virtual, so the count proves
    // the derived part was destroyed.
    ~CountedEntry() override { ++m_deleted; }

private:
    int& m_deleted;
};

TEST(VxThreadEnd, ThreadDeletesItsFunctorsThroughTheirBase)
{
    MethodOwner owner;
    int deleted = 0;
    int32_t one = 1;
    {
        FunctorVxThread thread(new CountedEntry(&owner, deleted), &one, nullptr, false);
        thread.Start();
        EXPECT_EQ(thread.WaitForEnd(), 41);
    }
    // Checked after the block has destroyed the thread: 0 would mean a leak, 2 a double delete.
    EXPECT_EQ(deleted, 1);
}

} // namespace
