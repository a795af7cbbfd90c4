/*
 * Runs the move and resize tool: it builds handles for the selection, draws them, picks the cursor
 * and turns clicks and panel input into undoable matrix changes. Regenerate decides which handles
 * exist, from the pane's mode and the kind of the first selected object, and the drawing, cursor
 * and drag code work on that list. A drag and a value from the properties panel meet in Record,
 * which compares the selection's matrix before and after, and SendSelectionNotice then tells the
 * document's observers. Depth objects, as told by a test installed from outside, are shut out of
 * drawing, clicking and the panel's display.
 */
#include "tools/MoveResizeTool.h"

#include "document/LenticularImage.h"
#include "document/SceneActions.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "tools/KeyPointPropertiesControlsPanel.h"
#include "tools/MoveResizeHandles.h"
#include "tools/ToolPane.h"
#include "ui/PlatformUtils.h"
#include "rendering/VxGL.h"
#include "ui/VxPane.h"

namespace {

// One test shared by all instances of the tool. Until SetDepthObjectTest installs one,
// IsDepthObject answers false for every object.
std::function<bool(const GraphicalObject*)> s_isDepthObject;

constexpr int kArrowCursor = 0;
constexpr int kMoveCursor = 5010;
// Pixels inside the selection's projected edge that still show the arrow.
constexpr double kEdgeMargin = 2.0;
// Has the same value as the half size with which BoundsHandle draws its square, so the cursor
// changes exactly over the square. The two need changing together.
constexpr double kHandleHalfSize = 4.0;

VxPoint3d<double> CubeCentre(const VxCube<double>& k)
{
    return VxPoint3d<double>((k.left + k.right) * 0.5, (k.top + k.bottom) * 0.5,
                             (k.back + k.front) * 0.5);
}

} // namespace

void MoveResizeTool::SetDepthObjectTest(std::function<bool(const GraphicalObject*)> test)
{
    s_isDepthObject = std::move(test);
}

bool MoveResizeTool::IsDepthObject(const GraphicalObject* object)
{
    return object && s_isDepthObject && s_isDepthObject(object);
}

MoveResizeTool::MoveResizeTool()
{
    m_toolID = kToolID;
    m_iconID = kIconID;
    m_name = loadLocalizedString(MOVE_OR_RESIZE_A_DEPTH_OBJECT_STR);
    m_paletteGroup = 0;
}

MoveResizeTool::~MoveResizeTool()
{
    m_handles.clear();
    // The properties window may keep the panel after the tool.
    if (m_panel)
        m_panel->ForgetTool();
}

bool MoveResizeTool::CanBeActivated()
{
    return Document() != nullptr;
}

void MoveResizeTool::Activate()
{
    if (!m_pane)
        return;
    Tool::Activate();
    VxSelectionOwner* owner = Owner();
    VxCubeSelection* selection = owner ? owner->GetSelection() : nullptr;
    // The base class is already active at this point; an empty selection merely skips filling the
    // panel and redrawing.
    if (!selection || selection->GetNumberOfGraphicalObjects() == 0)
        return;
    if (!selection->GetGraphicalObject(0)->GetActualObject(View()))
        return;
    if (m_panel)
        m_panel->ResetValues(PanelPosition(selection));
    m_pane->RedrawPane();
}

void MoveResizeTool::Deactivate()
{
    Tool::Deactivate();
    if (m_pane && m_pane->GetContent()) {
        m_handles.clear();
        m_pane->RedrawPane();
    }
}

std::shared_ptr<ControlsPanel> MoveResizeTool::CreatePropertiesPanel(UIContainer* container,
                                                                     const VxRect<long>& bounds,
                                                                     int32_t controlId)
{
    // The panel gets a bare pointer to this tool, which is why the destructor calls ForgetTool.
    m_panel = std::make_shared<KeyPointPropertiesControlsPanel>(container, bounds, controlId, this);
    m_panel->Create();
    return m_panel;
}

