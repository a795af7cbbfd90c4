#include "app/LayersListWindow.h"
#include "app/HostedListView.h"

#include "depth/DepthObject.h"
#include "depth/DepthUndoRecords.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "document/LenticularImage.h"
#include "document/SceneActions.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/CallbackFunctors.h"
#include "foundation/UIServices.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "ui/Application.h"
#include "ui/MacIconRegistry.h"
#include "ui/WindowManager.h"

#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

// Flat drawing of a sub-layer: its picture through its alpha, without depth.
constexpr long kFlatMode = 4;

LenticularImage* DocumentOf(GraphicalObject* object)
{
    for (GraphicalObject* o = object; o; o = o->GetContainer())
        if (auto* document = dynamic_cast<LenticularImage*>(o))
            return document;
    return nullptr;
}

DepthObject* DepthObjectOf(GraphicalObject2DTo3D* object, GraphicalObject* subLayer)
{
    const int index = object ? object->GetGraphicalObjectIndex(subLayer) : -1;
    return index >= 0 ? object->GetDepthObject(index) : nullptr;
}

const VxIcon* Icon(uint32_t id)
{
    Application* app = Application::GetInstance();
    return app ? app->GetIconRegistry().GetIconRef(id) : nullptr;
}

QImage IconImage(const VxIcon* icon)
{
    return QImage(icon->pixels.data(), icon->width, icon->height, icon->width * 4,
                  QImage::Format_RGBA8888);
}

// Where the icon is drawn: the box around its pixels that are not fully transparent, so that
// a press between the strokes of a thin drawing still counts.
QRect OpaqueBounds(const VxIcon& icon)
{
    QRect box;
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x)
            if (icon.pixels[size_t(4 * (y * icon.width + x) + 3)] != 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

bool IsBlank(const tstring& name)
{
    return std::all_of(name.begin(), name.end(), [](wchar_t c) { return c == L' '; });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Thumbnails

LayerThumbnailPixels LayerThumbnailRenderer::Render(GraphicalObject2DTo3D* object,
                                                    GraphicalObject* subLayer,
                                                    const VxSize<long>& size)
{
    LayerThumbnailPixels out;
    LenticularImage* document = DocumentOf(object);
    if (!document || !subLayer || size.width < 1 || size.height < 1)
        return out;
    const VxCube<double> c = object->GetRelativeBoundingCube(-1);
    if (!(c.right - c.left > 0) || !(c.bottom - c.top > 0))
        return out;

    VxOpenGLMutex lock;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    shared->SetRenderModel(document->m_profile, 0);
    if (!shared->ValidateCommonPBufferSize(size))
        return out;
    auto context = shared->GetCommonPBufferContext();
    {
        VxOpenGLContextStateSaver saver(context.get());
        // Whatever an earlier user of the shared context left set.
        for (long flag = 1; flag <= (1L << 30); flag <<= 1)
            if (context->IsModeBitSet(flag))
                context->SetModeBit(flag, false);
        context->SetModeBit(kFlatMode, true);
        const double d = document->m_settings.GetViewingDistance();
        context->SetCameraDistance(d);
        VxOpenGL::glPushAttrib(GL_ALL_ATTRIB_BITS);
        glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        const VxRect<double> visible(c.left, c.top, c.right, c.bottom);
        const double movement = document->GetCameraMovementForView(-1);
        context->PushMatrices();
        context->PrepareProjectionMatrix(visible, VxSize<double>(1, 1), VxSize<double>(0, 0), d - 1,
                                         d * -10, double(size.width) / double(size.height),
                                         movement, true);
        VxMatrix4x4 shift;
        shift.Translate(-(c.right - c.left) / 2, -(c.bottom - c.top) / 2, 0, false);
        shift.Transpose(); // GL takes its matrices column by column
        context->PrepareModelViewMatrix(movement, &shift);

        glClearColor(0.9f, 0.9f, 0.9f, 0.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        context->DrawBackgroundBoxes(visible, 2.0, -10 * d + 2.0);

        VxMatrix4x4 m =
            GraphicalObject::GetMatrixBetweenLevels(object, subLayer->GetContainer(), -1);
        m.Transpose();
        glMatrixMode(GL_MODELVIEW);
        glMultMatrixd(m.Data());
        subLayer->Draw(context.get(), -1);
        glFinish();
        context->PopMatrices();
        VxOpenGL::glPopAttrib();
    }
    ++m_renders;

    // The thumbnail sits at the bottom of the (possibly taller) buffer: read top row first,
    // its top row is the buffer's row bufferHeight - height.
    const long offset = shared->GetCommonPBufferSize().height - size.height;
    const VxRect<long> read(0, offset, size.width, size.height + offset);
    auto image = shared->GetCommonPBufferImage(&read);
    if (!image)
        return out;
    out.width = size.width;
    out.height = size.height;
    out.rgba.resize(static_cast<size_t>(out.width * out.height * 4));
    for (long y = 0; y < out.height; ++y)
        for (long x = 0; x < out.width; ++x)
            std::memcpy(out.rgba.data() + 4 * (y * out.width + x), image->GetPixel(x, y), 4);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Rows

void LayersListModel::Rebuild(GraphicalObject2DTo3D* object)
{
    beginResetModel();
    m_rows.clear();
    if (object)
        for (int i = object->GetNumberOfGraphicalObjects() - 1; i >= 0; --i)
            m_rows.push_back(object->GetGraphicalObject(i));
    endResetModel();
}

GraphicalObject* LayersListModel::SubLayerAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)] : nullptr;
}

int LayersListModel::RowOf(const GraphicalObject* subLayer) const
{
    const auto it = std::find(m_rows.begin(), m_rows.end(), subLayer);
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

int LayersListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LayersListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant LayersListModel::data(const QModelIndex& index, int role) const
{
    if (index.column() != kName || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    DepthObject* depth = DepthObjectOf(m_window->GetObject(), SubLayerAt(index.row()));
    return depth ? QString::fromStdWString(depth->GetName()) : QVariant();
}

bool LayersListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.column() != kName || role != Qt::EditRole)
        return false;
    GraphicalObject* subLayer = SubLayerAt(index.row());
    if (!subLayer || !m_window->Rename(subLayer, value.toString().toStdWString()))
        return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags LayersListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == kName)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant LayersListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == kName)
        return QStringLiteral("Layers");
    return {};
}

