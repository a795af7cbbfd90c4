#pragma once
// A list of rows in columns, or a tree of them, filling a user pane. The list keeps only the
// ids of its rows; what a text cell shows, what an owner-drawn cell draws and what a press in
// it does are asked of the client at the moment they are needed, so the client's own records
// stay the one truth. The client also hears of selection changes, double clicks, rows opened
// and closed, and decides what a dragged row carries and whether a drop is taken. Rows are
// dragged only inside the list they come from.
//
// Columns are known by their index, from 0. Rectangles handed to drawing are in the list's
// own coordinates (those of the area that shows the rows, or the header's); presses come in
// the window's content coordinates, where the mouse tracker works.

#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPalette;
class QTreeView;

namespace VxWidgets {

class Menu;

using ListItemID = uintptr_t;

// The root: the top-level rows are its children.
constexpr ListItemID kListNoItem = 0;

struct ListRow
{
    ListItemID id = kListNoItem;
    std::vector<ListRow> children;
};

// What the client allows with a row's cell, beyond selecting it.
enum ListItemAttribute : uint32_t
{
    kListItemEditable = 1u << 0,
    // Pressing on the cell may start a drag of the row.
    kListItemDraggable = 1u << 1,
    // The drop indicator may point at the row.
    kListItemDropTarget = 1u << 2,
};

enum ListEditTrigger : uint32_t
{
    kListEditOnDoubleClick = 1u << 0,
    // A click on a cell of the row already selected.
    kListEditOnSelectedClick = 1u << 1,
    // The platform's edit key (F2).
    kListEditOnEditKey = 1u << 2,
};

struct ListColumn
{
    std::wstring title;
    int32_t width = 100;
    // The user cannot resize it.
    bool fixedWidth = false;
    // Drawn, and its presses handled, by the client; it shows no text.
    bool ownerDrawn = false;
};

struct ListViewSpec
{
    std::vector<ListColumn> columns;
    // The column that shows the rows' nesting and their disclosure triangles; -1 for a flat
    // list, whose rows start at the left edge.
    int32_t treeColumn = -1;
    // Every row as high as the first (faster for long flat lists).
    bool uniformRowHeights = true;
    bool alternatingRowColours = false;
    // The last column takes up whatever width the others leave.
    bool stretchLastColumn = false;
    // The user may drag columns into another order.
    bool movableColumns = false;
    // Header titles centred in their columns rather than at their left.
    bool centredTitles = false;
    uint32_t editTriggers = kListEditOnSelectedClick | kListEditOnEditKey;
    // Rows may be dragged and dropped inside the list, their data under this format.
    std::string dragFormat;
    // A contextual click asks the client for a menu (ListViewClient::GetContextualMenu).
    bool contextualMenu = false;
};

// Colours of the list's palette, for drawing that matches it.
enum class ListColour
{
    Text,
    HighlightedText,
    Highlight,
    ButtonText,
};

// What owner-drawn cells, the header and the list's overlay are drawn with. Colours are
// straight 0xAARRGGBB.
class ListDrawContext
{
public:
    // For the platform only: the painter painting the list at that moment, and its palette.
    ListDrawContext(QPainter* painter, const QPalette& palette);
    ListDrawContext(const ListDrawContext&) = delete;
    ListDrawContext& operator=(const ListDrawContext&) = delete;

    uint32_t GetColour(ListColour colour) const;
    // What of rect the paint in progress will show (all of it when nothing is clipped).
    Rect GetVisiblePart(const Rect& rect) const;

    void FillRect(const Rect& rect, uint32_t argb);
    // The selection's highlight, as the list fills a selected row.
    void FillHighlight(const Rect& rect);
    // RGBA pixels, top row first, at their size with their top-left corner at the point.
    void DrawImage(const uint8_t* rgba, int32_t width, int32_t height, const Point& at);
    // The same scaled into the rectangle.
    void DrawImage(const uint8_t* rgba, int32_t width, int32_t height, const Rect& into);
    // As an icon: centred in the box, never enlarged, in its selected look when asked.
    void DrawIcon(const uint8_t* rgba, int32_t width, int32_t height, const Rect& box,
                  bool selected);
    // One line centred in the box.
    void DrawCentredText(const std::wstring& text, const Rect& box, uint32_t argb);

