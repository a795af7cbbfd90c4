/*
 * Renders one timeline row, a layer or an effect, into the shared offscreen buffer, then either
 * copies the visible pixels out or reports which object lies under a point. Drawing and picking
 * run through the same code: BeginCell checks the row and stores the cell's measures, RenderCell
 * resets the GL state and hands over to the layer or effect drawing, and a non-null pick point
 * turns that pass into a pick. The coordinates are views across and 0 to 1 upwards, set by
 * SetupObjectDrawing, which has to run before anything that uses pixel-sized insets. m_context is
 * set just for the duration of a pass.
 */
#include "app/TimelineCellRenderer.h"

#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxHandles.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "document/VxSegmentSelection.h"
#include "foundation/CallbackFunctors.h"
#include "image/VxImage.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Channels run to 65535, so this is about 0.3, 0.5, 0.7; the selected colour below is the same
// blue raised by 0.2 a channel.
const VxRGBColor TimelineCellRenderer::kDefaultSegmentColor{19660, 32767, 45874};
const VxRGBColor TimelineCellRenderer::kDefaultSelectedSegmentColor{32767, 45874, 58981};

namespace {

// Halves go away from zero: 12.5 gives 13 and -2.5 gives -3.
long RoundHalfAway(double x)
{
    return static_cast<long>(std::lround(x));
}

// Scales 16-bit channels to GL's 0 to 1 range; 32767 becomes about 0.5. The colour stays current,
// and DrawSegmentRect fills with whatever was set last.
void SetColor(const VxRGBColor& c, double alpha)
{
    VxOpenGL::glColor4f(c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f,
                        static_cast<float>(alpha));
}

// Walks up the containers, starting with the row itself, to the nearest document. A null row, or
// one whose chain holds no document, gives null, which BeginCell turns into a refusal.
LenticularImage* DocumentOf(GraphicalObject* row)
{
    for (GraphicalObject* o = row; o; o = o->GetContainer())
        if (auto* document = dynamic_cast<LenticularImage*>(o))
            return document;
    return nullptr;
}

// Wraps the static priority function in the functor type that EndPicking hands to the context.
class PickPriority : public PickingValueBaseFunctor
{
public:
    double operator()(uint32_t name) override { return TimelineCellRenderer::PickingValuCB(name); }
};

} // namespace

// Moves the window clip by the cell's origin, then cuts it to the cell's size. With visible 100,
// 50, 180, 90 (left, top, right, bottom) and a cell at 80, 60, 280, 100, the result is 20, 0, 100,
// 30.
VxRect<long> TimelineCellRenderer::CellClip(const VxRect<long>& visible,
                                            const VxRect<long>& cellRect)
{
    const long w = cellRect.right - cellRect.left, h = cellRect.bottom - cellRect.top;
    VxRect<long> clip(
        std::max(visible.left - cellRect.left, 0L), std::max(visible.top - cellRect.top, 0L),
        std::min(visible.right - cellRect.left, w), std::min(visible.bottom - cellRect.top, h));
    // Rectangles that miss each other come out with crossed edges; they are turned into zeros so
    // that callers can test for an empty clip simply.
    if (clip.left >= clip.right || clip.top >= clip.bottom)
        return VxRect<long>(0, 0, 0, 0);
    return clip;
}

// Must succeed before any other drawing method runs, since they all rely on the members set here.
// Every check comes before the first assignment, so a refused row leaves the previous cell's
// values in place.
bool TimelineCellRenderer::BeginCell(GraphicalObject* row, const VxSize<long>& cellSize)
{
    LenticularImage* document = DocumentOf(row);
    // Every quantity of the cell divides by its size or by the number of views.
    if (!document || document->GetNumberOfViews() < 1 || cellSize.width < 1 || cellSize.height < 1)
        return false;
    if (!dynamic_cast<VxLayer*>(row) && !dynamic_cast<VxEffect*>(row))
        return false;
    m_document = document;
    m_views = document->GetNumberOfViews();
    m_width = cellSize.width;
    m_height = cellSize.height;
    m_distance = document->m_settings.GetViewingDistance();
    return true;
}

