/*
 * Shows client-supplied rows as a tree or table inside a user pane. The model stores only item ids
 * and their nesting; texts, attributes, heights and drag bytes are asked of the client whenever Qt
 * wants them. The delegate, header and tree view turn Qt's paint, mouse, key and drop events into
 * client calls, and drawing goes through a ListDrawContext around the current painter. ListView
 * ties these together and translates ids to model indexes, so an id means something only after
 * SetRows has brought it in. The view belongs to the window and may outlive ListView, whose
 * destructor therefore detaches it.
 */
#include "platform/widgets/VxListView.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxMenus.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace VxWidgets {

// --- client defaults -------------------------------------------------------------------------

ListViewClient::~ListViewClient() = default;

// The defaults from here on make every override optional: a client that overrides nothing gets a
// list of empty cells with Qt's usual behaviour.
std::wstring ListViewClient::GetItemText(ListItemID, int32_t)
{
    return {};
}

// False reports the text as refused; the cell then shows what GetItemText returns.
bool ListViewClient::SetItemText(ListItemID, int32_t, const std::wstring&)
{
    return false;
}

// No bits set: the cell can be neither edited nor dragged, and is no drop target.
uint32_t ListViewClient::GetItemAttributes(ListItemID, int32_t)
{
    return 0;
}

// 0 keeps the height that the standard delegate works out.
int32_t ListViewClient::GetItemHeight(ListItemID)
{
    return 0;
}

void ListViewClient::DrawItem(ListItemID, int32_t, bool, const Rect&, ListDrawContext&) {}

// False passes the press on to the standard delegate.
bool ListViewClient::PressItem(ListItemID, int32_t, const ListPress&)
{
    return false;
}

void ListViewClient::SelectionChanged() {}

void ListViewClient::ItemDoubleClicked(ListItemID) {}

void ListViewClient::ItemOpened(ListItemID, bool) {}

// False lets the tree view act on the key itself, for example to move the selection with the
// arrows.
bool ListViewClient::KeyPressed(const ListKey&, bool)
{
    return false;
}

// Null means that no menu opens.
Menu* ListViewClient::GetContextualMenu()
{
    return nullptr;
}

// Empty bytes stop the drag before it starts.
std::vector<uint8_t> ListViewClient::GetDragData(ListItemID)
{
    return {};
}

// False makes the view ignore the drop.
bool ListViewClient::ReceiveDrop(const std::vector<uint8_t>*, bool, ListItemID)
{
    return false;
}

void ListViewClient::DrawHeader(int32_t, const Rect&, const Rect&, ListDrawContext&) {}

// False leaves the press to the header, which may then resize or move the column.
bool ListViewClient::HeaderPressed(int32_t, double, double)
{
    return false;
}

void ListViewClient::ColumnDoubleClicked(int32_t, double, double) {}

void ListViewClient::DrawOverItems(const Rect&, ListDrawContext&) {}

// --- drawing ---------------------------------------------------------------------------------