bool MoveResizeTool::IsEditingAllowed()
{
    VxSelectionOwner* owner = Owner();
    VxCubeSelection* selection = owner ? owner->GetSelection() : nullptr;
    if (!selection || selection->GetNumberOfGraphicalObjects() == 0)
        return false;
    // Looks at the first selected object alone, while Draw and DoClick go through the whole
    // selection.
    return !IsDepthObject(selection->GetGraphicalObject(0)->GetActualObject(View()));
}

void MoveResizeTool::Regenerate()
{
    // The old handles go first, so the early return for a missing or empty selection leaves none
    // behind.
    m_handles.clear();
    LenticularImage* document = Document();
    VxCubeSelection* selection = document ? document->GetSelection() : nullptr;
    if (!selection || selection->GetNumberOfGraphicalObjects() == 0)
        return;
    GraphicalObject* first = selection->GetGraphicalObject(0);
    auto* effect = dynamic_cast<VxEffect*>(first);
    if (m_panel) {
        if (m_panel->IsKPBlinking())
            m_panel->ToggleKPBlink();
        // The panel counts key points from 1, so index 0 is passed as 1. -1 means that the
        // selected object is not an effect.
        m_panel->SetEditedKeyPoint(effect ? effect->GetIndexOfSelectedKeyPoint() + 1 : -1);
    }
    // A translation effect has just a position and a zoom effect just a scale. The set chosen here
    // limits the panel's controls and, in view mode, the handles: the body for position, the eight
    // squares for scale, all nine for any other object.
    int set = kBothSets;
    if (dynamic_cast<VxTranslationEffect*>(first))
        set = kPositionSet;
    else if (dynamic_cast<VxZoomEffect*>(first))
        set = kScaleSet;
    if (m_panel)
        m_panel->EnableControls(set);
    selection->m_workingView = View();
    ToolPane* pane = Pane3D();
    if (pane && pane->GetPaneMode() == ToolPane::kViewMode) {
        if (set & kPositionSet)
            m_handles.push_back(std::make_shared<BodyHandle>(selection));
        if (set & kScaleSet)
            for (int h = -1; h <= 1; ++h)
                for (int v = -1; v <= 1; ++v)
                    if (h != 0 || v != 0)
                        m_handles.push_back(std::make_shared<BoundsHandle>(selection, h, v));
    } else {
        m_handles.push_back(std::make_shared<DepthHandle>(selection, false));
        m_handles.push_back(std::make_shared<DepthHandle>(selection, true));
    }
    selection->Regenerate(true);
}

void MoveResizeTool::Draw(VxOpenGLContext* context)
{
    if (!m_pane || !m_pane->GetContent())
        return;
    VxSelectionOwner* owner = Owner();
    VxCubeSelection* selection = owner ? owner->GetSelection() : nullptr;
    if (!selection)
        return;
    const int view = View();
    // A single depth object anywhere in the selection suppresses all the handles.
    for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i)
        if (IsDepthObject(selection->GetGraphicalObject(i)->GetActualObject(view)))
            return;
    ToolPane* pane = Pane3D();
    const bool framed = pane && pane->GetPaneMode() == ToolPane::kViewMode;
    // In view mode the handles draw in the selection's own coordinates and need its matrix on the
    // stack. The depth arrows of the other modes use the selection's relative bounding cube and
    // are drawn without it.
    if (framed) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // Stored by rows, read by columns: the library gets the transpose.
        VxMatrix4x4 frame =
            GraphicalObject::GetMatrixBetweenLevels(m_pane->GetContent(), selection, view);
        frame.Transpose();
        glMultMatrixd(frame.Data());
    }
    const double zoom = m_pane->GetHZoomFactor();
    for (const auto& handle : m_handles) {
        // Set before Draw, where the arrow size is divided by it.
        if (auto* depth = dynamic_cast<DepthHandle*>(handle.get()))
            depth->m_zoomFactor = zoom;
        handle->Draw(context, -1);
    }
    if (framed)
        glPopMatrix();
}

