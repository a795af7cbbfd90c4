#include "foundation/VxThread.h"

#include "foundation/VxCancellation.h"

namespace {

bool CancellationDisabled()
{
    int state = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    pthread_setcancelstate(state, nullptr);
    return state == PTHREAD_CANCEL_DISABLE;
}

} // namespace

VxThread::VxThread(bool deleteAtEnd) : m_deleteAtEnd(deleteAtEnd) {}

VxThread::~VxThread()
{
    StopThread();
}

void VxThread::StopThread()
{
    if (IsCurrentThread())
        return;
    if (m_handle.load() != 0)
        Exit();
    // Also when the end is already visible: the ending thread may still be inside the end
    // condition's critical section (broadcasting, releasing), and the condition must outlive
    // that. Waiting takes the mutex, so it returns only after the thread let go of it.
    WaitForEnd();
}

bool VxThread::IsCurrentThread() const
{
    pthread_t handle = m_handle.load();
    return handle != 0 && pthread_equal(handle, pthread_self());
}

void VxThread::Start()
{
    // Held across creation, so the new thread cannot end before its handle is stored.
    VxMutexLocker lock(m_endCondition);
    if (m_handle.load() != 0)
        return;
    m_result = 0;
    m_exception.reset();
    m_abnormal = false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &VxThread::POSIXEntryPoint, this) == 0)
        m_handle.store(thread);
}

int VxThread::EndState() const
{
    if (m_handle.load() != 0)
        return kRunning;
    return m_abnormal.load() ? kEndedAbnormally : kEndedNormally;
}

int32_t VxThread::WaitForEnd()
{
    if (IsCurrentThread())
        return m_result;
    VxMutexLocker lock(m_endCondition);
    while (EndState() == kRunning)
        m_endCondition.Wait();
    return m_result;
}

void VxThread::Exit()
{
    if (IsCurrentThread()) {
        // During the clean-up the end must complete, or waiters would never wake.
        if (CancellationDisabled())
            return;
        pthread_exit(nullptr);
    }
    // Under the end mutex the thread cannot finish, so its handle still names a live thread.
    VxMutexLocker lock(m_endCondition);
    pthread_t handle = m_handle.load();
    if (handle != 0)
        pthread_cancel(handle);
}

void VxThread::SetPriority(int priority)
{
    pthread_t handle = m_handle.load();
    if (handle == 0)
        return;
    int policy;
    sched_param param;
    if (pthread_getschedparam(handle, &policy, &param) != 0)
        return;
    param.sched_priority = priority;
    pthread_setschedparam(handle, policy, &param);
}

VX_CATCHES_FORCED_UNWIND void* VxThread::POSIXEntryPoint(void* argument)
{
    auto* self = static_cast<VxThread*>(argument);
    pthread_detach(pthread_self());
    {
        // Start still holds this until the handle is stored.
        VxMutexLocker wait(self->m_endCondition);
    }
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);

    bool threw = false;
    try {
        self->m_result = self->ThreadEntryMethod();
    } catch (abi::__forced_unwind&) {
        // Stopped from outside or Exit from inside: the end is abnormal, and the unwinding
        // must go on to end the thread.
        self->Finish(true);
        throw;
    } catch (VxException& e) {
        self->m_exception = std::make_unique<VxException>(e);
        threw = true;
    } catch (...) {
        self->m_exception = std::make_unique<ErrorException>(VX_LOC, -1);
        threw = true;
    }
    self->Finish(threw);
    return nullptr;
}

void VxThread::Finish(bool abnormal)
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    const bool deleteAtEnd = m_deleteAtEnd;
    {
        // The end is recorded and waiters woken on every way out of the clean-up.
        struct End
        {
            VxThread& t;
            ~End()
            {
                t.m_handle.store(0);
                t.m_endCondition.Broadcast();
                t.m_endCondition.UnLock();
            }
        };
        m_endCondition.Lock();
        End end{*this};
        CallCleanupMethod(abnormal);
    }
    if (deleteAtEnd)
        delete this;
}

VX_CATCHES_FORCED_UNWIND void VxThread::CallCleanupMethod(bool abnormal)
{
    m_abnormal = abnormal;
    try {
        ThreadCleanUpMethod(abnormal);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // A failing clean-up must not keep the end from being recorded.
    }
}

FunctorVxThread::FunctorVxThread(ThreadEntryBaseFunctor* entry, void* argument,
                                 ThreadCleanUpBaseFunctor* cleanUp, bool deleteAtEnd)
    : VxThread(deleteAtEnd), m_argument(argument), m_entry(entry), m_cleanUp(cleanUp)
{}

FunctorVxThread::~FunctorVxThread()
{
    StopThread();
}

int32_t FunctorVxThread::ThreadEntryMethod()
{
    return m_entry ? (*m_entry)(this, m_argument) : 0;
}

void FunctorVxThread::ThreadCleanUpMethod(bool abnormal)
{
    if (m_cleanUp)
        (*m_cleanUp)(this, abnormal);
}
