#pragma once
// The base of the windows that show a document in one OpenGL pane (the document window and
// the layering window). While active it lends its pane to the tools and gets its own tool
// back on the next activation; it passes keys to the active tool, keeps the cursor right for
// the borrowed hand (space bar) and arcball (Alt) tools, plays the document's views back and
// forth on a main-loop timer and carries the anaglyph and rulers commands.

#include "app/PlayerControlsTarget.h"
#include "ui/UIWindow.h"
#include "ui/VxPaneTools.h"

#include <cstdint>
#include <memory>

class LenticularImage;
class VxOpenGLPane;

namespace VxEvents {
class MainLoopTimer;
}

class VxOpenGLPaneWnd : public DocWindow, public VxPanePlayer, public PlayerControlsTarget
{
public:
    static constexpr uint32_t kCmdAnaglyphColour = VxEvents::FourCharCode("cAnM");
    static constexpr uint32_t kCmdAnaglyphGray = VxEvents::FourCharCode("bAnM");
    static constexpr uint32_t kCmdRulers = VxEvents::FourCharCode("shRu");
    static constexpr double kPlayInterval = 0.1;

    VxOpenGLPaneWnd();
    ~VxOpenGLPaneWnd() override;

    virtual LenticularImage* GetLenticularImage() = 0;
    virtual VxEvents::OSStatus ShowHideRulersCmdCB(VxEvents::HICommand command);
    virtual VxEvents::OSStatus ShowHideRulersUICB(VxEvents::HICommand command);
    virtual long GetDefaultTool() = 0;

    void Create() override;
    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                            const VxEvents::EventRef& event) override;
    void SetMouseCursor(const VxWidgets::Point& local) override;
    void OnDeactivate() override;
    void OnActivate() override;

    bool IsPlaying() const override;
    void StartPlaying() override;
    void StopPlaying() override;
    int GetPaneMode() const override;
    long GetDisplayedFrame() const override;
    void SetDisplayedFrame(int view) override;
    int32_t GetNumberOfViews() override;
    void SetAnaglyphOffsets();

    // Zoom in, out, to fit and to the screen's true size ('zooI', 'zooO', 'zooF', 'zooT').
    virtual VxEvents::OSStatus ZoomCmdCB(VxEvents::HICommand command);
    // Undo and redo of the shown document; the items name the step they would undo or redo.
    VxEvents::OSStatus UndoCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus RedoCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus UndoUICB(VxEvents::HICommand command);
    VxEvents::OSStatus RedoUICB(VxEvents::HICommand command);
    VxEvents::OSStatus ToggleAnaglyphCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ToggleAnaglyphUICB(VxEvents::HICommand command);
    // One step of the player (the timer's callback).
    VxEvents::OSStatus HandlePlayTimer();

    VxOpenGLPane* GetPane() const { return m_pane.get(); }
    long GetRememberedTool() const { return m_rememberedTool; }
    int GetPlayDirection() const { return m_playDirection; }

    // Pixels per inch of the main screen from its physical width; the logical resolution when
    // the screen does not report a physical width.
    static double ScreenPixelsPerInch();

protected:
    // The next activation then takes the window's default tool.
    void ForgetRememberedTool() { m_rememberedTool = -1; }
    // Redraws the picture after a change to the document. The rest of the window is controls
    // that repaint themselves when they change, and the window's redraw handler runs all the
    // same, so only the pane is invalidated: invalidating the whole window would paint its
    // scroll bars and buttons again unchanged.
    void RefreshPicture();

    std::shared_ptr<VxOpenGLPane> m_pane;

private:
    long m_rememberedTool = -1;
    // Set from its activation to its deactivation: the tools work on its pane.
    bool m_servingTools = false;
    std::unique_ptr<VxEvents::MainLoopTimer> m_playTimer;
    int m_playDirection = 1;
    // Modifiers seen by the last key event of any pane window: the cursor changes when the
    // option bit flips, whichever window saw the previous change.
    static uint32_t ms_lastModifiers;
};
