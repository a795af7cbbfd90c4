/*
 * Runs posted callbacks on one background thread. Posting and aborting edit a table sorted by key
 * under m_tableLock; the thread picks a due entry, takes its object lock, releases the table while
 * the callback runs, then locks the table again to remove the entry. m_wake records a change even
 * when the thread is not waiting at that moment. Destruction clears m_running, lets the thread
 * empty the table and waits for it to end.
 */
#include "foundation/TimedRequestThread.h"

#include "foundation/VxCleanupManager.h"

#include "foundation/VxCancellation.h"
#include <sched.h>

#include <mutex>

namespace {

std::mutex s_instanceMutex;
TimedRequestThread* s_instance = nullptr;

// Releases a lock taken by hand on every way out, cancellation included.
class HeldLock
{
public:
    explicit HeldLock(VxMutex* lock) : m_lock(lock) {}
    ~HeldLock()
    {
        if (m_lock)
            m_lock->UnLock();
    }
    // Clearing the pointer keeps the destructor from unlocking a second time. A guard made with a
    // null lock does nothing.
    void Release()
    {
        if (m_lock)
            m_lock->UnLock();
        m_lock = nullptr;
    }

private:
    VxMutex* m_lock;
};

} // namespace

TimedRequestThread* TimedRequestThread::GetInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance)
        s_instance = Allocate();
    return s_instance;
}

TimedRequestThread* TimedRequestThread::Allocate()
{
    auto* thread = new TimedRequestThread();
    VxCleanupManager::GetInstance().AddRequest(
        new VxCleanupManager::CleanupRequestDeleterFunctor<TimedRequestThread>(thread), 1000);
    return thread;
}

TimedRequestThread::TimedRequestThread(Clock clock) : VxThread(false), m_clock(std::move(clock))
{
    // The clock must be set before Start, because the new thread reads it on its first pass.
    if (!m_clock)
        m_clock = &VxTime::currentTime;
    Start();
}

TimedRequestThread::~TimedRequestThread()
{
    {
        VxMutexLocker lock(m_tableLock);
        m_running = false;
        m_wake = true;
        m_tableLock.Broadcast();
    }
    // The thread drains the table before it ends.
    WaitForEnd();
    // Only the shared object clears the pointer; a thread constructed directly leaves it alone.
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (s_instance == this)
        s_instance = nullptr;
}

void TimedRequestThread::Discard(std::unique_ptr<TimedRequestBaseFunctor> callback)
{
    // A callback that is not running dies with the parameter on return. The running one is parked,
    // since the thread is still executing inside it.
    if (callback && callback.get() == m_runningCallback)
        m_retired = std::move(callback);
}

void TimedRequestThread::RequestSave(const tstring& key, int32_t delaySeconds,
                                     TimedRequestBaseFunctor* callback, VxMutex* objectLock)
{
    std::unique_ptr<TimedRequestBaseFunctor> owned(callback);
    VxMutexLocker lock(m_tableLock);
    VxTime due = m_clock();
    due += delaySeconds;
    Request& request = m_requests[key];
    Discard(std::move(request.callback));
    request.callback = std::move(owned);
    request.due = due;
    request.objectLock = objectLock;
    m_wake = true;
    m_tableLock.Broadcast();
}

void TimedRequestThread::AbortSave(const tstring& key)
{
    VxMutexLocker lock(m_tableLock);
    auto it = m_requests.find(key);
    if (it == m_requests.end())
        return;
    Discard(std::move(it->second.callback));
    m_requests.erase(it);
}

bool TimedRequestThread::IsPending(const tstring& key)
{
    VxMutexLocker lock(m_tableLock);
    return m_requests.count(key) != 0;
}

void TimedRequestThread::Wake()
{
    VxMutexLocker lock(m_tableLock);
    m_wake = true;
    m_tableLock.Broadcast();
}

VX_CATCHES_FORCED_UNWIND int32_t TimedRequestThread::ThreadEntryMethod()
{
    SetPriority(10);
    for (;;) {
        m_tableLock.Lock();
        HeldLock table(&m_tableLock);
        VxTime now = m_clock();
        auto it = m_requests.begin();
        // Goes in key order, not by due time: with "a" due in 5 seconds and "b" due now, it passes
        // "a" and stops at "b". Once m_running is false it stops at the first entry, due or not.
        while (it != m_requests.end() && m_running && it->second.due > now)
            ++it;
        if (it == m_requests.end()) {
            if (!m_running)
                return 0;
            // A post made while the lock was free has already broadcast to nobody; the flag makes
            // the thread scan again instead of sleeping through it.
            if (!m_wake)
                m_tableLock.WaitFor(1.0);
            m_wake = false;
            continue;
        }

        // Copied, because the entry may be erased while the callback still uses the key.
        const tstring key = it->first;
        TimedRequestBaseFunctor* callback = it->second.callback.get();
        VxMutex* objectLock = it->second.objectLock;
        // Posters hold the object lock and then take the table lock. Waiting here with the table
        // locked would reverse that order and could deadlock, so the thread only tries.
        if (objectLock && !objectLock->TryLock()) {
            // The object is busy: try again at once, but let its holder run first.
            table.Release();
            sched_yield();
            continue;
        }
        HeldLock object(objectLock);
        m_runningCallback = callback;
        table.Release();

        try {
            (*callback)(key);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // A failing request is dropped like a finished one; the thread has nobody to
            // report to and the next request must still run.
        }

        m_tableLock.Lock();
        HeldLock again(&m_tableLock);
        m_runningCallback = nullptr;
        auto done = m_requests.find(key);
        // Only the request that ran is removed: one posted under the key meanwhile stays.
        if (done != m_requests.end() && done->second.callback.get() == callback)
            m_requests.erase(done);
        // Freed after the comparison above: while the old callback lives, no new one can share its
        // address, so equal pointers mean the same request.
        m_retired.reset();
    }
}