// Expects m_context to be set, the context to be current and BeginCell to have succeeded. The GL
// attributes changed here are put back by the pop at the end; the context's mode bits are cleared
// and not restored here.
GraphicalObject* TimelineCellRenderer::RenderCell(GraphicalObject* row, const VxPoint<long>* pick)
{
    // Whatever an earlier user of the shared context left set.
    for (long flag = 1; flag <= (1L << 30); flag <<= 1)
        if (m_context->IsModeBitSet(flag))
            m_context->SetModeBit(flag, false);
    m_context->SetCameraDistance(m_distance);
    VxOpenGL::glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
    // glClear obeys the scissor box, so the test has to be off before the clear below or parts of
    // an earlier cell could remain.
    glDisable(GL_SCISSOR_TEST);
    // Without the depth test, what is drawn later covers what was drawn earlier, so the order of
    // the drawing calls matters.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.9f, 0.9f, 0.9f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GraphicalObject* picked = nullptr;
    // BeginCell lets through just layers and effects, so a row that is not a layer is an effect
    // and the cast in the other branch cannot give null.
    if (auto* layer = dynamic_cast<VxLayer*>(row))
        picked = DrawLayerSegments(layer, pick);
    else
        picked = DrawSingleEffect(dynamic_cast<VxEffect*>(row), pick);
    glFinish();
    VxOpenGL::glPopAttrib();
    return picked;
}

TimelineCellPixels TimelineCellRenderer::DrawSingleViewsCell(GraphicalObject* row,
                                                             const VxSize<long>& cellSize,
                                                             const VxRect<long>& clip)
{
    TimelineCellPixels out;
    if (!BeginCell(row, cellSize))
        return out;
    // The clip is already in cell coordinates, so a cell rectangle at the origin makes CellClip
    // cut without moving.
    const VxRect<long> visible =
        CellClip(clip, VxRect<long>(0, 0, cellSize.width, cellSize.height));
    if (visible.right <= visible.left || visible.bottom <= visible.top)
        return out;

    // Taken after the cheap checks, so an invisible cell never waits for it. It is held to the end
    // of the method because the buffer is shared: released before the read-back, another renderer
    // could overwrite the cell.
    VxOpenGLMutex lock;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    shared->SetRenderModel(m_document->m_profile, 0);
    if (!shared->ValidateCommonPBufferSize(cellSize))
        return out;
    auto context = shared->GetCommonPBufferContext();
    {
        VxOpenGLContextStateSaver saver(context.get());
        m_context = context.get();
        RenderCell(row, nullptr);
        m_context = nullptr;
    }
    ++m_renders;

    // The cell sits at the bottom of the (possibly taller) buffer: its top row is the
    // buffer's row bufferHeight - cellHeight when read top row first.
    const long offset = shared->GetCommonPBufferSize().height - m_height;
    // For a buffer 64 rows high and a cell of 40 the offset is 24, so visible rows 10 to 30 are
    // read from buffer rows 34 to 54.
    const VxRect<long> read(visible.left, visible.top + offset, visible.right,
                            visible.bottom + offset);
    auto image = shared->GetCommonPBufferImage(&read);
    out.width = visible.right - visible.left;
    out.height = visible.bottom - visible.top;
    out.rgba.resize(static_cast<size_t>(out.width * out.height * 4));
    // The image covers just the rectangle read, so its pixel 0, 0 is the top left of the visible
    // part, not of the cell.
    for (long y = 0; y < out.height; ++y)
        for (long x = 0; x < out.width; ++x)
            std::memcpy(out.rgba.data() + 4 * (y * out.width + x), image->GetPixel(x, y), 4);
    return out;
}

// Repeats the whole render pass with a pick point and reads no pixels back. Points outside the
// cell are refused before the lock is taken.
GraphicalObject* TimelineCellRenderer::Pick(GraphicalObject* row, const VxSize<long>& cellSize,
                                            const VxPoint<long>& point)
{
    if (!BeginCell(row, cellSize) || point.x < 0 || point.y < 0 || point.x >= cellSize.width ||
        point.y >= cellSize.height)
        return nullptr;
    VxOpenGLMutex lock;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    if (!shared->ValidateCommonPBufferSize(cellSize))
        return nullptr;
    auto context = shared->GetCommonPBufferContext();
    GraphicalObject* picked = nullptr;
    {
        VxOpenGLContextStateSaver saver(context.get());
        m_context = context.get();
        // GL counts rows from the bottom.
        const VxPoint<long> glPoint(point.x, m_height - point.y);
        picked = RenderCell(row, &glPoint);
        m_context = nullptr;
    }
    ++m_renders;
    return picked;
}