bool MoveResizeTool::IsPointInsideHandle(const VxPoint<double>& point, VxDataHandle* handle,
                                         int view)
{
    ToolPane* pane = Pane3D();
    VxSelectionOwner* owner = Owner();
    VxCubeSelection* selection = owner ? owner->GetSelection() : nullptr;
    if (!pane || !selection || !handle)
        return false;
    // Puts the handle at its place for this view first, since its matrix may still date from
    // another view or an earlier size of the selection.
    handle->ResetHandle(view);
    const VxPoint3d<double> centre =
        GraphicalObject::GetMatrixBetweenLevels(m_pane->GetContent(), handle, view) *
        CubeCentre(selection->GetRelativeCubeInSelfCoordinates(view));
    VxPoint<double> at;
    if (!pane->ProjectFromLastFrame(centre, at))
        return false;
    // The low edge belongs to the square and the high edge does not: a centre at 100 accepts 96 up
    // to, but not including, 104.
    return at.x - kHandleHalfSize <= point.x && point.x < at.x + kHandleHalfSize &&
           at.y - kHandleHalfSize <= point.y && point.y < at.y + kHandleHalfSize;
}

void MoveResizeTool::SetMouseCursor(const VxWidgets::Point& point)
{
    ToolPane* pane = Pane3D();
    VxSelectionOwner* owner = Owner();
    VxCubeSelection* selection = owner ? owner->GetSelection() : nullptr;
    if (!pane || !selection)
        return;
    // Projected positions are relative to the pane, so its corner is subtracted: x 250 in a pane
    // starting at 200 becomes 50.
    const VxPoint<double> local(point.x - double(m_pane->GetPaneRect().left),
                                point.y - double(m_pane->GetPaneRect().top));
    const int view = View();
    // Handles are tested before the body, so a square that overlaps the selection's area shows its
    // resize cursor. The first match ends the search.
    for (const auto& handle : m_handles) {
        auto* bounds = dynamic_cast<BoundsHandle*>(handle.get());
        if (!bounds || !IsPointInsideHandle(local, bounds, view))
            continue;
        const short id = bounds->GetCursorID();
        if (id > 127)
            VxSetResourceCursor(id);
        else
            VxSetThemeCursor(id);
        return;
    }
    if (selection->GetNumberOfGraphicalObjects() == 0) {
        VxSetThemeCursor(kArrowCursor);
        return;
    }
    const VxCube<double> k = selection->GetRelativeBoundingCube(view);
    VxPoint<double> a;
    VxPoint<double> b;
    // If either corner cannot be projected, the arrow is shown. With edges at 10 and 110 the move
    // cursor appears strictly between 12 and 108.
    const bool projected =
        pane->ProjectFromLastFrame(VxPoint3d<double>(k.left, k.top, k.back), a) &&
        pane->ProjectFromLastFrame(VxPoint3d<double>(k.right, k.bottom, k.front), b);
    if (projected && a.x + kEdgeMargin < local.x && local.x < b.x - kEdgeMargin &&
        a.y + kEdgeMargin < local.y && local.y < b.y - kEdgeMargin)
        VxSetResourceCursor(kMoveCursor);
    else
        VxSetThemeCursor(kArrowCursor);
}

void MoveResizeTool::SendSelectionNotice(void* sender, void* data)
{
    VxSelectionOwner* owner = Owner();
    LenticularImage* document = Document();
    if (!owner)
        return;
    // The hint and, in DoClick, the snapshot passed as data are locals, so observers have to take
    // what they need during the call.
    UpdateHint hint(sender, owner->GetSelection(), data, UpdateHint::kSelectionSubType,
                    UpdateHint::kChanged);
    if (VxDocument* doc = document ? static_cast<VxDocument*>(document) : owner->GetDocument())
        doc->UpdateAllObservers(&hint);
}

void MoveResizeTool::Record(VxCubeSelection* selection, const VxMatrix4x4& before)
{
    const int view = View();
    const VxMatrix4x4 after = selection->GetLocationMatrix(view);
    LenticularImage* document = Document();
    // An unchanged matrix adds no empty undo step. Without a document the selection stays moved,
    // but nothing is recorded.
    if (!document || after == before)
        return;
    // Recorded, not done: the selection has already moved. The document's undo position
    // moves with it, which is what marks it as needing a save.
    document->AddAction(new MatrixTransformationAction(selection, document, before, after));
    selection->PostTracking();
}