// ---------------------------------------------------------------------------------------------
// Cells

QRect LayersCellDelegate::IconSquare(const QRect& cell)
{
    const int side = std::min(cell.width(), cell.height());
    return QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2,
                 side, side);
}

QSize LayersCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
}

void LayersCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    auto* model = static_cast<const LayersListModel*>(index.model());
    GraphicalObject* subLayer = model->SubLayerAt(index.row());
    GraphicalObject2DTo3D* object = m_window->GetObject();
    if (index.column() == LayersListModel::kName || !subLayer || !object) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect cell = option.rect;
    if (index.column() == LayersListModel::kThumbnail) {
        // Not highlighted with its row: the picture stays as it is.
        const LayerThumbnailPixels pixels = m_window->GetRenderer().Render(
            object, subLayer, VxSize<long>(cell.width(), cell.height()));
        if (pixels.IsEmpty())
            return;
        const QImage image(pixels.rgba.data(), int(pixels.width), int(pixels.height),
                           int(pixels.width * 4), QImage::Format_RGBA8888);
        painter->drawImage(cell.topLeft(), image);
        return;
    }
    if (option.state & QStyle::State_Selected)
        painter->fillRect(cell.adjusted(0, 0, 0, 1), option.palette.highlight());
    uint32_t id = 0;
    if (index.column() == LayersListModel::kVisibility)
        id = subLayer->m_visible ? LayersListWindow::kVisibleIcon : LayersListWindow::kHiddenIcon;
    else
        id = subLayer->GetLock() ? LayersListWindow::kLockedIcon : LayersListWindow::kUnlockedIcon;
    if (const VxIcon* icon = Icon(id))
        painter->drawImage(IconSquare(cell), IconImage(icon));
}

