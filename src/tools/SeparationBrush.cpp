#include "tools/SeparationBrush.h"

#include "algorithms/ScribbleExpansion.h"
#include "algorithms/Segmentation.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "foundation/VxMemoryPages.h"
#include "foundation/VxMessageIds.h"
#include "image/BinaryVxBaseImage.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "serialization/Preferences.h"
#include "ui/PlatformUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <system_error>

namespace {

template <class T>
std::shared_ptr<T> ToStd(boost::shared_ptr<T> ref)
{
    T* raw = ref.get();
    return std::shared_ptr<T>(raw, [ref](T*) mutable { ref.reset(); });
}

VxRect<long> Clip(const VxRect<long>& r, const VxRect<long>& bounds)
{
    const VxRect<long> c(std::max(r.left, bounds.left), std::max(r.top, bounds.top),
                         std::min(r.right, bounds.right), std::min(r.bottom, bounds.bottom));
    return c.right > c.left && c.bottom > c.top ? c : VxRect<long>(0, 0, 0, 0);
}

// The smallest rectangle holding both; an empty one adds nothing.
VxRect<long> Join(const VxRect<long>& a, const VxRect<long>& b)
{
    if (a.right <= a.left || a.bottom <= a.top)
        return b;
    if (b.right <= b.left || b.bottom <= b.top)
        return a;
    return VxRect<long>(std::min(a.left, b.left), std::min(a.top, b.top),
                        std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

// The box, in picture pixels, of the non-zero pixels of a scribble that covers the part within
// of the picture; (0, 0, 0, 0) when none.
VxRect<long> ScribbleBox(const ScribbleImage& scribble, const VxRect<long>& within)
{
    long left = within.right, top = within.bottom, right = within.left, bottom = within.top;
    for (long y = within.top; y < within.bottom; ++y) {
        const auto* row = scribble.GetRow(int32_t(y - within.top)) - within.left;
        for (long x = within.left; x < within.right; ++x)
            if (row[x].v) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = y + 1;
            }
    }
    return right > left ? VxRect<long>(left, top, right, bottom) : VxRect<long>(0, 0, 0, 0);
}

// Runs job on a thread of its own while the caller goes on; the job may touch only memory
// nothing else touches until its future is waited for, which its destructor does however the
// caller leaves. Without a thread to be had, the job runs when the future is asked for.
template <class F>
auto Beside(F job) -> std::future<decltype(job())>
{
    try {
        return std::async(std::launch::async, job);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(job));
    }
}

// The first byte of a and b in [from, to) where they differ, to when none does. Bytes that
// agree are passed eight at a time.
long FirstDifference(const unsigned char* a, const unsigned char* b, long from, long to)
{
    long x = from;
    for (; x + 8 <= to; x += 8) {
        uint64_t u, v;
        std::memcpy(&u, a + x, 8);
        std::memcpy(&v, b + x, 8);
        if (u != v)
            break;
    }
    while (x < to && a[x] == b[x])
        ++x;
    return x;
}

// One past the last byte of a and b in [from, to) where they differ, from when none does.
long LastDifference(const unsigned char* a, const unsigned char* b, long from, long to)
{
    long z = to;
    for (; z - 8 >= from; z -= 8) {
        uint64_t u, v;
        std::memcpy(&u, a + z - 8, 8);
        std::memcpy(&v, b + z - 8, 8);
        if (u != v)
            break;
    }
    while (z > from && a[z - 1] == b[z - 1])
        --z;
    return z;
}

// The box of the labels inside rect that differ from before, a copy of them made by LabelsOver;
// the pixel at rect's top-left when none do.
VxRect<long> ChangedBox(const LabelImage& before, const LabelImage& labels,
                        const VxRect<long>& rect)
{
    const long rw = rect.right - rect.left;
    long left = rect.right, top = rect.bottom, right = rect.left, bottom = rect.top;
    for (long y = rect.top; y < rect.bottom; ++y) {
        const auto* a = before.GetRow(int32_t(y - rect.top)) - rect.left;
        const auto* b = labels.GetRow(int32_t(y));
        if (std::memcmp(a + rect.left, b + rect.left, size_t(rw) * sizeof(*b)) == 0)
            continue;
        const auto* p = reinterpret_cast<const unsigned char*>(a);
        const auto* q = reinterpret_cast<const unsigned char*>(b);
        left = std::min(left, FirstDifference(p, q, rect.left, left));
        right = std::max(right, LastDifference(p, q, right, rect.right));
        top = std::min(top, y);
        bottom = y + 1;
    }
    if (right <= left)
        return VxRect<long>(rect.left, rect.top, rect.left + 1, rect.top + 1);
    return VxRect<long>(left, top, right, bottom);
}

// Puts a copy made by Crop back at rect.
void Paste(LabelImage& labels, const LabelImage& crop, const VxRect<long>& rect)
{
    const long rw = rect.right - rect.left, rh = rect.bottom - rect.top;
    for (long y = 0; y < rh; ++y)
        std::memcpy(labels.GetRow(int32_t(rect.top + y)) + rect.left, crop.GetRow(int32_t(y)),
                    size_t(rw) * sizeof(*crop.GetRow(0)));
}

} // namespace

