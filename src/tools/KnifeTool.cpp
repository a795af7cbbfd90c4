/*
 * Cuts the pixels inside a lasso out of the working sub-layer and can hand them to a target
 * sub-layer. DoClick lets the base lasso collect an outline, takes the vertices over and passes
 * them to Cut. Cut renders them into a mask of the layer's pixel size, narrows the work to the
 * mask's bounding box and builds difference images that are zero where nothing changes.
 * RecordPatch performs each difference at once, so the pixels have to be read before the first
 * patch is recorded. The target comes from the selector in the properties panel; without a
 * selector the pixels are only removed.
 */
#include "tools/KnifeTool.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "document/LenticularImage.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxDrawingContextQuartz.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "tools/BrushTool.h"
#include "tools/TargetSectionSelector.h"
#include "tools/ToolPane.h"
#include "ui/PlatformUtils.h"
#include "ui/VxPane.h"

#include <cmath>

using namespace VxWidgets;

namespace {

const VxSize<double> kResolution72(72, 72);

// The difference holds exclusive-or values for the rectangle r, whose top left corner places the
// patch in the layer. The alpha flag tells whether the patch is for the sub-layer's alpha or its
// texture.
void RecordPatch(LenticularImage* doc, GraphicalObject2DTo3D* object, DepthObject* sub,
                 VxImage& difference, const VxRect<long>& r, bool alpha)
{
    VxSerialization::VxImageFilePtr patch{tstring()};
    patch.SetImageInfo(&difference, FileLocation(), 0, 0, kResolution72, -1, 0);
    doc->AddAction(new ChangeImageAction(object->GetImageUndoTarget(sub), patch,
                                         VxPoint<long>(r.left, r.top), doc, alpha));
    doc->PreformAction();
}

// A lasso of fewer than three distinct corners encloses no area: the knife cuts nothing.
size_t DistinctVertices(const std::vector<VxPoint<double>>& outline)
{
    // Corners are compared exactly, so a closing vertex that repeats the first is not counted: A,
    // B, A gives 2.
    std::vector<VxPoint<double>> seen;
    for (const VxPoint<double>& p : outline) {
        bool known = false;
        for (const VxPoint<double>& q : seen)
            known = known || (q.x == p.x && q.y == p.y);
        if (!known)
            seen.push_back(p);
        // Callers only ask whether there are three, so the result stops at 3 and a long free-hand
        // outline is seldom scanned to its end.
        if (seen.size() >= 3)
            break;
    }
    return seen.size();
}

} // namespace

// ---------------------------------------------------------------------------------------

KnifePropertiesControlsPanel::KnifePropertiesControlsPanel(UIContainer* container,
                                                           const VxRect<long>& rect, int32_t number)
    : ControlsPanel(container, rect, number)
{}

KnifePropertiesControlsPanel::~KnifePropertiesControlsPanel() = default;

void KnifePropertiesControlsPanel::Create()
{
    ControlsPanel::Create();
    ControlRef placard = GetPlacard();
    if (!placard)
        return;
    // The selector is placed relative to the placard, 147 wide and 20 high. Without a placard it
    // stays null, which Show and the tool's GetSelector users check for.
    const Rect b = GetControlBounds(placard);
    m_targetSelector = std::make_unique<TargetSectionSelector>(
        this, VxRect<long>(b.left + 20, b.top, b.left + 167, b.top + 20),
        loadLocalizedString(TARGET_STR), GetPanelNumber() + 1);
    m_targetSelector->Create();
}

void KnifePropertiesControlsPanel::Show()
{
    ControlsPanel::Show();
    // The list is refreshed on each showing, so it does not depend on what the sub-layers were
    // when the panel was created.
    if (m_targetSelector)
        m_targetSelector->UpdateDepthObjectList(false);
}

// ---------------------------------------------------------------------------------------

KnifeTool::KnifeTool()
{
    m_iconID = 10024;
    m_toolID = kToolID;
    m_name = loadLocalizedString(KNIFE_STR);
    m_paletteGroup = 3;
}

KnifeTool::~KnifeTool() = default;

