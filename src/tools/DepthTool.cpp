/*
 * Holds what tools that edit a depth map by dragging have in common. It finds the working depth
 * object, turns pane points into points on the surface or on a plane, runs the drag and records
 * the undo step. A tool calls TakeDepthMaps before the drag; its steps write the live map and
 * report the rectangle through SurfaceUpdated and TakeIn. RunDrag copies the saved pixels back if
 * the drag is cancelled, and AddDepthChangeAction afterwards stores the difference between the
 * maps. The modified area bounds both the copy and the difference, while the simplified area
 * remembers which patches still need their full grid.
 */
#include "tools/DepthTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "foundation/Observer.h"
#include "rendering/VxOpenGLContext.h"
#include "tools/ToolPane.h"
#include "ui/PlatformUtils.h"
#include "ui/VxOpenGLPane.h"
#include "ui/VxPane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const tstring kUndoChangeDepth = L"Undo Change Depth";
const tstring kRedoChangeDepth = L"Redo Change Depth";
// Starting value for the left and top of an empty modified area; it must exceed any map coordinate
// for the minimum in TakeIn to work.
constexpr long kUnwritten = 1000000;

// The pane's drawing context answers for panes that cannot answer themselves.
class ContextDepthView : public DepthToolView
{
public:
    explicit ContextDepthView(ToolPane* pane) : m_pane(pane) {}

    // The context is given a pointer to a copy of the matrix, or null when there is none. Equal
    // near and far points leave the ray without a direction, so they count as failure.
    bool DepthRay(const VxPoint<double>& panePoint, const VxMatrix4x4* m,
                  VxPoint3d<double>& nearPoint, VxPoint3d<double>& farPoint) override
    {
        VxOpenGLContext* context = m_pane->GetContext();
        if (!context)
            return false;
        VxMatrix4x4 extra = m ? *m : VxMatrix4x4();
        context->Context2DataRay(panePoint, nearPoint, farPoint, m ? &extra : nullptr);
        return !(nearPoint == farPoint);
    }
    // Without a context the first candidate is taken, or +z when there are no candidates.
    VxPoint3d<double> DepthBestNorm(const std::vector<VxPoint3d<double>>& candidates,
                                    const VxMatrix4x4* m) override
    {
        VxOpenGLContext* context = m_pane->GetContext();
        if (!context)
            return candidates.empty() ? VxPoint3d<double>(0, 0, 1) : candidates.front();
        VxMatrix4x4 extra = m ? *m : VxMatrix4x4();
        return context->GetCurrentBestNorm(candidates, m ? &extra : nullptr);
    }
    // The matrix is applied here, before the pane projects the point.
    bool DepthProject(const VxPoint3d<double>& point, const VxMatrix4x4* m,
                      VxPoint<double>& panePoint) override
    {
        return m_pane->ProjectFromLastFrame(m ? *m * point : point, panePoint);
    }

private:
    // Not owned. View builds a new adapter when the tool's pane changes.
    ToolPane* m_pane;
};

// The search starts with the object itself and goes outwards. Null gives null, which
// AddDepthChangeAction relies on when it calls this before testing its object.
LenticularImage* DocumentAbove(GraphicalObject* object)
{
    for (GraphicalObject* o = object; o; o = o->GetContainer())
        if (auto* document = dynamic_cast<LenticularImage*>(o))
            return document;
    return nullptr;
}

} // namespace

DepthTool::DepthTool()
{
    m_paletteGroup = kPaletteGroup;
}

