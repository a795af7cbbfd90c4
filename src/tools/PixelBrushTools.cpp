/*
 * Turns a finished brush stroke into undoable changes of the sub-layers' alpha and texture. One
 * tool takes the stroked pixels out of the working sub-layer and can hand them to another; the
 * other tool adds them to the working sub-layer and can take them from one or all of the rest.
 * PostTracking combines the stroke's sketch image with the current alphas into difference images
 * over the work rectangle, and RecordPatch stores each as an XOR patch. The differences are
 * computed from the images as they stand before the group closes and performs the patches, so no
 * patch sees another's result.
 */
#include "tools/PixelBrushTools.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "document/LenticularImage.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "serialization/Preferences.h"
#include "tools/TargetSectionSelector.h"
#include "tools/ToolPane.h"

#include <algorithm>

namespace {

const VxSize<double> kResolution72(72, 72);
constexpr int kDeltaBorder = 15;

// Gives -1 when the sub-layer does not belong to the object.
int IndexOf(GraphicalObject2DTo3D* object, DepthObject* sub)
{
    for (int i = 0; i < object->GetNumberOfGraphicalObjects(); ++i)
        if (object->GetDepthObject(i) == sub)
            return i;
    return -1;
}

// A gray image over the work rectangle, cleared.
std::unique_ptr<VxImage> GrayDelta(const VxRect<long>& r)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(r.right - r.left, r.bottom - r.top),
                                           ImageModel::ms_GRAY, kDeltaBorder);
    image->Clear(0);
    return image;
}

// Records the non-zero part of a difference over r as an XOR patch of the sub-layer's alpha
// (alpha) or texture; a difference without a set byte records nothing.
void RecordPatch(LenticularImage* doc, GraphicalObject2DTo3D* object, DepthObject* sub,
                 const VxImage& difference, const VxRect<long>& r, bool alpha)
{
    // The box is in the difference image's own coordinates, counted from r's corner, and comes out
    // empty when no byte is set.
    VxRect<long> q = FindBoundingBox(difference, nullptr);
    if (q.right <= q.left || q.bottom <= q.top)
        return;
    // Only the changed part is kept, so a short stroke in a wide work rectangle costs little undo
    // memory.
    VxImage cropped(difference, q, difference.GetModel(), 4);
    VxSerialization::VxImageFilePtr patch{tstring()};
    patch.SetImageInfo(&cropped, FileLocation(), 0, 0, kResolution72, -1, 0);
    // Adding r's corner turns the box into picture pixels: r at (160, 40) and a box at (5, 2) put
    // the patch at (165, 42). XOR is its own inverse, so the same patch serves for undo and redo.
    doc->AddAction(new ChangeImageAction(object->GetImageUndoTarget(sub), patch,
                                         VxPoint<long>(r.left + q.left, r.top + q.top), doc,
                                         alpha));
    doc->PreformAction();
}

// Runs fn(x, y) over the rectangle, (x, y) in picture pixels, with the image offsets.
template <typename Fn>
void ForEachPixel(const VxRect<long>& r, Fn fn)
{
    // Right and bottom are exclusive, matching the size GrayDelta gives its image; fn gets picture
    // coordinates first and offsets into that image second.
    for (long y = r.top; y < r.bottom; ++y)
        for (long x = r.left; x < r.right; ++x)
            fn(int32_t(x), int32_t(y), int32_t(x - r.left), int32_t(y - r.top));
}

// One undo group around fn, performed when it closes; an error inside drops what was recorded
// (nothing was applied yet) and passes on, so no group stays open.
template <typename Fn>
void InGroup(LenticularImage* doc, int32_t undoId, int32_t redoId, Fn fn)
{
    UndoGroupGuard group(doc->GetActionStack(), doc, false);
    fn();
    group.Commit(loadLocalizedString(undoId), loadLocalizedString(redoId), true);
}

} // namespace

// ---------------------------------------------------------------------------------------

bool PixelBrushTool::CanBeActivated()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    return BrushTool::CanBeActivated() && object && object->GetNumberOfGraphicalObjects() > 0;
}

