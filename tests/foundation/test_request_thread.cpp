/*
 * Tests keyed requests that run after a delay on a background thread, and clean-up requests that
 * run by priority. The thread tests use a clock moved by hand: SetTime changes it, Settle waits
 * for the loop to read it, and WaitForRuns waits until the callbacks have run and been deleted, so
 * long delays pass without real waiting. Callbacks write to a shared log and count their own
 * deletion, which shows both order and ownership. The clean-up tests collect request ids in a
 * vector, and the last two tests bring both parts together.
 */
#include "ThreadTestSupport.h"

#include "foundation/TimedRequestThread.h"
#include "foundation/VxCleanupManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using vxtest::WaitFor;

// A clock the test moves by hand. Each read is one pass of the request thread's loop.
struct ManualClock
{
    // Atomic because the test sets it while the request thread reads it. SetTime counts seconds
    // from this base.
    std::atomic<int64_t> now{1'000'000};
    std::atomic<int> reads{0};
    VxTime Read()
    {
        ++reads;
        return VxTime(now.load());
    }
};

// Written by the request thread and read by the test, hence the mutex and the atomic counter.
struct Log
{
    std::mutex mutex;
    std::vector<std::wstring> entries;
    std::atomic<int> deleted{0};

    void Add(const std::wstring& entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    std::vector<std::wstring> Get()
    {
        // Returns a copy made under the lock, so the caller can compare it while the request
        // thread goes on adding entries.
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
};

class Record : public TimedRequestBaseFunctor
{
public:
    Record(Log& log, std::wstring tag, bool throws = false)
        : m_log(log), m_tag(std::move(tag)), m_throws(throws)
    {}
    // Lets a test tell a callback that was dropped from one that ran: both are deleted, but only
    // the second leaves an entry.
    ~Record() override { ++m_log.deleted; }
    void operator()(const tstring& key) override
    {
        // Logged before the throw, so a failing request still shows up as having run.
        m_log.Add(key + L":" + m_tag);
        if (m_throws)
            throw std::runtime_error("request failed");
    }

private:
    Log& m_log;
    std::wstring m_tag;
    bool m_throws;
};

class RequestThreadTest : public ::testing::Test
{
protected:
    RequestThreadTest()
        : thread(std::make_unique<TimedRequestThread>([this] { return clock.Read(); }))
    {}

    // Returns once a whole pass of the loop has run after the caller's last change.
    void Settle()
    {
        // Each pass reads the clock once, so the second new read can come only after the pass that
        // made the first is over. Waiting for one read alone could return in the middle of that
        // pass.
        int start = clock.reads.load();
        thread->Wake();
        ASSERT_TRUE(WaitFor([&] { return clock.reads.load() >= start + 1; }));
        thread->Wake();
        ASSERT_TRUE(WaitFor([&] { return clock.reads.load() >= start + 2; }));
    }

    void SetTime(int64_t seconds)
    {
        // The offset is from the base, not from the last call: SetTime(3) and then SetTime(7)
        // moves the clock on by four seconds.
        clock.now = 1'000'000 + seconds;
        Settle();
    }

    // Waits until the log holds `entries` entries and `deleted` callbacks are gone. A pass of
    // the loop can end before the callbacks it started have run and been deleted, so checks of
    // what ran wait for it rather than for a pass.
    void WaitForRuns(size_t entries, int deleted = 0)
    {
        // At least this many is enough here; the exact comparison that follows in the tests
        // catches an extra entry.
        EXPECT_TRUE(
            WaitFor([&] { return log.Get().size() >= entries && log.deleted.load() >= deleted; }));
    }

    // The order of the members matters. The thread is declared last and so destroyed first, and
    // the requests it still runs then need the clock and the log.
    ManualClock clock;
    Log log;
    std::unique_ptr<TimedRequestThread> thread;
};

TEST_F(RequestThreadTest, RepostingAKeyReplacesItsCallbackAndPostponesIt)
{
    thread->RequestSave(L"k", 5, new Record(log, L"first"), nullptr);
    SetTime(3);
    // Reposted at 3 with a delay of 5, the key is now due at 8. At 7 it is still waiting, although
    // the first request would have run at 5.
    thread->RequestSave(L"k", 5, new Record(log, L"second"), nullptr);
    EXPECT_EQ(log.deleted.load(), 1); // the first callback, never run

    SetTime(7);
    EXPECT_TRUE(log.Get().empty());
    EXPECT_TRUE(thread->IsPending(L"k"));

    SetTime(8);
    WaitForRuns(1, 2);
    EXPECT_EQ(log.Get(), std::vector<std::wstring>{L"k:second"});
    EXPECT_FALSE(thread->IsPending(L"k"));
    EXPECT_EQ(log.deleted.load(), 2);
}

TEST_F(RequestThreadTest, DueRequestsRunInKeyOrder)
{
    // Posted in reverse and all due at the same second, so the order in the log can only come from
    // the keys.
    thread->RequestSave(L"b", 1, new Record(log, L"1"), nullptr);
    thread->RequestSave(L"ab", 1, new Record(log, L"1"), nullptr);
    thread->RequestSave(L"a", 1, new Record(log, L"1"), nullptr);
    SetTime(1);
    WaitForRuns(3, 3);
    EXPECT_EQ(log.Get(), (std::vector<std::wstring>{L"a:1", L"ab:1", L"b:1"}));
}

TEST_F(RequestThreadTest, DelayZeroRunsAtTheNextCheck)
{
    thread->RequestSave(L"now", 0, new Record(log, L"x"), nullptr);
    // The clock does not move: a request with no delay is already due at the next pass.
    Settle();
    WaitForRuns(1, 1);
    EXPECT_EQ(log.Get(), std::vector<std::wstring>{L"now:x"});
}

TEST_F(RequestThreadTest, AbortForgetsAPendingKeyAndIgnoresAnUnknownOne)
{
    thread->RequestSave(L"keep", 2, new Record(log, L"x"), nullptr);
    thread->RequestSave(L"drop", 2, new Record(log, L"x"), nullptr);
    thread->AbortSave(L"unknown");
    thread->AbortSave(L"drop");
    EXPECT_EQ(log.deleted.load(), 1);
    SetTime(2);
    // One entry but two deletions: the aborted callback and the one that ran.
    WaitForRuns(1, 2);
    EXPECT_EQ(log.Get(), std::vector<std::wstring>{L"keep:x"});
}

TEST_F(RequestThreadTest, FailingRequestIsRemovedAndTheNextOneStillRuns)
{
    thread->RequestSave(L"a", 1, new Record(log, L"throws", true), nullptr);
    // Due together with "a" and behind it in key order, so it runs only if the exception did not
    // end the loop.
    thread->RequestSave(L"b", 1, new Record(log, L"fine"), nullptr);
    SetTime(1);
    WaitForRuns(2, 2);
    EXPECT_EQ(log.Get(), (std::vector<std::wstring>{L"a:throws", L"b:fine"}));
    EXPECT_FALSE(thread->IsPending(L"a"));
    EXPECT_EQ(log.deleted.load(), 2);
}

// Holds the object lock's state while it runs, and waits until the test lets it finish.
class Blocking : public TimedRequestBaseFunctor
{
public:
    Blocking(VxMutex& lock, std::atomic<bool>& inside, std::atomic<bool>& release,
             std::atomic<int>& countSeen)
        : m_lock(lock), m_inside(inside), m_release(release), m_countSeen(countSeen)
    {}
    void operator()(const tstring&) override
    {
        // Read inside the callback, to show that the lock is held while the request runs.
        m_countSeen = m_lock.GetLockCount();
        m_inside = true;
        while (!m_release)
            std::this_thread::sleep_for(1ms);
    }

private:
    VxMutex& m_lock;
    std::atomic<bool>& m_inside;
    std::atomic<bool>& m_release;
    std::atomic<int>& m_countSeen;
};

TEST_F(RequestThreadTest, BusyObjectLockDelaysTheRequestWhichThenRunsHoldingIt)
{
    VxMutex objectLock;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> countSeen{0};

    objectLock.Lock(); // posting under the object's lock, as every caller does
    thread->RequestSave(L"img", 0, new Blocking(objectLock, inside, release, countSeen),
                        &objectLock);
    // A real pause, since there is no event to wait for when nothing should happen. The request
    // has no delay, so only the held lock keeps it back.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(inside.load());
    objectLock.UnLock();

    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    EXPECT_EQ(countSeen.load(), 1);
    // Tried from the test's thread while the request thread holds the lock, so it must fail.
    EXPECT_FALSE(objectLock.TryLock());
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !thread->IsPending(L"img"); }));
    // Waited for separately, because the key may stop being pending before the lock is released.
    // The lock is a local and is destroyed before the fixture's thread, so the thread must be done
    // with it by then.
    ASSERT_TRUE(WaitFor([&] { return objectLock.GetLockCount() == 0; }));
    EXPECT_TRUE(objectLock.TryLock());
    objectLock.UnLock();
}

