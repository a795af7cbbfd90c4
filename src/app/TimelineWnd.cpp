/*
 * Runs the timeline window: it keeps the list in step with the active lenticular document and
 * turns presses in the views column into edits. Data2WindowControls moves the observer, the
 * segment selection and the rows to a new document, and ObservableUpdated then follows that
 * document's notices. Notices sent by this window are ignored on return, so each edit made here
 * redraws the list itself. TrackViewsCell hands a press to the layer or effect tracker, which
 * picks what lies under the mouse and drags it. Row moves, duplicates and sorting are recorded as
 * undo groups.
 */
#include "app/TimelineWnd.h"

#include "app/LayersListControlsPanel.h"
#include "app/LenticularImageWnd.h"
#include "app/PlayerControlsToolBarWnd.h"
#include "app/TimelineDrag.h"
#include "app/TimelineList.h"
#include "app/TimelineRows.h"
#include "document/Action.h"
#include "document/LenticularImage.h"
#include "document/SceneActions.h"
#include "document/TimelineActions.h"
#include "document/VxEffect.h"
#include "document/VxHandles.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSelection.h"
#include "foundation/CallbackFunctors.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxListView.h"
#include "platform/widgets/VxMenus.h"
#include "platform/widgets/VxWindows.h"
#include "ui/MouseTrackerMac.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <optional>

namespace {

// The document window that shows the timeline's document: the view it shows and its redraw.
struct ShownView
{
    PlayerControlsTarget* target = nullptr;
    LenticularImageWnd* window = nullptr;

    explicit operator bool() const { return target || window; }
    int32_t Get() const
    {
        // The target is preferred when the window offers both interfaces. With neither the answer
        // is 0, which is also a real view, so callers that need the difference test the object
        // first.
        if (target)
            return target->GetDisplayedFrame();
        return window ? static_cast<int32_t>(window->GetDisplayedFrame()) : 0;
    }
    void Set(int32_t view) const
    {
        if (target)
            target->SetDisplayedFrame(view);
        else if (window)
            window->SetDisplayedFrame(view);
    }
    void Redraw() const
    {
        // Only a LenticularImageWnd is redrawn here; with just a target this does nothing.
        if (window)
            window->RefreshWindow(false, nullptr);
    }
};

// Only a document window shows views; the layering window's active document is no
// lenticular document, so the timeline then shows nothing to act on.
ShownView ActiveDocView()
{
    ShownView view;
    WindowManager* manager = WindowManager::GetInstance();
    DocWindow* window = manager ? manager->GetActiveDocWindow() : nullptr;
    // Both casts look at the same window and either may fail. The result is fetched for each
    // action and not stored, since the active window can change in between.
    view.target = dynamic_cast<PlayerControlsTarget*>(window);
    view.window = dynamic_cast<LenticularImageWnd*>(window);
    return view;
}

// Edits made with a click that the undo stack does not keep (decision of the project: such
// edits still mark the document and tell the other windows).
void NoteClickEdit(LenticularImage& document, VxEffect* effect, void* sender)
{
    // The effect must not be null. Because the sender is the timeline, ObservableUpdated drops the
    // notice and the callers redraw the views themselves.
    document.SetNeedsSave(true);
    UpdateHint hint(sender, effect, nullptr, effect->GetUpdateSubType(), UpdateHint::kChanged);
    document.UpdateAllObservers(&hint);
}

// Holds one reference for a scope.
class HeldObject
{
public:
    // The object must not be null, since the reference is taken without a check.
    explicit HeldObject(GraphicalObject* object) : m_object(object) { m_object->AddRef(); }
    ~HeldObject() { m_object->Release(); }
    // A copy would release a reference it never took, so copying is ruled out.
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;

private:
    GraphicalObject* m_object;
};

} // namespace

// The list fills the window above the button strip (22 pixels from the bottom).
const SWinControlInfo TimelineWnd::ms_controlList[2] = {
    {kListControlID, 0, 0, 0, 0, 0, 0, 22, 0},
    {kButtonPanelID, 0, 0, 20, 2, 0, 0, 0, 0},
};

