#pragma once
// The timeline's rows, worked out from the document alone so that the list can be rebuilt,
// compared and edited without any painting: a row is one scene object (a layer, an effect of
// a layer, or a sub-layer of a 2D-to-3D layer), and the row's id is that object.

#include "foundation/VxGeometry.h"
#include "foundation/tstring.h"

#include <cstdint>
#include <optional>
#include <vector>

class GraphicalObject;
class LenticularImage;
class VxDocument;
class VxLayer;
class VxSelectionOwner;

namespace TimelineRows {

// The document the timeline shows while active is the active document: only a lenticular
// document (a layering window's 2D-to-3D object gives none).
LenticularImage* ShownDocument(VxDocument* active);

// The 2D-to-3D object a layer shows through its first segment, or null. Such an object keeps
// its own selection, which is how it is told from flat pictures.
VxSelectionOwner* Object2DTo3DOf(const VxLayer* layer);

// Whether the row opens: a layer with effects, or a layer over a 2D-to-3D object.
bool CheckIfContainer(GraphicalObject* row);

// The rows under row (null: the top level), in display order: the document's layers front
// first; under a layer its effects outermost first, then the sub-layers of its segments'
// objects.
std::vector<GraphicalObject*> ChildRows(const LenticularImage& document, GraphicalObject* row);

// The row under which row is listed: its nearest layer ancestor, or null for the top level.
VxLayer* ParentRow(const GraphicalObject* row);

// The list's ordering of two rows of the same parent.
bool RowSortsBefore(GraphicalObject* a, GraphicalObject* b);

// Whether a name typed into the list is refused: empty, or spaces only.
bool IsBlankName(const tstring& name);

// The user finished editing a row's name. A blank name is refused with an alert and the old
// name kept; an accepted one marks the document as needing save and tells its observers (the
// change is not undoable). True when the name was taken.
bool RenameRow(LenticularImage& document, GraphicalObject* row, const tstring& name, void* sender);

// A press on a layer's eye: shows or hides it, marks the document as needing save and tells
// its observers. Effect rows carry no eye and are left alone; false for them.
bool ToggleVisibility(LenticularImage& document, GraphicalObject* row, void* sender);

// The view under a click at (x, y) in the views column whose extent is column (for a single
// click only its header band counts), or nothing when the click lies outside it or outside
// the views.
std::optional<int32_t> ViewUnderClick(const VxRect<long>& column, int32_t views, double x,
                                      double y);

// One column of the header band: a view and its pixels [left, right).
struct HeaderColumn
{
    int32_t view;
    long left;
    long right;
};

// The columns the header band draws over the pixels [from, to) of a views column [left,
// right) that holds views columns: those that meet the range, and where columns are
// narrower than a pixel, only the first of each pixel, so the work follows the pixels shown
// and never the number of views.
std::vector<HeaderColumn> HeaderColumns(long left, long right, int32_t views, long from, long to);

// Copies the rows chosen in the list into the document's selection: each object goes to the
// selection of its nearest owner (a sub-layer to its 2D-to-3D object), every other selection
// of the document is emptied first, and the observers get one selection notice.
void SelectRows(LenticularImage& document, const std::vector<GraphicalObject*>& rows, void* sender);

} // namespace TimelineRows