DepthTool::~DepthTool()
{
    m_savedDepthMap.reset();
    m_liveDepthMap.reset();
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
long DepthTool::Nearest(double v)
{
    return std::lround(v);
}

// Checks neither the pointer nor the range. Callers stay inside the live map, and
// GetDataForDepthUpdate drops masks smaller than that.
unsigned char DepthTool::MaskAt(const VxImage* mask, long x, long y)
{
    return *mask->GetPixel(int32_t(x), int32_t(y));
}

ToolPane* DepthTool::Pane3D() const
{
    return GetToolPane(m_pane);
}

// Prefers a pane that implements DepthToolView itself and otherwise keeps one adapter per pane,
// replaced when the pane differs. Null without a 3D pane, so callers must test the result.
DepthToolView* DepthTool::View()
{
    ToolPane* pane = Pane3D();
    if (!pane)
        return nullptr;
    if (auto* own = dynamic_cast<DepthToolView*>(pane))
        return own;
    if (!m_contextView || m_contextViewPane != pane) {
        m_contextView = std::make_unique<ContextDepthView>(pane);
        m_contextViewPane = pane;
    }
    return m_contextView.get();
}

int DepthTool::Frame() const
{
    ToolPane* pane = Pane3D();
    return pane ? pane->GetView() : 0;
}

GraphicalObject2DTo3D* DepthTool::GetLayer() const
{
    return m_pane ? dynamic_cast<GraphicalObject2DTo3D*>(m_pane->GetContent()) : nullptr;
}

// Finds the object a tool may edit, or null if it is locked or hidden and the flags do not waive
// that.
DepthObject* DepthTool::GetDepthObjectToChange(bool includeHidden, bool ignoreLock) const
{
    GraphicalObject2DTo3D* layer = GetLayer();
    DepthObject* object = layer ? layer->GetWorkingDepthObject() : nullptr;
    if (!object)
        return nullptr;
    if (!ignoreLock && object->GetLock())
        return nullptr;
    if (includeHidden)
        return object;
    // The nearest VxLayer above the object decides; layers further out are not asked. With no such
    // layer the object counts as visible.
    for (GraphicalObject* o = object->GetContainer(); o; o = o->GetContainer())
        if (dynamic_cast<VxLayer*>(o))
            return o->m_visible ? object : nullptr;
    return object;
}

VxMatrix4x4 DepthTool::MatrixToSubLayer(DepthObject* object) const
{
    return GraphicalObject::GetMatrixBetweenLevels(GetLayer(), object, Frame());
}

// Makes a click relative to the pane's corner: x = 250 in a pane starting at 100 gives 150. It
// reads m_pane directly, so a pane must be set.
VxPoint<double> DepthTool::PaneLocal(const VxWidgets::Point& click) const
{
    const VxRect<long>& r = m_pane->GetPaneRect();
    return VxPoint<double>(double(click.x - r.left), double(click.y - r.top));
}

// Hidden and locked objects are accepted here, so the tool can be chosen for them; editing asks
// again with both flags off.
bool DepthTool::CanBeActivated()
{
    return GetDepthObjectToChange(true, true) != nullptr;
}

void DepthTool::Activate()
{
    if (!m_pane)
        return;
    // Mode and outline bit are set before the refresh, so that the refresh already finds them.
    if (auto* pane = dynamic_cast<VxOpenGLPane*>(m_pane)) {
        pane->SetPaneMode(kDepthPaneMode);
        if (VxOpenGLContext* context = pane->GetGLContext())
            context->SetModeBit(kSelectionOutlineBit, true);
    }
    m_pane->RefreshPane();
    Tool::Activate();
}

void DepthTool::Deactivate()
{
    Tool::Deactivate();
    if (auto* pane = dynamic_cast<VxOpenGLPane*>(m_pane))
        if (VxOpenGLContext* context = pane->GetGLContext())
            context->SetModeBit(kSelectionOutlineBit, false);
    // Without the maps, RestoreFromSaved and GetDepthDiff do nothing, so a new edit has to begin
    // with TakeDepthMaps.
    m_savedDepthMap.reset();
    m_liveDepthMap.reset();
    if (DepthObject* object = GetDepthObjectToChange(false, false))
        object->GetSurface().Optimize();
    VxSetThemeCursor(0);
}

void DepthTool::Regenerate()
{
    if (DepthObject* object = GetDepthObjectToChange(false, false))
        object->GetSurface().Optimize();
}

// Shoots a ray through the pane point and meets it with the surface. With useSavedMap the depths
// of the press are passed along, so what the drag has written does not shift the result; a missing
// saved map passes null.
bool DepthTool::GetPointOnImage(const VxPoint<double>& panePoint, int margin,
                                VxPoint<double>& imagePoint, const VxMatrix4x4* matrix,
                                bool useSavedMap)
{
    DepthObject* object = GetDepthObjectToChange(false, false);
    DepthToolView* view = View();
    if (!object || !view)
        return false;
    VxPoint3d<double> nearPoint, farPoint;
    if (!view->DepthRay(panePoint, matrix, nearPoint, farPoint))
        return false;
    const DepthMap* map = useSavedMap ? m_savedDepthMap.get() : nullptr;
    // A margin of 10 gives the rectangle (-10, -10, 10, 10); a negative margin counts as 0.
    const long g = std::max(margin, 0);
    return object->GetSurface().IntersectRayWithImage(nearPoint, farPoint, imagePoint,
                                                      VxRect<long>(-g, -g, g, g), map);
}

bool DepthTool::PointOnPlane(const VxPoint<double>& panePoint, const VxPoint3d<double>& planePoint,
                             const VxPoint3d<double>& normal, const VxMatrix4x4* m,
                             VxPoint3d<double>& result)
{
    DepthToolView* view = View();
    VxPoint3d<double> n, f;
    if (!view || !view->DepthRay(panePoint, m, n, f))
        return false;
    const VxPoint3d<double> dir(f.x - n.x, f.y - n.y, f.z - n.z);
    const double denominator = dir.x * normal.x + dir.y * normal.y + dir.z * normal.z;
    // A ray along the plane meets it nowhere, or everywhere: no point to take.
    if (denominator == 0.0 || !std::isfinite(denominator))
        return false;
    // The normal need not have unit length, as its scale cancels out. A ray from z = 10 to z = -10
    // and a plane at z = 5 give t = -5 / -20 = 0.25. Nothing holds t between 0 and 1, so meeting
    // points beyond either end of the ray count too.
    const double t = ((planePoint.x - n.x) * normal.x + (planePoint.y - n.y) * normal.y +
                      (planePoint.z - n.z) * normal.z) /
                     denominator;
    result = VxPoint3d<double>(n.x + t * dir.x, n.y + t * dir.y, n.z + t * dir.z);
    // A tiny denominator can overflow the division. The result has been written by then, so
    // callers must go by the return value.
    return std::isfinite(result.x) && std::isfinite(result.y) && std::isfinite(result.z);
}

// Collects what an update step needs. When it returns false, surface and mask have not been set
// and must not be used. A null mask after true means that the change applies unmasked.
bool DepthTool::GetDataForDepthUpdate(GraphicalObject2DTo3D*& layer, DepthObject*& object,
                                      SurfaceObject*& surface, boost::shared_ptr<VxImage>& mask)
{
    layer = m_pane ? GetLayer() : nullptr;
    object = layer ? layer->GetWorkingDepthObject() : nullptr;
    if (!object || !m_savedDepthMap || !m_liveDepthMap)
        return false;
    surface = &object->GetSurface();
    mask = layer->GetSelectionMaskForDepth();
    // A mask of another size than the map would be read past its end.
    if (mask && (mask->GetWidth() < m_liveDepthMap->GetWidth() ||
                 mask->GetHeight() < m_liveDepthMap->GetHeight()))
        mask.reset();
    return true;
}

// Must run before the first step: steps write the live map, and the saved one has to keep the
// depths as they were at the press.
bool DepthTool::TakeDepthMaps(DepthObject* object)
{
    SurfaceObject& surface = object->GetSurface();
    m_liveDepthMap = surface.GetDepthMap(false);
    m_savedDepthMap = surface.GetDepthMap(true);
    return m_liveDepthMap && m_savedDepthMap;
}

void DepthTool::ResetModifiedArea()
{
    // An inverted rectangle counts as empty, and the first one taken in replaces it exactly: with
    // (0, 0, 640, 480), the minimum of 1000000 and 0 is 0, and the maximum of 0 and 640 is 640.
    m_modifiedArea = VxRect<long>(kUnwritten, kUnwritten, 0, 0);
}

// Empty rectangles are skipped, so the (-1, -1, -1, -1) of a failed update cannot pull the area to
// negative indices, which RestoreFromSaved would use as pixel positions.
void DepthTool::TakeIn(const VxRect<long>& r)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    m_modifiedArea.left = std::min(m_modifiedArea.left, r.left);
    m_modifiedArea.top = std::min(m_modifiedArea.top, r.top);
    m_modifiedArea.right = std::max(m_modifiedArea.right, r.right);
    m_modifiedArea.bottom = std::max(m_modifiedArea.bottom, r.bottom);
}

