#pragma once
// Tilts the working sub-layer's depth about a centre on its surface. Three handles sit at the
// centre: a square that moves it over the surface, and two circles with a marker each; turning
// the red circle's marker tilts the map along y, the green one's along x, by up to one depth
// unit across the map. After each drag the markers return to neutral.

#include "tools/DepthPlaneTool.h"

class GenericCircleHandle : public GenericDataHandle
{
public:
    // The axis the circle turns about: 0 x (red, in the y-z plane), 1 y (green, x-z), 2 z
    // (blue, x-y).
    enum CircleHandleType
    {
        kXCircle = 0,
        kYCircle = 1,
        kZCircle = 2
    };

    GenericCircleHandle(GraphicalObject* owner, double radius, CircleHandleType type);

    void Draw(VxOpenGLContext* context, int frame) override;
    VxPoint3d<double> GetTrackNorm(DepthToolView* view, const VxMatrix4x4* m) override;
    // Only the marker can be grabbed, never the circle's line.
    bool IsHit(DepthToolView* view, const VxMatrix4x4* m, const VxPoint<double>& point) override;
    // Where the marker is drawn, with the circle spanning its radius in pane pixels.
    bool MarkerPoint(DepthToolView* view, const VxMatrix4x4* m, VxPoint3d<double>& marker);

    CircleHandleType GetType() const { return m_type; }
    double GetMarkerAngle() const { return m_markerAngle; }
    void SetMarkerAngle(double angle) { m_markerAngle = angle; }
    bool m_markerShown = false;
    bool m_markerOnlyForPicking = false;

private:
    void PlaneVectors(VxPoint3d<double>& first, VxPoint3d<double>& second) const;

    CircleHandleType m_type;
    double m_markerAngle = 0;
};

class DepthRotateTool : public DepthTool
{
public:
    static constexpr uint32_t kToolID = VxEvents::FourCharCode("DpRo");
    static constexpr uint32_t kIconID = 10033;

    DepthRotateTool();
    ~DepthRotateTool() override;

    bool DoClick(const VxWidgets::Point& point, VxPane* pane, bool contextual) override;
    void Draw(VxOpenGLContext* context) override;
    void Regenerate() override;
    VxRect<long> UpdateDepthMap() override;
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    GenericCircleHandle* GetXCircle() const { return m_xCircle.get(); }
    GenericCircleHandle* GetYCircle() const { return m_yCircle.get(); }
    GenericDataHandle* GetCentre() const { return m_centre.get(); }
    double GetTiltX() const { return m_tiltX; }
    double GetTiltY() const { return m_tiltY; }

private:
    struct DragRecord
    {
        VxPoint3d<double> normal;
        VxMatrix4x4 matrix;
        GenericDataHandle* handle = nullptr;
        VxCube<double> cube{};
    };

    std::shared_ptr<GenericCircleHandle> m_xCircle;
    std::shared_ptr<GenericCircleHandle> m_yCircle;
    std::shared_ptr<GenericDataHandle> m_centre;
    double m_tiltX = 0;
    double m_tiltY = 0;
    DragRecord* m_record = nullptr;
};