TimelineWnd::TimelineWnd() : ToolWindow(L""), m_aggregatingObserver(this)
{
    m_title = L"Timeline";
    m_windowAttributes |= VxWidgets::kWindowResizableAttribute;
    m_bounds = VxQDRect{539, 128, 704, 860};
    // The renderer works with the address of the window's own segment selection. That object is
    // therefore emptied and pointed at the next document when the document changes, and never
    // replaced.
    m_renderer = TimelineCellRenderer(&m_segmentSelection);
}

TimelineWnd::~TimelineWnd()
{
    // The document can outlive this window, so it must not keep an observer that points into it.
    if (m_document)
        m_aggregatingObserver.RemoveObserverFromObservable(m_document);
    // The list lets go of its cells before they are gone.
    m_list.reset();
}

const SWinControlInfo* TimelineWnd::GetWindowControlList(int32_t& count)
{
    // The count has to match the size of ms_controlList, which the caller reads through a bare
    // pointer.
    count = 2;
    return ms_controlList;
}

void TimelineWnd::Create()
{
    ToolWindow::Create();
    SetWindowTitle(m_title);
    const int32_t width = GetWindowWidth();
    const int32_t height = GetWindowHeight(false);

    VxWidgets::ControlSpec spec;
    spec.kind = VxWidgets::kControlUserPane;
    spec.bounds = VxWidgets::Rect{0, 0, height - 20, width};
    VxWidgets::ControlRef pane = MakeControl(spec, kListControlID);
    // Without a pane there is no list, cells or button panel. The other methods test m_list or
    // m_controlsPanel for this reason.
    if (!pane)
        return;
    // The cells come first because the list is built with a pointer to them, and they learn of the
    // list only afterwards through SetList.
    m_cells = std::make_unique<TimelineList>(this, &m_renderer);
    m_list = std::make_unique<VxWidgets::ListView>(
        pane, TimelineList::Spec(std::max(100, width - 200)), m_cells.get());
    m_cells->SetList(m_list.get());
    // The hooks capture this window and read m_document when they are called, so they need no new
    // setup when the document changes.
    m_cells->m_numberOfViews = [this] { return m_document ? m_document->GetNumberOfViews() : 0; };
    m_cells->m_onViewsClick = [this](double x, double width) { return ShowViewAt(x, width); };
    // Minus one when nothing is shown keeps DrawOverItems from framing view 0 by mistake.
    m_cells->m_currentView = [this]() -> int32_t {
        const ShownView shown = ActiveDocView();
        return m_document && shown ? shown.Get() : -1;
    };
    m_cells->m_onVisibilityPress = [this](GraphicalObject*) { m_list->Redraw(); };
    m_cells->m_onDoubleClick = [this] { EditDoubleClickedRow(); };
    // The open rows are remembered here as the user opens and closes them, so that Rebuild can
    // restore them in a fresh list.
    m_cells->m_onOpened = [this](GraphicalObject* object, bool open) {
        if (open)
            m_openRows.insert(object);
        else
            m_openRows.erase(object);
    };
    m_cells->m_onSelectionChanged = [this] { ListSelectionChanged(); };
    m_cells->m_onViewsPress = [this](GraphicalObject* row, const VxWidgets::ListPress& press) {
        const VxWidgets::Rect& cell = press.cell;
        TrackViewsCell(row, VxRect<long>(cell.left, cell.top, cell.right, cell.bottom),
                       VxPoint<long>(press.at.x, press.at.y), press.modifiers, press.clicks);
    };
    m_cells->m_onDrop = [this](const std::vector<uint8_t>* payload, bool fromThisList,
                               GraphicalObject* target) {
        return ReceiveDrag(payload, fromThisList, target);
    };
    m_cells->m_contextualMenu = [this] {
        // The window keeps the menu because the list gets only a bare pointer. It stays alive
        // until the next request replaces it.
        m_contextualMenu = MakeContextualMenu();
        return m_contextualMenu.get();
    };

    m_controlsPanel = std::make_unique<LayersListControlsPanel>(
        this, VxRect<long>(0, height - 20, width, height), kButtonPanelID);
    m_controlsPanel->Create();

    RegisterCommand(
        kCmdDuplicate,
        new ProcessCommandMethodFunctor<TimelineWnd>(this, &TimelineWnd::DuplicateObjectCmdCB),
        nullptr);
    RegisterCommand(
        kCmdSortByDepth,
        new ProcessCommandMethodFunctor<TimelineWnd>(this, &TimelineWnd::SortByDepthCmdCB),
        nullptr);
    ResizeWindow();
}

