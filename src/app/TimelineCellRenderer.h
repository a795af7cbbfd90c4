#pragma once
// Draws one row's views cell of the timeline: across, the document's views (view v covers
// [v, v + 1)); up, 0 at the row's bottom to 1 at its top. A layer row shows its segments as
// rounded bars with a small thumbnail in every view where it has content and the handles of
// the selected segments; an effect row shows a bar from its first to its last key point and
// a box per key point. The cell is rendered in the shared offscreen context under the global
// rendering lock and only its visible part is read back, as RGBA with the top row first, for
// the list's delegate to paint.

#include "foundation/VxGeometry.h"
#include "foundation/VxRGBColor.h"

#include <cstdint>
#include <vector>

class GraphicalObject;
class LenticularImage;
class VxEffect;
class VxLayer;
class VxOpenGLContext;
class VxSegment;
class VxSegmentSelection;

// The visible part of a cell, 4 bytes a pixel (R, G, B, A), top row first.
struct TimelineCellPixels
{
    long width = 0;
    long height = 0;
    std::vector<uint8_t> rgba;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    const uint8_t* Pixel(long x, long y) const { return rgba.data() + 4 * (y * width + x); }
};

class TimelineCellRenderer
{
public:
    // The segment colours come from the preferences at each draw.
    static const VxRGBColor kDefaultSegmentColor;
    static const VxRGBColor kDefaultSelectedSegmentColor;

    // selection: the timeline's own segment selection (its handles and drag ghost), or null.
    explicit TimelineCellRenderer(VxSegmentSelection* selection = nullptr) : m_selection(selection)
    {}

    // Renders row's cell of size cellSize and returns the part inside clip (cell
    // coordinates). Nothing is rendered, and an empty result comes back, for a cell under one
    // pixel wide or high, an empty clip, a row outside a lenticular document or a document
    // without views.
    TimelineCellPixels DrawSingleViewsCell(GraphicalObject* row, const VxSize<long>& cellSize,
                                           const VxRect<long>& clip);

    // The object under point (cell pixels, top row first) in row's cell: a handle of a
    // selected segment before a segment, a key point of an effect; null for nothing, or for a
    // cell that cannot be drawn. The cell is rendered again for the pick.
    GraphicalObject* Pick(GraphicalObject* row, const VxSize<long>& cellSize,
                          const VxPoint<long>& point);
    // Leaves the shared offscreen context with row's cell viewport and projection, so that a
    // drag's points (cell pixels, top row first) convert to views and heights; null when the
    // cell cannot be drawn.
    VxOpenGLContext* SetCellProjection(GraphicalObject* row, const VxSize<long>& cellSize);
    // Which of several objects under the mouse a pick takes: the end handles of a segment
    // over its body, any handle over the bars and key points.
    static double PickingValuCB(unsigned long pickName);

    // The clip given in window coordinates, brought into the cell at cellRect and cut to it;
    // all zeros when nothing of the cell is visible.
    static VxRect<long> CellClip(const VxRect<long>& visible, const VxRect<long>& cellRect);

    // How many cells were rendered offscreen since construction.
    long GetRenderCount() const { return m_renders; }

private:
    // Takes the document, views and size of the cell; false when it cannot be drawn.
    bool BeginCell(GraphicalObject* row, const VxSize<long>& cellSize);
    // Renders the cell in the current context; with a pick point, picks instead.
    GraphicalObject* RenderCell(GraphicalObject* row, const VxPoint<long>* pick);
    void StartPicking(const VxPoint<long>* pick);
    GraphicalObject* EndPicking(const VxPoint<long>* pick);
    void SetupObjectDrawing(VxSize<double>& pixelSize, VxSize<double>& insetSize);
    void DrawLayerPreview(VxLayer* layer);
    GraphicalObject* DrawLayerSegments(VxLayer* layer, const VxPoint<long>* pick);
    void DrawSegment(VxSegment* segment, const VxSize<double>& inset, const VxSize<double>& corner,
                     double alpha);
    void DrawSegmentRect(const VxRect<double>& rect, const VxSize<double>& corner, double alpha);
    GraphicalObject* DrawSingleEffect(VxEffect* effect, const VxPoint<long>* pick);

    VxSegmentSelection* m_selection;
    VxOpenGLContext* m_context = nullptr;
    LenticularImage* m_document = nullptr;
    int32_t m_views = 0;
    long m_width = 0;
    long m_height = 0;
    double m_distance = 0.0;
    VxSize<double> m_pixel;
    long m_renders = 0;
};