// ---------------------------------------------------------------------------------------

UpdateAlphaByLabelsFunctor::UpdateAlphaByLabelsFunctor(int numLayers, std::vector<VxImage*>& alphas,
                                                       const Labels& labels,
                                                       const Labels& oldLabels,
                                                       const VxRect<long>& crop)
    : m_numLayers(numLayers),
      m_alphas(alphas),
      m_labels(labels),
      m_oldLabels(oldLabels),
      m_crop(crop)
{}

void UpdateAlphaByLabelsFunctor::Apply(const VxRect<int>& cell, DPixel* list)
{
    const long left = std::max<long>(cell.left, m_crop.left);
    const long right = std::min<long>(cell.right, m_crop.right);
    const long top = std::max<long>(cell.top, m_crop.top);
    const long bottom = std::min<long>(cell.bottom, m_crop.bottom);
    if (left >= right || top >= bottom || m_numLayers <= 0)
        return;
    const auto count = size_t(m_numLayers);
    // How far down the list a pixel clears, by label: through the label's sub-layer, or the
    // whole list for a label that names none. Cells mostly share their order: the table is
    // made again only when it changes.
    bool same = m_order.size() == count;
    for (size_t k = 0; same && k < count; ++k)
        same = m_order[k] == list[k].index;
    if (!same) {
        m_order.resize(count);
        for (size_t k = 0; k < count; ++k)
            m_order[k] = list[k].index;
        m_reach.fill(static_cast<unsigned char>(count - 1));
        for (size_t k = 0; k < count; ++k) {
            const int label = list[k].index + 1;
            if (label >= 1 && label < 256)
                m_reach[size_t(label)] = static_cast<unsigned char>(k);
        }
    }
    if (count == 2 && list[0].index != list[1].index && unsigned(list[0].index) < 2 &&
        unsigned(list[1].index) < 2) {
        // Two sub-layers, the common case, without the table: the front one is opaque where
        // its label is and clear elsewhere; the back one keeps its value where the front one's
        // label was and still is, and is otherwise opaque exactly where its own label is. In
        // this form the compiler works through many pixels at once.
        const auto front = size_t(list[0].index), back = size_t(list[1].index);
        const auto inFront = static_cast<unsigned char>(front + 1);
        const auto atBack = static_cast<unsigned char>(back + 1);
        for (long y = top; y < bottom; ++y) {
            const auto cy = int32_t(y - m_crop.top);
            const unsigned char* __restrict now = &m_labels.GetRow(int32_t(y))[left].v;
            const unsigned char* __restrict before = &m_oldLabels.GetRow(cy)[left - m_crop.left].v;
            unsigned char* __restrict f = m_alphas[front]->GetRow(cy) + (left - m_crop.left);
            unsigned char* __restrict b = m_alphas[back]->GetRow(cy) + (left - m_crop.left);
            const long width = right - left;
            for (long x = 0; x < width; ++x) {
                const unsigned char n = now[x];
                const bool stays = (n == inFront) & (before[x] == inFront);
                f[x] = n == inFront ? 255 : 0;
                b[x] = stays ? b[x] : (n == atBack ? 255 : 0);
            }
        }
        return;
    }
    // Copied here: the stores into the alphas below could otherwise be their bytes.
    std::array<unsigned char, 256> reach = m_reach;
    m_rows.resize(count);
    m_byLayer.resize(count);
    unsigned char** rows = m_rows.data();
    unsigned char** byLayer = m_byLayer.data();
    for (long y = top; y < bottom; ++y) {
        const auto cy = int32_t(y - m_crop.top);
        const auto* now = m_labels.GetRow(int32_t(y));
        const auto* before = m_oldLabels.GetRow(cy) - m_crop.left;
        // The alphas' rows, indexed by the picture's columns: by sub-layer, and in list order.
        for (size_t i = 0; i < count; ++i)
            byLayer[i] = m_alphas[i]->GetRow(cy) - m_crop.left;
        for (size_t k = 0; k < count; ++k)
            rows[k] = byLayer[size_t(list[k].index)];
        for (long x = left; x < right; ++x) {
            const unsigned char n = now[x].v;
            const size_t last = std::max(reach[n], reach[before[x].v]);
            for (size_t k = 0; k <= last; ++k)
                rows[k][x] = 0;
            if (n >= 1 && n <= m_numLayers)
                byLayer[size_t(n - 1)][x] = 255;
        }
    }
}

