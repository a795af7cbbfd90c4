#include "app/TimelineList.h"

#include "app/TimelineDrag.h"
#include "app/TimelineRows.h"
#include "document/GraphicalObject.h"
#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "ui/Application.h"
#include "ui/MacIconRegistry.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace {

QString ToQString(const tstring& text)
{
    return QString::fromStdWString(text);
}

} // namespace

// --- model -------------------------------------------------------------------------------------

TimelineListModel::~TimelineListModel() = default;

void TimelineListModel::SetDocument(LenticularImage* document)
{
    m_document = document;
    Rebuild();
}

void TimelineListModel::Rebuild()
{
    beginResetModel();
    m_root.children.clear();
    if (m_document)
        AddRows(&m_root);
    endResetModel();
}

void TimelineListModel::AddRows(Node* node)
{
    for (GraphicalObject* object : TimelineRows::ChildRows(*m_document, node->object)) {
        auto child = std::make_unique<Node>();
        child->object = object;
        child->parent = node;
        AddRows(child.get());
        node->children.push_back(std::move(child));
    }
}

const TimelineListModel::Node* TimelineListModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : &m_root;
}

GraphicalObject* TimelineListModel::ObjectAt(const QModelIndex& index) const
{
    return index.isValid() ? NodeOf(index)->object : nullptr;
}

const TimelineListModel::Node* TimelineListModel::Find(const Node* node,
                                                       const GraphicalObject* object) const
{
    for (const auto& child : node->children) {
        if (child->object == object)
            return child.get();
        if (const Node* found = Find(child.get(), object))
            return found;
    }
    return nullptr;
}

QModelIndex TimelineListModel::IndexOfNode(const Node* node, int column) const
{
    if (!node || node == &m_root)
        return {};
    const auto& siblings = node->parent->children;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [node](const auto& n) { return n.get() == node; });
    return createIndex(static_cast<int>(it - siblings.begin()), column, node);
}

QModelIndex TimelineListModel::IndexOf(const GraphicalObject* object, int column) const
{
    return object ? IndexOfNode(Find(&m_root, object), column) : QModelIndex();
}

QModelIndex TimelineListModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = NodeOf(parent);
    if (row < 0 || column < 0 || column >= kColumnCount ||
        row >= static_cast<int>(node->children.size()))
        return {};
    return createIndex(row, column, node->children[static_cast<size_t>(row)].get());
}

QModelIndex TimelineListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    return IndexOfNode(NodeOf(child)->parent, 0);
}

int TimelineListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

int TimelineListModel::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

QVariant TimelineListModel::data(const QModelIndex& index, int role) const
{
    GraphicalObject* object = ObjectAt(index);
    if (!object || index.column() != kName)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return ToQString(object->GetName());
    return {};
}

bool TimelineListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    GraphicalObject* object = ObjectAt(index);
    if (!object || !m_document || index.column() != kName || role != Qt::EditRole)
        return false;
    const bool taken =
        TimelineRows::RenameRow(*m_document, object, value.toString().toStdWString(), m_sender);
    // Either way the row shows the name the object reports.
    emit dataChanged(index, index);
    return taken;
}

Qt::ItemFlags TimelineListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kName)
        flags |= Qt::ItemIsEditable;
    if (dynamic_cast<VxLayer*>(ObjectAt(index))) {
        flags |= Qt::ItemIsDropEnabled;
        if (index.column() == kName)
            flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

QStringList TimelineListModel::mimeTypes() const
{
    return {QString::fromLatin1(TimelineDrag::kMimeType)};
}

QMimeData* TimelineListModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes)
        if (auto* layer = dynamic_cast<VxLayer*>(ObjectAt(index))) {
            const TimelineDrag::Payload payload = TimelineDrag::MakePayload(layer);
            if (payload.empty())
                return nullptr;
            auto* data = new QMimeData();
            data->setData(QString::fromLatin1(TimelineDrag::kMimeType),
                          QByteArray(reinterpret_cast<const char*>(payload.data()),
                                     qsizetype(payload.size())));
            return data;
        }
    return nullptr;
}

