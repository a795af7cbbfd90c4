#pragma once
// The progress display of worker tasks: a modal window with the task's message, its progress
// in tenths of a percent and a bar, and a Cancel button that asks every running task to stop.
// It shows only when an operation lasts longer than the show delay (or at once when the task
// asks). The worker never touches the window: it installs main-loop timers and posts
// commands; everything on screen happens on the main thread.
//
// Two locks, never held together by one thread: the display lock, held by the main thread
// for the whole modal loop and around showing; the end lock, which guards the pending end
// and wakes a worker waiting to start the next display.

#include "foundation/MacTimerHandler.h"
#include "foundation/ProgressDisplay.h"
#include "ui/UIWindow.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// The application icon's copy of the bar. Desktops offer no such overlay: the default does
// nothing.
class ApplicationIconOverlay
{
public:
    virtual ~ApplicationIconOverlay() = default;
    virtual void ShowProgress(int32_t /*percent*/) {}
    virtual void Restore() {}
};

class ProgressBarWnd : public ProgressDisplay, public DialogWindow
{
public:
    ProgressBarWnd();
    ~ProgressBarWnd() override;

    void StartDisplay(bool start, bool showAtOnce) override;
    void EndDisplay() override;
    void UpdateDisplay() override;
    void RunModalInternal(VxThread& thread) override;
    void TaskEnding() override;
    void Create() override;
    // The close box and Escape are Cancel; the window stays until the tasks have ended.
    void OnDialogCancel() override;

    // Readable from any thread.
    bool IsShown() const { return m_shown.load(); }

    void SetIconOverlay(std::shared_ptr<ApplicationIconOverlay> overlay);
    // The delay before a display shows and the pace of the hidden wait; tests shorten them.
    void SetTimings(double showDelaySeconds, double pollSeconds);

    static constexpr double ms_resFactor = 10.0;
    static constexpr int32_t kMessageControl = 134;
    static constexpr int32_t kProgressControl = 135;

private:
    void EndDisplayTimerCB(MacTimerHandler* timer);
    void DelayedShowTimerCB(MacTimerHandler* timer);
    bool EndPending();
    VxEvents::OSStatus CancelCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus UpdateDisplayCmdCB(VxEvents::HICommand command);
    void UpdateDisplayInternal();
    void UpdateProgressBar();
    void UpdateMessageCtrl();

    MacTimerHandler m_endTimer;
    MacTimerHandler m_showTimer;
    std::mutex m_displayLock;
    std::mutex m_endLock;
    std::condition_variable m_endCondition;
    bool m_endPending = false; // under m_endLock
    std::atomic<bool> m_shown{false};
    tstring m_message;
    double m_progress = 0.0;
    std::atomic<double> m_showDelay{2.0};
    std::atomic<double> m_poll{0.25};
    // Set by TaskEnding: the hidden wait looks for the end again at once rather than after
    // the poll, and in short steps until it has come. Cleared once the modal run is over.
    std::atomic<bool> m_taskEnding{false};
    std::shared_ptr<ApplicationIconOverlay> m_overlay;
};
