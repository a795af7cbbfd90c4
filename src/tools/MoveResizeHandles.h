#pragma once
// The handles the move and resize tool puts on the selection: the body (drag to move in the
// picture plane), eight bounds squares at the corners and edge midpoints (drag to scale about
// the opposite side, Shift for equal factors) and the depth arrows (drag to move in depth).
// Each drag step changes the selection at once and tells the document; the tool records the
// undo step when the drag ends. The run's user data is the tool pane the drag happens in.

#include "document/VxHandles.h"
#include "foundation/VxMatrix4x4.h"

class BodyHandle : public VxDataHandle
{
public:
    explicit BodyHandle(GraphicalObject* object) : VxDataHandle(object) {}
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;
    void ResetHandle(int) override {}
    // The outline of the selection, which is also what a click picks; view mode only.
    void Draw(VxOpenGLContext* context, int view) override;

private:
    VxPoint3d<double> m_last;
};

class DepthHandle : public VxDataHandle
{
public:
    DepthHandle(GraphicalObject* object, bool flag) : VxDataHandle(object), m_flag(flag) {}
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;
    void ResetHandle(int) override {}

    // A double-headed arrow along z through the selection's centre, in every mode.
    void Draw(VxOpenGLContext* context, int view) override;
    void InitLighting(double r, double g, double b);
    // Half the length of one arrow, in data units, for a selection owner that wide.
    static double ArrowScale(double ownerWidth, double zoomFactor);

    bool GetFlag() const { return m_flag; }
    bool WasDrawn() const { return m_drawn; }
    // Set before each drawing, so that the arrows keep their size on screen.
    double m_zoomFactor = 1.0;

private:
    bool m_flag;
    bool m_drawn = false;
    VxPoint3d<double> m_last;
};

class BoundsHandle : public VxDataHandle
{
public:
    // -1 left or top, 0 the middle, 1 right or bottom.
    using Position = int;

    BoundsHandle(GraphicalObject* object, Position horizontal, Position vertical);
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;
    // Places the handle at its corner or edge midpoint of the object's own cube.
    void ResetHandle(int view) override;
    // A small square outline at its place; view mode only.
    void Draw(VxOpenGLContext* context, int view) override;

    // Ids above 127 are resource cursors, the others theme cursors.
    short GetCursorID() const;
    Position GetHorizontal() const { return m_horizontal; }
    Position GetVertical() const { return m_vertical; }

private:
    Position m_horizontal;
    Position m_vertical;
    double m_pressWidth = 0.0;
    double m_pressHeight = 0.0;
    VxMatrix4x4 m_inversePress;
    double m_previousX = 1.0;
    double m_previousY = 1.0;
    double m_grabX = 0.0;
    double m_grabY = 0.0;
};
