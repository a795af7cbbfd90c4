/*
 * Turns mouse sweeps around a selection's centre into rotations, and replays a recorded rotation
 * for undo and redo. A press stores the pointer's offset from the centre and the current angles; a
 * later event measures the signed angle since the previous offset, adds it to the angle of the
 * chosen axis and hands the selection the posture before and after. The handle then holds the
 * angles and matrices of the start and the end of the drag. The undo record works on its own copy
 * of the selection and makes the same call with the two matrices in either order.
 */
#include "tools/RotateHandles.h"

#include "document/VxDocument.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/ToolPane.h"

#include <GL/glu.h>

#include <cmath>

namespace {

// Handles draw only where the pane shows the picture plane.
constexpr long kViewModeFlag = 2;
constexpr GLbitfield kHandleAttributes = 0x10C;
constexpr double kPickHalfPixels = 10.0;
constexpr double kBallPixels = 4.0;
constexpr int kBallSlices = 4;

VxPoint3d<double> Centre(const VxCube<double>& k)
{
    return VxPoint3d<double>((k.left + k.right) * 0.5, (k.top + k.bottom) * 0.5,
                             (k.back + k.front) * 0.5);
}

// Returns a reference so the caller can add to the angle in place. Any axis other than 0 or 1
// falls through to z.
double& Angle(VxPoint3d<double>& angles, VxAxis axis)
{
    return axis == kXAxis ? angles.x : axis == kYAxis ? angles.y : angles.z;
}

} // namespace

// Rotations about different axes do not commute, so the order of the three calls is part of what
// the angles mean. Changing the order or a sign would turn the same stored angles into another
// posture.
VxMatrix4x4 RotationPosture(const VxPoint3d<double>& rad)
{
    VxMatrix4x4 m;
    m.RotateAroundYAxis(-rad.y, true);
    m.RotateAroundXAxis(-rad.x, true);
    m.RotateAroundZAxis(-rad.z, true);
    return m;
}

// --- RotateHandle ----------------------------------------------------------------------------

RotateHandle::RotateHandle(GraphicalObject* object, Position horizontal, Position vertical)
    : VxDataHandle(object), m_horizontal(horizontal), m_vertical(vertical)
{}

// Hands back a copy, so two calls in one argument list give two separate matrices; the member
// keeps just the latest one.
VxMatrix4x4 RotateHandle::Posture2Matrix(const VxPoint3d<double>& rad)
{
    m_postureMatrix = RotationPosture(rad);
    return m_postureMatrix;
}

void RotateHandle::ResetHandle(int view)
{
    const VxCube<double> k = m_dataObject->GetRelativeCubeInSelfCoordinates(view);
    VxMatrix4x4 m;
    // An offset from the middle of the cube, not a corner position: on a cube 100 wide and 60
    // high, the handle (-1, 1) moves by (-50, 30). Draw adds the centre itself when it lays out
    // the square.
    m.Translate(m_horizontal * (k.right - k.left) * 0.5, m_vertical * (k.bottom - k.top) * 0.5, 0,
                false);
    SetLocationMatrix(m);
}

void RotateHandle::Draw(VxOpenGLContext* context, int view)
{
    if (!context || !context->IsModeBitSet(kViewModeFlag))
        return;
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    glPushName(GLuint(GetGraphicalObjectID()));
    glPushAttrib(kHandleAttributes | GL_COLOR_BUFFER_BIT);
    glLineWidth(1);
    // Placed again at each draw, so the handle follows a cube that has changed since the last one.
    ResetHandle(view);
    const VxPoint3d<double> c = Centre(m_dataObject->GetRelativeCubeInSelfCoordinates(view));
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Stored by rows, read by columns: the library gets the transpose.
    VxMatrix4x4 placed = GetLocationMatrix(view);
    placed.Transpose();
    glMultMatrixd(placed.Data());
    // Ten context pixels across and down, turned into data units at the centre. The corners are
    // the centre plus or minus u and v, so the square's size comes from pixels and not from the
    // size of the selection.
    const VxPoint3d<double> u =
        context->Context2DataScale(VxSize<double>(kPickHalfPixels, 0), c, nullptr);
    const VxPoint3d<double> v =
        context->Context2DataScale(VxSize<double>(0, kPickHalfPixels), c, nullptr);
    glDisable(GL_DEPTH_TEST);
    // Only for picking: a clear colour alone would still paint black where blending is off.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glColor4d(0, 0, 0, 0);
    glBegin(GL_QUADS);
    glVertex3d(c.x - u.x - v.x, c.y - u.y - v.y, c.z - u.z - v.z);
    glVertex3d(c.x + u.x - v.x, c.y + u.y - v.y, c.z + u.z - v.z);
    glVertex3d(c.x + u.x + v.x, c.y + u.y + v.y, c.z + u.z + v.z);
    glVertex3d(c.x - u.x + v.x, c.y - u.y + v.y, c.z - u.z + v.z);
    glEnd();
    glPopMatrix();
    glPopAttrib();
    glPopName();
}

