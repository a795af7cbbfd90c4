#pragma once
// Moves the whole working sub-layer nearer or farther: the pointer travels on an upright
// guide plane through the pressed surface point, and every depth-map pixel shifts by the depth
// the pointer has travelled, weighted by the depth-edit mask.

#include "tools/DepthTool.h"

class DepthMoveTool : public DepthTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("DpMv");
    static constexpr uint32_t kIconID = 10036;

    DepthMoveTool();

    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    VxRect<long> UpdateDepthMap() override;
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    double GetAmount() const { return m_amount; }

private:
    struct DragRecord
    {
        VxPoint3d<double> normal;
        VxMatrix4x4 matrix;
        VxPoint3d<double> anchor;
        double anchorDepth = 0;
    };

    double m_amount = 0;
    DragRecord* m_record = nullptr;
};
