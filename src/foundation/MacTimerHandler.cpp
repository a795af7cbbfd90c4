#include "foundation/MacTimerHandler.h"

#include "foundation/VxException.h"
#include "platform/events/VxMainLoopTimer.h"

#include "foundation/VxCancellation.h"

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

VX_CATCHES_FORCED_UNWIND void MacTimerHandler::TimerEventCallback(MacTimerHandler* timer)
{
    if (!timer->m_callback)
        return;
    try {
        (*timer->m_callback)(timer);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (VxException& e) {
        VxException::ShowException(e);
    } catch (...) {
        ErrorException generic(VX_LOC, MISC_ERR);
        VxException::ShowException(generic);
    }
}
