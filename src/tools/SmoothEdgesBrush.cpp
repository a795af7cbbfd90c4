#include "tools/SmoothEdgesBrush.h"

#include "depth/DepthUndoRecords.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "document/LenticularImage.h"
#include "foundation/Observer.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "serialization/Preferences.h"
#include "tools/ToolPane.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The band the matting may change reaches this far beyond the brushed pixels.
constexpr long kBandMargin = 4;

} // namespace

FineMattingByBrushTool::FineMattingByBrushTool() : BrushTool(false, false)
{
    m_iconID = 10030;
    m_toolID = kToolID;
    m_name = loadLocalizedString(FINE_MATTING_BRUSH_STR);
    m_paletteGroup = 2;
}

FineMattingByBrushTool::~FineMattingByBrushTool() = default;

bool FineMattingByBrushTool::CanBeActivated()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    return BrushTool::CanBeActivated() && object && object->GetNumberOfGraphicalObjects() > 1;
}

void FineMattingByBrushTool::Activate()
{
    if (m_pane)
        BrushTool::Activate();
}

VxRGBColor FineMattingByBrushTool::GetSketchColor()
{
    return Preferences::GetInstance().GetColor(L"Pref_SketchFineColor",
                                               VxRGBColor(65535, 65535, 0));
}

void FineMattingByBrushTool::PostTracking()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    std::shared_ptr<VxImage> sketch = GetUsedSketchImage();
    if (!object || !sketch)
        return;
    const long w = sketch->GetWidth(), h = sketch->GetHeight();
    // The stroke inked only around the positions it painted (their boxes, with the margin its
    // masking allows for rounding): the search for its pixels stays there, not the picture.
    const VxRect<long>& inked = GetChangedRect();
    const VxRect<long> search(inked.left - 4, inked.top - 4, inked.right + 4, inked.bottom + 4);
    VxRect<long> r = FindBoundingBox(*sketch, inked.right > inked.left ? &search : nullptr);
    if (r.right <= r.left || r.bottom <= r.top) {
        // Every brushed pixel was masked away: there is no band to solve.
        ClearUsedSketchImage();
        return;
    }
    LenticularImage* doc = GetLenticularImage();
    r = VxRect<long>(std::max(r.left - kBandMargin, 0L), std::max(r.top - kBandMargin, 0L),
                     std::min(r.right + kBandMargin, w), std::min(r.bottom + kBandMargin, h));
    VxRect<double> band(double(r.left), double(r.top), double(r.right), double(r.bottom));
    object->m_sketchRect = object->GetImageMatrix().Apply(band);

    // The task changes only unlocked sub-layers, and those only inside its rectangle: that
    // much of each is kept, a locked one not at all, so it keeps its alpha bit for bit.
    const VxRect<long> solved = object->GetMattingRect();
    const long sw = solved.right - solved.left, sh = solved.bottom - solved.top;
    const int n = object->GetNumberOfGraphicalObjects();
    std::vector<std::unique_ptr<VxImage>> before(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        DepthObject* sub = object->GetDepthObject(i);
        if (sub && !sub->GetLock())
            before[size_t(i)] = std::make_unique<VxImage>(*sub->GetAlpha().GetConstRef(), solved,
                                                          ImageModel::ms_GRAY, 0);
    }
    auto restore = [&] {
        for (int i = 0; i < n; ++i) {
            if (!before[size_t(i)])
                continue;
            DepthObject* sub = object->GetDepthObject(i);
            {
                boost::shared_ptr<const VxImage> now = sub->GetAlpha().GetConstRef();
                bool same = true;
                for (long y = 0; y < sh && same; ++y)
                    same = std::memcmp(now->GetRow(int32_t(solved.top + y)) + solved.left,
                                       before[size_t(i)]->GetRow(int32_t(y)), size_t(sw)) == 0;
                if (same)
                    continue;
            }
            {
                boost::shared_ptr<VxImage> alpha = sub->GetAlpha().GetRef();
                for (long y = 0; y < sh; ++y)
                    std::memcpy(alpha->GetRow(int32_t(solved.top + y)) + solved.left,
                                before[size_t(i)]->GetRow(int32_t(y)), size_t(sw));
            }
            sub->AlphaUpdated(solved);
        }
        ClearUsedSketchImage();
        object->m_sketchRect = VxRect<double>(0, 0, 0, 0);
    };

    bool done = false;
    try {
        done = object->DoMatting(sketch.get());
    } catch (...) {
        // The task's error reaches the user once the layer is as it was.
        restore();
        throw;
    }
    if (!done) {
        restore();
        return;
    }

    try {
        UndoGroupGuard group(doc->GetActionStack(), doc, true);
        VxImage difference(VxSize<long>(sw, sh), ImageModel::ms_GRAY, 4);
        for (int i = 0; i < n; ++i) {
            if (!before[size_t(i)])
                continue;
            DepthObject* sub = object->GetDepthObject(i);
            boost::shared_ptr<const VxImage> now = sub->GetAlpha().GetConstRef();
            for (long y = 0; y < sh; ++y) {
                const unsigned char* a = before[size_t(i)]->GetRow(int32_t(y));
                const unsigned char* b = now->GetRow(int32_t(solved.top + y)) + solved.left;
                unsigned char* out = difference.GetRow(int32_t(y));
                for (long x = 0; x < sw; ++x)
                    out[x] = static_cast<unsigned char>(a[x] ^ b[x]);
            }
            now.reset();
            const VxRect<long> q = FindBoundingBox(difference, nullptr);
            if (q.right <= q.left || q.bottom <= q.top)
                continue;
            // Already applied (and shown) by the task: recorded, not performed. The crop is
            // made for the record and handed over to it, not copied again.
            doc->AddAction(new ChangeImageAction(
                object->GetImageUndoTarget(sub),
                std::make_unique<VxImage>(difference, q, difference.GetModel(), 4),
                VxPoint<long>(solved.left + q.left, solved.top + q.top), doc, true));
        }
        ClearUsedSketchImage();
        UpdateHint hint(this, nullptr, nullptr, UpdateHint::kSubLayerContentSubType,
                        UpdateHint::kChanged);
        doc->UpdateAllObservers(&hint);
        doc->AddAction(UpdateMultiLabelImageAction::UpdateNow(doc, object, &solved).release());
        group.Commit(L"Undo Smooth Edges", L"Redo Smooth Edges", false);
    } catch (...) {
        // The group's records were undone as it closed; what was left unrecorded goes back too.
        restore();
        throw;
    }
    object->m_sketchRect = VxRect<double>(0, 0, 0, 0);
}