void TimelineWnd::ResizeWindow()
{
    // The old widths must be read before the base class resizes the controls, or the difference
    // below would always be zero.
    const int oldList = m_list ? m_list->GetWidth() : 0;
    const int oldViews = m_list ? m_list->GetColumnWidth(TimelineList::kViews) : 0;
    ToolWindow::ResizeWindow();
    if (!m_list || oldList <= 0)
        return;
    // The views column takes up the change of the list's width; the others keep theirs.
    const int views = std::clamp(oldViews + m_list->GetWidth() - oldList, 100, 1014);
    m_list->SetColumnWidth(TimelineList::kViews, views);
}

bool TimelineWnd::ShowViewAt(double x, double width)
{
    if (!m_document)
        return false;
    // The column is passed as a strip starting at 0 with y at 0, so the height never decides and
    // only x picks the view.
    const std::optional<int32_t> view = TimelineRows::ViewUnderClick(
        VxRect<long>(0, 0, static_cast<long>(width), 1), m_document->GetNumberOfViews(), x, 0);
    const ShownView shown = ActiveDocView();
    if (!view || !shown)
        return false;
    m_document->TurnAllKeyPointsOff();
    shown.Set(*view);
    // With a selection, the notice makes the observers update for the new view. Without one there
    // is nothing to announce, so the document window is redrawn directly.
    if (m_document->GetNumSelectedObjects() > 0) {
        UpdateHint hint(this, m_document->GetSelection(), nullptr, UpdateHint::kSelectionSubType,
                        UpdateHint::kChanged);
        m_document->UpdateAllObservers(&hint);
    } else {
        shown.Redraw();
    }
    // The list draws the outline of the current view, and this window ignores its own notice, so
    // it has to be redrawn here.
    if (m_list)
        m_list->Redraw();
    return true;
}

bool TimelineWnd::CanBeVisible()
{
    WindowManager* manager = WindowManager::GetInstance();
    return manager && TimelineRows::ShownDocument(manager->GetActiveDocument()) != nullptr;
}

void TimelineWnd::UpdateToolWindowDisplay()
{
    // The document is brought up to date before the visibility test, so a window about to be
    // hidden also lets go of a document that is no longer active.
    Data2WindowControls();
    if (!CanBeVisible()) {
        Hide();
        return;
    }
    if (!isVisible())
        Show();
    RefreshWindow(false, nullptr);
    if (m_list)
        m_list->Redraw();
}

bool TimelineWnd::Data2WindowControls()
{
    WindowManager* manager = WindowManager::GetInstance();
    LenticularImage* document =
        TimelineRows::ShownDocument(manager ? manager->GetActiveDocument() : nullptr);
    // The buttons depend on the selection as well as the document, so they are refreshed even when
    // the early return below is taken.
    EnableButtons(document);
    if (document == m_document)
        return document != nullptr;
    // The observer must leave the old document while m_document still points at it.
    if (m_document)
        m_aggregatingObserver.RemoveObserverFromObservable(m_document);
    // Another document opens with every row closed; none (a layering window in front)
    // keeps the rows of the last one for its return.
    if (document && document != m_openRowsDocument) {
        m_openRows.clear();
        m_openRowsDocument = document;
    }
    m_document = document;
    // The segments belong to the old document, so they are dropped before the selection is pointed
    // at the new one.
    m_segmentSelection.ClearGraphicalObjects();
    m_segmentSelection.SetDocument(document);
    // Rebuild reads m_document and m_openRows, so both must be settled by now.
    Rebuild();
    if (m_document)
        m_aggregatingObserver.AddObserverToObservable(m_document);
    return m_document != nullptr;
}