// ---------------------------------------------------------------------------------------

void CoarseMattingAction::Undo()
{
    CoarseMattingTool::SeparationUndone(m_stroke);
}

struct CoarseMattingTool::Scratch
{
    // The sub-layers' new alphas over the stroke's region, one buffer each, grown as needed.
    // Left unset: every byte is copied from the alpha before it is read.
    struct Buffer
    {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size = 0;
    };
    std::vector<Buffer> alphas;

    unsigned char* Alpha(size_t i, size_t bytes)
    {
        if (alphas.size() <= i)
            alphas.resize(i + 1);
        if (alphas[i].size < bytes) {
            alphas[i].bytes.reset();
            alphas[i].bytes.reset(new unsigned char[bytes]);
            AdviseLargePages(alphas[i].bytes.get(), bytes);
            alphas[i].size = bytes;
        }
        return alphas[i].bytes.get();
    }
};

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
    m_scratch.reset();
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

void CoarseMattingTool::Cut(const GraphicalObject2DTo3D& layer, LabelImage& labels,
                            const LabelImage& decide, VxPoint<int32_t> at, unsigned char label)
{
    Segmentation<VxBaseImage<RgbPix<short>>> segmentation;
    segmentation.DoSegmentation(layer.GetPyramid(), labels, decide, at, label);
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
    // Sub-layers made here start with an alpha of zeros whose pages were never written: they
    // are not read, so that no page is brought in for them but those the stroke writes.
    std::array<DepthObject*, 2> made{};
    if (!working) {
        open();
        working = object->CreateDepthObject(true, nullptr, nullptr);
        made[0] = working;
    }
    int f = 0;
    for (int i = 0; i < object->GetNumberOfGraphicalObjects(); ++i)
        if (object->GetDepthObject(i) == working)
            f = i + 1;
    int b = 0;
    if (object->GetNumberOfGraphicalObjects() == 1) {
        open();
        made[1] = object->CreateDepthObject(false, nullptr, nullptr);
        b = 2;
    }
    const int n = object->GetNumberOfGraphicalObjects();

    // Written inside the region below alone, which the layer is told.
    LabelImage& labels = object->LabelsToEdit();
    const int32_t w = labels.GetWidth();
    const int32_t h = labels.GetHeight();
    const VxRect<long> whole(0, 0, w, h);
    if (sketch->GetWidth() != w || sketch->GetHeight() != h || sketch->GetSamplesPerPixel() != 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // Nothing outside the stroke's box was painted; the growth below reaches no further than
    // the rectangle it returns. Labels and alphas change only inside the two joined (in a
    // first split, where every unpainted pixel goes to the new back sub-layer, everywhere).
    // The stroke inked only around the positions it painted (their boxes, with the margin its
    // masking allows for rounding): the search for its pixels stays there.
    const VxRect<long>& inked = GetChangedRect();
    const VxRect<long> search(inked.left - 4, inked.top - 4, inked.right + 4, inked.bottom + 4);
    const VxRect<long> box =
        Clip(FindBoundingBox(*sketch, inked.right > inked.left ? &search : nullptr), whole);
    LabelImage before;
    VxRect<long> region(0, 0, 0, 0);
    bool labelsTouched = false;
    try {
        const float c = static_cast<float>(GetStopCriterion());
        if (!m_scratch)
            m_scratch = std::make_unique<Scratch>();
        // The stroke over its box, then grown over its box joined with the growth's rectangle:
        // images of the part of the picture the stroke reaches, not of the picture.
        auto copySketch = [&](ScribbleImage& into, const VxRect<long>& at) {
            for (long y = box.top; y < box.bottom; ++y) {
                const unsigned char* s = sketch->GetRow(int32_t(y));
                auto* e = into.GetRow(int32_t(y - at.top)) - at.left;
                for (long x = box.left; x < box.right; ++x)
                    e[x].v = s[x];
            }
        };
        ScribbleGrowth growth;
        {
            ScribbleImage seeds(int32_t(box.right - box.left), int32_t(box.bottom - box.top), 0);
            copySketch(seeds, box);
            const GraphicalObject2DTo3D::Pyramid* expander = object->GetScribbleExpanderPyramid();
            growth = GrowScribble(seeds, VxPoint<int32_t>(int32_t(box.left), int32_t(box.top)),
                                  expander ? *expander : object->GetPyramid(), c);
        }
        const VxRect<int>& q = growth.painted;
        const VxRect<long> grown = Clip(VxRect<long>(q.left, q.top, q.right, q.bottom), whole);
        const VxRect<long> written = Join(grown, box);
        region = b ? whole : written;
        // What the cut is to decide, over the grown rectangle alone (nothing outside it is
        // decided), with the zero border the cut's region may reach past it, its pages brought
        // in for the writes below. Made by whichever core is free first: the second one once
        // it has copied the labels as they were over the region (nothing writes to them until
        // the copy is taken), or this one once the scribble is painted. Both are declared
        // before the copy's future, whose end waits for the second core.
        LabelImage decide;
        std::atomic<bool> decideTaken{false};
        auto makeDecide = [&decide, &decideTaken, g = grown] {
            if (decideTaken.exchange(true))
                return;
            decide = LabelImage(int32_t(g.right - g.left), int32_t(g.bottom - g.top), 2);
            BringInForWriting(reinterpret_cast<unsigned char*>(decide.GetAlignedStart()), 0,
                              size_t(decide.GetSize()) * sizeof(*decide.GetRow(0)), 1);
        };
        std::future<LabelImage> prepared = Beside([&labels, r = region, &makeDecide] {
            LabelImage copy = LabelsOver(labels, r);
            makeDecide();
            return copy;
        });
        ScribbleImage scribble(int32_t(written.right - written.left),
                               int32_t(written.bottom - written.top), 0);
        // The growth is painted over most of it and the decisions below read all of it: its
        // pages come in at once rather than a fault at a time.
        BringInForWriting(reinterpret_cast<unsigned char*>(scribble.GetAlignedStart()), 0,
                          size_t(scribble.GetSize()) * sizeof(*scribble.GetRow(0)), 1);
        copySketch(scribble, written);
        PaintScribbleGrowth(growth, scribble,
                            VxPoint<int32_t>(int32_t(written.left), int32_t(written.top)));
        growth = ScribbleGrowth();
        // The scribble's row y of the picture, indexed by the picture's columns.
        auto scribbleRow = [&](long y) {
            return scribble.GetRow(int32_t(y - written.top)) - written.left;
        };
        makeDecide();
        before = prepared.get();

        labelsTouched = true;
        const VxRect<long> painted = b ? whole : box;
        std::array<bool, 256> locked{};
        for (int i = 0; i < n; ++i)
            if (object->GetDepthObject(i)->GetLock())
                locked[size_t(i + 1)] = true;
        const bool anyLocked = std::find(locked.begin(), locked.end(), true) != locked.end();
        // The stroke painted into the labels of rows top to bottom, then what the cut is to
        // decide there; answers how many pixels it is asked about. A row's decisions read its
        // own labels alone, so that bands of rows can be done apart.
        auto paintAndDecide = [&](long top, long bottom) {
            for (long y = std::max(top, painted.top); y < std::min(bottom, painted.bottom); ++y) {
                auto* l = labels.GetRow(int32_t(y));
                const unsigned char* s = sketch->GetRow(int32_t(y));
                for (long x = painted.left; x < painted.right; ++x) {
                    if (s[x])
                        l[x].v = static_cast<unsigned char>(f);
                    else if (b)
                        l[x].v = static_cast<unsigned char>(b);
                }
            }
            long asked = 0;
            const long from = std::max(top, grown.top), to = std::min(bottom, grown.bottom);
            for (long y = from; y < to && !anyLocked; ++y) {
                // Without locked sub-layers every pixel is worked out alike, many at a time.
                const auto* l = labels.GetRow(int32_t(y));
                const auto* e = scribbleRow(y);
                auto* d = decide.GetRow(int32_t(y - grown.top)) - grown.left;
                for (long x = grown.left; x < grown.right; ++x) {
                    const auto one = static_cast<unsigned char>((e[x].v != 0) & (l[x].v != f));
                    d[x].v = one;
                    asked += one;
                }
            }
            for (long y = from; y < to && anyLocked; ++y) {
                const auto* l = labels.GetRow(int32_t(y));
                const auto* e = scribbleRow(y);
                auto* d = decide.GetRow(int32_t(y - grown.top)) - grown.left;
                for (long x = grown.left; x < grown.right; ++x) {
                    const int v = l[x].v;
                    if (locked[size_t(v)]) {
                        d[x].v = 2;
                    } else if (e[x].v && v != f) {
                        d[x].v = 1;
                        ++asked;
                    }
                }
            }
            return asked;
        };
        // The lower half of the rows on the second core, the upper half here.
        const VxRect<long> rows = Join(painted, grown);
        const long middle = (rows.top + rows.bottom) / 2;
        std::future<long> lower = Beside(
            [&paintAndDecide, middle, end = rows.bottom] { return paintAndDecide(middle, end); });
        long unknown = paintAndDecide(rows.top, middle);
        unknown += lower.get();
        std::cout << "Num unknown pixels: " << unknown << "\n";
        auto nothingToDo = [&] {
            Paste(labels, before, region);
            labelsTouched = false;
            object->LabelsChangedWithin(region);
            if (group) {
                doc->AddAction(new CoarseMattingAction(KeepStroke()));
                group->Commit(L"Undo Separate", L"Redo Separate", false);
            }
        };
        if (unknown == 0)
            return nothingToDo();
        if (boost::shared_ptr<VxImage> selection = object->GetSelectionMask(false)) {
            const int spp = selection->GetSamplesPerPixel();
            for (long y = grown.top; y < grown.bottom; ++y) {
                const unsigned char* m = selection->GetRow(int32_t(y));
                auto* d = decide.GetRow(int32_t(y - grown.top)) - grown.left;
                for (long x = grown.left; x < grown.right; ++x)
                    if (m[x * spp] == 0) {
                        if (d[x].v == 1)
                            --unknown;
                        d[x].v = 2;
                    }
            }
            std::cout << "Num unknown pixels after selection: " << unknown << "\n";
            if (unknown == 0)
                return nothingToDo();
        }
        open();

        // The alphas as they were and their new values, both over the region only.
        std::vector<boost::shared_ptr<const VxImage>> old;
        std::vector<std::unique_ptr<VxImage>> fresh;
        std::vector<VxImage*> freshRaw;
        const long rw = region.right - region.left, rh = region.bottom - region.top;
        std::vector<bool> zeros(size_t(n), false);
        const std::vector<unsigned char> zeroRow(size_t(rw), 0);
        // Row y of the region in sub-layer i's alpha as it was.
        auto oldRow = [&](size_t i, long y) {
            return zeros[i] ? zeroRow.data()
                            : old[i]->GetRow(int32_t(region.top + y)) + region.left;
        };
        // The part of each sub-layer's alpha whose pages were brought in ahead of the writes.
        std::vector<VxRect<long>> broughtIn(size_t(n), VxRect<long>(0, 0, 0, 0));
        struct Ahead
        {
            unsigned char* first;
            ptrdiff_t stride;
            size_t rowBytes;
            long rows;
        };
        std::vector<Ahead> ahead;
        for (int i = 0; i < n; ++i) {
            DepthObject* sub = object->GetDepthObject(i);
            zeros[size_t(i)] = std::find(made.begin(), made.end(), sub) != made.end();
            old.push_back(sub->GetAlpha().GetConstRef());
            fresh.push_back(
                std::make_unique<VxImage>(VxSize<long>(rw, rh), int(rw), ImageModel::ms_GRAY,
                                          m_scratch->Alpha(size_t(i), size_t(rw * rh)), false));
            freshRaw.push_back(fresh.back().get());
            // A front sub-layer made here is opaque only where the stroke painted or the cut
            // decides; a back one made here anywhere in the region.
            const VxRect<long> reach = sub == made[0] ? written : region;
            if (zeros[size_t(i)] && old.back()) {
                ahead.push_back({old.back()->GetRow(int32_t(reach.top)) + reach.left,
                                 old.back()->GetStride(), size_t(reach.right - reach.left),
                                 reach.bottom - reach.top});
                broughtIn[size_t(i)] = reach;
            }
        }
        // Blocks of the region's size for the differences' records below, written once on the
        // second core: a stroke mostly changes two sub-layers (the new owner and the former
        // one) over most of the region, and writing their differences into fresh pages would
        // otherwise fault each page in after the cut.
        std::array<std::unique_ptr<unsigned char[]>, 2> blocks;
        std::atomic<size_t> nextBlock{0};
        // The alphas' copies, the pages of the alphas of sub-layers made here and the blocks
        // are made on the second core while the cut runs: the cut reads none of them, and
        // nothing else touches them before it ends. Only the alphas' pages are brought in;
        // their bytes stay as they are.
        std::future<void> copies = Beside([&] {
            for (int i = 0; i < n; ++i)
                for (long y = 0; y < rh; ++y)
                    std::memcpy(freshRaw[size_t(i)]->GetRow(int32_t(y)), oldRow(size_t(i), y),
                                size_t(rw));
            for (const Ahead& a : ahead)
                BringInForWriting(a.first, a.stride, a.rowBytes, a.rows);
            for (size_t k = 0; k < blocks.size() && k < size_t(n); ++k)
                blocks[k] = WrittenBlock(size_t(rw * rh));
        });
        Cut(*object, labels, decide, VxPoint<int32_t>(int32_t(grown.left), int32_t(grown.top)),
            static_cast<unsigned char>(f));
        copies.get();
        // The box of the bytes of sub-layer i's alpha that changed and their differences over
        // it, made for the undo record, which keeps them as they are; none when none changed.
        struct Difference
        {
            VxRect<long> r;
            std::unique_ptr<VxImage> cropped;
        };
        auto difference = [&](int i) {
            long left = rw, top = rh, right = 0, bottom = 0;
            for (long y = 0; y < rh; ++y) {
                const unsigned char* a = oldRow(size_t(i), y);
                const unsigned char* z = freshRaw[size_t(i)]->GetRow(int32_t(y));
                if (std::memcmp(a, z, size_t(rw)) == 0)
                    continue;
                left = std::min(left, FirstDifference(a, z, 0, left));
                right = std::max(right, LastDifference(a, z, right, rw));
                top = std::min(top, y);
                bottom = y + 1;
            }
            if (right <= left)
                return Difference{};
            // Every byte is written below: into one of the blocks made beside the cut where the
            // change covers at least half of the region (so that the record keeps at most twice
            // what it needs), the rows one after another from its start; otherwise into a new
            // image whose border comes zeroed from the allocator and whose rows' pages are
            // brought in at once.
            const VxSize<long> size(right - left, bottom - top);
            std::unique_ptr<VxImage> cropped;
            if (2 * size.width * size.height >= rw * rh)
                if (const size_t k = nextBlock++; k < blocks.size() && blocks[k])
                    cropped = std::make_unique<VxImage>(size, int(size.width), ImageModel::ms_GRAY,
                                                        blocks[k].release(), true);
            if (!cropped) {
                cropped = VxImage::Zeroed(size, ImageModel::ms_GRAY, 4);
                BringInForWriting(cropped->GetAlignedStart() + 4 * ptrdiff_t(cropped->GetStride()),
                                  cropped->GetStride(), size_t(cropped->GetRowLength()),
                                  bottom - top);
            }
            for (long y = top; y < bottom; ++y) {
                const unsigned char* a = oldRow(size_t(i), y);
                const unsigned char* z = freshRaw[size_t(i)]->GetRow(int32_t(y));
                unsigned char* out = cropped->GetRow(int32_t(y - top)) - left;
                for (long x = left; x < right; ++x)
                    out[x] = static_cast<unsigned char>(a[x] ^ z[x]);
            }
            return Difference{VxRect<long>(left, top, right, bottom), std::move(cropped)};
        };
        // The differences are shared out between this core and the second one: each takes the
        // next sub-layer not yet taken, the second core once the record is made and the new
        // alphas are final. Each reads its own alphas alone, and nothing writes to them until
        // all are made.
        std::vector<Difference> differences(static_cast<size_t>(n));
        std::atomic<int> nextDifference{0};
        auto takeDifferences = [&differences, &nextDifference, &difference, n] {
            for (int i = nextDifference++; i < n; i = nextDifference++)
                differences[size_t(i)] = difference(i);
        };
        // Set once the new alphas are final, or false when this core leaves before they are.
        std::promise<bool> alphasDone;
        std::shared_future<bool> alphasFinal = alphasDone.get_future().share();
        // The labels' undo record keeps the labels before the stroke; those after it are
        // taken at its first undo. It keeps the copy of the region made before the cut itself
        // (nothing writes to it afterwards), or, where the labels changed over less than half
        // of the region, a copy of them over the box of that change (one unchanged pixel when
        // none did). Made on the second core while the alphas follow the labels; both only
        // read the labels from here on. That core then takes its share of the differences.
        struct Record
        {
            VxRect<long> changed;
            LabelImage before;
        };
        std::future<Record> recorded = Beside([&labels, &before, region, alphasFinal,
                                               &takeDifferences] {
            const VxRect<long> changed = ChangedBox(before, labels, region);
            const VxRect<long> inBefore(changed.left - region.left, changed.top - region.top,
                                        changed.right - region.left, changed.bottom - region.top);
            const bool small = 2 * (changed.right - changed.left) * (changed.bottom - changed.top) <
                               long(before.GetWidth()) * before.GetHeight();
            Record record{small ? changed : region,
                          small ? LabelsOver(before, inBefore) : LabelImage(before)};
            if (alphasFinal.get())
                takeDifferences();
            return record;
        });
        // Leaving early, the second core is told not to wait for the alphas.
        struct Release
        {
            std::promise<bool>& promise;
            bool kept = false;
            ~Release()
            {
                if (!kept)
                    promise.set_value(false);
            }
        } release{alphasDone};
        object->LabelsChangedWithin(region);
        LabelsChanged();

        if (b) {
            for (int i = 0; i < n; ++i)
                for (int32_t y = 0; y < h; ++y) {
                    const auto* l = labels.GetRow(y);
                    unsigned char* a = fresh[size_t(i)]->GetRow(y);
                    for (int32_t x = 0; x < w; ++x)
                        a[x] = l[x].v == i + 1 ? 255 : 0;
                }
        } else {
            const DepthMapList maps = object->CollectDepthMaps();
            const VxPoint<double> scale(double(w) / double(maps[0]->GetWidth()),
                                        double(h) / double(maps[0]->GetHeight()));
            UpdateAlphaByLabelsFunctor functor(n, freshRaw, labels, before, region);
            JoinedCellsFunctor joined(functor, n);
            TraverseDepthMaps(maps, n, scale, grown, joined, nullptr, false);
            joined.Flush();
        }
        if (SmoothEdges()) {
            const int passes = int(2 * SmoothSize() - 1);
            // The grown scribble lies inside the region; its box is where the edges soften.
            const VxRect<long> e = ScribbleBox(scribble, written);
            const VxRect<long> inCrop(e.left - region.left, e.top - region.top,
                                      e.right - region.left, e.bottom - region.top);
            if (e.right > e.left && e.bottom > e.top) {
                for (int i = 0; i < n; ++i) {
                    VxImage smooth(*fresh[size_t(i)], inCrop, ImageModel::ms_GRAY, 0);
                    const VxRect<long> all(0, 0, e.right - e.left, e.bottom - e.top);
                    for (int p = 0; p < passes; ++p)
                        SmoothGrayImg(smooth, all);
                    for (long y = e.top; y < e.bottom; ++y) {
                        const auto* g = scribbleRow(y);
                        const unsigned char* v = smooth.GetRow(int32_t(y - e.top)) - e.left;
                        unsigned char* a =
                            fresh[size_t(i)]->GetRow(int32_t(y - region.top)) - region.left;
                        for (long x = e.left; x < e.right; ++x)
                            if (g[x].v == 255)
                                a[x] = static_cast<unsigned char>(v[x] >= 128 ? 255 : 2 * v[x]);
                    }
                }
            }
        }

        alphasDone.set_value(true);
        release.kept = true;
        takeDifferences();
        {
            Record record = recorded.get();
            doc->AddAction(new UpdateMultiLabelImageAction(doc, object, record.changed,
                                                           std::move(record.before)));
        }
        for (int i = 0; i < n; ++i) {
            std::unique_ptr<VxImage> cropped = std::move(differences[size_t(i)].cropped);
            if (!cropped) {
                fresh[size_t(i)].reset();
                old[size_t(i)].reset();
                continue;
            }
            const VxRect<long> r = differences[size_t(i)].r;
            const long left = r.left, top = r.top, right = r.right, bottom = r.bottom;
            fresh[size_t(i)].reset();
            old[size_t(i)].reset();
            const VxRect<long> at(region.left + left, region.top + top, region.left + right,
                                  region.top + bottom);
            if (zeros[size_t(i)] && Join(at, broughtIn[size_t(i)]) != broughtIn[size_t(i)]) {
                // Pages the alpha of a sub-layer made here has not had yet.
                DepthObject* sub = object->GetDepthObject(i);
                const boost::shared_ptr<const VxImage> alpha = sub->GetAlpha().GetConstRef();
                if (alpha)
                    BringInForWriting(alpha->GetRow(int32_t(at.top)) + at.left, alpha->GetStride(),
                                      size_t(right - left), bottom - top);
            }
            auto* action = new ChangeImageAction(
                object->GetImageUndoTarget(object->GetDepthObject(i)), std::move(cropped),
                VxPoint<long>(region.left + r.left, region.top + r.top), doc, true);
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
        // The label image is edited in place; its copy of the region is the only way back.
        if (labelsTouched) {
            Paste(labels, before, region);
            object->LabelsChangedWithin(region);
        }
        throw;
    }
}
