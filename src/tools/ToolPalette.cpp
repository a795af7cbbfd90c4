/*
 * Builds the palette's buttons from the tool manager's list and keeps their pressed and enabled
 * states in line with the tools. The panel attaches itself to the manager on construction; its
 * Create then lays out the placards and buttons and records which control belongs to which tool,
 * so the other methods find no button before it has run. ToolBarWnd owns the panel, creates it
 * once its own window exists and then takes on the size the panel ended up with.
 */
#include "tools/ToolPalette.h"

#include "platform/events/VxCommand.h"
#include "tools/Tool.h"
#include "tools/ToolManager.h"
#include "ui/Application.h"

#include <algorithm>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

const SWinControlInfo kToolBarLayout[] = {
    {ToolBarWnd::kPanelID, 0, 0, 0, 0, 0, 0, 0, 0},
};

} // namespace

ToolsControlsPanel::ToolsControlsPanel(UIContainer* container, const VxRect<long>& rect,
                                       int32_t controlId)
    : ControlsPanel(container, rect, controlId)
{
    ToolManager::GetInstance()->SetToolButtonContainer(this);
}

ToolsControlsPanel::~ToolsControlsPanel()
{
    // Peeking keeps a teardown after Shutdown from making a new manager. The identity test matters
    // when another panel has attached itself since: destroying the older one must leave the newer
    // one in place.
    if (ToolManager* manager = ToolManager::PeekInstance())
        if (manager->GetToolButtonContainer() == this)
            manager->SetToolButtonContainer(nullptr);
}

void ToolsControlsPanel::GetEventsToInstall(std::vector<EventType>& types)
{
    types.push_back({kEventClassCommand, kEventCommandProcess});
}

OSStatus ToolsControlsPanel::ProcessCommand(HICommand command)
{
    // The base goes first, so the active tool read below is the one in force after the command.
    const OSStatus status = ControlsPanel::ProcessCommand(command);
    // Create gives a button its tool's id as command, so this lookup tells palette commands from
    // others. All buttons are then set, not just the clicked one: with tool 5 active, its button
    // gets 1 and the rest 0.
    if (m_buttons.count(command.commandID)) {
        const long active = ToolManager::GetInstance()->GetActiveTool();
        for (const auto& [toolId, controlId] : m_buttons)
            if (ControlRef button = m_container->GetWinControlByID(controlId))
                SetControlValue(button, long(toolId) == active ? 1 : 0);
    }
    return status;
}

void ToolsControlsPanel::Create()
{
    ControlsPanel::Create();
    // Cleared before the placard test, so that without a placard the lookups report 0 instead of
    // ids from an earlier run.
    m_buttons.clear();
    m_groupLayouts.clear();
    ControlRef panel = GetPlacard();
    if (!panel)
        return;
    const Rect panelBounds = GetControlBounds(panel);
    WindowRef window = m_container->GetWinRef();
    ToolManager* manager = ToolManager::GetInstance();
    // Placards take the first ids after the panel's own and buttons go on from there: with
    // m_number 400 and two groups, the placards are 401 and 402 and the first button is 403.
    int32_t nextId = m_number + 1;

    // Two parallel lists, in the order in which groups first appear: tools of groups 2, 0, 2 give
    // groups {2, 0} and counts {2, 1}.
    std::vector<long> groups;
    std::vector<long> counts;
    for (auto it = manager->GetIterator(); it != manager->GetEndIterator(); ++it) {
        // A negative group has no button, so it gets no empty placard either.
        if ((*it)->GetToolID() == 0 || (*it)->GetPaletteGroup() < 0)
            continue;
        auto found = std::find(groups.begin(), groups.end(), (*it)->GetPaletteGroup());
        if (found == groups.end()) {
            groups.push_back((*it)->GetPaletteGroup());
            counts.push_back(1);
        } else {
            ++counts[size_t(found - groups.begin())];
        }
    }

    std::vector<ControlRef> placards;
    std::vector<int32_t> filled(groups.size(), 0);
    long y = kMargin;
    for (size_t g = 0; g < groups.size(); ++g) {
        // Rounds up, so an odd tool gets a row of its own: 3 tools make (3 + 2 - 1) / 2 = 2 rows
        // and a placard 2 * 28 + 2 * 3 = 62 high.
        const long rows = (counts[g] + kColumns - 1) / kColumns;
        const long height = rows * kButtonSize + 2 * kInset;
        ControlSpec spec;
        spec.kind = kControlPlacard;
        spec.bounds =
            Rect{int32_t(panelBounds.left + kMargin), int32_t(panelBounds.top + y),
                 int32_t(panelBounds.left + kMargin + kColumns * kButtonSize + 2 * kInset),
                 int32_t(panelBounds.top + y + height)};
        ControlRef placard = CreateControl(window, spec);
        EmbedControl(placard, panel);
        SetControlID(placard, kVxControlSignature, nextId);
        // Anchor 2 keeps the width and height when the panel is resized.
        m_groupLayouts.push_back(
            SWinControlInfo{nextId, int32_t(kMargin), 0, int32_t(y), 0, 0, 2, 0, 2});
        ++nextId;
        placards.push_back(placard);
        y += height + kMargin;
    }

    Application* app = Application::GetInstance();
    for (auto it = manager->GetIterator(); it != manager->GetEndIterator(); ++it) {
        const Tool& tool = **it;
        if (tool.GetIconID() == 0 || tool.GetPaletteGroup() < 0 || tool.GetToolID() == 0)
            continue;
        // The search cannot miss: a tool that gets this far also passed the looser filter of the
        // counting pass, so its group is in the list and has a placard.
        const size_t g = size_t(std::find(groups.begin(), groups.end(), tool.GetPaletteGroup()) -
                                groups.begin());
        const Rect placardBounds = GetControlBounds(placards[g]);
        // Cells fill row by row. The fourth button of a group has n = 3, hence column 1 and row 1,
        // and starts 3 + 28 = 31 pixels right of and below the placard's corner.
        const int32_t n = filled[g]++;
        const int32_t column = n % int32_t(kColumns);
        const int32_t row = n / int32_t(kColumns);
        ControlSpec spec;
        spec.kind = kControlBevelButton;
        spec.bounds.left = placardBounds.left + int32_t(kInset) + column * int32_t(kButtonSize);
        spec.bounds.top = placardBounds.top + int32_t(kInset) + row * int32_t(kButtonSize);
        spec.bounds.right = spec.bounds.left + int32_t(kButtonSize);
        spec.bounds.bottom = spec.bounds.top + int32_t(kButtonSize);
        spec.toggle = true;
        spec.commandID = tool.GetToolID();
        spec.helpText = tool.GetName();
        // A tool whose icon is not found still gets its button, only without a picture.
        if (const VxIcon* icon =
                app ? app->GetIconRegistry().GetIconRef(tool.GetIconID()) : nullptr) {
            spec.iconWidth = icon->width;
            spec.iconHeight = icon->height;
            spec.iconPixels = icon->pixels;
        }
        ControlRef button = CreateControl(window, spec);
        SetControlID(button, kVxControlSignature, nextId);
        EmbedControl(button, placards[g]);
        m_buttons[tool.GetToolID()] = nextId;
        ++nextId;
    }

    // Fits the panel to its content with its top-left corner fixed. y already includes the margin
    // below the last placard, so one group of 3 tools gives a panel of 72 by 72.
    SetControlBounds(
        panel, Rect{panelBounds.left, panelBounds.top,
                    int32_t(panelBounds.left + kColumns * kButtonSize + 2 * (kInset + kMargin)),
                    int32_t(panelBounds.top + y)});
}

