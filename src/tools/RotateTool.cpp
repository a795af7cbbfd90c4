/*
 * Turns the selection about one axis at a time and keeps the handles, the properties panel and the
 * drawn axis line in step with it. Input comes by three paths: a handle drag runs through DoClick,
 * the slider through StartSliding, NotifyChange and EndSliding in that order, and typed degrees
 * through InformSelectionOfChange. The angles live in the selection, in radians, while the tool
 * keeps m_postureMatrix for drawing the axis line. A finished rotation is added to the document as
 * an undo action after the selection has turned.
 */
#include "tools/RotateTool.h"

#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "foundation/VxMessageIds.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "tools/RotatePropertiesControlsPanel.h"
#include "tools/ToolPane.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

#include <cmath>
#include <numbers>

namespace {

// Half the side of a handle's square in pane pixels, so the pointer counts as on a handle within 5
// pixels of its projected centre.
constexpr double kHandleHalfPixels = 5.0;
// Alternate bits set, which makes the line one pixel on, one pixel off.
constexpr double kAxisStipple = 0xAAAA;

const tstring kUndoRotate = L"Undo Rotate";
const tstring kRedoRotate = L"Redo Rotate";

VxPoint3d<double> CubeCentre(const VxCube<double>& k)
{
    return VxPoint3d<double>((k.left + k.right) * 0.5, (k.top + k.bottom) * 0.5,
                             (k.back + k.front) * 0.5);
}

// Half open: low is inside and high is not, so two ranges that share a border never both claim a
// value.
bool Within(double value, double low, double high)
{
    return low <= value && value < high;
}

// Zoom and movement effects are not turned here.
bool RefusesRotation(GraphicalObject* object)
{
    return dynamic_cast<VxZoomEffect*>(object) || dynamic_cast<VxTranslationEffect*>(object);
}

} // namespace

RotateTool::RotateTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(ROTATE_SHAPE_STR);
    m_paletteGroup = 0;
}

// The panel holds a plain pointer to the tool and is shared with whoever received it from
// CreatePropertiesPanel, so it must be told to forget the tool before the tool lets go of it.
RotateTool::~RotateTool()
{
    m_handles.clear();
    // The properties window may keep the panel after the tool.
    if (m_panel)
        m_panel->ForgetTool();
    m_panel.reset();
}

// The panel owns the choice of axis. Until a panel exists the tool works about Z.
VxAxis RotateTool::CurrentAxis() const
{
    return m_panel ? m_panel->GetCurrentRotationAxis() : kZAxis;
}

// The panel offers only a toggle, so the state is tested first; an unconditional call would start
// a blink that was off.
void RotateTool::StopBlink()
{
    if (m_panel && m_panel->IsKPBlinking())
        m_panel->ToggleKPBlink();
}

// Wraps the current selection in a hint and sends it to the observers of the tool's own document,
// or of the owner's document when there is no lenticular one. Without a selection nothing is sent.
// The hint is a local, so it is valid only while the observers are being called.
void RotateTool::Notify(void* sender, void* data, int subType)
{
    VxCubeSelection* selection = Selection();
    if (!selection)
        return;
    UpdateHint hint(sender, selection, data, subType, UpdateHint::kChanged);
    if (LenticularImage* document = Document())
        static_cast<VxDocument*>(document)->UpdateAllObservers(&hint);
    else if (VxDocument* document = Owner()->GetDocument())
        document->UpdateAllObservers(&hint);
}

// Besides returning the matrix, this stores it as the tool's posture, which AxisLine uses to turn
// the drawn line. When several postures are computed in a row, the last call decides what is
// drawn.
VxMatrix4x4 RotateTool::Posture2Matrix(const VxPoint3d<double>& rad)
{
    m_postureMatrix = RotationPosture(rad);
    return m_postureMatrix;
}

bool RotateTool::CanBeActivated()
{
    return Document() != nullptr;
}

// Each activation starts again at Z, with the fields and slider loaded from the angles stored in
// the selection. Without a pane even the base class is not activated.
void RotateTool::Activate()
{
    if (!m_pane)
        return;
    Tool::Activate();
    if (m_panel) {
        m_panel->SetCurrentRotationAxis(kZAxis);
        m_panel->ResetValuesAndSlider(GetLastRotationValuesRad());
    }
    m_pane->RefreshPane();
}

