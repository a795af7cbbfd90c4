#pragma once
// A main-loop timer that calls its callback after a first delay and then every interval
// (interval 0: once). It may be installed from a worker thread; it always fires on the main
// thread. Nothing thrown by the callback reaches the event loop: it is shown instead.

#include "foundation/CallbackFunctors.h"

#include <memory>

namespace VxEvents {
class MainLoopTimer;
}

class MacTimerHandler
{
public:
    // Takes ownership of the callback (may be null). Nothing is installed yet.
    explicit MacTimerHandler(HandleTimerBaseFunctor* callback);
    // Removes the timer; a callback running on the main thread is waited for when this runs
    // on another thread.
    virtual ~MacTimerHandler();
    MacTimerHandler(const MacTimerHandler&) = delete;
    MacTimerHandler& operator=(const MacTimerHandler&) = delete;

    // Replaces any earlier schedule.
    void InstallTimer(double firstDelaySeconds, double intervalSeconds);
    void RemoveTimer();
    // From InstallTimer until RemoveTimer, also after a one-shot timer has fired.
    bool IsTimerInstalled() const;
    // The schedule of the last InstallTimer (0 and 0 before any).
    double GetFirstDelay() const { return m_firstDelay; }
    double GetInterval() const { return m_interval; }

    static void TimerEventCallback(MacTimerHandler* timer);

private:
    std::unique_ptr<HandleTimerBaseFunctor> m_callback;
    std::unique_ptr<VxEvents::MainLoopTimer> m_timer;
    double m_firstDelay = 0;
    double m_interval = 0;
};
