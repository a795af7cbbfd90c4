/*
 * Holds the installed tool manager and decides which tool receives a click on a pane. The manager
 * is kept as a bare pointer, which SetInstance replaces without deleting the previous one.
 */
#include "ui/VxPaneTools.h"

#include "platform/widgets/VxInput.h"

using namespace VxEvents;

namespace {

VxPaneToolManager* s_toolManager = nullptr;

} // namespace

VxPaneToolManager* VxPaneToolManager::GetInstance()
{
    return s_toolManager;
}

void VxPaneToolManager::SetInstance(VxPaneToolManager* manager)
{
    s_toolManager = manager;
}

OSStatus RoutePaneClick(VxPaneToolManager* tools, VxPanePlayer* player, CallRef callRef,
                        const EventRef& event, VxPane* pane, const VxWidgets::Point& point)
{
    if (player)
        player->StopPlaying();
    if (!tools)
        return kEventNotHandledErr;
    uint32_t modifiers = 0;
    // Without an event, or when it carries no modifiers, the keyboard's present state decides.
    if (!event ||
        !event->GetParameter(VxWidgets::kParamKeyModifiers, VxWidgets::kTypeUInt32, modifiers))
        modifiers = VxWidgets::GetCurrentModifiers();
    const uint32_t active = tools->GetActiveToolId();
    const bool option = (modifiers & VxWidgets::kOptionKey) != 0;
    // With both keys held, Option wins over the space bar.
    const uint32_t borrowed =
        option ? VxPaneToolManager::kArcballTool : VxPaneToolManager::kHandTool;
    const bool wanted = option || VxWidgets::IsSpaceBarDown();
    if (wanted && borrowed != active) {
        VxPaneTool* tool = tools->GetTool(borrowed);
        if (tool && tool->CanBeActivated()) {
            const OSStatus status = tool->HandleMouseEvents(callRef, event, pane, point);
            // Any other status falls through, so the active tool still gets the click.
            if (status == kNoErr)
                return status;
        }
    }
    return tools->HandleMouseEvents(callRef, event, pane, point);
}