namespace {

QRect ToQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Edges are built from the size because QRect::right() is one less than left plus width. Left 10
// and width 5 give right 15, not 14.
Rect FromQRect(const QRect& r)
{
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Wraps the bytes without copying, so they must outlive the returned image. Rows have to follow
// each other without gaps, at four bytes per pixel.
QImage ImageOf(const uint8_t* rgba, int32_t width, int32_t height)
{
    return QImage(rgba, width, height, width * 4, QImage::Format_RGBA8888);
}

} // namespace

ListDrawContext::ListDrawContext(QPainter* painter, const QPalette& palette)
    : m_painter(painter), m_palette(palette)
{}

// Colours are returned as 0xAARRGGBB, the form that FillRect, SetPen and SetFill take.
uint32_t ListDrawContext::GetColour(ListColour colour) const
{
    switch (colour) {
    case ListColour::Text:
        return m_palette.text().color().rgba();
    case ListColour::HighlightedText:
        return m_palette.highlightedText().color().rgba();
    case ListColour::Highlight:
        return m_palette.highlight().color().rgba();
    case ListColour::ButtonText:
        return m_palette.color(QPalette::ButtonText).rgba();
    }
    // Opaque black, for a value outside the enum.
    return 0xFF000000;
}

// Lets a client skip work outside the painter's clip: a rectangle from 40 to 100 under a clip from
// 0 to 50 gives 40 to 50. Without a clip the rectangle comes back whole. The clip's bounding box
// is used, so for an irregular clip the result can be larger than what really shows.
Rect ListDrawContext::GetVisiblePart(const Rect& rect) const
{
    QRect visible = ToQRect(rect);
    if (m_painter->hasClipping())
        visible = visible.intersected(m_painter->clipBoundingRect().toAlignedRect());
    return FromQRect(visible);
}

void ListDrawContext::FillRect(const Rect& rect, uint32_t argb)
{
    m_painter->fillRect(ToQRect(rect), QColor::fromRgba(argb));
}

void ListDrawContext::FillHighlight(const Rect& rect)
{
    m_painter->fillRect(ToQRect(rect), m_palette.highlight());
}

void ListDrawContext::DrawImage(const uint8_t* rgba, int32_t width, int32_t height, const Point& at)
{
    if (rgba && width > 0 && height > 0)
        m_painter->drawImage(QPoint(at.x, at.y), ImageOf(rgba, width, height));
}

void ListDrawContext::DrawImage(const uint8_t* rgba, int32_t width, int32_t height,
                                const Rect& into)
{
    if (rgba && width > 0 && height > 0)
        m_painter->drawImage(ToQRect(into), ImageOf(rgba, width, height));
}

void ListDrawContext::DrawIcon(const uint8_t* rgba, int32_t width, int32_t height, const Rect& box,
                               bool selected)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    // The icon gets a copy of the pixels, independent of the caller's buffer. In the selected mode
    // the style may tint the picture to match a highlighted row.
    QIcon(QPixmap::fromImage(ImageOf(rgba, width, height).copy()))
        .paint(m_painter, ToQRect(box), Qt::AlignCenter,
               selected ? QIcon::Selected : QIcon::Normal);
}

void ListDrawContext::DrawCentredText(const std::wstring& text, const Rect& box, uint32_t argb)
{
    // Saved and restored so that the text colour does not replace a pen the client chose with
    // SetPen.
    m_painter->save();
    m_painter->setPen(QColor::fromRgba(argb));
    m_painter->drawText(ToQRect(box), Qt::AlignCenter, QString::fromStdWString(text));
    m_painter->restore();
}

void ListDrawContext::SetPen(uint32_t argb, double width)
{
    // Stays in force for later lines and shapes until it is changed or the painter is restored.
    // The delegate and the header restore the painter after each client call.
    m_painter->setPen(QPen(QColor::fromRgba(argb), width));
}

void ListDrawContext::SetFill(uint32_t argb)
{
    m_painter->setBrush(QColor::fromRgba(argb));
}

void ListDrawContext::ClearFill()
{
    // Shapes drawn after this are outlines only.
    m_painter->setBrush(Qt::NoBrush);
}

void ListDrawContext::SetSmooth(bool smooth)
{
    m_painter->setRenderHint(QPainter::Antialiasing, smooth);
}

void ListDrawContext::DrawLine(const Point& from, const Point& to)
{
    m_painter->drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
}

void ListDrawContext::DrawEllipse(const Rect& bounds)
{
    m_painter->drawEllipse(ToQRect(bounds));
}

void ListDrawContext::DrawEllipse(const Point& centre, int32_t radiusX, int32_t radiusY)
{
    m_painter->drawEllipse(QPoint(centre.x, centre.y), radiusX, radiusY);
}

void ListDrawContext::DrawRoundedFrame(const Rect& rect, double radius)
{
    // A pen one pixel wide is centred on its path, so the path is moved in by half a pixel. For a
    // rectangle from 0 to 10 it runs from 0.5 to 9.5, and the stroke fills exactly 0 to 10.
    m_painter->drawRoundedRect(
        QRectF(rect.left + 0.5, rect.top + 0.5, rect.Width() - 1.0, rect.Height() - 1.0), radius,
        radius);
}

// --- the Qt side -----------------------------------------------------------------------------

namespace {

// Presents the rows to Qt as a tree. Each index carries a raw pointer to its Node, so an index
// kept across SetRows points to a deleted node; keep ids instead and look them up again.
class ListModel : public QAbstractItemModel
{
public:
    struct Node
    {
        ListItemID id = kListNoItem;
        Node* parent = nullptr;
        // Nodes are held by pointer, so their addresses stay the same while this vector grows. The
        // parent links, the id map and Qt's indexes depend on that.
        std::vector<std::unique_ptr<Node>> children;
    };

    ListModel(const ListViewSpec& spec, ListViewClient* client) : m_spec(spec), m_client(client) {}