// Passes a changed rectangle on to the surface, with simplified patches during press and move
// steps and full ones otherwise.
void DepthTool::SurfaceUpdated(SurfaceObject* surface, const VxRect<long>& rect)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    if (!m_simplifiedSteps) {
        surface->DepthMapUpdated(rect);
        // Only a full update that covers the whole pending area clears it; after a smaller one the
        // area stays pending as a whole.
        if (rect.left <= m_simplifiedArea.left && rect.top <= m_simplifiedArea.top &&
            rect.right >= m_simplifiedArea.right && rect.bottom >= m_simplifiedArea.bottom)
            m_simplifiedArea = VxRect<long>(0, 0, 0, 0);
        return;
    }
    surface->DepthMapUpdatedSimplified(rect);
    // An empty area is replaced, not joined: joining (100, 50, 200, 90) with (0, 0, 0, 0) would
    // stretch it to (0, 0, 200, 90).
    if (m_simplifiedArea.right <= m_simplifiedArea.left)
        m_simplifiedArea = rect;
    else
        m_simplifiedArea = VxRect<long>(
            std::min(m_simplifiedArea.left, rect.left), std::min(m_simplifiedArea.top, rect.top),
            std::max(m_simplifiedArea.right, rect.right),
            std::max(m_simplifiedArea.bottom, rect.bottom));
}