void ToolsControlsPanel::Refresh()
{
    ToolManager* manager = ToolManager::GetInstance();
    // Switching a tool off below may change the list's tools' states, never the list itself.
    for (auto it = manager->GetIterator(); it != manager->GetEndIterator(); ++it) {
        Tool& tool = **it;
        if (tool.GetToolID() == 0)
            continue;
        ControlRef button = m_container->GetWinControlByID(GetButtonControlID(tool.GetToolID()));
        if (tool.CanBeActivated()) {
            if (button)
                EnableControl(button);
        } else {
            // A tool may have no button and still be active, so the switch-off below does not
            // depend on one.
            if (button)
                DisableControl(button);
            // The call toggles, so it may only be made for an active tool; for an inactive one it
            // would be a request to switch it on.
            if (tool.IsActive())
                manager->SetActiveTool(long(tool.GetToolID()), true);
        }
    }
}

void ToolsControlsPanel::ActivateButton(uint32_t toolId, bool on)
{
    // A tool without a button has id 0, which is not looked up, so the call does nothing for it.
    const int32_t id = GetButtonControlID(toolId);
    if (ControlRef button = id ? m_container->GetWinControlByID(id) : nullptr)
        SetControlValue(button, on ? 1 : 0);
}

int32_t ToolsControlsPanel::GetButtonControlID(uint32_t toolId) const
{
    auto it = m_buttons.find(toolId);
    return it == m_buttons.end() ? 0 : it->second;
}

void ToolsControlsPanel::GetContainerBounds(Rect& bounds) const
{
    ControlRef panel = GetPlacard();
    bounds = panel ? GetControlBounds(panel) : Rect{};
}

const SWinControlInfo* ToolsControlsPanel::GetWindowControlList(int32_t& count) const
{
    // The pointer leads into the panel's own list and stays good only until the next Create
    // rebuilds it.
    count = int32_t(m_groupLayouts.size());
    return m_groupLayouts.empty() ? nullptr : m_groupLayouts.data();
}

ToolBarWnd::ToolBarWnd() : ToolWindow(L"")
{
    m_title = L"Toolbar";
    m_windowClass = kFloatingWindowClass;
    m_windowAttributes = kWindowStandardHandlerAttribute;
    m_bounds = VxQDRect{0, 0, 10, 10};
    m_panel = new ToolsControlsPanel(this, VxRect<long>(0, 0, 10, 10), kPanelID);
}

ToolBarWnd::~ToolBarWnd()
{
    // The window owns the panel. Deleting it here, before the base part of the window is
    // destroyed, means its container still exists while the panel's destructor runs.
    delete m_panel;
}

void ToolBarWnd::Create()
{
    // The order matters: the panel's Create needs the window and its placard, and only after it
    // has run are the bounds read below the final ones. The content's top-left corner stays put.
    ToolWindow::Create();
    m_panel->Create();
    ControlRef panel = GetWinControlByID(kPanelID);
    if (!panel)
        return;
    const Rect size = GetControlBounds(panel);
    const Rect content = GetWindowBounds(kWindowContentRgn);
    SetWindowContentBounds(m_window, Rect{content.left, content.top, content.left + size.Width(),
                                          content.top + size.Height()});
}

void ToolBarWnd::UpdateToolWindowDisplay()
{
    if (!isVisible())
        Show();
    m_panel->Refresh();
    RefreshWindow(false, nullptr);
}

void ToolBarWnd::ResizeWindow()
{
    ToolWindow::ResizeWindow();
    m_panel->Resize();
    RefreshWindow(false, nullptr);
}

const SWinControlInfo* ToolBarWnd::GetWindowControlList(int32_t& count)
{
    // Must match the number of entries in kToolBarLayout.
    count = 1;
    return kToolBarLayout;
}