void RotateTool::Deactivate()
{
    Tool::Deactivate();
    m_handles.clear();
    if (Document())
        m_pane->RefreshPane();
}

std::shared_ptr<ControlsPanel> RotateTool::CreatePropertiesPanel(UIContainer* container,
                                                                 const VxRect<long>& bounds,
                                                                 int32_t controlId)
{
    m_panel = std::make_shared<RotatePropertiesControlsPanel>(container, bounds, controlId, this);
    m_panel->Create();
    return m_panel;
}

// Zero angles stand for "no selection", so callers need no check of their own.
VxPoint3d<double> RotateTool::GetLastRotationValuesRad()
{
    VxCubeSelection* selection = Selection();
    return selection ? selection->GetLastRotationValuesRad() : VxPoint3d<double>(0, 0, 0);
}

void RotateTool::SetLastRotationValuesRad(const VxPoint3d<double>& rad)
{
    if (VxCubeSelection* selection = Selection())
        selection->SetLastRotationValuesRad(rad);
}

// Rebuilds the handles for the current selection. The old ones go first, even when there is no
// selection or an empty one, so the tool then has no handles and Draw does nothing.
void RotateTool::Regenerate()
{
    m_handles.clear();
    VxCubeSelection* selection = Selection();
    if (!selection)
        return;
    StopBlink();
    if (selection->GetNumberOfGraphicalObjects() == 0)
        return;
    for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i) {
        auto* effect = dynamic_cast<VxRotationEffect*>(selection->GetGraphicalObject(i));
        if (effect)
            effect->SetAxis(CurrentAxis());
        // The panel counts key points from 1: index 0 is shown as 1. Anything that is not a
        // rotation effect passes -1, which the panel shows as its "none" text. With several
        // objects selected, the last one decides what is shown.
        if (m_panel)
            m_panel->SetEditedKeyPoint(effect ? effect->GetIndexOfSelectedKeyPoint() + 1 : -1);
    }
    selection->m_workingView = View();
    // The four corners, then the four edge middles. The pair (0, 0) is left out because the centre
    // has its own handle, added below.
    const std::pair<int, int> places[] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1},
                                          {-1, 0},  {0, -1}, {1, 0},  {0, 1}};
    for (const auto& [h, v] : places)
        m_handles.push_back(std::make_shared<RotateHandle>(selection, h, v));
    auto centre = std::make_shared<RotationCenterHandle>(selection);
    centre->SetAxis(CurrentAxis());
    m_handles.push_back(centre);
    selection->Regenerate(true);
}

// Shows the selection's stored radians as degrees, for example pi / 2 as 90, and sets the slider
// to the angle of the current axis only.
void RotateTool::UpdatePanel()
{
    if (!m_panel || !Owner())
        return;
    const VxPoint3d<double> rad = GetLastRotationValuesRad();
    const double x = rad.x * 180 / std::numbers::pi;
    const double y = rad.y * 180 / std::numbers::pi;
    const double z = rad.z * 180 / std::numbers::pi;
    m_panel->SetDegreesInXTextBox(x);
    m_panel->SetDegreesInYTextBox(y);
    m_panel->SetDegreesInZTextBox(z);
    const VxAxis axis = CurrentAxis();
    m_panel->SetSliderValue(axis == kXAxis ? x : axis == kYAxis ? y : z);
}

// Remembers the angles at the start of a slide, read from the panel's fields. EndSliding uses them
// as the old side of the undo step, so this must run before NotifyChange begins to change the
// selection.
void RotateTool::StartSliding()
{
    if (!m_panel)
        return;
    const double toRad = std::numbers::pi / 180;
    m_lastRotationRad = VxPoint3d<double>(m_panel->GetDegreesFromXTextBox() * toRad,
                                          m_panel->GetDegreesFromYTextBox() * toRad,
                                          m_panel->GetDegreesFromZTextBox() * toRad);
}

