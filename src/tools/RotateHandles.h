#pragma once
// What the rotate tool puts on the selection: eight invisible squares at the corners and edge
// midpoints of its bounds, each of which turns the selection about the chosen axis by the
// angle the mouse sweeps around the selection's centre; a small red ball marking the centre;
// and the undo record of one rotation. The turning itself is the selection's: these only work
// out angles and matrices. The run's user data is the tool pane the drag happens in.

#include "document/Action.h"
#include "document/VxHandles.h"
#include "foundation/VxMatrix4x4.h"

class VxCubeSelection;
class VxSelectionOwner;

// 0 X, 1 Y, 2 Z.
using VxAxis = int;
constexpr VxAxis kXAxis = 0;
constexpr VxAxis kYAxis = 1;
constexpr VxAxis kZAxis = 2;

// The posture of three angles (radians): Y(-y) X(-x) Z(-z), in the sense of the foundation's
// rotations, which is also how stored scenes read it.
VxMatrix4x4 RotationPosture(const VxPoint3d<double>& rad);

class RotateHandle : public VxDataHandle
{
public:
    // -1 left or top, 0 the middle, 1 right or bottom.
    using Position = int;

    RotateHandle(GraphicalObject* object, Position horizontal, Position vertical);

    void SetAxis(VxAxis axis) { m_axis = axis; }
    VxAxis GetAxis() const { return m_axis; }
    VxMatrix4x4 Posture2Matrix(const VxPoint3d<double>& rad);

    // Places the handle at its corner or edge midpoint of the object's own cube.
    void ResetHandle(int view) override;
    // A transparent 20-pixel square to pick; view mode only.
    void Draw(VxOpenGLContext* context, int view) override;
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override;

    Position GetHorizontal() const { return m_horizontal; }
    Position GetVertical() const { return m_vertical; }
    const VxPoint3d<double>& GetOldAngles() const { return m_oldAngles; }
    const VxPoint3d<double>& GetNewAngles() const { return m_newAngles; }
    const VxMatrix4x4& GetOldMatrix() const { return m_oldMatrix; }
    const VxMatrix4x4& GetNewMatrix() const { return m_newMatrix; }
    const VxMatrix4x4& GetPostureMatrix() const { return m_postureMatrix; }

private:
    VxPoint3d<double> m_start;
    VxAxis m_axis = kZAxis;
    Position m_horizontal;
    Position m_vertical;
    VxMatrix4x4 m_oldMatrix;
    VxMatrix4x4 m_newMatrix;
    VxPoint3d<double> m_oldAngles;
    VxPoint3d<double> m_newAngles;
    VxMatrix4x4 m_postureMatrix;
};

class RotationCenterHandle : public VxDataHandle
{
public:
    explicit RotationCenterHandle(GraphicalObject* object) : VxDataHandle(object) {}

    // The marker never follows a drag.
    bool TrackedMouseMoved(VxPoint<long>, MouseTracker::MouseTrackingOperation, MouseTracker*,
                           MouseTracker::TrackCallBackInfo*,
                           MouseTracker::TrackKeysDownInfo) override
    {
        return false;
    }
    void ResetHandle(int view) override;
    // A small red wire ball, in every pane mode.
    void Draw(VxOpenGLContext* context, int view) override;

    void SetAxis(VxAxis axis) { m_axis = axis; }
    VxAxis GetAxis() const { return m_axis; }
    bool WasDrawn() const { return m_drawn; }

private:
    VxAxis m_axis = kZAxis;
    bool m_drawn = false;
};

class SwitchRotationTransformationAction : public Action
{
public:
    // Records a rotation already made; the stack does not run Do when it is added.
    SwitchRotationTransformationAction(tstring undoName, tstring redoName,
                                       VxCubeSelection* selection, VxSelectionOwner* owner,
                                       const VxPoint3d<double>& oldRad,
                                       const VxMatrix4x4& oldMatrix,
                                       const VxPoint3d<double>& newRad,
                                       const VxMatrix4x4& newMatrix, int view);
    ~SwitchRotationTransformationAction() override;

    void Do() override;
    void Undo() override;
    void SetLastRotationValuesRad(const VxPoint3d<double>& values);

    const VxPoint3d<double>& GetOldAngles() const { return m_oldRad; }
    const VxPoint3d<double>& GetNewAngles() const { return m_newRad; }

private:
    void Apply(const VxMatrix4x4& from, const VxMatrix4x4& to, const VxPoint3d<double>& angles);

    VxCubeSelection* m_selection;
    VxSelectionOwner* m_owner;
    VxPoint3d<double> m_oldRad;
    VxPoint3d<double> m_newRad;
    VxMatrix4x4 m_oldMatrix;
    VxMatrix4x4 m_newMatrix;
    int m_view;
};
