#pragma once
// The one registry of the editing tools: it owns them, knows the active one, routes a pane's
// clicks, keys, cursor requests, overlay drawing and refreshes to it, and keeps the palette
// and the Properties window in step with it.
//
// The manager is made on first use and ended by Shutdown on the quit path, while the widgets
// and the shared context still exist; nothing of it is destroyed at static exit.

#include "platform/events/VxCommand.h"
#include "tools/Tool.h"
#include "ui/VxPaneTools.h"

#include <cstdint>
#include <memory>
#include <vector>

class ToolsControlsPanel;
class ToolsPropertiesPanel;
class VxOpenGLContext;
class VxPane;

class ToolManager : public VxPaneToolManager
{
public:
    static constexpr long kNoTool = -1;

    static ToolManager* GetInstance();
    // The manager if one exists; never makes one (for objects torn down after it).
    static ToolManager* PeekInstance();
    // Destroys the manager with its tools and panels; the next GetInstance makes a new one.
    static void Shutdown();

    ToolManager(const ToolManager&) = delete;
    ToolManager& operator=(const ToolManager&) = delete;

    // Takes ownership; a tool registered under the same id is destroyed first.
    void AddTool(Tool* tool, bool createPanel);
    void DeleteTool(uint32_t toolId);
    // Null for an id without a tool.
    Tool* GetTool(uint32_t toolId) override;
    long GetActiveTool() const { return m_activeId; }
    std::vector<std::unique_ptr<Tool>>::const_iterator GetIterator() const
    {
        return m_tools.begin();
    }
    std::vector<std::unique_ptr<Tool>>::const_iterator GetEndIterator() const
    {
        return m_tools.end();
    }

    void SetToolButtonContainer(ToolsControlsPanel* container) { m_buttons = container; }
    ToolsControlsPanel* GetToolButtonContainer() const { return m_buttons; }
    void SetPropertiesPanel(const std::shared_ptr<ToolsPropertiesPanel>& panel)
    {
        m_properties = panel;
    }

    void SetPane(VxPane* pane);
    // The pane is going: no tool may keep it.
    void ForgetPane(VxPane* pane);
    // toggle: a request for the active tool switches it off.
    void SetActiveTool(long toolId, bool toggle);
    bool SetActiveToolByCommand(const VxEvents::HICommand& command, bool toggle);
    VxEvents::OSStatus ToolActivateCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ToolActivateCmdUICB(VxEvents::HICommand command);

    VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef, const VxEvents::EventRef& event,
                                         VxPane* pane, const VxWidgets::Point& point) override;
    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                            const VxEvents::EventRef& event);
    void DrawCurTool(VxOpenGLContext* context);
    void RegenerateCurTool();
    void CurrentToolUpdatePanel();
    void SetMouseCursor(const VxWidgets::Point& point);

    uint32_t GetActiveToolId() override { return uint32_t(m_activeId); }

private:
    ToolManager() = default;
    ~ToolManager() override;

    Tool* ActiveTool();

    std::vector<std::unique_ptr<Tool>> m_tools;
    long m_activeId = kNoTool;
    ToolsControlsPanel* m_buttons = nullptr;
    std::shared_ptr<ToolsPropertiesPanel> m_properties;
};
