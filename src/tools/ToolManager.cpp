/*
 * Owns the editing tools, keeps at most one of them active and forwards pane clicks, keys, drawing
 * and cursor requests to it. GetInstance creates the manager on first use, installs it as the
 * panes' tool manager and queues its shutdown. The active tool is kept as an id and looked up on
 * each use, so SetActiveTool and DeleteTool must keep m_activeId in step with the tool list. Both
 * also bring the palette button and the properties window into line, when these exist.
 */
#include "tools/ToolManager.h"

#include "foundation/VxCleanupManager.h"
#include "foundation/VxCommandUI.h"
#include "tools/Tool.h"
#include "tools/ToolPalette.h"
#include "tools/ToolsPropertiesWnd.h"
#include "ui/Application.h"
#include "ui/PlatformUtils.h"
#include "ui/WindowManager.h"

using namespace VxEvents;

namespace {

ToolManager* s_instance = nullptr;

// Tools hold panels and widgets: they go in the clean-up run of the quit path, ahead of the
// services that own GL objects and while the widgets still exist.
constexpr int32_t kCleanupPriority = 100;
bool s_cleanupPending = false;

class ShutdownRequest : public CleanupRequestBaseFunctor
{
public:
    int operator()(int32_t) override
    {
        // Cleared so that a manager created after this run queues a request of its own.
        s_cleanupPending = false;
        ToolManager::Shutdown();
        return 0;
    }
};

} // namespace

ToolManager* ToolManager::GetInstance()
{
    if (!s_instance) {
        // After a direct call to Shutdown the earlier request is still queued and will also take
        // down the manager created here, so no second one is added.
        if (!s_cleanupPending) {
            VxCleanupManager::GetInstance().AddRequest(new ShutdownRequest, kCleanupPriority);
            s_cleanupPending = true;
        }
        s_instance = new ToolManager;
        // Panes hand their clicks to whichever manager is installed: without this one, no
        // click on a document or layering pane would reach a tool.
        VxPaneToolManager::SetInstance(s_instance);
    }
    return s_instance;
}

ToolManager* ToolManager::PeekInstance()
{
    return s_instance;
}

void ToolManager::Shutdown()
{
    ToolManager* manager = s_instance;
    // Cleared before the delete, so PeekInstance gives null while the destructor runs.
    s_instance = nullptr;
    // Withdrawn only if this manager is still the installed one; another that has taken its place
    // stays.
    if (VxPaneToolManager::GetInstance() == manager)
        VxPaneToolManager::SetInstance(nullptr);
    delete manager;
}

ToolManager::~ToolManager()
{
    // The palette outlives the manager on the quit path: its buttons must not reach it.
    if (m_buttons)
        for (const auto& tool : m_tools)
            m_buttons->UnRegisterCommand(tool->GetToolID());
    m_buttons = nullptr;
    // The properties window goes while the tools still exist. The tools follow from last to first,
    // each command unregistered while its tool can still give the id.
    m_properties.reset();
    Application* app = Application::GetInstance();
    while (!m_tools.empty()) {
        if (app)
            app->UnRegisterCommand(m_tools.back()->GetToolID());
        m_tools.pop_back();
    }
}

Tool* ToolManager::GetTool(uint32_t toolId)
{
    for (auto it = m_tools.rbegin(); it != m_tools.rend(); ++it)
        if ((*it)->GetToolID() == toolId)
            return it->get();
    return nullptr;
}

Tool* ToolManager::ActiveTool()
{
    return m_activeId == kNoTool ? nullptr : GetTool(uint32_t(m_activeId));
}

// Takes ownership of the tool.
void ToolManager::AddTool(Tool* tool, bool createPanel)
{
    if (!tool)
        return;
    const uint32_t id = tool->GetToolID();
    // A tool already registered under this id is removed first, along with its button and command,
    // so ids stay unique in the list and the registrations below belong to the new tool.
    DeleteTool(id);
    m_tools.emplace_back(tool);
    if (m_buttons)
        m_buttons->RegisterCommand(
            id, new ProcessCommandMethodFunctor<ToolManager>(this, &ToolManager::ToolActivateCmdCB),
            new SetCommandUIMethodFunctor<ToolManager>(this, &ToolManager::ToolActivateCmdUICB));
    if (Application* app = Application::GetInstance())
        app->AddAndRegisterIcon(tool->GetIconID());
    if (createPanel && m_properties)
        m_properties->RegisterTool(tool, id);
}