    // Strokes with the pen set, smoothed or not; shapes are filled when a fill is set.
    void SetPen(uint32_t argb, double width);
    void SetFill(uint32_t argb);
    void ClearFill();
    void SetSmooth(bool smooth);
    // From pixel centre to pixel centre, both ends drawn.
    void DrawLine(const Point& from, const Point& to);
    void DrawEllipse(const Rect& bounds);
    void DrawEllipse(const Point& centre, int32_t radiusX, int32_t radiusY);
    // A rounded outline through the centres of the rectangle's edge pixels.
    void DrawRoundedFrame(const Rect& rect, double radius);

private:
    QPainter* m_painter;
    const QPalette& m_palette;
};

// A press in an owner-drawn cell: the cell and the press in the window's content coordinates.
struct ListPress
{
    Rect cell;
    Point at;
    // Our modifier bits, as GetCurrentModifiers gives them.
    uint32_t modifiers = 0;
    // 1 for a press, 2 for the second press of a double click.
    int clicks = 1;
    bool primaryButton = true;
};

// A key pressed or released while the list has the keyboard focus.
struct ListKey
{
    // As our key events carry it (kParamKeyCode).
    uint32_t code = 0;
    // The character typed, 0 when none.
    char32_t text = 0;
    uint32_t modifiers = 0;
};

class ListViewClient
{
public:
    virtual ~ListViewClient();
    // The text of a cell that is not owner-drawn.
    virtual std::wstring GetItemText(ListItemID item, int32_t column);
    // An edit of the cell committed; false when it was refused. The cell shows what
    // GetItemText answers afterwards either way.
    virtual bool SetItemText(ListItemID item, int32_t column, const std::wstring& text);
    // ListItemAttribute bits.
    virtual uint32_t GetItemAttributes(ListItemID item, int32_t column);
    // The row's height; 0 leaves it to the list.
    virtual int32_t GetItemHeight(ListItemID item);
    // Draws an owner-drawn cell whole: the list has drawn only the row's background.
    virtual void DrawItem(ListItemID item, int32_t column, bool selected, const Rect& cell,
                          ListDrawContext& context);
    // A press in an owner-drawn cell; true when the client took it, so that the list does
    // nothing more with it (no selection, no drag).
    virtual bool PressItem(ListItemID item, int32_t column, const ListPress& press);
    virtual void SelectionChanged();
    // Told once the double click is over, the press and the cell done with it.
    virtual void ItemDoubleClicked(ListItemID item);
    virtual void ItemOpened(ListItemID item, bool open);
    // Asked before the list takes the key, while no cell is being edited; true when the
    // client took it.
    virtual bool KeyPressed(const ListKey& key, bool down);
    // The menu of a contextual click, kept by the client; null shows none.
    virtual Menu* GetContextualMenu();
    // What a drag of the row carries; empty: the row is not dragged.
    virtual std::vector<uint8_t> GetDragData(ListItemID item);
    // A drop on target (kListNoItem: below the rows). data is what the drag carries under the
    // list's format, null when nothing; fromThisList tells whether the drag started in this
    // list. True when the drop was taken.
    virtual bool ReceiveDrop(const std::vector<uint8_t>* data, bool fromThisList,
                             ListItemID target);
    // Draws over the header's column after the list drew its title; section is the column's
    // part of the header, dirty what is being repainted.
    virtual void DrawHeader(int32_t column, const Rect& section, const Rect& dirty,
                            ListDrawContext& context);
    // A press on the header over the column, x from the column's left edge; true when the
    // client took it (the header does not sort or resize then).
    virtual bool HeaderPressed(int32_t column, double x, double width);
    // A double click over the column, x from its left edge, told before the list handles it.
    virtual void ColumnDoubleClicked(int32_t column, double x, double width);
    // Draws over the rows once they are drawn; area is the visible part of the list.
    virtual void DrawOverItems(const Rect& area, ListDrawContext& context);
};

class ListView
{
public:
    // Fills the user pane with a new list told to the client. The list goes with the pane's
    // window; the client is let go when this object goes, whichever goes first.
    ListView(ControlRef pane, const ListViewSpec& spec, ListViewClient* client);
    ~ListView();
    ListView(const ListView&) = delete;
    ListView& operator=(const ListView&) = delete;

    // Every row anew, all of them closed and none selected.
    void SetRows(const std::vector<ListRow>& rows);
    // The rows directly under the container, in order.
    std::vector<ListItemID> GetItems(ListItemID container = kListNoItem) const;
    bool IsItem(ListItemID item) const;

    void OpenItem(ListItemID item);
    bool IsItemOpen(ListItemID item) const;
    void OpenAll();

    // Replaces the selection, telling the client; with reveal each row is scrolled to.
    void SetSelectedItems(const std::vector<ListItemID>& items, bool reveal = false);
    std::vector<ListItemID> GetSelectedItems() const;
    // Scrolls until the row shows; at the top when asked.
    void RevealItem(ListItemID item, bool atTop = false);

    // The cell in the list's coordinates; empty when the row or column is unknown.
    Rect GetItemRect(ListItemID item, int32_t column) const;
    // The cell in the window's content coordinates; empty when it is not on screen.
    Rect GetItemBounds(ListItemID item, int32_t column) const;
    // The row under a point in the list's coordinates; kListNoItem when none.
    ListItemID GetItemAt(const Point& at) const;
    // The text the cell shows, as the client gives it.
    std::wstring GetItemText(ListItemID item, int32_t column) const;
    // Commits text to the cell as an edit in it would.
    bool SetItemText(ListItemID item, int32_t column, const std::wstring& text);
    // Opens the cell's edit field, when the cell may be edited.
    void EditItem(ListItemID item, int32_t column);
    bool IsEditing() const;

    // Where the column starts in the list's coordinates, and its width.
    int32_t GetColumnLeft(int32_t column) const;
    int32_t GetColumnWidth(int32_t column) const;
    void SetColumnWidth(int32_t column, int32_t width);
    // The width of the whole list, its frame included.
    int32_t GetWidth() const;
    // How far a nesting level shifts a row.
    int32_t GetIndentation() const;

    // Schedules a redraw of the rows, or of the header.
    void Redraw();
    void RedrawHeader();

    // For the platform and its tests only: the Qt view.
    QTreeView* GetQTreeView() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace VxWidgets
