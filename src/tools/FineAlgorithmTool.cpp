/*
 * Turns an outline drawn over a layer into re-solved alphas for its unlocked sub-layers and one
 * undo group. A click first runs the lasso, then measures a screen pixel on the layer's plane and
 * hands over to MatteInside, which renders the outline to a mask, sets the solve's rectangle on
 * the layer, copies the alphas under it and runs the solve. The copies serve twice: they put the
 * alphas back when the solve is cancelled or something throws, and XORed with the results they
 * become the undo patches.
 */
#include "tools/FineAlgorithmTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "document/LenticularImage.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "tools/BrushTool.h"
#include "tools/ToolPane.h"
#include "ui/VxPane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using namespace VxWidgets;

namespace {

const VxSize<double> kResolution72(72, 72);

// Puts back, over rect, every unlocked sub-layer's alpha that no longer matches its copy of
// rect; the others are not touched, so a locked sub-layer is never even written.
void RestoreAlphas(GraphicalObject2DTo3D* object, const std::vector<std::unique_ptr<VxImage>>& kept,
                   const VxRect<long>& rect)
{
    const long w = rect.right - rect.left, h = rect.bottom - rect.top;
    // The index in kept is the sub-layer's index, so the sub-layers must keep their order between
    // the copying and this call.
    for (size_t i = 0; i < kept.size(); ++i) {
        DepthObject* sub = object->GetDepthObject(int(i));
        if (!sub || sub->GetLock() || !kept[i])
            continue;
        {
            // The comparison holds its read reference in a scope of its own, so that it is gone
            // before GetRef asks for a writable one.
            boost::shared_ptr<const VxImage> now = sub->GetAlpha().GetConstRef();
            bool same = now != nullptr;
            for (long y = 0; y < h && same; ++y)
                same = std::memcmp(now->GetRow(int32_t(rect.top + y)) + rect.left,
                                   kept[i]->GetRow(int32_t(y)), size_t(w)) == 0;
            if (same)
                continue;
        }
        {
            boost::shared_ptr<VxImage> alpha = sub->GetAlpha().GetRef();
            for (long y = 0; y < h; ++y)
                std::memcpy(alpha->GetRow(int32_t(rect.top + y)) + rect.left,
                            kept[i]->GetRow(int32_t(y)), size_t(w));
        }
        sub->AlphaUpdated(rect);
    }
}

} // namespace

FineAlgorithmTool::FineAlgorithmTool()
{
    m_iconID = 10025;
    m_toolID = kToolID;
    m_name = loadLocalizedString(FINE_MATTING_SELECTION_STR);
    m_paletteGroup = 2;
}

FineAlgorithmTool::~FineAlgorithmTool() = default;

GraphicalObject2DTo3D* FineAlgorithmTool::GetLayerObject() const
{
    return m_pane ? dynamic_cast<GraphicalObject2DTo3D*>(m_pane->GetContent()) : nullptr;
}

bool FineAlgorithmTool::CanBeActivated()
{
    ToolPane* pane = GetToolPane(m_pane);
    GraphicalObject2DTo3D* object = GetLayerObject();
    return pane && pane->GetPaneMode() == BrushTool::kSeparationMode &&
           LassoTool::CanBeActivated() && object && object->GetNumberOfGraphicalObjects() >= 2;
}

std::shared_ptr<ControlsPanel> FineAlgorithmTool::CreatePropertiesPanel(UIContainer* container,
                                                                        const VxRect<long>& bounds,
                                                                        int32_t controlId)
{
    return Tool::CreatePropertiesPanel(container, bounds, controlId);
}

bool FineAlgorithmTool::DoClick(const Point& point, VxPane* pane, bool contextual)
{
    if (!m_pane)
        return true;
    GraphicalObject2DTo3D* object = GetLayerObject();
    if (!object)
        return false;
    // Checked before the lasso starts, so that nobody draws an outline over a locked working
    // sub-layer; a layer without a working one passes.
    if (DepthObject* working = object->GetWorkingDepthObject(); working && working->GetLock())
        return false;
    if (!LassoTool::DoClick(point, pane, contextual))
        return false;
    // One screen pixel on the layer's plane, so that the pixels under the outline take part.
    double lineWidth = 0;
    if (ToolPane* tools = GetToolPane(pane)) {
        TrackData plane;
        plane.pane = tools;
        FillLassoTrackParams(plane);
        // The distance between two neighbouring screen pixels on the plane is the stroke width:
        // points (10, 5) and (10.3, 5.4) give 0.5 data units.
        const VxPoint<double> a = PaneToPlane(tools, plane, VxPoint<long>(0, 0));
        const VxPoint<double> b = PaneToPlane(tools, plane, VxPoint<long>(1, 0));
        lineWidth = std::hypot(b.x - a.x, b.y - a.y);
    }
    // The result is not passed on: the click returns true even when the solve was cancelled and
    // nothing was recorded.
    MatteInside(object, lineWidth);
    return true;
}