    // Refers to the spec in ListView::Impl, which has to live longer than the model.
    const ListViewSpec& m_spec;
    // Not owned. ListView's destructor sets it to null, so it is checked before use.
    ListViewClient* m_client;

    // Replaces the whole tree between the two reset calls, which tell the view to drop its old
    // indexes. The selection and the open state of rows go with them, and Qt clears a selection on
    // reset without a signal, so SelectionChanged is not called.
    void SetRows(const std::vector<ListRow>& rows)
    {
        beginResetModel();
        m_root.children.clear();
        // Emptied before Add, which uses the map to spot duplicates; old entries would make it
        // reject ids that return.
        m_byId.clear();
        Add(&m_root, rows);
        endResetModel();
    }
    Node* Find(ListItemID id) const
    {
        const auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }
    const Node& Root() const { return m_root; }
    ListItemID ItemAt(const QModelIndex& index) const
    {
        return index.isValid() ? NodeOf(index)->id : kListNoItem;
    }
    QModelIndex IndexOf(ListItemID id, int column) const
    {
        const Node* node = Find(id);
        // An unknown id or a column out of range gives an invalid index, which the callers treat
        // as no such cell.
        if (!node || column < 0 || column >= ColumnCount())
            return {};
        return IndexOfNode(node, column);
    }
    int ColumnCount() const { return int(m_spec.columns.size()); }
    bool IsOwnerDrawn(int column) const
    {
        return column >= 0 && column < ColumnCount() && m_spec.columns[size_t(column)].ownerDrawn;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        // An invalid parent leads to the hidden root, so top-level rows need no case of their own.
        const Node* node = NodeOf(parent);
        if (row < 0 || column < 0 || column >= ColumnCount() || row >= int(node->children.size()))
            return {};
        return createIndex(row, column, node->children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid())
            return {};
        const Node* parent = NodeOf(child)->parent;
        // The root is never shown to Qt: a top-level row has an invalid parent. Other parents are
        // given in column 0, the only column that has children here.
        return parent == &m_root ? QModelIndex() : IndexOfNode(parent, 0);
    }
    int rowCount(const QModelIndex& parent) const override
    {
        // Only the first column carries children; otherwise each cell of a row would seem to have
        // its own subtree.
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return int(NodeOf(parent)->children.size());
    }
    int columnCount(const QModelIndex&) const override { return ColumnCount(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Owner-drawn cells give no text, since the client paints them. Display and edit share one
        // answer, so an editor opens with the text that was shown.
        if (!index.isValid() || !m_client || IsOwnerDrawn(index.column()) ||
            (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return QString::fromStdWString(m_client->GetItemText(ItemAt(index), index.column()));
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // The client is asked again whether the cell is editable, so the rule holds for
        // ListView::SetItemText as well as for the user's editor.
        if (!index.isValid() || !m_client || role != Qt::EditRole ||
            !(Attributes(index) & kListItemEditable))
            return false;
        const bool taken =
            m_client->SetItemText(ItemAt(index), index.column(), value.toString().toStdWString());
        // Either way the cell shows what the client holds now.
        emit dataChanged(index, index);
        return taken;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Asked afresh on each call, so the client can change an item's attributes without setting
        // the rows again.
        const uint32_t attributes = Attributes(index);
        if (attributes & kListItemEditable)
            flags |= Qt::ItemIsEditable;
        if (attributes & kListItemDraggable)
            flags |= Qt::ItemIsDragEnabled;
        if (attributes & kListItemDropTarget)
            flags |= Qt::ItemIsDropEnabled;
        return flags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= ColumnCount() || m_spec.columns[size_t(section)].title.empty())
            return {};
        return QString::fromStdWString(m_spec.columns[size_t(section)].title);
    }

    QStringList mimeTypes() const override
    {
        if (m_spec.dragFormat.empty())
            return {};
        return {QString::fromStdString(m_spec.dragFormat)};
    }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        if (!m_client || m_spec.dragFormat.empty())
            return nullptr;
        // A selected row arrives as one index per column. The first draggable cell decides for the
        // whole drag: its bytes are used, and if they are empty nothing is dragged.
        for (const QModelIndex& index : indexes) {
            if (!(Attributes(index) & kListItemDraggable))
                continue;
            const std::vector<uint8_t> bytes = m_client->GetDragData(ItemAt(index));
            if (bytes.empty())
                return nullptr;
            // The caller takes ownership of this object.
            auto* data = new QMimeData();
            data->setData(
                QString::fromStdString(m_spec.dragFormat),
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
            return data;
        }
        return nullptr;
    }
    // Copy only: after a move Qt's view would remove the dragged rows itself, whereas here the
    // client rearranges its data and sets the rows.
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    uint32_t Attributes(const QModelIndex& index) const
    {
        return m_client && index.isValid()
                   ? m_client->GetItemAttributes(ItemAt(index), index.column())
                   : 0;
    }
    const Node* NodeOf(const QModelIndex& index) const
    {
        // An invalid index stands for the root, as Qt's model convention has it.
        return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : &m_root;
    }
    // Finds the row by searching the siblings, so the cost grows with their number; the third
    // child gives row 2. Must not be called for the root, which has no parent.
    QModelIndex IndexOfNode(const Node* node, int column) const
    {
        const auto& siblings = node->parent->children;
        const auto it = std::find_if(siblings.begin(), siblings.end(),
                                     [node](const auto& n) { return n.get() == node; });
        return createIndex(int(it - siblings.begin()), column, node);
    }
    void Add(Node* parent, const std::vector<ListRow>& rows)
    {
        for (const ListRow& row : rows) {
            // The first use of an id wins, and a later duplicate is dropped together with its
            // children: 5, 7, 5 becomes 5, 7. Rows with the no-item id are dropped in the same
            // way.
            if (row.id == kListNoItem || m_byId.count(row.id))
                continue;
            auto node = std::make_unique<Node>();
            node->id = row.id;
            node->parent = parent;
            // Entered before the children are added, so a child that repeats the id of one of its
            // ancestors is rejected too.
            m_byId[row.id] = node.get();
            Add(node.get(), row.children);
            parent->children.push_back(std::move(node));
        }
    }

    // The invisible parent of the top-level rows; it keeps the no-item id and is not in the map.
    Node m_root;
    std::map<ListItemID, Node*> m_byId;
};

// The window's content area: the top level's child that holds the list, however deep.
QWidget* ContentOf(QWidget* widget)
{
    QWidget* content = widget;
    // Stops one step below the window. A widget that has no parent is returned itself.
    while (content && content->parentWidget() && !content->parentWidget()->isWindow())
        content = content->parentWidget();
    return content;
}

// Sends owner-drawn cells to the client and leaves text cells to Qt's standard delegate.
class ListDelegate : public QStyledItemDelegate
{
public:
    ListDelegate(ListModel* model, QTreeView* view) : m_model(model), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (!m_model->IsOwnerDrawn(index.column()) || !m_model->m_client) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Keeps pen, brush and hint changes made by the client from leaking into the next cell.
        painter->save();
        ListDrawContext context(painter, option.palette);
        m_model->m_client->DrawItem(m_model->ItemAt(index), index.column(),
                                    option.state & QStyle::State_Selected, FromQRect(option.rect),
                                    context);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The width stays Qt's; only a height other than 0 from the client replaces the standard
        // one.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (m_model->m_client)
            if (const int32_t height = m_model->m_client->GetItemHeight(m_model->ItemAt(index)))
                size.setHeight(height);
        return size;
    }
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        const bool press = event->type() == QEvent::MouseButtonPress ||
                           event->type() == QEvent::MouseButtonDblClick;
        // Only owner-drawn cells report presses to the client; text cells keep Qt's handling,
        // including edit clicks.
        if (press && m_model->IsOwnerDrawn(index.column()) && m_model->m_client && m_view) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QWidget* viewport = m_view->viewport();
            QWidget* content = ContentOf(m_view);
            ListPress p;
            const QRect cell = option.rect;
            // The client gets content-area coordinates while Qt gives the viewport's. With the
            // viewport at 5, 20 in the content, a cell at 10, 40 is reported at 15, 60. The cell
            // and the press point are mapped alike, so they can be compared directly.
            const QPoint topLeft = viewport->mapTo(content, cell.topLeft());
            const QPoint at = viewport->mapTo(content, mouse->position().toPoint());
            p.cell = Rect{topLeft.x(), topLeft.y(), topLeft.x() + cell.width(),
                          topLeft.y() + cell.height()};
            p.at = Point{at.x(), at.y()};
            p.modifiers = ModifiersFromQt(uint32_t(mouse->modifiers().toInt()));
            p.clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
            p.primaryButton = mouse->button() == Qt::LeftButton;
            // True ends the handling here, and the standard delegate does not see the press.
            if (m_model->m_client->PressItem(m_model->ItemAt(index), index.column(), p))
                return true;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    ListModel* m_model;
    // Becomes null by itself when the window deletes the view before the delegate goes.
    QPointer<QTreeView> m_view;
};

class ListHeader : public QHeaderView
{
public:
    explicit ListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    ListViewClient* m_client = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Qt paints the header first, so the client draws over the finished background and titles.
        QHeaderView::paintEvent(event);
        if (!m_client)
            return;
        QPainter painter(viewport());
        const QPalette colours = palette();
        ListDrawContext context(&painter, colours);
        const Rect dirty = FromQRect(event->rect());
        for (int column = 0; column < count(); ++column) {
            if (isSectionHidden(column))
                continue;
            // Columns are counted by logical number, and their positions already include scrolling
            // and any reordering by the user. The client also gets the dirty rectangle, so it can
            // skip a section that needs no repaint.
            const QRect section(sectionViewportPosition(column), 0, sectionSize(column),
                                viewport()->height());
            painter.save();
            m_client->DrawHeader(column, FromQRect(section), dirty, context);
            painter.restore();
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Gives -1 to the right of the last section, where the press goes straight to Qt.
        const int column = logicalIndexAt(int(event->position().x()));
        if (m_client && column >= 0) {
            const int left = sectionViewportPosition(column);
            // The client gets the distance from the column's left edge: a press at 130 in a column
            // starting at 100 is 30. If it returns true, the press cannot start a resize or a
            // move.
            if (m_client->HeaderPressed(column, event->position().x() - left, sectionSize(column)))
                return;
        }
        QHeaderView::mousePressEvent(event);
    }
};

class ListTreeView : public QTreeView
{
public:
    ListTreeView(QWidget* parent, const ListViewSpec& spec) : QTreeView(parent), m_spec(spec) {}