// Rebuilds what the drag left simplified. The area is copied and cleared first, so a second call
// finds nothing to do.
void DepthTool::RestoreFullGrids()
{
    m_simplifiedSteps = false;
    const VxRect<long> r = m_simplifiedArea;
    m_simplifiedArea = VxRect<long>(0, 0, 0, 0);
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    if (DepthObject* object = GetLayer() ? GetLayer()->GetWorkingDepthObject() : nullptr) {
        object->GetSurface().DepthMapUpdated(r);
        RedrawPane();
    }
}

// Press and move steps use simplified patches; any other operation, such as the end of the drag,
// switches to full ones.
void DepthTool::SetTrackingStep(MouseTracker::MouseTrackingOperation operation)
{
    m_simplifiedSteps =
        operation == MouseTracker::kTrackPress || operation == MouseTracker::kTrackMove;
}

bool DepthTool::ModifiedAreaEmpty() const
{
    return m_modifiedArea.right <= m_modifiedArea.left ||
           m_modifiedArea.bottom <= m_modifiedArea.top;
}

void DepthTool::RedrawPane()
{
    if (m_pane)
        m_pane->RedrawPane();
}

// Copies the modified area back row by row, which needs two maps of one size and an area inside
// them. Clearing the area at the end also leaves GetDepthDiff nothing to record.
void DepthTool::RestoreFromSaved()
{
    if (!m_savedDepthMap || !m_liveDepthMap || ModifiedAreaEmpty())
        return;
    const VxRect<long> r = m_modifiedArea;
    for (long y = r.top; y < r.bottom; ++y)
        std::memcpy(&m_liveDepthMap->Pixel(int32_t(r.left), int32_t(y)),
                    &m_savedDepthMap->Pixel(int32_t(r.left), int32_t(y)),
                    size_t(r.right - r.left) * sizeof(IntensityPix<float>));
    if (DepthObject* object = GetLayer() ? GetLayer()->GetWorkingDepthObject() : nullptr)
        object->GetSurface().DepthMapUpdated(r);
    ResetModifiedArea();
}