void TimelineWnd::EnableButtons(LenticularImage* document)
{
    if (!m_controlsPanel)
        return;
    EnableWinControl(kButtonPanelID, document != nullptr, false);
    if (!document)
        return;
    // Only a single 2D-to-3D layer opens in the layering window.
    bool editable = false;
    // The selection must hold exactly one object, that object must be a layer, and what the layer
    // shows in view 0 must keep a selection of its own.
    if (document->GetNumSelectedObjects() == 1)
        if (auto* layer = dynamic_cast<VxLayer*>(document->GetSelection()->GetGraphicalObject(0)))
            editable = dynamic_cast<VxSelectionOwner*>(layer->GetActualObject(0)) != nullptr;
    m_controlsPanel->EnableButtonByCommandID(VxEvents::FourCharCode("edOj"), editable);
}

void TimelineWnd::Rebuild()
{
    if (!m_list)
        return;
    // While this flag is set, ListSelectionChanged ignores what the list reports, so swapping the
    // rows cannot overwrite the document's selection.
    m_programmaticChange = true;
    // The list forgets what was open when its rows go: the window keeps it.
    const std::set<const GraphicalObject*> open = m_openRows;
    m_cells->SetDocument(m_document);
    m_list->SetRows(m_cells->Rows());
    // The walk starts from no item, which stands for the top level. Children are visited under
    // closed rows too, so a row that was open inside a closed one is restored as well.
    std::vector<VxWidgets::ListItemID> pending{VxWidgets::kListNoItem};
    while (!pending.empty()) {
        const VxWidgets::ListItemID parent = pending.back();
        pending.pop_back();
        for (VxWidgets::ListItemID item : m_list->GetItems(parent)) {
            if (open.count(TimelineList::ObjectOf(item)))
                m_list->OpenItem(item);
            pending.push_back(item);
        }
    }
    m_programmaticChange = false;
    // The new rows carry no selection, so it is read back from the document and not from the old
    // list.
    std::vector<GraphicalObject*> selected;
    if (m_document)
        if (VxCubeSelection* selection = m_document->GetSelection())
            for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i)
                selected.push_back(selection->GetGraphicalObject(i));
    SetListSelection(selected);
}

void TimelineWnd::EditDoubleClickedRow()
{
    if (!m_document)
        return;
    // Only a LenticularImageWnd can edit a layer; with another kind of active window the double
    // click does nothing.
    if (LenticularImageWnd* window = ActiveDocView().window)
        window->EditLayer();
}

void TimelineWnd::SetListSelection(const std::vector<GraphicalObject*>& objects)
{
    if (!m_list)
        return;
    // This is the direction from document to list. The flag stops the list's own report from
    // sending the same selection back to the document.
    m_programmaticChange = true;
    std::vector<VxWidgets::ListItemID> items;
    for (GraphicalObject* object : objects)
        items.push_back(TimelineList::ItemOf(object));
    m_list->SetSelectedItems(items, true);
    m_programmaticChange = false;
}

void TimelineWnd::ListSelectionChanged()
{
    if (m_programmaticChange || !m_document)
        return;
    std::vector<GraphicalObject*> rows;
    for (VxWidgets::ListItemID item : m_list->GetSelectedItems())
        if (m_list->IsItem(item))
            rows.push_back(TimelineList::ObjectOf(item));
    // The notice carries this window as its sender, so ObservableUpdated skips it. The tool
    // windows are therefore adjusted here, as they are there for a selection made elsewhere.
    TimelineRows::SelectRows(*m_document, rows, this);
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AdjustToolWindows();
}

