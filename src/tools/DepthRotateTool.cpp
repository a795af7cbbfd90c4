/*
 * Tilts a depth map about a centre by adding a linear ramp to its depths. Regenerate builds a
 * centre handle and two circles, which share one point. DoClick picks a handle, takes the live and
 * saved maps and keeps the matrix, cube and plane normal of the press in a DragRecord.
 * TrackedMouseMoved either slides the handles over the surface or turns the pointer's angle on the
 * circle into a tilt, from which UpdateDepthMap computes the live map out of the saved one. The
 * tilts last for one drag, while their effect stays in the map.
 */
#include "tools/DepthRotateTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/ToolPane.h"
#include "ui/VxPane.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// The marker angle that means no tilt; it is also the divisor that maps angles 0 to pi onto tilts
// -1 to 1.
constexpr double kNeutral = kPi / 2;
constexpr double kMarkerPixels = 4.0;

VxPoint3d<double> Plus(const VxPoint3d<double>& a, const VxPoint3d<double>& b, double f)
{
    return VxPoint3d<double>(a.x + f * b.x, a.y + f * b.y, a.z + f * b.z);
}

} // namespace

// --- circle handle

GenericCircleHandle::GenericCircleHandle(GraphicalObject* owner, double radius,
                                         CircleHandleType type)
    : GenericDataHandle(owner, radius), m_type(type)
{}

// Gives two unit vectors that span the circle's plane, both perpendicular to GetTrackNorm. The
// marker angle is measured from second towards first, and the atan2 calls in TrackedMouseMoved
// depend on that order.
void GenericCircleHandle::PlaneVectors(VxPoint3d<double>& first, VxPoint3d<double>& second) const
{
    switch (m_type) {
    case kYCircle:
        first = VxPoint3d<double>(1, 0, 0);
        second = VxPoint3d<double>(0, 0, 1);
        break;
    case kZCircle:
        first = VxPoint3d<double>(1, 0, 0);
        second = VxPoint3d<double>(0, 1, 0);
        break;
    default:
        first = VxPoint3d<double>(0, 1, 0);
        second = VxPoint3d<double>(0, 0, 1);
        break;
    }
}

VxPoint3d<double> GenericCircleHandle::GetTrackNorm(DepthToolView*, const VxMatrix4x4*)
{
    switch (m_type) {
    case kYCircle:
        return VxPoint3d<double>(0, 1, 0);
    case kZCircle:
        return VxPoint3d<double>(0, 0, 1);
    default:
        return VxPoint3d<double>(1, 0, 0);
    }
}

bool GenericCircleHandle::MarkerPoint(DepthToolView* view, const VxMatrix4x4* m,
                                      VxPoint3d<double>& marker)
{
    VxPoint3d<double> first, second;
    PlaneVectors(first, second);
    VxPoint<double> c, f, s;
    if (!view || !view->DepthProject(m_point, m, c) ||
        !view->DepthProject(Plus(m_point, first, 1), m, f) ||
        !view->DepthProject(Plus(m_point, second, 1), m, s))
        return false;
    // One factor for both, so the circle keeps its shape as the view foreshortens it.
    const double longest =
        std::max(std::hypot(f.x - c.x, f.y - c.y), std::hypot(s.x - c.x, s.y - c.y));
    // Written as a negation so that NaN is refused too; zero would divide by zero below, as when
    // both vectors project onto the centre.
    if (!(longest > 0) || !std::isfinite(longest))
        return false;
    const double k = m_radius / longest;
    marker = Plus(Plus(m_point, second, k * std::cos(m_markerAngle)), first,
                  k * std::sin(m_markerAngle));
    return true;
}

// Measures in pane pixels, so the point must be relative to the pane, as PaneLocal gives it. A
// marker that cannot be projected is never hit.
bool GenericCircleHandle::IsHit(DepthToolView* view, const VxMatrix4x4* m,
                                const VxPoint<double>& point)
{
    VxPoint3d<double> marker;
    VxPoint<double> at;
    if (!m_active || !m_markerShown || !MarkerPoint(view, m, marker) ||
        !view->DepthProject(marker, m, at))
        return false;
    // The disc and the pick region around it.
    return std::hypot(point.x - at.x, point.y - at.y) <= kMarkerPixels + 1;
}

