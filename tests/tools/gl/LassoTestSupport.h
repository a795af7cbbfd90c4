#pragma once

// Lasso tools on the brushes' 32 x 32 fixture, tracked by the real mouse tracker reading
// scripted steps, and a stopwatch clock the tests move by hand.

#include "BrushTestSupport.h"

#include "platform/fs/VxResources.h"
#include "tools/LassoTool.h"
#include "ui/MouseTrackerMac.h"

#include "platform/widgets/VxMouseTracking.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lassotest {

using namespace brushtest;
using VxWidgets::MouseTrackingStep;

// Microseconds; moved by the tests.
inline uint64_t& FakeNow()
{
    static uint64_t s_now = 1000000;
    return s_now;
}
inline uint64_t FakeClock()
{
    return FakeNow();
}

// Drags run by MouseTrackerMac: steps come from the script, the tool's own answers end them.
class TrackingToolPane : public ScriptedToolPane
{
public:
    using ScriptedToolPane::ScriptedToolPane;
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t flags,
                   const VxRect<long>* bounds) override
    {
        ++drags;
        lastFlags = flags;
        const VxRect<long> rect = GetPane()->GetPaneRect();
        const VxPoint<long> origin(rect.left, rect.top);
        MouseTrackerMac tracker(nullptr, nullptr, nullptr, trackable, &origin, this);
        VxPoint<long> at = start;
        lastResult = tracker.Track(&at, flags, bounds, nullptr, trackable, this);
        return lastResult;
    }
    uint32_t lastFlags = 0;
    long lastResult = -1;
};

inline MouseTrackingStep Step(VxWidgets::MouseTrackingResult what, long x, long y)
{
    MouseTrackingStep s;
    s.result = what;
    s.location = VxWidgets::Point{int32_t(x), int32_t(y)};
    return s;
}
inline MouseTrackingStep Drag(long x, long y)
{
    return Step(VxWidgets::kMouseTrackingMouseDragged, x, y);
}
inline MouseTrackingStep Move(long x, long y)
{
    return Step(VxWidgets::kMouseTrackingMouseMoved, x, y);
}
inline MouseTrackingStep Up()
{
    return Step(VxWidgets::kMouseTrackingMouseUp, 0, 0);
}
inline MouseTrackingStep Down()
{
    return Step(VxWidgets::kMouseTrackingMouseDown, 0, 0);
}
inline MouseTrackingStep Escape()
{
    return Step(VxWidgets::kMouseTrackingUserCancelled, 0, 0);
}

// A free-hand square from (x0, y0) to (x1, y1), released one pixel inside its start corner.
inline std::vector<MouseTrackingStep> Square(long x0, long y0, long x1, long y1)
{
    return {Drag(x1, y0), Drag(x1, y1), Drag(x0, y1), Drag(x0 + 1, y0 + 1), Up()};
}

class LassoTest : public BrushTest
{
protected:
    void SetUp() override
    {
        BrushTest::SetUp();
        // The closing cursor is read from the shipped resources.
        SetVxResourceFolder(VX_PROJECT_SOURCE_DIR "/resources");
        LassoTool::SetClockForTesting(&FakeClock);
        MouseTrackerMac::ClearScripts();
        m_toolPane = std::make_unique<TrackingToolPane>(&m_pane);
    }
    // The pane then reports points in the layer's container, as a real pane does; the tools
    // that work on the layer's pixels take them back to its plane.
    void PaneShowsContainer() { m_toolPane->toData = GetLayerPlaneMatrix(m_layer, 0); }
    void TearDown() override
    {
        MouseTrackerMac::ClearScripts();
        LassoTool::SetClockForTesting(nullptr);
        SetVxResourceFolder("");
        BrushTest::TearDown();
    }
    TrackingToolPane& Tracking() { return static_cast<TrackingToolPane&>(*m_toolPane); }

    // One click of the tool at start whose drag follows steps.
    bool Click(LassoTool& tool, long x, long y, std::vector<MouseTrackingStep> steps,
               bool contextual = false)
    {
        tool.SetToolPane(&m_pane);
        MouseTrackerMac::ScriptNextTrack(std::move(steps));
        return tool.DoClick(VxWidgets::Point{int32_t(x), int32_t(y)}, &m_pane, contextual);
    }
    // Pane pixels to the layer's data coordinates, as the fixture's pane maps them.
    static VxPoint<double> D(double x, double y) { return VxPoint<double>(x / kSide, y / kSide); }
};

} // namespace lassotest
