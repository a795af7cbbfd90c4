/*
 * Places two handles on the working sub-layer and turns their depths into a ramp across its depth
 * map. DoClick either creates both handles and drags the second one, or picks an existing one;
 * both ways go through Drag, which runs the pointer loop with a DragRecord. While m_record is set,
 * TrackedMouseMoved moves the recorded handle, and only a drag in depth goes on to UpdateDepthMap,
 * which reads the saved map and writes the live one. m_pending decides whether the handles count
 * as present: Draw and DoClick go by it, not by the pointers.
 */
#include "tools/DepthPlaneTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxInput.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/ToolPane.h"
#include "ui/VxPane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

constexpr uint32_t kEventRawKeyRepeat = 2;
constexpr uint32_t kEventRawKeyModifiersChanged = 4;
constexpr uint32_t kEscapeCharacter = 0x1b;

void Vertex(const VxPoint3d<double>& p)
{
    glVertex3d(p.x, p.y, p.z);
}

void GuideLine(const VxPoint3d<double>& c, const VxPoint3d<double>& along, double r, double g,
               double b)
{
    glColor3d(r, g, b);
    glBegin(GL_LINES);
    Vertex(VxPoint3d<double>(c.x - along.x / 2, c.y - along.y / 2, c.z - along.z / 2));
    Vertex(VxPoint3d<double>(c.x + along.x / 2, c.y + along.y / 2, c.z + along.z / 2));
    glEnd();
}

} // namespace

// --- handle

GenericDataHandle::GenericDataHandle(GraphicalObject* owner, double radius)
    : VxDataHandle(owner), m_radius(radius)
{}

// The caller must already have multiplied the sub-layer's placement into the modelview matrix,
// since only the handle's own location is added here. The name, attribute and matrix stacks are
// popped in the reverse order of their pushes; an early return added between them would leave the
// stacks unbalanced.
void GenericDataHandle::Draw(VxOpenGLContext* context, int)
{
    if (!m_active || !context)
        return;
    glPushName(GLuint(GetGraphicalObjectID()));
    glPushAttrib(GL_LINE_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT |
                 GL_ENABLE_BIT);
    // Without the depth test the marker stays visible even where the surface lies in front of it.
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    VxMatrix4x4 location = GetLocationMatrix(0);
    // OpenGL reads the sixteen values column by column, hence the transpose before the
    // multiplication.
    location.Transpose();
    glMultMatrixd(location.Data());
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>{}, 0);
    glColor3d(1, 1, 1);
    context->DrawPixelRectAroundDataCenter(m_point, int(m_radius));
    glPopMatrix();
    glPopAttrib();
    glPopName();
}

// All three axes are candidates here, so the result also tells DoClick which kind of drag to
// start. Without a view it falls back to z, which leads to a drag along the surface.
VxPoint3d<double> GenericDataHandle::GetTrackNorm(DepthToolView* view, const VxMatrix4x4* m)
{
    if (!view)
        return VxPoint3d<double>(0, 0, 1);
    return view->DepthBestNorm(
        {VxPoint3d<double>(1, 0, 0), VxPoint3d<double>(0, 1, 0), VxPoint3d<double>(0, 0, 1)}, m);
}

// The test is a square in pane pixels, edges included: with radius 5, a point 5 to the right and 5
// below the centre hits, one 6 to the right misses. An inactive handle, or one whose point cannot
// be projected, is never hit.
bool GenericDataHandle::IsHit(DepthToolView* view, const VxMatrix4x4* m,
                              const VxPoint<double>& point)
{
    VxPoint<double> at;
    if (!m_active || !view || !view->DepthProject(m_point, m, at))
        return false;
    return std::fabs(point.x - at.x) <= m_radius && std::fabs(point.y - at.y) <= m_radius;
}

// --- tool

DepthPlaneTool::DepthPlaneTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(DEPTH_PLANE_STR);
}

DepthPlaneTool::~DepthPlaneTool()
{
    m_handleA.reset();
    m_handleB.reset();
}

// The handle objects stay allocated; clearing m_pending is what hides them and makes the next
// press start a new segment. Code that uses the handles therefore has to check m_pending as well
// as the pointers.
void DepthPlaneTool::DropHandles()
{
    m_pending = false;
    if (m_pane)
        m_pane->RefreshPane();
}

void DepthPlaneTool::Regenerate()
{
    m_pending = false;
    DepthTool::Regenerate();
}

