/*
 * Builds a hierarchical, multi-column list control on a Qt tree view, with a client object
 * supplying cell contents, order, drawing, editing and drag decisions. BrowserModel owns the tree
 * of item IDs and asks the client for cell data when Qt wants it; BrowserView turns mouse, drag,
 * menu and selection events into client calls, and CustomCellDelegate lets the client paint and
 * edit Custom cells. The free functions that take a browser find its view in a registry keyed by
 * control, and do nothing or return an empty value when there is none. Client calls may close the
 * browser, so several handlers hold a QPointer to themselves across them.
 */
#include "platform/widgets/VxDataBrowser.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWidgetsInternal.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QHeaderView>
#include <QIODevice>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace VxWidgets {

DataBrowserClient::~DataBrowserClient() = default;

// A client that does not replace this leaves the data as the caller made it, so a cell reads as a
// default-constructed DataBrowserItemData and a written value is dropped.
OSStatus DataBrowserClient::GetSetItem(ControlRef, DataBrowserItemID, DataBrowserPropertyID,
                                       DataBrowserItemData&, bool)
{
    return VxEvents::kNoErr;
}

void DataBrowserClient::ItemNotify(ControlRef, DataBrowserItemID, DataBrowserItemNotification) {}

bool DataBrowserClient::CompareItems(ControlRef, DataBrowserItemID, DataBrowserItemID,
                                     DataBrowserPropertyID)
{
    return true;
}

// The model's flags() turns this answer into ItemIsDragEnabled, so by default no row can be
// dragged.
bool DataBrowserClient::AddDragItem(ControlRef, DataBrowserItemID)
{
    return false;
}

bool DataBrowserClient::AcceptDrag(ControlRef, const std::vector<DataBrowserItemID>&, ControlRef,
                                   DataBrowserItemID)
{
    return false;
}

bool DataBrowserClient::ReceiveDrag(ControlRef, const std::vector<DataBrowserItemID>&, ControlRef,
                                    DataBrowserItemID)
{
    return false;
}

void DataBrowserClient::PostProcessDrag(ControlRef, bool) {}

Menu* DataBrowserClient::GetContextualMenu(ControlRef)
{
    return nullptr;
}

void DataBrowserClient::SelectContextualMenu(ControlRef, Menu*, uint16_t) {}

void DataBrowserClient::DrawItem(ControlRef, DataBrowserItemID, DataBrowserPropertyID,
                                 DataBrowserItemState, const Rect&, DataBrowserDrawContext&)
{}

// False leaves a press in a Custom cell to the tree view, and TrackItem is then not called.
bool DataBrowserClient::HitTest(ControlRef, DataBrowserItemID, DataBrowserPropertyID, const Rect&,
                                const Rect&)
{
    return false;
}

// A content hit hands the press back to the list, which goes on to select or drag as usual.
DataBrowserTrackingResult DataBrowserClient::TrackItem(ControlRef, DataBrowserItemID,
                                                       DataBrowserPropertyID, const Rect&,
                                                       const Point&, uint32_t)
{
    return kDataBrowserContentHit;
}

// False makes createEditor return no editor, so the cell stays read-only.
bool DataBrowserClient::EditItem(ControlRef, DataBrowserItemID, DataBrowserPropertyID,
                                 const std::wstring&, Rect&, bool&)
{
    return false;
}

void DataBrowserClient::DragRegion(ControlRef, DataBrowserItemID, DataBrowserPropertyID,
                                   const Rect&, DataBrowserDragRegion&)
{}

// Zero means the cell refuses the drag; another value is passed on to ReceiveDragOnCell when the
// drop comes.
DataBrowserDragFlags DataBrowserClient::AcceptDragOnCell(ControlRef, DataBrowserItemID,
                                                         DataBrowserPropertyID, const Rect&,
                                                         const std::vector<DataBrowserItemID>&,
                                                         ControlRef)
{
    return 0;
}

bool DataBrowserClient::ReceiveDragOnCell(ControlRef, DataBrowserItemID, DataBrowserPropertyID,
                                          DataBrowserDragFlags,
                                          const std::vector<DataBrowserItemID>&, ControlRef)
{
    return false;
}

namespace {

QRect ToQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The right and bottom edges of Rect lie just outside it, while QRect::right() and bottom() are
// the last pixels inside. Adding the size avoids losing one: a QRect at 10, 20 of 30 by 5 has
// right() 39 but becomes 10, 20, 40, 25.
Rect FromQRect(const QRect& r)
{
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// fromRgba keeps the alpha byte; constructing a QColor directly from the number would make it
// opaque.
QColor ToQColor(uint32_t argb)
{
    return QColor::fromRgba(argb);
}

} // namespace

DataBrowserDrawContext::DataBrowserDrawContext(QPainter* painter, const Rect& cell)
    : m_painter(painter), m_cell(cell)
{}

void DataBrowserDrawContext::FillRect(const Rect& rect, uint32_t argb)
{
    if (rect.Width() > 0 && rect.Height() > 0)
        m_painter->fillRect(ToQRect(rect), ToQColor(argb));
}

void DataBrowserDrawContext::FrameRect(const Rect& rect, uint32_t argb)
{
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    // Four one-pixel bands rather than a pen, whose width and offset the style may change.
    const QColor colour = ToQColor(argb);
    const QRect r = ToQRect(rect);
    m_painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    // bottom() and right() are the last row and column inside the rectangle, so the frame stays
    // within it: with top 0 and height 20 the lower band is row 19.
    m_painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    m_painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
    m_painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
}

void DataBrowserDrawContext::DrawLine(const Point& from, const Point& to, uint32_t argb)
{
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    // A pen of width 0 is cosmetic: it draws one pixel wide whatever scale the painter has. The
    // save and restore around it keep the pen and the render hint from reaching the client's next
    // drawing.
    m_painter->setPen(QPen(ToQColor(argb), 0));
    m_painter->drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
    m_painter->restore();
}

void DataBrowserDrawContext::DrawImage(ImageRef image, const Rect& destination)
{
    // The image is scaled to fill the destination. A reference that yields no image draws nothing.
    const QImage* source = ImageOfRef(image);
    if (source && destination.Width() > 0 && destination.Height() > 0)
        m_painter->drawImage(ToQRect(destination), *source);
}

void DataBrowserDrawContext::DrawText(const std::wstring& text, const Rect& box, uint32_t argb)
{
    if (box.Width() <= 0 || box.Height() <= 0)
        return;
    m_painter->save();
    m_painter->setPen(ToQColor(argb));
    // Shortened with an ellipsis, measured in the painter's current font, so that the text fits
    // the width of the box.
    const QString elided = m_painter->fontMetrics().elidedText(QString::fromStdWString(text),
                                                               Qt::ElideRight, box.Width());
    m_painter->drawText(ToQRect(box), int(Qt::AlignLeft | Qt::AlignVCenter), elided);
    m_painter->restore();
}

namespace {

// The payload is the source model's address as 64 bits, a 32-bit count and that many 32-bit item
// IDs. mimeData writes it and Decode reads it, so the two must change together.
const QString kItemsFormat = QStringLiteral("application/x-vx-browser-items");

// One item of the tree. A node owns its children, and parent is a plain pointer back. Model
// indexes and m_byId hold the node's address, which stays the same when siblings are sorted or
// added because only the unique_ptrs move.
struct Node
{
    DataBrowserItemID id = 0;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // Searches the siblings each time, so the cost grows with their number. Nothing is stored, and
    // so sorting and removal have no row numbers to correct. The root, which has no parent,
    // answers 0.
    int Row() const
    {
        if (!parent)
            return 0;
        const auto& list = parent->children;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == this)
                return int(i);
        return 0;
    }
};

struct Column
{
    DataBrowserPropertyID property = 0;
    QString title;
    DataBrowserColumnKind kind = DataBrowserColumnKind::Text;
};

class BrowserModel;

// Every browser of the process: a drag names its source, and only a live one is believed.
std::set<const BrowserModel*>& LiveModels()
{
    static std::set<const BrowserModel*> s_models;
    return s_models;
}

// The tree model behind a browser. It stores items, columns and the sort choice, but no cell
// contents: text and check values come from the client on each request.
class BrowserModel : public QAbstractItemModel
{
public:
    explicit BrowserModel(Control* control) : m_control(control) { LiveModels().insert(this); }
    ~BrowserModel() override { LiveModels().erase(this); }

