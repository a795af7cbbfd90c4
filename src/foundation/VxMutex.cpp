/*
 * Wraps the pthread mutex and condition calls and keeps a count of holds beside them. A condition
 * is its own mutex: callers lock it, test their state and wait in a loop, because pthread waits
 * can wake without a broadcast.
 */
#include "foundation/VxMutex.h"

#include <cerrno>
#include <cmath>
#include <ctime>

VxMutex::VxMutex()
{
    pthread_mutex_init(&m_mutex, nullptr);
}

VxMutex::~VxMutex()
{
    while (m_lockCount.load(std::memory_order_relaxed) >= 1) {
        m_lockCount.fetch_sub(1, std::memory_order_relaxed);
        pthread_mutex_unlock(&m_mutex);
    }
    pthread_mutex_destroy(&m_mutex);
}

void VxMutex::Lock()
{
    pthread_mutex_lock(&m_mutex);
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
}

void VxMutex::UnLock()
{
    // Lowered while the mutex is still held. After the unlock, the next holder could add its own
    // hold first and the count would briefly read 2.
    m_lockCount.fetch_sub(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutex);
}

bool VxMutex::TryLock()
{
    if (pthread_mutex_trylock(&m_mutex) != 0)
        return false;
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

VxCondition::VxCondition()
{
    // Timed waits measure against the monotonic clock, so a change of the wall clock does
    // not stretch or cut them.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
}

VxCondition::~VxCondition()
{
    pthread_cond_destroy(&m_cond);
}

void VxCondition::Wait()
{
    pthread_cond_wait(&m_cond, &m_mutex);
}

bool VxCondition::WaitFor(double seconds)
{
    // The deadline is an absolute time; zero, negative or NaN seconds leave it at the present
    // moment.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (seconds > 0.0) {
        double whole = std::floor(seconds);
        deadline.tv_sec += time_t(whole);
        deadline.tv_nsec += long((seconds - whole) * 1e9);
        // A nanosecond part of a full second or more is invalid for the wait, so it is carried:
        // 0.9 s plus 0.6 s becomes one second more and 0.5 s.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    return pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) != ETIMEDOUT;
}

void VxCondition::Broadcast()
{
    pthread_cond_broadcast(&m_cond);
}
