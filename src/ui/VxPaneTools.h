#pragma once
// What a pane needs from the layers above it: the editing tools that take its clicks, and the
// window's player, which a click stops. The tool manager and the document window implement
// these; the pane sees nothing more of them.

#include "platform/events/VxEvents.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>

class VxPane;

class VxPaneTool
{
public:
    virtual ~VxPaneTool() = default;
    virtual bool CanBeActivated() = 0;
    virtual VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef,
                                                 const VxEvents::EventRef& event, VxPane* pane,
                                                 const VxWidgets::Point& point) = 0;
};

class VxPaneToolManager
{
public:
    static constexpr uint32_t kArcballTool = VxEvents::FourCharCode("aRcb");
    static constexpr uint32_t kHandTool = VxEvents::FourCharCode("hAnd");

    virtual ~VxPaneToolManager() = default;
    // Null for an id without a tool.
    virtual VxPaneTool* GetTool(uint32_t toolId) = 0;
    virtual uint32_t GetActiveToolId() = 0;
    // The active tool's handling of a click.
    virtual VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef,
                                                 const VxEvents::EventRef& event, VxPane* pane,
                                                 const VxWidgets::Point& point) = 0;

    // The one the application installs; null until then, and then panes route no click.
    static VxPaneToolManager* GetInstance();
    static void SetInstance(VxPaneToolManager* manager);
};

class VxPanePlayer
{
public:
    virtual ~VxPanePlayer() = default;
    virtual void StopPlaying() = 0;
};

// Hands a click on a pane to a tool. Alt held borrows the arcball tool and the space bar the
// hand tool for this click only, unless that tool is already the active one; everything else,
// and a borrowed tool that does not handle the click, goes to the active tool. The player is
// stopped first in every case.
VxEvents::OSStatus RoutePaneClick(VxPaneToolManager* tools, VxPanePlayer* player,
                                  VxEvents::CallRef callRef, const VxEvents::EventRef& event,
                                  VxPane* pane, const VxWidgets::Point& point);