bool LayersCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const bool switchColumn =
        index.column() == LayersListModel::kVisibility || index.column() == LayersListModel::kLock;
    if (!switchColumn || event->type() != QEvent::MouseButtonPress)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    GraphicalObject* subLayer = static_cast<LayersListModel*>(model)->SubLayerAt(index.row());
    if (!subLayer)
        return false;
    // A hit is a press on the icon's drawn pixels, not merely inside its cell.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const QRect square = IconSquare(option.rect);
    if (!square.contains(at))
        return false;
    const uint32_t id =
        index.column() == LayersListModel::kVisibility
            ? (subLayer->m_visible ? LayersListWindow::kVisibleIcon : LayersListWindow::kHiddenIcon)
            : (subLayer->GetLock() ? LayersListWindow::kLockedIcon
                                   : LayersListWindow::kUnlockedIcon);
    if (const VxIcon* icon = Icon(id); icon && icon->width > 0 && icon->height > 0) {
        const int x = (at.x() - square.left()) * icon->width / std::max(1, square.width());
        const int y = (at.y() - square.top()) * icon->height / std::max(1, square.height());
        if (!OpaqueBounds(*icon).contains(x, y))
            return false;
    }
    if (index.column() == LayersListModel::kVisibility)
        m_window->ToggleVisibility(subLayer);
    else
        m_window->ToggleLock(subLayer);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool LayersListView::Forward(QKeyEvent* event, bool down)
{
    if (state() == QAbstractItemView::EditingState || event->text().isEmpty())
        return false;
    const QChar c = event->text().at(0);
    if (c != QLatin1Char(' ') && c != QLatin1Char('[') && c != QLatin1Char(']'))
        return false;
    WindowManager* manager = WindowManager::GetInstance();
    DocWindow* target = manager ? manager->GetActiveDocWindow() : nullptr;
    if (!target)
        return false;
    auto key = CreateEvent(kEventClassKeyboard, down ? kEventRawKeyDown : kEventRawKeyUp);
    key->SetParameter(kParamKeyCode, kTypeUInt32, uint32_t(event->key()));
    key->SetParameter(kParamKeyText, kTypeUInt32, uint32_t(c.unicode()));
    key->SetParameter(kParamKeyModifiers, kTypeUInt32,
                      ModifiersFromQt(uint32_t(event->modifiers())));
    const OSStatus result = SendEvent(key, target->GetEventTarget());
    // The hand tool's space bar is the document window's in any case.
    return c == QLatin1Char(' ') || result == kNoErr;
}

void LayersListView::keyPressEvent(QKeyEvent* event)
{
    if (!Forward(event, true))
        QTreeView::keyPressEvent(event);
}

