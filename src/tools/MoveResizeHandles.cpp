#include "tools/MoveResizeHandles.h"

#include "document/VxDocument.h"
#include "foundation/Observer.h"
#include "tools/ToolPane.h"

#include <cmath>

namespace {

bool DataPoint(const VxPoint<long>& point, MouseTracker::TrackCallBackInfo* info,
               VxPoint3d<double>& data)
{
    auto* pane = info ? static_cast<ToolPane*>(info->userData) : nullptr;
    if (!pane)
        return false;
    data = pane->PaneToData(point);
    return true;
}

void NotifyMoved(VxDataHandle* handle)
{
    VxDocument* document = handle->GetDocument();
    if (!document)
        return;
    UpdateHint hint(handle, handle->GetDataObject(), nullptr, UpdateHint::kInteractiveValuesSubType,
                    UpdateHint::kChanged);
    document->UpdateAllObservers(&hint);
}

} // namespace

bool BodyHandle::TrackedMouseMoved(VxPoint<long> point,
                                   MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                   MouseTracker::TrackCallBackInfo* info,
                                   MouseTracker::TrackKeysDownInfo)
{
    VxPoint3d<double> p;
    if (!DataPoint(point, info, p))
        return true;
    if (operation == MouseTracker::kTrackPress) {
        m_last = p;
        return true;
    }
    const double dx = p.x - m_last.x;
    const double dy = p.y - m_last.y;
    m_last = p;
    m_dataObject->GraphicalObjectTranslated(dx, dy, 0);
    NotifyMoved(this);
    return true;
}

bool DepthHandle::TrackedMouseMoved(VxPoint<long> point,
                                    MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                    MouseTracker::TrackCallBackInfo* info,
                                    MouseTracker::TrackKeysDownInfo)
{
    VxPoint3d<double> p;
    if (!DataPoint(point, info, p))
        return true;
    if (operation == MouseTracker::kTrackPress) {
        m_last = p;
        return true;
    }
    const double dz = p.z - m_last.z;
    m_last = p;
    m_dataObject->GraphicalObjectTranslated(0, 0, dz);
    NotifyMoved(this);
    return true;
}

BoundsHandle::BoundsHandle(GraphicalObject* object, Position horizontal, Position vertical)
    : VxDataHandle(object), m_horizontal(horizontal), m_vertical(vertical)
{}

void BoundsHandle::ResetHandle(int view)
{
    const VxCube<double> k = m_dataObject->GetRelativeCubeInSelfCoordinates(view);
    VxMatrix4x4 m;
    m.Translate(m_horizontal * (k.right - k.left) * 0.5, m_vertical * (k.bottom - k.top) * 0.5, 0,
                false);
    SetLocationMatrix(m);
}

short BoundsHandle::GetCursorID() const
{
    const int h = m_horizontal;
    const int v = m_vertical;
    if (h == 0 && v == -1)
        return 19;
    if (h == 0 && v == 1)
        return 20;
    if (h == -1 && v == 0)
        return 15;
    if (h == 1 && v == 0)
        return 16;
    if ((h == -1 && v == 1) || (h == 1 && v == -1))
        return 5011;
    if ((h == -1 && v == -1) || (h == 1 && v == 1))
        return 5012;
    return 0;
}

bool BoundsHandle::TrackedMouseMoved(VxPoint<long> point,
                                     MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                     MouseTracker::TrackCallBackInfo* info,
                                     MouseTracker::TrackKeysDownInfo keys)
{
    VxPoint3d<double> p;
    if (!DataPoint(point, info, p))
        return true;
    const int view = m_dragView;
    GraphicalObject* container = m_dataObject->GetContainer();
    const double h = m_horizontal;
    const double v = m_vertical;
    if (operation == MouseTracker::kTrackPress) {
        m_previousX = 1.0;
        m_previousY = 1.0;
        // Where the handle is drawn now, whatever was drawn last.
        ResetHandle(view);
        const VxCube<double> k = m_dataObject->GetRelativeCubeInSelfCoordinates(view);
        m_pressWidth = k.right - k.left;
        m_pressHeight = k.bottom - k.top;
        const VxPoint3d<double> centre((k.left + k.right) * 0.5, (k.top + k.bottom) * 0.5,
                                       (k.back + k.front) * 0.5);
        const VxPoint3d<double> q = GetLocationMatrix(view) * centre;
        m_inversePress = GraphicalObject::GetMatrixBetweenLevels(container, m_dataObject, view);
        m_inversePress.Inverse();
        const VxPoint3d<double> local = m_inversePress * p;
        m_grabX = q.x - local.x;
        m_grabY = q.y - local.y;
        return true;
    }
    const VxPoint3d<double> local = m_inversePress * p;
    const double px = local.x + m_grabX;
    const double py = local.y + m_grabY;
    const double nx = h != 0 ? h * (px - (1 - h) * m_pressWidth * 0.5) : m_pressWidth;
    const double ny = v != 0 ? v * (py - (1 - v) * m_pressHeight * 0.5) : m_pressHeight;
    double sx = nx / m_pressWidth;
    double sy = ny / m_pressHeight;
    if (keys.shiftKeyDown)
        sy = sx;
    // A side of no size at the press, or a step that collapsed a side (the next step divides
    // by its factor), would put an infinite or empty scale into the matrix: that direction
    // keeps its last usable factor.
    if (!std::isfinite(sx) || sx == 0)
        sx = m_previousX;
    if (!std::isfinite(sy) || sy == 0)
        sy = m_previousY;
    const VxCube<double> k = m_dataObject->GetRelativeCubeInSelfCoordinates(view);
    const VxMatrix4x4 m = GraphicalObject::GetMatrixBetweenLevels(container, m_dataObject, view);
    const VxPoint3d<double> anchor = m * VxPoint3d<double>((1 - h) * (k.right - k.left) * 0.5,
                                                           (1 - v) * (k.bottom - k.top) * 0.5, 0);
    m_dataObject->GraphicalObjectScaled(anchor, 1 / m_previousX, 1 / m_previousY, 1.0);
    m_dataObject->GraphicalObjectScaled(anchor, sx, sy, 1.0);
    m_previousX = sx;
    m_previousY = sy;
    NotifyMoved(this);
    return true;
}