    // Only handed on to the client to say which browser is calling; it is not dereferenced here.
    Control* m_control;
    DataBrowserClient* m_client = nullptr;
    // With this set, CompareItems of the client decides the order; without it rows are ordered by
    // their cell text.
    bool m_ownOrder = false;
    std::vector<Column> m_columns;
    // The invisible top of the tree. It stands for Qt's invalid index and, in Add and Remove, for
    // the container kDataBrowserNoItem.
    Node m_root;
    // Each node below the root by its ID, so an ID can occur once in the whole tree, not once per
    // container. Add and Forget keep the map in step with the nodes.
    std::map<DataBrowserItemID, Node*> m_byId;
    // Zero until a sort is chosen; Add then leaves new items at the end of their container.
    DataBrowserPropertyID m_sortProperty = 0;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    // Set once a drag this browser started has been dropped somewhere.
    bool m_dragEnded = false;

    // The node's address travels in the index's internal pointer, put there by createIndex. An
    // invalid index means the root, as Qt uses it for the top level.
    Node* NodeOf(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<Node*>(index.internalPointer())
                               : const_cast<Node*>(&m_root);
    }
    // The reverse of NodeOf: the root and a null node both give the invalid index.
    QModelIndex IndexOf(Node* node, int column = 0) const
    {
        if (!node || node == &m_root)
            return QModelIndex();
        return createIndex(node->Row(), column, node);
    }
    bool IsCustom(int column) const
    {
        return column >= 0 && column < int(m_columns.size()) &&
               m_columns[size_t(column)].kind == DataBrowserColumnKind::Custom;
    }
    int ColumnOf(DataBrowserPropertyID property) const
    {
        for (size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].property == property)
                return int(i);
        return -1;
    }
    // The last argument of GetSetItem gives the direction, false to read and true to write.
    // Without a client, or for a column that does not exist, the default data is returned.
    DataBrowserItemData Cell(const Node* node, int column) const
    {
        DataBrowserItemData data;
        if (m_client && column >= 0 && column < int(m_columns.size()))
            m_client->GetSetItem(m_control, node->id, m_columns[size_t(column)].property, data,
                                 false);
        return data;
    }
    void Notify(DataBrowserItemID item, DataBrowserItemNotification what)
    {
        if (m_client)
            m_client->ItemNotify(m_control, item, what);
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        Node* node = NodeOf(parent);
        if (row < 0 || row >= int(node->children.size()) || column < 0 ||
            column >= columnCount(parent))
            return QModelIndex();
        return createIndex(row, column, node->children[size_t(row)].get());
    }
    // Parents are named by their column 0 index, the only column that rowCount lets have children.
    QModelIndex parent(const QModelIndex& child) const override
    {
        Node* node = NodeOf(child);
        return node == &m_root ? QModelIndex() : IndexOf(node->parent);
    }
    // Only column 0 has children; otherwise the same children would appear again beneath each
    // further cell of the row.
    int rowCount(const QModelIndex& parent) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return int(NodeOf(parent)->children.size());
    }
    int columnCount(const QModelIndex&) const override { return int(m_columns.size()); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < int(m_columns.size()))
            return m_columns[size_t(section)].title;
        return QVariant();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const Column& column = m_columns[size_t(index.column())];
        // A Custom cell yields nothing for any role, so the delegate's ordinary painting produces
        // just background and highlight before the client draws over them.
        if (column.kind == DataBrowserColumnKind::Custom)
            return QVariant();
        if (column.kind == DataBrowserColumnKind::CheckBox) {
            // Any value other than 0 shows as checked.
            if (role == Qt::CheckStateRole)
                return Cell(NodeOf(index), index.column()).value ? Qt::Checked : Qt::Unchecked;
            return QVariant();
        }
        if (role == Qt::DisplayRole)
            return QString::fromStdWString(Cell(NodeOf(index), index.column()).text);
        return QVariant();
    }
    // Takes two kinds of change and passes both to the client. Edited text of a Custom cell
    // arrives with EditRole from the delegate's setModelData; a clicked check box arrives with
    // CheckStateRole and is also announced as kDataBrowserUserStateChanged.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (index.isValid() && role == Qt::EditRole && m_client && IsCustom(index.column())) {
            DataBrowserItemData data;
            data.text = value.toString().toStdWString();
            m_client->GetSetItem(m_control, NodeOf(index)->id,
                                 m_columns[size_t(index.column())].property, data, true);
            emit dataChanged(index, index);
            return true;
        }
        if (!index.isValid() || role != Qt::CheckStateRole || !m_client)
            return false;
        DataBrowserItemData data;
        // Qt::Checked is 2 in Qt, so the state is turned into the 1 or 0 the client sees; a
        // partial check counts as 0.
        data.value = value.toInt() == Qt::Checked ? 1 : 0;
        const Column& column = m_columns[size_t(index.column())];
        m_client->GetSetItem(m_control, NodeOf(index)->id, column.property, data, true);
        emit dataChanged(index, index);
        Notify(NodeOf(index)->id, kDataBrowserUserStateChanged);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The empty area around the rows can take drops as well. DropTarget then answers with the
        // root's ID, 0.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
        if (m_columns[size_t(index.column())].kind == DataBrowserColumnKind::CheckBox)
            flags |= Qt::ItemIsUserCheckable;
        // Whether the text may really be edited is asked of the client when an edit begins.
        if (m_client && IsCustom(index.column()))
            flags |= Qt::ItemIsEditable;
        // Qt asks for flags often, not just when a drag begins, so the client hears AddDragItem
        // many times for the same item.
        if (m_client && m_client->AddDragItem(m_control, NodeOf(index)->id))
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }

    // Remembers the property rather than the column number, so that Resort can find its column
    // again later, for instance after Add.
    void sort(int column, Qt::SortOrder order) override
    {
        if (column < 0 || column >= int(m_columns.size()))
            return;
        m_sortProperty = m_columns[size_t(column)].property;
        m_order = order;
        Resort();
    }
    // Sorts the whole tree by the remembered property and order. Nothing happens while no column
    // shows that property.
    void Resort()
    {
        const int column = ColumnOf(m_sortProperty);
        if (column < 0)
            return;
        emit layoutAboutToBeChanged();
        // Qt's persistent indexes, which carry the selection and the open containers, hold row
        // numbers that the sort changes. Their nodes are noted first and new indexes are made for
        // them afterwards, so a selected item that moves from row 5 to row 0 stays selected.
        const QModelIndexList before = persistentIndexList();
        std::vector<std::pair<Node*, int>> kept;
        for (const QModelIndex& index : before)
            kept.emplace_back(NodeOf(index), index.column());
        SortChildren(&m_root, column);
        QModelIndexList after;
        for (const auto& [node, col] : kept)
            after << IndexOf(node, col);
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }
    // Orders the children of one node and then those of each child, so items never leave their
    // container.
    void SortChildren(Node* node, int column)
    {
        const bool descending = m_order == Qt::DescendingOrder;
        const DataBrowserPropertyID property = m_sortProperty;
        auto before = [&](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
            // Descending order swaps the two operands instead of negating the result. Negation
            // would call equal items smaller than each other, which std::stable_sort does not
            // allow.
            const Node* first = descending ? b.get() : a.get();
            const Node* second = descending ? a.get() : b.get();
            if (m_ownOrder && m_client)
                return m_client->CompareItems(m_control, first->id, second->id, property);
            // Plain comparison by character code: "10" comes before "9", and capital ASCII letters
            // before small ones.
            return Cell(first, column).text < Cell(second, column).text;
        };
        // Without a client all cells would read the same, so the present order is left alone.
        if (m_client)
            std::stable_sort(node->children.begin(), node->children.end(), before);
        for (auto& child : node->children)
            SortChildren(child.get(), column);
    }

    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override { return {kItemsFormat}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The address serves as the identity of the source and means something only inside this
        // process; Decode checks it before use.
        out << quint64(reinterpret_cast<quintptr>(this));
        std::vector<DataBrowserItemID> ids;
        for (const QModelIndex& index : indexes) {
            const DataBrowserItemID id = NodeOf(index)->id;
            // A selected row is listed once for each of its columns, so only the index in column 0
            // counts, and an ID is written once.
            if (index.column() == 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        out << quint32(ids.size());
        for (DataBrowserItemID id : ids)
            out << quint32(id);
        auto* mime = new QMimeData;
        mime->setData(kItemsFormat, bytes);
        return mime;
    }
    // The drag's source browser, if it is one of ours and still there, and its items.
    static BrowserModel* Decode(const QMimeData* mime, std::vector<DataBrowserItemID>& ids)
    {
        if (!mime || !mime->hasFormat(kItemsFormat))
            return nullptr;
        QByteArray bytes = mime->data(kItemsFormat);
        QDataStream in(&bytes, QIODevice::ReadOnly);
        quint64 source = 0;
        quint32 count = 0;
        in >> source >> count;
        // The count is limited to 1,048,576 before the loop trusts it. The status is checked again
        // after the loop, because QDataStream yields zeros once the data runs out.
        if (in.status() != QDataStream::Ok || count > 1u << 20)
            return nullptr;
        for (quint32 i = 0; i < count; ++i) {
            quint32 id = 0;
            in >> id;
            ids.push_back(id);
        }
        if (in.status() != QDataStream::Ok)
            return nullptr;
        // The number is only compared with the living models until a match is found. A source that
        // closed during the drag is therefore reported as null rather than followed.
        auto* model = reinterpret_cast<BrowserModel*>(quintptr(source));
        return LiveModels().count(model) ? model : nullptr;
    }
    DataBrowserItemID DropTarget(int row, const QModelIndex& parent) const
    {
        // Between rows is onto the container holding them.
        (void)row;
        return NodeOf(parent)->id;
    }
    bool canDropMimeData(const QMimeData* mime, Qt::DropAction, int row, int,
                         const QModelIndex& parent) const override
    {
        std::vector<DataBrowserItemID> ids;
        BrowserModel* source = Decode(mime, ids);
        return source && m_client &&
               m_client->AcceptDrag(m_control, ids, source->m_control, DropTarget(row, parent));
    }
    bool dropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override
    {
        // The client is asked once more at the moment of the drop. This also turns away the drop
        // when there is no client or the source has closed since the last move.
        if (!canDropMimeData(mime, action, row, column, parent))
            return false;
        std::vector<DataBrowserItemID> ids;
        BrowserModel* source = Decode(mime, ids);
        const bool taken =
            m_client->ReceiveDrag(m_control, ids, source->m_control, DropTarget(row, parent));
        // The receiving client has finished with the items before the source is told the outcome.
        TellDragEnded(source, taken);
        return taken;
    }
    // The source hears once that its drag is over, if it is still there to hear it.
    static void TellDragEnded(BrowserModel* source, bool taken)
    {
        if (!LiveModels().count(source))
            return;
        // Tells startDrag of the source that PostProcessDrag has been taken care of, so that it is
        // not sent twice. It is set before the call because the client may close the source
        // browser inside it.
        source->m_dragEnded = true;
        if (source->m_client)
            source->m_client->PostProcessDrag(source->m_control, taken);
    }

    void AddColumn(const Column& column)
    {
        const int at = int(m_columns.size());
        beginInsertColumns(QModelIndex(), at, at);
        m_columns.push_back(column);
        endInsertColumns();
    }
    void Add(DataBrowserItemID containerID, const std::vector<DataBrowserItemID>& items)
    {
        // kDataBrowserNoItem names the top level. A container that is not in the tree makes the
        // whole call do nothing.
        Node* container = containerID == kDataBrowserNoItem ? &m_root : Find(containerID);
        if (!container)
            return;
        // Leaves out kDataBrowserNoItem, IDs already anywhere in the tree and repeats within the
        // list: with 5 present, a request for 5, 7, 7 adds only 7. The filtering comes first
        // because beginInsertRows must be given the exact number of rows.
        std::vector<DataBrowserItemID> fresh;
        for (DataBrowserItemID id : items)
            if (id != kDataBrowserNoItem && !m_byId.count(id) &&
                std::find(fresh.begin(), fresh.end(), id) == fresh.end())
                fresh.push_back(id);
        if (fresh.empty())
            return;
        const int first = int(container->children.size());
        // Both ends of the range are included: three new items behind four existing ones are rows
        // 4 to 6.
        beginInsertRows(IndexOf(container), first, first + int(fresh.size()) - 1);
        for (DataBrowserItemID id : fresh) {
            auto node = std::make_unique<Node>();
            node->id = id;
            node->parent = container;
            m_byId[id] = node.get();
            container->children.push_back(std::move(node));
        }
        endInsertRows();
        // The client hears of the items only after the insertion is complete, so it can query the
        // browser from within the notification.
        for (DataBrowserItemID id : fresh)
            Notify(id, kDataBrowserItemAdded);
        if (m_sortProperty)
            Resort();
    }
    // Takes a node and everything below it out of m_byId. It must run before the node is
    // destroyed, since the map holds plain pointers.
    void Forget(Node* node)
    {
        for (auto& child : node->children)
            Forget(child.get());
        m_byId.erase(node->id);
    }
    // Removes direct children of the container: those listed, or all of them when the list is
    // empty. Whatever lies below a removed child goes with it.
    void Remove(DataBrowserItemID containerID, const std::vector<DataBrowserItemID>& items)
    {
        Node* container = containerID == kDataBrowserNoItem ? &m_root : Find(containerID);
        if (!container)
            return;
        std::vector<DataBrowserItemID> removed;
        // Going from the last row up, an erased row does not shift those still to be visited. Each
        // row gets its own begin and end call because the removed rows need not be neighbours.
        for (int row = int(container->children.size()) - 1; row >= 0; --row) {
            Node* child = container->children[size_t(row)].get();
            if (!items.empty() && std::find(items.begin(), items.end(), child->id) == items.end())
                continue;
            removed.push_back(child->id);
            beginRemoveRows(IndexOf(container), row, row);
            Forget(child);
            container->children.erase(container->children.begin() + row);
            endRemoveRows();
        }
        // The rows were collected from the bottom, so reading them backwards reports them from the
        // top: rows 3 and 1 were removed in that order and are told as 1, 3. Items below a removed
        // child are not reported separately.
        for (auto it = removed.rbegin(); it != removed.rend(); ++it)
            Notify(*it, kDataBrowserItemRemoved);
    }
    Node* Find(DataBrowserItemID id) const
    {
        auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }
    // A negative column stands for the whole row. With no columns yet, the range would run from 0
    // to -1, and nothing is sent.
    void Changed(Node* node, int column)
    {
        const int first = column < 0 ? 0 : column;
        const int last = column < 0 ? int(m_columns.size()) - 1 : column;
        if (last < first)
            return;
        emit dataChanged(IndexOf(node, first), IndexOf(node, last));
    }
    // Covers all levels beneath the container, but not the container's own row.
    void ChangedBelow(Node* container, int column)
    {
        for (auto& child : container->children) {
            Changed(child.get(), column);
            ChangedBelow(child.get(), column);
        }
    }
};

// Browser controls that exist: a client may outlive its browser or the other way round, and
// whoever lets go first must not touch the other.
class BrowserView;
// Entered by the BrowserView constructor and erased by its destructor. The key is only compared as
// an address, so asking about a control without a browser simply finds nothing.
std::map<const Control*, BrowserView*>& LiveBrowsers()
{
    static std::map<const Control*, BrowserView*> s_browsers;
    return s_browsers;
}

// Paints the cells of Custom columns through the client, inside the cell only.
class CustomCellDelegate : public QStyledItemDelegate
{
public:
    CustomCellDelegate(BrowserModel* model, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model)
    {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const int column = index.column();
        if (!index.isValid() || column < 0 || column >= int(m_model->m_columns.size()) ||
            m_model->m_columns[size_t(column)].kind != DataBrowserColumnKind::Custom) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The list's own background and selection highlight first.
        QStyledItemDelegate::paint(painter, option, index);
        DataBrowserClient* client = m_model->m_client;
        if (!client)
            return;
        const QRect r = option.rect;
        const Rect cell{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        const DataBrowserItemState state = (option.state & QStyle::State_Selected)
                                               ? kDataBrowserItemIsSelected
                                               : kDataBrowserItemNoState;
        painter->save();
        // Intersecting keeps the clip the painter already has, such as the part of the list being
        // redrawn; replacing it would let a cell paint beyond that part. The restore below undoes
        // the clip and whatever the client changed on the painter.
        painter->setClipRect(r, Qt::IntersectClip);
        DataBrowserDrawContext context(painter, cell);
        client->DrawItem(m_model->m_control, m_model->NodeOf(index)->id,
                         m_model->m_columns[size_t(column)].property, state, cell, context);
        painter->restore();
    }

    // The text of an owner-drawn cell is edited only where its client allows it, in the room
    // the client gives.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        DataBrowserClient* client = m_model->m_client;
        if (!index.isValid() || !m_model->IsCustom(index.column()))
            return QStyledItemDelegate::createEditor(parent, option, index);
        if (!client)
            return nullptr;
        const DataBrowserItemID item = m_model->NodeOf(index)->id;
        const DataBrowserPropertyID property = m_model->m_columns[size_t(index.column())].property;
        // The text is fetched from the client directly, because the model's data() returns nothing
        // for Custom columns.
        const std::wstring text = m_model->Cell(m_model->NodeOf(index), index.column()).text;
        const Rect cell = FromQRect(option.rect);
        // The room starts as the whole cell, and the client may move or narrow it. Setting shrink
        // makes the field follow the width of its text within that room.
        Rect room = cell;
        bool shrink = false;
        if (!client->EditItem(m_model->m_control, item, property, text, room, shrink))
            return nullptr;
        auto* editor = new QLineEdit(QString::fromStdWString(text), parent);
        editor->setFrame(true);
        // Kept relative to the cell, so that the field follows it when the list scrolls.
        editor->setProperty(kRoomMargins,
                            QRect(QPoint(room.left - cell.left, room.top - cell.top),
                                  QPoint(room.right - cell.right, room.bottom - cell.bottom)));
        editor->setProperty(kShrink, shrink);
        // The field is refitted at each change while the user types. It is also the context of the
        // connection, which therefore ends with it.
        if (shrink)
            QObject::connect(editor, &QLineEdit::textChanged, editor,
                             [editor] { FitEditor(editor); });
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The field was filled from the client when it opened; a redraw of the cell meanwhile
        // must not put back what the user is replacing.
        if (!m_model->IsCustom(index.column()))
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        // The text goes through setData with EditRole, which hands it to the client. Other editors
        // keep the standard Qt route.
        if (auto* field = qobject_cast<QLineEdit*>(editor);
            field && m_model->IsCustom(index.column()))
            model->setData(index, field->text(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        auto* field = qobject_cast<QLineEdit*>(editor);
        if (!field || !m_model->IsCustom(index.column())) {
            QStyledItemDelegate::updateEditorGeometry(editor, option, index);
            return;
        }
        // The corners of this QRect hold edge differences, not a place. A cell from x 100 to 200
        // with a room from 104 to 180 gives 4 and -20; once the cell has scrolled 40 pixels to the
        // left, the field runs from 64 to 140.
        const QRect margins = field->property(kRoomMargins).toRect();
        const QRect room(
            QPoint(option.rect.left() + margins.left(), option.rect.top() + margins.top()),
            QPoint(option.rect.right() + margins.right(), option.rect.bottom() + margins.bottom()));
        // Stored on the field so that a text change can refit it without knowing the cell's
        // current rectangle.
        field->setProperty(kRoom, room);
        FitEditor(field);
    }

private:
    static constexpr const char* kRoomMargins = "vxRoomMargins";
    static constexpr const char* kRoom = "vxRoom";
    static constexpr const char* kShrink = "vxShrinkToFit";

    static void FitEditor(QLineEdit* field)
    {
        QRect room = field->property(kRoom).toRect();
        if (field->property(kShrink).toBool()) {
            // The text, the frame and the cursor's room, never wider than the client allowed.
            const QMargins margins = field->textMargins() + field->contentsMargins();
            // With no margins, a text 50 pixels wide asks for 58 pixels. In a room of 100 the
            // field becomes 58 wide; in a room of 40 it stays at 40. The left edge does not move.
            const int wanted = field->fontMetrics().horizontalAdvance(field->text()) +
                               margins.left() + margins.right() + 8;
            room.setWidth(std::min(room.width(), wanted));
        }
        field->setGeometry(room);
    }

    BrowserModel* m_model;
};

// The widget of a browser control. It owns the model, which has no Qt parent, and translates Qt's
// events into calls and notifications to the client.
class BrowserView : public QTreeView
{
public:
    BrowserView(Control* control, QWidget* parent)
        : QTreeView(parent), m_control(control), m_model(new BrowserModel(control))
    {
        LiveBrowsers()[control] = this;
        // Must come before the connections below, because setModel creates the selection model
        // whose signal they use.
        setModel(m_model);
        setItemDelegate(new CustomCellDelegate(m_model, this));
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::CopyAction);
        // Only owner-drawn cells are ever editable, and only where their client says so.
        setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        // Lets the tree view measure one row and use its height for all, so no row may need a
        // height of its own.
        setUniformRowHeights(true);
        header()->setSectionsClickable(true);
        header()->setStretchLastSection(false);
        QObject::connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
            if (section < 0 || section >= int(m_model->m_columns.size()))
                return;
            const DataBrowserPropertyID property = m_model->m_columns[size_t(section)].property;
            Qt::SortOrder order = Qt::AscendingOrder;
            // A click on the column already sorted in ascending order reverses it, and the next
            // click turns it back; a different column starts ascending. After
            // SetDataBrowserSortProperty has named a column, a first click on it therefore gives
            // descending order if the order was still ascending.
            if (property == m_model->m_sortProperty && m_model->m_order == Qt::AscendingOrder)
                order = Qt::DescendingOrder;
            header()->setSortIndicatorShown(true);
            header()->setSortIndicator(section, order);
            m_model->sort(section, order);
        });
        QObject::connect(
            selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // Whole rows are selected, so each row comes with all its columns; looking at
                // column 0 gives one notification per item. Deselections go first, then
                // selections, and last one kDataBrowserSelectionSetChanged without an item for the
                // change as a whole.
                for (const QModelIndex& i : deselected.indexes())
                    if (i.column() == 0)
                        m_model->Notify(m_model->NodeOf(i)->id, kDataBrowserItemDeselected);
                for (const QModelIndex& i : selected.indexes())
                    if (i.column() == 0)
                        m_model->Notify(m_model->NodeOf(i)->id, kDataBrowserItemSelected);
                m_model->Notify(kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
            });
        QObject::connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
            m_model->Notify(m_model->NodeOf(i)->id, kDataBrowserItemDoubleClicked);
        });
        // Expanding from code emits this signal too, so the client also hears
        // kDataBrowserContainerOpened for containers opened by OpenDataBrowserContainer and
        // RevealDataBrowserItem.
        QObject::connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) {
            m_model->Notify(m_model->NodeOf(i)->id, kDataBrowserContainerOpened);
        });
        QObject::connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
            m_model->Notify(m_model->NodeOf(i)->id, kDataBrowserContainerClosed);
        });
    }
    ~BrowserView() override
    {
        // Unregistered first, so that a call naming this control during the rest of the
        // destruction finds no view.
        LiveBrowsers().erase(m_control);
        // The control may be gone already (a window deletes its controls before their
        // widgets): nothing is told to anyone from here on.
        m_model->m_client = nullptr;
        // The view lets go of the model before it is deleted; the order of these two lines
        // matters.
        setModel(nullptr);
        delete m_model;
    }

    const Control* m_control;
    BrowserModel* m_model;