// Without an object lock nothing keeps a caller from posting the running key again; the
// running callback must survive its own replacement and the new request must not be lost.
class Reposting : public TimedRequestBaseFunctor
{
public:
    Reposting(TimedRequestThread& thread, Log& log) : m_thread(thread), m_log(log) {}
    ~Reposting() override { ++m_log.deleted; }
    void operator()(const tstring& key) override
    {
        m_thread.RequestSave(key, 10, new Record(m_log, L"again"), nullptr);
        // Uses m_log after the repost, so this object must not have been deleted when its key was
        // given a new callback.
        m_log.Add(key + L":first");
    }

private:
    TimedRequestThread& m_thread;
    Log& m_log;
};

TEST_F(RequestThreadTest, RequestRepostedFromItsOwnCallbackIsKept)
{
    thread->RequestSave(L"k", 1, new Reposting(*thread, log), nullptr);
    SetTime(1);
    WaitForRuns(1, 1);
    EXPECT_EQ(log.Get(), std::vector<std::wstring>{L"k:first"});
    EXPECT_EQ(log.deleted.load(), 1);
    EXPECT_TRUE(thread->IsPending(L"k"));
    // The repost was made at 1 with a delay of 10, so it is due at 11.
    SetTime(11);
    WaitForRuns(2, 2);
    EXPECT_EQ(log.Get(), (std::vector<std::wstring>{L"k:first", L"k:again"}));
}

