#pragma once
// What the player, the view point controls and the timeline need of the window that shows a
// document: the document and layering windows answer it from their pane.

#include <cstdint>

class PlayerControlsTarget
{
public:
    virtual ~PlayerControlsTarget() = default;
    virtual bool IsPlaying() const = 0;
    virtual void StartPlaying() = 0;
    virtual void StopPlaying() = 0;
    virtual long GetDisplayedFrame() const = 0;
    virtual void SetDisplayedFrame(int view) = 0;
    virtual int GetPaneMode() const = 0;
    virtual int32_t GetNumberOfViews() = 0;
};