GraphicalObject2DTo3D* KnifeTool::GetLayerObject() const
{
    return m_pane ? dynamic_cast<GraphicalObject2DTo3D*>(m_pane->GetContent()) : nullptr;
}

TargetSectionSelector* KnifeTool::GetSelector() const
{
    auto* panel = dynamic_cast<KnifePropertiesControlsPanel*>(m_panel.get());
    return panel ? panel->GetTargetSelector() : nullptr;
}

// Needs the separation mode of the pane and a 2D-to-3D layer with at least one sub-layer, on top
// of what the plain lasso asks for.
bool KnifeTool::CanBeActivated()
{
    ToolPane* pane = GetToolPane(m_pane);
    GraphicalObject2DTo3D* object = GetLayerObject();
    return pane && pane->GetPaneMode() == BrushTool::kSeparationMode &&
           LassoTool::CanBeActivated() && object && object->GetNumberOfGraphicalObjects() > 0;
}

void KnifeTool::Regenerate()
{
    if (TargetSectionSelector* selector = GetSelector())
        selector->UpdateDepthObjectList(GetLayerObject(), false);
}

std::shared_ptr<ControlsPanel> KnifeTool::CreatePropertiesPanel(UIContainer* container,
                                                                const VxRect<long>& bounds,
                                                                int32_t controlId)
{
    m_panel = std::make_shared<KnifePropertiesControlsPanel>(container, bounds, controlId);
    m_panel->Create();
    return m_panel;
}

bool KnifeTool::DoClick(const Point& point, VxPane* pane, bool contextual)
{
    if (!pane)
        return true;
    GraphicalObject2DTo3D* object = GetLayerObject();
    DepthObject* working = object ? object->GetWorkingDepthObject() : nullptr;
    // Checked before tracking, so the user does not draw a lasso that Cut would refuse because of
    // a lock.
    if (!working || working->GetLock())
        return false;
    if (!LassoTool::DoClick(point, pane, contextual))
        return false;
    std::vector<VxPoint<double>> outline;
    // The swap empties the tool's own list, so Draw has no outline left to show once the lasso is
    // done.
    outline.swap(m_vertices);
    if (DistinctVertices(outline) < 3)
        return false;
    // The click counts as handled even when Cut finds no pixel to cut.
    Cut(outline);
    return true;
}