void TimelineWnd::ObservableUpdated(Observable* sender, UpdateHint* hint)
{
    // A notice from this window describes a change it has already shown. Notices from anything but
    // the current document are dropped too.
    if (!hint || hint->m_sender == this || !m_document ||
        sender != static_cast<Observable*>(m_document))
        return;
    switch (hint->m_type) {
    // Rows are keyed by object address, so an added or removed object makes the whole list be read
    // again.
    case UpdateHint::kRemoved:
    case UpdateHint::kAdded:
        Rebuild();
        return;
    case UpdateHint::kChanged:
        break;
    default:
        return;
    }
    switch (hint->m_subType) {
    case UpdateHint::kSelectionSubType: {
        std::vector<GraphicalObject*> objects;
        auto* object = static_cast<GraphicalObject*>(hint->m_object);
        // If the notice names something other than a selection, the list is left with nothing
        // selected.
        if (auto* selection = dynamic_cast<VxSelection*>(object))
            for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i)
                objects.push_back(selection->GetGraphicalObject(i));
        SetListSelection(objects);
        if (m_list)
            m_list->Redraw();
        if (WindowManager* manager = WindowManager::GetInstance())
            manager->AdjustToolWindows();
        return;
    }
    case UpdateHint::kObject2DTo3DSubType:
        // Its sub-layers may have come or gone; the layer's effect rows are rebuilt with them.
        Rebuild();
        return;
    case UpdateHint::kLenticularSettingsSubType:
        // The number of views may have changed: the header band numbers them.
        if (m_list)
            m_list->RedrawHeader();
        [[fallthrough]];
    case UpdateHint::kSegmentSubType:
    case UpdateHint::kInteractiveValuesSubType:
    case UpdateHint::kTimelineLayerSubType:
    case UpdateHint::kVisibilitySubType:
        if (m_list)
            m_list->Redraw();
        return;
    default:
        return;
    }
}

// --- editing in the views column -----------------------------------------------------------

VxRect<long> TimelineWnd::GetViewsCellRect(const GraphicalObject* row) const
{
    if (!m_list)
        return VxRect<long>(0, 0, 0, 0);
    // The row's address is its item id, so the list can be asked for the cell directly.
    const VxWidgets::Rect cell =
        m_list->GetItemBounds(TimelineList::ItemOf(row), TimelineList::kViews);
    return VxRect<long>(cell.left, cell.top, cell.right, cell.bottom);
}

void TimelineWnd::RedrawViews()
{
    if (m_list)
        m_list->Redraw();
}

bool TimelineWnd::TrackViewsCell(GraphicalObject* row, const VxRect<long>& cell,
                                 const VxPoint<long>& start, uint32_t modifiers, int clickCount)
{
    // The click count is stored because TrackEffectCell reads it from the member and does not
    // receive it as an argument.
    m_clickCount = clickCount;
    if (!m_document || !row)
        return false;
    if (auto* layer = dynamic_cast<VxLayer*>(row))
        return TrackLayerCell(layer, cell, start, modifiers);
    if (auto* effect = dynamic_cast<VxEffect*>(row))
        return TrackEffectCell(effect, cell, start);
    return false;
}

bool TimelineWnd::TrackInCell(GraphicalObject* row, MouseTrackable* trackable,
                              const VxRect<long>& cell, const VxPoint<long>& start)
{
    // The tracked objects turn the mouse into views through the context's cell projection.
    VxOpenGLContext* context = m_renderer.SetCellProjection(
        row, VxSize<long>(cell.right - cell.left, cell.bottom - cell.top));
    if (!context)
        return false;
    const VxPoint<long> origin(cell.left, cell.top);
    // The tracker takes a pointer to the start point, so it gets a copy and the caller's point
    // stays constant.
    VxPoint<long> from = start;
    MouseTrackerMac tracker(GetWinRef(), &cell, nullptr, trackable, &origin, context);
    // The mouse is held within the cell, so a drag past either end stops at the edge, and
    // releasing the button ends the call.
    tracker.Track(&from, MouseTracker::kTrackClampToBounds | MouseTracker::kTrackEndOnRelease,
                  nullptr, nullptr, nullptr, nullptr);
    return true;
}

