/*
 * Routes a modal wait to the installed display, or to the thread itself when there is none.
 */
#include "foundation/ProgressDisplay.h"

#include "foundation/VxThread.h"

std::shared_ptr<ProgressDisplay> ProgressDisplay::ms_curDisplay;

void ProgressDisplay::RunModal(VxThread& thread)
{
    // The local copy keeps the display alive during the wait.
    std::shared_ptr<ProgressDisplay> display = ms_curDisplay;
    if (display)
        display->RunModalInternal(thread);
    else
        thread.WaitForEnd();
}

void ProgressDisplay::NotifyTaskEnding()
{
    if (std::shared_ptr<ProgressDisplay> display = ms_curDisplay)
        display->TaskEnding();
}
