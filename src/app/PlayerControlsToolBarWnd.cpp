/*
 * Turns button clicks and slider moves into calls on the active document window, and copies that
 * window's state back into its own controls. UpdateToolWindowDisplay reads the view count and the
 * shown frame from the target; the step buttons and the slider then change m_displayedFrame, and
 * GotoDisplayedFrame passes it on. ActiveTarget looks the target up afresh on each use, so no
 * pointer to a document window is kept between events. Frames count from 0 in the members and from
 * 1 on the slider.
 */
#include "app/PlayerControlsToolBarWnd.h"

#include "platform/events/VxCommand.h"
#include "platform/widgets/VxScrollBars.h"
#include "platform/widgets/VxWindows.h"
#include "ui/Application.h"
#include "ui/MacIconRegistry.h"
#include "ui/WindowManager.h"

using VxEvents::FourCharCode;

namespace {

constexpr uint32_t kCmdPlay = FourCharCode("Play");
constexpr uint32_t kCmdStart = FourCharCode("Strt");
constexpr uint32_t kCmdEnd = FourCharCode("End ");
constexpr uint32_t kCmdPrev = FourCharCode("Prev");
constexpr uint32_t kCmdNext = FourCharCode("Next");

} // namespace

// The slider spans the window less 20 pixels each side; the buttons sit about the centre:
// Start, Back, Play, Forward, End.
const SWinControlInfo PlayerControlsToolBarWnd::ms_controlList[6] = {
    // A right edge anchored to the centre lies rightOffset to the centre's left.
    {kSlider, 20, 0, 6, 0, 20, 0, 0, 2},    {kPlay, -14, 1, 25, 0, -14, 1, 0, 2},
    {kStart, -82, 1, 26, 0, 56, 1, 0, 2},   {kBack, -48, 1, 26, 0, 22, 1, 0, 2},
    {kForward, 22, 1, 26, 0, -48, 1, 0, 2}, {kEnd, 56, 1, 26, 0, -82, 1, 0, 2},
};

PlayerControlsToolBarWnd::PlayerControlsToolBarWnd() : ToolWindow(L"")
{
    m_title = L"Player Controls";
    // The order is top, left, bottom, right: 214 wide and 56 high, the size GetDefaultBounds also
    // gives.
    m_bounds = VxQDRect{0, 0, 56, 214};
}

const SWinControlInfo* PlayerControlsToolBarWnd::GetWindowControlList(int32_t& count)
{
    count = 6;
    return ms_controlList;
}

void PlayerControlsToolBarWnd::Create()
{
    ToolWindow::Create();
    VxWidgets::ScrollBarSpec spec;
    spec.bounds = VxWidgets::Rect{20, 6, 194, 17};
    // These values only hold until GotoDisplayedFrame sets the real range from the number of
    // views.
    spec.value = 1;
    spec.minimum = 1;
    spec.maximum = 4;
    spec.liveTracking = true;
    if (VxWidgets::ControlRef slider = VxWidgets::CreateScrollBarControl(m_window, spec)) {
        VxWidgets::SetControlID(slider, kVxControlSignature, kSlider);
        // The callback keeps this, so the slider must not outlive the window object. It reads the
        // value from the control and ignores the part that was hit.
        VxWidgets::SetControlActionProc(slider, [this](VxWidgets::ControlRef control, int32_t) {
            SliderMoved(VxWidgets::GetScrollBarValue(control));
        });
    }
    if (Application* app = Application::GetInstance()) {
        // The buttons take their icons from the registry: every one is registered first.
        for (uint32_t icon : {kPlayIcon, kStopIcon, 20013u, 20014u, 20015u, 20016u})
            app->AddAndRegisterIcon(icon);
    }
    // Bounds are left, top, right, bottom at the starting width and have to agree with
    // ms_controlList. The centre is 214 / 2 = 107, so Play's offsets of -14 give 93 on the left
    // and 107 + 14 = 121 on the right.
    struct Button
    {
        int32_t id;
        uint32_t command;
        uint32_t icon;
        const wchar_t* help;
        VxRect<long> bounds;
    } buttons[] = {{kPlay, kCmdPlay, kPlayIcon, L"Play", {93, 25, 121, 53}},
                   {kStart, kCmdStart, 20013, L"Start", {25, 26, 51, 52}},
                   {kEnd, kCmdEnd, 20016, L"End", {163, 26, 189, 52}},
                   {kBack, kCmdPrev, 20014, L"Back", {59, 26, 85, 52}},
                   {kForward, kCmdNext, 20015, L"Forward", {129, 26, 155, 52}}};
    for (const Button& b : buttons) {
        VxWidgets::ControlRef control = nullptr;
        CreateToggleBevelButtonControl(b.bounds, b.help, b.command, b.id, b.icon, &control);
    }
    ResizeWindow();
}

// The cast goes sideways from the document window to the interface it may also implement. The
// result is null without a manager, without an active window or for a window of another kind, so
// callers test it.
PlayerControlsTarget* PlayerControlsToolBarWnd::ActiveTarget() const
{
    WindowManager* manager = WindowManager::GetInstance();
    return manager ? dynamic_cast<PlayerControlsTarget*>(manager->GetActiveDocWindow()) : nullptr;
}