    ListViewClient* m_client = nullptr;

    // state() is protected in Qt's view class, so ListView has to ask through this.
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTreeView::paintEvent(event);
        if (!m_client)
            return;
        QPainter painter(viewport());
        const QPalette colours = palette();
        ListDrawContext context(&painter, colours);
        // Runs after the rows are painted, so the result lies on top of them. The rectangle is the
        // whole viewport, even when only part of it is being repainted.
        m_client->DrawOverItems(FromQRect(viewport()->rect()), context);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        const int column = header()->logicalIndexAt(int(event->position().x()));
        if (m_client && column >= 0) {
            const int left = header()->sectionViewportPosition(column);
            // Told by column alone, so this also fires below the last row. It comes before
            // ItemDoubleClicked, which is queued from the signal that the base call may emit.
            m_client->ColumnDoubleClicked(column, event->position().x() - left,
                                          header()->sectionSize(column));
        }
        QTreeView::mouseDoubleClickEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!Forward(event, true))
            QTreeView::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (!Forward(event, false))
            QTreeView::keyReleaseEvent(event);
    }

    // Only the list's own rows are dropped on it.
    bool IsOwnRowDrag(const QDropEvent* event) const
    {
        return !m_spec.dragFormat.empty() && event->source() == this && event->mimeData() &&
               event->mimeData()->hasFormat(QString::fromStdString(m_spec.dragFormat));
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (IsOwnRowDrag(event))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (!IsOwnRowDrag(event)) {
            event->ignore();
            return;
        }
        // Let the list scroll and show where the row would land.
        QTreeView::dragMoveEvent(event);
        // QTreeView may have refused the place because of the row's flags. The move is accepted
        // all the same, and ReceiveDrop decides in the end.
        event->acceptProposedAction();
    }
    // Replaces Qt's own drop handling, so the model is not asked to insert anything; the client
    // gets the bytes and the target row. A drop on empty space gives the no-item id, and a drag
    // without the list's format gives null data.
    void dropEvent(QDropEvent* event) override
    {
        const QModelIndex target = indexAt(event->position().toPoint());
        const QMimeData* mime = event->mimeData();
        const QString format = QString::fromStdString(m_spec.dragFormat);
        std::vector<uint8_t> data;
        const bool carried = !m_spec.dragFormat.empty() && mime && mime->hasFormat(format);
        if (carried) {
            const QByteArray bytes = mime->data(format);
            data.assign(bytes.begin(), bytes.end());
        }
        auto* model = static_cast<ListModel*>(this->model());
        QPointer<ListTreeView> self(this);
        const bool taken = m_client && model &&
                           m_client->ReceiveDrop(carried ? &data : nullptr, event->source() == this,
                                                 model->ItemAt(target));
        // Taking the drop may have closed the window and the list with it.
        if (!self)
            return;
        if (taken)
            event->acceptProposedAction();
        else
            event->ignore();
        // The base dropEvent is not called, so the end of the drag is tidied up here. Without this
        // the view could go on scrolling and stay in its dragging state; the repaint removes the
        // drop indicator.
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
    }

private:
    bool Forward(QKeyEvent* event, bool down)
    {
        // While a cell is being edited the keys are not offered to the client, so typing a name
        // cannot trigger its shortcuts.
        if (!m_client || state() == QAbstractItemView::EditingState)
            return false;
        ListKey key;
        key.code = uint32_t(event->key());
        // Takes the first UTF-16 unit of the text: 97 for a plain "a", 0 for a key without text
        // such as an arrow.
        key.text = event->text().isEmpty() ? 0 : char32_t(event->text().at(0).unicode());
        key.modifiers = ModifiersFromQt(uint32_t(event->modifiers().toInt()));
        return m_client->KeyPressed(key, down);
    }