QVariant TimelineListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == kName)
        return QStringLiteral("Name");
    return {};
}

// --- delegate ----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kShownIcon = 20025;
constexpr uint32_t kHiddenIcon = 20026;

} // namespace

QRect TimelineCellDelegate::EyeSquare(const QRect& cell)
{
    const int side = std::min(cell.width(), cell.height());
    return QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2,
                 side, side);
}

QSize TimelineCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(dynamic_cast<VxEffect*>(m_model->ObjectAt(index)) ? 20 : 50);
    return size;
}

void TimelineCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    GraphicalObject* object = m_model->ObjectAt(index);
    const bool selected = option.state & QStyle::State_Selected;
    if (index.column() == TimelineListModel::kName || !object) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (selected)
        painter->fillRect(option.rect.adjusted(0, 0, 0, 1), option.palette.highlight());
    if (index.column() == TimelineListModel::kVisibility) {
        // Effects carry no eye.
        if (!dynamic_cast<VxLayer*>(object))
            return;
        const uint32_t iconID = object->m_visible ? kShownIcon : kHiddenIcon;
        Application* application = Application::GetInstance();
        if (const VxIcon* icon = application ? application->AddAndRegisterIcon(iconID) : nullptr) {
            const QImage image(icon->pixels.data(), icon->width, icon->height, icon->width * 4,
                               QImage::Format_RGBA8888);
            QIcon(QPixmap::fromImage(image.copy()))
                .paint(painter, EyeSquare(option.rect), Qt::AlignCenter,
                       selected ? QIcon::Selected : QIcon::Normal);
            return;
        }
        // Without the icon files the eye is drawn here.
        const QRect eye = EyeSquare(option.rect).adjusted(4, 4, -4, -4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor ink =
            selected ? option.palette.highlightedText().color() : option.palette.text().color();
        painter->setPen(QPen(ink, 1.5));
        painter->drawEllipse(eye.adjusted(0, eye.height() / 4, 0, -eye.height() / 4));
        if (object->m_visible) {
            painter->setBrush(ink);
            painter->drawEllipse(eye.center(), eye.width() / 6, eye.width() / 6);
        } else {
            painter->drawLine(eye.topRight(), eye.bottomLeft());
        }
        painter->restore();
        return;
    }
    // The views cell: only the part the painter will show is rendered and copied.
    const QRect cell = option.rect;
    QRect visible = cell;
    if (painter->hasClipping())
        visible = visible.intersected(painter->clipBoundingRect().toAlignedRect());
    const VxRect<long> clip = TimelineCellRenderer::CellClip(
        VxRect<long>(visible.left(), visible.top(), visible.right() + 1, visible.bottom() + 1),
        VxRect<long>(cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1));
    const TimelineCellPixels pixels =
        m_renderer->DrawSingleViewsCell(object, VxSize<long>(cell.width(), cell.height()), clip);
    if (pixels.IsEmpty())
        return;
    const QImage image(pixels.rgba.data(), static_cast<int>(pixels.width),
                       static_cast<int>(pixels.height), static_cast<int>(pixels.width * 4),
                       QImage::Format_RGBA8888);
    painter->drawImage(
        QPoint(cell.left() + static_cast<int>(clip.left), cell.top() + static_cast<int>(clip.top)),
        image);
}

