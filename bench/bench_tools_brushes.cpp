// The brushes of the layering window on a 24-megapixel 2D-to-3D layer (6000 x 4000, the picture
// of bench_algorithms_segmentation: a red disc and a blue ellipse over a shaded green ground)
// with four sub-layers, a pixel selection over the middle of the picture and two locked
// sub-layers. Strokes are scripted through a pane of 750 x 500 pixels that shows the whole
// picture, so one pane pixel is 8 picture pixels and the default 7-pixel brush is 56 wide.
//
// - BM_BrushEvent: one mouse report of a stroke (paint, masks, texture upload), mean and
//   slowest over a stroke of 60 reports across the picture.
// - BM_SeparationStroke and BM_SegmentationReference: the separation brush's stroke on the
//   disc, and the growth and graph cut alone on the same picture and stroke.
// - BM_AddPixels, BM_RemovePixels, BM_Knife: one stroke, or one knife outline, over a large
//   region (a quarter of the picture), undone between rounds.
// Peak resident memory is reported by every case. Needs a GL platform (offscreen:
// QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless).

#include "DepthBenchSupport.h"
#include "../tests/tools/gl/FixedViewToolPane.h"
#include "algorithms/ScribbleExpansion.h"
#include "algorithms/Segmentation.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/LenticularImage.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "serialization/XmlSerStream.h"
#include "tools/BrushTool.h"
#include "tools/KnifeTool.h"
#include "tools/PixelBrushTools.h"
#include "tools/SeparationBrush.h"
#include "tools/ToolPane.h"
#include "ui/VxPane.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr long kWidth = 6000;
constexpr long kHeight = 4000;
constexpr long kPaneWidth = 750;
constexpr long kPaneHeight = 500;

bool InDisc(long x, long y)
{
    const double dx = x - 0.33 * kWidth, dy = y - 0.5 * kHeight, r = 0.3 * kHeight;
    return dx * dx + dy * dy <= r * r;
}

bool InEllipse(long x, long y)
{
    const double ex = (x - 0.74 * kWidth) / (0.17 * kWidth);
    const double ey = (y - 0.45 * kHeight) / (0.36 * kHeight);
    return ex * ex + ey * ey <= 1.0;
}

std::unique_ptr<VxImage> MakePicture()
{
    auto image = std::make_unique<VxImage>(VxSize<long>(kWidth, kHeight), ImageModel::ms_RGB, 4);
    for (int32_t y = 0; y < kHeight; ++y) {
        unsigned char* row = image->GetRow(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            const auto shade =
                static_cast<unsigned char>(20.0 * double(x + y) / (kWidth + kHeight));
            unsigned char* p = row + 3 * x;
            if (InDisc(x, y)) {
                p[0] = static_cast<unsigned char>(200 + shade), p[1] = 40, p[2] = 40;
            } else if (InEllipse(x, y)) {
                p[0] = 30, p[1] = 60, p[2] = static_cast<unsigned char>(210 + shade);
            } else {
                p[0] = static_cast<unsigned char>(90 + shade);
                p[1] = static_cast<unsigned char>(200 + shade);
                p[2] = static_cast<unsigned char>(120 + shade);
            }
        }
    }
    return image;
}

// The pane shows the whole picture; its points are the layer's unit square taken into the
// layer's container by toData. Drags are scripted; each report is timed.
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
        auto report = [&](VxPoint<long> p, MouseTracker::MouseTrackingOperation op) {
            const auto t0 = std::chrono::steady_clock::now();
            trackable->TrackedMouseMoved(p, op, nullptr, &info, keys);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            eventSeconds.push_back(s);
        };
        report(start, MouseTracker::kTrackPress);
        VxPoint<long> last = start;
        for (const VxPoint<long>& p : path) {
            report(p, MouseTracker::kTrackMove);
            last = p;
        }
        trackable->TrackedMouseMoved(last, MouseTracker::kTrackEnd, nullptr, &info, keys);
        return MouseTracker::kTrackResultReleased;
    }

    VxMatrix4x4 toData;
    std::vector<VxPoint<long>> path;
    std::vector<double> eventSeconds;
};

class ProbeBrush : public BrushTool
{
public:
    ProbeBrush() : BrushTool(true, false) {}
    VxRGBColor GetSketchColor() override { return VxRGBColor(0, 65535, 0); }
    void PostTracking() override {}
};

struct Scene
{
    std::unique_ptr<VxImage> picture;
    std::vector<std::unique_ptr<VxImage>> textures;
    LenticularImage* doc = nullptr;
    GraphicalObject2DTo3D* layer = nullptr;
    BenchPane pane;
    std::unique_ptr<BenchToolPane> toolPane;
};

void FillAlpha(GraphicalObject2DTo3D* layer, int index, bool (*inside)(long, long))
{
    boost::shared_ptr<VxImage> alpha = layer->GetDepthObject(index)->GetAlpha().GetRef();
    for (int32_t y = 0; y < kHeight; ++y) {
        unsigned char* row = alpha->GetRow(y);
        for (int32_t x = 0; x < kWidth; ++x)
            row[x] = inside(x, y) ? 255 : 0;
    }
    alpha.reset();
    layer->GetDepthObject(index)->AlphaUpdated(VxRect<long>(0, 0, kWidth, kHeight));
}

