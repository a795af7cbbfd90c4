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
    bool IsPlaying() override { return m_playing; }
    void StartPlaying() override { m_playing = true; }
    void StopPlaying() override { m_playing = false; }
    int32_t GetDisplayedFrame() override { return m_frame; }
    void SetDisplayedFrame(int32_t view) override
    {
        m_frame = view;
        m_shown.push_back(view);
    }
    int32_t GetPaneMode() override { return m_mode; }
    int32_t GetNumberOfViews() override { return m_document->GetNumberOfViews(); }

    bool m_playing = false;
    int32_t m_frame = 0;
    int32_t m_mode = 1;
    std::vector<int32_t> m_shown;
};

} // namespace apptest