bool MoveResizeTool::DoClick(const VxWidgets::Point& point, VxPane*, bool)
{
    VxSelectionOwner* owner = Owner();
    ToolPane* pane = Pane3D();
    if (!owner || !pane)
        return false;
    VxCubeSelection* selection = owner->GetSelection();
    const int view = View();
    // Any object that cannot be dragged refuses the whole click before the selection is touched:
    // rotation and opacity effects, depth objects, and effects without a selected key point, for
    // which the panel's blinking is toggled.
    for (int i = 0; selection && i < selection->GetNumberOfGraphicalObjects(); ++i) {
        GraphicalObject* object = selection->GetGraphicalObject(i);
        if (dynamic_cast<VxRotationEffect*>(object) || dynamic_cast<VxOpacityEffect*>(object))
            return false;
        if (auto* effect = dynamic_cast<VxEffect*>(object);
            effect && !effect->GetSelectedKeyPoint()) {
            if (m_panel)
                m_panel->ToggleKPBlink();
            return false;
        }
        if (IsDepthObject(object->GetActualObject(view)))
            return false;
    }
    if (m_panel && m_panel->IsKPBlinking())
        m_panel->ToggleKPBlink();

    GraphicalObject* hit = m_pane->GetShapeToTrack(point);
    if (!hit) {
        if (!selection)
            return false;
        // Copied before the clearing, because the notice has to carry what was selected until now.
        VxSelection snapshot(*selection);
        selection->ClearGraphicalObjects();
        SendSelectionNotice(this, &snapshot);
        return false;
    }
    auto* handle = dynamic_cast<VxDataHandle*>(hit);
    if (!handle) {
        // While an effect is selected, a click on another shape does not replace the selection.
        if (selection && selection->GetNumberOfGraphicalObjects() > 0 &&
            dynamic_cast<VxEffect*>(selection->GetGraphicalObject(0)))
            return false;
        // Climbs from the shape that was hit to the nearest VxLayer enclosing it, so a click on a
        // part selects its layer.
        GraphicalObject* layer = hit->GetContainer();
        while (layer && !dynamic_cast<VxLayer*>(layer))
            layer = layer->GetContainer();
        if (selection)
            selection->SetNewSelection(layer);
        SendSelectionNotice(this, nullptr);
        // Picks a second time at the same point, now that the selection has changed. If a handle
        // lies there, the same press goes on into a drag; otherwise the click ends with the
        // selection.
        handle = dynamic_cast<VxDataHandle*>(m_pane->GetShapeToTrack(point));
        if (!handle)
            return false;
    }
    // Read again because the notice above may have run observers since the first read.
    selection = owner->GetSelection();
    if (!selection)
        return false;
    // Has to be set before TrackDrag: BoundsHandle reads it at the press and at every step to
    // choose the view it measures in.
    handle->m_dragView = view;
    const VxMatrix4x4 before = selection->GetLocationMatrix(view);
    const VxRect<long>& r = m_pane->GetPaneRect();
    pane->TrackDrag(handle, VxPoint<long>(point.x, point.y), 0x401, &r);
    const VxMatrix4x4 after = selection->GetLocationMatrix(view);
    // The matrices are compared once after the drag, so its many small steps make one undo step,
    // and a click without movement makes none.
    if (!(after == before)) {
        Record(selection, before);
        SendSelectionNotice(nullptr, nullptr);
    }
    return true;
}