bool PlayerControlsToolBarWnd::CanBeVisible()
{
    PlayerControlsTarget* target = ActiveTarget();
    return target && target->GetPaneMode() == 1;
}

void PlayerControlsToolBarWnd::UpdateToolWindowDisplay()
{
    if (!CanBeVisible()) {
        Hide();
        return;
    }
    // Needs no null test: CanBeVisible has just found a target.
    PlayerControlsTarget* target = ActiveTarget();
    m_numViews = target->GetNumberOfViews();
    m_displayedFrame = target->GetDisplayedFrame();
    // The frame came from the document, so it is not sent back; only the slider follows.
    GotoDisplayedFrame(false, true);
    ShowPlayIcon(target->IsPlaying() ? kStopIcon : kPlayIcon);
    if (!isVisible())
        Show();
    RefreshWindow(false, nullptr);
}

// The five button codes are handled here without being registered; other commands go to the base
// class.
VxEvents::OSStatus PlayerControlsToolBarWnd::ProcessCommand(VxEvents::HICommand command)
{
    switch (command.commandID) {
    case kCmdPlay:
    case kCmdStart:
    case kCmdEnd:
    case kCmdPrev:
    case kCmdNext:
        return ButtonCmdCB(command);
    default:
        return ToolWindow::ProcessCommand(command);
    }
}

// The step commands change m_displayedFrame within 0 to m_numViews - 1 and share the code after
// the switch; Play returns from inside it. With 10 views End gives 9 and Next then stays at 9;
// with no views End gives 0.
VxEvents::OSStatus PlayerControlsToolBarWnd::ButtonCmdCB(VxEvents::HICommand command)
{
    int32_t stepButton = 0;
    switch (command.commandID) {
    case kCmdStart:
        m_displayedFrame = 0;
        stepButton = kStart;
        break;
    case kCmdEnd:
        m_displayedFrame = std::max(m_numViews - 1, 0);
        stepButton = kEnd;
        break;
    case kCmdPrev:
        if (m_displayedFrame > 0)
            --m_displayedFrame;
        stepButton = kBack;
        break;
    case kCmdNext:
        if (m_displayedFrame < m_numViews - 1)
            ++m_displayedFrame;
        stepButton = kForward;
        break;
    case kCmdPlay:
        if (PlayerControlsTarget* target = ActiveTarget()) {
            if (target->IsPlaying()) {
                target->StopPlaying();
                ShowPlayIcon(kPlayIcon);
            } else {
                target->StartPlaying();
                ShowPlayIcon(kStopIcon);
            }
            RefreshWindow(false, nullptr);
        }
        return 0;
    default:
        return 0;
    }
    // A step is done once its view shows: the toggle the click put down comes back up, as
    // the Play button does when the views stop.
    if (VxWidgets::ControlRef button = GetWinControlByID(stepButton))
        VxWidgets::SetControlValue(button, 0);
    GotoDisplayedFrame(true, true);
    return 0;
}

void PlayerControlsToolBarWnd::GotoDisplayedFrame(bool showInDocument, bool updateSlider)
{
    if (showInDocument)
        if (PlayerControlsTarget* target = ActiveTarget())
            target->SetDisplayedFrame(m_displayedFrame);
    if (updateSlider)
        if (VxWidgets::ControlRef slider = GetWinControlByID(kSlider)) {
            // The maximum is kept at 1 or more, so the range stays valid with no views. The range
            // is set before the value, so frame 9 of 10 views arrives as 10 when the slider
            // already ends at 10.
            VxWidgets::SetScrollBarMaximum(slider, std::max(m_numViews, 1));
            VxWidgets::SetScrollBarMinimum(slider, 1);
            VxWidgets::SetScrollBarValue(slider, m_displayedFrame + 1);
        }
}

void PlayerControlsToolBarWnd::ShowPlayIcon(uint32_t icon)
{
    // Stored before the button is looked up, so GetPlayButtonIcon is right even while there is no
    // button.
    m_playIcon = icon;
    VxWidgets::ControlRef button = GetWinControlByID(kPlay);
    if (!button)
        return;
    // The button stays down exactly while the views play, however the playing stopped.
    VxWidgets::SetControlValue(button, icon == kStopIcon ? 1 : 0);
    Application* app = Application::GetInstance();
    if (const VxIcon* picture = app ? app->AddAndRegisterIcon(icon) : nullptr)
        VxWidgets::SetControlPicture(button, picture->width, picture->height, picture->pixels);
}

// The slider already stands at the new value, so only the document is updated: value 1 shows frame
// 0.
void PlayerControlsToolBarWnd::SliderMoved(int32_t value)
{
    m_displayedFrame = value - 1;
    GotoDisplayedFrame(true, false);
}

// Play is a toggle, so the test for playing is needed: without it this call would start a stopped
// document. Going through ButtonCmdCB also resets the button's icon and state.
void PlayerControlsToolBarWnd::StopPlay()
{
    PlayerControlsTarget* target = ActiveTarget();
    if (target && target->IsPlaying()) {
        VxEvents::HICommand play;
        play.commandID = kCmdPlay;
        ButtonCmdCB(play);
    }
}
