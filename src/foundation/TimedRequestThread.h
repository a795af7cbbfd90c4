#pragma once
// The background request thread: runs delayed requests, each under a text key, once its due
// time has come and the lock of the object it works on can be taken without waiting.
// Re-posting a key replaces its callback and postpones it; aborting forgets it. When the
// thread is destroyed (by the clean-up manager at exit) every request still pending runs at
// once, in key order, before the destructor returns.

#include "foundation/VxMutex.h"
#include "foundation/VxThread.h"
#include "foundation/VxTime.h"
#include "foundation/tstring.h"

#include <functional>
#include <map>
#include <memory>

class TimedRequestBaseFunctor
{
public:
    virtual ~TimedRequestBaseFunctor() = default;
    virtual void operator()(const tstring& key) = 0;
};

template <class T>
class TimedRequestMethodFunctor : public TimedRequestBaseFunctor
{
public:
    using Method = void (T::*)(const tstring&);
    TimedRequestMethodFunctor(T* object, Method method) : m_object(object), m_method(method) {}
    void operator()(const tstring& key) override { (m_object->*m_method)(key); }

private:
    T* m_object;
    Method m_method;
};

class TimedRequestThread : public VxThread
{
public:
    using Clock = std::function<VxTime()>;

    // The process-wide thread, made on first use and destroyed by the clean-up manager.
    static TimedRequestThread* GetInstance();

    // Starts the thread at once. The clock gives the current time (the wall clock when empty).
    explicit TimedRequestThread(Clock clock = {});
    ~TimedRequestThread() override;

    // Callers hold objectLock (when given) while they post or abort a request for it. The
    // thread holds it while the callback runs. Takes ownership of the callback.
    void RequestSave(const tstring& key, int32_t delaySeconds, TimedRequestBaseFunctor* callback,
                     VxMutex* objectLock);
    void AbortSave(const tstring& key);
    bool IsPending(const tstring& key);

    // The table is examined once a second while nothing is due; this examines it now (for a
    // clock that jumps).
    void Wake();

protected:
    int32_t ThreadEntryMethod() override;
    void ThreadCleanUpMethod(bool) override {}

private:
    struct Request
    {
        std::unique_ptr<TimedRequestBaseFunctor> callback;
        VxTime due;
        VxMutex* objectLock = nullptr;
    };

    static TimedRequestThread* Allocate();
    // Under the table lock: forgets a callback, unless it is running right now.
    void Discard(std::unique_ptr<TimedRequestBaseFunctor> callback);

    VxCondition m_tableLock;
    std::map<tstring, Request> m_requests;
    bool m_running = true;
    bool m_wake = false;
    // A request posted without an object lock can be replaced or aborted while its callback
    // runs; that callback is kept here until it returns.
    TimedRequestBaseFunctor* m_runningCallback = nullptr;
    std::unique_ptr<TimedRequestBaseFunctor> m_retired;
    Clock m_clock;
};
