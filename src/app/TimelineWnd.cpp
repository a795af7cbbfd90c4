#include "app/TimelineWnd.h"

#include "app/PlayerControlsToolBarWnd.h"
#include "app/TimelineList.h"
#include "app/TimelineRows.h"
#include "document/LenticularImage.h"
#include "document/VxSelection.h"
#include "platform/widgets/VxWindows.h"
#include "ui/WindowManager.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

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
    m_renderer = TimelineCellRenderer(&m_segmentSelection);
}

TimelineWnd::~TimelineWnd()
{
    if (m_document)
        m_aggregatingObserver.RemoveObserverFromObservable(m_document);
    // The view goes with the window's widgets; the model and delegate must not outlive it
    // pointing at this window.
    if (m_list) {
        m_list->setModel(nullptr);
        m_list->setItemDelegate(nullptr);
    }
    delete m_delegate;
    delete m_model;
}

const SWinControlInfo* TimelineWnd::GetWindowControlList(int32_t& count)
{
    // The button strip is not built yet: only the list takes part in the layout.
    count = 1;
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
    if (!pane)
        return;
    QWidget* host = VxWidgets::ControlWidget(pane);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new TimelineTreeView(host);
    auto* viewsHeader = new TimelineHeader(m_list);
    m_list->setHeader(viewsHeader);
    layout->addWidget(m_list);
    auto views = [this] { return m_document ? m_document->GetNumberOfViews() : 0; };
    auto click = [this](double x, double width) { return ShowViewAt(x, width); };
    viewsHeader->m_numberOfViews = views;
    viewsHeader->m_onViewsClick = click;
    m_list->m_numberOfViews = views;
    m_list->m_onViewsClick = click;
    m_list->m_currentView = [this]() -> int32_t {
        WindowManager* manager = WindowManager::GetInstance();
        auto* target =
            dynamic_cast<PlayerControlsTarget*>(manager ? manager->GetActiveDocWindow() : nullptr);
        return m_document && target ? target->GetDisplayedFrame() : -1;
    };

    m_model = new TimelineListModel(this);
    m_delegate = new TimelineCellDelegate(m_model, &m_renderer, nullptr);
    m_delegate->m_onVisibilityPress = [this](GraphicalObject*) { m_list->viewport()->update(); };
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_list->setUniformRowHeights(false);
    m_list->setTreePosition(TimelineListModel::kName);
    m_list->setAllColumnsShowFocus(true);
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(20);
    header->setSectionResizeMode(TimelineListModel::kVisibility, QHeaderView::Fixed);
    header->resizeSection(TimelineListModel::kVisibility, 20);
    header->resizeSection(TimelineListModel::kName, 130);
    header->resizeSection(TimelineListModel::kViews, std::max(100, width - 200));
    QObject::connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { ListSelectionChanged(); });
    ResizeWindow();
}

void TimelineWnd::ResizeWindow()
{
    const int oldList = m_list ? m_list->width() : 0;
    const int oldViews = m_list ? m_list->header()->sectionSize(TimelineListModel::kViews) : 0;
    ToolWindow::ResizeWindow();
    if (!m_list || oldList <= 0)
        return;
    // The views column takes up the change of the list's width; the others keep theirs.
    const int views = std::clamp(oldViews + m_list->width() - oldList, 100, 1014);
    m_list->header()->resizeSection(TimelineListModel::kViews, views);
}

QTreeView* TimelineWnd::GetListView() const
{
    return m_list;
}

bool TimelineWnd::ShowViewAt(double x, double width)
{
    if (!m_document)
        return false;
    const std::optional<int32_t> view = TimelineRows::ViewUnderClick(
        VxRect<long>(0, 0, static_cast<long>(width), 1), m_document->GetNumberOfViews(), x, 0);
    WindowManager* manager = WindowManager::GetInstance();
    auto* target =
        dynamic_cast<PlayerControlsTarget*>(manager ? manager->GetActiveDocWindow() : nullptr);
    if (!view || !target)
        return false;
    m_document->TurnAllKeyPointsOff();
    target->SetDisplayedFrame(*view);
    if (m_document->GetNumSelectedObjects() > 0) {
        UpdateHint hint(this, m_document->GetSelection(), nullptr, UpdateHint::kSelectionSubType,
                        UpdateHint::kChanged);
        m_document->UpdateAllObservers(&hint);
    }
    if (m_list)
        m_list->viewport()->update();
    return true;
}

