#pragma once
// The floating "Player Controls" window: a slider over the views of the active document
// window, a play/stop button and buttons for the first, previous, next and last view. It is
// shown only while the active document window shows its preview (pane mode 1). The playing
// itself belongs to the document window; this window starts and stops it and shows which view
// is displayed.

#include "app/PlayerControlsTarget.h"
#include "ui/UIWindow.h"

class PlayerControlsToolBarWnd : public ToolWindow
{
public:
    enum ControlID : int32_t
    {
        kSlider = 200,
        kPlay = 201,
        kStart = 202,
        kEnd = 203,
        kBack = 204,
        kForward = 205,
    };
    static constexpr uint32_t kPlayIcon = 20011;
    static constexpr uint32_t kStopIcon = 20012;
    static constexpr uint16_t kF4Key = 0x76;

    PlayerControlsToolBarWnd();

    void Create() override;
    bool CanBeVisible() override;
    void UpdateToolWindowDisplay() override;
    VxRect<int> GetDefaultBounds() override { return VxRect<int>(0, 365, 214, 421); }
    uint16_t GetVirtualKey() override { return kF4Key; }
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;
    VxEvents::OSStatus ProcessCommand(VxEvents::HICommand command) override;

    // The five buttons' commands: 'Play', 'Strt', 'End ', 'Prev', 'Next'.
    VxEvents::OSStatus ButtonCmdCB(VxEvents::HICommand command);
    // Shows m_displayedFrame in the document window and/or puts the slider on it.
    void GotoDisplayedFrame(bool showInDocument, bool updateSlider);
    // The slider moved to value (views counted from 1).
    void SliderMoved(int32_t value);
    // Stops the document window's playing, if it plays.
    void StopPlay();

    int32_t GetDisplayedFrame() const { return m_displayedFrame; }
    int32_t GetNumViews() const { return m_numViews; }
    uint32_t GetPlayButtonIcon() const { return m_playIcon; }

private:
    PlayerControlsTarget* ActiveTarget() const;
    // The play button's picture: kPlayIcon while stopped, kStopIcon while the views play.
    void ShowPlayIcon(uint32_t icon);

    int32_t m_displayedFrame = 0;
    int32_t m_numViews = 0;
    uint32_t m_playIcon = kPlayIcon;

    static const SWinControlInfo ms_controlList[6];
};