void LayersListView::keyReleaseEvent(QKeyEvent* event)
{
    if (!Forward(event, false))
        QTreeView::keyReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Window

// The list fills the window but for a 4-pixel margin and a 20-pixel strip at the bottom; add
// and remove sit at the strip's left, reset depth 20 pixels from its right.
const SWinControlInfo LayersListWindow::ms_controlList[4] = {
    {kListID, 4, 0, 4, 0, 4, 0, 20, 0},
    {kAddButtonID, 4, 0, -1, 2, -1, 2, 0, 0},
    {kRemoveButtonID, 24, 0, -1, 2, -1, 2, 0, 0},
    {kResetDepthButtonID, -1, 2, -1, 2, 20, 0, 0, 0},
};

LayersListWindow::LayersListWindow() : ToolWindow(L""), m_aggregatingObserver(this)
{
    m_title = L"Layers";
    m_windowAttributes |= kWindowResizableAttribute;
    m_bounds = VxQDRect{77, 813, 380, 1023};
}

LayersListWindow::~LayersListWindow()
{
    if (m_document)
        m_aggregatingObserver.RemoveObserverFromObservable(m_document);
    ReleaseListView(m_list, m_model, m_delegate);
}

const SWinControlInfo* LayersListWindow::GetWindowControlList(int32_t& count)
{
    count = int32_t(std::size(ms_controlList));
    return ms_controlList;
}

VxRect<int> LayersListWindow::GetDefaultBounds()
{
    const VxRect<int> area = FromPlatformRect(GetMainScreenFacts().available);
    return VxRect<int>(area.right - 240, area.top + 43, area.right, area.top + 346);
}

void LayersListWindow::Create()
{
    ToolWindow::Create();
    SetWindowTitle(m_title);

    ControlSpec spec;
    spec.kind = kControlUserPane;
    spec.bounds = Rect{4, 4, 206, 283};
    ControlRef pane = MakeControl(spec, kListID);
    if (!pane)
        return;
    QWidget* host = ControlWidget(pane);
    m_list = new LayersListView(host);
    FillPaneWithList(host, m_list);
    m_model = new LayersListModel(this);
    m_delegate = new LayersCellDelegate(this, nullptr);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_list->setAllColumnsShowFocus(true);
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(20);
    const struct
    {
        int column;
        int width;
    } widths[] = {{LayersListModel::kVisibility, 20},
                  {LayersListModel::kLock, 20},
                  {LayersListModel::kThumbnail, 40},
                  {LayersListModel::kName, 100}};
    for (const auto& w : widths) {
        header->resizeSection(w.column, w.width);
        if (w.column != LayersListModel::kName)
            header->setSectionResizeMode(w.column, QHeaderView::Fixed);
    }
    QObject::connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { ListSelectionChanged(); });

    if (Application* app = Application::GetInstance())
        for (uint32_t id : {kVisibleIcon, kHiddenIcon, kLockedIcon, kUnlockedIcon})
            app->AddAndRegisterIcon(id);
    using P = ProcessCommandMethodFunctor<LayersListWindow>;
    const struct
    {
        int32_t id;
        uint32_t icon;
        int32_t help;
        uint32_t code;
        P::Method process;
    } buttons[] = {
        {kAddButtonID, 10038, ADD_LAYER_STR, FourCharCode("aDlA"),
         &LayersListWindow::AddLayerCmdCB},
        {kRemoveButtonID, 10039, REMOVE_STR, FourCharCode("rMlA"),
         &LayersListWindow::RemoveLayerCmdCB},
        {kResetDepthButtonID, 10040, RESET_DEPTH_STR, FourCharCode("RslA"),
         &LayersListWindow::ResetLayerDepthCmdCB},
    };
    for (const auto& b : buttons) {
        if (Application* app = Application::GetInstance())
            app->AddAndRegisterIcon(b.icon);
        ControlRef button = nullptr;
        const uint32_t code = b.code;
        CreateWinPushButtonBevelButtonControl(VxRect<long>(0, 0, 20, 20),
                                              msgAndParams2tstring(b.help, nullptr), code, b.id,
                                              b.icon, &button);
        RegisterCommand(code, new P(this, b.process), nullptr);
    }
    ResizeWindow();
}

QTreeView* LayersListWindow::GetListView() const
{
    return m_list;
}

bool LayersListWindow::CanBeVisible()
{
    WindowManager* manager = WindowManager::GetInstance();
    return manager && dynamic_cast<GraphicalObject2DTo3D*>(manager->GetActiveDocument());
}

bool LayersListWindow::DocumentAlive() const
{
    const std::list<Observable*>& observed = m_aggregatingObserver.GetObservables();
    return m_document && std::find(observed.begin(), observed.end(),
                                   static_cast<Observable*>(m_document)) != observed.end();
}

bool LayersListWindow::Data2WindowControls()
{
    WindowManager* manager = WindowManager::GetInstance();
    auto* object =
        dynamic_cast<GraphicalObject2DTo3D*>(manager ? manager->GetActiveDocument() : nullptr);
    if (object == m_object && (!object || DocumentAlive()))
        return false;
    LenticularImage* document = DocumentOf(object);
    // Only the document listed now is observed: the one listed before is let go.
    if (m_document && m_document != document)
        m_aggregatingObserver.RemoveObserverFromObservable(m_document);
    m_object = object;
    m_document = document;
    if (m_document)
        m_aggregatingObserver.AddObserverToObservable(m_document);
    Rebuild();
    return true;
}