// Sub-layers: 0 the disc (worked on), 1 the ellipse (locked), 2 the ground's top half
// (locked), 3 the rest of the ground.
Scene& GetScene()
{
    static std::unique_ptr<Scene> scene = [] {
        bench::DepthBenchHome();
        auto s = std::make_unique<Scene>();
        s->picture = MakePicture();
        std::vector<VxImage*> images{s->picture.get()};
        std::vector<VxRect<long>> rects{VxRect<long>(0, 0, kWidth, kHeight)};
        for (int i = 0; i < 4; ++i) {
            images.push_back(s->picture.get());
            rects.emplace_back(0, 0, kWidth, kHeight);
        }
        s->doc = new LenticularImage();
        s->doc->AddRef();
        s->doc->SetDimensions(10, 8, 2);
        s->doc->SetNumberOfViews(12);
        s->layer = dynamic_cast<GraphicalObject2DTo3D*>(
            s->doc->Add2DTo3DLayer(images, rects, VxSize<double>(300, 300), L"bench.tif"));
        if (!s->layer || s->layer->GetNumberOfGraphicalObjects() != 4) {
            std::cerr << "the layer was not made with four sub-layers\n";
            std::exit(1);
        }
        FillAlpha(s->layer, 0, [](long x, long y) { return InDisc(x, y); });
        FillAlpha(s->layer, 1, [](long x, long y) { return !InDisc(x, y) && InEllipse(x, y); });
        FillAlpha(s->layer, 2, [](long x, long y) {
            return !InDisc(x, y) && !InEllipse(x, y) && y < kHeight / 2;
        });
        FillAlpha(s->layer, 3, [](long x, long y) {
            return !InDisc(x, y) && !InEllipse(x, y) && y >= kHeight / 2;
        });
        s->layer->UpdateMultiLabelImage(nullptr);
        s->layer->GetGraphicalObject(1)->m_locked = true;
        s->layer->GetGraphicalObject(2)->m_locked = true;
        boost::shared_ptr<VxImage> mask(
            new VxImage(VxSize<long>(kWidth, kHeight), ImageModel::ms_GRAY, 4));
        mask->Clear(0);
        for (int32_t y = kHeight / 10; y < kHeight * 9 / 10; ++y)
            std::fill_n(mask->GetRow(y) + kWidth / 10, kWidth * 8 / 10, 255);
        s->layer->SetSelectionMask(mask);
        s->layer->GetSelection()->SetNewSelection(s->layer->GetGraphicalObject(0));
        s->pane.SetContent(s->layer);
        s->toolPane = std::make_unique<BenchToolPane>(&s->pane);
        s->toolPane->toData = GetLayerPlaneMatrix(s->layer, 0);
        SetToolPaneProvider([p = s.get()](VxPane* pane) -> ToolPane* {
            return pane == &p->pane ? p->toolPane.get() : nullptr;
        });
        return s;
    }();
    return *scene;
}

void ReportMemory(benchmark::State& state)
{
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
    state.counters["rss_MiB"] = bench::StatusMiB("VmRSS:");
}

// A stroke of 60 reports across the selection's middle, over the disc, the ellipse (locked)
// and the ground.
std::vector<VxPoint<long>> AcrossPath(long y)
{
    std::vector<VxPoint<long>> path;
    for (int k = 1; k <= 59; ++k)
        path.emplace_back(100 + (550 * k) / 59, y);
    return path;
}

bool Click(Tool* tool, VxPoint<long> start, std::vector<VxPoint<long>> path)
{
    Scene& s = GetScene();
    tool->SetToolPane(&s.pane);
    s.toolPane->path = std::move(path);
    return tool->DoClick(VxWidgets::Point{int32_t(start.x), int32_t(start.y)}, &s.pane, false);
}

void BM_BrushEvent(benchmark::State& state)
{
    Scene& s = GetScene();
    ProbeBrush brush;
    std::vector<double> all;
    double strokeSeconds = 0, pressSeconds = 0, worstMove = 0;
    for (auto _ : state) {
        s.toolPane->eventSeconds.clear();
        const auto t0 = std::chrono::steady_clock::now();
        if (!Click(&brush, {100, 250}, AcrossPath(250)))
            state.SkipWithError("stroke refused");
        strokeSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        all.insert(all.end(), s.toolPane->eventSeconds.begin(), s.toolPane->eventSeconds.end());
        if (!s.toolPane->eventSeconds.empty()) {
            pressSeconds += s.toolPane->eventSeconds.front();
            for (size_t i = 1; i < s.toolPane->eventSeconds.size(); ++i)
                worstMove = std::max(worstMove, s.toolPane->eventSeconds[i]);
        }
    }
    double sum = 0, worst = 0;
    for (double t : all) {
        sum += t;
        worst = std::max(worst, t);
    }
    state.counters["event_mean_ms"] = 1e3 * sum / double(std::max<size_t>(1, all.size()));
    state.counters["event_max_ms"] = 1e3 * worst;
    state.counters["press_mean_ms"] =
        1e3 * pressSeconds / double(std::max<int64_t>(1, state.iterations()));
    state.counters["move_max_ms"] = 1e3 * worstMove;
    state.counters["events"] = double(all.size());
    // What a stroke costs besides its reports: the masks made at the press, the other
    // sketch cleared and uploaded whole at the release.
    state.counters["stroke_overhead_ms"] =
        1e3 * (strokeSeconds - sum) / double(std::max<int64_t>(1, state.iterations()));
    ReportMemory(state);
}

