#pragma once
// Threads of the program. A thread object runs its entry method on a detached thread and keeps
// what came of it: the result, or a copy of the exception that ended it, and an end state that
// waiters observe through the end condition. Cancellation is deferred: a thread asked to stop
// ends at its next cancellation point (a condition wait, a sleep, blocking input); long
// computations check their progress task's cancel flag instead.

#include "foundation/VxException.h"
#include "foundation/VxMutex.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

class VxThread;

class ThreadEntryBaseFunctor
{
public:
    virtual ~ThreadEntryBaseFunctor() = default;
    virtual int32_t operator()(VxThread* thread, void* argument) = 0;
};

template <class T>
class ThreadEntryMethodFunctor : public ThreadEntryBaseFunctor
{
public:
    using Method = int32_t (T::*)(VxThread*, void*);
    ThreadEntryMethodFunctor(T* object, Method method) : m_object(object), m_method(method) {}
    int32_t operator()(VxThread* thread, void* argument) override
    {
        return (m_object->*m_method)(thread, argument);
    }

private:
    T* m_object;
    Method m_method;
};

class ThreadEntryStaticFunctor : public ThreadEntryBaseFunctor
{
public:
    using Function = int32_t (*)(VxThread*, void*);
    explicit ThreadEntryStaticFunctor(Function function) : m_function(function) {}
    int32_t operator()(VxThread* thread, void* argument) override
    {
        return m_function(thread, argument);
    }

private:
    Function m_function;
};

class ThreadCleanUpBaseFunctor
{
public:
    virtual ~ThreadCleanUpBaseFunctor() = default;
    virtual void operator()(VxThread* thread, bool abnormal) = 0;
};

class ThreadCleanUpStaticFunctor : public ThreadCleanUpBaseFunctor
{
public:
    using Function = void (*)(VxThread*, bool);
    explicit ThreadCleanUpStaticFunctor(Function function) : m_function(function) {}
    void operator()(VxThread* thread, bool abnormal) override { m_function(thread, abnormal); }

private:
    Function m_function;
};

class VxThread
{
public:
    enum EndStates
    {
        kRunning = 0,
        kEndedNormally = 1,
        kEndedAbnormally = 2
    };

    // With deleteAtEnd the object deletes itself once its thread has ended; nobody may wait
    // on it then.
    explicit VxThread(bool deleteAtEnd);
    // A running thread is stopped and waited for.
    virtual ~VxThread();
    VxThread(const VxThread&) = delete;
    VxThread& operator=(const VxThread&) = delete;

    // Does nothing while a thread runs for this object.
    void Start();
    int EndState() const;
    bool HasEnded() const { return EndState() != kRunning; }
    // The result (0 when the run ended by an exception or was stopped). On the object's own
    // thread it returns at once.
    int32_t WaitForEnd();
    // On the object's own thread: ends it now (does not return), except during its clean-up.
    // On another thread: asks the thread to stop at its next cancellation point.
    void Exit();
    // A refusal by the system (ordinary threads have no priorities) is ignored.
    void SetPriority(int priority);

    // Read these after the end.
    int32_t GetResult() const { return m_result; }
    const VxException* GetException() const { return m_exception.get(); }
    bool IsCurrentThread() const;

protected:
    virtual int32_t ThreadEntryMethod() = 0;
    virtual void ThreadCleanUpMethod(bool abnormal) = 0;
    // Derived destructors call this first: the thread runs in the derived part of the object,
    // which must outlive it.
    void StopThread();

private:
    static void* POSIXEntryPoint(void* argument);
    void Finish(bool abnormal);
    void CallCleanupMethod(bool abnormal);

    VxCondition m_endCondition;
    const bool m_deleteAtEnd;
    int32_t m_result = 0;
    std::atomic<bool> m_abnormal{false};
    std::unique_ptr<VxException> m_exception;
    std::atomic<pthread_t> m_handle{0};
};

class FunctorVxThread : public VxThread
{
public:
    // Takes ownership of both functors; the clean-up functor may be null.
    FunctorVxThread(ThreadEntryBaseFunctor* entry, void* argument,
                    ThreadCleanUpBaseFunctor* cleanUp, bool deleteAtEnd);
    ~FunctorVxThread() override;

protected:
    int32_t ThreadEntryMethod() override;
    void ThreadCleanUpMethod(bool abnormal) override;

private:
    void* m_argument;
    std::unique_ptr<ThreadEntryBaseFunctor> m_entry;
    std::unique_ptr<ThreadCleanUpBaseFunctor> m_cleanUp;
};