TEST_F(RequestThreadTest, DestroyingTheThreadRunsEveryPendingRequestInKeyOrder)
{
    thread->RequestSave(L"c", 3600, new Record(log, L"x"), nullptr);
    thread->RequestSave(L"a", 3600, new Record(log, L"x"), nullptr);
    thread->RequestSave(L"b", 3600, new Record(log, L"x"), nullptr);
    Settle();
    EXPECT_TRUE(log.Get().empty());
    // The clock never gets near 3600, so only the destruction can run these. The log is checked
    // without waiting because reset returns after the last callback.
    thread.reset();
    EXPECT_EQ(log.Get(), (std::vector<std::wstring>{L"a:x", L"b:x", L"c:x"}));
    EXPECT_EQ(log.deleted.load(), 3);
}

// Records the id it is called with, so the vector shows the order of the runs. The vector must
// outlive the manager, whose destructor may still run requests.
class Ordered : public CleanupRequestBaseFunctor
{
public:
    Ordered(std::vector<int32_t>& order) : m_order(order) {}
    int operator()(int32_t id) override
    {
        m_order.push_back(id);
        return 0;
    }

private:
    std::vector<int32_t>& m_order;
};

TEST(VxCleanupManagerTest, IdsCountFromOneAndRequestsRunByPriorityThenAge)
{
    std::vector<int32_t> order;
    VxCleanupManager manager;
    EXPECT_EQ(manager.AddRequest(new Ordered(order), 1000), 1);
    EXPECT_EQ(manager.AddRequest(new Ordered(order), 500), 2);
    EXPECT_EQ(manager.AddRequest(new Ordered(order), 500), 3);
    manager.RunRequests();
    // The lower number runs first, and equal numbers run in the order they were added: 2 and 3 at
    // 500, then 1 at 1000.
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(manager.GetRequestCount(), 0u);
    manager.RunRequests(); // nothing runs twice
    EXPECT_EQ(order.size(), 3u);
}

