#pragma once
// Lays a linear depth ramp over the working sub-layer: a first drag draws a segment between two
// surface points and leaves a handle at each end; dragging a handle in depth (seen from the
// side) tilts the ramp, which runs linearly along the segment and keeps each end's offset
// beyond it. Escape or a contextual click drops the handles.

#include "document/VxHandles.h"
#include "tools/DepthTool.h"

#include <memory>

// A small square marker attached to a sub-layer, drawn and picked by the depth tools.
class GenericDataHandle : public VxDataHandle
{
public:
    GenericDataHandle(GraphicalObject* owner, double radius);

    // The tools follow the pointer for their handles.
    bool TrackedMouseMoved(VxPoint<long>, MouseTracker::MouseTrackingOperation, MouseTracker*,
                           MouseTracker::TrackCallBackInfo*,
                           MouseTracker::TrackKeysDownInfo) override
    {
        return false;
    }
    void ResetHandle(int) override {}
    void Draw(VxOpenGLContext* context, int frame) override;
    // The axis that lies most along the viewing direction.
    virtual VxPoint3d<double> GetTrackNorm(DepthToolView* view, const VxMatrix4x4* m);
    // Whether a pane point (pane pixels) falls on the marker as the last frame showed it.
    virtual bool IsHit(DepthToolView* view, const VxMatrix4x4* m, const VxPoint<double>& point);

    const VxPoint3d<double>& GetPoint() const { return m_point; }
    void SetPoint(const VxPoint3d<double>& point) { m_point = point; }
    double GetRadius() const { return m_radius; }

protected:
    VxPoint3d<double> m_point{0, 0, 0};
    double m_radius;
};

class DepthPlaneTool : public DepthTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("DpPl");
    static constexpr uint32_t kIconID = 10035;
    static constexpr double kHandleRadius = 5.0;

    DepthPlaneTool();
    ~DepthPlaneTool() override;

    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                            const VxEvents::EventRef& event) override;
    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void Draw(VxOpenGLContext* context) override;
    void Regenerate() override;
    VxRect<long> UpdateDepthMap() override;
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    bool IsPending() const { return m_pending; }
    // A handle's drag under way: the frame shows its guide.
    bool IsDragging() const { return m_record != nullptr; }
    GenericDataHandle* GetHandleA() const { return m_handleA.get(); }
    GenericDataHandle* GetHandleB() const { return m_handleB.get(); }

private:
    struct DragRecord
    {
        VxPoint3d<double> normal;
        VxPoint3d<double> pressPoint;
        VxMatrix4x4 matrix;
        GenericDataHandle* handle = nullptr;
        bool depthDrag = false;
    };
    void DropHandles();
    // Whether the handles were placed on that sub-layer.
    bool HandlesOn(const DepthObject* object) const;
    // Both handles on one map pixel: the ramp has no direction.
    bool HandlesShareAPixel();
    bool Drag(const VxWidgets::Point& click, DepthObject* object, DragRecord& record);

    std::shared_ptr<GenericDataHandle> m_handleA;
    std::shared_ptr<GenericDataHandle> m_handleB;
    bool m_pending = false;
    DragRecord* m_record = nullptr;
};