bool TimelineWnd::TrackLayerCell(VxLayer* layer, const VxRect<long>& cell,
                                 const VxPoint<long>& start, uint32_t modifiers)
{
    const VxSize<long> size(cell.right - cell.left, cell.bottom - cell.top);
    // Picking works from the cell's corner: a press at (210, 95) in a cell at (150, 80) is picked
    // at (60, 15).
    const VxPoint<long> local(start.x - cell.left, start.y - cell.top);
    GraphicalObject* picked = m_renderer.Pick(layer, size, local);
    auto* handle = dynamic_cast<VxDataHandle*>(picked);
    const bool command = (modifiers & VxWidgets::kCmdKey) != 0;
    // With the command key a press on a selected segment toggles it, rather than dragging.
    if (auto* segmentHandle = dynamic_cast<VxSegmentHandle*>(handle); command && segmentHandle) {
        picked = segmentHandle->GetSegment();
        handle = nullptr;
    }

    // This copy must be made before the selection changes. It serves as the old state both in the
    // notice and in the undo step recorded after a drag.
    VxSelection before(m_segmentSelection);
    if (!handle) {
        auto* segment = dynamic_cast<VxSegment*>(picked);
        // With the command key, a press on empty space leaves the selection alone; without it, the
        // same press clears it.
        if (command) {
            if (segment)
                m_segmentSelection.ToggleObjectSelected(segment);
        } else if (segment) {
            m_segmentSelection.SetNewSelection(segment);
        } else {
            m_segmentSelection.ClearGraphicalObjects();
        }
        UpdateHint hint(this, &m_segmentSelection, &before, UpdateHint::kSelectionSubType,
                        UpdateHint::kChanged);
        m_document->UpdateAllObservers(&hint);
        RedrawViews();
        // A newly selected segment has its handles now: the same press may drag it at once.
        handle = dynamic_cast<VxDataHandle*>(m_renderer.Pick(layer, size, local));
        // If the second pick finds no handle, the press was only a change of selection and there
        // is nothing to drag.
        if (!handle)
            return false;
    }
    auto* segmentHandle = dynamic_cast<VxSegmentHandle*>(handle);
    VxSegment* segment = segmentHandle ? segmentHandle->GetSegment() : nullptr;
    if (!segment)
        return false;

    // The frames before the drag are kept because the tracker moves the segment itself, and the
    // undo step needs the difference.
    const int32_t f0 = segment->GetStartFrame();
    const int32_t l0 = segment->GetEndFrame();
    {
        // The selection may drop its handles while the drag runs (a notice, an undo).
        HeldObject keepHandle(handle);
        HeldObject keepSegment(segment);
        TrackInCell(layer, segmentHandle, cell, start);
        RedrawViews();
        // A press that moved nothing leaves no undo step, even if it changed the selection.
        if (segment->GetStartFrame() == f0 && segment->GetEndFrame() == l0)
            return false;
        // The segments have moved already: an aborted group puts them back.
        UndoGroupGuard group(m_document->GetActionStack(), m_document, true);
        // The selection step goes in ahead of the move, which works on the same selection.
        m_document->AddAction(
            new SelectionAction(&m_segmentSelection, &before, &m_segmentSelection));
        // The two ends are recorded as separate differences. Moving a segment from 10–20 to 14–24
        // gives 4 and 4, while stretching its end from 20 to 25 gives 0 and 5.
        m_document->AddAction(new MoveSegmentAction(
            &m_segmentSelection, segment->GetStartFrame() - f0, segment->GetEndFrame() - l0));
        group.Commit(L"Undo Move Segments", L"Redo Move Segments", false);
    }
    return false;
}

