/*
 * Builds a row of buttons from one table and turns a click into a rotation of the arcball tool.
 * The table ties each command to its icon, help text and pair of angles, and creation, command
 * dispatch and rotation all loop over it. ProcessCommand keeps the commands found there for ViewCB
 * and passes the rest to the base window. Visibility is worked out anew from the active document
 * window at each display update.
 */
#include "app/ViewPointControlsToolBarWnd.h"

#include "app/PlayerControlsToolBarWnd.h"
#include "platform/events/VxCommand.h"
#include "tools/ViewTools.h"
#include "ui/Application.h"
#include "ui/WindowManager.h"

using VxEvents::FourCharCode;

namespace {

struct ViewButton
{
    uint32_t command;
    uint32_t icon;
    const wchar_t* help;
    // Degrees about x, then about y; kKeepAngle leaves an angle, two kDefaultAngle the pane's
    // own default turn.
    double x;
    double y;
};

constexpr double kKeep = ArcBallTool::kKeepAngle;
constexpr double kDefault = ArcBallTool::kDefaultAngle;

// The position in this table fixes a button's place in the row and its control ID, kFirstButtonID
// plus the index. Up after Left gives 89 about x and leaves the 89 about y, as each of the two
// sets one angle and keeps the other.
const ViewButton kButtons[ViewPointControlsToolBarWnd::kButtonCount] = {
    {FourCharCode("mOdl"), 31002, L"Model", kDefault, kDefault},
    {FourCharCode("vWup"), 31001, L"Up", 89, kKeep},
    {FourCharCode("vWbt"), 31003, L"Down", -89, kKeep},
    {FourCharCode("vWbk"), 31006, L"Back", kKeep, 180},
    {FourCharCode("vWft"), 31004, L"Front", kKeep, 0},
    {FourCharCode("vWlt"), 31005, L"Left", kKeep, 89},
    {FourCharCode("vWrt"), 31007, L"Right", kKeep, -89},
};

} // namespace

ViewPointControlsToolBarWnd::ViewPointControlsToolBarWnd(ArcBallTool* tool)
    : ToolWindow(L""), m_arcBallTool(tool)
{
    m_title = L"View Point Controls";
    m_bounds = VxQDRect{0, 0, 56, 214};
}

void ViewPointControlsToolBarWnd::Create()
{
    ToolWindow::Create();
    // The buttons take their icons from the registry: unregistered, they would show blank.
    if (Application* app = Application::GetInstance())
        for (const ViewButton& button : kButtons)
            app->AddAndRegisterIcon(button.icon);
    for (int i = 0; i < kButtonCount; ++i) {
        VxWidgets::ControlRef control = nullptr;
        // Buttons are 24 wide at a pitch of 28: the first spans 4 to 28, the seventh 172 to 196,
        // which leaves a margin of 4 in the default width of 200.
        CreateWinPushButtonBevelButtonControl(VxRect<long>(4 + 28 * i, 6, 28 + 28 * i, 30),
                                              kButtons[i].help, kButtons[i].command,
                                              kFirstButtonID + i, kButtons[i].icon, &control);
    }
}

bool ViewPointControlsToolBarWnd::CanBeVisible()
{
    WindowManager* manager = WindowManager::GetInstance();
    // The cast of a null window is null too, so a missing manager, no active window and a window
    // of another kind all end in the same test.
    auto* target =
        dynamic_cast<PlayerControlsTarget*>(manager ? manager->GetActiveDocWindow() : nullptr);
    if (!target)
        return false;
    const int32_t mode = target->GetPaneMode();
    return mode == 2 || mode == 4;
}

void ViewPointControlsToolBarWnd::UpdateToolWindowDisplay()
{
    if (!CanBeVisible()) {
        Hide();
        return;
    }
    if (!isVisible())
        Show();
    RefreshWindow(false, nullptr);
}

VxEvents::OSStatus ViewPointControlsToolBarWnd::ProcessCommand(VxEvents::HICommand command)
{
    for (const ViewButton& button : kButtons)
        if (button.command == command.commandID)
            return ViewCB(command);
    return ToolWindow::ProcessCommand(command);
}

VxEvents::OSStatus ViewPointControlsToolBarWnd::ViewCB(VxEvents::HICommand command)
{
    // Without a tool nothing turns, yet the command still counts as handled.
    for (const ViewButton& button : kButtons)
        if (button.command == command.commandID && m_arcBallTool)
            m_arcBallTool->SetRotation(button.x, button.y);
    return 0;
}