void ToolManager::DeleteTool(uint32_t toolId)
{
    for (auto it = m_tools.begin(); it != m_tools.end(); ++it) {
        if ((*it)->GetToolID() != toolId)
            continue;
        if (Application* app = Application::GetInstance())
            app->UnRegisterCommand(toolId);
        // The palette's entry would otherwise outlive the tool it activates.
        if (m_buttons)
            m_buttons->UnRegisterCommand(toolId);
        // An active tool is deactivated before the erase destroys it, and the id is reset so that
        // later lookups find no active tool.
        if (m_activeId == long(toolId)) {
            (*it)->Deactivate();
            if (m_buttons)
                m_buttons->ActivateButton(toolId, false);
            if (m_properties)
                m_properties->DeactivateTool(toolId);
            m_activeId = kNoTool;
        }
        m_tools.erase(it);
        // The erase has invalidated the iterator, so the loop must not go on; ids are unique, so
        // nothing is left to find.
        return;
    }
}

void ToolManager::SetPane(VxPane* pane)
{
    for (auto it = m_tools.rbegin(); it != m_tools.rend(); ++it)
        (*it)->SetToolPane(pane);
}

void ToolManager::ForgetPane(VxPane* pane)
{
    if (!pane)
        return;
    // Only tools working in this pane are cleared, so none keeps a pointer to it, while tools in
    // other panes carry on.
    for (auto it = m_tools.rbegin(); it != m_tools.rend(); ++it)
        if ((*it)->GetPane() == pane)
            (*it)->SetToolPane(nullptr);
}

void ToolManager::SetActiveTool(long toolId, bool toggle)
{
    // Choosing the active tool again does nothing, or with toggle set switches it off: the id
    // becomes kNoTool and the code below deactivates the old tool and activates none.
    if (toolId == m_activeId) {
        if (!toggle)
            return;
        toolId = kNoTool;
    }
    // Must come before m_activeId changes, since ActiveTool looks up the old tool through it.
    if (Tool* old = ActiveTool()) {
        old->Deactivate();
        if (m_buttons)
            m_buttons->ActivateButton(old->GetToolID(), false);
        if (m_properties)
            m_properties->DeactivateTool(old->GetToolID());
    }
    m_activeId = toolId;
    Tool* tool = ActiveTool();
    // The old tool is already off by now, so an unknown id or a tool that cannot be activated
    // leaves no tool active rather than the previous one.
    if (!tool || !tool->CanBeActivated()) {
        m_activeId = kNoTool;
        return;
    }
    tool->Activate();
    if (m_buttons)
        m_buttons->ActivateButton(tool->GetToolID(), true);
    if (m_properties)
        m_properties->ActivateTool(tool->GetToolID());
}

bool ToolManager::SetActiveToolByCommand(const HICommand& command, bool toggle)
{
    if (GetTool(command.commandID))
        SetActiveTool(long(command.commandID), toggle);
    // Runs even when no tool has this id, and after the switch, so the tool windows are adjusted
    // to the new state.
    if (WindowManager* windows = WindowManager::GetInstance())
        windows->AdjustToolWindows();
    return false;
}

OSStatus ToolManager::ToolActivateCmdCB(HICommand command)
{
    return SetActiveToolByCommand(command, false) ? kNoErr : kEventNotHandledErr;
}

OSStatus ToolManager::ToolActivateCmdUICB(HICommand command)
{
    // The command is enabled only while its tool could be activated; without such a tool its state
    // is left alone.
    if (Tool* tool = GetTool(command.commandID))
        SetCommandEnabled(command, tool->CanBeActivated());
    return kNoErr;
}

OSStatus ToolManager::HandleMouseEvents(CallRef callRef, const EventRef& event, VxPane* pane,
                                        const VxWidgets::Point& point)
{
    Tool* tool = ActiveTool();
    // With no active tool the click is passed back as not handled.
    return tool ? tool->HandleMouseEvents(callRef, event, pane, point) : kEventNotHandledErr;
}

OSStatus ToolManager::HandleKeyboardEvents(CallRef callRef, const EventRef& event)
{
    Tool* tool = ActiveTool();
    return tool ? tool->HandleKeyboardEvents(callRef, event) : kEventNotHandledErr;
}

void ToolManager::DrawCurTool(VxOpenGLContext* context)
{
    if (Tool* tool = ActiveTool())
        tool->Draw(context);
}

void ToolManager::RegenerateCurTool()
{
    if (Tool* tool = ActiveTool())
        tool->Regenerate();
}

void ToolManager::CurrentToolUpdatePanel()
{
    if (Tool* tool = ActiveTool())
        tool->UpdatePanel();
}

void ToolManager::SetMouseCursor(const VxWidgets::Point& point)
{
    // Without an active tool the cursor is set to the same theme cursor that Tool uses by default,
    // so the last tool's cursor does not linger.
    if (Tool* tool = ActiveTool())
        tool->SetMouseCursor(point);
    else
        VxSetThemeCursor(0);
}