bool TimelineWnd::TrackEffectCell(VxEffect* effect, const VxRect<long>& cell,
                                  const VxPoint<long>& start)
{
    const VxSize<long> size(cell.right - cell.left, cell.bottom - cell.top);
    const VxPoint<long> local(start.x - cell.left, start.y - cell.top);
    GraphicalObject* picked = m_renderer.Pick(effect, size, local);

    if (auto* keyPoint = dynamic_cast<VxKeyPoint*>(picked)) {
        // An effect never drops below two key points by a double click.
        if (m_clickCount >= 2 && effect->GetNumberOfKeyPoints() >= 3) {
            effect->RemoveGraphicalObject(keyPoint);
            NoteClickEdit(*m_document, effect, this);
            ActiveDocView().Redraw();
            RedrawViews();
            return true;
        }
        // Pressing an unselected key point makes it the only selected one. Pressing a selected one
        // switches just that one off.
        if (!keyPoint->m_selected) {
            m_document->TurnAllKeyPointsOff();
            keyPoint->m_selected = true;
        } else {
            keyPoint->m_selected = false;
        }
        RedrawViews();
        const ShownView shown = ActiveDocView();
        // Without a document window to show the key point's view, the press ends after changing
        // the selection and no drag starts.
        if (!shown)
            return false;
        shown.Set(keyPoint->GetFrame());
        shown.Redraw();
        // The reference keeps the key point alive through the drag and until its move has been
        // recorded.
        HeldObject keep(keyPoint);
        const int32_t f0 = keyPoint->GetFrame();
        TrackInCell(effect, keyPoint, cell, start);
        const int32_t f1 = keyPoint->GetFrame();
        if (f1 != f0) {
            // The move is recorded as one step that carries it out again.
            keyPoint->SetFrame(f0);
            m_document->AddAction(new MoveKeyPointAction(keyPoint, f0, f1));
            m_document->PreformAction();
            shown.Set(f1);
            shown.Redraw();
        }
        RedrawViews();
        return false;
    }

    // Only the height is tested here; sideways, the tracker keeps the mouse within the cell.
    if (local.y < 0 || local.y >= size.height)
        return false;
    // A stand-in dragged along the row says where the new key point goes.
    VxKeyPoint probe(0);
    // The probe gets the effect as its container so that it can be tracked like a real key point,
    // but it is never inserted. The link is cut again right after the drag, before the probe goes
    // out of scope.
    probe.SetContainer(effect);
    probe.SetDocument(effect->GetDocument());
    const bool tracked = TrackInCell(effect, &probe, cell, start);
    probe.SetContainer(nullptr);
    const int32_t view = probe.GetFrame();
    // A frame holds at most one key point made this way, so releasing over an occupied frame adds
    // nothing.
    if (!tracked || effect->GetKeyPointInFrame(view))
        return false;
    auto* keyPoint = new VxKeyPoint(view);
    keyPoint->SetContainer(effect);
    keyPoint->SetDocument(effect->GetDocument());
    // Pinned where the animation already is, so adding it changes nothing on screen.
    keyPoint->SetLocationMatrix(effect->GetInterpolatedMatrix(view));
    effect->InsertGraphicalObject(keyPoint, nullptr);
    // The key point is inserted without a given place, so the list has to be put back in frame
    // order before observers read it.
    effect->SortKeyPointsByFrames();
    NoteClickEdit(*m_document, effect, this);
    RedrawViews();
    return false;
}

// --- rows dropped, duplicated and sorted -----------------------------------------------------

bool TimelineWnd::ReceiveDrag(const std::vector<uint8_t>* payload, bool fromThisList,
                              GraphicalObject* target)
{
    VxLayer* dragged = TimelineDrag::ResolveDrop(payload, fromThisList, m_document);
    if (!dragged)
        return false;
    // ResolveDrop has already made sure that the dragged layer is at the top level; the target
    // must be a different layer of the same level. Otherwise the drop counts as taken but moves
    // nothing.
    if (!dynamic_cast<VxLayer*>(target) ||
        target->GetContainer() != static_cast<GraphicalObject*>(m_document) || target == dragged)
        return true;
    UndoGroupGuard group(m_document->GetActionStack(), m_document, false);
    m_document->AddAction(new AddRemoveGraphicalObjectAction(dragged, dragged->GetContainer(),
                                                             m_document, false, -1));
    // The place target holds before anything moves: the dragged layer takes it.
    const int32_t index = m_document->GetGraphicalObjectIndex(target);
    m_document->AddAction(
        new AddRemoveGraphicalObjectAction(dragged, m_document, m_document, true, index));
    group.Commit(L"Undo move objects", L"Redo move objects", true);
    return true;
}

