#pragma once
// The control in which a view shows the frames that its graphics context draws off screen. A
// press reaches the control's target as a control click, a right press as a contextual-menu
// click; the frame is painted at the control's logical size, which Qt scales on dense screens.

#include "platform/widgets/VxWindows.h"

#include <cstdint>

namespace VxWidgets {

constexpr uint32_t kEventControlContextualMenuClick = 12;
constexpr uint32_t kEventControlClick = 13;

ControlRef CreateUserPaneControl(WindowRef window, const Rect& bounds);

// Replaces the shown frame with width x height RGBA pixels given lowest row first, as the
// graphics library reads them back, and schedules a repaint.
void SetPaneFrame(ControlRef control, int32_t width, int32_t height, const uint8_t* pixels,
                  int32_t rowBytes);
// Repaints at once.
void RepaintPane(ControlRef control);

} // namespace VxWidgets
