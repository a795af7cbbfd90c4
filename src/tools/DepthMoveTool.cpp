/*
 * Turns one press-and-drag into a depth offset for the working sub-layer. DoClick fixes the guide
 * plane, the pressed surface point and its depth in a DragRecord. While m_record is set,
 * TrackedMouseMoved converts the pointer position into m_amount, and UpdateDepthMap rewrites the
 * live map from the saved one. The change action is added only after the drag has run to its end.
 */
#include "tools/DepthMoveTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "ui/VxPane.h"

#include <cmath>

DepthMoveTool::DepthMoveTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(DEPTH_MOVE_STR);
}

bool DepthMoveTool::DoClick(const VxWidgets::Point& click, VxPane*, bool)
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!object || !Pane3D())
        return false;
    DragRecord record;
    record.matrix = MatrixToSubLayer(object);
    VxPoint<double> p;
    if (!GetPointOnImage(PaneLocal(click), 0, p, &record.matrix, false))
        return false;
    SurfaceObject& surface = object->GetSurface();
    record.anchor = surface.ImageToSurface(p);
    record.anchorDepth = surface.AntiProjectedToUniform(record.anchor).z;
    if (!TakeDepthMaps(object))
        return false;
    // Only the x and y axes are offered as normals: a plane facing z holds z constant, so the
    // pointer could not travel in depth on it.
    record.normal = View()->DepthBestNorm({VxPoint3d<double>(1, 0, 0), VxPoint3d<double>(0, 1, 0)},
                                          &record.matrix);
    m_amount = 0;
    if (!RunDragWith(click, record, m_record))
        return false;
    AddDepthChangeAction();
    return true;
}

bool DepthMoveTool::TrackedMouseMoved(VxPoint<long> point,
                                      MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                      MouseTracker::TrackCallBackInfo*,
                                      MouseTracker::TrackKeysDownInfo)
{
    if (!m_record)
        return true;
    if (operation == MouseTracker::kTrackPress)
        ResetModifiedArea();
    SetTrackingStep(operation);
    DepthObject* object = GetLayer() ? GetLayer()->GetWorkingDepthObject() : nullptr;
    VxPoint3d<double> q;
    if (!object || !PointOnPlane(VxPoint<double>(double(point.x), double(point.y)),
                                 m_record->anchor, m_record->normal, &m_record->matrix, q))
        return true;
    // Measured from the press, not from the previous event: an anchor at depth 40 and a pointer
    // now at 52 give 12, whatever path led there.
    const double amount = object->GetSurface().AntiProjectedToUniform(q).z - m_record->anchorDepth;
    // A degenerate camera or placement gives no distance: the map stays as it is.
    m_amount = std::isfinite(amount) ? amount : 0.0;
    TakeIn(UpdateDepthMap());
    RedrawPane();
    return true;
}

VxRect<long> DepthMoveTool::UpdateDepthMap()
{
    GraphicalObject2DTo3D* layer;
    DepthObject* object;
    SurfaceObject* surface;
    boost::shared_ptr<VxImage> mask;
    if (!GetDataForDepthUpdate(layer, object, surface, mask))
        return VxRect<long>(-1, -1, -1, -1);
    DepthMap& live = *m_liveDepthMap;
    const DepthMap& saved = *m_savedDepthMap;
    const int32_t w = live.GetWidth();
    const int32_t h = live.GetHeight();
    const double unit = 1.0 / 255.0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Reading the saved pixel makes successive pointer moves replace each other instead of
            // adding up. With m_amount 10, a mask value of 51 shifts by 2, and no mask at all
            // shifts by the full 10.
            const float old = saved.Pixel(x, y).v;
            const double shift = mask ? MaskAt(mask.get(), x, y) * unit * m_amount : m_amount;
            live.Pixel(x, y).v = ClampDepth(old + shift, old);
        }
    const VxRect<long> all(0, 0, w, h);
    SurfaceUpdated(surface, all);
    return all;
}