protected:
    // A cell of a Custom column, as the client knows it.
    struct OwnerCell
    {
        QModelIndex index;
        DataBrowserItemID item = kDataBrowserNoItem;
        DataBrowserPropertyID property = 0;
        Rect cell;
    };
    // Finds the Custom cell under a point in viewport coordinates. It answers false, leaving out
    // untouched, when there is no client, no item there or a column of another kind; callers then
    // fall back to the tree view's behaviour.
    bool OwnerCellAt(const QPoint& at, OwnerCell& out) const
    {
        const QModelIndex index = indexAt(at);
        if (!m_model->m_client || !index.isValid() || !m_model->IsCustom(index.column()))
            return false;
        out.index = index;
        out.item = m_model->NodeOf(index)->id;
        out.property = m_model->m_columns[size_t(index.column())].property;
        out.cell = FromQRect(visualRect(index));
        return true;
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Kept for RunDrag, which places the drag picture relative to the point where the button
        // went down.
        m_pressAt = event->position().toPoint();
        if (event->button() == Qt::LeftButton && TrackedInOwnerCell(event))
            return;
        QTreeView::mousePressEvent(event);
    }
    // A press in an owner-drawn cell that the client claims: true when the client dealt with
    // it, so the list must not.
    bool TrackedInOwnerCell(QMouseEvent* event)
    {
        const QPoint at = event->position().toPoint();
        OwnerCell hit;
        if (!OwnerCellAt(at, hit))
            return false;
        DataBrowserClient* client = m_model->m_client;
        // The press is passed as a rectangle of one pixel: a press at 12, 5 becomes 12, 5, 13, 6.
        if (!client->HitTest(m_model->m_control, hit.item, hit.property, hit.cell,
                             Rect{at.x(), at.y(), at.x() + 1, at.y() + 1}))
            return false;
        QPointer<BrowserView> self(this);
        const DataBrowserTrackingResult result =
            client->TrackItem(m_model->m_control, hit.item, hit.property, hit.cell,
                              Point{at.x(), at.y()}, ModifiersFromQt(uint32_t(event->modifiers())));
        // The client's tracking may have closed the window, and the list with it.
        if (!self)
            return true;
        event->accept();
        // With kDataBrowserContentHit the caller lets the tree view handle the press as well, for
        // selection or a drag. Any other result ends the press here.
        return result != kDataBrowserContentHit;
    }

    // Over an owner-drawn cell the cell's client alone decides about a drop; elsewhere the
    // list's acceptance does, as for any list.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        std::vector<DataBrowserItemID> ids;
        // Decoding succeeds only for items of a living browser; other data is left to the tree
        // view to judge. The IDs themselves are not needed yet.
        if (m_model->m_client && BrowserModel::Decode(event->mimeData(), ids)) {
            // The moves that follow say where it may land; entering through a cell that
            // refuses must not turn the whole list away.
            setState(DraggingState);
            event->acceptProposedAction();
            return;
        }
        QTreeView::dragEnterEvent(event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        OwnerCell hit;
        if (!OwnerCellAt(event->position().toPoint(), hit)) {
            SetDropCell(QModelIndex());
            // The branch for Custom cells below sets NoState, and Qt paints its drop indicator
            // only in the dragging state, so the state is restored when the pointer leaves such a
            // cell.
            setState(DraggingState);
            QTreeView::dragMoveEvent(event);
            return;
        }
        QPointer<BrowserView> self(this);
        const DataBrowserDragFlags flags = AskCell(hit, event->mimeData());
        if (!self)
            return;
        // The list's own indicator would point between rows; the cell shows itself instead.
        setState(NoState);
        // The cell is framed only while its client accepts the drag; a refusing cell clears any
        // earlier frame.
        SetDropCell(flags ? hit.index : QModelIndex());
        if (flags) {
            event->setDropAction(Qt::CopyAction);
            // Giving the rectangle says that the answer holds for the whole cell, so Qt need not
            // ask again while the pointer stays inside it.
            event->accept(visualRect(hit.index));
        } else {
            event->ignore(visualRect(hit.index));
        }
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        SetDropCell(QModelIndex());
        QTreeView::dragLeaveEvent(event);
    }
    void dropEvent(QDropEvent* event) override
    {
        SetDropCell(QModelIndex());
        OwnerCell hit;
        // Outside Custom cells the tree view carries the drop on to the model's dropMimeData.
        if (!OwnerCellAt(event->position().toPoint(), hit)) {
            QTreeView::dropEvent(event);
            return;
        }
        QPointer<BrowserView> self(this);
        bool taken = false;
        // Asked again: what the client holds may have changed since the last move.
        const DataBrowserDragFlags flags = AskCell(hit, event->mimeData());
        std::vector<DataBrowserItemID> ids;
        // The source is looked up after the question, which may have closed it.
        BrowserModel* source = self ? BrowserModel::Decode(event->mimeData(), ids) : nullptr;
        if (flags && source && m_model->m_client) {
            taken = m_model->m_client->ReceiveDragOnCell(m_model->m_control, hit.item, hit.property,
                                                         flags, ids, source->m_control);
            // This function is static and checks the source for itself, since taking the drop may
            // have closed this list, the source or both. They can also be the same browser.
            BrowserModel::TellDragEnded(source, taken);
        }
        // Taking the drop may have closed the window and the list with it.
        if (!self)
            return;
        if (taken) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        // The tree view's own dropEvent is not called on this path, so the scrolling and the drag
        // state it would end are ended here.
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
    }
    // The cell's answer for the drag's items; 0 for data that is not a live list's.
    DataBrowserDragFlags AskCell(const OwnerCell& hit, const QMimeData* mime)
    {
        std::vector<DataBrowserItemID> ids;
        BrowserModel* source = BrowserModel::Decode(mime, ids);
        DataBrowserClient* client = m_model->m_client;
        if (!source || !client)
            return 0;
        return client->AcceptDragOnCell(m_model->m_control, hit.item, hit.property, hit.cell, ids,
                                        source->m_control);
    }
    void SetDropCell(const QModelIndex& index)
    {
        // Drag moves arrive in quick succession; while the pointer stays in the same cell nothing
        // is redrawn.
        if (QModelIndex(m_dropCell) == index)
            return;
        m_dropCell = index;
        viewport()->update();
    }
    void paintEvent(QPaintEvent* event) override
    {
        QTreeView::paintEvent(event);
        if (!m_dropCell.isValid())
            return;
        QPainter painter(viewport());
        const QRect r = visualRect(m_dropCell);
        const QColor colour = palette().color(QPalette::Highlight);
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 2), colour);
        // bottom() is the last row inside the cell, so a band two pixels high starts one above it:
        // for rows 0 to 19 it covers 18 and 19. The right-hand band is placed the same way.
        painter.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), colour);
        painter.fillRect(QRect(r.left(), r.top(), 2, r.height()), colour);
        painter.fillRect(QRect(r.right() - 1, r.top(), 2, r.height()), colour);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Without a client, or when the client has no menu to offer, the event takes Qt's usual
        // course.
        Menu* menu =
            m_model->m_client ? m_model->m_client->GetContextualMenu(m_model->m_control) : nullptr;
        if (!menu) {
            QTreeView::contextMenuEvent(event);
            return;
        }
        event->accept();
        QPointer<BrowserView> self(this);
        QAction* chosen = menu->GetQMenu()->exec(event->globalPos());
        // The browser or its client may have gone while the menu was open.
        if (!self || !m_model->m_client)
            return;
        // The client receives a position counted from 1, so the third entry is 3, and 0 means the
        // menu closed without a choice. Separators are actions in Qt and count too.
        const qsizetype at = chosen ? menu->GetQMenu()->actions().indexOf(chosen) : -1;
        m_model->m_client->SelectContextualMenu(m_model->m_control, menu,
                                                uint16_t(at < 0 ? 0 : at + 1));
    }
    void startDrag(Qt::DropActions actions) override
    {
        // Cleared before the drag and looked at after it: TellDragEnded sets it when a browser of
        // this process has received the drop and informed the client.
        m_model->m_dragEnded = false;
        QPointer<BrowserView> self(this);
        RunDrag(actions);
        // The drag runs its own event loop, in which the window may have closed.
        if (!self)
            return;
        // Nobody took the drop: the source still hears that its drag is over.
        if (!m_model->m_dragEnded && m_model->m_client)
            m_model->m_client->PostProcessDrag(m_model->m_control, false);
        m_model->m_dragEnded = false;
    }
    // The picture under the pointer is the outline the owner-drawn cells of the dragged rows
    // give, with the cells' drawing inside; when none gives one, the rows as the list shows
    // them.
    void RunDrag(Qt::DropActions actions)
    {
        QModelIndexList rows;
        // Gives one index per fully selected row, in column 0. Rows whose client refuses
        // AddDragItem are left behind, and if none remains no drag starts.
        for (const QModelIndex& index : selectionModel()->selectedRows())
            if (m_model->flags(index) & Qt::ItemIsDragEnabled)
                rows << index;
        if (rows.isEmpty())
            return;
        QPointer<BrowserView> self(this);
        QRegion region;
        for (const QModelIndex& row : rows)
            for (int column = 0; column < int(m_model->m_columns.size()); ++column) {
                // A row inside a closed container has an empty rectangle and adds nothing to the
                // picture, though its item is still dragged.
                const QRect cell = visualRect(row.siblingAtColumn(column));
                if (!m_model->IsCustom(column) || cell.isEmpty() || !m_model->m_client)
                    continue;
                // The client may give several rectangles per cell. Those of all cells are merged
                // into one region, and rectangles without area are skipped.
                DataBrowserDragRegion outline;
                m_model->m_client->DragRegion(m_model->m_control, m_model->NodeOf(row)->id,
                                              m_model->m_columns[size_t(column)].property,
                                              FromQRect(cell), outline);
                if (!self)
                    return;
                for (const Rect& r : outline)
                    if (r.Width() > 0 && r.Height() > 0)
                        region += ToQRect(r);
            }
        const bool outlined = !region.isEmpty();
        if (!outlined) {
            const int last = int(m_model->m_columns.size()) - 1;
            for (const QModelIndex& row : rows)
                region += visualRect(row).united(visualRect(row.siblingAtColumn(last)));
            // A long selection can reach far beyond what is visible, so the picture is limited to
            // the rows on screen.
            region &= viewport()->rect();
        }
        QMimeData* data = m_model->mimeData(rows);
        // Not the list's child: a list closed under the drag would take the running drag with
        // it, and the drag would never end. The drop finds its source through the data.
        auto* drag = new QDrag(QCoreApplication::instance());
        // The drag takes ownership of the data.
        drag->setMimeData(data);
        if (!region.isEmpty()) {
            drag->setPixmap(DragPicture(region, outlined));
            // Keeps the picture exactly over the rows it was taken from as the drag starts: a
            // press at 50, 80 in a region beginning at 10, 70 puts the hot spot at 40, 10.
            drag->setHotSpot(m_pressAt - region.boundingRect().topLeft());
        }
        drag->exec(actions, defaultDropAction());
    }
    // What the list shows inside the region, see-through, edged (with outlined set) with a
    // line along the region's border.
    QPixmap DragPicture(const QRegion& region, bool outlined)
    {
        const QRect bounds = region.boundingRect();
        // Moved so that the top left corner of the region's bounds becomes 0, 0 of the picture.
        const QRegion local = region.translated(-bounds.topLeft());
        QImage picture(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setClipRegion(local);
        // Renders only the part of the viewport within the bounds, and the clip set above cuts it
        // to the region's shape.
        viewport()->render(&painter, QPoint(), QRegion(bounds));
        // DestinationIn multiplies what is already drawn by the alpha of the fill, and the fill's
        // colour plays no part. An opaque pixel ends with alpha 176 of 255, about 69 percent.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, kDragOpacity));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setClipping(false);
        if (outlined) {
            // The border: what of the region is left when it is shrunk by a pixel on every
            // side.
            const QRegion inner = local.intersected(local.translated(1, 0))
                                      .intersected(local.translated(-1, 0))
                                      .intersected(local.translated(0, 1))
                                      .intersected(local.translated(0, -1));
            // Of a square of 10 by 10 pixels the inner region keeps 8 by 8, which leaves a ring of
            // 36 pixels to paint. This happens after the fading, so the outline itself stays
            // opaque.
            for (const QRect& r : local.subtracted(inner))
                painter.fillRect(r, QColor::fromRgb(kOutlineColour));
        }
        painter.end();
        return QPixmap::fromImage(picture);
    }

    static constexpr int kDragOpacity = 0xB0;
    static constexpr QRgb kOutlineColour = 0xFF303030;
    // The last mouse press in viewport coordinates.
    QPoint m_pressAt;
    // The Custom cell framed as drop target, invalid when there is none. Being persistent, it
    // follows its item if rows are added or sorted during the drag and becomes invalid when the
    // item is removed.
    QPersistentModelIndex m_dropCell;
};

