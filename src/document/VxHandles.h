#pragma once

// On-screen targets that the user drags to edit an object directly. A handle follows a mouse
// drag and is also a scene object, so that it can be drawn, picked by its run-time id and
// given a container. The timeline's segment bars have three: one at each end and the body.

#include "document/GraphicalObject.h"
#include "foundation/MouseTracker.h"

class VxSegment;
class VxSegmentSelection;

// Handles are drawn as outlines, but a press anywhere inside one must pick it. The library's
// selection mode honours the polygon mode (an outline is hit only on its edge), so while
// picking the shapes are filled: the polygon mode to draw a handle's outline with.
uint32_t PickablePolygonMode();

class VxHandle : public MouseTrackable
{
public:
    VxHandle() = default;
    ~VxHandle() override;
};

class VxDataHandle : public VxHandle, public GraphicalObject
{
public:
    enum HandleFlags : uint32_t
    {
        kNoHandleFlags = 0
    };

    // The data object also becomes the handle's container.
    explicit VxDataHandle(GraphicalObject* dataObject);
    ~VxDataHandle() override;

    VxDocument* GetDocument() const override;
    VxPoint3d<double> GetRelativeCenter(int view) const override;
    VxCube<double> GetRelativeCubeInSelfCoordinates(int view) const override;
    virtual void ResetHandle(int value) = 0;
    virtual void SetHandleActive(bool active, HandleFlags flags);

    bool IsActive() const { return m_active; }

    // The view a tool's drag on this handle works at; -1 for no particular view.
    int32_t m_dragView = -1;

    GraphicalObject* GetDataObject() const { return m_dataObject; }
    const VxPoint3d<double>& GetTrackOffset() const { return m_trackOffset; }

protected:
    GraphicalObject* m_dataObject;
    VxPoint3d<double> m_trackOffset;
    bool m_active = false;
};

class VxSegmentHandle : public VxDataHandle
{
public:
    explicit VxSegmentHandle(VxSegment* segment);

    // Moves the handle's data position with the mouse, keeping the distance it had from the
    // mouse at the press. The first word of info is the timeline pane's context.
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;
    void ResetHandle(int value) override;
    // The handle's position in timeline data x (view v spans v to v + 1).
    virtual double GetDataPos() = 0;
    virtual void MoveDataPos(double x) = 0;

    void SetViewData(const VxSize<double>& inset, const VxSize<double>& cornerSize);
    const VxSize<double>& GetInset() const { return m_inset; }
    const VxSize<double>& GetCornerSize() const { return m_cornerSize; }
    VxSegment* GetSegment() const;

protected:
    VxSegmentSelection* GetSelection() const;
    // The selection's not yet applied movement (start, end); zero without a selection.
    void GetTrackMovement(double& start, double& end) const;

    VxSize<double> m_inset;
    VxSize<double> m_cornerSize;
};

class VxSegmentBoundsHandle : public VxSegmentHandle
{
public:
    VxSegmentBoundsHandle(VxSegment* segment, bool isStart);
    double GetDataPos() override;
    void MoveDataPos(double x) override;
    void Draw(VxOpenGLContext* context, int view) override;
    bool IsStart() const { return m_isStart; }
    // The x at which the handle is drawn, the drag's remaining movement included.
    double GetDrawX() const;

private:
    bool m_isStart;
};

// Invisible: it only catches clicks on the bar, so it draws while picking and never else.
class VxSegmentMoveHandle : public VxSegmentHandle
{
public:
    explicit VxSegmentMoveHandle(VxSegment* segment);
    double GetDataPos() override;
    void MoveDataPos(double x) override;
    void Draw(VxOpenGLContext* context, int view) override;
    // The inner bar, the drag's remaining movement included.
    VxRect<double> GetDrawRect() const;
};