    // A copy: the view may outlive the ListView that made it.
    const ListViewSpec m_spec;
};

} // namespace

// The order of the members matters. They are destroyed from last to first, so the delegate goes
// before the model it points to, and the model before the spec it refers to.
struct ListView::Impl
{
    ListViewSpec spec;
    ListViewClient* client = nullptr;
    // Qt owns the view and the header through the pane's widget. These pointers turn null when the
    // window deletes them, which is why the methods below check first.
    QPointer<ListTreeView> view;
    QPointer<ListHeader> header;
    std::unique_ptr<ListModel> model;
    std::unique_ptr<ListDelegate> delegate;

    QModelIndex Index(ListItemID item, int column) const { return model->IndexOf(item, column); }
};

ListView::ListView(ControlRef pane, const ListViewSpec& spec, ListViewClient* client)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.spec = spec;
    d.client = client;
    // Made before the pane is checked, so the id and text functions work on the model even when
    // there is no widget.
    d.model = std::make_unique<ListModel>(d.spec, client);
    QWidget* host = ControlWidget(pane);
    // Without a host the view stays null; calls that need it then do nothing or return empty
    // values.
    if (!host)
        return;
    auto* view = new ListTreeView(host, d.spec);
    d.view = view;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    auto* header = new ListHeader(view);
    d.header = header;
    view->setHeader(header);
    header->setSectionsMovable(spec.movableColumns);
    if (!spec.centredTitles)
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    d.delegate = std::make_unique<ListDelegate>(d.model.get(), view);
    // The header has no sections and the view no selection model until this call, so the column
    // widths and the selection connection have to come later.
    view->setModel(d.model.get());
    // Qt does not take ownership of a delegate; Impl keeps it.
    view->setItemDelegate(d.delegate.get());
    view->m_client = client;
    header->m_client = client;

    // A negative tree column means a flat list, without triangles at the top level.
    view->setRootIsDecorated(spec.treeColumn >= 0);
    if (spec.treeColumn >= 0)
        view->setTreePosition(spec.treeColumn);
    // With uniform heights Qt measures one row and uses that for the rest, so differing answers
    // from GetItemHeight would not show.
    view->setUniformRowHeights(spec.uniformRowHeights);
    view->setAlternatingRowColors(spec.alternatingRowColours);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAllColumnsShowFocus(true);
    // A double click is the client's; only the triangle opens and closes a row.
    view->setExpandsOnDoubleClick(false);
    QAbstractItemView::EditTriggers triggers;
    if (spec.editTriggers & kListEditOnDoubleClick)
        triggers |= QAbstractItemView::DoubleClicked;
    if (spec.editTriggers & kListEditOnSelectedClick)
        triggers |= QAbstractItemView::SelectedClicked;
    if (spec.editTriggers & kListEditOnEditKey)
        triggers |= QAbstractItemView::EditKeyPressed;
    view->setEditTriggers(triggers);

    header->setStretchLastSection(spec.stretchLastColumn);
    header->setMinimumSectionSize(20);
    for (size_t i = 0; i < spec.columns.size(); ++i) {
        header->resizeSection(int(i), spec.columns[i].width);
        // Fixed stops the user from dragging the edge; SetColumnWidth still works on such a
        // column.
        if (spec.columns[i].fixedWidth)
            header->setSectionResizeMode(int(i), QHeaderView::Fixed);
    }

    ListModel* model = d.model.get();
    // The handlers read m_client when they run instead of capturing the client, so they fall
    // silent once the destructor clears it. With the view as context, the connections end when it
    // does.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, [view] {
        if (view->m_client)
            view->m_client->SelectionChanged();
    });
    // Queued, so that the list and the cell have finished with the click first.
    QObject::connect(
        view, &QAbstractItemView::doubleClicked, view,
        [view, model](const QModelIndex& index) {
            if (view->m_client)
                view->m_client->ItemDoubleClicked(model->ItemAt(index));
        },
        Qt::QueuedConnection);
    QObject::connect(view, &QTreeView::expanded, view, [view, model](const QModelIndex& index) {
        if (view->m_client)
            view->m_client->ItemOpened(model->ItemAt(index), true);
    });
    QObject::connect(view, &QTreeView::collapsed, view, [view, model](const QModelIndex& index) {
        if (view->m_client)
            view->m_client->ItemOpened(model->ItemAt(index), false);
    });

    // Without a drag format rows can be neither dragged nor dropped, whatever their attributes
    // say.
    if (!spec.dragFormat.empty()) {
        view->setDragEnabled(true);
        view->setAcceptDrops(true);
        view->setDropIndicatorShown(true);
        view->setDragDropMode(QAbstractItemView::DragDrop);
    }
    if (spec.contextualMenu) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(
            view, &QWidget::customContextMenuRequested, view, [view](const QPoint& at) {
                // The client is asked at each request, so it can build or change the menu for the
                // current selection.
                Menu* menu = view->m_client ? view->m_client->GetContextualMenu() : nullptr;
                if (menu)
                    menu->GetQMenu()->popup(view->viewport()->mapToGlobal(at));
            });
    }
}