OSStatus DepthPlaneTool::HandleKeyboardEvents(CallRef callRef, const EventRef& event)
{
    if (event->GetClass() != kEventClassKeyboard)
        return DepthTool::HandleKeyboardEvents(callRef, event);
    if (event->GetKind() == kEventRawKeyModifiersChanged) {
        // The Shift display shows where the ramp begins and ends.
        if (m_pane)
            m_pane->RefreshPane();
        return DepthTool::HandleKeyboardEvents(callRef, event);
    }
    uint32_t qtModifiers = 0;
    event->GetParameter(kParamKeyModifiers, kTypeUInt32, qtModifiers);
    // Escape counts only without Command, Option, Control or Shift; combinations with those go on
    // to the base class.
    if (ModifiersFromQt(qtModifiers) & (kCmdKey | kOptionKey | kControlKey | kShiftKey))
        return DepthTool::HandleKeyboardEvents(callRef, event);
    if (event->GetKind() != kEventRawKeyDown && event->GetKind() != kEventRawKeyRepeat)
        return DepthTool::HandleKeyboardEvents(callRef, event);
    uint32_t code = 0;
    uint32_t character = 0;
    event->GetParameter(kParamKeyCode, kTypeUInt32, code);
    event->GetParameter(kParamKeyText, kTypeUInt32, character);
    // Either the key code or the typed character is enough to recognise Escape. It is consumed
    // here even when no handles are pending.
    if (code != kEscapeKeyCode && character != kEscapeCharacter)
        return DepthTool::HandleKeyboardEvents(callRef, event);
    DropHandles();
    return kNoErr;
}

bool DepthPlaneTool::HandlesOn(const DepthObject* object) const
{
    return m_handleA && m_handleB && m_handleA->GetDataObject() == object &&
           m_handleB->GetDataObject() == object;
}

// Compares rounded map positions, as UpdateDepthMap does, so both agree on when a ramp has no
// direction. A missing object or handle also counts as sharing a pixel.
bool DepthPlaneTool::HandlesShareAPixel()
{
    DepthObject* object = GetLayer() ? GetLayer()->GetWorkingDepthObject() : nullptr;
    if (!object || !m_handleA || !m_handleB)
        return true;
    SurfaceObject& surface = object->GetSurface();
    const VxPoint<double> a = surface.SurfaceToImage(m_handleA->GetPoint());
    const VxPoint<double> b = surface.SurfaceToImage(m_handleB->GetPoint());
    return Nearest(a.x) == Nearest(b.x) && Nearest(a.y) == Nearest(b.y);
}

// Common end of both kinds of press. Depth maps are taken before the pointer loop starts, because
// UpdateDepthMap computes from the saved one. Returns true only for a drag that finished with the
// two handles at different points.
bool DepthPlaneTool::Drag(const VxWidgets::Point& click, DepthObject* object, DragRecord& record)
{
    if (!TakeDepthMaps(object))
        return false;
    // A cancelled drag puts the handle back where the press found it, so a segment being
    // drawn goes away.
    const bool finished = RunDragWith(click, record, m_record,
                                      [&] { record.handle->SetPoint(record.pressPoint); });
    // Checked before the finished flag, so that a cancelled new segment, whose end has just gone
    // back onto its start, is dropped as well. A plain click without movement ends here too.
    if (m_handleA->GetPoint() == m_handleB->GetPoint()) {
        DropHandles();
        return false;
    }
    if (!finished)
        return false;
    // A ramp without direction changed nothing: there is nothing to undo.
    if (HandlesShareAPixel())
        ResetModifiedArea();
    AddDepthChangeAction();
    return true;
}

