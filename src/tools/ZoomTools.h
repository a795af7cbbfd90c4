#pragma once
// The two zoom tools of the document window. Zoom in: a click zooms one step at the point; a
// drag whose diagonal is longer than 20 pixels zooms so that its rectangle fills the pane, and
// the rectangle is drawn as a white outline while dragging. Zoom out: every press zooms out
// one step at the point. Neither touches the document.

#include "foundation/MouseTracker.h"
#include "tools/Tool.h"

class ZoomInTool : public Tool, public MouseTrackable
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("zmIN");
    static constexpr uint32_t kIconID = 10008;
    // Diagonals up to this many pixels are clicks.
    static constexpr double kClickDiagonal = 20.0;

    ZoomInTool();

    bool CanBeActivated() override { return m_pane != nullptr; }
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void NotifyChange() override {}
    void Draw(VxOpenGLContext* context) override;
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    bool IsTracking() const { return m_tracking; }
    // Start x, y and current x, y: pane pixels while tracking, window coordinates after.
    VxRect<long> GetDragRect() const { return VxRect<long>(m_startX, m_startY, m_curX, m_curY); }

private:
    bool m_tracking = false;
    long m_startX = 0;
    long m_startY = 0;
    long m_curX = 0;
    long m_curY = 0;
};

class ZoomOutTool : public Tool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("zmOT");
    static constexpr uint32_t kIconID = 10009;

    ZoomOutTool();

    bool CanBeActivated() override { return m_pane != nullptr; }
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void NotifyChange() override {}
};
