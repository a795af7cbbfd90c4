#pragma once
// The timeline's list over a Qt tree view: an item model whose rows are keyed by their scene
// objects, and the delegate that paints the eye and the views cells and takes presses on the
// eye. The model reads everything from the document at each rebuild; names typed into it go
// through the same checks as any rename.

#include "app/TimelineCellRenderer.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class GraphicalObject;
class LenticularImage;

class TimelineListModel : public QAbstractItemModel
{
public:
    enum Column
    {
        kVisibility = 0,
        kName = 1,
        kViews = 2,
        kColumnCount = 3
    };

    // sender: what the notices of renames carry as their sender.
    explicit TimelineListModel(void* sender) : m_sender(sender) {}
    ~TimelineListModel() override;

    // Rebuilds every row from document (null: no rows).
    void SetDocument(LenticularImage* document);
    LenticularImage* GetDocument() const { return m_document; }
    void* GetSender() const { return m_sender; }
    void Rebuild();

    GraphicalObject* ObjectAt(const QModelIndex& index) const;
    // The row of object in the given column; invalid when it is not listed.
    QModelIndex IndexOf(const GraphicalObject* object, int column = kName) const;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows are dragged by their layer: the payload names the layer, never its address.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Node
    {
        GraphicalObject* object = nullptr;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };
    void AddRows(Node* node);
    const Node* NodeOf(const QModelIndex& index) const;
    const Node* Find(const Node* node, const GraphicalObject* object) const;
    QModelIndex IndexOfNode(const Node* node, int column) const;

    void* m_sender;
    LenticularImage* m_document = nullptr;
    Node m_root;
};

class TimelineCellDelegate : public QStyledItemDelegate
{
public:
    TimelineCellDelegate(TimelineListModel* model, TimelineCellRenderer* renderer, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_renderer(renderer)
    {}

    // Called after a press on a layer's eye has shown or hidden it.
    std::function<void(GraphicalObject*)> m_onVisibilityPress;
    // A press in a views cell (cell and press in the list's viewport); the list itself does
    // nothing more with it. True when the row's drag ended the press for good.
    std::function<bool(GraphicalObject* row, const QRect& cell, QPoint at,
                       Qt::KeyboardModifiers modifiers, int clicks)>
        m_onViewsPress;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The square of the eye in a visibility cell: the largest one centred in it.
    static QRect EyeSquare(const QRect& cell);

private:
    TimelineListModel* m_model;
    TimelineCellRenderer* m_renderer;
};

// The list's header: over the views column it shows the view numbers between dividers, and a
// click there picks the view under the mouse.
class TimelineHeader : public QHeaderView
{
public:
    explicit TimelineHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    std::function<int32_t()> m_numberOfViews;
    // Called with the x of a click in the views column, relative to the column's left edge;
    // true when the click was taken.
    std::function<bool(double x, double width)> m_onViewsClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The list's view: after the rows it outlines the view the document window shows, and a double
// click in the views column shows the view under the mouse before the list handles it.
class TimelineTreeView : public QTreeView
{
public:
    explicit TimelineTreeView(QWidget* parent) : QTreeView(parent) {}

    std::function<int32_t()> m_numberOfViews;
    // The view shown in the document window, or -1 for none.
    std::function<int32_t()> m_currentView;
    std::function<bool(double x, double width)> m_onViewsClick;
    // A drop on the row at target (invalid: below the rows); true when it was taken.
    // payload: what the drag carries under the timeline row type, null when nothing.
    std::function<bool(const std::vector<uint8_t>* payload, bool fromThisList,
                       const QModelIndex& target)>
        m_onDrop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
