#pragma once
// A timer of the main event loop: fires first after a delay, then every interval (interval 0:
// once). It may be installed, removed and destroyed on any thread, but it always runs on the
// main thread: a worker that installs it only schedules the installation there, and the
// delay counts from the worker's call.

#include <functional>
#include <memory>

namespace VxEvents {

class MainLoopTimer
{
public:
    explicit MainLoopTimer(std::function<void()> callback);
    // On a thread other than the main thread, waits for a callback that is running to end.
    ~MainLoopTimer();
    MainLoopTimer(const MainLoopTimer&) = delete;
    MainLoopTimer& operator=(const MainLoopTimer&) = delete;

    // Replaces any earlier schedule. False when there is no main loop to run it on.
    bool Install(double firstDelaySeconds, double intervalSeconds);
    // No firing starts after this returns.
    void Remove();
    // True from Install until Remove, also after a one-shot has fired.
    bool IsInstalled() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace VxEvents
