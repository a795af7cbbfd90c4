#pragma once
// The two tools that change only the view of a 3-D pane: the arcball tool turns its camera by
// dragging on a virtual sphere, the hand tool pans its visible area. Both are also every
// pane's temporary tools (option and the space bar). Each drag is carried out by a
// short-lived handle that follows the mouse.

#include "document/VxHandles.h"
#include "foundation/MouseTracker.h"
#include "foundation/VxMatrix4x4.h"
#include "tools/ArcBall.h"
#include "tools/Tool.h"

#include <memory>

class ToolPane;

// A trackable that acts on a pane.
class VxUIHandle : public VxHandle
{
public:
    explicit VxUIHandle(VxPane* pane) : m_pane(pane) {}

protected:
    VxPane* m_pane;
};

class ArcBallHandle : public VxUIHandle
{
public:
    explicit ArcBallHandle(VxPane* pane);
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

private:
    std::unique_ptr<ArcBall_t> m_arcball;
    VxMatrix4x4 m_startRotation;
    // A pane under two pixels a side has no sphere to drag on.
    bool m_usable = false;
};

class HandHandle : public VxUIHandle
{
public:
    explicit HandHandle(VxPane* pane) : VxUIHandle(pane) {}
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

private:
    double m_lastX = 0;
    double m_lastY = 0;
};

class ArcBallTool : public Tool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("aRcb");
    static constexpr uint32_t kIconID = 10020;
    static constexpr int32_t kCursor = 5030;
    // As an angle of SetRotation: that angle stays; both at kDefaultAngle: the default view.
    static constexpr double kKeepAngle = 1000;
    static constexpr double kDefaultAngle = -1000;

    ArcBallTool();

    bool CanBeActivated() override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void NotifyChange() override {}
    void SetMouseCursor(const VxWidgets::Point& point) override;
    // Degrees about x, then about y, from the identity.
    void SetRotation(double x, double y);
};

class HandTool : public Tool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("hAnd");
    static constexpr uint32_t kIconID = 10023;
    static constexpr int32_t kOpenHandCursor = 9;
    static constexpr int32_t kClosedHandCursor = 8;

    HandTool();

    bool CanBeActivated() override { return m_pane != nullptr; }
    void Activate() override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void NotifyChange() override {}
    void SetMouseCursor(const VxWidgets::Point& point) override;
};
