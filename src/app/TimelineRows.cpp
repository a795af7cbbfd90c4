/*
 * Works out the timeline's rows from the document and applies the edits made on them. ChildRows
 * gives the tree one level at a time, and ParentRow and RowSortsBefore answer questions about the
 * same tree from the objects' containers. RenameRow and ToggleVisibility change the object first,
 * then mark the document and notify its observers, so observers read the new state. ViewUnderClick
 * and HeaderColumns are plain arithmetic between pixels and views, and SelectRows replaces the
 * document's whole selection with the given rows.
 */
#include "app/TimelineRows.h"

#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "foundation/UIServices.h"
#include "foundation/VxMessageIds.h"

#include <algorithm>
#include <cmath>

namespace TimelineRows {

LenticularImage* ShownDocument(VxDocument* active)
{
    return dynamic_cast<LenticularImage*>(active);
}

VxSelectionOwner* Object2DTo3DOf(const VxLayer* layer)
{
    // Only the first segment is looked at, and a missing layer, collection, segment or object all
    // end in null.
    VxSegmentCollection* segments = layer ? layer->GetSegmentCollection() : nullptr;
    VxSegment* first = segments ? segments->GetSegment(0) : nullptr;
    return first ? dynamic_cast<VxSelectionOwner*>(first->GetObject()) : nullptr;
}

bool CheckIfContainer(GraphicalObject* row)
{
    auto* layer = dynamic_cast<VxLayer*>(row);
    if (!layer)
        return false;
    return layer->GetFirstEffect() != nullptr || Object2DTo3DOf(layer) != nullptr;
}

std::vector<GraphicalObject*> ChildRows(const LenticularImage& document, GraphicalObject* row)
{
    std::vector<GraphicalObject*> rows;
    if (!row) {
        // Children of the document that are not layers get no row, so a row's position can differ
        // from the object's index in the document.
        for (int i = 0; i < document.GetNumberOfGraphicalObjects(); ++i)
            if (auto* layer = dynamic_cast<VxLayer*>(document.GetGraphicalObject(i)))
                rows.push_back(layer);
        return rows;
    }
    auto* layer = dynamic_cast<VxLayer*>(row);
    if (!layer)
        return rows;
    // The chain runs from the layer's top down to its segment collection, outermost first.
    for (VxEffect* effect : layer->GetEffects())
        rows.push_back(effect);
    if (VxSegmentCollection* segments = layer->GetSegmentCollection())
        for (int s = 0; s < segments->GetNumberOfSegments(); ++s) {
            GraphicalObject* object = segments->GetSegment(s)->GetObject();
            if (!object)
                continue;
            for (int i = 0; i < object->GetNumberOfGraphicalObjects(); ++i)
                if (auto* sub = dynamic_cast<VxLayer*>(object->GetGraphicalObject(i)))
                    rows.push_back(sub);
        }
    return rows;
}

VxLayer* ParentRow(const GraphicalObject* row)
{
    // The walk skips whatever lies between a row and its layer, such as outer effects, segments or
    // the 2D-to-3D object, since none of these is the parent row.
    for (GraphicalObject* c = row ? row->GetContainer() : nullptr; c; c = c->GetContainer())
        if (auto* layer = dynamic_cast<VxLayer*>(c))
            return layer;
    return nullptr;
}

bool RowSortsBefore(GraphicalObject* a, GraphicalObject* b)
{
    // An object never sorts before itself or before null, as a sort's comparison requires.
    if (!a || !b || a == b)
        return false;
    // An effect wraps the ones nearer the segments, so the outer one comes first.
    if (dynamic_cast<VxEffect*>(a) && dynamic_cast<VxEffect*>(b)) {
        if (b->IsContainedIn(a))
            return true;
        if (a->IsContainedIn(b))
            return false;
    }
    // Other siblings follow their index in the shared container. Objects with different containers
    // have no order, so the answer is false both ways round.
    GraphicalObject* container = a->GetContainer();
    if (!container || container != b->GetContainer())
        return false;
    return container->GetGraphicalObjectIndex(a) < container->GetGraphicalObjectIndex(b);
}

bool IsBlankName(const tstring& name)
{
    return name.find_first_not_of(L' ') == tstring::npos;
}

bool RenameRow(LenticularImage& document, GraphicalObject* row, const tstring& name, void* sender)
{
    if (!row)
        return false;
    if (IsBlankName(name)) {
        UIServices::OKDlg(CANT_ENTER_BLANK_NAME_MSG, 0, nullptr, nullptr);
        return false;
    }
    // An unchanged name counts as taken, but the document is not marked for saving and no notice
    // goes out.
    if (row->GetName() == name)
        return true;
    row->SetName(name);
    document.SetNeedsSave(true);
    UpdateHint hint(sender, row, nullptr, row->GetUpdateSubType(), UpdateHint::kChanged);
    document.UpdateAllObservers(&hint);
    return true;
}

bool ToggleVisibility(LenticularImage& document, GraphicalObject* row, void* sender)
{
    if (!dynamic_cast<VxLayer*>(row))
        return false;
    row->m_visible = !row->m_visible;
    document.SetNeedsSave(true);
    UpdateHint hint(sender, row, nullptr, UpdateHint::kVisibilitySubType, UpdateHint::kChanged);
    document.UpdateAllObservers(&hint);
    return true;
}

std::optional<int32_t> ViewUnderClick(const VxRect<long>& column, int32_t views, double x, double y)
{
    const double width = static_cast<double>(column.right - column.left);
    if (views < 1 || width <= 0.0)
        return std::nullopt;
    // Both the top and the bottom edge count as inside, unlike the right edge below.
    if (y < column.top || y > column.bottom)
        return std::nullopt;
    // With 8 views over 300 pixels a view is 37.5 wide, so a click 100 pixels in gives 2.67 and
    // falls in view 2. A click exactly on the right edge gives 8 and is refused.
    const double v = (x - column.left) / (width / views);
    if (v < 0.0 || v >= views)
        return std::nullopt;
    return static_cast<int32_t>(std::floor(v));
}

std::vector<HeaderColumn> HeaderColumns(long left, long right, int32_t views, long from, long to)
{
    std::vector<HeaderColumn> columns;
    from = std::max(from, left);
    to = std::min(to, right);
    if (views < 1 || right <= left || from >= to)
        return columns;
    const double cw = static_cast<double>(right - left) / views;
    // Left edges are rounded from the exact product, so the error stays within half a pixel
    // however many views come before.
    const auto at = [&](int64_t view) { return std::lround(static_cast<double>(view) * cw) + left; };
    // The column that holds pixel from, a step back for the rounding of its edges.
    int64_t view = std::max<int64_t>(0, static_cast<int64_t>((from - left) / cw) - 1);
    while (view < views) {
        const long x0 = at(view);
        if (x0 >= to)
            break;
        const long x1 = x0 + std::lround(cw);
        if (x1 >= from)
            columns.push_back({static_cast<int32_t>(view), x0, x1});
        // The first view that starts on a later pixel.
        view = std::max(view + 1, static_cast<int64_t>(std::ceil((x0 + 1 - left) / cw)));
    }
    return columns;
}

void SelectRows(LenticularImage& document, const std::vector<GraphicalObject*>& rows, void* sender)
{
    // Clearing the document's own selection is not enough, because 2D-to-3D objects keep theirs.
    // Each child is therefore asked for its object view by view, and every owner found is emptied
    // before new rows are added.
    document.ClearSelection();
    const int32_t views = document.GetNumberOfViews();
    for (int i = 0; i < document.GetNumberOfGraphicalObjects(); ++i) {
        GraphicalObject* child = document.GetGraphicalObject(i);
        for (int32_t v = 0; v < views; ++v)
            if (auto* owner = dynamic_cast<VxSelectionOwner*>(child->GetActualObject(v)))
                owner->ClearSelection();
    }
    // A copy of an empty selection: it lists the chosen rows for the notice without taking
    // their selected state away when it goes.
    VxSelection empty;
    VxSelection collected(empty);
    for (GraphicalObject* row : rows) {
        if (!row)
            continue;
        if (auto* layer = dynamic_cast<VxLayer*>(row))
            layer->TurnAllKeyPointsOff();
        // A row without an owner joins no selection but is still listed in the notice.
        if (VxSelectionOwner* owner = row->GetSelectionOwner())
            owner->AddToSelection(row);
        collected.InsertGraphicalObject(row, nullptr);
    }
    // This comes after the rows have been added and before the notice, so observers find the
    // working object already brought up to date.
    document.UpdateIndexOfWorkingObject();
    UpdateHint hint(sender, &collected, nullptr, UpdateHint::kSelectionSubType,
                    UpdateHint::kChanged);
    document.UpdateAllObservers(&hint);
}

} // namespace TimelineRows
