#pragma once
// The mouse-tracking loop of a synchronous drag: while a session lasts, each call of Next
// waits (in a nested event loop) for the next thing the mouse or the modifier keys do and
// reports it in the window's content coordinates. Mouse and key input is taken from every
// widget meanwhile: what the drag does not use is held back and delivered, in order, when the
// session ends, so no click or key can start other work while the drag is under way.

#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <memory>

namespace VxWidgets {

enum MouseTrackingResult : int32_t
{
    // The window went away or the loop could not run.
    kMouseTrackingFailed = 0,
    kMouseTrackingMouseDown = 1,
    kMouseTrackingMouseUp = 2,
    kMouseTrackingMouseExited = 3,
    kMouseTrackingMouseEntered = 4,
    kMouseTrackingMouseDragged = 5,
    kMouseTrackingKeyModifiersChanged = 6,
    kMouseTrackingUserCancelled = 7,
    kMouseTrackingTimedOut = 8,
    kMouseTrackingMouseMoved = 9,
};

struct MouseTrackingStep
{
    MouseTrackingResult result = kMouseTrackingFailed;
    // Content coordinates of the window.
    Point location;
    // Our modifier bits (VxInput.h).
    uint32_t modifiers = 0;
};

class MouseTrackingSession
{
public:
    explicit MouseTrackingSession(WindowRef window);
    ~MouseTrackingSession();
    MouseTrackingSession(const MouseTrackingSession&) = delete;
    MouseTrackingSession& operator=(const MouseTrackingSession&) = delete;

    MouseTrackingStep Next();

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

} // namespace VxWidgets