bool RotateHandle::TrackedMouseMoved(VxPoint<long> point,
                                     MouseTracker::MouseTrackingOperation operation, MouseTracker*,
                                     MouseTracker::TrackCallBackInfo* info,
                                     MouseTracker::TrackKeysDownInfo)
{
    auto* pane = info ? static_cast<ToolPane*>(info->userData) : nullptr;
    auto* selection = dynamic_cast<VxCubeSelection*>(m_dataObject);
    if (!pane || !selection)
        return true;
    const int view = selection->m_workingView;
    const VxPoint3d<double> centre = Centre(selection->GetRelativeBoundingCube(view));
    const VxPoint3d<double> p = pane->PaneToData(point);
    const VxPoint3d<double> c(p.x - centre.x, p.y - centre.y, p.z - centre.z);
    // The press only records where the drag starts; nothing turns yet. Old and new start out
    // equal, so a press with no further events leaves a record of no change.
    if (operation == MouseTracker::kTrackPress) {
        m_start = c;
        m_oldAngles = selection->GetLastRotationValuesRad();
        m_oldMatrix = Posture2Matrix(m_oldAngles);
        m_newAngles = m_oldAngles;
        m_newMatrix = m_oldMatrix;
        return true;
    }
    // The length of the cross product and the dot product give an angle from 0 to pi that does not
    // depend on how far the pointer is from the centre. The sign comes from the z part alone: from
    // (10, 0, 0) to (0, 10, 0) the test below yields -100, so theta stays +pi/2, and the way back
    // gives -pi/2.
    const VxPoint3d<double>& s = m_start;
    const double crossX = s.y * c.z - s.z * c.y;
    const double crossY = s.z * c.x - s.x * c.z;
    const double crossZ = s.x * c.y - s.y * c.x;
    const double cross = std::sqrt(crossX * crossX + crossY * crossY + crossZ * crossZ);
    double theta = std::atan2(cross, s.x * c.x + s.y * c.y + s.z * c.z);
    // Pane y points down, so a clockwise sweep on screen has a negative z cross product.
    if (s.y * c.x - s.x * c.y >= 0)
        theta = -theta;
    // Read from the selection at each event, not from m_oldAngles, because the previous event has
    // already stored its result there.
    const VxPoint3d<double> r = selection->GetLastRotationValuesRad();
    VxPoint3d<double> n = r;
    Angle(n, m_axis) += theta;
    selection->SetNewRotation(Posture2Matrix(r), Posture2Matrix(n), view);
    selection->SetLastRotationValuesRad(n);
    if (VxDocument* document = GetDocument()) {
        UpdateHint hint(nullptr, selection, nullptr, UpdateHint::kInteractiveValuesSubType,
                        UpdateHint::kChanged);
        document->UpdateAllObservers(&hint);
    }
    if (operation == MouseTracker::kTrackEnd) {
        m_newAngles = n;
        m_newMatrix = Posture2Matrix(n);
    }
    // The next sweep is measured from here, so a drag can pass half a turn: three steps of 100
    // degrees add up to 300, where one measurement from the press could give no more than 180.
    m_start = c;
    return true;
}

// --- RotationCenterHandle --------------------------------------------------------------------

void RotationCenterHandle::ResetHandle(int view)
{
    const VxPoint3d<double> c = Centre(m_dataObject->GetRelativeBoundingCube(view));
    VxMatrix4x4 m;
    m.Translate(c.x, c.y, c.z, false);
    SetLocationMatrix(m);
}