bool FineAlgorithmTool::MatteInside(GraphicalObject2DTo3D* object, double lineWidth)
{
    // Whatever happens below, the outline and the solve's rectangle do not outlive the click.
    struct Reset
    {
        FineAlgorithmTool* tool;
        GraphicalObject2DTo3D* object;
        // Runs after the catch blocks below, since they lie inside this object's scope.
        ~Reset()
        {
            tool->ClearVertices();
            object->m_sketchRect = VxRect<double>(0, 0, 0, 0);
        }
    } reset{this, object};

    auto* doc = dynamic_cast<LenticularImage*>(object->GetDocument());
    if (!doc)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const VxSize<double> size = object->GetOrigPixelSize();
    const long w = std::lround(size.width);
    const long h = std::lround(size.height);
    // The image matrix leads from pixels to data coordinates, so a copy is inverted to bring the
    // outline to pixels; toData below uses the matrix as it is.
    VxMatrix3x3 toPixels = object->GetImageMatrix();
    if (!toPixels.Inverse())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    VxImage mask(VxSize<long>(w, h), ImageModel::ms_GRAY, 0);
    RenderSelection(mask, toPixels, lineWidth, GetLassoParamsForTrack());
    const VxRect<long> box = FindBoundingBox(mask, nullptr);
    // An outline wholly off the picture leaves nothing to solve.
    if (box.right <= box.left || box.bottom <= box.top)
        return false;

    // The margin stops at the picture's edges: with a box from 5 to 60 across, a margin of 10 and
    // a width of 64, x0 becomes 0 and x1 becomes 64.
    double x0 = double(std::max(box.left - kMargin, 0L));
    double y0 = double(std::max(box.top - kMargin, 0L));
    double x1 = double(std::min(box.right + kMargin, w));
    double y1 = double(std::min(box.bottom + kMargin, h));
    const VxMatrix3x3& toData = object->GetImageMatrix();
    toData.Apply(x0, y0);
    toData.Apply(x1, y1);
    // The matrix may flip an axis, which would swap the mapped corners, so they are sorted again.
    object->m_sketchRect =
        VxRect<double>(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));

    // The task changes unlocked sub-layers inside its rectangle only: that much is kept.
    const VxRect<long> solved = object->GetMattingRect();
    const long sw = solved.right - solved.left, sh = solved.bottom - solved.top;
    const int n = object->GetNumberOfGraphicalObjects();
    std::vector<std::unique_ptr<VxImage>> kept;
    for (int i = 0; i < n; ++i) {
        DepthObject* sub = object->GetDepthObject(i);
        // A locked or absent sub-layer gets a null entry rather than none, which keeps the indices
        // in step. The copies must be made before DoMatting, which writes into the live alphas.
        kept.push_back(sub && !sub->GetLock()
                           ? std::make_unique<VxImage>(*sub->GetAlpha().GetConstRef(), solved,
                                                       ImageModel::ms_GRAY, 0)
                           : nullptr);
    }

    bool done = false;
    try {
        done = object->DoMatting(&mask);
    } catch (...) {
        RestoreAlphas(object, kept, solved);
        throw;
    }
    if (!done) {
        RestoreAlphas(object, kept, solved);
        return false;
    }

    try {
        // Lives inside the try block, so on an exception the uncommitted group is gone before the
        // catch block puts the alphas back.
        UndoGroupGuard group(doc->GetActionStack(), doc, false);
        // One buffer serves all sub-layers without clearing, as the loop below writes each of its
        // pixels anew.
        VxImage difference(VxSize<long>(sw, sh), ImageModel::ms_GRAY, 4);
        for (int i = 0; i < n; ++i) {
            DepthObject* sub = object->GetDepthObject(i);
            if (!sub || sub->GetLock() || !kept[size_t(i)])
                continue;
            boost::shared_ptr<const VxImage> now = sub->GetAlpha().GetConstRef();
            for (long y = 0; y < sh; ++y) {
                const unsigned char* a = kept[size_t(i)]->GetRow(int32_t(y));
                const unsigned char* b = now->GetRow(int32_t(solved.top + y)) + solved.left;
                unsigned char* out = difference.GetRow(int32_t(y));
                // XOR is its own inverse, so one patch leads both ways: 200 ^ 180 is 124, 180 ^
                // 124 is 200 again and 200 ^ 124 is 180. Equal pixels give 0.
                for (long x = 0; x < sw; ++x)
                    out[x] = static_cast<unsigned char>(a[x] ^ b[x]);
            }
            now.reset();
            // An alpha the solve left as it was gives an all-zero difference, so an empty box, and
            // gets no record.
            const VxRect<long> r = FindBoundingBox(difference, nullptr);
            if (r.right - r.left <= 0 || r.bottom - r.top <= 0)
                continue;
            // Only the changed box is stored. Its corner counts from the solved rectangle, hence
            // the sum in the action below: solved.left 30 and r.left 4 put the patch at x 34.
            VxImage patch(difference, r, ImageModel::ms_GRAY, 4);
            VxSerialization::VxImageFilePtr file{tstring()};
            file.SetImageInfo(&patch, FileLocation(), 0, 0, kResolution72, -1,
                              kUndoRecordSaveDelay);
            // The alpha already holds the new values (the task showed them): the record is
            // only added.
            doc->AddAction(new ChangeImageAction(
                object->GetImageUndoTarget(sub), file,
                VxPoint<long>(solved.left + r.left, solved.top + r.top), doc, true));
        }
        UpdateHint hint(this, nullptr, nullptr, UpdateHint::kSubLayerContentSubType,
                        UpdateHint::kChanged);
        doc->UpdateAllObservers(&hint);
        // Comes after the loop so that the label image's record joins the same group as the alpha
        // records it belongs to.
        doc->AddAction(UpdateMultiLabelImageAction::UpdateNow(doc, object, nullptr).release());
        group.Commit(L"Undo Smooth Edges", L"Redo Smooth Edges", false);
    } catch (...) {
        // The solved alphas are not left behind without their undo step.
        RestoreAlphas(object, kept, solved);
        // The label image may already have been rebuilt from the solved alphas, so it is built
        // once more now that the old ones are back.
        object->UpdateMultiLabelImage(nullptr);
        throw;
    }
    return true;
}
