#include "ui/ProgressBarWnd.h"

#include "foundation/CallbackFunctors.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxThread.h"
#include "platform/widgets/VxDialogs.h"
#include "ui/PlatformUtils.h"
#include "ui/TextValidation.h"

#include <cmath>
#include <sstream>

using namespace VxEvents;

namespace {

constexpr uint32_t kCancelCommand = FourCharCode("not!");
constexpr uint32_t kUpdateCommand = FourCharCode("UpdP");
// The pace of the hidden wait once the task has said it is ending, in seconds.
constexpr double kEndingPoll = 0.001;

} // namespace

ProgressBarWnd::ProgressBarWnd()
    : DialogWindow(L"ProgressBarWnd"),
      m_endTimer(
          new HandleTimerMethodFunctor<ProgressBarWnd>(this, &ProgressBarWnd::EndDisplayTimerCB)),
      m_showTimer(
          new HandleTimerMethodFunctor<ProgressBarWnd>(this, &ProgressBarWnd::DelayedShowTimerCB)),
      m_overlay(std::make_shared<ApplicationIconOverlay>())
{}

ProgressBarWnd::~ProgressBarWnd()
{
    m_showTimer.RemoveTimer();
    m_endTimer.RemoveTimer();
}

void ProgressBarWnd::Create()
{
    DialogWindow::Create();
    RegisterCommand(
        kCancelCommand,
        new ProcessCommandMethodFunctor<ProgressBarWnd>(this, &ProgressBarWnd::CancelCmdCB),
        nullptr);
    RegisterCommand(
        kUpdateCommand,
        new ProcessCommandMethodFunctor<ProgressBarWnd>(this, &ProgressBarWnd::UpdateDisplayCmdCB),
        nullptr);
}

void ProgressBarWnd::SetIconOverlay(std::shared_ptr<ApplicationIconOverlay> overlay)
{
    m_overlay = overlay ? std::move(overlay) : std::make_shared<ApplicationIconOverlay>();
}

void ProgressBarWnd::SetTimings(double showDelaySeconds, double pollSeconds)
{
    m_showDelay = showDelaySeconds;
    m_poll = pollSeconds;
}

void ProgressBarWnd::StartDisplay(bool, bool showAtOnce)
{
    std::unique_lock<std::mutex> lock(m_endLock);
    // The previous display must be hidden first; a wake-up without its end waits again.
    m_endCondition.wait(lock, [this]() { return !m_endPending; });
    m_showTimer.InstallTimer(showAtOnce ? 0.0 : m_showDelay.load(), 0.0);
}

void ProgressBarWnd::EndDisplay()
{
    std::lock_guard<std::mutex> lock(m_endLock);
    m_endPending = true;
    m_endTimer.InstallTimer(0.0, 0.0);
    // A display that ends before its delay is never shown.
    m_showTimer.RemoveTimer();
}

void ProgressBarWnd::UpdateDisplay()
{
    if (!m_shown.load())
        return;
    PostEvent2Window(CreateCommandEvent(kUpdateCommand));
}

void ProgressBarWnd::RunModalInternal(VxThread& thread)
{
    // Commands of other windows wait meanwhile, and no backup is written.
    AddHandlerToModalList();
    // A task that ends while the window shows has asked for it to be hidden; that happens here,
    // before the operation goes on, so no window of an ended task stays on screen.
    while (!thread.HasEnded() || EndPending()) {
        std::unique_lock<std::mutex> lock(m_displayLock);
        if (m_shown.load()) {
            RunWindowModalLoop();
            continue;
        }
        lock.unlock();
        // The user's clicks and keys wait until the window shows or the task ends: nothing
        // may start a second edit on what the worker is writing. A task that said it is ending
        // records its end within moments.
        VxWidgets::RunEventLoopHoldingUserInput(m_taskEnding.load() ? kEndingPoll : m_poll.load());
    }
    // The thread has ended, so its clean-up, which sets the flag, has run.
    m_taskEnding = false;
    RemoveHandlerFromModalList();
}

void ProgressBarWnd::TaskEnding()
{
    m_taskEnding = true;
    VxWidgets::WakeEventLoopHoldingUserInput();
}

bool ProgressBarWnd::EndPending()
{
    std::lock_guard<std::mutex> lock(m_endLock);
    return m_endPending;
}

void ProgressBarWnd::DelayedShowTimerCB(MacTimerHandler*)
{
    UpdateDisplayInternal();
    if (m_shown.load())
        return;
    std::lock_guard<std::mutex> lock(m_displayLock);
    Show();
    Activate();
    m_shown = true;
}

void ProgressBarWnd::EndDisplayTimerCB(MacTimerHandler*)
{
    m_overlay->Restore();
    // Fails in the usual case: this same thread holds it inside the modal loop.
    const bool locked = m_displayLock.try_lock();
    if (IsInModalLoop())
        QuitWindowModalLoop();
    Hide();
    m_shown = false;
    if (locked)
        m_displayLock.unlock();
    {
        std::lock_guard<std::mutex> lock(m_endLock);
        m_endTimer.RemoveTimer();
        m_endPending = false;
    }
    m_endCondition.notify_all();
}

OSStatus ProgressBarWnd::CancelCmdCB(HICommand)
{
    ProgressUpdater::CancelAll();
    return kNoErr;
}

OSStatus ProgressBarWnd::UpdateDisplayCmdCB(HICommand)
{
    UpdateDisplayInternal();
    return kNoErr;
}

void ProgressBarWnd::OnDialogCancel()
{
    ProgressUpdater::CancelAll();
}

void ProgressBarWnd::UpdateDisplayInternal()
{
    const tstring message = ProgressUpdater::GetProgressMessage();
    const double progress = ProgressUpdater::GetTotalProgress();
    const bool messageChanged = message != m_message;
    if (messageChanged)
        m_message = message;
    const long before = long(m_progress * ms_resFactor);
    const long after = long(progress * ms_resFactor);
    m_progress = progress;
    if (before != after) {
        UpdateProgressBar();
        UpdateMessageCtrl();
    } else if (messageChanged) {
        UpdateMessageCtrl();
    }
}

void ProgressBarWnd::UpdateProgressBar()
{
    const int32_t percent = int32_t(std::lround(m_progress));
    if (VxWidgets::ControlRef bar = GetWinControlByID(kProgressControl))
        VxWidgets::SetControlValue(bar, percent);
    m_overlay->ShowProgress(percent);
}

void ProgressBarWnd::UpdateMessageCtrl()
{
    std::wostringstream text;
    text << m_message << L' ' << double(long(m_progress * ms_resFactor)) / ms_resFactor << L'%';
    if (VxWidgets::ControlRef line = GetWinControlByID(kMessageControl))
        SetTextControlData(line, text.str());
}
