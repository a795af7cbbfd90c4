#include "tools/SeparationBrush.h"

#include "algorithms/ScribbleExpansion.h"
#include "algorithms/Segmentation.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/BinaryVxBaseImage.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "serialization/Preferences.h"
#include "ui/PlatformUtils.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace {

const VxSize<double> kResolution72(72, 72);

template <class T>
std::shared_ptr<T> ToStd(boost::shared_ptr<T> ref)
{
    T* raw = ref.get();
    return std::shared_ptr<T>(raw, [ref](T*) mutable { ref.reset(); });
}

} // namespace

// ---------------------------------------------------------------------------------------

UpdateAlphaByLabelsFunctor::UpdateAlphaByLabelsFunctor(int numLayers, std::vector<VxImage*>& alphas,
                                                       const Labels& labels,
                                                       const Labels& oldLabels)
    : m_numLayers(numLayers), m_alphas(alphas), m_labels(labels), m_oldLabels(oldLabels)
{}

void UpdateAlphaByLabelsFunctor::Apply(const VxRect<int>& cell, DPixel* list)
{
    for (int y = cell.top; y < cell.bottom; ++y) {
        const auto* now = m_labels.GetRow(y);
        const auto* before = m_oldLabels.GetRow(y);
        for (int x = cell.left; x < cell.right; ++x) {
            const int n = int(now[x].v) - 1;
            const int o = int(before[x].v) - 1;
            bool seenN = false;
            bool seenO = false;
            for (int k = 0; k < m_numLayers && !(seenN && seenO); ++k) {
                const int i = list[k].index;
                *m_alphas[size_t(i)]->GetPixel(x, y) = 0;
                seenN = seenN || i == n;
                seenO = seenO || i == o;
            }
            if (n >= 0 && n < m_numLayers)
                *m_alphas[size_t(n)]->GetPixel(x, y) = 255;
        }
    }
}

// ---------------------------------------------------------------------------------------

void CoarseMattingAction::Undo()
{
    CoarseMattingTool::SeparationUndone(m_stroke);
}

uint64_t CoarseMattingTool::ms_keptStroke = 0;
uint64_t CoarseMattingTool::ms_lastStroke = 0;

uint64_t CoarseMattingTool::KeepStroke()
{
    ms_keptStroke = ++ms_lastStroke;
    return ms_keptStroke;
}

void CoarseMattingTool::SeparationUndone(uint64_t stroke)
{
    if (stroke == 0 || stroke != ms_keptStroke)
        return;
    ms_keptStroke = 0;
    ClearUsedSketchImage();
}

CoarseMattingTool::CoarseMattingTool() : BrushTool(true, false)
{
    m_iconID = 10003;
    m_toolID = kToolID;
    m_name = loadLocalizedString(COARSE_MATTING_STR);
    m_paletteGroup = 2;
}

CoarseMattingTool::~CoarseMattingTool()
{
    // The properties window may keep the panel after the tool.
    if (CoarseMattingPropertiesControlsPanel* panel = Panel())
        panel->ForgetTool();
}

void CoarseMattingTool::Activate()
{
    BrushTool::Activate();
    m_canRerun = false;
}

void CoarseMattingTool::Deactivate()
{
    BrushTool::Deactivate();
    m_canRerun = false;
}

void CoarseMattingTool::Regenerate()
{
    // The notices of the tool's own edits must keep the sketch and the chance to re-run.
    if (m_isRunning)
        return;
    BrushTool::Regenerate();
    m_canRerun = false;
}

std::shared_ptr<ControlsPanel> CoarseMattingTool::CreatePropertiesPanel(UIContainer* container,
                                                                        const VxRect<long>& bounds,
                                                                        int32_t controlId)
{
    m_panel =
        std::make_shared<CoarseMattingPropertiesControlsPanel>(container, bounds, controlId, this);
    m_panel->Create();
    return m_panel;
}

VxRGBColor CoarseMattingTool::GetSketchColor()
{
    return Preferences::GetInstance().GetColor(L"Pref_SketchCoarseColor",
                                               VxRGBColor(0, 65535, 65535));
}

CoarseMattingPropertiesControlsPanel* CoarseMattingTool::Panel() const
{
    return dynamic_cast<CoarseMattingPropertiesControlsPanel*>(m_panel.get());
}

double CoarseMattingTool::GetStopCriterion() const
{
    const double s = Panel() ? Panel()->GetStrength() : 50;
    return (s / 52.5) * (s / 52.5);
}

bool CoarseMattingTool::SmoothEdges() const
{
    return Panel() && Panel()->SmoothEdges();
}

unsigned long CoarseMattingTool::SmoothSize() const
{
    return Panel() ? Panel()->SmoothSize() : 1;
}

void CoarseMattingTool::PostTracking()
{
    // The expansion and the cut run here on the main thread and take seconds on a photo of a
    // few megapixels: the user is told that the program works, not left with a still screen.
    VxBusyCursor busy;
    m_isRunning = true;
    try {
        Separate();
    } catch (...) {
        m_isRunning = false;
        throw;
    }
    m_isRunning = false;
}

