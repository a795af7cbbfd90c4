/*
 * Owns a main-loop timer and the functor it fires. Each firing goes through TimerEventCallback,
 * which runs the functor under the exception rule of MacEventHandler.
 */
#include "foundation/MacTimerHandler.h"

#include "foundation/MacEventHandler.h"
#include "platform/events/VxMainLoopTimer.h"

// The lambda holds this object's address, so the timer must not outlive it.
MacTimerHandler::MacTimerHandler(HandleTimerBaseFunctor* callback)
    : m_callback(callback),
      m_timer(std::make_unique<VxEvents::MainLoopTimer>([this]() { TimerEventCallback(this); }))
{}

MacTimerHandler::~MacTimerHandler()
{
    // The timer goes first: no firing may reach the callback once it is deleted.
    m_timer.reset();
    m_callback.reset();
}

void MacTimerHandler::InstallTimer(double firstDelaySeconds, double intervalSeconds)
{
    // Kept after RemoveTimer, so the getters still give the last schedule.
    m_firstDelay = firstDelaySeconds;
    m_interval = intervalSeconds;
    m_timer->Install(firstDelaySeconds, intervalSeconds);
}

void MacTimerHandler::RemoveTimer()
{
    m_timer->Remove();
}

bool MacTimerHandler::IsTimerInstalled() const
{
    return m_timer->IsInstalled();
}

void MacTimerHandler::TimerEventCallback(MacTimerHandler* timer)
{
    // With no callback, a firing does nothing.
    if (!timer->m_callback)
        return;
    MacEventHandler::CallShowingExceptions([timer] { (*timer->m_callback)(timer); });
}