void RotationCenterHandle::Draw(VxOpenGLContext* context, int view)
{
    if (!context)
        return;
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    glPushName(GLuint(GetGraphicalObjectID()));
    glPushAttrib(kHandleAttributes);
    glColor3d(1, 0, 0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const VxCube<double> k = m_dataObject->GetRelativeCubeInSelfCoordinates(view);
    const VxPoint3d<double> r = context->Context2DataScale(VxSize<double>(kBallPixels, 0),
                                                           VxPoint3d<double>(0, 0, 0), nullptr);
    // The length of a four-pixel step in data units, whichever way that step points in space.
    const double radius = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // At the middle of the cube wherever it lies: half its extent alone is the middle only
    // for a cube that starts at the origin.
    const VxPoint3d<double> c = Centre(k);
    glTranslated(c.x, c.y, c.z);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // With no quadric the ball is left out, but the matrix, attribute and name stacks are still
    // popped below.
    if (GLUquadric* quadric = gluNewQuadric()) {
        gluQuadricDrawStyle(quadric, GLU_LINE);
        gluSphere(quadric, radius, kBallSlices, kBallSlices);
        gluDeleteQuadric(quadric);
    }
    glPopMatrix();
    glPopAttrib();
    glPopName();
    m_drawn = true;
}

// --- SwitchRotationTransformationAction ------------------------------------------------------

SwitchRotationTransformationAction::SwitchRotationTransformationAction(
    tstring undoName, tstring redoName, VxCubeSelection* selection, VxSelectionOwner* owner,
    const VxPoint3d<double>& oldRad, const VxMatrix4x4& oldMatrix, const VxPoint3d<double>& newRad,
    const VxMatrix4x4& newMatrix, int view)
    : Action(std::move(undoName), std::move(redoName)),
      m_selection(new VxCubeSelection(*selection)),
      m_owner(owner),
      m_oldRad(oldRad),
      m_newRad(newRad),
      m_oldMatrix(oldMatrix),
      m_newMatrix(newMatrix),
      m_view(view)
{
    // The copy must work in the view the rotation was made in, whatever view the original had at
    // the time.
    m_selection->m_workingView = view;
}

SwitchRotationTransformationAction::~SwitchRotationTransformationAction()
{
    delete m_selection;
}

// Writes the angles only to the first object, and only when it is a layer or an effect; an empty
// selection is left alone.
void SwitchRotationTransformationAction::SetLastRotationValuesRad(const VxPoint3d<double>& values)
{
    if (m_selection->GetNumberOfGraphicalObjects() == 0)
        return;
    GraphicalObject* first = m_selection->GetGraphicalObject(0);
    if (dynamic_cast<VxLayer*>(first) || dynamic_cast<VxEffect*>(first))
        first->SetLastRotationValuesRad(values);
}

// Shared by both directions. The objects are turned and the angles stored before observers hear of
// it, so they read the finished state.
void SwitchRotationTransformationAction::Apply(const VxMatrix4x4& from, const VxMatrix4x4& to,
                                               const VxPoint3d<double>& angles)
{
    m_selection->SetNewRotation(from, to, m_view);
    SetLastRotationValuesRad(angles);
    // The rotated objects become the owner's selection again, even if something else was selected
    // meanwhile.
    if (m_owner) {
        m_owner->ClearSelection();
        for (int i = 0; i < m_selection->GetNumberOfGraphicalObjects(); ++i)
            m_owner->AddToSelection(m_selection->GetGraphicalObject(i));
    }
    m_selection->PostTracking();
    if (VxDocument* document = m_selection->GetDocument()) {
        UpdateHint hint(nullptr, m_selection, nullptr, m_selection->GetUpdateSubType(),
                        UpdateHint::kChanged);
        document->UpdateAllObservers(&hint);
    }
}

void SwitchRotationTransformationAction::Do()
{
    Apply(m_oldMatrix, m_newMatrix, m_newRad);
}

void SwitchRotationTransformationAction::Undo()
{
    // The matrices swap places and the old angles go with them; matrix and angles must describe
    // the same posture.
    Apply(m_newMatrix, m_oldMatrix, m_oldRad);
}
