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
