/*
 * Gives a tool its default behaviour: activation or a change of pane calls Regenerate, control
 * clicks go to the subclass's DoClick, and keys are left unhandled.
 */
#include "tools/Tool.h"

#include "platform/widgets/VxPaneWidget.h"
#include "ui/ControlsPanel.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

using namespace VxEvents;

void Tool::Activate()
{
    m_active = true;
    Regenerate();
}

void Tool::Deactivate()
{
    m_active = false;
}

OSStatus Tool::HandleMouseEvents(CallRef, const EventRef& event, VxPane* pane,
                                 const VxWidgets::Point& point)
{
    if (!event || event->GetClass() != VxWidgets::kEventClassControl)
        return kEventNotHandledErr;
    bool consumed = false;
    if (event->GetKind() == VxWidgets::kEventControlContextualMenuClick)
        consumed = DoClick(point, pane, true);
    else if (event->GetKind() == VxWidgets::kEventControlClick)
        consumed = DoClick(point, pane, false);
    else
        return kEventNotHandledErr;
    // A declined click is passed back as not handled, and the pane is not refreshed for it.
    if (!consumed)
        return kEventNotHandledErr;
    if (pane)
        pane->RefreshPane();
    return kNoErr;
}

OSStatus Tool::HandleKeyboardEvents(CallRef, const EventRef&)
{
    return kEventNotHandledErr;
}

void Tool::SetMouseCursor(const VxWidgets::Point&)
{
    VxSetThemeCursor(0);
}

std::shared_ptr<ControlsPanel> Tool::CreatePropertiesPanel(UIContainer*, const VxRect<long>&,
                                                           int32_t)
{
    return nullptr;
}

void Tool::SetToolPane(VxPane* pane)
{
    if (pane == m_pane)
        return;
    // Stored before Regenerate so that an override rebuilds against the new pane, which may be
    // null when the old one is being forgotten.
    m_pane = pane;
    Regenerate();
}