void GenericCircleHandle::Draw(VxOpenGLContext* context, int)
{
    if (!m_active || !context)
        return;
    // Everything pushed from here on is popped at the end, so a new early return belongs above
    // this line. The name lets GL selection report this handle's ID.
    glPushName(GLuint(GetGraphicalObjectID()));
    glPushAttrib(GL_LINE_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT |
                 GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // glMultMatrixd reads its values column by column, hence the transpose.
    VxMatrix4x4 location = GetLocationMatrix(0);
    location.Transpose();
    glMultMatrixd(location.Data());
    VxPoint3d<double> first, second;
    PlaneVectors(first, second);
    glColor3d(m_type == kXCircle ? 1 : 0, m_type == kYCircle ? 1 : 0, m_type == kZCircle ? 1 : 0);
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>{}, 0);
    if (m_markerShown) {
        // Copies, because the circle further down is drawn with the unscaled vectors.
        VxPoint3d<double> a = first, b = second;
        context->NormalizeCircleVectors(m_point, a, b, int(m_radius));
        // Cosine goes with the second vector and sine with the first, as in MarkerPoint; otherwise
        // the marker would be drawn in one place and grabbed in another.
        const VxPoint3d<double> marker =
            Plus(Plus(m_point, b, std::cos(m_markerAngle)), a, std::sin(m_markerAngle));
        // The disc is spanned by the context's own horizontal and vertical steps, taken at the
        // marker, rather than by the circle's plane vectors.
        const VxPoint3d<double> across =
            context->Context2DataScale(VxSize<double>(1, 0), marker, nullptr);
        const VxPoint3d<double> up =
            context->Context2DataScale(VxSize<double>(0, 1), marker, nullptr);
        glLineWidth(1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        context->DrawPixelCircleAroundDataCenter(marker, across, up, int(kMarkerPixels));
    }
    // In a selection pass the circle's line is left out when only the marker may be picked, so the
    // line records no hit under the pushed name.
    GLint renderMode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &renderMode);
    if (!(renderMode == GL_SELECT && m_markerOnlyForPicking)) {
        glLineWidth(2);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        context->DrawPixelCircleAroundDataCenter(m_point, first, second, int(m_radius));
    }
    glPopMatrix();
    glPopAttrib();
    glPopName();
}

// --- tool

DepthRotateTool::DepthRotateTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(DEPTH_ROTATE_STR);
}

DepthRotateTool::~DepthRotateTool()
{
    m_centre.reset();
    m_xCircle.reset();
    m_yCircle.reset();
}

// Replaces the handles instead of moving them, so raw pointers from GetCentre, GetXCircle or
// GetYCircle must not be kept across a call. The early returns leave the present handles as they
// are.
void DepthRotateTool::Regenerate()
{
    DepthTool::Regenerate();
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!Pane3D() || !object)
        return;
    SurfaceObject& surface = object->GetSurface();
    const VxSize<long> size = surface.GetDepthMapSize();
    if (size.width < 1 || size.height < 1)
        return;
    // The centre stays where it was put, lying on the surface as it is now.
    const VxPoint<double> at = m_centre ? surface.SurfaceToImage(m_centre->GetPoint())
                                        : VxPoint<double>(size.width * 0.5, size.height * 0.5);
    // The old centre can lie outside a map that has changed size: x = 900 on a map 640 wide
    // becomes 640.
    const VxPoint3d<double> c = surface.ImageToSurface(VxPoint<double>(
        std::clamp(at.x, 0.0, double(size.width)), std::clamp(at.y, 0.0, double(size.height))));
    m_centre = std::make_shared<GenericDataHandle>(object, 5.0);
    m_xCircle = std::make_shared<GenericCircleHandle>(object, 40.0, GenericCircleHandle::kXCircle);
    m_yCircle = std::make_shared<GenericCircleHandle>(object, 55.0, GenericCircleHandle::kYCircle);
    m_centre->SetPoint(c);
    m_centre->SetHandleActive(true, VxDataHandle::kNoHandleFlags);
    for (const auto& circle : {m_xCircle, m_yCircle}) {
        circle->SetPoint(c);
        circle->SetHandleActive(true, VxDataHandle::kNoHandleFlags);
        circle->m_markerShown = true;
        circle->m_markerOnlyForPicking = true;
        // At a quarter turn the marker sits on the first plane vector: +y for the x circle, +x for
        // the y circle.
        circle->SetMarkerAngle(kNeutral);
    }
    m_tiltX = 0;
    m_tiltY = 0;
}