bool KnifeTool::Cut(const std::vector<VxPoint<double>>& outline)
{
    // Cut can be called without DoClick, so it repeats the checks on layer, lock and corners.
    GraphicalObject2DTo3D* object = GetLayerObject();
    DepthObject* working = object ? object->GetWorkingDepthObject() : nullptr;
    if (!working || working->GetLock() || DistinctVertices(outline) < 3)
        return false;
    auto* doc = dynamic_cast<LenticularImage*>(object->GetDocument());
    if (!doc)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    const VxSize<double> size = object->GetOrigPixelSize();
    const long w = std::lround(size.width);
    const long h = std::lround(size.height);
    // The image matrix takes pixels to data coordinates; its inverse takes the outline to mask
    // pixels.
    VxMatrix3x3 toPixels = object->GetImageMatrix();
    toPixels.Inverse();
    VxImage mask(VxSize<long>(w, h), ImageModel::ms_GRAY, 0);
    {
        // The lasso renders its own vertex list; a cut handed an outline renders that one.
        std::vector<VxPoint<double>> kept;
        kept.swap(m_vertices);
        m_vertices = outline;
        // The line width is one pixel in data units: with 100 pixels per unit it is 0.01. The
        // marker parameter has zero operation bits, so the mask is cleared and the polygon filled
        // with 255.
        RenderSelection(mask, toPixels, 1.0 / toPixels.Get(0, 0), GetLassoParamsForTrack());
        m_vertices.swap(kept);
    }
    // The right and bottom edges are exclusive: left 10 and right 15 make a patch 5 pixels wide.
    const VxRect<long> r = FindBoundingBox(mask, nullptr);
    // An outline that covers no pixel cuts nothing and leaves no undo step.
    if (r.right <= r.left || r.bottom <= r.top)
        return false;
    const VxSize<long> cutSize(r.right - r.left, r.bottom - r.top);

    const int n = object->GetNumberOfGraphicalObjects();
    int workingIndex = -1;
    // The index stays -1 when the working sub-layer is not found in the list.
    for (int i = 0; i < n; ++i)
        if (object->GetDepthObject(i) == working)
            workingIndex = i;
    // Without a selector the target is n, which fails the range test below and leads to a plain
    // removal.
    TargetSectionSelector* selector = GetSelector();
    const int target = selector ? selector->GetUsableTarget(n, workingIndex, false) : n;

    // Collects the patches and the label update into the one undo step that Commit names.
    UndoGroupGuard group(doc->GetActionStack(), doc, false);
    boost::shared_ptr<const VxImage> alpha = working->GetAlpha().GetConstRef();
    VxImage cut(cutSize, ImageModel::ms_GRAY, 4);
    cut.Clear(0);
    // Inside the mask the difference equals the alpha itself, so exclusive or clears it: 200 ^ 200
    // = 0. Outside it is 0, which changes nothing.
    for (long y = r.top; y < r.bottom; ++y)
        for (long x = r.left; x < r.right; ++x)
            if (*mask.GetPixel(int32_t(x), int32_t(y)))
                *cut.GetPixel(int32_t(x - r.left), int32_t(y - r.top)) =
                    *alpha->GetPixel(int32_t(x), int32_t(y));

    if (target >= 0 && target < n) {
        DepthObject* to = object->GetDepthObject(target);
        boost::shared_ptr<const VxImage> toAlpha = to->GetAlpha().GetConstRef();
        boost::shared_ptr<const VxImage> fromTexture = working->GetTexture()->GetConstRef();
        boost::shared_ptr<const VxImage> toTexture = to->GetTexture()->GetConstRef();
        // Bytes of one target pixel. The loop below reads as many from the working texture, so
        // both textures need the same pixel layout.
        const int bytes = int(toTexture->GetModel().GetWidthInBytes64(1));
        VxImage alphaDelta(cutSize, ImageModel::ms_GRAY, 4);
        alphaDelta.Clear(0);
        VxImage textureDelta(cutSize, toTexture->GetModel(), 4);
        textureDelta.Clear(0);
        for (int32_t y = 0; y < cutSize.height; ++y)
            for (int32_t x = 0; x < cutSize.width; ++x) {
                // Where the working sub-layer was already transparent there is nothing to move,
                // and the target keeps its pixel.
                if (!*cut.GetPixel(x, y))
                    continue;
                // Patch coordinates go back to layer coordinates here. The inverted target alpha
                // brings the target to full opacity: 60 gives 195, and 60 ^ 195 = 255.
                const int32_t px = int32_t(r.left) + x;
                const int32_t py = int32_t(r.top) + y;
                *alphaDelta.GetPixel(x, y) =
                    static_cast<unsigned char>(~*toAlpha->GetPixel(px, py));
                // Source ^ target turns the target byte into the source byte: 90 ^ 30 = 68, and 30
                // ^ 68 = 90.
                for (int b = 0; b < bytes; ++b)
                    textureDelta.GetPixel(x, y)[b] = static_cast<unsigned char>(
                        fromTexture->GetPixel(px, py)[b] ^ toTexture->GetPixel(px, py)[b]);
            }
        // The differences are complete, so the read references are let go before the actions
        // change these same images.
        toAlpha.reset();
        fromTexture.reset();
        toTexture.reset();
        alpha.reset();
        RecordPatch(doc, object, working, cut, r, true);
        RecordPatch(doc, object, to, alphaDelta, r, true);
        RecordPatch(doc, object, to, textureDelta, r, false);
    } else {
        alpha.reset();
        RecordPatch(doc, object, working, cut, r, true);
    }
    // Comes after the patches, so that the update works on the new alphas, and before Commit, so
    // that it belongs to the same undo step.
    doc->AddAction(new UpdateMultiLabelImageAction(doc, object, nullptr));
    doc->PreformAction();
    group.Commit(L"Undo Cut Alpha", L"Redo Cut Alpha", true);
    return true;
}