ListView::~ListView()
{
    Impl& d = *m_impl;
    // The Qt view goes with the window's widgets, later than this: it lets go of the client,
    // the model and the delegate before they are deleted.
    if (d.view) {
        // Cleared first, so that taking the model away below cannot call back into the client.
        d.view->m_client = nullptr;
        d.view->setModel(nullptr);
        d.view->setItemDelegate(nullptr);
    }
    if (d.header)
        d.header->m_client = nullptr;
    d.model->m_client = nullptr;
}

void ListView::SetRows(const std::vector<ListRow>& rows)
{
    m_impl->model->SetRows(rows);
}

std::vector<ListItemID> ListView::GetItems(ListItemID container) const
{
    std::vector<ListItemID> ids;
    const ListModel& model = *m_impl->model;
    // Returns direct children only, in row order. The no-item id asks for the top level, and an
    // unknown id gives an empty list.
    const ListModel::Node* node = container == kListNoItem ? &model.Root() : model.Find(container);
    if (node)
        for (const auto& child : node->children)
            ids.push_back(child->id);
    return ids;
}

bool ListView::IsItem(ListItemID item) const
{
    return item != kListNoItem && m_impl->model->Find(item);
}

void ListView::OpenItem(ListItemID item)
{
    // Qt keeps a row's open state under its first column, so column 0 is used whatever the tree
    // column is.
    const QModelIndex index = m_impl->Index(item, 0);
    if (m_impl->view && index.isValid())
        m_impl->view->expand(index);
}