bool TimelineCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (index.column() == TimelineListModel::kViews &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick)) {
        auto* press = static_cast<QMouseEvent*>(event);
        GraphicalObject* object = m_model->ObjectAt(index);
        if (press->button() == Qt::LeftButton && object && m_onViewsPress)
            m_onViewsPress(object, option.rect, press->position().toPoint(), press->modifiers(),
                           event->type() == QEvent::MouseButtonDblClick ? 2 : 1);
        // The views column is tracked by the timeline alone, never by the list.
        return true;
    }
    if (index.column() == TimelineListModel::kVisibility &&
        event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        GraphicalObject* object = m_model->ObjectAt(index);
        LenticularImage* document = m_model->GetDocument();
        if (!object || !document || !EyeSquare(option.rect).contains(press->position().toPoint()))
            return true;
        if (TimelineRows::ToggleVisibility(*document, object, m_model->GetSender()) &&
            m_onVisibilityPress)
            m_onVisibilityPress(object);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- header and view ---------------------------------------------------------------------------

void TimelineHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    const int32_t views = m_numberOfViews ? m_numberOfViews() : 0;
    if (views < 1 || isSectionHidden(TimelineListModel::kViews))
        return;
    const QRect rect(sectionViewportPosition(TimelineListModel::kViews), 0,
                     sectionSize(TimelineListModel::kViews), viewport()->height());
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::ButtonText));
    const std::vector<TimelineRows::HeaderColumn> columns = TimelineRows::HeaderColumns(
        rect.left(), rect.left() + rect.width(), views, event->rect().left(),
        event->rect().right() + 1);
    for (const TimelineRows::HeaderColumn& column : columns) {
        const int x0 = static_cast<int>(column.left);
        const int x1 = static_cast<int>(column.right);
        if (column.view == 0)
            painter.drawLine(x0, rect.top(), x0, rect.bottom());
        painter.drawLine(x1, rect.top(), x1, rect.bottom());
        painter.drawText(QRect(x0, rect.top(), x1 - x0, rect.height()), Qt::AlignCenter,
                         QString::number(int64_t(column.view) + 1));
    }
}

void TimelineHeader::mousePressEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(event->position().x());
    if (logicalIndexAt(x) == TimelineListModel::kViews && m_onViewsClick) {
        const int left = sectionViewportPosition(TimelineListModel::kViews);
        if (m_onViewsClick(event->position().x() - left, sectionSize(TimelineListModel::kViews)))
            return;
    }
    QHeaderView::mousePressEvent(event);
}

void TimelineTreeView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    const int32_t views = m_numberOfViews ? m_numberOfViews() : 0;
    const int32_t current = m_currentView ? m_currentView() : -1;
    if (views < 1 || current < 0)
        return;
    const int left = header()->sectionViewportPosition(TimelineListModel::kViews);
    const double cw = static_cast<double>(header()->sectionSize(TimelineListModel::kViews)) / views;
    const int x0 = static_cast<int>(std::lround(current * cw)) + left;
    const int x1 = static_cast<int>(std::lround(x0 + cw));
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().text().color(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(x0 + 0.5, 0.5, x1 - x0 - 1.0, viewport()->height() - 1.0), 5, 5);
}

void TimelineTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(event->position().x());
    if (header()->logicalIndexAt(x) == TimelineListModel::kViews && m_onViewsClick) {
        const int left = header()->sectionViewportPosition(TimelineListModel::kViews);
        m_onViewsClick(event->position().x() - left,
                       header()->sectionSize(TimelineListModel::kViews));
    }
    QTreeView::mouseDoubleClickEvent(event);
}

namespace {

bool IsOwnRowDrag(const QDropEvent* event, const QTreeView* list)
{
    return event->source() == list && event->mimeData() &&
           event->mimeData()->hasFormat(QString::fromLatin1(TimelineDrag::kMimeType));
}

} // namespace

void TimelineTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsOwnRowDrag(event, this))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TimelineTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!IsOwnRowDrag(event, this)) {
        event->ignore();
        return;
    }
    // Let the view scroll and show where the row would land.
    QTreeView::dragMoveEvent(event);
    event->acceptProposedAction();
}

void TimelineTreeView::dropEvent(QDropEvent* event)
{
    const QModelIndex target = indexAt(event->position().toPoint());
    const QMimeData* data = event->mimeData();
    std::optional<TimelineDrag::Payload> payload;
    if (data && data->hasFormat(QString::fromLatin1(TimelineDrag::kMimeType))) {
        const QByteArray bytes = data->data(QString::fromLatin1(TimelineDrag::kMimeType));
        payload.emplace(bytes.begin(), bytes.end());
    }
    const bool taken = m_onDrop && m_onDrop(payload ? &*payload : nullptr,
                                            event->source() == this, target);
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}
