// One drag step of the depth tools on a 512 x 512 depth map: the sub-layer of a 512 x 512
// 2D-to-3D layer shown in a 1600 x 1000 offscreen view. A step is what the tracking loop does
// for one reported mouse position: the map laid afresh from the press-time copy, the surface
// patches under the change rebuilt, and the view redrawn (finished with glFinish). The step is
// timed whole; the rebuild and the redraw are also timed alone in the same run, and the map
// rewrite is what is left. Move and plane rewrite the whole map at every step; the brush lays
// the stamps of a 20-pixel move with a 31-pixel brush.
//
// Needs a GL platform (offscreen: QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless).

#include "DepthBenchSupport.h"
#include "../tests/tools/gl/FixedViewToolPane.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/LenticularImage.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "serialization/XmlSerStream.h"
#include "tools/DepthBrushControlsPanel.h"
#include "tools/DepthBrushTools.h"
#include "tools/DepthMoveTool.h"
#include "tools/DepthPlaneTool.h"
#include "tools/ToolPane.h"
#include "ui/VxPane.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr long kSide = 512;
constexpr long kViewW = 1600;
constexpr long kViewH = 1000;

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of every thread of the process (the GL driver's included), in milliseconds: on a
// machine shared with other work it varies far less than the wall clock.
double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::unique_ptr<VxImage> Picture(int seed)
{
    auto image = std::make_unique<VxImage>(VxSize<long>(kSide, kSide), ImageModel::ms_RGB, 4);
    image->Clear(0);
    for (int32_t y = 0; y < kSide; ++y) {
        unsigned char* row = image->GetRow(y);
        for (int64_t i = 0; i < kSide * 3; ++i)
            row[i] = static_cast<unsigned char>((i * 7 + y * 3 + seed) & 0xff);
    }
    return image;
}

// The view: the layer drawn in 3-D into a 1600 x 1000 buffer at every redraw.
class BenchPane : public VxPane
{
public:
    BenchPane() : VxPane(nullptr, 0, 0, 0), context(new VxOpenGLContext(true))
    {
        m_paneRect = VxRect<long>(0, 0, kViewW, kViewH);
        context->SetCurrent();
        context->SetPBuffer(VxSize<long>(kViewW, kViewH));
        // The layering window's depth view: sub-layers in 3-D with the depth test.
        context->SetModeBit(32, true);
        context->SetModeBit(1, true);
    }
    void RefreshPane() override {}
    void RedrawPane() override
    {
        const auto start = std::chrono::steady_clock::now();
        Draw();
        redrawTime += std::chrono::steady_clock::now() - start;
    }
    void Draw()
    {
        context->SetCurrent();
        glViewport(0, 0, kViewW, kViewH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const VxCube<double> box = GetContent()->GetRelativeBoundingCube(0);
        const double w = box.right - box.left;
        glOrtho(box.left - w * 0.3, box.right + w * 0.3, box.bottom, box.top, -100, 100);
        context->ProjectionMatrixChanged();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        GetContent()->Draw(context.get(), 0);
        glFinish();
    }
    std::unique_ptr<VxOpenGLContext> context;
    std::chrono::steady_clock::duration redrawTime{};
};

enum class Camera
{
    kFront,
    kSide
};

// A fixed camera over the map (pane pixels 1:1 with map pixels from the front; from the side
// pane x is depth, 1/256 a pixel) that runs the benchmark's steps inside the drag.
class BenchToolPane : public tooltest::FixedViewToolPane, public DepthToolView
{
public:
    using FixedViewToolPane::FixedViewToolPane;
    int GetPaneMode() override { return DepthTool::kDepthPaneMode; }
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        return VxPoint3d<double>(double(p.x), double(p.y), 0);
    }
    bool ProjectFromLastFrame(const VxPoint3d<double>&, VxPoint<double>&) override { return false; }
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t,
                   const VxRect<long>*) override
    {
        MouseTracker::TrackCallBackInfo info;
        info.userData = this;
        MouseTracker::TrackKeysDownInfo keys;
        trackable->TrackedMouseMoved(start, MouseTracker::kTrackPress, nullptr, &info, keys);
        camera = dragCamera;
        VxPoint<long> last = start;
        if (state) {
            bool flip = false;
            auto* pane = static_cast<BenchPane*>(GetPane());
            pane->redrawTime = {};
            int64_t steps = 0;
            const double cpuStart = ProcessCpuMs();
            const auto start = std::chrono::steady_clock::now();
            for (auto _ : *state) {
                last = flip ? stepA : stepB;
                flip = !flip;
                trackable->TrackedMouseMoved(last, MouseTracker::kTrackMove, nullptr, &info, keys);
                ++steps;
            }
            const auto total = std::chrono::steady_clock::now() - start;
            if (steps > 0) {
                // What the tool itself does in a step: the map rewrite and the surface rebuild.
                (*state).counters["tool_part_ms"] = Ms(total - pane->redrawTime) / double(steps);
                (*state).counters["redraw_part_ms"] = Ms(pane->redrawTime) / double(steps);
                (*state).counters["cpu_all_threads_ms"] =
                    (ProcessCpuMs() - cpuStart) / double(steps);
            }
        } else {
            for (const auto& p : path) {
                trackable->TrackedMouseMoved(p, MouseTracker::kTrackMove, nullptr, &info, keys);
                last = p;
            }
        }
        trackable->TrackedMouseMoved(last, MouseTracker::kTrackEnd, nullptr, &info, keys);
        camera = Camera::kFront;
        return MouseTracker::kTrackResultReleased;
    }
    bool DepthRay(const VxPoint<double>& p, const VxMatrix4x4*, VxPoint3d<double>& n,
                  VxPoint3d<double>& f) override
    {
        if (camera == Camera::kFront) {
            n = surface->UniformToAntiProjected(VxPoint3d<double>(p.x / kSide, p.y / kSide, -1.5));
            f = surface->UniformToAntiProjected(VxPoint3d<double>(p.x / kSide, p.y / kSide, 1.5));
            return true;
        }
        const VxPoint3d<double> flat =
            surface->UniformToAntiProjected(VxPoint3d<double>(0.5, p.y / kSide, 0));
        const double z =
            surface->UniformToAntiProjected(VxPoint3d<double>(0.5, 0.5, (p.x - 256) / 256.0)).z;
        n = VxPoint3d<double>(flat.x - 1000, flat.y, z);
        f = VxPoint3d<double>(flat.x + 1000, flat.y, z);
        return true;
    }
    VxPoint3d<double> DepthBestNorm(const std::vector<VxPoint3d<double>>& candidates,
                                    const VxMatrix4x4*) override
    {
        const VxPoint3d<double> x(1, 0, 0);
        for (const auto& c : candidates)
            if (camera == Camera::kSide ? c.x != 0 : c.z != 0)
                return c;
        return camera == Camera::kSide ? x : candidates.front();
    }
    bool DepthProject(const VxPoint3d<double>& point, const VxMatrix4x4*,
                      VxPoint<double>& pane) override
    {
        const VxPoint3d<double> u = surface->AntiProjectedToUniform(point);
        pane = camera == Camera::kFront ? VxPoint<double>(u.x * kSide, u.y * kSide)
                                        : VxPoint<double>(256 + u.z * 256, u.y * kSide);
        return true;
    }

    SurfaceObject* surface = nullptr;
    benchmark::State* state = nullptr;
    Camera camera = Camera::kFront;
    Camera dragCamera = Camera::kFront;
    VxPoint<long> stepA, stepB;
    std::vector<VxPoint<long>> path;
};