TargetSectionSelector* PixelBrushTool::GetSelector() const
{
    auto* panel = dynamic_cast<ChangeAlphaPropertiesControlsPanel*>(m_panel.get());
    return panel ? panel->GetTargetSelector() : nullptr;
}

void PixelBrushTool::Regenerate()
{
    // The list is refreshed before the base class runs, so the selector already matches the
    // current sub-layers by then.
    if (TargetSectionSelector* selector = GetSelector())
        selector->UpdateDepthObjectList(GetLayerObject(), m_offerAll);
    BrushTool::Regenerate();
}

int PixelBrushTool::ChosenSubLayer(int numLayers, int workingIndex) const
{
    // One past the last index means no other sub-layer: RemovePixelsTool then only erases, and
    // AddPixelsToLayerTool takes from nobody.
    TargetSectionSelector* selector = GetSelector();
    if (!selector)
        return numLayers;
    return selector->GetUsableTarget(numLayers, workingIndex, m_offerAll);
}

VxRect<long> PixelBrushTool::WorkRect()
{
    // Moves the left edge down to a multiple of 16, so 37 becomes 32; the other edges stay. The
    // member itself is changed, and a second call finds nothing left to move.
    m_changedRect.left -= m_changedRect.left % 16;
    return m_changedRect;
}

// ---------------------------------------------------------------------------------------

RemovePixelsTool::RemovePixelsTool() : PixelBrushTool(false)
{
    m_iconID = 10031;
    m_toolID = kToolID;
    m_name = loadLocalizedString(ERASE_ALPHA_STR);
    m_paletteGroup = 3;
}

RemovePixelsTool::~RemovePixelsTool() = default;

void RemovePixelsTool::Deactivate()
{
    // PostTracking drops these itself when it completes; after an error inside its group they
    // would otherwise keep the images referenced.
    m_workingTexture.reset();
    m_targetAlpha.reset();
    m_targetTexture.reset();
    BrushTool::Deactivate();
}

std::shared_ptr<ControlsPanel> RemovePixelsTool::CreatePropertiesPanel(UIContainer* container,
                                                                       const VxRect<long>& bounds,
                                                                       int32_t controlId)
{
    m_panel = std::make_shared<ChangeAlphaPropertiesControlsPanel>(container, bounds, controlId);
    m_panel->Create();
    return m_panel;
}

VxRGBColor RemovePixelsTool::GetSketchColor()
{
    return Preferences::GetInstance().GetColor(L"Pref_SketchRemovePixelsColor",
                                               VxRGBColor(0, 65535, 0));
}

void RemovePixelsTool::AddMasks(MaskList& masks)
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    DepthObject* working = object ? object->GetWorkingDepthObject() : nullptr;
    if (!working)
        return;
    // The alpha comes as a reference to a const image, so the list gets a copy of its own.
    boost::shared_ptr<const VxImage> alpha = working->GetAlpha().GetConstRef();
    masks.push_back(std::make_shared<VxImage>(*alpha));
}

