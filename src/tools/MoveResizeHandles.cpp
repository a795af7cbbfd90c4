/*
 * Turns mouse drags on the selection's handles into translations and scalings, and draws the
 * handles with OpenGL. A press stores the starting state, and later calls convert the pointer to
 * data coordinates through the pane, change the object and notify the document's observers. Body
 * and depth handles work by increments from the last point. A bounds handle instead computes the
 * full factor since the press, takes back the factor of the step before and applies the new one.
 * BoundsHandle's Draw and its press both call ResetHandle first, because the handle's location
 * matrix depends on the object's current size.
 */
#include "tools/MoveResizeHandles.h"

#include "document/VxDocument.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/ToolPane.h"

#include <GL/glu.h>

#include <cmath>

namespace {

bool DataPoint(const VxPoint<long>& point, MouseTracker::TrackCallBackInfo* info,
               VxPoint3d<double>& data)
{
    // The cast is unchecked, so the run's user data must be a ToolPane or null. With null the
    // handles do nothing for that event.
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
    // The hint lives on the stack, so observers can use it during the call below but must not keep
    // its address.
    UpdateHint hint(handle, handle->GetDataObject(), nullptr, UpdateHint::kInteractiveValuesSubType,
                    UpdateHint::kChanged);
    document->UpdateAllObservers(&hint);
}

// Handles draw only where the pane shows the picture plane.
constexpr long kViewModeFlag = 2;
constexpr GLbitfield kBodyAttributes = 0x108;
constexpr GLbitfield kBoundsAttributes = 0x10C;
constexpr int kBoundsHalfSize = 4;
constexpr int kConeSlices = 20;

bool InViewMode(VxOpenGLContext* context)
{
    return context && context->IsModeBitSet(kViewModeFlag);
}

VxPoint3d<double> Centre(const VxCube<double>& k)
{
    return VxPoint3d<double>((k.left + k.right) * 0.5, (k.top + k.bottom) * 0.5,
                             (k.back + k.front) * 0.5);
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
    // Storing the point at every step makes the shifts increments: a press at 10 and moves to 13
    // and 15 give 3 and 2, together 5.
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
    // Only the change in z counts here. Sideways movement is still stored with the point but does
    // not move the object.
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
    // The translation is an offset from the cube's centre, which Draw adds. For a cube from 0 to
    // 100, horizontal 1 gives an offset of 50 from the centre at 50 and puts the handle at 100.
    m.Translate(m_horizontal * (k.right - k.left) * 0.5, m_vertical * (k.bottom - k.top) * 0.5, 0,
                false);
    SetLocationMatrix(m);
}

short BoundsHandle::GetCursorID() const
{
    // Opposite corners share a cursor, while the four edge midpoints have one each. The centre,
    // which has no handle, gives 0.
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
        // Factors of 1 make the first step's undoing scale below a no-op.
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
        // The matrix of the moment of the press is kept for the whole drag. Pointer positions are
        // thus measured in a frame that the scaling in progress does not change; with the current
        // matrix each step would feed back into the next.
        m_inversePress = GraphicalObject::GetMatrixBetweenLevels(container, m_dataObject, view);
        m_inversePress.Inverse();
        const VxPoint3d<double> local = m_inversePress * p;
        // The distance from the pointer to the handle's centre is kept and added back later, so
        // the object does not jump when the press is off centre.
        m_grabX = q.x - local.x;
        m_grabY = q.y - local.y;
        return true;
    }
    const VxPoint3d<double> local = m_inversePress * p;
    const double px = local.x + m_grabX;
    const double py = local.y + m_grabY;
    // The new side length is measured from the opposite edge, taking the cube to start at 0. For a
    // width of 100, the right handle at 150 gives 150, and the left handle at -50 gives -(-50 -
    // 100) = 150, a factor of 1.5 both times. A direction the handle does not control keeps its
    // press size, hence factor 1.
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
    // The fixed point is the opposite edge or corner: x is 0 for the right handle, the full width
    // for the left one and half of it for a middle one. It is worked out afresh at every step,
    // from the object as the last step left it, and given in the container's coordinates.
    const VxPoint3d<double> anchor = m * VxPoint3d<double>((1 - h) * (k.right - k.left) * 0.5,
                                                           (1 - v) * (k.bottom - k.top) * 0.5, 0);
    // The previous factor is taken back before the new one is applied, because factors count from
    // the press. After 1.5, a new 1.2 must end at 1.2; without this line the object would reach
    // 1.8.
    m_dataObject->GraphicalObjectScaled(anchor, 1 / m_previousX, 1 / m_previousY, 1.0);
    m_dataObject->GraphicalObjectScaled(anchor, sx, sy, 1.0);
    m_previousX = sx;
    m_previousY = sy;
    NotifyMoved(this);
    return true;
}