// One live step of the slider: turns the selection and tells the observers, but records nothing.
// The loop looks at the objects before anything turns, so a single one that cannot be rotated
// stops the step for the whole selection.
void RotateTool::NotifyChange()
{
    VxCubeSelection* selection = Selection();
    if (!Document() || !selection || !m_panel)
        return;
    for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i) {
        GraphicalObject* object = selection->GetGraphicalObject(i);
        if (RefusesRotation(object))
            return;
        if (auto* effect = dynamic_cast<VxEffect*>(object);
            effect && !effect->GetSelectedKeyPoint()) {
            // A slide calls this many times. Toggling only when the blink is off keeps it running
            // instead of switching it on and off with each move.
            if (!m_panel->IsKPBlinking())
                m_panel->ToggleKPBlink();
            return;
        }
        if (auto* rotation = dynamic_cast<VxRotationEffect*>(object))
            rotation->SetAxis(CurrentAxis());
    }
    StopBlink();
    // Only the current axis takes the slider's value; the other two angles are carried over. With
    // (30, 0, 45) degrees stored, Y chosen and the slider at 20, the new angles are (30, 20, 45).
    const VxPoint3d<double> oldRad = GetLastRotationValuesRad();
    VxPoint3d<double> newRad = oldRad;
    const double slider = m_panel->GetSliderValueDeg() * std::numbers::pi / 180;
    const VxAxis axis = CurrentAxis();
    (axis == kXAxis ? newRad.x : axis == kYAxis ? newRad.y : newRad.z) = slider;
    selection->SetNewRotation(Posture2Matrix(oldRad), Posture2Matrix(newRad), View());
    // The next step reads these angles as its old posture, so they have to be stored after every
    // turn.
    SetLastRotationValuesRad(newRad);
    Notify(nullptr, nullptr, UpdateHint::kInteractiveValuesSubType);
}

// Adds one undo step for a rotation that has already been applied. It needs both the document and
// the selection, and otherwise does nothing.
void RotateTool::Record(const VxPoint3d<double>& oldRad, const VxPoint3d<double>& newRad)
{
    LenticularImage* document = Document();
    VxCubeSelection* selection = Selection();
    if (!document || !selection)
        return;
    // Old first, new second: each call overwrites m_postureMatrix, and it has to end at the new
    // posture.
    const VxMatrix4x4 oldMatrix = Posture2Matrix(oldRad);
    const VxMatrix4x4 newMatrix = Posture2Matrix(newRad);
    // Recorded, not done: the selection has already turned. The undo position moves with
    // it, which is what marks the document as needing a save.
    document->AddAction(new SwitchRotationTransformationAction(kUndoRotate, kRedoRotate, selection,
                                                               document, oldRad, oldMatrix, newRad,
                                                               newMatrix, View()));
    selection->PostTracking();
}

// Records the whole slide as one step, from the angles kept by StartSliding to the slider's final
// value. A slide about Z from 30 through 31, 32 and so on to 50 is undone in one go, back to 30.
void RotateTool::EndSliding()
{
    if (!Pane3D() || !Document() || !m_panel)
        return;
    VxPoint3d<double> newRad = m_lastRotationRad;
    const double slider = m_panel->GetSliderValueDeg() * std::numbers::pi / 180;
    const VxAxis axis = CurrentAxis();
    (axis == kXAxis ? newRad.x : axis == kYAxis ? newRad.y : newRad.z) = slider;
    Record(m_lastRotationRad, newRad);
}

// A typed value has no separate start and end, so the turn, the stored angles, the notice and the
// undo step all happen here at once.
void RotateTool::InformSelectionOfChange(const VxPoint3d<double>& oldRad,
                                         const VxPoint3d<double>& newRad)
{
    VxCubeSelection* selection = Selection();
    if (!selection)
        return;
    if (selection->GetNumberOfGraphicalObjects() > 0)
        if (auto* effect = dynamic_cast<VxEffect*>(selection->GetGraphicalObject(0));
            effect && !effect->GetSelectedKeyPoint()) {
            if (m_panel)
                m_panel->ToggleKPBlink();
            return;
        }
    selection->SetNewRotation(Posture2Matrix(oldRad), Posture2Matrix(newRad), View());
    SetLastRotationValuesRad(newRad);
    Notify(nullptr, nullptr, selection->GetUpdateSubType());
    Record(oldRad, newRad);
}

// Only the centre handle needs the new axis right away; a rotate handle is given the current axis
// when it is pressed, in DoClick.
void RotateTool::UpdateCurrentRotationAxis()
{
    for (const auto& handle : m_handles)
        if (auto* centre = dynamic_cast<RotationCenterHandle*>(handle.get()))
            centre->SetAxis(CurrentAxis());
}

