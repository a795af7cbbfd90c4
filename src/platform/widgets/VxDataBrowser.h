#pragma once
// The data browser: a list, or a tree, of items known by 32-bit ids, in columns known by
// property ids. The control keeps only the ids; what a cell shows is asked of its client item
// by item, so the client's own records stay the one truth. The client also hears what happens
// to items (selection, opening, double clicks), may decide the order when sorting, and decides
// which items may be dragged and where they may be dropped. Drags are between browsers of this
// process only.

#include "platform/widgets/VxImages.h"
#include "platform/widgets/VxMenus.h"
#include "platform/widgets/VxWindows.h"

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace VxWidgets {

using DataBrowserItemID = uint32_t;
using DataBrowserPropertyID = uint32_t;

// The root of every browser: items added under it are the top level.
constexpr DataBrowserItemID kDataBrowserNoItem = 0;

// What happens to items, as the client hears it.
enum DataBrowserItemNotification : uint32_t
{
    kDataBrowserItemAdded = 1,
    kDataBrowserItemRemoved = 2,
    kDataBrowserItemSelected = 5,
    kDataBrowserItemDeselected = 6,
    kDataBrowserItemDoubleClicked = 7,
    kDataBrowserContainerOpened = 8,
    kDataBrowserContainerClosed = 10,
    kDataBrowserUserStateChanged = 13,
    kDataBrowserSelectionSetChanged = 14,
};

enum class DataBrowserColumnKind
{
    Text,
    // A check box; the cell's value is 0 or 1.
    CheckBox,
    // Drawn by the client (DataBrowserClient::DrawItem); the list asks it for no data.
    Custom,
};

// The state an owner-drawn cell is drawn in.
enum DataBrowserItemState : uint32_t
{
    kDataBrowserItemNoState = 0,
    kDataBrowserItemIsSelected = 1,
};

// What a press in an owner-drawn cell comes to, as its client's tracking answers.
enum DataBrowserTrackingResult : int32_t
{
    // The list treats the press as on the row's content: it selects, or starts a drag.
    kDataBrowserContentHit = 1,
    // The client has dealt with the press; the list does nothing more with it.
    kDataBrowserNothingHit = 0,
};

// What an owner-drawn cell is drawn with. Coordinates are those of the cell rectangle the
// client is handed (the list's own), and nothing lands outside that rectangle, whatever the
// client asks for. Colours are straight 0xAARRGGBB.
class DataBrowserDrawContext
{
public:
    // For the list itself: the painter is the one painting the list at that moment.
    DataBrowserDrawContext(QPainter* painter, const Rect& cell);
    DataBrowserDrawContext(const DataBrowserDrawContext&) = delete;
    DataBrowserDrawContext& operator=(const DataBrowserDrawContext&) = delete;

    const Rect& GetCellRect() const { return m_cell; }
    void FillRect(const Rect& rect, uint32_t argb);
    // A one-pixel outline just inside the rectangle.
    void FrameRect(const Rect& rect, uint32_t argb);
    void DrawLine(const Point& from, const Point& to, uint32_t argb);
    // The whole image scaled into the rectangle.
    void DrawImage(ImageRef image, const Rect& destination);
    // One line, left-aligned and centred vertically in the box, cut with an ellipsis when it
    // does not fit.
    void DrawText(const std::wstring& text, const Rect& box, uint32_t argb);

private:
    QPainter* m_painter;
    Rect m_cell;
};

// What an owner-drawn cell answers when a drag passes over it: 0 refuses the drop there; any
// other value accepts it and is handed back unchanged to the cell's receiving step.
using DataBrowserDragFlags = uint32_t;

// The outline a dragged owner-drawn cell shows under the pointer: the union of the rectangles,
// in list coordinates. It may reach past the cell.
using DataBrowserDragRegion = std::vector<Rect>;

// One cell: asked for with set false (the client fills it), or handed over with set true
// when the user changed it.
struct DataBrowserItemData
{
    std::wstring text;
    int32_t value = 0;
};

class DataBrowserClient
{
public:
    virtual ~DataBrowserClient();
    virtual OSStatus GetSetItem(ControlRef browser, DataBrowserItemID item,
                                DataBrowserPropertyID property, DataBrowserItemData& data,
                                bool set);
    virtual void ItemNotify(ControlRef browser, DataBrowserItemID item,
                            DataBrowserItemNotification notification);
    // Only for a client bound with its own order: whether first sorts before second.
    virtual bool CompareItems(ControlRef browser, DataBrowserItemID first, DataBrowserItemID second,
                              DataBrowserPropertyID sortProperty);
    // Whether the item may be part of a drag.
    virtual bool AddDragItem(ControlRef browser, DataBrowserItemID item);
    // Whether the dragged items may land on item (kDataBrowserNoItem: the browser itself).
    virtual bool AcceptDrag(ControlRef browser, const std::vector<DataBrowserItemID>& dragged,
                            ControlRef source, DataBrowserItemID item);
    // Takes the drop; false when nothing was done.
    virtual bool ReceiveDrag(ControlRef browser, const std::vector<DataBrowserItemID>& dragged,
                             ControlRef source, DataBrowserItemID item);
    // Told to the source once its drag has ended, whether or not it was taken.
    virtual void PostProcessDrag(ControlRef browser, bool taken);
    // The menu of a contextual click on the browser, kept by the client; null shows none.
    virtual Menu* GetContextualMenu(ControlRef browser);
    // The item chosen from that menu (an item with a command has also sent it); 0 when the
    // menu was dismissed.
    virtual void SelectContextualMenu(ControlRef browser, Menu* menu, uint16_t item);
    // Draws the item's cell of a Custom column; the list has drawn its background (the
    // selection highlight included) already.
    virtual void DrawItem(ControlRef browser, DataBrowserItemID item,
                          DataBrowserPropertyID property, DataBrowserItemState state,
                          const Rect& cell, DataBrowserDrawContext& context);
    // Whether a press at mouseRect (a one-pixel rectangle, list coordinates) in the cell
    // reaches TrackItem; when not, the list takes the press as usual.
    virtual bool HitTest(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                         const Rect& cell, const Rect& mouseRect);
    // Follows a press in an owner-drawn cell (it may track the mouse itself until the
    // release); start is in list coordinates, modifiers as GetCurrentModifiers gives them.
    virtual DataBrowserTrackingResult TrackItem(ControlRef browser, DataBrowserItemID item,
                                                DataBrowserPropertyID property, const Rect& cell,
                                                const Point& start, uint32_t modifiers);
    // Asked when the user begins to edit the text of an owner-drawn cell (a click on a cell
    // of the selected row, or the edit key): whether it may be edited. text is what the cell
    // holds now (as GetSetItem gives it). editRect comes in as the cell and may be changed to
    // the room the edit field may take; with shrinkToFit set the field is only as wide as its
    // text within that room. A committed edit comes back through GetSetItem with set true; an
    // edit given up with Escape sends nothing.
    virtual bool EditItem(ControlRef browser, DataBrowserItemID item,
                          DataBrowserPropertyID property, const std::wstring& text, Rect& editRect,
                          bool& shrinkToFit);
    // Fills region with the outline the item's owner-drawn cell shows while its row is dragged;
    // left empty, the cell adds nothing to the drag's picture.
    virtual void DragRegion(ControlRef browser, DataBrowserItemID item,
                            DataBrowserPropertyID property, const Rect& cell,
                            DataBrowserDragRegion& region);
    // Asked while a drag passes over an owner-drawn cell, and again at the drop: whether the
    // dragged items may land on that cell. Over such a cell only this decides; AcceptDrag and
    // ReceiveDrag are the rest of the browser's.
    virtual DataBrowserDragFlags AcceptDragOnCell(ControlRef browser, DataBrowserItemID item,
                                                  DataBrowserPropertyID property, const Rect& cell,
                                                  const std::vector<DataBrowserItemID>& dragged,
                                                  ControlRef source);
    // Takes a drop the cell accepted, with the flags it answered; false when nothing was done.
    virtual bool ReceiveDragOnCell(ControlRef browser, DataBrowserItemID item,
                                   DataBrowserPropertyID property, DataBrowserDragFlags flags,
                                   const std::vector<DataBrowserItemID>& dragged,
                                   ControlRef source);
};

// Null unbinds: nothing is asked or told of any client afterwards. Without an own order the
// browser sorts by the cells' texts.
void SetDataBrowserClient(ControlRef browser, DataBrowserClient* client, bool ownOrder);
// Unbinds the client if it is still the browser's; a browser already gone is not touched.
void UnbindDataBrowserClient(ControlRef browser, DataBrowserClient* client);

void AddDataBrowserColumn(ControlRef browser, DataBrowserPropertyID property,
                          const std::wstring& title, int32_t width, DataBrowserColumnKind kind);
int32_t GetDataBrowserColumnWidth(ControlRef browser, DataBrowserPropertyID property);
void SetDataBrowserColumnWidth(ControlRef browser, DataBrowserPropertyID property, int32_t width);
// The column by which the user's header clicks and SortDataBrowser order the items.
void SetDataBrowserSortProperty(ControlRef browser, DataBrowserPropertyID property);
void SortDataBrowser(ControlRef browser);

// Items under a container (kDataBrowserNoItem: the top level). An id already present
// anywhere in the browser is left where it is.
void AddDataBrowserItems(ControlRef browser, DataBrowserItemID container,
                         const std::vector<DataBrowserItemID>& items);
// No items: every item under the container.
void RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID container,
                            const std::vector<DataBrowserItemID>& items);