// Returns true only when a handle was hit, both maps were obtained and the drag ran through. A
// click that hits no handle returns before the maps are touched.
bool DepthRotateTool::DoClick(const VxWidgets::Point& click, VxPane*, bool)
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!object || !Pane3D() || !m_centre)
        return false;
    DragRecord record;
    // Matrix and cube are taken once, at the press, and serve each step of the drag.
    record.matrix = MatrixToSubLayer(object);
    record.cube = object->GetRelativeCubeInSelfCoordinates(Frame());
    DepthToolView* view = View();
    const VxPoint<double> local = PaneLocal(click);
    // The first hit wins, so a marker lying over the centre square is grabbed before the square.
    for (GenericDataHandle* handle :
         {static_cast<GenericDataHandle*>(m_xCircle.get()),
          static_cast<GenericDataHandle*>(m_yCircle.get()), m_centre.get()})
        if (!record.handle && handle && handle->IsHit(view, &record.matrix, local))
            record.handle = handle;
    if (!record.handle)
        return false;
    // Only the circles read the normal during the drag; the centre is moved by a ray against the
    // surface instead.
    record.normal = record.handle == m_centre.get()
                        ? VxPoint3d<double>(0, 0, 1)
                        : record.handle->GetTrackNorm(view, &record.matrix);
    if (!TakeDepthMaps(object))
        return false;
    const VxPoint3d<double> centreAtPress = m_centre->GetPoint();
    // Escape puts the handles back where the press found them, as it puts back the map.
    const auto putBack = [&] {
        // The three handles must keep one common point: the circles measure the pointer's angle
        // from theirs, and UpdateDepthMap tilts about the centre's.
        for (GenericDataHandle* handle :
             {m_centre.get(), static_cast<GenericDataHandle*>(m_xCircle.get()),
              static_cast<GenericDataHandle*>(m_yCircle.get())})
            handle->SetPoint(centreAtPress);
        m_xCircle->SetMarkerAngle(kNeutral);
        m_yCircle->SetMarkerAngle(kNeutral);
        m_tiltX = 0;
        m_tiltY = 0;
    };
    // The record is a local of this call, so m_record may point to it only while the drag runs.
    if (!RunDragWith(click, record, m_record, putBack))
        return false;
    // Moving the centre takes in no modified area, so such a drag adds no undo step.
    AddDepthChangeAction();
    return true;
}

bool DepthRotateTool::TrackedMouseMoved(VxPoint<long> point,
                                        MouseTracker::MouseTrackingOperation operation,
                                        MouseTracker*, MouseTracker::TrackCallBackInfo*,
                                        MouseTracker::TrackKeysDownInfo)
{
    DepthObject* object = GetLayer() ? GetLayer()->GetWorkingDepthObject() : nullptr;
    if (!m_record || !object)
        return true;
    // Null here means that the centre handle is being dragged.
    auto* circle = dynamic_cast<GenericCircleHandle*>(m_record->handle);
    // Has to come before UpdateDepthMap, since it decides whether SurfaceUpdated builds simplified
    // or full patches.
    SetTrackingStep(operation);
    // Zeroing the tilts at the end leaves the live map alone, so the result stays. UpdateDepthMap
    // must not run after this, as it would compute a zero offset for all pixels.
    if (operation == MouseTracker::kTrackPress || operation == MouseTracker::kTrackEnd) {
        if (circle) {
            circle->SetMarkerAngle(kNeutral);
            m_tiltX = 0;
            m_tiltY = 0;
        }
        // Reset at the press only: at the end the area is still needed for the undo difference.
        if (operation == MouseTracker::kTrackPress)
            ResetModifiedArea();
        return true;
    }
    SurfaceObject& surface = object->GetSurface();
    const VxPoint<double> at(double(point.x), double(point.y));
    if (!circle) {
        // The present centre is the fallback when the pointer's ray misses the surface.
        VxPoint3d<double> candidate = m_centre->GetPoint();
        VxPoint<double> p;
        if (GetPointOnImage(at, 0, p, &m_record->matrix, false))
            candidate = surface.ImageToSurface(p);
        VxPoint3d<double> u = surface.AntiProjectedToUniform(candidate);
        const VxCube<double>& cube = m_record->cube;
        u.x = std::clamp(u.x, cube.left, cube.right);
        u.y = std::clamp(u.y, cube.top, cube.bottom);
        const DepthMap& live = *m_liveDepthMap;
        // Nearest can give an index one past the end: 1.0 on a width of 640 gives 640, which is
        // held to 639.
        const long px = std::clamp(Nearest(u.x * live.GetWidth()), 0L, long(live.GetWidth()) - 1);
        const long py = std::clamp(Nearest(u.y * live.GetHeight()), 0L, long(live.GetHeight()) - 1);
        // Depth is read after x and y are clamped, so the centre lies on the live surface. The
        // cube's back and front may come in either order, while std::clamp needs the lower bound
        // first.
        u.z = std::clamp(double(live.Pixel(int32_t(px), int32_t(py)).v),
                         std::min(cube.back, cube.front), std::max(cube.back, cube.front));
        const VxPoint3d<double> c = surface.UniformToAntiProjected(u);
        for (GenericDataHandle* handle :
             {m_centre.get(), static_cast<GenericDataHandle*>(m_xCircle.get()),
              static_cast<GenericDataHandle*>(m_yCircle.get())})
            handle->SetPoint(c);
        RedrawPane();
        return true;
    }
    VxPoint3d<double> q;
    const VxPoint3d<double> c = circle->GetPoint();
    // Without a meeting point the last tilt stays in force.
    if (!PointOnPlane(at, c, m_record->normal, &m_record->matrix, q))
        return true;
    const VxPoint3d<double> d(q.x - c.x, q.y - c.y, q.z - c.z);
    // The pointer on the centre gives no direction to turn to.
    if (d.x == 0 && d.y == 0 && d.z == 0)
        return true;
    // Arguments are the first and then the second plane vector's component. On the x circle, d.y =
    // d.z = 0.3 gives pi/4 and so a tilt of -0.5.
    double a = circle == m_xCircle.get() ? std::atan2(d.y, d.z) : std::atan2(d.x, d.z);
    // Moves the angles just past -pi above pi, so they clamp to the near end: -3pi/4 becomes 5pi/4
    // and then pi, while -pi/4 clamps to 0. Without this, passing pi would flip the tilt from 1 to
    // -1.
    if (a < -kPi / 2)
        a += 2 * kPi;
    a = std::clamp(a, 0.0, kPi);
    circle->SetMarkerAngle(a);
    const double tilt = (a - kNeutral) / kNeutral;
    // Turning about x changes the depth along y, and the other way round, hence the crossed names.
    if (circle == m_xCircle.get())
        m_tiltY = tilt;
    else
        m_tiltX = tilt;
    TakeIn(UpdateDepthMap());
    RedrawPane();
    return true;
}