VxEvents::OSStatus TimelineWnd::DuplicateObjectCmdCB(VxEvents::HICommand)
{
    if (!m_document || m_document->GetNumSelectedObjects() == 0)
        return VxEvents::kNoErr;
    // The loop works on a copy of the list, so changes to the selection while objects are added
    // cannot disturb it.
    std::vector<GraphicalObject*> selected;
    VxCubeSelection* selection = m_document->GetSelection();
    for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i)
        selected.push_back(selection->GetGraphicalObject(i));

    UndoGroupGuard group(m_document->GetActionStack(), m_document, false);
    // The walk runs from last to first, so for selected layers A and B the copy of B is appended
    // before the copy of A.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        GraphicalObject* object = *it;
        GraphicalObject* container = object->GetContainer();
        if (!container)
            continue;
        if (dynamic_cast<VxLayer*>(object)) {
            GraphicalObject* copy = container->DuplicateGraphicalObject(object);
            if (!copy)
                continue;
            // The container has appended the copy; the recorded addition appends it (and
            // takes it away again on undo), so it comes out first, kept alive meanwhile.
            HeldObject keep(copy);
            container->RemoveGraphicalObject(copy);
            m_document->AddAction(
                new AddRemoveGraphicalObjectAction(copy, container, m_document, true, -1));
            // Each addition is carried out at once, so the next object is duplicated in a
            // container that already holds the earlier copies.
            m_document->PreformAction();
        } else if (dynamic_cast<VxEffect*>(object)) {
            // A layer makes an effect's copy for a chain, outside its child list.
            auto* copy = dynamic_cast<VxEffect*>(container->DuplicateGraphicalObject(object));
            // The cast gives null both when no copy was made and when the copy is not an effect,
            // and the object is skipped either way.
            if (!copy)
                continue;
            HeldObject keep(copy);
            // The copy wraps a copy of what the effect wraps; the layer's chain gives it its
            // place instead.
            copy->SetFirstObject(nullptr);
            m_document->AddAction(new AddRemoveEffectAction(copy, container, true));
            m_document->PreformAction();
        }
    }
    group.Commit(L"Undo Duplicate", L"Redo Duplicate", true);
    return VxEvents::kNoErr;
}

VxEvents::OSStatus TimelineWnd::SortByDepthCmdCB(VxEvents::HICommand)
{
    const ShownView shown = ActiveDocView();
    if (!m_document || !shown)
        return VxEvents::kNoErr;
    std::vector<VxLayer*> sorted;
    // Depth is compared in the view now on screen, so the same layers can sort differently in
    // another view.
    m_document->GetLayersSortedByDepth(sorted, shown.Get());
    std::vector<VxLayer*> now;
    for (int i = 0; i < m_document->GetNumberOfGraphicalObjects(); ++i)
        if (auto* layer = dynamic_cast<VxLayer*>(m_document->GetGraphicalObject(i)))
            now.push_back(layer);
    // Farthest first there, nearest first (the top row) here.
    if (std::equal(now.begin(), now.end(), sorted.rbegin(), sorted.rend()))
        return VxEvents::kNoErr;

    UndoGroupGuard group(m_document->GetActionStack(), m_document, false);
    // All layers are taken out first and then put back at the end, one after another. If the depth
    // order from far to near is B, C, A, they go back as A, C, B with the nearest on top.
    for (VxLayer* layer : now)
        m_document->AddAction(
            new AddRemoveGraphicalObjectAction(layer, m_document, m_document, false, -1));
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        m_document->AddAction(
            new AddRemoveGraphicalObjectAction(*it, m_document, m_document, true, -1));
    group.Commit(L"Undo sort objects", L"Redo sort objects", true);
    return VxEvents::kNoErr;
}

std::unique_ptr<VxWidgets::Menu> TimelineWnd::MakeContextualMenu() const
{
    if (!m_list)
        return nullptr;
    const std::vector<VxWidgets::ListItemID> rows = m_list->GetSelectedItems();
    // The menu applies to one layer at a time, so no selection, several rows or an effect row give
    // none.
    if (rows.size() != 1 || !m_list->IsItem(rows.front()) ||
        !dynamic_cast<VxLayer*>(TimelineList::ObjectOf(rows.front())))
        return nullptr;
    std::unique_ptr<VxWidgets::Menu> menu =
        LayersListControlsPanel::CopyMenuHolding(LayersListControlsPanel::kCmdAddMoveEffect);
    if (!menu)
        return nullptr;
    VxWidgets::MenuItemSpec title;
    title.text = L"Assign 2D Effect:";
    // InsertItem takes 0 for the front of the menu, while SetItemEnabled counts items from 1, so
    // both calls concern the title. It is disabled because it only labels the commands below it.
    menu->InsertItem(0, title);
    menu->SetItemEnabled(1, false);
    return menu;
}