// Returns false only for a cancelled drag; without a 3D pane it returns true and tracks nothing.
// The steps run inside TrackDrag, which is handed this tool.
bool DepthTool::RunDrag(const VxWidgets::Point& click)
{
    ToolPane* pane = Pane3D();
    if (!pane)
        return true;
    ResetModifiedArea();
    m_simplifiedArea = VxRect<long>(0, 0, 0, 0);
    // A drag given up leaves the surface as the press found it, meshes included: sub-layers
    // at one depth meet where their edges are soft, and other triangles there show the one
    // behind through other pixels.
    DepthObject* pressed = GetLayer() ? GetLayer()->GetWorkingDepthObject() : nullptr;
    const std::vector<bool> meshesAtPress =
        pressed ? pressed->GetSurface().OptimizedMeshes() : std::vector<bool>();
    const VxRect<long>& bounds = m_pane->GetPaneRect();
    long result = MouseTracker::kTrackResultReleased;
    try {
        result = pane->TrackDrag(this, VxPoint<long>(click.x, click.y), kTrackFlags, &bounds);
    } catch (...) {
        // What the drag wrote would stay in the map with no undo step for it.
        RestoreFromSaved();
        RestoreFullGrids();
        throw;
    }
    const bool cancelled = result == MouseTracker::kTrackResultCancelled;
    // A cancelled drag gives the map back as it was at the press.
    if (cancelled)
        RestoreFromSaved();
    // A release that wrote nothing leaves the last step's simplified patches.
    RestoreFullGrids();
    // Comes last, after the rebuilds above. The flags belong to the surface that was pressed, so
    // they are applied only if that object is still the working one.
    if (cancelled && !meshesAtPress.empty())
        if (DepthObject* object = GetLayer() ? GetLayer()->GetWorkingDepthObject() : nullptr;
            object == pressed) {
            object->GetSurface().RestoreOptimizedMeshes(meshesAtPress);
            RedrawPane();
        }
    return !cancelled;
}

// Builds a map the size of the modified area from the exclusive-or of both depths' bits. Applying
// it to the old value gives the new one and the reverse, exactly, where a float subtraction could
// round. Unchanged pixels give zero bits.
boost::shared_ptr<DepthTool::DepthMap> DepthTool::GetDepthDiff()
{
    if (ModifiedAreaEmpty() || !m_savedDepthMap || !m_liveDepthMap)
        return {};
    const VxRect<long> r = m_modifiedArea;
    const int32_t w = int32_t(r.right - r.left);
    const int32_t h = int32_t(r.bottom - r.top);
    boost::shared_ptr<DepthMap> diff(new DepthMap(w, h, 0));
    for (int32_t y = 0; y < h; ++y) {
        // Pixel (0, 0) of the difference stands for the area's top left corner, so the difference
        // is of use only together with m_modifiedArea.
        const int32_t sy = int32_t(r.top) + y;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sx = int32_t(r.left) + x;
            uint32_t a, b;
            // memcpy takes the float's bits unconverted: 1.0 is 0x3F800000 and 0.5 is 0x3F000000,
            // which gives 0x00800000.
            std::memcpy(&a, &m_savedDepthMap->Pixel(sx, sy).v, sizeof a);
            std::memcpy(&b, &m_liveDepthMap->Pixel(sx, sy).v, sizeof b);
            const uint32_t c = a ^ b;
            std::memcpy(&diff->Pixel(x, y).v, &c, sizeof c);
        }
    }
    return diff;
}

// Records a change that the live map already holds. With no modified area, or an object that is
// locked or hidden, it adds nothing.
void DepthTool::AddDepthChangeAction()
{
    boost::shared_ptr<DepthMap> diff = GetDepthDiff();
    if (!diff)
        return;
    DepthObject* object = GetDepthObjectToChange(false, false);
    GraphicalObject2DTo3D* layer = GetLayer();
    LenticularImage* document = DocumentAbove(object);
    if (!object || !layer || !document)
        return;
    Observable* observable = static_cast<VxDocument*>(document);
    // Both actions below are already in effect: an abort takes them back.
    UndoGroupGuard group(document->GetActionStack(), observable, true);
    document->AddAction(new ChangeDepthAction(layer->GetDepthUndoTarget(object), *diff,
                                              m_modifiedArea, observable));
    document->SetNeedsSave(true);
    UpdateHint hint(this, nullptr, nullptr, DepthObject::kUpdateSubType, UpdateHint::kChanged);
    observable->UpdateAllObservers(&hint);
    // The unique_ptr frees the action if Do throws; once Do has succeeded, release hands it to the
    // document.
    auto labels = std::make_unique<UpdateMultiLabelImageAction>(observable, layer, nullptr);
    labels->Do();
    document->AddAction(labels.release());
    // Joins both actions into one undo step under these labels.
    group.Commit(kUndoChangeDepth, kRedoChangeDepth, false);
}
