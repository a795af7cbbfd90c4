#pragma once
// The "Properties" window: a strip along the top of the screen that shows the properties
// panel of the active tool, with two buttons and a logo at its right end that open pages of
// the web service.

#include "foundation/tstring.h"
#include "ui/ControlsPanel.h"
#include "ui/UIWindow.h"

#include <functional>
#include <memory>

class Tool;

class ToolsPropertiesPanel : public ChangeablePanelContainer
{
public:
    using ChangeablePanelContainer::ChangeablePanelContainer;

    // Asks the tool for its panel; a tool without one takes up no panel number.
    void RegisterTool(Tool* tool, uint32_t toolId);
    void ActivateTool(uint32_t toolId) { ActivatePanel(int32_t(toolId)); }
    void DeactivateTool(uint32_t toolId) { DeactivatePanel(int32_t(toolId)); }
    int32_t GetRegisteredCount() const { return m_registered; }

private:
    int32_t m_registered = 0;
};

class ToolsPropertiesWnd : public ToolWindow
{
public:
    static constexpr int32_t kPanelContainerID = 200;
    static constexpr int32_t kLogoID = 199;
    static constexpr int32_t kLearnMorePlacardID = 198;
    static constexpr int32_t kMarketplacePlacardID = 197;
    static constexpr int32_t kLearnMoreButtonID = 196;
    static constexpr int32_t kMarketplaceButtonID = 195;
    static constexpr uint32_t kCmdLearnMore = VxEvents::FourCharCode("lRnM");
    static constexpr uint32_t kCmdMarketplace = VxEvents::FourCharCode("mkPc");
    static constexpr int32_t kLogoPicture = 8998;
    static constexpr int32_t kMarketplacePicture = 23432;
    static constexpr int32_t kStripHeight = 30;

    ToolsPropertiesWnd();

    void Create() override;
    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                   const VxEvents::EventRef& event) override;
    VxEvents::OSStatus LearnMoreCmdCB(VxEvents::HICommand command);
    void OnEditTextChanged(VxWidgets::ControlRef control) override;
    bool CanBeVisible() override { return true; }
    void UpdateToolWindowDisplay() override;
    VxRect<int> GetDefaultBounds() override;
    VxRect<int> SnapWindowRect(const VxRect<int>& r) override;
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;

    // Where a dragged strip lands within the available area a, with t the width of a side
    // title bar (none here): near the top it docks as a full-width strip, and it never goes
    // past the left or the bottom.
    static VxRect<int> SnapRect(const VxRect<int>& r, const VxRect<int>& a, int t);

    const std::shared_ptr<ToolsPropertiesPanel>& GetPanelContainer() const { return m_panel; }

private:
    // The links work only with a valid service address.
    void UpdateLinks();

    std::shared_ptr<ToolsPropertiesPanel> m_panel;
};
