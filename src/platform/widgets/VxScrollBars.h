#pragma once
// Scroll bars inside our windows. A bar has a value, a minimum, a maximum and a view size (the
// thumb's share of the range); the owner's action callback is told which part the user pressed
// and sets the value itself, so the bar never moves on its own. Properties of pointer width
// carry an owner's address, which the 32-bit control properties cannot hold on this platform.

#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <functional>

namespace VxWidgets {

// Parts reported to the action callback.
constexpr int32_t kControlUpButtonPart = 20;
constexpr int32_t kControlDownButtonPart = 21;
constexpr int32_t kControlPageUpPart = 22;
constexpr int32_t kControlPageDownPart = 23;
constexpr int32_t kControlIndicatorPart = 129;

using ControlActionProc = std::function<void(ControlRef control, int32_t part)>;

struct ScrollBarSpec
{
    Rect bounds;
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t viewSize = 0;
    bool vertical = false;
    bool liveTracking = true;
};

ControlRef CreateScrollBarControl(WindowRef window, const ScrollBarSpec& spec);
bool IsScrollBar(ControlRef control);

// While the thumb is dragged the value is the thumb's position.
int32_t GetScrollBarValue(ControlRef control);
void SetScrollBarValue(ControlRef control, int32_t value);
int32_t GetScrollBarMinimum(ControlRef control);
void SetScrollBarMinimum(ControlRef control, int32_t value);
int32_t GetScrollBarMaximum(ControlRef control);
void SetScrollBarMaximum(ControlRef control, int32_t value);
int32_t GetScrollBarViewSize(ControlRef control);
void SetScrollBarViewSize(ControlRef control, int32_t value);

void SetControlActionProc(ControlRef control, ControlActionProc proc);
// Calls the action callback as a press on the part would; tests and keyboard scrolling use it.
void TriggerControlAction(ControlRef control, int32_t part);

// A slider's press on its thumb and the release that follows; either may be empty. Nothing
// happens for a control that is not a slider.
void SetSliderTrackingProcs(ControlRef control, std::function<void()> pressed,
                            std::function<void()> released);

void SetControlPointerProperty(ControlRef control, uint32_t creator, uint32_t tag, void* value);
// Null when the property was never set.
void* GetControlPointerProperty(ControlRef control, uint32_t creator, uint32_t tag);

} // namespace VxWidgets
