/*
 * Builds a single-selection text list inside a user pane and serves it through the pane's
 * ControlRef. No table of lists is kept: each later call finds the QListWidget again among the
 * pane's children, and an invalid control gives an empty result or no action. Callers count rows
 * from 1 and Qt from 0, so the conversion happens in each function that takes or returns a row.
 */
#include "platform/widgets/VxListBoxes.h"

#include "platform/widgets/VxPaneWidget.h"

#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

namespace VxWidgets {

namespace {

// The list lives in a user pane that it fills, so the control keeps a pane's place in its
// window; a control already gone has no list.
QListWidget* ListOf(ControlRef control)
{
    if (!IsValidControlHandle(control) || !ControlWidget(control))
        return nullptr;
    // Looks by type among direct children only, so the list must stay directly under the pane's
    // widget. A pane without one gives null.
    return ControlWidget(control)->findChild<QListWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

ControlRef CreateListBoxControl(WindowRef window, const Rect& bounds, ListBoxHandlers handlers)
{
    ControlRef pane = CreateUserPaneControl(window, bounds);
    if (!pane)
        return nullptr;
    QWidget* host = ControlWidget(pane);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget(host);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAlternatingRowColors(true);
    list->setUniformItemSizes(true);
    layout->addWidget(list);
    // The list is the connection's context, so the handler is dropped when the list is deleted.
    if (handlers.selectionChanged)
        QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                         std::move(handlers.selectionChanged));
    // Qt's row 0 is reported as 1.
    if (handlers.rowDoubleClicked)
        QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                         [list, clicked = std::move(handlers.rowDoubleClicked)](
                             QListWidgetItem* item) { clicked(int32_t(list->row(item)) + 1); });
    return pane;
}

void SetListBoxRows(ControlRef control, const std::vector<std::wstring>& rows)
{
    QListWidget* list = ListOf(control);
    if (!list)
        return;
    // Clearing a list with a selected row would otherwise call the selection handler. The signals
    // come back when this goes out of scope.
    QSignalBlocker quiet(list);
    list->clear();
    for (const std::wstring& row : rows)
        list->addItem(QString::fromStdWString(row));
    list->clearSelection();
}

int32_t CountListBoxRows(ControlRef control)
{
    QListWidget* list = ListOf(control);
    return list ? int32_t(list->count()) : 0;
}

std::wstring GetListBoxRowText(ControlRef control, int32_t row)
{
    QListWidget* list = ListOf(control);
    // Valid rows run from 1 to count; checking first keeps item() from returning null below.
    if (!list || row <= 0 || row > list->count())
        return {};
    return list->item(row - 1)->text().toStdWString();
}

void SetListBoxSelectedRow(ControlRef control, int32_t row)
{
    QListWidget* list = ListOf(control);
    if (!list)
        return;
    // The signals are not blocked here, so a real change of the selection reaches the handler.
    if (row <= 0 || row > list->count())
        list->clearSelection();
    else
        list->setCurrentRow(row - 1, QItemSelectionModel::ClearAndSelect);
}

int32_t GetListBoxSelectedRow(ControlRef control)
{
    QListWidget* list = ListOf(control);
    if (!list)
        return 0;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // Single selection leaves at most one entry, so the first is enough.
    return selected.isEmpty() ? 0 : int32_t(list->row(selected.front())) + 1;
}

} // namespace VxWidgets