bool DepthPlaneTool::DoClick(const VxWidgets::Point& click, VxPane*, bool contextual)
{
    if (contextual) {
        DropHandles();
        return true;
    }
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!object || !Pane3D())
        return false;
    // Handles placed on another sub-layer hold that sub-layer's points: dragging one would lay
    // its depths over this one.
    if (m_pending && !HandlesOn(object))
        DropHandles();
    DragRecord record;
    record.matrix = MatrixToSubLayer(object);
    const VxPoint<double> local = PaneLocal(click);
    // With no handles pending, the press starts a segment: both handles begin at the pressed
    // surface point and the second follows the pointer. depthDrag keeps its default of false, so
    // this drag slides along the surface and leaves the depth map alone.
    if (!m_pending) {
        VxPoint<double> p;
        if (!GetPointOnImage(local, 0, p, &record.matrix, false))
            return false;
        const VxPoint3d<double> s = object->GetSurface().ImageToSurface(p);
        m_handleA = std::make_shared<GenericDataHandle>(object, kHandleRadius);
        m_handleB = std::make_shared<GenericDataHandle>(object, kHandleRadius);
        for (const auto& handle : {m_handleA, m_handleB}) {
            handle->SetPoint(s);
            handle->SetHandleActive(true, VxDataHandle::kNoHandleFlags);
        }
        m_pending = true;
        record.handle = m_handleB.get();
        record.normal = VxPoint3d<double>(0, 0, 1);
        record.pressPoint = s;
        return Drag(click, object, record);
    }
    DepthToolView* view = View();
    // Of two overlapping markers the nearer one is taken.
    GenericDataHandle* picked = nullptr;
    double nearest = 0;
    // The second handle is tried first and a later one must be strictly nearer, so on equal
    // distance the second handle wins.
    for (GenericDataHandle* handle : {m_handleB.get(), m_handleA.get()}) {
        VxPoint<double> at;
        if (!handle || !handle->IsHit(view, &record.matrix, local) ||
            !view->DepthProject(handle->GetPoint(), &record.matrix, at))
            continue;
        const double distance = std::hypot(at.x - local.x, at.y - local.y);
        if (!picked || distance < nearest) {
            picked = handle;
            nearest = distance;
        }
    }
    if (!picked)
        return false;
    record.handle = picked;
    record.normal = picked->GetTrackNorm(view, &record.matrix);
    // The axis facing the viewer selects the drag: (1,0,0) and (0,1,0) have z no larger than x and
    // y, so the handle moves in depth; (0,0,1) fails the test, so it moves over the surface.
    record.depthDrag = record.normal.z <= record.normal.x && record.normal.z <= record.normal.y;
    record.pressPoint = picked->GetPoint();
    return Drag(click, object, record);
}

bool DepthPlaneTool::TrackedMouseMoved(VxPoint<long> point,
                                       MouseTracker::MouseTrackingOperation operation,
                                       MouseTracker*, MouseTracker::TrackCallBackInfo*,
                                       MouseTracker::TrackKeysDownInfo)
{
    DepthObject* object = GetLayer() ? GetLayer()->GetWorkingDepthObject() : nullptr;
    if (!m_record || !object)
        return true;
    // Cleared on the press, before the first TakeIn, so the modified area covers this drag alone.
    if (operation == MouseTracker::kTrackPress)
        ResetModifiedArea();
    SetTrackingStep(operation);
    SurfaceObject& surface = object->GetSurface();
    const VxPoint<double> at(double(point.x), double(point.y));
    if (!m_record->depthDrag) {
        VxPoint<double> p;
        // When the pointer leaves the image the handle keeps its last valid point.
        if (GetPointOnImage(at, 0, p, &m_record->matrix, false))
            m_record->handle->SetPoint(surface.ImageToSurface(p));
        RedrawPane();
        return true;
    }
    VxPoint3d<double> q;
    if (!PointOnPlane(at, m_record->pressPoint, m_record->normal, &m_record->matrix, q))
        return true;
    const VxPoint3d<double> press = surface.AntiProjectedToUniform(m_record->pressPoint);
    const VxPoint3d<double> moved = surface.AntiProjectedToUniform(q);
    // Only the depth comes from the pointer; x and y stay those of the press in uniform
    // coordinates. Pressed at (3,4,10) with the pointer now at (7,4,25), the handle goes to
    // (3,4,25).
    m_record->handle->SetPoint(
        surface.UniformToAntiProjected(VxPoint3d<double>(press.x, press.y, moved.z)));
    TakeIn(UpdateDepthMap());
    RedrawPane();
    return true;
}

