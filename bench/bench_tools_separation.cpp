// The separation brush and the smooth-edges brush on a textured 2D-to-3D layer of 3, 12 and 24
// megapixels (3:2), each stroke timed beside the bare algorithm on the same pixels, and its
// undo and redo.
//
// The picture is drawn, not flat: a ground of several octaves of value noise with fine grain,
// bands of colour across it, and a blob with a ragged noisy outline and a texture of its own.
// The layer has two sub-layers, the blob (worked on) and the ground, as a photo has after its
// first separation. Strokes are scripted through a 750 x 500 pane that shows the whole picture.
//
// - separation: a short zigzag across the blob's edge. app: the whole stroke,
//   press to release, as the user waits for it; bare: the growth of the same sketch and the
//   graph cut on the same labels (the growth and cut calls alone, as the journey benchmark
//   counts them).
// - smooth edges: a stroke along the top of the blob's outline. app: the whole stroke; bare:
//   the multigrid solve of every unlocked sub-layer over the band the task solves.
// undo and redo: one step back and forward through the document.
//
// The document window rebuilds the draw order and the sub-layer outlines at every label
// change; an observer does the same here, so the steps pay for it as they do in the program.
//
// Run pinned with two worker threads (users' machines have two cores), with
// LP_NUM_THREADS=2 QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless set:
//   taskset -c 0,1 build/release/bin/bench_tools_separation
// Each case runs one untimed round, then its stroke two or three times with one tool, as the
// program keeps its tools
// (--benchmark_filter picks sizes: ".*/12/").

#include "DepthBenchSupport.h"
#include "../tests/tools/gl/FixedViewToolPane.h"
#include "algorithms/MattingMG.h"
#include "algorithms/ScribbleExpansion.h"
#include "algorithms/Segmentation.h"
#include "algorithms/Tensor3d.h"
#include "depth/DepthTasks.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/LenticularImage.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "image/VxImage.h"
#include "image/VxMaskOperations.h"
#include "tools/BrushTool.h"
#include "tools/LayerPlane.h"
#include "tools/SeparationBrush.h"
#include "tools/SmoothEdgesBrush.h"
#include "tools/ToolPane.h"
#include "ui/VxPane.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

constexpr long kPaneWidth = 750;
constexpr long kPaneHeight = 500;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// ---------------------------------------------------------------------------------------
// The picture

uint32_t Hash(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Smooth value noise in [0, 1] with cells of the given size.
double ValueNoise(double x, double y, double cell, uint32_t seed)
{
    const double fx = x / cell, fy = y / cell;
    const auto ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto v = [&](int32_t a, int32_t b) { return double(Hash(a, b, seed) & 0xffff) / 65535.0; };
    const double top = v(ix, iy) + sx * (v(ix + 1, iy) - v(ix, iy));
    const double bottom = v(ix, iy + 1) + sx * (v(ix + 1, iy + 1) - v(ix, iy + 1));
    return top + sy * (bottom - top);
}

// Octaves from a cell of side/8 down to a few pixels: detail at every scale.
double Fractal(double x, double y, double side, uint32_t seed)
{
    double sum = 0, weight = 0, amplitude = 1;
    for (double cell = side / 8; cell >= 3; cell /= 2, amplitude *= 0.6) {
        sum += amplitude * ValueNoise(x, y, cell, seed++);
        weight += amplitude;
    }
    return sum / weight;
}

struct Geometry
{
    long w, h;
    double cx, cy, r;
    // The blob's outline wanders by up to a tenth of its radius.
    bool InBlob(long x, long y) const
    {
        const double dx = double(x) - cx, dy = double(y) - cy;
        const double angle = std::atan2(dy, dx);
        const double wobble =
            0.06 * std::sin(5 * angle) + 0.04 * (ValueNoise(angle * 40 + 100, 0, 3, 7) - 0.5);
        const double reach = r * (1 + wobble);
        return dx * dx + dy * dy <= reach * reach;
    }
};

Geometry GeometryFor(long megapixels)
{
    const long w = std::lround(std::sqrt(double(megapixels) * 1e6 * 1.5));
    const long h = w * 2 / 3;
    return Geometry{w, h, 0.35 * double(w), 0.5 * double(h), 0.28 * double(h)};
}

unsigned char Byte(double v)
{
    return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
}

std::unique_ptr<VxImage> DrawPicture(const Geometry& g)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(g.w, g.h), ImageModel::ms_RGB, 4);
    const double side = double(std::min(g.w, g.h));
    for (long y = 0; y < g.h; ++y) {
        unsigned char* row = image->GetRow(int32_t(y));
        for (long x = 0; x < g.w; ++x) {
            const double n = Fractal(double(x), double(y), side, 11);
            const double grain = double(Hash(int32_t(x), int32_t(y), 3) & 31) - 16;
            unsigned char* p = row + 3 * x;
            if (g.InBlob(x, y)) {
                // Warm, with a coarser mottle of its own.
                const double m = Fractal(double(x), double(y), side / 2, 41);
                p[0] = Byte(150 + 90 * m + grain);
                p[1] = Byte(60 + 80 * n + 0.5 * grain);
                p[2] = Byte(40 + 50 * m * n + 0.5 * grain);
            } else {
                // Green-blue ground crossed by soft bands.
                const double band = 0.5 + 0.5 * std::sin(double(x + y) * 12.0 / side + 6 * n);
                p[0] = Byte(40 + 70 * n + 30 * band + grain);
                p[1] = Byte(90 + 110 * n + grain);
                p[2] = Byte(70 + 60 * band + 40 * n + grain);
            }
        }
    }
    return image;
}