// Sends the same notice as DoClick does after selecting a layer, so the window regenerates the
// tool as well.
void RotateTool::AskRedraw()
{
    if (Document())
        Notify(this, nullptr, UpdateHint::kSelectionSubType);
}

// Handles a press from picking to the recorded undo step. The result is true only when a rotate
// handle was dragged and the drag was not cancelled; a press that merely changes the selection
// returns false.
bool RotateTool::DoClick(const VxWidgets::Point& point, VxPane*, bool)
{
    VxSelectionOwner* owner = Owner();
    ToolPane* pane = Pane3D();
    VxCubeSelection* selection = Selection();
    if (!owner || !pane || !selection)
        return false;
    for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i) {
        GraphicalObject* object = selection->GetGraphicalObject(i);
        if (RefusesRotation(object))
            return false;
        if (auto* effect = dynamic_cast<VxEffect*>(object);
            effect && !effect->GetSelectedKeyPoint()) {
            if (m_panel)
                m_panel->ToggleKPBlink();
            return false;
        }
    }
    StopBlink();

    GraphicalObject* hit = m_pane->GetShapeToTrack(point);
    if (!hit) {
        // A press on empty space clears the selection. The copy is made before the clearing so
        // that observers can still see what was selected; it lives on the stack and is gone once
        // Notify has returned.
        VxSelection snapshot(*selection);
        selection->ClearGraphicalObjects();
        Notify(this, &snapshot, UpdateHint::kSelectionSubType);
        return false;
    }
    auto* handle = dynamic_cast<VxDataHandle*>(hit);
    if (!handle) {
        // While an effect is being edited, a press on some other shape must not replace it with a
        // layer.
        if (selection->GetNumberOfGraphicalObjects() > 0 &&
            dynamic_cast<VxEffect*>(selection->GetGraphicalObject(0)))
            return false;
        // The hit may lie several containers deep, so the walk goes upwards until it meets a
        // layer.
        GraphicalObject* layer = hit->GetContainer();
        while (layer && !dynamic_cast<VxLayer*>(layer))
            layer = layer->GetContainer();
        selection->SetNewSelection(layer);
        // The window regenerates the tool on this notice: the new handles are there to pick.
        Notify(this, nullptr, UpdateHint::kSelectionSubType);
        // Picking again at the same point lets one press both select a layer and start turning it,
        // if a new handle lies under the pointer.
        handle = dynamic_cast<VxDataHandle*>(m_pane->GetShapeToTrack(point));
        if (!handle)
            return false;
        // The notice may have changed what the tool works on, so the pointer is fetched again
        // before it is used.
        selection = Selection();
    }
    auto* rotate = dynamic_cast<RotateHandle*>(handle);
    if (!rotate)
        return false;
    // Regenerate builds the rotate handles without an axis, and the user may have changed it
    // since, so it is set at the press.
    rotate->SetAxis(CurrentAxis());
    if (selection->GetNumberOfGraphicalObjects() > 0)
        if (auto* effect = dynamic_cast<VxRotationEffect*>(selection->GetGraphicalObject(0)))
            effect->SetAxis(CurrentAxis());
    rotate->m_dragView = View();
    const VxRect<long>& r = m_pane->GetPaneRect();
    const long result = pane->TrackDrag(rotate, VxPoint<long>(point.x, point.y), 0x401, &r);
    if (result == MouseTracker::kTrackResultCancelled) {
        // Escape gives the selection back its posture at the press; nothing is recorded.
        selection->SetNewRotation(RotationPosture(selection->GetLastRotationValuesRad()),
                                  rotate->GetOldMatrix(), selection->m_workingView);
        // This comes after the turn back, because that call reads the stored angles as the posture
        // to turn from. Restoring them earlier would make both postures the same.
        selection->SetLastRotationValuesRad(rotate->GetOldAngles());
        selection->PostTracking();
        m_postureMatrix = Posture2Matrix(rotate->GetOldAngles());
        Notify(nullptr, nullptr, selection->GetUpdateSubType());
        UpdatePanel();
        return false;
    }
    // The drag worked out its posture in the handle. The tool takes it over so that the axis line
    // matches the turned selection.
    m_postureMatrix = rotate->GetPostureMatrix();
    LenticularImage* document = Document();
    if (document && selection) {
        document->AddAction(new SwitchRotationTransformationAction(
            kUndoRotate, kRedoRotate, selection, document, rotate->GetOldAngles(),
            rotate->GetOldMatrix(), rotate->GetNewAngles(), rotate->GetNewMatrix(), View()));
        selection->PostTracking();
    }
    UpdatePanel();
    return true;
}