VxOpenGLContext* TimelineCellRenderer::SetCellProjection(GraphicalObject* row,
                                                         const VxSize<long>& cellSize)
{
    if (!BeginCell(row, cellSize))
        return nullptr;
    VxOpenGLMutex lock;
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    if (!shared->ValidateCommonPBufferSize(cellSize))
        return nullptr;
    auto context = shared->GetCommonPBufferContext();
    // The caller's context is put back on both ways out, normal and thrown. The viewport and
    // matrices set in between belong to the offscreen context and stay with it, which is what the
    // returned pointer is for.
    shared->PushContext();
    try {
        context->SetCurrent();
        m_context = context.get();
        m_context->SetCameraDistance(m_distance);
        glViewport(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
        VxSize<double> a, b;
        SetupObjectDrawing(a, b);
        m_context = nullptr;
    } catch (...) {
        m_context = nullptr;
        shared->PopContext();
        throw;
    }
    shared->PopContext();
    // The shared context lives as long as the shared OpenGL state, past any one drag.
    return context.get();
}

// The higher value wins. The bounds handle is tested first, so an object that is also a data
// handle still gets 11; a name that finds no object falls through to 5.
double TimelineCellRenderer::PickingValuCB(unsigned long pickName)
{
    GraphicalObject* object =
        GraphicalObject::GetGraphicalObjectByID(static_cast<int32_t>(pickName));
    if (dynamic_cast<VxSegmentBoundsHandle*>(object))
        return 11.0;
    if (dynamic_cast<VxDataHandle*>(object))
        return 10.0;
    return 5.0;
}

// Does nothing for a plain draw. In a pick it comes before SetupObjectDrawing and is matched by
// EndPicking once everything has been drawn.
void TimelineCellRenderer::StartPicking(const VxPoint<long>* pick)
{
    if (pick)
        m_context->StartPicking(*pick, VxSize<double>(1, 1));
}

GraphicalObject* TimelineCellRenderer::EndPicking(const VxPoint<long>* pick)
{
    if (!pick)
        return nullptr;
    PickPriority priority;
    const unsigned long name = m_context->EndPickingSingle(&priority);
    // Name 0 means that nothing was hit; other names are the object ids pushed with glPushName
    // while drawing.
    return name ? GraphicalObject::GetGraphicalObjectByID(static_cast<int32_t>(name)) : nullptr;
}

void TimelineCellRenderer::SetupObjectDrawing(VxSize<double>& pixelSize, VxSize<double>& insetSize)
{
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const double n = m_views;
    pixelSize = VxSize<double>(n / vp[2], 1.0 / vp[3]);
    insetSize = VxSize<double>(4 * pixelSize.width, 2 * pixelSize.height);
    m_pixel = pixelSize;
    const double d = m_distance;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The last two arguments come to 1 and 11d, distances from a camera at d, so depths from d - 1
    // down to -10d are visible. The bars and handles are placed just inside these two limits.
    glOrtho(-n / 2, n / 2, -0.5, 0.5, d - (d - 1), d - (-10 * d));
    // The projection was loaded with direct GL calls, so the context has to be told of it.
    m_context->ProjectionMatrixChanged();
    VxMatrix4x4 shift;
    // Brings views 0 to n and heights 0 to 1 into the centred projection: with 4 views, x from 0
    // to 4 becomes -2 to 2.
    shift.Translate(-n / 2, -0.5, 0, false);
    shift.Transpose(); // GL takes its matrices column by column
    m_context->PrepareModelViewMatrix(0, &shift);
}

// Gives each view with a segment its own small viewport and draws the layer there as seen from
// that view's camera position.
void TimelineCellRenderer::DrawLayerPreview(VxLayer* layer)
{
    VxSegmentCollection* segments = layer->GetSegmentCollection();
    if (!segments)
        return;
    const double cw = static_cast<double>(m_width) / m_views;
    const double d = m_distance;
    const VxCube<double> canvas = m_document->GetRelativeBoundingCube(-1);
    const VxRect<double> data(canvas.left, canvas.top, canvas.right, canvas.bottom);
    const double cx = (m_document->m_dimensions.right - m_document->m_dimensions.left) / 2;
    const double cy = (m_document->m_dimensions.bottom - m_document->m_dimensions.top) / 2;
    // Views too narrow for a thumbnail show none: a cell of many views draws only its bars.
    if (RoundHalfAway(cw) - 12 <= 0 || m_height - 12 <= 0)
        return;
    m_context->PushMatrices();
    for (int32_t v = 0; v < m_views; ++v) {
        if (segments->GetSegmentOfView(v) < 0)
            continue;
        // Leaves 6 pixels free on each side. With 4 views in 200 pixels, view 1 starts at 50 + 6 =
        // 56 and is 38 wide, ending at 94. Rounding the start from v * cw keeps errors from adding
        // up over many views.
        const long x = RoundHalfAway(v * cw) + 6;
        const long width = RoundHalfAway(cw) - 12;
        const long height = m_height - 12;
        if (width <= 0 || height <= 0)
            continue;
        glViewport(static_cast<GLint>(x), 6, static_cast<GLsizei>(width),
                   static_cast<GLsizei>(height));
        const double movement = m_document->GetCameraMovementForView(v);
        m_context->PrepareProjectionMatrix(data, VxSize<double>(1, 1), VxSize<double>(0, 0), d - 1,
                                           -10 * d, double(width) / double(height), movement, true);
        VxMatrix4x4 shift;
        shift.Translate(-cx, -cy, 0, false);
        shift.Transpose();
        m_context->PrepareModelViewMatrix(movement, &shift);
        m_context->DrawBackgroundBoxes(data, 2.0, -10 * d + 2.0);
        // The layer draws itself in its container's coordinates, so the matrix from the container
        // up to the document, which can differ by view, is applied first.
        if (GraphicalObject* container = layer->GetContainer()) {
            VxMatrix4x4 m = GraphicalObject::GetMatrixBetweenLevels(m_document, container, v);
            m.Transpose();
            glMatrixMode(GL_MODELVIEW);
            glMultMatrixd(m.Data());
            layer->Draw(m_context, v);
        }
    }
    m_context->PopMatrices();
    // The matrix stack does not hold the viewport. Left at a thumbnail's size, it would make the
    // next SetupObjectDrawing compute a wrong pixel size.
    glViewport(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
}

// Draws bars, thumbnails, drag ghost and handles in that order, so the handles end up on top. The
// picking started here must be ended before the matrices are popped and the method returns.
GraphicalObject* TimelineCellRenderer::DrawLayerSegments(VxLayer* layer, const VxPoint<long>* pick)
{
    VxSegmentCollection* segments = layer->GetSegmentCollection();
    if (!segments)
        return nullptr;
    m_context->PushMatrices();
    StartPicking(pick);
    VxSize<double> a, b;
    SetupObjectDrawing(a, b);
    const VxSize<double> c(6 * a.width, 6 * a.height);
    const double d = m_distance;

    // The bars lie behind the thumbnails, which show through them over the views they cover.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // One unit inside the far limit of the projection; further back the bars would be clipped
    // away.
    glTranslated(0, 0, -10 * d + 1);
    for (int i = 0; i < segments->GetNumberOfSegments(); ++i)
        DrawSegment(segments->GetSegment(i), b, c, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    // The thumbnails hold nothing to pick.
    if (!pick) {
        DrawLayerPreview(layer);
        // The thumbnails used projections of their own, so the cell's is set again for the ghost
        // and the handles.
        SetupObjectDrawing(a, b);
    }

    if (m_selection && m_selection->IsTracking()) {
        double m1 = 0, m2 = 0;
        m_selection->GetTrackMovement(m1, m2);
        const VxRGBColor ghost = Preferences::GetInstance().GetColor(L"Pref_SelectedSegmentColor",
                                                                     kDefaultSelectedSegmentColor);
        for (int i = 0; i < m_selection->GetNumberOfGraphicalObjects(); ++i) {
            auto* segment = dynamic_cast<VxSegment*>(m_selection->GetGraphicalObject(i));
            // The selection can hold segments of other rows; their ghosts belong in their own
            // cells.
            if (!segment || segment->GetContainer() != segments)
                continue;
            SetColor(ghost, 0.5);
            // The start and end move separately, so one formula serves both moving and resizing.
            // For views 2 to 5, an inset of 0.08 and both movements 1, the ghost runs from 3.08 to
            // 6.92; with the first movement 0 it would start at 2.08.
            DrawSegmentRect(
                VxRect<double>(segment->GetStartFrame() + b.width + m1, b.height,
                               VxSegmentSelection::GetShownEndFrame(segment) + 1 - b.width + m2,
                               1 - b.height),
                c, 0.5);
        }
    }
    if (m_selection) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // Just inside the near limit of d - 1, in front of the bars and thumbnails without being
        // clipped.
        glTranslated(0, 0, d - 1 - 0.01);
        m_selection->SetHandlesViewData(b, c, segments);
        m_selection->Draw(m_context, -1);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glFlush();
    GraphicalObject* picked = EndPicking(pick);
    m_context->PopMatrices();
    return picked;
}

void TimelineCellRenderer::DrawSegment(VxSegment* segment, const VxSize<double>& inset,
                                       const VxSize<double>& corner, double alpha)
{
    // The end frame is included, hence the + 1: frames 0 to 2 with an inset of 0.08 give a bar
    // from 0.08 to 2.92.
    const VxRect<double> rect(segment->GetStartFrame() + inset.width, inset.height,
                              segment->GetEndFrame() + 1 - inset.width, 1 - inset.height);
    const Preferences& prefs = Preferences::GetInstance();
    SetColor(segment->m_selected
                 ? prefs.GetColor(L"Pref_SelectedSegmentColor", kDefaultSelectedSegmentColor)
                 : prefs.GetColor(L"Pref_SegmentColor", kDefaultSegmentColor),
             alpha);
    // The name ties a hit on this bar to the segment. GL ignores names outside selection mode, so
    // plain drawing needs no separate path.
    glPushName(static_cast<GLuint>(segment->GetGraphicalObjectID()));
    DrawSegmentRect(rect, corner, alpha);
    glPopName();
}

// Fills with the current colour, then draws a black outline of the given alpha. Needs m_pixel from
// SetupObjectDrawing for the outline's half-pixel inset.
void TimelineCellRenderer::DrawSegmentRect(const VxRect<double>& rect, const VxSize<double>& corner,
                                           double alpha)
{
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    glDisable(GL_TEXTURE_2D);
    m_context->DrawRoundedRect(rect, corner, 5);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslated(0, 0, 0.1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    VxOpenGL::glColor4f(0, 0, 0, static_cast<float>(alpha));
    // Half a pixel in, so that the outline's pixels are the fill's outermost ones and the
    // bar keeps exactly its extent.
    const double hx = m_pixel.width / 2, hy = m_pixel.height / 2;
    m_context->DrawRoundedRect(
        VxRect<double>(rect.left + hx, rect.top + hy, rect.right - hx, rect.bottom - hy), corner,
        5);
    // Back to filling, or the shapes drawn after this one would come out as outlines.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopMatrix();
}

// The bar is drawn without a name, so a pick can find just the key points' boxes. An effect
// without key points draws nothing but still ends its picking and restores the matrices.
GraphicalObject* TimelineCellRenderer::DrawSingleEffect(VxEffect* effect, const VxPoint<long>* pick)
{
    m_context->PushMatrices();
    StartPicking(pick);
    VxSize<double> a, b;
    SetupObjectDrawing(a, b);
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    glDisable(GL_TEXTURE_2D);
    std::vector<VxKeyPoint*> points;
    for (int i = 0; i < effect->GetNumberOfKeyPoints(); ++i)
        if (VxKeyPoint* p = effect->GetKeyPoint(i))
            points.push_back(p);
    // Sorted so that the first and last entries give the bar's ends whatever order the effect
    // keeps. Points on the same frame hold their order, and the later one is drawn on top.
    std::stable_sort(points.begin(), points.end(),
                     [](VxKeyPoint* l, VxKeyPoint* r) { return l->GetFrame() < r->GetFrame(); });
    if (!points.empty()) {
        effect->SetColor();
        // The ends sit in the middle of their views: key points at frames 1 and 3 give a bar from
        // 1.5 to 3.5, with boxes from 1.3 to 1.7 and 3.3 to 3.7. A single key point gives a bar of
        // no width, leaving its box.
        m_context->DrawRoundedRect(VxRect<double>(points.front()->GetFrame() + 0.5, 0.4,
                                                  points.back()->GetFrame() + 0.5, 0.6),
                                   b, 6);
        for (VxKeyPoint* p : points) {
            // The colour is set anew for each point because a selected one before it leaves black
            // as the current colour.
            if (p->m_selected)
                VxOpenGL::glColor4f(0, 0, 0, 1);
            else
                effect->SetColor();
            glPushName(static_cast<GLuint>(p->GetGraphicalObjectID()));
            m_context->DrawRoundedRect(
                VxRect<double>(p->GetFrame() + 0.3, 0.22, p->GetFrame() + 0.7, 0.78), b, 6);
            glPopName();
        }
    }
    glFlush();
    GraphicalObject* picked = EndPicking(pick);
    m_context->PopMatrices();
    return picked;
}
