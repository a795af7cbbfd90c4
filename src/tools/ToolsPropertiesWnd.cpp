/*
 * Builds the Properties strip, sends clicks on its logo and two buttons to the service's pages,
 * and keeps the strip near the screen edges when it is dragged. Create makes the controls and
 * registers both button commands with one handler, while logo clicks arrive as control events in
 * HandleEvent. The two buttons are enabled only while there is a service address, which is checked
 * again at each display update.
 */
#include "tools/ToolsPropertiesWnd.h"

#include "platform/fs/VxResources.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxPaneWidget.h"
#include "tools/ServicePages.h"

#include <iterator>
#include <string>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

// From right to left: the logo, "More Information", the marketplace, and the panels in the
// remaining width; all of them as high as the strip.
const SWinControlInfo kLayout[] = {
    {ToolsPropertiesWnd::kLogoID, 0, 2, 0, 0, 0, 0, 0, 0},
    {ToolsPropertiesWnd::kLearnMorePlacardID, 0, 2, 0, 0, 71, 0, 0, 0},
    {ToolsPropertiesWnd::kMarketplacePlacardID, 0, 2, 0, 0, 217, 0, 0, 0},
    {ToolsPropertiesWnd::kPanelContainerID, 0, 0, 0, 0, 333, 0, 0, 0},
};

// A side title bar would take this much from the left; the desktop draws none.
constexpr int kSideTitleBarWidth = 0;
// How near an edge a dragged strip must come to be pulled to it.
constexpr int kSnapDistance = 20;

void AddPicture(ControlSpec& spec, int32_t id)
{
    // Picture 8998, for example, is read from pictures/8998.png. Create makes the control whatever
    // comes of the read.
    ReadRGBAImage(VxResourceFolder() + "/pictures/" + std::to_string(id) + ".png", spec.iconWidth,
                  spec.iconHeight, spec.iconPixels);
}

} // namespace

ToolsPropertiesWnd::ToolsPropertiesWnd() : ToolWindow(L"")
{
    m_title = L"Properties";
    m_windowClass = kFloatingWindowClass;
    m_windowAttributes = kWindowStandardHandlerAttribute;
    m_bounds = VxQDRect{0, 0, 30, 30};
    // The id must be the one in kLayout, since the panel's place in the strip is listed there
    // under it.
    m_panel = std::make_shared<ToolsPropertiesPanel>(this, VxRect<long>(0, 0, 600, 36),
                                                     kPanelContainerID);
}

void ToolsPropertiesWnd::Create()
{
    ToolWindow::Create();
    m_panel->Create();

    ControlSpec logo;
    logo.kind = kControlBevelButton;
    logo.bounds = Rect{0, 0, 71, kStripHeight};
    AddPicture(logo, kLogoPicture);
    // Giving up here, or at the first push button below, also leaves out the command registration,
    // the link update and the final resize.
    if (!MakeControl(logo, kLogoID))
        return;

    ControlSpec placard;
    placard.kind = kControlPlacard;
    // The widths add up to the offsets in kLayout: 71, then 71 + 146 = 217, then 217 + 116 = 333.
    // A changed width needs the offsets after it changed too.
    placard.bounds = Rect{71, 0, 71 + 146, kStripHeight};
    ControlRef learnPlacard = MakeControl(placard, kLearnMorePlacardID);
    ControlSpec learnSpec;
    learnSpec.kind = kControlPushButton;
    learnSpec.title = L"More Information";
    learnSpec.bounds = Rect{71 + 4, 1, 71 + 143, 26};
    learnSpec.commandID = kCmdLearnMore;
    ControlRef learn = MakeControl(learnSpec, kLearnMoreButtonID);
    if (!learn)
        return;
    if (learnPlacard)
        EmbedControl(learn, learnPlacard);
    RegisterCommand(kCmdLearnMore,
                    new ProcessCommandMethodFunctor<ToolsPropertiesWnd>(
                        this, &ToolsPropertiesWnd::LearnMoreCmdCB),
                    nullptr);

    placard.bounds = Rect{217, 0, 217 + 116, kStripHeight};
    ControlRef marketPlacard = MakeControl(placard, kMarketplacePlacardID);
    ControlSpec market;
    market.kind = kControlBevelButton;
    market.bounds = Rect{217 + 2, 1, 217 + 115, 28};
    market.commandID = kCmdMarketplace;
    market.helpText = L"Carnelian Marketplace";
    AddPicture(market, kMarketplacePicture);
    ControlRef marketButton = MakeControl(market, kMarketplaceButtonID);
    if (marketButton && marketPlacard)
        EmbedControl(marketButton, marketPlacard);
    // Both commands share one method, which tells them apart by the command id.
    RegisterCommand(kCmdMarketplace,
                    new ProcessCommandMethodFunctor<ToolsPropertiesWnd>(
                        this, &ToolsPropertiesWnd::LearnMoreCmdCB),
                    nullptr);
    // Comes after both buttons are made, because it finds them by id and skips those that do not
    // exist.
    UpdateLinks();
    ResizeWindow();
}

