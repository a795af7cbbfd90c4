#pragma once
// The window side of progress reporting. The current display is told when a main task starts
// and ends and when its progress or message changes; those calls come on the worker thread
// that runs the task, so a display only schedules its own refresh there.

#include <memory>

class VxThread;

class ProgressDisplay
{
public:
    virtual ~ProgressDisplay() = default;

    // The first argument is always true.
    virtual void StartDisplay(bool start, bool showAtOnce) = 0;
    // Called with the progress tree's lock held: must not call back into ProgressUpdater.
    virtual void EndDisplay() = 0;
    virtual void UpdateDisplay() = 0;
    // Returns once the thread has ended.
    virtual void RunModalInternal(VxThread& thread) = 0;
    // From the worker, as the last thing it does before its end is recorded: a wait that looks
    // for the end at a slow pace may look at once. The thread's end may follow a moment later.
    virtual void TaskEnding() {}

    // With a current display, lets it run the wait; otherwise waits for the thread's end.
    static void RunModal(VxThread& thread);
    // Tells the current display, if any, that a task run through RunModal is ending (a
    // worker's clean-up calls this).
    static void NotifyTaskEnding();

    // Installed once by the application before any worker task runs.
    static std::shared_ptr<ProgressDisplay> ms_curDisplay;
};
