/*
 * Blinks a message in the key-point label with a repeating timer: ToggleKPBlink installs or
 * removes the timer, and each tick flips the shared phase and rewrites the label.
 */
#include "tools/KeyPointBlinkPanel.h"

#include "ui/UIContainer.h"

using namespace VxWidgets;

bool KeyPointBlinkPanel::ms_blinkPhase = false;

KeyPointBlinkPanel::KeyPointBlinkPanel(UIContainer* container, const VxRect<long>& bounds,
                                       int32_t controlId, int32_t keyPointLabelId)
    : ControlsPanel(container, bounds, controlId),
      m_keyPointLabelId(keyPointLabelId),
      m_blinkTimer(new HandleTimerMethodFunctor<KeyPointBlinkPanel>(
          this, &KeyPointBlinkPanel::HandleKPBlinkTimer))
{}

KeyPointBlinkPanel::~KeyPointBlinkPanel()
{
    // The timer's functor holds a raw pointer to this panel, so the timer must stop before the
    // panel goes.
    m_blinkTimer.RemoveTimer();
}

ControlRef KeyPointBlinkPanel::Control(int32_t id) const
{
    return m_container ? m_container->GetWinControlByID(id) : nullptr;
}

void KeyPointBlinkPanel::SetKeyPointLabel(const tstring& text)
{
    SetControlTitle(Control(m_keyPointLabelId), text);
}

void KeyPointBlinkPanel::ToggleKPBlink()
{
    if (m_blinkTimer.IsTimerInstalled())
        m_blinkTimer.RemoveTimer();
    else
        m_blinkTimer.InstallTimer(kBlinkSeconds, kBlinkSeconds);
}

bool KeyPointBlinkPanel::IsKPBlinking() const
{
    return m_blinkTimer.IsTimerInstalled();
}

void KeyPointBlinkPanel::HandleKPBlinkTimer(MacTimerHandler*)
{
    const bool wasOn = ms_blinkPhase;
    ms_blinkPhase = !ms_blinkPhase;
    // A tick that finds the phase off shows the message, one that finds it on clears the label.
    SetKeyPointLabel(wasOn ? L"" : L"No key point selected!");
}