void RemovePixelsTool::PostTracking()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    DepthObject* working = object ? object->GetWorkingDepthObject() : nullptr;
    std::shared_ptr<VxImage> sketch = GetUsedSketchImage();
    if (!working || !sketch)
        return;
    LenticularImage* doc = GetLenticularImage();
    const int n = object->GetNumberOfGraphicalObjects();
    // An index outside 0 to n - 1 means the pixels are erased and go nowhere.
    const int target = ChosenSubLayer(n, IndexOf(object, working));
    const VxRect<long> r = WorkRect();

    InGroup(doc, UNDO_REMOVE_PIXELS_STR, REDO_REMOVE_PIXELS_STR, [&] {
        if (r.right > r.left && r.bottom > r.top) {
            boost::shared_ptr<const VxImage> alpha = working->GetAlpha().GetConstRef();
            std::unique_ptr<VxImage> removed = GrayDelta(r);
            // These are the alpha bits the stroke covers. XORed onto the alpha they clear exactly
            // those bits: alpha 200 under sketch 255 gives 200, and 200 ^ 200 is 0; under sketch 0
            // nothing changes.
            ForEachPixel(r, [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
                *removed->GetPixel(dx, dy) =
                    static_cast<unsigned char>(*alpha->GetPixel(x, y) & *sketch->GetPixel(x, y));
            });
            alpha.reset();
            if (target >= 0 && target < n) {
                DepthObject* to = object->GetDepthObject(target);
                m_workingTexture = working->GetTexture()->GetConstRef();
                m_targetAlpha = to->GetAlpha().GetConstRef();
                m_targetTexture = to->GetTexture()->GetConstRef();
                std::unique_ptr<VxImage> gained = GrayDelta(r);
                const ImageModel& model = m_targetTexture->GetModel();
                // The bytes of a row one pixel wide, that is, the bytes per pixel of the target's
                // texture. The same count is read from the working texture, so both must share a
                // pixel layout.
                const int bytes = int(model.GetWidthInBytes64(1));
                VxImage colours(VxSize<long>(r.right - r.left, r.bottom - r.top), model,
                                kDeltaBorder);
                // Zero bytes leave the target's colour alone under XOR, which is what pixels below
                // the threshold rely on.
                colours.Clear(0);
                ForEachPixel(r, [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
                    const unsigned char d = *removed->GetPixel(dx, dy);
                    const unsigned char t = *m_targetAlpha->GetPixel(x, y);
                    // The target's alpha grows by what was removed and stops at 255. With t = 200
                    // and d = 100 the sum 300 becomes 255, the patch byte is 200 ^ 255 = 55, and
                    // applying it gives 200 ^ 55 = 255.
                    const unsigned char sum = static_cast<unsigned char>(std::min(t + d, 255));
                    *gained->GetPixel(dx, dy) = static_cast<unsigned char>(t ^ sum);
                    // A pixel takes the working colour once about half of it has moved.
                    if (d < 127)
                        return;
                    const unsigned char* from = m_workingTexture->GetPixel(x, y);
                    const unsigned char* to = m_targetTexture->GetPixel(x, y);
                    unsigned char* out = colours.GetPixel(dx, dy);
                    // XOR with this byte turns the target's colour into the working one: from 0x30
                    // and to 0x50 give 0x60, and 0x50 ^ 0x60 is 0x30.
                    for (int b = 0; b < bytes; ++b)
                        out[b] = static_cast<unsigned char>(from[b] ^ to[b]);
                });
                RecordPatch(doc, object, working, *removed, r, true);
                RecordPatch(doc, object, to, *gained, r, true);
                RecordPatch(doc, object, to, colours, r, false);
                // The records read the images when they run, at the group's end.
                m_workingTexture.reset();
                m_targetAlpha.reset();
                m_targetTexture.reset();
            } else {
                RecordPatch(doc, object, working, *removed, r, true);
            }
        }
        // Added after the patches, so it follows them in the group. It is added for an empty
        // rectangle too, and the group then holds this action alone.
        doc->AddAction(new UpdateMultiLabelImageAction(doc, object, &r));
        doc->PreformAction();
    });
    // Comes after the group because the differences are read from the sketch inside it.
    ClearUsedSketchImage();
}

// ---------------------------------------------------------------------------------------

AddPixelsToLayerTool::AddPixelsToLayerTool() : PixelBrushTool(true)
{
    m_iconID = 10032;
    m_toolID = kToolID;
    m_name = loadLocalizedString(ADD_TO_ALPHA_STR);
    m_paletteGroup = 3;
}

AddPixelsToLayerTool::~AddPixelsToLayerTool() = default;

std::shared_ptr<ControlsPanel>
AddPixelsToLayerTool::CreatePropertiesPanel(UIContainer* container, const VxRect<long>& bounds,
                                            int32_t controlId)
{
    m_panel = std::make_shared<AddToAlphaPropertiesControlsPanel>(container, bounds, controlId);
    m_panel->Create();
    return m_panel;
}

VxRGBColor AddPixelsToLayerTool::GetSketchColor()
{
    return Preferences::GetInstance().GetColor(L"Pref_SketchAddPixelsColor",
                                               VxRGBColor(0, 65535, 0));
}