// Computes each live pixel from the saved map and the present tilts, so steps do not add up and
// turning back to neutral removes the offset. On failure it returns an empty rectangle, which
// TakeIn ignores.
VxRect<long> DepthRotateTool::UpdateDepthMap()
{
    GraphicalObject2DTo3D* layer;
    DepthObject* object;
    SurfaceObject* surface;
    boost::shared_ptr<VxImage> mask;
    if (!GetDataForDepthUpdate(layer, object, surface, mask) || !m_centre)
        return VxRect<long>(-1, -1, -1, -1);
    DepthMap& live = *m_liveDepthMap;
    const DepthMap& saved = *m_savedDepthMap;
    const int32_t w = live.GetWidth();
    const int32_t h = live.GetHeight();
    const VxPoint<double> centre = surface->SurfaceToImage(m_centre->GetPoint());
    // Rounded to a whole pixel, so that a centre inside the map has a pixel with an offset of
    // exactly zero.
    const double cx = double(Nearest(centre.x));
    const double cy = double(Nearest(centre.y));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // With w = 640, cx = 320 and m_tiltX = 1, column 0 gets +0.5 and column 639 about
            // -0.498.
            double offset = (cx - x) / w * m_tiltX + (cy - y) / h * m_tiltY;
            // The mask scales the offset: 255 applies it in full, 0 keeps the saved depth. Without
            // a mask it applies everywhere.
            if (mask)
                offset *= MaskAt(mask.get(), x, y) / 255.0;
            const float old = saved.Pixel(x, y).v;
            live.Pixel(x, y).v = ClampDepth(old + offset, old);
        }
    const VxRect<long> all(0, 0, w, h);
    SurfaceUpdated(surface, all);
    return all;
}

// Places the sub-layer's matrix first; each circle then multiplies its own location onto it, which
// is why the handles are drawn inside this push and pop.
void DepthRotateTool::Draw(VxOpenGLContext* context)
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!object || !m_centre || !m_xCircle || !m_yCircle)
        return;
    VxMatrix4x4 placed = MatrixToSubLayer(object);
    placed.Transpose();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(placed.Data());
    glPushAttrib(GL_LINE_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT |
                 GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glColor3d(1, 1, 1);
    glLineWidth(1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>{}, 0);
    const int frame = Frame();
    m_centre->Draw(context, frame);
    m_xCircle->Draw(context, frame);
    m_yCircle->Draw(context, frame);
    // While the centre is dragged, two lines one unit long cross at it, green along y and red
    // along x.
    if (m_record && m_record->handle == m_centre.get()) {
        const VxPoint3d<double> c = m_centre->GetPoint();
        glBegin(GL_LINES);
        glColor3d(0, 0.5, 0);
        glVertex3d(c.x, c.y - 0.5, c.z);
        glVertex3d(c.x, c.y + 0.5, c.z);
        glColor3d(0.5, 0, 0);
        glVertex3d(c.x - 0.5, c.y, c.z);
        glVertex3d(c.x + 0.5, c.y, c.z);
        glEnd();
    }
    glPopAttrib();
    glPopMatrix();
}