// A brush of a fixed 31-pixel size with the panel's start values (Pull, strength 10, p = 1).
class BenchBrush : public DepthBrushTool
{
public:
    BenchBrush()
    {
        m_panel =
            std::make_shared<DepthBrushControlsPanel>(nullptr, VxRect<long>(0, 0, 860, 36), 220);
    }
    int GetBrushSize() override { return 31; }
};

struct Scene
{
    Scene()
    {
        bench::DepthBenchHome();
        std::vector<std::unique_ptr<VxImage>> images;
        images.push_back(Picture(1));
        images.push_back(Picture(2));
        images.push_back(Picture(3));
        std::vector<VxImage*> list{images[0].get(), images[1].get(), images[2].get()};
        std::vector<VxRect<long>> rects(3, VxRect<long>(0, 0, kSide, kSide));
        doc = new LenticularImage();
        doc->AddRef();
        doc->SetDimensions(10, 8, 2);
        doc->SetNumberOfViews(12);
        std::ostringstream steps;
        auto* old = std::cout.rdbuf(steps.rdbuf());
        layer = dynamic_cast<GraphicalObject2DTo3D*>(
            doc->Add2DTo3DLayer(list, rects, VxSize<double>(300, 300), L"bench.tif"));
        std::cout.rdbuf(old);
        if (!layer)
            return;
        layer->GetSelection()->SetNewSelection(layer->GetGraphicalObject(0));
        pane = std::make_unique<BenchPane>();
        pane->SetContent(layer);
        toolPane = std::make_unique<BenchToolPane>(pane.get());
        toolPane->surface = &layer->GetDepthObject(0)->GetSurface();
        // As the layering window leaves them: every surface's mesh simplified where it is flat.
        for (int i = 0; i < layer->GetNumberOfGraphicalObjects(); ++i)
            layer->GetDepthObject(i)->GetSurface().Optimize();
        SetToolPaneProvider(
            [this](VxPane* p) { return p == pane.get() ? toolPane.get() : nullptr; });
    }
    ~Scene()
    {
        SetToolPaneProvider(nullptr);
        if (pane)
            pane->SetContent(nullptr);
        pane.reset();
        doc->Release();
    }
    // The rebuild and the redraw alone, each averaged over a few runs.
    void TimeParts(benchmark::State& state)
    {
        SurfaceObject& surface = *toolPane->surface;
        constexpr int kRuns = 10;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i)
            surface.DepthMapUpdated(VxRect<long>(0, 0, kSide, kSide));
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i)
            pane->Draw();
        auto t2 = std::chrono::steady_clock::now();
        state.counters["rebuild_whole_map_ms"] = Ms(t1 - t0) / kRuns;
        state.counters["redraw_alone_ms"] = Ms(t2 - t1) / kRuns;
    }
    bool Click(Tool* tool, VxPoint<long> at)
    {
        tool->SetToolPane(pane.get());
        return tool->DoClick(VxWidgets::Point{int32_t(at.x), int32_t(at.y)}, pane.get(), false);
    }

    LenticularImage* doc = nullptr;
    GraphicalObject2DTo3D* layer = nullptr;
    std::unique_ptr<BenchPane> pane;
    std::unique_ptr<BenchToolPane> toolPane;
};