// Hands over the inverse of the working alpha, the counterpart of the mask RemovePixelsTool uses:
// high where the sub-layer still lacks coverage. Alpha 255 gives 0, 200 gives 55 and 0 gives 255.
void AddPixelsToLayerTool::AddMasks(MaskList& masks)
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    DepthObject* working = object ? object->GetWorkingDepthObject() : nullptr;
    if (!working)
        return;
    boost::shared_ptr<const VxImage> alpha = working->GetAlpha().GetConstRef();
    auto lacking = std::make_shared<VxImage>(VxSize<long>(alpha->GetWidth(), alpha->GetHeight()),
                                             ImageModel::ms_GRAY, kDeltaBorder);
    lacking->Clear(0);
    for (int32_t y = 0; y < alpha->GetHeight(); ++y)
        for (int32_t x = 0; x < alpha->GetWidth(); ++x)
            *lacking->GetPixel(x, y) = static_cast<unsigned char>(~*alpha->GetPixel(x, y));
    masks.push_back(lacking);
}

void AddPixelsToLayerTool::PostTracking()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    DepthObject* working = object ? object->GetWorkingDepthObject() : nullptr;
    std::shared_ptr<VxImage> sketch = GetUsedSketchImage();
    if (!working || !sketch)
        return;
    LenticularImage* doc = GetLenticularImage();
    const int n = object->GetNumberOfGraphicalObjects();
    // Needed besides the pointer so that taking from all sub-layers can leave out the working one.
    const int workingIndex = IndexOf(object, working);
    const int source = ChosenSubLayer(n, workingIndex);
    const VxRect<long> r = WorkRect();

    InGroup(doc, UNDO_ADD_PIXELS_STR, REDO_ADD_PIXELS_STR, [&] {
        if (r.right > r.left && r.bottom > r.top) {
            std::unique_ptr<VxImage> taken = GrayDelta(r);
            // Records what sub-layer k loses under the stroke and gathers the same bits in taken.
            // OR merges several sources: 0x40 from one and 0x80 from another leave 0xC0.
            auto takeFrom = [&](int k) {
                DepthObject* from = object->GetDepthObject(k);
                boost::shared_ptr<const VxImage> alpha = from->GetAlpha().GetConstRef();
                std::unique_ptr<VxImage> lost = GrayDelta(r);
                ForEachPixel(r, [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
                    const auto v = static_cast<unsigned char>(*alpha->GetPixel(x, y) &
                                                              *sketch->GetPixel(x, y));
                    *lost->GetPixel(dx, dy) = v;
                    *taken->GetPixel(dx, dy) |= v;
                });
                alpha.reset();
                RecordPatch(doc, object, from, *lost, r, true);
            };
            // The working sub-layer is skipped because it is the one that gains; a patch clearing
            // its own pixels would work against the one recorded below. With an index outside the
            // range no sub-layer loses anything, but the working one still gains the stroke.
            if (source == TargetSectionSelector::kAll) {
                for (int k = 0; k < n; ++k)
                    if (k != workingIndex)
                        takeFrom(k);
            } else if (source >= 0 && source < n) {
                takeFrom(source);
            }
            boost::shared_ptr<const VxImage> alpha = working->GetAlpha().GetConstRef();
            std::unique_ptr<VxImage> gained = GrayDelta(r);
            // The first part holds the sketch bits the alpha lacks, so with nothing taken XOR acts
            // as OR: alpha 55 under sketch 255 gives 200, and 55 ^ 200 is 255. Taken bits are
            // merged in; 200 taken from another sub-layer leaves that same 200.
            ForEachPixel(r, [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
                *gained->GetPixel(dx, dy) = static_cast<unsigned char>(
                    (~*alpha->GetPixel(x, y) & *sketch->GetPixel(x, y)) | *taken->GetPixel(dx, dy));
            });
            alpha.reset();
            // Only alpha is patched by this tool, so the working sub-layer shows the colours its
            // texture already has there.
            RecordPatch(doc, object, working, *gained, r, true);
        }
        // Follows the alpha patches in the group, as in RemovePixelsTool, so that undo and redo
        // cover it together with them.
        doc->AddAction(new UpdateMultiLabelImageAction(doc, object, &r));
        doc->PreformAction();
    });
    ClearUsedSketchImage();
}