VxPoint3d<double> MoveResizeTool::PanelPosition(VxCubeSelection* selection)
{
    const int view = View();
    const VxCube<double> k = selection->GetRelativeBoundingCube(view);
    VxMatrix4x4 m = selection->GetLocationMatrix(view);
    const VxPoint3d<double> r = selection->GetLastRotationValuesRad();
    // Without a rotation the location matrix serves as it is. Otherwise a turn built from the last
    // rotation values is combined with it, placed between moves to the cube's centre and back so
    // that it pivots there.
    if (r.x != 0 || r.y != 0 || r.z != 0) {
        const VxPoint3d<double> c = CubeCentre(k);
        VxMatrix4x4 rotation;
        rotation.RotateAroundYAxis(-r.y, true);
        rotation.RotateAroundXAxis(-r.x, true);
        rotation.RotateAroundZAxis(-r.z, true);
        rotation.Inverse();
        VxMatrix4x4 t;
        t.Translate(c.x, c.y, c.z, true);
        t.MultBy(rotation, true);
        t.Translate(-c.x, -c.y, -c.z, true);
        t.MultBy(m, true);
        m = t;
    }
    // x and y come straight from the cube's corner. The matrix contributes z alone, from its
    // translation column.
    return VxPoint3d<double>(k.left, k.top, m.Get(2, 3));
}

void MoveResizeTool::InformSelectionOfChange(GraphicalObjectChangeData* change)
{
    VxSelectionOwner* owner = Owner();
    VxCubeSelection* selection = owner ? owner->GetSelection() : nullptr;
    if (!selection)
        return;
    if (selection->GetNumberOfGraphicalObjects() > 0)
        if (auto* effect = dynamic_cast<VxEffect*>(selection->GetGraphicalObject(0));
            effect && !effect->GetSelectedKeyPoint()) {
            if (m_panel)
                m_panel->ToggleKPBlink();
            return;
        }
    const int view = View();
    const VxCube<double> k = selection->GetRelativeBoundingCube(view);
    const VxMatrix4x4 before = selection->GetLocationMatrix(view);
    if (auto* move = dynamic_cast<TranslationChangeData*>(change)) {
        // Despite their names, the fields hold the wanted position and not a shift: 30 entered for
        // a left edge at 10 moves the selection by 20.
        const double dx = move->m_dx - k.left;
        const double dy = move->m_dy - k.top;
        const double dz = move->m_dz - before.Get(2, 3);
        // A value entered again unchanged leaves without an undo step or a notice.
        if (dx == 0 && dy == 0 && dz == 0)
            return;
        selection->GraphicalObjectTranslated(dx, dy, dz);
        Record(selection, before);
    } else if (auto* scale = dynamic_cast<ScalingChangeData*>(change)) {
        // Scales about the cube's centre, which stays in place, unlike a drag on a bounds handle,
        // which holds the opposite side.
        selection->GraphicalObjectScaled(CubeCentre(k), scale->m_sx, scale->m_sy, 1.0);
        Record(selection, before);
    }
    SendSelectionNotice(this, nullptr);
}

void MoveResizeTool::UpdatePanel()
{
    VxSelectionOwner* owner = Owner();
    VxCubeSelection* selection = owner ? owner->GetSelection() : nullptr;
    if (!m_panel || !selection || selection->GetNumberOfGraphicalObjects() == 0)
        return;
    const int view = View();
    GraphicalObject* shown = selection->GetGraphicalObject(0)->GetActualObject(view);
    // The panel keeps its last values when the first object has nothing to show in this view or is
    // a depth object.
    if (!shown || IsDepthObject(shown))
        return;
    const VxPoint3d<double> position = PanelPosition(selection);
    m_panel->SetXCoord(position.x);
    m_panel->SetYCoord(position.y);
    m_panel->SetZCoord(position.z);
    const VxCube<double> k = selection->GetRelativeBoundingCube(view);
    const VxCube<double> own = shown->GetRelativeBoundingCube(view);
    // An object with no width or no height has no scale along that side: it shows 100.
    const double ownWidth = own.right - own.left;
    const double ownHeight = own.bottom - own.top;
    // Shown as a percentage of the object's own size: a selection 150 wide over an object 100 wide
    // gives 150.
    m_panel->SetXScale(ownWidth != 0 ? 100 * (k.right - k.left) / ownWidth : 100);
    m_panel->SetYScale(ownHeight != 0 ? 100 * (k.bottom - k.top) / ownHeight : 100);
    selection->Regenerate(true);
}
