/*
 * Keeps the items of a popup control in the model of its combo box, where callers number items
 * from 1 and rows count from 0. Marks, reference values and commands are stored as item data under
 * private roles, and the popup's maximum as a property of the combo box itself. Whether an item
 * can be chosen or seen follows from its own state together with that maximum, so changes to the
 * item list, the hidden marks or the maximum end in one shared pass that works this out again.
 * Calls on a control that has no combo box do nothing or return an empty value.
 */
#include "platform/widgets/VxPopups.h"

#include "platform/widgets/VxWidgetsInternal.h"

#include <QComboBox>
#include <QFont>
#include <QListView>
#include <QStandardItemModel>

#include <algorithm>

namespace VxWidgets {

namespace {

// The private roles begin above Qt::UserRole, which QComboBox uses for its own item data.
constexpr int kRefConRole = Qt::UserRole + 1;
constexpr int kCommandRole = Qt::UserRole + 2;
constexpr int kHiddenRole = Qt::UserRole + 3;
// Set on an item that the maximum, not the item itself, made unchoosable.
constexpr int kPastMaximumRole = Qt::UserRole + 4;
constexpr const char* kMaximumProperty = "vxPopupMaximum";

QComboBox* Combo(ControlRef popup)
{
    return popup ? qobject_cast<QComboBox*>(popup->widget.data()) : nullptr;
}

// Null for a missing popup or a number outside 1 to the row count; the item functions below rely
// on this as their range check.
QStandardItem* Item(ControlRef popup, int32_t item)
{
    QComboBox* combo = Combo(popup);
    auto* model = combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
    if (!model || item < 1 || item > model->rowCount())
        return nullptr;
    return model->item(item - 1);
}

// Shows and enables the items up to the maximum and takes the others out of reach, keeping
// what each item is by itself (hidden, a separator).
void ApplyMaximum(QComboBox* combo)
{
    auto* model = combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
    if (!model)
        return;
    const QVariant stored = combo->property(kMaximumProperty);
    // With no maximum set, the row count serves, so no item is past it.
    const int maximum = stored.isValid() ? stored.toInt() : model->rowCount();
    auto* list = qobject_cast<QListView*>(combo->view());
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem* item = model->item(row);
        // With a maximum of 2 and four items, rows 2 and 3 (items 3 and 4) are past it.
        const bool past = row + 1 > maximum;
        const bool heldBack = item->data(kPastMaximumRole).toBool();
        // Only an item that is enabled now gets the mark. A separator stays unmarked, so raising
        // the maximum later does not enable it.
        if (past && !heldBack && (item->flags() & Qt::ItemIsEnabled)) {
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            item->setData(true, kPastMaximumRole);
        } else if (!past && heldBack) {
            item->setFlags(item->flags() | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setData(false, kPastMaximumRole);
        }
        // Worked out afresh from both causes, so an item hidden by itself stays hidden when the
        // maximum is raised over it.
        if (list)
            list->setRowHidden(row, past || item->data(kHiddenRole).toBool());
    }
}

} // namespace

int32_t CountPopupItems(ControlRef popup)
{
    QComboBox* combo = Combo(popup);
    return combo ? combo->count() : 0;
}

void InsertPopupItem(ControlRef popup, const std::wstring& text, int32_t afterItem)
{
    QComboBox* combo = Combo(popup);
    if (!combo)
        return;
    // An item's number is also the row just after it: after item 1 means row 1, and 0 means the
    // top. A negative or too large number appends.
    const int row = (afterItem < 0 || afterItem > combo->count()) ? combo->count() : afterItem;
    // Inserting into an empty popup must not make the new item its value by itself.
    const QSignalBlocker block(combo);
    // Read before the insertion, which may change it. The same item stays current: with row 1
    // current, inserting at row 1 makes the current row 2, while inserting at row 3 leaves it at
    // 1.
    const int current = combo->currentIndex();
    combo->insertItem(row, QString::fromStdWString(text));
    combo->setCurrentIndex(current < 0 ? -1 : (current >= row ? current + 1 : current));
    ApplyMaximum(combo);
}

void DeletePopupItem(ControlRef popup, int32_t item)
{
    QComboBox* combo = Combo(popup);
    if (combo && item >= 1 && item <= combo->count()) {
        const QSignalBlocker block(combo);
        combo->removeItem(item - 1);
        // Later items move up and may come within the maximum. With a maximum of 2 and three
        // items, deleting item 1 makes the old item 3 item 2, which is enabled again and shown
        // unless hidden by itself.
        ApplyMaximum(combo);
    }
}

std::wstring GetPopupItemText(ControlRef popup, int32_t item)
{
    QStandardItem* it = Item(popup, item);
    return it ? it->text().toStdWString() : std::wstring();
}

void SetPopupItemChecked(ControlRef popup, int32_t item, bool checked)
{
    if (QStandardItem* it = Item(popup, item))
        it->setData(checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

bool IsPopupItemChecked(ControlRef popup, int32_t item)
{
    // An item whose check state was never set reads as 0, which is unchecked.
    QStandardItem* it = Item(popup, item);
    return it && it->data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

void SetPopupItemHidden(ControlRef popup, int32_t item, bool hidden)
{
    QComboBox* combo = Combo(popup);
    if (!combo || item < 1 || item > combo->count())
        return;
    // Only the item's own wish is stored. Unhiding an item past the maximum shows nothing until
    // the maximum reaches it.
    Item(popup, item)->setData(hidden, kHiddenRole);
    ApplyMaximum(combo);
}

// Reports the item's own mark, so an item out of sight only because of the maximum is not reported
// as hidden.
bool IsPopupItemHidden(ControlRef popup, int32_t item)
{
    QStandardItem* it = Item(popup, item);
    return it && it->data(kHiddenRole).toBool();
}

void SetPopupItemSeparator(ControlRef popup, int32_t item)
{
    QStandardItem* it = Item(popup, item);
    if (!it)
        return;
    it->setFlags(it->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    // Disabled for good: a maximum raised later must not bring it back.
    it->setData(false, kPastMaximumRole);
    // The item keeps its text and appears in bold, as a heading that cannot be chosen.
    QFont font = it->font();
    font.setBold(true);
    it->setFont(font);
}

// False for separators and for items held back by the maximum; hiding an item does not affect it.
bool IsPopupItemEnabled(ControlRef popup, int32_t item)
{
    QStandardItem* it = Item(popup, item);
    return it && (it->flags() & Qt::ItemIsEnabled);
}

void SetPopupItemRefCon(ControlRef popup, int32_t item, uint64_t value)
{
    if (QStandardItem* it = Item(popup, item))
        it->setData(QVariant::fromValue<qulonglong>(value), kRefConRole);
}

uint64_t GetPopupItemRefCon(ControlRef popup, int32_t item)
{
    // 0 also stands for a value never set, so callers cannot tell that from a missing item.
    QStandardItem* it = Item(popup, item);
    return it ? it->data(kRefConRole).toULongLong() : 0;
}

void SetPopupItemCommand(ControlRef popup, int32_t item, uint32_t command)
{
    if (QStandardItem* it = Item(popup, item))
        it->setData(command, kCommandRole);
}

uint32_t GetPopupItemCommand(ControlRef popup, int32_t item)
{
    QStandardItem* it = Item(popup, item);
    return it ? it->data(kCommandRole).toUInt() : 0;
}

void SetPopupMaximum(ControlRef popup, int32_t maximum)
{
    QComboBox* combo = Combo(popup);
    if (!combo)
        return;
    // Stored before the pass below, which reads it back; a negative maximum counts as 0.
    combo->setProperty(kMaximumProperty, std::max(0, maximum));
    ApplyMaximum(combo);
    // A current item past the maximum gives way to the last one allowed, without a signal: with
    // item 5 current, a maximum of 2 selects row 1, and a maximum of 0 gives -1, no selection.
    if (combo->currentIndex() + 1 > std::max(0, maximum)) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(std::max(0, maximum) - 1);
    }
}

int32_t GetPopupMaximum(ControlRef popup)
{
    QComboBox* combo = Combo(popup);
    if (!combo)
        return 0;
    const QVariant stored = combo->property(kMaximumProperty);
    // A stored maximum is returned as set, even when it exceeds the number of items; inserting or
    // deleting items does not change it.
    return stored.isValid() ? stored.toInt() : combo->count();
}

} // namespace VxWidgets