void BodyHandle::Draw(VxOpenGLContext* context, int view)
{
    if (!InViewMode(context))
        return;
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    // The name lets OpenGL's selection mode report this handle as the one hit; in ordinary
    // rendering the name stack is ignored.
    glPushName(GLuint(GetGraphicalObjectID()));
    glPushAttrib(kBodyAttributes);
    // Keeps the picture's own depth values from hiding the outline.
    glDisable(GL_DEPTH_TEST);
    const VxCube<double> k = m_dataObject->GetRelativeCubeInSelfCoordinates(view);
    glPolygonMode(GL_FRONT_AND_BACK, PickablePolygonMode());
    glColor4d(0, 0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3d(k.left, k.top, 0);
    glVertex3d(k.right, k.top, 0);
    glVertex3d(k.right, k.bottom, 0);
    glVertex3d(k.left, k.bottom, 0);
    glEnd();
    glPopAttrib();
    glPopName();
}

void BoundsHandle::Draw(VxOpenGLContext* context, int view)
{
    if (!InViewMode(context))
        return;
    glPushName(GLuint(GetGraphicalObjectID()));
    glPushAttrib(kBoundsAttributes);
    glDisable(GL_DEPTH_TEST);
    glColor4d(0, 0, 0, 1);
    glLineWidth(1);
    // Has to run before GetLocationMatrix below, or the square would appear where the object's
    // edge was at an earlier size.
    ResetHandle(view);
    const VxPoint3d<double> centre = Centre(m_dataObject->GetRelativeCubeInSelfCoordinates(view));
    glPolygonMode(GL_FRONT_AND_BACK, PickablePolygonMode());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Our matrices are stored by rows and the library reads by columns: it gets the transpose.
    VxMatrix4x4 placed = GetLocationMatrix(view);
    placed.Transpose();
    glMultMatrixd(placed.Data());
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    // The half size is in pixels, so the square stays 8 pixels wide at any zoom. MoveResizeTool's
    // hit test for the cursor uses the same half size.
    context->DrawPixelRectAroundDataCenter(centre, kBoundsHalfSize);
    glPopMatrix();
    glPopAttrib();
    glPopName();
}

double DepthHandle::ArrowScale(double ownerWidth, double zoomFactor)
{
    // The two branches nearly meet at the limit: 15 / 16.6 is about 0.904, against the fixed 0.9.
    // An owner 8.3 wide gives 0.5, which a zoom factor of 2 turns into 0.25.
    const double s = ownerWidth <= 15.0 ? ownerWidth / 16.6 : 0.9;
    // A pane without a size has no zoom factor yet: draw at the unzoomed size.
    return zoomFactor > 0 && std::isfinite(zoomFactor) ? s / zoomFactor : s;
}

void DepthHandle::InitLighting(double r, double g, double b)
{
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat ambient[] = {0.75f, 0.3f, 0.0f, 1.0f};
    const GLfloat diffuse[] = {GLfloat(r), GLfloat(g), GLfloat(b), 1.0f};
    const GLfloat specular[] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 25);
    const GLfloat light[] = {0.15f, 0.15f, 0.15f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light);
    // Normals are brought back to unit length after the view's scaling, which would otherwise
    // change the brightness of the cones.
    glEnable(GL_NORMALIZE);
}

void DepthHandle::Draw(VxOpenGLContext* context, int view)
{
    // Set ahead of the return for an empty cube, so WasDrawn tells that Draw was called, not that
    // arrows appeared.
    m_drawn = true;
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    const VxCube<double> k = m_dataObject->GetRelativeBoundingCube(view);
    // Both sides must be zero to skip the drawing; a selection that is just a line still gets its
    // arrows.
    if (k.right - k.left == 0 && k.bottom - k.top == 0)
        return;
    const VxPoint3d<double> c = Centre(k);
    glPushName(GLuint(GetGraphicalObjectID()));
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    VxSelectionOwner* owner = m_dataObject->GetSelectionOwner();
    // The arrow size follows the owner's width, not the selection's, so small and large selections
    // in the same owner get equal arrows. The selection's own cube stands in when there is no
    // owner.
    const VxCube<double> ownerCube = owner ? owner->GetRelativeBoundingCube(view) : k;
    const double s = ArrowScale(ownerCube.right - ownerCube.left, m_zoomFactor);
    // Each shaft is 3.5 * s long and its cone adds 1.5 * s, so a tip lies 5 * s from the centre,
    // or 4.5 for s = 0.9.
    const VxPoint3d<double> p1(c.x, c.y, c.z + 3.5 * s);
    const VxPoint3d<double> p2(c.x, c.y, c.z - 3.5 * s);
    glEnable(GL_LIGHTING);
    glColor4d(0, 0, 0, 1);
    if (context) {
        context->DrawLine(c, p1, 1);
        context->DrawLine(c, p2, 1);
    }
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    GLUquadric* quadric = gluNewQuadric();
    InitLighting(0.75, 0.3, 0.0);
    // No matrix is pushed here: the opposite translation after the cone restores the origin, so
    // the two must stay exact counterparts.
    glTranslated(p1.x, p1.y, p1.z);
    gluCylinder(quadric, 0.5 * s, 0, 1.5 * s, kConeSlices, kConeSlices);
    glTranslated(-p1.x, -p1.y, -p1.z);
    InitLighting(0.3, 0.75, 0.0);
    // gluCylinder builds towards positive z, so this cone starts at its tip, 1.5 * s below the
    // shaft's end, and widens up to it.
    glTranslated(p2.x, p2.y, p2.z - 1.5 * s);
    gluCylinder(quadric, 0, 0.5 * s, 1.5 * s, kConeSlices, kConeSlices);
    glTranslated(-p2.x, -p2.y, -(p2.z - 1.5 * s));
    gluDeleteQuadric(quadric);
    glColor4d(1, 1, 1, 1);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glPopName();
}