// A service destroyed at exit may make another one, which registers its own clean-up.
class AddsAnother : public CleanupRequestBaseFunctor
{
public:
    AddsAnother(VxCleanupManager& manager, std::vector<int32_t>& order)
        : m_manager(manager), m_order(order)
    {}
    int operator()(int32_t id) override
    {
        m_order.push_back(id);
        m_manager.AddRequest(new Ordered(m_order), 1);
        return 0;
    }

private:
    VxCleanupManager& m_manager;
    std::vector<int32_t>& m_order;
};

TEST(VxCleanupManagerTest, RequestAddedDuringTheCleanUpRunsAfterwards)
{
    std::vector<int32_t> order;
    {
        VxCleanupManager manager;
        manager.AddRequest(new AddsAnother(manager, order), 500);
        manager.AddRequest(new Ordered(order), 1000);
        manager.RunRequests();
        // Request 3 is added with priority 1, ahead of request 2 at 1000, yet runs last: requests
        // already in line finish first, and the same RunRequests call then takes up the new one.
        EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3}));
    }
    // Checked after the manager is gone, to show that its destructor did not run anything again.
    EXPECT_EQ(order.size(), 3u);
}

class Throws : public CleanupRequestBaseFunctor
{
public:
    int operator()(int32_t) override { throw ErrorException(VX_LOC, MISC_ERR); }
};

TEST(VxCleanupManagerTest, FailingRequestDoesNotStopTheOthersAndIsReported)
{
    std::vector<int32_t> order;
    VxCleanupManager manager;
    manager.AddRequest(new Throws, 1);
    manager.AddRequest(new Ordered(order), 2);
    // The failing request comes first by priority. Its exception reaches the caller only after
    // request 2 has run, as the next line shows.
    EXPECT_THROW(manager.RunRequests(), VxException);
    EXPECT_EQ(order, std::vector<int32_t>{2});
}

TEST(VxCleanupManagerTest, DestructorRunsWhatIsLeft)
{
    std::vector<int32_t> order;
    {
        VxCleanupManager manager;
        manager.AddRequest(new Ordered(order), 7);
    }
    // RunRequests was never called, so the entry comes from the destructor.
    EXPECT_EQ(order, std::vector<int32_t>{1});
}

TEST(VxCleanupManagerTest, CleanUpOfTheRequestThreadDrainsItsRequests)
{
    Log log;
    VxCleanupManager manager;
    // The deleter request owns the thread from here on, so the test must not delete it.
    auto* thread = new TimedRequestThread();
    manager.AddRequest(
        new VxCleanupManager::CleanupRequestDeleterFunctor<TimedRequestThread>(thread), 1000);
    thread->RequestSave(L"late", 3600, new Record(log, L"x"), nullptr);
    // Deletes the thread, whose destruction runs the waiting request an hour before it is due.
    manager.RunRequests();
    EXPECT_EQ(log.Get(), std::vector<std::wstring>{L"late:x"});
}

TEST(TimedRequestThreadSingleton, MadeOnceUnderConcurrentFirstUse)
{
    size_t before = VxCleanupManager::GetInstance().GetRequestCount();
    std::vector<TimedRequestThread*> seen(8, nullptr);
    std::vector<std::thread> callers;
    // Each caller writes only its own element and the vector is not resized, so no lock is needed.
    for (size_t i = 0; i < seen.size(); ++i)
        callers.emplace_back([&seen, i] { seen[i] = TimedRequestThread::GetInstance(); });
    for (auto& caller : callers)
        caller.join();
    for (TimedRequestThread* t : seen)
        EXPECT_EQ(t, seen[0]);
    // At most one more, not exactly one, because an earlier test in the same process may already
    // have made the instance.
    EXPECT_LE(VxCleanupManager::GetInstance().GetRequestCount(), before + 1);
    EXPECT_EQ(seen[0]->EndState(), VxThread::kRunning);
}

} // namespace