// Works in two stages: the point must lie on the small square round the handle's projected centre,
// and then its place within the selection's screen rectangle picks the cursor. A centre that
// cannot be projected counts as a miss.
int RotateTool::IsPointInsideHandle(const VxPoint<double>& point, RotateHandle* handle, int view,
                                    const VxRect<double>& screen)
{
    ToolPane* pane = Pane3D();
    VxCubeSelection* selection = Selection();
    if (!pane || !selection || !handle)
        return -1;
    handle->ResetHandle(view);
    const VxPoint3d<double> centre =
        GraphicalObject::GetMatrixBetweenLevels(m_pane->GetContent(), handle, view) *
        CubeCentre(selection->GetRelativeCubeInSelfCoordinates(view));
    VxPoint<double> at;
    if (!pane->ProjectFromLastFrame(centre, at))
        return -1;
    if (!Within(point.x, at.x - kHandleHalfPixels, at.x + kHandleHalfPixels) ||
        !Within(point.y, at.y - kHandleHalfPixels, at.y + kHandleHalfPixels))
        return -1;
    const double L = screen.left, T = screen.top, R = screen.right, B = screen.bottom;
    // A quarter of the size to each side gives bands half the width and height, which meet without
    // overlapping. For a rectangle from 0 to 200 across, the bands are -50 to 50, 150 to 250 and
    // 50 to 150. The rectangle must have left below right and top below bottom, or no band
    // matches.
    const double qx = (R - L) * 0.25, qy = (B - T) * 0.25;
    const double cx = (L + R) * 0.5, cy = (T + B) * 0.5;
    const double columns[3] = {L, R, cx};
    const double rows[3] = {T, cy, B};
    // Indexed by column, then row, and the columns run left, right, middle. In a rectangle 200
    // wide and 100 high the point (200, 50) falls in column 1, row 1, and gives 5015. The middle
    // of both has no cursor.
    const int ids[3][3] = {{5008, 5018, 5009}, {5006, 5015, 5007}, {5016, -1, 5017}};
    for (int c = 0; c < 3; ++c) {
        if (!Within(point.x, columns[c] - qx, columns[c] + qx))
            continue;
        for (int r = 0; r < 3; ++r)
            if (Within(point.y, rows[r] - qy, rows[r] + qy))
                return ids[c][r];
    }
    return -1;
}

// Projects two opposite corners of the selection's bounds to get its rectangle on the screen, then
// asks the rotate handles in turn. The first one that yields a resource cursor ends the search. An
// empty selection or a failed projection gives the arrow.
void RotateTool::SetMouseCursor(const VxWidgets::Point& point)
{
    VxCubeSelection* selection = Selection();
    ToolPane* pane = Pane3D();
    if (!selection)
        return;
    if (selection->GetNumberOfGraphicalObjects() == 0 || !pane) {
        VxSetThemeCursor(kArrowCursor);
        return;
    }
    const int view = View();
    const VxCube<double> k = selection->GetRelativeBoundingCube(view);
    const VxPoint3d<double> c = CubeCentre(k);
    const double w = k.right - k.left, h = k.bottom - k.top;
    VxPoint<double> a;
    VxPoint<double> b;
    if (!pane->ProjectFromLastFrame(VxPoint3d<double>(c.x - w / 2, c.y - h / 2, 0), a) ||
        !pane->ProjectFromLastFrame(VxPoint3d<double>(c.x + w / 2, c.y + h / 2, 0), b)) {
        VxSetThemeCursor(kArrowCursor);
        return;
    }
    const VxRect<double> screen(a.x, a.y, b.x, b.y);
    // Handle tests use coordinates relative to the pane, so its origin is taken off: with the
    // pane's left edge at 40, a pointer at 100 becomes 60.
    const VxPoint<double> local(std::round(point.x - double(m_pane->GetPaneRect().left)),
                                std::round(point.y - double(m_pane->GetPaneRect().top)));
    for (const auto& handle : m_handles) {
        auto* rotate = dynamic_cast<RotateHandle*>(handle.get());
        if (!rotate)
            continue;
        const int id = IsPointInsideHandle(local, rotate, view, screen);
        if (id > 127) {
            VxSetResourceCursor(id);
            return;
        }
        VxSetThemeCursor(id);
    }
    VxSetThemeCursor(kArrowCursor);
}