// ---------------------------------------------------------------------------------------
// The scene: document, layer, pane

class BenchPane : public VxPane
{
public:
    BenchPane() : VxPane(nullptr, 0, 0, 0)
    {
        m_paneRect = VxRect<long>(0, 0, kPaneWidth, kPaneHeight);
    }
    void RefreshPane() override {}
    void RedrawPane() override {}
};

class BenchToolPane : public tooltest::FixedViewToolPane
{
public:
    using tooltest::FixedViewToolPane::FixedViewToolPane;
    int GetPaneMode() override { return BrushTool::kSeparationMode; }
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        const double u = double(p.x) / kPaneWidth, v = double(p.y) / kPaneHeight;
        double out[4];
        for (int r = 0; r < 4; ++r)
            out[r] = toData.Get(r, 0) * u + toData.Get(r, 1) * v + toData.Get(r, 3);
        return VxPoint3d<double>(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
    }
    bool ProjectFromLastFrame(const VxPoint3d<double>&, VxPoint<double>&) override { return false; }
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t,
                   const VxRect<long>*) override
    {
        MouseTracker::TrackCallBackInfo info;
        info.userData = this;
        MouseTracker::TrackKeysDownInfo keys;
        trackable->TrackedMouseMoved(start, MouseTracker::kTrackPress, nullptr, &info, keys);
        VxPoint<long> last = start;
        for (const VxPoint<long>& p : path) {
            trackable->TrackedMouseMoved(p, MouseTracker::kTrackMove, nullptr, &info, keys);
            last = p;
        }
        trackable->TrackedMouseMoved(last, MouseTracker::kTrackEnd, nullptr, &info, keys);
        return MouseTracker::kTrackResultReleased;
    }

    VxMatrix4x4 toData;
    std::vector<VxPoint<long>> path;
};

// What the document window does when a layer's labels change.
class LabelWatcher : public Observer
{
public:
    void ObservableUpdated(Observable*, UpdateHint* hint) override
    {
        if (hint->m_type != UpdateHint::kChanged ||
            hint->m_subType != UpdateHint::kLabelImageSubType)
            return;
        if (auto* owner =
                dynamic_cast<DepthObjectOwner*>(static_cast<GraphicalObject*>(hint->m_object))) {
            owner->UpdateDrawOrder();
            owner->UpdateLayerBoundariesSegments();
        }
    }
};

// The sketch of the stroke being released, kept outside the step's time.
struct KeptSketch
{
    VxRect<long> rect{0, 0, 0, 0};
    std::unique_ptr<VxImage> pixels;
    double copyMs = 0;