BrowserView* ViewOf(ControlRef browser)
{
    auto it = LiveBrowsers().find(browser);
    return it == LiveBrowsers().end() ? nullptr : it->second;
}

} // namespace

QWidget* MakeDataBrowserWidget(Control* control, QWidget* parent)
{
    // The widget registers itself under the control, and its Qt parent deletes it.
    return new BrowserView(control, parent);
}

void SetDataBrowserClient(ControlRef browser, DataBrowserClient* client, bool ownOrder)
{
    if (BrowserView* view = ViewOf(browser)) {
        view->m_model->m_client = client;
        // An order of its own needs a client to ask. The rows are not sorted again here;
        // SortDataBrowser does that.
        view->m_model->m_ownOrder = client && ownOrder;
        view->viewport()->update();
    }
}

void UnbindDataBrowserClient(ControlRef browser, DataBrowserClient* client)
{
    BrowserView* view = ViewOf(browser);
    // Only the client still in place is removed, so an old client that goes away late does not
    // disconnect the one that replaced it.
    if (view && view->m_model->m_client == client)
        SetDataBrowserClient(browser, nullptr, false);
}

void AddDataBrowserColumn(ControlRef browser, DataBrowserPropertyID property,
                          const std::wstring& title, int32_t width, DataBrowserColumnKind kind)
{
    BrowserView* view = ViewOf(browser);
    // A property identifies a single column, so adding it a second time is ignored.
    if (!view || view->m_model->ColumnOf(property) >= 0)
        return;
    BrowserModel* model = view->m_model;
    const int column = int(model->m_columns.size());
    model->AddColumn(Column{property, QString::fromStdWString(title), kind});
    // The width can be set only once the column exists in the model. New columns go at the end, so
    // the count taken before is the new column's number.
    view->setColumnWidth(column, width);
}