// Presses at press, then steps between a and b for as long as the benchmark runs, seen from
// the drag camera; then times the parts alone. Whether the press took.
bool TimedDrag(benchmark::State& state, Scene& scene, Tool* tool, VxPoint<long> press,
               VxPoint<long> a, VxPoint<long> b, Camera drag)
{
    scene.toolPane->dragCamera = drag;
    scene.toolPane->stepA = a;
    scene.toolPane->stepB = b;
    scene.toolPane->state = &state;
    const bool pressed = scene.Click(tool, press);
    scene.TimeParts(state);
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
    return pressed;
}

void BM_MoveStep(benchmark::State& state)
{
    Scene scene;
    if (!scene.layer)
        return state.SkipWithError("layer set-up failed");
    VxOpenGLMutex lock;
    DepthMoveTool tool;
    TimedDrag(state, scene, &tool, {256, 256}, {300, 256}, {310, 256}, Camera::kSide);
}
BENCHMARK(BM_MoveStep)->Unit(benchmark::kMillisecond);

void BM_BrushStep(benchmark::State& state)
{
    Scene scene;
    if (!scene.layer)
        return state.SkipWithError("layer set-up failed");
    VxOpenGLMutex lock;
    BenchBrush tool;
    TimedDrag(state, scene, &tool, {236, 256}, {236, 256}, {256, 256}, Camera::kFront);
}
BENCHMARK(BM_BrushStep)->Unit(benchmark::kMillisecond);

void BM_PlaneStep(benchmark::State& state)
{
    Scene scene;
    if (!scene.layer)
        return state.SkipWithError("layer set-up failed");
    VxOpenGLMutex lock;
    DepthPlaneTool tool;
    // The segment from the front, then handle B grabbed from the side and moved in depth.
    scene.toolPane->path = {VxPoint<long>(400, 256)};
    scene.Click(&tool, VxPoint<long>(100, 256));
    scene.toolPane->camera = Camera::kSide;
    if (!TimedDrag(state, scene, &tool, {256, 256}, {300, 256}, {310, 256}, Camera::kSide))
        state.SkipWithError("no handle under the press");
}
BENCHMARK(BM_PlaneStep)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
