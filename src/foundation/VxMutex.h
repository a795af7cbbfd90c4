#pragma once
// The locks of the program: a plain (not recursive) mutex that counts how often it is held
// through this object, a condition variable that carries its own mutex, and a scope guard.

#include <pthread.h>

#include <atomic>
#include <cstdint>

class VxMutex
{
public:
    VxMutex();
    // A mutex still held is released once for every hold before it is destroyed.
    virtual ~VxMutex();
    VxMutex(const VxMutex&) = delete;
    VxMutex& operator=(const VxMutex&) = delete;

    void Lock();
    void UnLock();
    // Takes the mutex only when it is free; false (and nothing changed) otherwise.
    bool TryLock();

    int32_t GetLockCount() const { return m_lockCount.load(std::memory_order_relaxed); }

protected:
    // Changed only by the thread that holds the mutex; atomic so others may read it.
    std::atomic<int32_t> m_lockCount{0};
    pthread_mutex_t m_mutex;
};

class VxCondition : public VxMutex
{
public:
    VxCondition();
    ~VxCondition() override;

    // With the mutex held through Lock: releases it while waiting and holds it again on
    // return; the lock count does not change. A cancellation point of the thread.
    void Wait();
    // As Wait, but returns false when the time passed without a wake-up.
    bool WaitFor(double seconds);
    void Broadcast();

private:
    pthread_cond_t m_cond;
};

class VxMutexLocker
{
public:
    explicit VxMutexLocker(VxMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~VxMutexLocker() { m_mutex.UnLock(); }
    VxMutexLocker(const VxMutexLocker&) = delete;
    VxMutexLocker& operator=(const VxMutexLocker&) = delete;

private:
    VxMutex& m_mutex;
};