void LayersListWindow::UpdateToolWindowDisplay()
{
    Data2WindowControls();
    if (!CanBeVisible()) {
        Hide();
        return;
    }
    if (!isVisible())
        Show();
    Rebuild();
    RefreshWindow(false, nullptr);
}

void LayersListWindow::Rebuild()
{
    if (!m_model)
        return;
    // A document that went away took its object with it.
    if (m_object && !DocumentAlive()) {
        m_object = nullptr;
        m_document = nullptr;
    }
    m_programmaticChange = true;
    m_model->Rebuild(m_object);
    QItemSelectionModel* selection = m_list->selectionModel();
    selection->clearSelection();
    if (VxCubeSelection* chosen = m_object ? m_object->GetSelection() : nullptr)
        for (int i = 0; i < chosen->GetNumberOfGraphicalObjects(); ++i) {
            const int row = m_model->RowOf(chosen->GetGraphicalObject(i));
            if (row >= 0)
                selection->select(m_model->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    m_programmaticChange = false;
    const int count = m_object ? m_object->GetNumberOfGraphicalObjects() : 0;
    EnableWinControl(kAddButtonID, m_object && count < GraphicalObject2DTo3D::kMaxSubLayers, false);
    // The last sub-layer stays: the layer's labels always name one.
    EnableWinControl(kRemoveButtonID, count > 1, false);
    EnableWinControl(kResetDepthButtonID, m_object != nullptr, false);
    m_list->viewport()->update();
}

GraphicalObject* LayersListWindow::GetSelectedSubLayer() const
{
    if (!m_list || !m_model)
        return nullptr;
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_model->SubLayerAt(rows.front().row());
}

void LayersListWindow::ListSelectionChanged()
{
    if (m_programmaticChange || !m_object || !m_document)
        return;
    m_object->ClearSelection();
    if (GraphicalObject* subLayer = GetSelectedSubLayer())
        m_object->AddToSelection(subLayer);
    UpdateHint hint(this, m_object->GetSelection(), nullptr, UpdateHint::kSelectionSubType,
                    UpdateHint::kChanged);
    m_document->UpdateAllObservers(&hint);
}

void LayersListWindow::Changed(GraphicalObject* subLayer, int32_t subType)
{
    // Stored with the document though not undoable: without this, closing would lose it.
    m_document->SetNeedsSave(true);
    UpdateHint hint(this, subLayer, nullptr, subType, UpdateHint::kChanged);
    m_document->UpdateAllObservers(&hint);
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->NotifyDocumentChanged(m_document);
    if (m_list)
        m_list->viewport()->update();
}

bool LayersListWindow::Rename(GraphicalObject* subLayer, const tstring& name)
{
    DepthObject* depth = DepthObjectOf(m_object, subLayer);
    if (!depth || !m_document)
        return false;
    if (IsBlank(name)) {
        UIServices::OKDlg(CANT_ENTER_BLANK_NAME_MSG, -1, nullptr, nullptr);
        return false;
    }
    depth->SetName(name);
    Changed(subLayer, UpdateHint::kTimelineLayerSubType);
    return true;
}

void LayersListWindow::ToggleVisibility(GraphicalObject* subLayer)
{
    if (!m_document || m_model->RowOf(subLayer) < 0)
        return;
    subLayer->m_visible = !subLayer->m_visible;
    Changed(subLayer, UpdateHint::kVisibilitySubType);
}

void LayersListWindow::ToggleLock(GraphicalObject* subLayer)
{
    if (!m_document || m_model->RowOf(subLayer) < 0)
        return;
    subLayer->m_locked = !subLayer->GetLock();
    Changed(subLayer, UpdateHint::kLockSubType);
}

OSStatus LayersListWindow::AddLayerCmdCB(HICommand)
{
    if (!m_object || !m_document ||
        m_object->GetNumberOfGraphicalObjects() >= GraphicalObject2DTo3D::kMaxSubLayers)
        return kNoErr;
    // The sub-layer's steps are performed as they are recorded.
    UndoGroupGuard group(m_document->GetActionStack(), m_document, true);
    m_object->CreateDepthObject(true, nullptr, nullptr);
    auto* labels = new UpdateMultiLabelImageAction(m_document, m_object, nullptr);
    try {
        labels->Do();
    } catch (...) {
        delete labels;
        throw;
    }
    m_document->AddAction(labels);
    group.Commit(L"Undo Add Sub-layer", L"Redo Add Sub-Layer", false);
    Rebuild();
    RefreshWindow(false, nullptr);
    return kNoErr;
}

OSStatus LayersListWindow::RemoveLayerCmdCB(HICommand)
{
    GraphicalObject* subLayer = GetSelectedSubLayer();
    // The last sub-layer stays: the layer's labels always name one.
    if (!subLayer || !m_object || !m_document || m_object->GetNumberOfGraphicalObjects() < 2)
        return kNoErr;
    m_programmaticChange = true;
    m_list->selectionModel()->clearSelection();
    m_programmaticChange = false;
    UndoGroupGuard group(m_document->GetActionStack(), m_document, false);
    {
        VxSelection none;
        m_document->AddAction(
            new SelectionAction(m_object->GetSelection(), m_object->GetSelection(), &none));
        m_document->PreformAction();
    }
    m_document->AddAction(
        new AddRemoveGraphicalObjectAction(subLayer, nullptr, m_document, false, -1));
    m_document->PreformAction();
    m_document->AddAction(new UpdateMultiLabelImageAction(m_document, m_object, nullptr));
    m_document->PreformAction();
    group.Commit(L"Undo Remove Section", L"Redo Remove Section", true);
    Rebuild();
    RefreshWindow(false, nullptr);
    return kNoErr;
}

OSStatus LayersListWindow::ResetLayerDepthCmdCB(HICommand)
{
    if (!GetSelectedSubLayer() || !m_object || !m_document)
        return kNoErr;
    DepthObject* depth = m_object->GetWorkingDepthObject();
    if (!depth)
        return kNoErr;
    auto map = depth->GetSurface().GetDepthMap(false);
    if (!map)
        return kNoErr;
    // The record holds the exclusive or of old and new values: with 0.0 as every new value
    // (all bits clear) that is the map as it stands, and applying it flattens the sub-layer.
    UndoGroupGuard group(m_document->GetActionStack(), m_document, false);
    m_document->AddAction(
        new ChangeDepthAction(m_object->GetDepthUndoTarget(depth), *map,
                              VxRect<long>(0, 0, map->GetWidth(), map->GetHeight()), m_document));
    m_document->PreformAction();
    m_document->AddAction(new UpdateMultiLabelImageAction(m_document, m_object, nullptr));
    m_document->PreformAction();
    group.Commit(L"Undo Change Depth", L"Redo Change Depth", true);
    RefreshWindow(false, nullptr);
    if (WindowManager* manager = WindowManager::GetInstance())
        if (DocWindow* window = manager->GetActiveDocWindow())
            window->RefreshWindow(false, nullptr);
    return kNoErr;
}

void LayersListWindow::ObservableUpdated(Observable*, UpdateHint* hint)
{
    if (!hint || hint->m_sender == static_cast<void*>(this))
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
    case UpdateHint::kLenticularSettingsSubType:
    case UpdateHint::kSelectionSubType:
    case UpdateHint::kSubLayerContentSubType:
    case UpdateHint::kObject2DTo3DSubType:
    case UpdateHint::kVisibilitySubType:
    case UpdateHint::kLockSubType:
        Rebuild();
        RefreshWindow(false, nullptr);
        return;
    default:
        return;
    }
}
