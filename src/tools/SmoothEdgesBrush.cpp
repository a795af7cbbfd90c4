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
#include <vector>

namespace {

const VxSize<double> kResolution72(72, 72);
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
    VxRect<long> r = FindBoundingBox(*sketch, nullptr);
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

    // The task changes only unlocked sub-layers; a locked one is neither copied nor restored,
    // so it keeps its alpha bit for bit.
    const int n = object->GetNumberOfGraphicalObjects();
    std::vector<boost::shared_ptr<VxImage>> before(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        DepthObject* sub = object->GetDepthObject(i);
        if (sub && !sub->GetLock())
            before[size_t(i)] = sub->GetAlpha().GetCopy();
    }
    auto restore = [&] {
        for (int i = 0; i < n; ++i)
            if (before[size_t(i)])
                object->GetDepthObject(i)->SetAlpha(*before[size_t(i)]);
        ClearUsedSketchImage();
        object->m_sketchRect = VxRect<double>(0, 0, 0, 0);
    };

    bool solved = false;
    try {
        solved = object->DoMatting(sketch.get());
    } catch (...) {
        // The task's error reaches the user once the layer is as it was.
        restore();
        throw;
    }
    if (!solved) {
        restore();
        return;
    }

    try {
        UndoGroupGuard group(doc->GetActionStack(), doc, true);
        VxImage difference(VxSize<long>(w, h), ImageModel::ms_GRAY, 4);
        for (int i = 0; i < n; ++i) {
            if (!before[size_t(i)])
                continue;
            DepthObject* sub = object->GetDepthObject(i);
            boost::shared_ptr<const VxImage> now = sub->GetAlpha().GetConstRef();
            difference.Clear(0);
            for (int32_t y = 0; y < h; ++y) {
                const unsigned char* a = before[size_t(i)]->GetRow(y);
                const unsigned char* b = now->GetRow(y);
                unsigned char* out = difference.GetRow(y);
                for (int32_t x = 0; x < w; ++x)
                    out[x] = static_cast<unsigned char>(a[x] ^ b[x]);
            }
            now.reset();
            const VxRect<long> q = FindBoundingBox(difference, nullptr);
            if (q.right <= q.left || q.bottom <= q.top)
                continue;
            VxImage cropped(difference, q, difference.GetModel(), 4);
            VxSerialization::VxImageFilePtr patch{tstring()};
            patch.SetImageInfo(&cropped, FileLocation(), 0, 0, kResolution72, -1, 0);
            // Already applied by the task: recorded, not performed.
            doc->AddAction(new ChangeImageAction(object->GetImageUndoTarget(sub), patch,
                                                 VxPoint<long>(q.left, q.top), doc, true));
            sub->AlphaUpdated(q);
        }
        ClearUsedSketchImage();
        UpdateHint hint(this, nullptr, nullptr, UpdateHint::kSubLayerContentSubType,
                        UpdateHint::kChanged);
        doc->UpdateAllObservers(&hint);
        auto* labels = new UpdateMultiLabelImageAction(doc, object, nullptr);
        try {
            labels->Do();
        } catch (...) {
            delete labels;
            throw;
        }
        doc->AddAction(labels);
        group.Commit(L"Undo Smooth Edges", L"Redo Smooth Edges", false);
    } catch (...) {
        // The group's records were undone as it closed; what was left unrecorded goes back too.
        restore();
        throw;
    }
    object->m_sketchRect = VxRect<double>(0, 0, 0, 0);
}