    void Take()
    {
        const auto t0 = Clock::now();
        pixels.reset();
        if (std::shared_ptr<VxImage> sketch = BrushTool::GetUsedSketchImage()) {
            rect = FindBoundingBox(*sketch, nullptr);
            if (rect.right > rect.left && rect.bottom > rect.top)
                pixels = std::make_unique<VxImage>(*sketch, rect, ImageModel::ms_GRAY, 0);
        }
        copyMs = MsSince(t0);
    }
    unsigned char At(long x, long y) const
    {
        if (!pixels || x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
            return 0;
        return pixels->GetRow(int32_t(y - rect.top))[x - rect.left];
    }
};

class TimedSeparation : public CoarseMattingTool
{
public:
    KeptSketch sketch;

protected:
    void PostTracking() override
    {
        sketch.Take();
        CoarseMattingTool::PostTracking();
    }
};

class TimedSmoothing : public FineMattingByBrushTool
{
public:
    KeptSketch sketch;

protected:
    void PostTracking() override
    {
        sketch.Take();
        FineMattingByBrushTool::PostTracking();
    }
};

struct Scene
{
    Geometry g{};
    std::unique_ptr<VxImage> picture;
    LenticularImage* doc = nullptr;
    GraphicalObject2DTo3D* layer = nullptr;
    BenchPane pane;
    std::unique_ptr<BenchToolPane> toolPane;
    LabelWatcher watcher;