void RotateTool::Draw(VxOpenGLContext* context)
{
    VxCubeSelection* selection = Selection();
    if (!m_pane || !m_pane->GetContent() || !selection || m_handles.empty())
        return;
    const int view = View();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Stored by rows, read by columns: the library gets the transpose.
    VxMatrix4x4 frame =
        GraphicalObject::GetMatrixBetweenLevels(m_pane->GetContent(), selection, view);
    frame.Transpose();
    glMultMatrixd(frame.Data());
    for (const auto& handle : m_handles)
        handle->Draw(context, -1);
    glPopMatrix();
    // Drawn after the matrix is popped, because AxisLine gives its points in the owner's
    // coordinates and not in the selection's.
    DisplayAxis(context, CurrentAxis());
}

// The line passes through the centre of the selection's bounds and spans the owner's whole extent
// along the axis. Y is returned as it is, while X and Z are turned with the current posture.
// Without an owner or a selection the result is false and both points are left alone.
bool RotateTool::AxisLine(VxAxis axis, VxPoint3d<double>& from, VxPoint3d<double>& to)
{
    VxSelectionOwner* owner = Owner();
    VxCubeSelection* selection = Selection();
    if (!owner || !selection)
        return false;
    const VxPoint3d<double> c = CubeCentre(selection->GetRelativeBoundingCube(View()));
    const VxCube<double> d = owner->GetRelativeCubeInSelfCoordinates(View());
    if (axis == kYAxis) {
        from = VxPoint3d<double>(c.x, d.top, c.z);
        to = VxPoint3d<double>(c.x, d.bottom, c.z);
        return true;
    }
    if (axis == kXAxis) {
        from = VxPoint3d<double>(d.left, c.y, c.z);
        to = VxPoint3d<double>(d.right, c.y, c.z);
    } else {
        from = VxPoint3d<double>(c.x, c.y, d.front);
        to = VxPoint3d<double>(c.x, c.y, d.back);
    }
    // Turned about the centre with the posture; the matrix's translation column is added.
    const VxMatrix4x4& m = m_postureMatrix;
    // Works on offsets from the centre, so the centre itself stays put under a pure rotation. With
    // the centre at (10, 20, 0) and a matrix whose first two rows are (0, -1, 0, 0) and (1, 0, 0,
    // 0), the point (100, 20, 0) has the offset (90, 0, 0) and moves to (10, 110, 0).
    auto turn = [&](const VxPoint3d<double>& p) {
        const double x = p.x - c.x, y = p.y - c.y, z = p.z - c.z;
        return VxPoint3d<double>(
            c.x + m.Get(0, 0) * x + m.Get(0, 1) * y + m.Get(0, 2) * z + m.Get(0, 3),
            c.y + m.Get(1, 0) * x + m.Get(1, 1) * y + m.Get(1, 2) * z + m.Get(1, 3),
            c.z + m.Get(2, 0) * x + m.Get(2, 1) * y + m.Get(2, 2) * z + m.Get(2, 3));
    };
    from = turn(from);
    to = turn(to);
    return true;
}

void RotateTool::DisplayAxis(VxOpenGLContext*, VxAxis axis)
{
    ToolPane* pane = Pane3D();
    if (!pane || pane->GetPaneMode() != ToolPane::kModelMode)
        return;
    VxPoint3d<double> from;
    VxPoint3d<double> to;
    if (!AxisLine(axis, from, to))
        return;
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glColor3d(1, 1, 0);
    glLineWidth(1);
    glLineStipple(1, GLushort(kAxisStipple));
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINES);
    glVertex3d(from.x, from.y, from.z);
    glVertex3d(to.x, to.y, to.z);
    glEnd();
    // Stippling is OpenGL state that outlasts this method; left on, it would break up lines drawn
    // later.
    glDisable(GL_LINE_STIPPLE);
    glPopMatrix();
}
