#pragma once
// The list box: one column of text rows, at most one of them selected. Rows are numbered from
// 1; row 0 stands for none. A list box is a control like any other (an ID, bounds, embedding);
// what it holds is given as a whole and read back row by row.

#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VxWidgets {

struct ListBoxHandlers
{
    // The user, or SetListBoxSelectedRow, changed which row is selected.
    std::function<void()> selectionChanged;
    // A double click on the row.
    std::function<void(int32_t row)> rowDoubleClicked;
};

// An empty list box with alternating row colours. Null when the window takes no control.
ControlRef CreateListBoxControl(WindowRef window, const Rect& bounds, ListBoxHandlers handlers);

// Replaces the rows; nothing is selected afterwards, and no handler hears of it.
void SetListBoxRows(ControlRef list, const std::vector<std::wstring>& rows);
int32_t CountListBoxRows(ControlRef list);
// Empty for a row the list does not hold.
std::wstring GetListBoxRowText(ControlRef list, int32_t row);

// Selects the row, alone; 0 or a row the list does not hold clears the selection.
void SetListBoxSelectedRow(ControlRef list, int32_t row);
// 0 when nothing is selected.
int32_t GetListBoxSelectedRow(ControlRef list);

} // namespace VxWidgets