bool ListView::IsItemOpen(ListItemID item) const
{
    const QModelIndex index = m_impl->Index(item, 0);
    return m_impl->view && index.isValid() && m_impl->view->isExpanded(index);
}

void ListView::OpenAll()
{
    if (m_impl->view)
        m_impl->view->expandAll();
}

void ListView::SetSelectedItems(const std::vector<ListItemID>& items, bool reveal)
{
    ListTreeView* view = m_impl->view;
    if (!view)
        return;
    // One change of the selection, told once.
    QItemSelection selection;
    // Ids that the list does not hold are skipped. If none remain, the empty selection still
    // clears the old one.
    for (ListItemID item : items) {
        const QModelIndex index = m_impl->Index(item, 0);
        if (!index.isValid())
            continue;
        // Scrolling to a row also opens its closed parents. With several items the last one
        // settles where the view ends up.
        if (reveal)
            view->scrollTo(index);
        selection.select(index, index);
    }
    // Only column 0 was collected above; the Rows flag widens it to whole rows. The selection
    // model is addressed directly, so the single-selection mode, which governs the user's clicks,
    // does not cut several items down to one.
    view->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<ListItemID> ListView::GetSelectedItems() const
{
    std::vector<ListItemID> items;
    // Gives one index per selected row, so an item is not repeated for each column.
    if (m_impl->view)
        for (const QModelIndex& index : m_impl->view->selectionModel()->selectedRows())
            items.push_back(m_impl->model->ItemAt(index));
    return items;
}

void ListView::RevealItem(ListItemID item, bool atTop)
{
    const QModelIndex index = m_impl->Index(item, 0);
    // Without atTop the view scrolls only as far as needed, and not at all when the row is already
    // in sight.
    if (m_impl->view && index.isValid())
        m_impl->view->scrollTo(index, atTop ? QAbstractItemView::PositionAtTop
                                            : QAbstractItemView::EnsureVisible);
}

Rect ListView::GetItemRect(ListItemID item, int32_t column) const
{
    const QModelIndex index = m_impl->Index(item, column);
    if (!m_impl->view || !index.isValid())
        return Rect();
    // In viewport coordinates, and possibly outside the visible part when the row is scrolled
    // away. A row inside a closed parent gives an empty rectangle.
    return FromQRect(m_impl->view->visualRect(index));
}

Rect ListView::GetItemBounds(ListItemID item, int32_t column) const
{
    ListTreeView* view = m_impl->view;
    const QModelIndex index = m_impl->Index(item, column);
    if (!view || !index.isValid())
        return Rect();
    const QRect cell = view->visualRect(index);
    // Unlike GetItemRect, this returns an empty rectangle for a cell scrolled out of sight. A cell
    // that shows only in part is returned whole, in the content-area coordinates that ListPress
    // uses.
    if (!cell.isValid() || !view->viewport()->rect().intersects(cell))
        return Rect();
    const QPoint topLeft = view->viewport()->mapTo(ContentOf(view), cell.topLeft());
    return Rect{topLeft.x(), topLeft.y(), topLeft.x() + cell.width(), topLeft.y() + cell.height()};
}

ListItemID ListView::GetItemAt(const Point& at) const
{
    // Expects viewport coordinates, as GetItemRect returns them. A point below the last row gives
    // the no-item id.
    return m_impl->view ? m_impl->model->ItemAt(m_impl->view->indexAt(QPoint(at.x, at.y)))
                        : kListNoItem;
}

std::wstring ListView::GetItemText(ListItemID item, int32_t column) const
{
    // Takes the same path as the display, so an owner-drawn column or an unknown item gives an
    // empty string.
    return m_impl->model->data(m_impl->Index(item, column), Qt::DisplayRole)
        .toString()
        .toStdWString();
}

bool ListView::SetItemText(ListItemID item, int32_t column, const std::wstring& text)
{
    // Takes the same path as an edit by the user: false when the cell is not editable or the
    // client refuses the text.
    return m_impl->model->setData(m_impl->Index(item, column), QString::fromStdWString(text),
                                  Qt::EditRole);
}

void ListView::EditItem(ListItemID item, int32_t column)
{
    const QModelIndex index = m_impl->Index(item, column);
    if (m_impl->view && index.isValid())
        m_impl->view->edit(index);
}

bool ListView::IsEditing() const
{
    return m_impl->view && m_impl->view->IsEditing();
}

int32_t ListView::GetColumnLeft(int32_t column) const
{
    // Measured in the viewport, so it becomes negative when the column is scrolled off to the
    // left.
    return m_impl->view ? m_impl->view->header()->sectionViewportPosition(column) : 0;
}

int32_t ListView::GetColumnWidth(int32_t column) const
{
    return m_impl->view ? m_impl->view->header()->sectionSize(column) : 0;
}

void ListView::SetColumnWidth(int32_t column, int32_t width)
{
    if (m_impl->view)
        m_impl->view->header()->resizeSection(column, width);
}

int32_t ListView::GetWidth() const
{
    // The whole widget, including its frame and any vertical scroll bar, so it can exceed the
    // width left for the columns.
    return m_impl->view ? m_impl->view->width() : 0;
}

int32_t ListView::GetIndentation() const
{
    return m_impl->view ? m_impl->view->indentation() : 0;
}

void ListView::Redraw()
{
    if (m_impl->view)
        m_impl->view->viewport()->update();
}

void ListView::RedrawHeader()
{
    if (m_impl->view)
        m_impl->view->header()->viewport()->update();
}

QTreeView* ListView::GetQTreeView() const
{
    // Still owned by the window; null once the window has deleted it.
    return m_impl->view;
}

} // namespace VxWidgets