void ToolsPropertiesWnd::GetEventsToInstall(std::vector<EventType>& types)
{
    ToolWindow::GetEventsToInstall(types);
    // HandleEvent tests for these same two kinds, so the two places must change together.
    types.push_back({kEventClassControl, 1});
    types.push_back({kEventClassControl, kEventControlClick});
}

OSStatus ToolsPropertiesWnd::HandleEvent(CallRef callRef, const EventRef& event)
{
    if (event->GetClass() == kEventClassControl &&
        (event->GetKind() == 1 || event->GetKind() == kEventControlClick)) {
        // Stays null if the event carries no control, and the event then goes on to the base. A
        // click on the logo ends here, even when no page opens.
        ControlRef control = nullptr;
        event->GetParameter(kParamDirectObject, kTypeControlRef, control);
        if (control && control == GetWinControlByID(kLogoID)) {
            // Without a valid service address a click on the logo does nothing.
            OpenServiceAddress(GetServiceHomeAddress());
            return kNoErr;
        }
    }
    return ToolWindow::HandleEvent(callRef, event);
}

OSStatus ToolsPropertiesWnd::LearnMoreCmdCB(HICommand command)
{
    // A command other than kCmdMarketplace falls to the "learn" page.
    const tstring page = command.commandID == kCmdMarketplace ? L"mplace" : L"learn";
    OpenServiceAddress(GetServicePageAddress(page));
    return kNoErr;
}

void ToolsPropertiesWnd::OnEditTextChanged(ControlRef control)
{
    // The change goes to the panel that holds the control; if no panel does, it is dropped.
    if (std::shared_ptr<ControlsPanel> panel = m_panel->GetPanelByEmbeddedControl(control))
        panel->OnEditTextChanged(control);
}

void ToolsPropertiesWnd::UpdateToolWindowDisplay()
{
    if (!isVisible())
        Show();
    UpdateLinks();
    RefreshWindow(false, nullptr);
}

VxRect<int> ToolsPropertiesWnd::GetDefaultBounds()
{
    // With an available area of (0, 25, 1440, 900) the strip starts at (0, 25, 1440, 55).
    const Rect a = GetMainScreenFacts().available;
    return VxRect<int>(a.left + kSideTitleBarWidth, a.top, a.right, a.top + kStripHeight);
}

VxRect<int> ToolsPropertiesWnd::SnapRect(const VxRect<int>& r, const VxRect<int>& a, int t)
{
    VxRect<int> s = r;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // Take an area of (0, 25, 1440, 900) and t = 0. A strip 30 high with its top at 40 is below
    // the limit of 45 and becomes (0, 25, 1440, 55); at exactly 45 it is left alone. This case
    // sets the left edge too, so it returns at once.
    if (s.top < a.top + kSnapDistance) {
        // The strip spans the whole available width, also when the area does not start at 0.
        s = VxRect<int>(a.left + t, a.top, a.right, a.top + height);
        return s;
    }
    // The strip is moved, not stretched: in the same area a left edge at 12 or at -50 goes to 0
    // and the width stays.
    if (s.left < a.left + t + kSnapDistance)
        s = VxRect<int>(a.left + t, s.top, a.left + t + width, s.bottom);
    // Works on the result of the left test, so a strip near the bottom-left corner is pulled to
    // both edges. A bottom at 890 is past 880, so the strip moves to 870 to 900. The right edge is
    // not tested.
    if (s.bottom > a.bottom - kSnapDistance)
        s = VxRect<int>(s.left, a.bottom - height, s.right, a.bottom);
    return s;
}

VxRect<int> ToolsPropertiesWnd::SnapWindowRect(const VxRect<int>& r)
{
    // The main screen's available area is read anew for each call, so a changed screen layout
    // counts at once.
    return SnapRect(r, FromPlatformRect(GetMainScreenFacts().available), kSideTitleBarWidth);
}

const SWinControlInfo* ToolsPropertiesWnd::GetWindowControlList(int32_t& count)
{
    count = int32_t(std::size(kLayout));
    return kLayout;
}

void ToolsPropertiesWnd::UpdateLinks()
{
    // Only the presence of an address is tested. The logo is not disabled here, as its click
    // handler copes without one.
    const bool valid = !GetServiceBaseAddress().empty();
    for (int32_t id : {kLearnMoreButtonID, kMarketplaceButtonID})
        if (ControlRef control = GetWinControlByID(id)) {
            if (valid)
                EnableControl(control);
            else
                DisableControl(control);
        }
}