bool TimelineWnd::CanBeVisible()
{
    WindowManager* manager = WindowManager::GetInstance();
    return manager && TimelineRows::ShownDocument(manager->GetActiveDocument()) != nullptr;
}

void TimelineWnd::UpdateToolWindowDisplay()
{
    Data2WindowControls();
    if (!CanBeVisible()) {
        Hide();
        return;
    }
    if (!isVisible())
        Show();
    RefreshWindow(false, nullptr);
    if (m_list)
        m_list->viewport()->update();
}

bool TimelineWnd::Data2WindowControls()
{
    WindowManager* manager = WindowManager::GetInstance();
    LenticularImage* document =
        TimelineRows::ShownDocument(manager ? manager->GetActiveDocument() : nullptr);
    if (document == m_document)
        return document != nullptr;
    if (m_document)
        m_aggregatingObserver.RemoveObserverFromObservable(m_document);
    m_document = document;
    m_segmentSelection.ClearGraphicalObjects();
    m_segmentSelection.SetDocument(document);
    Rebuild();
    if (m_document)
        m_aggregatingObserver.AddObserverToObservable(m_document);
    return m_document != nullptr;
}

void TimelineWnd::Rebuild()
{
    if (!m_model)
        return;
    m_programmaticChange = true;
    m_model->SetDocument(m_document);
    m_programmaticChange = false;
    std::vector<GraphicalObject*> selected;
    if (m_document)
        if (VxCubeSelection* selection = m_document->GetSelection())
            for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i)
                selected.push_back(selection->GetGraphicalObject(i));
    SetListSelection(selected);
}

void TimelineWnd::SetListSelection(const std::vector<GraphicalObject*>& objects)
{
    if (!m_list)
        return;
    m_programmaticChange = true;
    QItemSelectionModel* selection = m_list->selectionModel();
    selection->clearSelection();
    for (GraphicalObject* object : objects) {
        const QModelIndex index = m_model->IndexOf(object);
        if (!index.isValid())
            continue;
        m_list->scrollTo(index);
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    m_programmaticChange = false;
}

void TimelineWnd::ListSelectionChanged()
{
    if (m_programmaticChange || !m_document)
        return;
    std::vector<GraphicalObject*> rows;
    for (const QModelIndex& index :
         m_list->selectionModel()->selectedRows(TimelineListModel::kName))
        if (GraphicalObject* object = m_model->ObjectAt(index))
            rows.push_back(object);
    TimelineRows::SelectRows(*m_document, rows, this);
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AdjustToolWindows();
}

void TimelineWnd::ObservableUpdated(Observable* sender, UpdateHint* hint)
{
    if (!hint || hint->m_sender == this || !m_document ||
        sender != static_cast<Observable*>(m_document))
        return;
    switch (hint->m_type) {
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
        if (auto* selection = dynamic_cast<VxSelection*>(object))
            for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i)
                objects.push_back(selection->GetGraphicalObject(i));
        SetListSelection(objects);
        if (m_list)
            m_list->viewport()->update();
        if (WindowManager* manager = WindowManager::GetInstance())
            manager->AdjustToolWindows();
        return;
    }
    case UpdateHint::kObject2DTo3DSubType:
        // Its sub-layers may have come or gone; the layer's effect rows are rebuilt with them.
        Rebuild();
        return;
    case UpdateHint::kLenticularSettingsSubType:
    case UpdateHint::kSegmentSubType:
    case UpdateHint::kInteractiveValuesSubType:
    case UpdateHint::kTimelineLayerSubType:
    case UpdateHint::kVisibilitySubType:
        if (m_list)
            m_list->viewport()->update();
        return;
    default:
        return;
    }
}
