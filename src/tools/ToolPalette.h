#pragma once
// The tool palette: the floating "Toolbar" window with one panel that shows a square icon
// button per registered tool, grouped in placards by palette group, two buttons a row. The
// button of the active tool stays pressed; buttons of tools that cannot be activated now are
// disabled.

#include "ui/ControlsPanel.h"
#include "ui/UIContainer.h"
#include "ui/UIWindow.h"

#include <map>
#include <vector>

class ToolsControlsPanel : public ControlsPanel
{
public:
    static constexpr long kColumns = 2;
    static constexpr long kMargin = 5;
    static constexpr long kInset = 3;
    static constexpr long kButtonSize = 28;

    // Attaches itself to the tool manager as its button container.
    ToolsControlsPanel(UIContainer* container, const VxRect<long>& rect, int32_t controlId);
    ~ToolsControlsPanel() override;

    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    // A click toggles the platform button; the pressed one must follow the active tool.
    VxEvents::OSStatus ProcessCommand(VxEvents::HICommand command) override;
    void Create() override;
    void Refresh() override;

    void ActivateButton(uint32_t toolId, bool on);
    // 0 for a tool without a button.
    int32_t GetButtonControlID(uint32_t toolId) const;
    void GetContainerBounds(VxWidgets::Rect& bounds) const;
    const SWinControlInfo* GetWindowControlList(int32_t& count) const;

private:
    std::vector<SWinControlInfo> m_groupLayouts;
    std::map<uint32_t, int32_t> m_buttons;
};

class ToolBarWnd : public ToolWindow
{
public:
    static constexpr int32_t kPanelID = 400;

    ToolBarWnd();
    ~ToolBarWnd() override;

    void Create() override;
    bool CanBeVisible() override { return true; }
    void UpdateToolWindowDisplay() override;
    void ResizeWindow() override;
    VxRect<int> GetDefaultBounds() override { return VxRect<int>(0, 65, 20, 100); }
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;

    ToolsControlsPanel* GetPanel() const { return m_panel; }

private:
    ToolsControlsPanel* m_panel;
};
