#pragma once
// The floating "View Point Controls" window: seven buttons that turn the 3D view of the active
// document window to a fixed orientation (the model's own, or from above, below, behind, in
// front, left or right) through the arcball tool, which owns the pane's view rotation. Shown
// only while the active document window is in a model or depth mode.

#include "ui/UIWindow.h"

class ArcBallTool;

class ViewPointControlsToolBarWnd : public ToolWindow
{
public:
    static constexpr int32_t kFirstButtonID = 200;
    static constexpr int kButtonCount = 7;

    // tool is not owned.
    explicit ViewPointControlsToolBarWnd(ArcBallTool* tool);

    void Create() override;
    bool CanBeVisible() override;
    void UpdateToolWindowDisplay() override;
    VxRect<int> GetDefaultBounds() override { return VxRect<int>(0, 400, 200, 436); }
    VxEvents::OSStatus ProcessCommand(VxEvents::HICommand command) override;

    // The seven commands turn the view; any other does nothing. Answers handled.
    VxEvents::OSStatus ViewCB(VxEvents::HICommand command);

private:
    ArcBallTool* m_arcBallTool;
};