int32_t GetDataBrowserColumnWidth(ControlRef browser, DataBrowserPropertyID property)
{
    BrowserView* view = ViewOf(browser);
    const int column = view ? view->m_model->ColumnOf(property) : -1;
    return column < 0 ? 0 : view->columnWidth(column);
}

void SetDataBrowserColumnWidth(ControlRef browser, DataBrowserPropertyID property, int32_t width)
{
    BrowserView* view = ViewOf(browser);
    const int column = view ? view->m_model->ColumnOf(property) : -1;
    // Negative widths are treated as 0.
    if (column >= 0)
        view->setColumnWidth(column, std::max(0, width));
}

void SetDataBrowserSortProperty(ControlRef browser, DataBrowserPropertyID property)
{
    // Only records the choice and keeps the direction. The rows move at the next SortDataBrowser
    // or when items are added.
    if (BrowserView* view = ViewOf(browser))
        view->m_model->m_sortProperty = property;
}

void SortDataBrowser(ControlRef browser)
{
    if (BrowserView* view = ViewOf(browser))
        view->m_model->Resort();
}

void AddDataBrowserItems(ControlRef browser, DataBrowserItemID container,
                         const std::vector<DataBrowserItemID>& items)
{
    if (BrowserView* view = ViewOf(browser))
        view->m_model->Add(container, items);
}

void RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID container,
                            const std::vector<DataBrowserItemID>& items)
{
    if (BrowserView* view = ViewOf(browser))
        view->m_model->Remove(container, items);
}

void UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID container,
                            const std::vector<DataBrowserItemID>& items,
                            DataBrowserPropertyID property)
{
    BrowserView* view = ViewOf(browser);
    if (!view)
        return;
    BrowserModel* model = view->m_model;
    // Property 0 means all columns, passed on as -1. A property that has no column ends the call,
    // since otherwise its -1 would be taken for all columns.
    const int column = property ? model->ColumnOf(property) : -1;
    if (property && column < 0)
        return;
    // An empty list, or one containing kDataBrowserNoItem, means everything below the container,
    // at all depths.
    const bool all =
        items.empty() || std::find(items.begin(), items.end(), kDataBrowserNoItem) != items.end();
    if (all) {
        Node* node = container == kDataBrowserNoItem ? &model->m_root : model->Find(container);
        if (node)
            model->ChangedBelow(node, column);
        return;
    }
    // Listed items are looked up in the whole tree, whichever container was given; unknown IDs are
    // skipped.
    for (DataBrowserItemID id : items)
        if (Node* node = model->Find(id))
            model->Changed(node, column);
}

void DrawDataBrowserNow(ControlRef browser)
{
    // repaint() draws before it returns, whereas update() would wait for the event loop.
    if (BrowserView* view = ViewOf(browser))
        view->viewport()->repaint();
}