// The segmentation benchmark's stroke on the disc: w / 20 long either side of its centre,
// h / 500 thick, here drawn with the 56-pixel brush.
constexpr long kDiscY = kHeight / 2 / 8;
constexpr long kDiscLeft = (long(0.33 * kWidth) - kWidth / 20) / 8;
constexpr long kDiscRight = (long(0.33 * kWidth) + kWidth / 20) / 8;

void BM_SeparationStroke(benchmark::State& state)
{
    Scene& s = GetScene();
    CoarseMattingTool tool;
    std::ostringstream counts;
    auto* old = std::cout.rdbuf(counts.rdbuf());
    for (auto _ : state) {
        if (!Click(&tool, {kDiscLeft, kDiscY}, {{kDiscRight, kDiscY}}))
            state.SkipWithError("stroke refused");
        state.PauseTiming();
        if (s.doc->CanUndo())
            s.doc->Undo();
        state.ResumeTiming();
    }
    std::cout.rdbuf(old);
    ReportMemory(state);
}

void BM_SegmentationReference(benchmark::State& state)
{
    using Picture = VxBaseImage<RgbPix<short>>;
    using Labels = VxBaseImage<IntensityPix<unsigned char>>;
    using Seg = Segmentation<Picture>;
    Scene& s = GetScene();
    const auto& pyramid = s.layer->GetPyramid();
    const long x0 = kDiscLeft * 8, x1 = kDiscRight * 8, y0 = kDiscY * 8 - 28, y1 = kDiscY * 8 + 28;
    Labels labels(kWidth, kHeight, 64);
    ScribbleImage grown(kWidth, kHeight, 64);
    Labels scribble(kWidth, kHeight, 64);
    for (auto _ : state) {
        state.PauseTiming();
        labels.Fill(IntensityPix<unsigned char>{4});
        grown.Fill(IntensityPix<short>{0});
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x) {
                grown.GetInnerRow(int32_t(y))[x].v = 255;
                labels.GetInnerRow(int32_t(y))[x].v = 1;
            }
        scribble.Fill(IntensityPix<unsigned char>{Seg::SCRIBBLE_KEEP});
        state.ResumeTiming();
        const VxRect<int> r = expandScribblesGenereous_(grown, pyramid, 0.907f);
        for (int y = r.top; y < r.bottom; ++y) {
            const auto* g = grown.GetInnerRow(y);
            auto* d = scribble.GetInnerRow(y);
            const auto* l = labels.GetInnerRow(y);
            for (int x = r.left; x < r.right; ++x)
                if (g[x].v && l[x].v != 1)
                    d[x].v = Seg::SCRIBBLE_DECIDE;
        }
        Seg seg;
        seg.DoSegmentation(pyramid, labels, scribble, 1);
    }
    ReportMemory(state);
}

// A band through the lower left quarter, on the ground's unlocked half and the disc.
std::vector<VxPoint<long>> LargeRegionPath()
{
    std::vector<VxPoint<long>> path;
    for (int k = 1; k <= 40; ++k)
        path.emplace_back(80 + (300 * k) / 40, 260 + (k % 2 ? 0 : 160));
    return path;
}

template <class Brush>
void BrushOverRegion(benchmark::State& state)
{
    Scene& s = GetScene();
    Brush tool;
    for (auto _ : state) {
        if (!Click(&tool, {80, 260}, LargeRegionPath()))
            state.SkipWithError("stroke refused");
        state.PauseTiming();
        s.doc->Undo();
        state.ResumeTiming();
    }
    ReportMemory(state);
}

void BM_AddPixels(benchmark::State& state)
{
    BrushOverRegion<AddPixelsToLayerTool>(state);
}

void BM_RemovePixels(benchmark::State& state)
{
    BrushOverRegion<RemovePixelsTool>(state);
}

void BM_Knife(benchmark::State& state)
{
    Scene& s = GetScene();
    // The lasso shows its cursors while it tracks, which needs the GUI application.
    static int argc = 1;
    static char name[] = "bench_tools_brushes";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app(
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv));
    KnifeTool knife;
    for (auto _ : state) {
        if (!Click(&knife, {80, 260}, {{380, 260}, {380, 480}, {80, 480}}))
            state.SkipWithError("outline refused");
        state.PauseTiming();
        if (s.doc->CanUndo())
            s.doc->Undo();
        state.ResumeTiming();
    }
    ReportMemory(state);
}

BENCHMARK(BM_BrushEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SeparationStroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SegmentationReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddPixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RemovePixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Knife)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