    ~Scene()
    {
        watcher.RemoveObserverFromObservable(doc);
        SetToolPaneProvider(nullptr);
        BrushTool::ReleaseSketchImages();
        if (doc)
            doc->Release();
    }
};

std::unique_ptr<Scene> MakeScene(long megapixels)
{
    bench::DepthBenchHome();
    auto s = std::make_unique<Scene>();
    s->g = GeometryFor(megapixels);
    const Geometry& g = s->g;
    s->picture = DrawPicture(g);
    std::vector<VxImage*> images{s->picture.get(), s->picture.get(), s->picture.get()};
    std::vector<VxRect<long>> rects(3, VxRect<long>(0, 0, g.w, g.h));
    s->doc = new LenticularImage();
    s->doc->AddRef();
    s->doc->SetDimensions(10, 8, 2);
    s->doc->SetNumberOfViews(12);
    s->layer = dynamic_cast<GraphicalObject2DTo3D*>(
        s->doc->Add2DTo3DLayer(images, rects, VxSize<double>(300, 300), L"bench.tif"));
    if (!s->layer || s->layer->GetNumberOfGraphicalObjects() != 2) {
        std::cerr << "the layer was not made with two sub-layers\n";
        std::exit(1);
    }
    for (int i = 0; i < 2; ++i) {
        boost::shared_ptr<VxImage> alpha = s->layer->GetDepthObject(i)->GetAlpha().GetRef();
        for (long y = 0; y < g.h; ++y) {
            unsigned char* row = alpha->GetRow(int32_t(y));
            for (long x = 0; x < g.w; ++x)
                row[x] = (g.InBlob(x, y) == (i == 0)) ? 255 : 0;
        }
        alpha.reset();
        s->layer->GetDepthObject(i)->AlphaUpdated(VxRect<long>(0, 0, g.w, g.h));
    }
    s->layer->UpdateMultiLabelImage(nullptr);
    s->layer->UpdateDrawOrder();
    s->layer->UpdateLayerBoundariesSegments();
    s->layer->GetSelection()->SetNewSelection(s->layer->GetGraphicalObject(0));
    s->watcher.AddObserverToObservable(s->doc);
    s->pane.SetContent(s->layer);
    s->toolPane = std::make_unique<BenchToolPane>(&s->pane);
    s->toolPane->toData = GetLayerPlaneMatrix(s->layer, 0);
    SetToolPaneProvider([p = s.get()](VxPane* pane) -> ToolPane* {
        return pane == &p->pane ? p->toolPane.get() : nullptr;
    });
    return s;
}

// Picture point to pane point.
VxPoint<long> ToPane(const Geometry& g, double x, double y)
{
    return VxPoint<long>(std::lround(x * kPaneWidth / double(g.w)),
                         std::lround(y * kPaneHeight / double(g.h)));
}

// Press at the first point, drag through the others; the time from press to release.
double Stroke(Scene& s, Tool* tool, const std::vector<VxPoint<long>>& points)
{
    tool->SetToolPane(&s.pane);
    s.toolPane->path.assign(points.begin() + 1, points.end());
    const auto t0 = Clock::now();
    if (!tool->DoClick(VxWidgets::Point{int32_t(points[0].x), int32_t(points[0].y)}, &s.pane,
                       false)) {
        std::cerr << "stroke refused\n";
        std::exit(1);
    }
    return MsSince(t0);
}

// ---------------------------------------------------------------------------------------
// The bare algorithms

double BareSeparation(Scene& s, const KeptSketch& sketch, float strength)
{
    const LabelImage& now = s.layer->GetMultiLabelImage();
    const int32_t w = now.GetWidth(), h = now.GetHeight();
    const unsigned char label = 1;
    LabelImage labels = now.Clone();
    ScribbleImage scribble(w, h, 64);
    for (long y = sketch.rect.top; y < sketch.rect.bottom; ++y)
        for (long x = sketch.rect.left; x < sketch.rect.right; ++x)
            if (const unsigned char v = sketch.At(x, y)) {
                scribble.GetRow(int32_t(y))[x].v = v;
                labels.GetRow(int32_t(y))[x].v = label;
            }
    const GraphicalObject2DTo3D::Pyramid* expander = s.layer->GetScribbleExpanderPyramid();
    const auto t0 = Clock::now();
    const VxRect<int> q =
        expandScribblesGenereous_(scribble, expander ? *expander : s.layer->GetPyramid(), strength);
    const double grow = MsSince(t0);
    LabelImage decide(w, h, 64);
    for (int y = std::max(0, q.top); y < std::min(h, q.bottom); ++y)
        for (int x = std::max(0, q.left); x < std::min(w, q.right); ++x)
            if (scribble.GetRow(y)[x].v && labels.GetRow(y)[x].v != label)
                decide.GetRow(y)[x].v = 1;
    const auto t1 = Clock::now();
    Segmentation<VxBaseImage<RgbPix<short>>> segmentation;
    segmentation.DoSegmentation(s.layer->GetPyramid(), labels, decide, label);
    return grow + MsSince(t1);
}

double BareMatting(Scene& s, const KeptSketch& sketch)
{
    constexpr long kBandMargin = 4;
    const long w = s.g.w, h = s.g.h;
    const VxRect<long>& r = sketch.rect;
    const long left = std::max(r.left - kBandMargin, 0L);
    const long top = std::max(r.top - kBandMargin, 0L);
    const MattingSolverSize size = ComputeMattingSolverSize(
        std::min(r.right + kBandMargin, w) - left, std::min(r.bottom + kBandMargin, h) - top);
    const long cw = std::min(w, left + size.width) - left;
    const long ch = std::min(h, top + size.height) - top;
    const long W = size.width, H = size.height;

    const auto t0 = Clock::now();
    Tensor3dF guidance = MattingGuidance(s.layer->GetPyramid().GetLevel(0),
                                         VxRect<long>(left, top, left + cw, top + ch), size);
    double ms = MsSince(t0);
    for (int i = 0; i < s.layer->GetNumberOfGraphicalObjects(); ++i) {
        DepthObject* sub = s.layer->GetDepthObject(i);
        if (sub->GetLock())
            continue;
        boost::shared_ptr<const VxImage> alpha = sub->GetAlpha().GetConstRef();
        std::vector<double> labels(size_t(W * H), 0.0);
        for (long y = 0; y < ch; ++y)
            for (long x = 0; x < cw; ++x)
                labels[size_t(x + y * W)] =
                    sketch.At(left + x, top + y) != 0
                        ? 0.0
                        : MG::SCRIBBLE_0 + alpha->GetRow(int32_t(top + y))[left + x] / 255.0 *
                                               (MG::SCRIBBLE_1 - MG::SCRIBBLE_0);
        std::vector<double> solution(size_t(W * H));
        const auto t1 = Clock::now();
        MG solver;
        solver.set(int(W), int(H), 1, size.levels, 3);
        solver.setG(guidance);
        solver.m_numLevels = size.levels;
        getVolColor(solution.data(), labels.data(), solver, 5, 1, nullptr, 0);
        ms += MsSince(t1);
    }
    return ms;
}

// ---------------------------------------------------------------------------------------
// The cases

struct Step
{
    double app = 0, bare = 0, undo = 0, redo = 0;
};

void Report(benchmark::State& state, const std::vector<Step>& steps, long megapixels)
{
    Step mean;
    for (const Step& s : steps) {
        mean.app += s.app / double(steps.size());
        mean.bare += s.bare / double(steps.size());
        mean.undo += s.undo / double(steps.size());
        mean.redo += s.redo / double(steps.size());
    }
    state.counters["MP"] = double(megapixels);
    state.counters["app_ms"] = mean.app;
    state.counters["bare_ms"] = mean.bare;
    state.counters["app/bare"] = mean.bare > 0 ? mean.app / mean.bare : 0;
    state.counters["undo_ms"] = mean.undo;
    state.counters["redo_ms"] = mean.redo;
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
}

// Runs stroke, then takes it back and puts it forward once, timed, and back again for the
// next round.
template <class Tool, class Bare>
void Case(benchmark::State& state, const std::vector<VxPoint<long>>& (*path)(const Geometry&),
          Bare bare)
{
    const long megapixels = state.range(0);
    std::unique_ptr<Scene> scene = MakeScene(megapixels);
    Scene& s = *scene;
    std::vector<Step> steps;
    std::ostringstream quiet;
    auto* out = std::cout.rdbuf(quiet.rdbuf());
    // One tool for the whole case, as the program keeps one while it is the current tool.
    // An untimed round first: the app's stroke, then the bare run, each find the process's
    // memory as the other left it, whichever runs first in a timed round.
    Tool tool;
    Stroke(s, &tool, path(s.g));
    s.doc->Undo();
    bare(s, tool);
    for (auto _ : state) {
        Step step;
        step.app = Stroke(s, &tool, path(s.g)) - tool.sketch.copyMs;
        state.SetIterationTime(step.app / 1e3);
        auto t0 = Clock::now();
        s.doc->Undo();
        step.undo = MsSince(t0);
        step.bare = bare(s, tool);
        t0 = Clock::now();
        s.doc->Redo();
        step.redo = MsSince(t0);
        s.doc->Undo();
        steps.push_back(step);
    }
    std::cout.rdbuf(out);
    Report(state, steps, megapixels);
}

const std::vector<VxPoint<long>>& SeparationPath(const Geometry& g)
{
    static std::vector<VxPoint<long>> path;
    path.clear();
    // Across the blob's right edge, from its texture into the ground's.
    const double reach = double(g.w) / 40;
    const double x0 = g.cx + 0.95 * g.r;
    for (int k = 0; k <= 6; ++k)
        path.push_back(
            ToPane(g, x0 - reach + 2 * reach * k / 6, g.cy + (k % 2 ? -reach / 3 : reach / 3)));
    return path;
}

const std::vector<VxPoint<long>>& EdgePath(const Geometry& g)
{
    static std::vector<VxPoint<long>> path;
    path.clear();
    // The top half of the outline, left to right.
    for (int k = 0; k <= 24; ++k) {
        const double t = M_PI + k * M_PI / 24;
        path.push_back(ToPane(g, g.cx + g.r * std::cos(t), g.cy + g.r * std::sin(t)));
    }
    return path;
}

void BM_SeparationStroke(benchmark::State& state)
{
    Case<TimedSeparation>(state, SeparationPath, [](Scene& s, TimedSeparation& tool) {
        return BareSeparation(s, tool.sketch, float(tool.GetStopCriterion()));
    });
}

void BM_SmoothEdgesStroke(benchmark::State& state)
{
    Case<TimedSmoothing>(state, EdgePath, [](Scene& s, TimedSmoothing& tool) {
        return BareMatting(s, tool.sketch);
    });
}

BENCHMARK(BM_SeparationStroke)
    ->Arg(3)
    ->Arg(12)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_SmoothEdgesStroke)
    ->Arg(3)
    ->Arg(12)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const VxException& e) {
        std::wcerr << L"error " << e.GetMessageId() << L" at " << e.GetLocation() << L"\n";
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
