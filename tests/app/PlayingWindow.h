#pragma once
// A stand-in document window that can step through its views, as the player and the timeline
// drive it.

#include "AppTestSupport.h"

#include "app/PlayerControlsToolBarWnd.h"

namespace apptest {

class PlayingWindow : public StandInDocWindow, public PlayerControlsTarget
{
public:
    explicit PlayingWindow(LenticularImage* document) : StandInDocWindow(document) {}
    bool IsPlaying() const override { return m_playing; }
    void StartPlaying() override { m_playing = true; }
    void StopPlaying() override { m_playing = false; }
    long GetDisplayedFrame() const override { return m_frame; }
    void SetDisplayedFrame(int view) override
    {
        m_frame = view;
        m_shown.push_back(view);
    }
    int GetPaneMode() const override { return m_mode; }
    int32_t GetNumberOfViews() override { return m_document->GetNumberOfViews(); }

    bool m_playing = false;
    int32_t m_frame = 0;
    int32_t m_mode = 1;
    std::vector<int32_t> m_shown;
};

} // namespace apptest
