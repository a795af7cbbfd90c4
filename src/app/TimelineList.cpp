/*
 * Feeds a list view with one row per scene object, paints the cells and answers presses on them.
 * Rows walks the document recursively, and the id of a row is its object's address cast to an
 * integer. Callbacks that use the row's object first ask the list through IsRow whether the id is
 * still one of its items, so they treat every id as unknown until SetList has been called. Renames
 * and eye presses are applied through TimelineRows, while the remaining input goes out through
 * hooks, and an unset hook is skipped.
 */
#include "app/TimelineList.h"

#include "app/TimelineDrag.h"
#include "app/TimelineRows.h"
#include "document/GraphicalObject.h"
#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "ui/Application.h"
#include "ui/MacIconRegistry.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace VxWidgets;

namespace {

constexpr uint32_t kShownIcon = 20025;
constexpr uint32_t kHiddenIcon = 20026;

bool Contains(const Rect& r, const Point& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// --- rows ------------------------------------------------------------------------------------

ListViewSpec TimelineList::Spec(int32_t viewsWidth)
{
    ListViewSpec spec;
    // The order of the columns must match the Column enum, because the callbacks compare column
    // numbers with kVisibility, kName and kViews.
    spec.columns = {
        {L"", 20, true, true}, {L"Name", 130, false, false}, {L"", viewsWidth, false, true}};
    spec.treeColumn = kName;
    spec.uniformRowHeights = false;
    spec.centredTitles = true;
    spec.editTriggers = kListEditOnSelectedClick | kListEditOnEditKey;
    spec.dragFormat = TimelineDrag::kMimeType;
    spec.contextualMenu = true;
    return spec;
}

std::vector<ListRow> TimelineList::Rows() const
{
    std::vector<ListRow> rows;
    if (m_document)
        AddRows(nullptr, rows);
    return rows;
}

void TimelineList::AddRows(GraphicalObject* parent, std::vector<ListRow>& rows) const
{
    // The recursion ends by itself: ChildRows gives nothing for an effect, and a layer without
    // effects or sub-layers gives an empty list.
    for (GraphicalObject* object : TimelineRows::ChildRows(*m_document, parent)) {
        ListRow row{ItemOf(object), {}};
        AddRows(object, row.children);
        rows.push_back(std::move(row));
    }
}

std::wstring TimelineList::GetItemText(ListItemID item, int32_t column)
{
    // IsRow has to come before ObjectOf is used, since the id is a raw address and the object
    // behind an id the list no longer holds may be gone.
    if (column != kName || !IsRow(item))
        return {};
    return ObjectOf(item)->GetName();
}

bool TimelineList::SetItemText(ListItemID item, int32_t column, const std::wstring& text)
{
    if (column != kName || !m_document || !IsRow(item))
        return false;
    return TimelineRows::RenameRow(*m_document, ObjectOf(item), text, m_sender);
}

uint32_t TimelineList::GetItemAttributes(ListItemID item, int32_t column)
{
    if (!IsRow(item))
        return 0;
    // Each row can be renamed, but only in its name column. A layer accepts a drop in whichever
    // column is asked about, yet a drag can start only from its name.
    uint32_t attributes = column == kName ? uint32_t(kListItemEditable) : 0u;
    if (dynamic_cast<VxLayer*>(ObjectOf(item))) {
        attributes |= kListItemDropTarget;
        if (column == kName)
            attributes |= kListItemDraggable;
    }
    return attributes;
}

int32_t TimelineList::GetItemHeight(ListItemID item)
{
    return IsRow(item) && dynamic_cast<VxEffect*>(ObjectOf(item)) ? 20 : 50;
}

std::vector<uint8_t> TimelineList::GetDragData(ListItemID item)
{
    auto* layer = IsRow(item) ? dynamic_cast<VxLayer*>(ObjectOf(item)) : nullptr;
    return layer ? TimelineDrag::MakePayload(layer) : std::vector<uint8_t>();
}

bool TimelineList::ReceiveDrop(const std::vector<uint8_t>* data, bool fromThisList,
                               ListItemID target)
{
    // A target that is not a row is passed on as null, which the hook reads as a drop below the
    // rows.
    return m_onDrop && m_onDrop(data, fromThisList, IsRow(target) ? ObjectOf(target) : nullptr);
}

void TimelineList::SelectionChanged()
{
    if (m_onSelectionChanged)
        m_onSelectionChanged();
}

void TimelineList::ItemDoubleClicked(ListItemID)
{
    if (m_onDoubleClick)
        m_onDoubleClick();
}

void TimelineList::ItemOpened(ListItemID item, bool open)
{
    if (m_onOpened && IsRow(item))
        m_onOpened(ObjectOf(item), open);
}

Menu* TimelineList::GetContextualMenu()
{
    return m_contextualMenu ? m_contextualMenu() : nullptr;
}

// --- cells -----------------------------------------------------------------------------------

Rect TimelineList::EyeSquare(const Rect& cell)
{
    // The shorter side sets the size and the rest is split evenly: a cell 20 wide and 50 high
    // gives a square of 20 that starts 15 below the cell's top.
    const int32_t side = std::min(cell.Width(), cell.Height());
    const int32_t left = cell.left + (cell.Width() - side) / 2;
    const int32_t top = cell.top + (cell.Height() - side) / 2;
    return Rect{left, top, left + side, top + side};
}

void TimelineList::DrawEye(GraphicalObject* object, bool selected, const Rect& cell,
                           ListDrawContext& context)
{
    const uint32_t iconID = object->m_visible ? kShownIcon : kHiddenIcon;
    Application* application = Application::GetInstance();
    if (const VxIcon* icon = application ? application->AddAndRegisterIcon(iconID) : nullptr) {
        context.DrawIcon(icon->pixels.data(), icon->width, icon->height, EyeSquare(cell), selected);
        return;
    }
    // Without the icon files the eye is drawn here.
    const Rect square = EyeSquare(cell);
    // With a square of 20 the inset leaves 12 by 12. The outline takes a quarter off above and
    // below and becomes 12 by 6, and the pupil gets a radius of 2.
    const Rect eye{square.left + 4, square.top + 4, square.right - 4, square.bottom - 4};
    context.SetSmooth(true);
    const uint32_t ink =
        context.GetColour(selected ? ListColour::HighlightedText : ListColour::Text);
    context.SetPen(ink, 1.5);
    context.DrawEllipse(
        Rect{eye.left, eye.top + eye.Height() / 4, eye.right, eye.bottom - eye.Height() / 4});
    if (object->m_visible) {
        context.SetFill(ink);
        // The right and bottom edges lie just outside the rectangle, so one is taken off before
        // halving to find the middle pixel.
        const Point centre{(eye.left + eye.right - 1) / 2, (eye.top + eye.bottom - 1) / 2};
        context.DrawEllipse(centre, eye.Width() / 6, eye.Width() / 6);
    } else {
        context.DrawLine(Point{eye.right - 1, eye.top}, Point{eye.left, eye.bottom - 1});
    }
}

void TimelineList::DrawItem(ListItemID item, int32_t column, bool selected, const Rect& cell,
                            ListDrawContext& context)
{
    if (!IsRow(item))
        return;
    GraphicalObject* object = ObjectOf(item);
    // The highlight goes down first, so the eye or views picture is painted over it, and it
    // reaches one pixel below the cell.
    if (selected)
        context.FillHighlight(Rect{cell.left, cell.top, cell.right, cell.bottom + 1});
    if (column == kVisibility) {
        // Effects carry no eye.
        if (dynamic_cast<VxLayer*>(object))
            DrawEye(object, selected, cell, context);
        return;
    }
    if (column != kViews || !m_renderer)
        return;
    // The views cell: only the part the paint will show is rendered and copied.
    const Rect visible = context.GetVisiblePart(cell);
    const VxRect<long> clip = TimelineCellRenderer::CellClip(
        VxRect<long>(visible.left, visible.top, visible.right, visible.bottom),
        VxRect<long>(cell.left, cell.top, cell.right, cell.bottom));
    const TimelineCellPixels pixels =
        m_renderer->DrawSingleViewsCell(object, VxSize<long>(cell.Width(), cell.Height()), clip);
    if (pixels.IsEmpty())
        return;
    context.DrawImage(pixels.rgba.data(), int32_t(pixels.width), int32_t(pixels.height),
                      Point{cell.left + int32_t(clip.left), cell.top + int32_t(clip.top)});
}

bool TimelineList::PressItem(ListItemID item, int32_t column, const ListPress& press)
{
    if (column == kViews) {
        if (press.primaryButton && IsRow(item) && m_onViewsPress)
            m_onViewsPress(ObjectOf(item), press);
        // The views column is tracked by the timeline alone, never by the list.
        return true;
    }
    // Only the first press of a series reaches the eye. The second press of a double click is left
    // to the list, so it does not flip the layer back.
    if (column != kVisibility || press.clicks != 1)
        return false;
    // A press beside the eye is still reported as handled, so it changes nothing here and goes no
    // further.
    if (!IsRow(item) || !m_document || !Contains(EyeSquare(press.cell), press.at))
        return true;
    GraphicalObject* object = ObjectOf(item);
    // ToggleVisibility returns false for effect rows, so the hook runs only after a layer has
    // really changed.
    if (TimelineRows::ToggleVisibility(*m_document, object, m_sender) && m_onVisibilityPress)
        m_onVisibilityPress(object);
    return true;
}

// --- header and overlay ----------------------------------------------------------------------

void TimelineList::DrawHeader(int32_t column, const Rect& section, const Rect& dirty,
                              ListDrawContext& context)
{
    const int32_t views = m_numberOfViews ? m_numberOfViews() : 0;
    if (column != kViews || views < 1)
        return;
    const uint32_t ink = context.GetColour(ListColour::ButtonText);
    context.SetPen(ink, 1.0);
    // Only columns that meet the dirty strip come back, which keeps a partial repaint cheap when
    // there are many views.
    const std::vector<TimelineRows::HeaderColumn> columns =
        TimelineRows::HeaderColumns(section.left, section.right, views, dirty.left, dirty.right);
    for (const TimelineRows::HeaderColumn& c : columns) {
        const int32_t x0 = static_cast<int32_t>(c.left);
        const int32_t x1 = static_cast<int32_t>(c.right);
        // Each column draws its right edge only, so the first view needs a line of its own on the
        // left.
        if (c.view == 0)
            context.DrawLine(Point{x0, section.top}, Point{x0, section.bottom - 1});
        context.DrawLine(Point{x1, section.top}, Point{x1, section.bottom - 1});
        // Views count from 0 but are labelled from 1. The sum is made in 64 bits so that it cannot
        // overflow.
        context.DrawCentredText(std::to_wstring(int64_t(c.view) + 1),
                                Rect{x0, section.top, x1, section.bottom}, ink);
    }
}

bool TimelineList::HeaderPressed(int32_t column, double x, double width)
{
    // The result tells the list whether the click was taken. It is false for the other columns,
    // without a hook, or when the hook finds no view to show.
    return column == kViews && m_onViewsClick && m_onViewsClick(x, width);
}

void TimelineList::ColumnDoubleClicked(int32_t column, double x, double width)
{
    if (column == kViews && m_onViewsClick)
        m_onViewsClick(x, width);
}

void TimelineList::DrawOverItems(const Rect& area, ListDrawContext& context)
{
    const int32_t views = m_numberOfViews ? m_numberOfViews() : 0;
    const int32_t current = m_currentView ? m_currentView() : -1;
    if (views < 1 || current < 0 || !m_list)
        return;
    const int32_t left = m_list->GetColumnLeft(kViews);
    // The width stays fractional so that rounding does not add up across views. With 8 views over
    // 300 pixels a view is 37.5 wide; if the column starts at 150, view 1 is framed from 188 to
    // 226.
    const double cw = static_cast<double>(m_list->GetColumnWidth(kViews)) / views;
    const int32_t x0 = static_cast<int32_t>(std::lround(current * cw)) + left;
    const int32_t x1 = static_cast<int32_t>(std::lround(x0 + cw));
    context.SetSmooth(true);
    context.SetPen(context.GetColour(ListColour::Text), 1.0);
    context.ClearFill();
    // The frame starts at the top of the list and runs to the bottom of the area, so it crosses
    // all rows rather than following a single cell.
    context.DrawRoundedFrame(Rect{x0, 0, x1, area.bottom}, 5);
}
