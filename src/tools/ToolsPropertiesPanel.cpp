/*
 * Adds a tool's properties panel to the container, filed under the tool's id and hidden at first.
 */
#include "tools/Tool.h"
#include "tools/ToolsPropertiesWnd.h"
#include "ui/MacWindow.h"

void ToolsPropertiesPanel::RegisterTool(Tool* tool, uint32_t toolId)
{
    if (!tool)
        return;
    VxWidgets::ControlRef own = GetPlacard();
    const VxWidgets::Rect r = own ? VxWidgets::GetControlBounds(own) : ToPlatformRect(m_rect);
    const VxRect<long> bounds(r.left, r.top, r.right, r.bottom);
    // With m_number 200 the first panel gets 220 and the second 240, leaving 20 ids for each.
    const int32_t controlId = m_number + 20 * (m_registered + 1);
    std::shared_ptr<ControlsPanel> panel = tool->CreatePropertiesPanel(this, bounds, controlId);
    if (!panel)
        return;
    ++m_registered;
    RegisterPanel(panel, int32_t(toolId));
    panel->Hide();
}