void CoarseMattingTool::StopCriterionChanged()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    if (!GetUsedSketchImage() || !m_canRerun || !object)
        return;
    LenticularImage* doc = GetLenticularImage();
    auto* multi = dynamic_cast<MultiAction*>(doc->GetTopAction());
    auto* marker = multi ? dynamic_cast<CoarseMattingAction*>(multi->GetLastAction()) : nullptr;
    // The kept sketch must be the one this separation was made from: a separation undone
    // since, or one under it, was not.
    if (!marker || ms_keptStroke == 0 || marker->GetStroke() != ms_keptStroke)
        return;
    VxBusyCursor busy;
    m_isRunning = true;
    try {
        // Taken back to be made again from the same sketch, which stays.
        ms_keptStroke = 0;
        doc->Undo();
        Separate();
    } catch (...) {
        m_isRunning = false;
        throw;
    }
    m_isRunning = false;
}

void CoarseMattingTool::Separate()
{
    GraphicalObject2DTo3D* object = GetLayerObject();
    std::shared_ptr<VxImage> sketch = GetUsedSketchImage();
    if (!object || !sketch)
        return;
    LenticularImage* doc = GetLenticularImage();
    DepthObject* working = object->GetWorkingDepthObject();
    if (working && working->GetLock())
        return;
    // Labels are bytes: a stroke that needs one more sub-layer than they can name stops here,
    // before anything changed.
    const int existing = object->GetNumberOfGraphicalObjects();
    const int needed = (working ? 0 : 1) + ((working ? existing : existing + 1) == 1 ? 1 : 0);
    if (existing + needed > GraphicalObject2DTo3D::kMaxSubLayers)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);

    // Every change below is applied as it is recorded; leaving early by an error takes the
    // recorded ones back and closes the group.
    std::unique_ptr<UndoGroupGuard> group;
    auto open = [&] {
        if (!group)
            group = std::make_unique<UndoGroupGuard>(doc->GetActionStack(), doc, true);
    };
    if (!working) {
        open();
        working = object->CreateDepthObject(true, nullptr, nullptr);
    }
    int f = 0;
    for (int i = 0; i < object->GetNumberOfGraphicalObjects(); ++i)
        if (object->GetDepthObject(i) == working)
            f = i + 1;
    int b = 0;
    if (object->GetNumberOfGraphicalObjects() == 1) {
        open();
        object->CreateDepthObject(false, nullptr, nullptr);
        b = 2;
    }
    const int n = object->GetNumberOfGraphicalObjects();

    LabelImage& labels = object->GetMultiLabelImage();
    const LabelImage before = labels.Clone();
    bool labelsTouched = false;
    try {
        const int32_t w = labels.GetWidth();
        const int32_t h = labels.GetHeight();
        const float c = static_cast<float>(GetStopCriterion());
        ScribbleImage scribble(w, h, 64);
        scribble.Fill(IntensityPix<short>{0});
        labelsTouched = true;
        for (int32_t y = 0; y < h; ++y) {
            auto* l = labels.GetRow(y);
            auto* e = scribble.GetRow(y);
            for (int32_t x = 0; x < w; ++x) {
                const unsigned char s = *sketch->GetPixel(x, y);
                e[x].v = s;
                if (s)
                    l[x].v = static_cast<unsigned char>(f);
                else if (b)
                    l[x].v = static_cast<unsigned char>(b);
            }
        }
        const GraphicalObject2DTo3D::Pyramid* expander = object->GetScribbleExpanderPyramid();
        const VxRect<int> q =
            expandScribblesGenereous_(scribble, expander ? *expander : object->GetPyramid(), c);
        std::set<int> locked;
        for (int i = 0; i < n; ++i)
            if (object->GetDepthObject(i)->GetLock())
                locked.insert(i + 1);
        LabelImage decide(w, h, 64);
        decide.Fill(IntensityPix<unsigned char>{0});
        long unknown = 0;
        for (int y = std::max(0, q.top); y < std::min(h, q.bottom); ++y)
            for (int x = std::max(0, q.left); x < std::min(w, q.right); ++x) {
                const int l = labels.GetRow(y)[x].v;
                if (locked.count(l)) {
                    decide.GetRow(y)[x].v = 2;
                } else if (scribble.GetRow(y)[x].v && l != f) {
                    decide.GetRow(y)[x].v = 1;
                    ++unknown;
                }
            }
        std::cout << "Num unknown pixels: " << unknown << "\n";
        auto nothingToDo = [&] {
            labels.CopyPixelBuffer(before);
            labelsTouched = false;
            if (group) {
                doc->AddAction(new CoarseMattingAction(KeepStroke()));
                group->Commit(L"Undo Separate", L"Redo Separate", false);
            }
        };
        if (unknown == 0)
            return nothingToDo();
        if (boost::shared_ptr<VxImage> selection = object->GetSelectionMask(false)) {
            for (int y = std::max(0, q.top); y < std::min(h, q.bottom); ++y)
                for (int x = std::max(0, q.left); x < std::min(w, q.right); ++x)
                    if (*selection->GetPixel(x, y) == 0) {
                        if (decide.GetRow(y)[x].v == 1)
                            --unknown;
                        decide.GetRow(y)[x].v = 2;
                    }
            std::cout << "Num unknown pixels after selection: " << unknown << "\n";
            if (unknown == 0)
                return nothingToDo();
        }
        open();

        std::vector<boost::shared_ptr<const VxImage>> old;
        std::vector<std::unique_ptr<VxImage>> fresh;
        std::vector<VxImage*> freshRaw;
        for (int i = 0; i < n; ++i) {
            old.push_back(object->GetDepthObject(i)->GetAlpha().GetConstRef());
            fresh.push_back(std::make_unique<VxImage>(*old.back(), VxRect<long>(0, 0, w, h),
                                                      ImageModel::ms_GRAY, 0));
            freshRaw.push_back(fresh.back().get());
        }
        Segmentation<VxBaseImage<RgbPix<short>>> segmentation;
        segmentation.DoSegmentation(object->GetPyramid(), labels, decide,
                                    static_cast<unsigned char>(f));
        const VxRect<long> whole(0, 0, w, h);
        doc->AddAction(new UpdateMultiLabelImageAction(doc, object, &whole, before, labels));
        LabelsChanged();

        if (b) {
            for (int i = 0; i < n; ++i)
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        *fresh[size_t(i)]->GetPixel(x, y) =
                            labels.GetRow(y)[x].v == i + 1 ? 255 : 0;
        } else {
            DepthMapList maps;
            for (int i = 0; i < n; ++i)
                maps.push_back(ToStd(boost::shared_ptr<const SurfaceObject::DepthMap>(
                    object->GetDepthObject(i)->GetSurface().GetDepthMap(true))));
            const VxPoint<double> scale(double(w) / double(maps[0]->GetWidth()),
                                        double(h) / double(maps[0]->GetHeight()));
            UpdateAlphaByLabelsFunctor functor(n, freshRaw, labels, before);
            TraverseDepthMaps(maps, n, scale, VxRect<long>(q.left, q.top, q.right, q.bottom),
                              functor, nullptr, false);
        }

        if (SmoothEdges()) {
            const int passes = int(2 * SmoothSize() - 1);
            VxRect<int> e = BinaryVxBaseImage::boundingBox(scribble);
            const VxRect<long> region(e.left, e.top, e.right, e.bottom);
            for (int i = 0; i < n; ++i) {
                VxImage smooth(*fresh[size_t(i)], whole, ImageModel::ms_GRAY, 4);
                for (int p = 0; p < passes; ++p)
                    SmoothGrayImg(smooth, region);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        if (scribble.GetRow(y)[x].v != 255)
                            continue;
                        const int v = *smooth.GetPixel(x, y);
                        *fresh[size_t(i)]->GetPixel(x, y) =
                            static_cast<unsigned char>(v >= 128 ? 255 : 2 * v);
                    }
            }
        }

        for (int i = 0; i < n; ++i) {
            VxImage difference(VxSize<long>(w, h), ImageModel::ms_GRAY, 4);
            difference.Clear(0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    *difference.GetPixel(x, y) = static_cast<unsigned char>(
                        *old[size_t(i)]->GetPixel(x, y) ^ *fresh[size_t(i)]->GetPixel(x, y));
            fresh[size_t(i)].reset();
            old[size_t(i)].reset();
            const VxRect<long> r = FindBoundingBox(difference, nullptr);
            if (r.right <= r.left || r.bottom <= r.top)
                continue;
            VxImage cropped(difference, r, ImageModel::ms_GRAY, 4);
            VxSerialization::VxImageFilePtr patch{tstring()};
            patch.SetImageInfo(&cropped, FileLocation(), 0, 0, kResolution72, -1, 0);
            auto* action =
                new ChangeImageAction(object->GetImageUndoTarget(object->GetDepthObject(i)), patch,
                                      VxPoint<long>(r.left, r.top), doc, true);
            try {
                action->Do();
            } catch (...) {
                delete action;
                throw;
            }
            doc->AddAction(action);
        }
        labelsTouched = false;
        UpdateHint hint(this, object, nullptr, UpdateHint::kLabelImageSubType,
                        UpdateHint::kChanged);
        doc->UpdateAllObservers(&hint);
        doc->AddAction(new CoarseMattingAction(KeepStroke()));
        group->Commit(L"Undo Separate", L"Redo Separate", false);
        m_canRerun = true;
    } catch (...) {
        // The label image is edited in place; its copy is the only way back.
        if (labelsTouched)
            labels.CopyPixelBuffer(before);
        throw;
    }
}