VxRect<long> DepthPlaneTool::UpdateDepthMap()
{
    GraphicalObject2DTo3D* layer;
    DepthObject* object;
    SurfaceObject* surface;
    boost::shared_ptr<VxImage> mask;
    if (!GetDataForDepthUpdate(layer, object, surface, mask) || !m_handleA || !m_handleB)
        return VxRect<long>(-1, -1, -1, -1);
    DepthMap& live = *m_liveDepthMap;
    const DepthMap& saved = *m_savedDepthMap;
    const int32_t w = live.GetWidth();
    const int32_t h = live.GetHeight();
    const VxRect<long> all(0, 0, w, h);
    const VxPoint<double> a = surface->SurfaceToImage(m_handleA->GetPoint());
    const VxPoint<double> b = surface->SurfaceToImage(m_handleB->GetPoint());
    // Direction and length come from the rounded pixels, so a segment shorter than a pixel can end
    // up with length zero and must be caught before the divisions below.
    const long ax = Nearest(a.x), ay = Nearest(a.y);
    const long bx = Nearest(b.x), by = Nearest(b.y);
    const double dx = double(bx - ax), dy = double(by - ay);
    const double length = std::sqrt(dx * dx + dy * dy);
    // The test is written negated so that a NaN length takes this branch too.
    if (!(length > 0.0)) {
        // No direction to lay a ramp along: whatever this drag wrote goes back.
        if (ModifiedAreaEmpty())
            return VxRect<long>(0, 0, 0, 0);
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(&live.Pixel(0, y), &saved.Pixel(0, y),
                        size_t(w) * sizeof(IntensityPix<float>));
        SurfaceUpdated(surface, all);
        return all;
    }
    const double c = dx / length, s = dy / length;
    // A handle may round to a pixel just outside the map, for example x = w, so the lookup is held
    // to the nearest edge pixel.
    auto savedAt = [&](long x, long y) {
        return double(saved
                          .Pixel(int32_t(std::clamp(x, 0L, long(w) - 1)),
                                 int32_t(std::clamp(y, 0L, long(h) - 1)))
                          .v);
    };
    // Each end's offset is the handle's depth minus the saved depth beneath it. An end still lying
    // on the saved surface gives 0, so the ramp leaves the map unchanged there.
    const double dA = surface->AntiProjectedToUniform(m_handleA->GetPoint()).z - savedAt(ax, ay);
    const double dB = surface->AntiProjectedToUniform(m_handleB->GetPoint()).z - savedAt(bx, by);
    const double lo = std::min(dA, dB), hi = std::max(dA, dB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // t is the pixel's position projected onto the segment, 0 at the first handle and 1 at
            // the second. With handles at x 10 and 110 on one row and offsets 0 and 8, a pixel at
            // x 60 has t 0.5 and offset 4; at x 200, t is 1.9 and 15.2 is clamped to 8. Across the
            // segment t does not change.
            const double t = ((x - a.x) * c + (y - a.y) * s) / length;
            double offset = std::clamp((1 - t) * dA + t * dB, lo, hi);
            if (mask)
                offset *= MaskAt(mask.get(), x, y) / 255.0;
            const float old = saved.Pixel(x, y).v;
            live.Pixel(x, y).v = ClampDepth(old + offset, old);
        }
    SurfaceUpdated(surface, all);
    return all;
}

void DepthPlaneTool::Draw(VxOpenGLContext* context)
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    if (!m_pending || !object || !HandlesOn(object))
        return;
    SurfaceObject& surface = object->GetSurface();
    VxMatrix4x4 placed = MatrixToSubLayer(object);
    placed.Transpose();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixd(placed.Data());
    // Saved inside the pushed matrix and restored before the handles are drawn, so the line
    // widths, colours and disabled tests used here do not reach them.
    glPushAttrib(GL_LINE_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor3d(1, 1, 1);
    glLineWidth(2);
    glBegin(GL_LINES);
    Vertex(m_handleA->GetPoint());
    Vertex(m_handleB->GetPoint());
    glEnd();
    if (GetCurrentModifiers() & kShiftKey) {
        const VxPoint<double> a = surface.SurfaceToImage(m_handleA->GetPoint());
        const VxPoint<double> b = surface.SurfaceToImage(m_handleB->GetPoint());
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length > 0) {
            // The unit vector at right angles to the segment in map pixels: from (0,0) to (30,40)
            // the length is 50 and n is (-0.8, 0.6). The length check above keeps this from
            // dividing by zero.
            const VxPoint<double> n(-(b.y - a.y) / length, (b.x - a.x) / length);
            glEnable(GL_DEPTH_TEST);
            for (const VxPoint<double>& end : {a, b}) {
                glBegin(GL_LINE_STRIP);
                // A hundred points, 3 map pixels apart, run from 150 pixels on one side of the
                // handle to 147 on the other. Each is put on the surface separately, so the line
                // follows the relief, and the depth test lets nearer parts cover it.
                for (int k = -50; k < 50; ++k)
                    Vertex(surface.ImageToSurface(
                        VxPoint<double>(end.x + k * 3 * n.x, end.y + k * 3 * n.y)));
                glEnd();
            }
            glDisable(GL_DEPTH_TEST);
        }
    }
    if (m_record) {
        const VxPoint3d<double> c = m_record->handle->GetPoint();
        glLineWidth(1);
        // The guides show where the handle can go: one line along z for a depth drag, otherwise
        // one along x and one along y.
        if (m_record->depthDrag) {
            GuideLine(c, VxPoint3d<double>(0, 0, 1), 0, 0, 0.5);
        } else {
            GuideLine(c, VxPoint3d<double>(1, 0, 0), 0.5, 0, 0);
            GuideLine(c, VxPoint3d<double>(0, 1, 0), 0, 0.5, 0);
        }
    }
    glPopAttrib();
    const int frame = Pane3D() ? Pane3D()->GetView() : 0;
    // Drawn before glPopMatrix, because the handles rely on the sub-layer placement still being on
    // the modelview stack.
    m_handleA->Draw(context, frame);
    m_handleB->Draw(context, frame);
    glPopMatrix();
}