bool IsDataBrowserItem(ControlRef browser, DataBrowserItemID item)
{
    BrowserView* view = ViewOf(browser);
    return view && item != kDataBrowserNoItem && view->m_model->Find(item);
}

std::vector<DataBrowserItemID> GetDataBrowserItems(ControlRef browser, DataBrowserItemID container)
{
    std::vector<DataBrowserItemID> ids;
    BrowserView* view = ViewOf(browser);
    if (!view)
        return ids;
    // Only the direct children are listed, in their current sorted order. An unknown container
    // gives an empty list.
    Node* node =
        container == kDataBrowserNoItem ? &view->m_model->m_root : view->m_model->Find(container);
    if (node)
        for (const auto& child : node->children)
            ids.push_back(child->id);
    return ids;
}

void OpenDataBrowserContainer(ControlRef browser, DataBrowserItemID container)
{
    if (BrowserView* view = ViewOf(browser))
        if (Node* node = view->m_model->Find(container))
            view->expand(view->m_model->IndexOf(node));
}

void SetDataBrowserSelectedItems(ControlRef browser, const std::vector<DataBrowserItemID>& items)
{
    BrowserView* view = ViewOf(browser);
    if (!view)
        return;
    QItemSelection selection;
    for (DataBrowserItemID id : items)
        if (Node* node = view->m_model->Find(id)) {
            // Only column 0 is named here, and the Rows flag below extends it to the whole row.
            // Unknown IDs are dropped, so a list without any known item clears the selection.
            const QModelIndex index = view->m_model->IndexOf(node);
            selection.select(index, index);
        }
    // One call for all items, so the client receives a single round of selection notifications.
    view->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

namespace {

// Walks the tree from the top, each parent before its children, so the result follows the order of
// the list and not the order in which items were selected. Selected items inside closed containers
// are included.
void CollectSelected(BrowserView* view, Node* node, std::vector<DataBrowserItemID>& out)
{
    for (const auto& child : node->children) {
        if (view->selectionModel()->isSelected(view->m_model->IndexOf(child.get())))
            out.push_back(child->id);
        CollectSelected(view, child.get(), out);
    }
}

} // namespace

std::vector<DataBrowserItemID> GetDataBrowserSelectedItems(ControlRef browser)
{
    std::vector<DataBrowserItemID> ids;
    if (BrowserView* view = ViewOf(browser))
        CollectSelected(view, &view->m_model->m_root, ids);
    return ids;
}

void RevealDataBrowserItem(ControlRef browser, DataBrowserItemID item)
{
    BrowserView* view = ViewOf(browser);
    Node* node = view ? view->m_model->Find(item) : nullptr;
    if (!node)
        return;
    // Opens the containers around the item, since a row inside a closed one has no position to
    // scroll to. The root is left out because it has no row of its own.
    for (Node* up = node->parent; up && up != &view->m_model->m_root; up = up->parent)
        view->expand(view->m_model->IndexOf(up));
    view->scrollTo(view->m_model->IndexOf(node));
}

Rect GetDataBrowserItemPartBounds(ControlRef browser, DataBrowserItemID item,
                                  DataBrowserPropertyID property)
{
    BrowserView* view = ViewOf(browser);
    Node* node = view ? view->m_model->Find(item) : nullptr;
    const int column = view ? view->m_model->ColumnOf(property) : -1;
    if (!node || column < 0)
        return Rect();
    const QRect cell = view->visualRect(view->m_model->IndexOf(node, column));
    // A cell inside a closed container or scrolled fully out of view gives an empty Rect. One that
    // is partly visible gives its full bounds.
    if (!cell.isValid() || !view->viewport()->rect().intersects(cell))
        return Rect();
    // Control coordinates are those of the window's content area, the top-level's child that
    // holds the browser, however deep it is embedded.
    QWidget* content = view;
    // Stops at the widget whose parent is the window: with a window holding a content area, a pane
    // and the browser, the climb ends at the content area. A browser without a parent is its own
    // reference.
    while (content->parentWidget() && !content->parentWidget()->isWindow())
        content = content->parentWidget();
    const QPoint topLeft = view->viewport()->mapTo(content, cell.topLeft());
    return Rect{topLeft.x(), topLeft.y(), topLeft.x() + cell.width(), topLeft.y() + cell.height()};
}

int32_t GetFocusRingOutset()
{
    // Asked of the running style each time, so the answer follows a change of style; the scroll
    // bar width below works the same way.
    return QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
}

int32_t GetScrollBarWidth()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

} // namespace VxWidgets