// Redraws the cells of the property (0: every column) of the items (empty or holding 0: every
// item under the container) from what the client says now.
void UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID container,
                            const std::vector<DataBrowserItemID>& items,
                            DataBrowserPropertyID property);
// Draws the whole browser at once.
void DrawDataBrowserNow(ControlRef browser);
bool IsDataBrowserItem(ControlRef browser, DataBrowserItemID item);
std::vector<DataBrowserItemID> GetDataBrowserItems(ControlRef browser, DataBrowserItemID container);
void OpenDataBrowserContainer(ControlRef browser, DataBrowserItemID container);

// Replaces the selection by the items the browser holds (an empty list clears it).
void SetDataBrowserSelectedItems(ControlRef browser, const std::vector<DataBrowserItemID>& items);
// Every selected item, in the order the browser shows them, containers before their items.
std::vector<DataBrowserItemID> GetDataBrowserSelectedItems(ControlRef browser);
// Opens the item's containers and scrolls until it shows.
void RevealDataBrowserItem(ControlRef browser, DataBrowserItemID item);
// Where the item's cell of the property is, in window content coordinates; empty when the
// item or the column is unknown or out of sight.
Rect GetDataBrowserItemPartBounds(ControlRef browser, DataBrowserItemID item,
                                  DataBrowserPropertyID property);

// The room a focus ring takes outside a control, and the width of a scroll bar.
int32_t GetFocusRingOutset();
int32_t GetScrollBarWidth();

} // namespace VxWidgets
