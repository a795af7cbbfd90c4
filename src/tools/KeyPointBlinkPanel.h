#pragma once
// A properties panel that shows which key point of an effect is being edited and, when the
// user edits an effect without choosing a key point, blinks "No key point selected!" in that
// label until the next regeneration or edit stops it.

#include "foundation/MacTimerHandler.h"
#include "ui/ControlsPanel.h"

class KeyPointBlinkPanel : public ControlsPanel
{
public:
    static constexpr double kBlinkSeconds = 0.5;

    KeyPointBlinkPanel(UIContainer* container, const VxRect<long>& bounds, int32_t controlId,
                       int32_t keyPointLabelId);
    ~KeyPointBlinkPanel() override;

    void ToggleKPBlink();
    bool IsKPBlinking() const;
    void HandleKPBlinkTimer(MacTimerHandler* timer);
    const MacTimerHandler& GetBlinkTimer() const { return m_blinkTimer; }

    VxWidgets::ControlRef Control(int32_t id) const;

protected:
    void SetKeyPointLabel(const tstring& text);

private:
    int32_t m_keyPointLabelId;
    MacTimerHandler m_blinkTimer;
    // One phase for every key-point panel, as the message should blink in step.
    static bool ms_blinkPhase;
};
