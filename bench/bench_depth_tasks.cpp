// The worker side of the two layer tasks against the bare algorithm on the same input: fine
// matting of two sub-layers against two solves, and hole inpainting of one sub-layer against
// one fill. The difference is what the task adds (guidance and labels, visibility pass, masks,
// XOR differences). Peak memory is the process's high-water mark: run one benchmark per
// process (--benchmark_filter) to compare them.
//
// BM_FillHolesLayer is the whole Fill Holes step of a 3, 12 and 24 MP layer through the
// document (worker, undo records, texture upload), its undo and its redo, beside the bare fill
// of the same pixels. Needs a GL platform (offscreen: QT_QPA_PLATFORM=offscreen
// EGL_PLATFORM=surfaceless).

#include "algorithms/MattingMG.h"
#include "depth/DepthFunctors.h"
#include "depth/DepthObject.h"
#include "depth/DepthTasks.h"
#include "document/LenticularImage.h"
#include "document/VxSelection.h"

#include "BenchSupport.h"
#include "DepthBenchSupport.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

unsigned char Pattern(int x, int y, int size)
{
    return static_cast<unsigned char>((x < size / 2 ? 50 : 190) + 9 * ((x * 3 + y * 5) % 7));
}

// A square picture with a vertical edge in the middle; two sub-layers split at the edge, with
// a sketched band 16 pixels wide across it.
struct MattingInput
{
    explicit MattingInput(int size)
        : picture(size, size, 0), sketch(VxSize<long>(size, size), ImageModel::ms_GRAY, 0)
    {
        sketch.Clear(0);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const unsigned char v = Pattern(x, y, size);
                picture.GetRow(y)[x] =
                    RgbPix<short>{v, static_cast<short>(v / 2), static_cast<short>(255 - v)};
                if (x >= size / 2 - 8 && x < size / 2 + 8)
                    sketch.GetRow(y)[x] = 255;
            }
        job.picture = &picture;
        job.sketch = &sketch;
        job.size = ComputeMattingSolverSize(size, size);
        job.rect = VxRect<long>(0, 0, size, size);
        for (int k = 0; k < 2; ++k) {
            std::vector<unsigned char> alpha(static_cast<size_t>(size) * size);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    alpha[static_cast<size_t>(x + y * size)] = (x < size / 2) == (k == 0) ? 255 : 0;
            job.indices.push_back(k);
            job.alphas.push_back(std::move(alpha));
            job.subTasks.push_back(L"bench_matting_" + std::to_wstring(k));
        }
        job.rootTask = L"bench_matting";
    }
    FineMattingJob::ShortRgbImage picture;
    VxImage sketch;
    FineMattingJob job;
};

void BM_MattingTask(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    MattingInput input(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(input.job.Run());
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
}

void BM_MattingBareSolver(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    MattingInput input(size);
    const MattingSolverSize s = input.job.size;
    Tensor3dF guidance;
    guidance.set(size, size, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const RgbPix<short>& p = input.picture.GetRow(y)[x];
            guidance.at(x, y, 0) = p.r / 255.0f;
            guidance.at(x, y, 1) = p.g / 255.0f;
            guidance.at(x, y, 2) = p.b / 255.0f;
        }
    std::vector<std::vector<double>> labels;
    for (const auto& alpha : input.job.alphas) {
        std::vector<double> l(alpha.size());
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = *input.sketch.GetPixel(static_cast<int32_t>(i % static_cast<size_t>(size)),
                                          static_cast<int32_t>(i / static_cast<size_t>(size)))
                       ? 0.0
                       : 0.1 + alpha[i] / 255.0 * 0.9;
        labels.push_back(std::move(l));
    }
    std::vector<double> output(labels[0].size());
    for (auto _ : state) {
        MG solver;
        solver.set(size, size, 1, s.levels, 3);
        solver.setG(guidance);
        solver.m_numLevels = s.levels;
        for (auto& l : labels) {
            getVolColor(output.data(), l.data(), solver, 5, 1, nullptr, 0);
            benchmark::DoNotOptimize(output.data());
        }
    }
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
}

// A square RGB texture; sub-layer 0 is an opaque square in the middle, in front of sub-layer
// 1, which covers the rest and whose hidden square is to be filled.
struct InpaintInput
{
    explicit InpaintInput(int size)
    {
        const VxSize<long> sz(size, size);
        texture = boost::make_shared<VxImage>(sz, ImageModel::ms_RGB, 4);
        auto front = boost::make_shared<VxImage>(sz, ImageModel::ms_GRAY, 4);
        auto back = boost::make_shared<VxImage>(sz, ImageModel::ms_GRAY, 4);
        const int lo = size * 3 / 8, hi = size * 5 / 8;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const unsigned char v = Pattern(x, y, size);
                unsigned char* p = texture->GetPixel(x, y);
                p[0] = v;
                p[1] = static_cast<unsigned char>(v / 2);
                p[2] = static_cast<unsigned char>(255 - v);
                const bool inside = x >= lo && x < hi && y >= lo && y < hi;
                *front->GetPixel(x, y) = inside ? 255 : 0;
                *back->GetPixel(x, y) = inside ? 0 : 255;
            }
        job.mode = 1;
        job.n = 2;
        job.alphas = {front, back};
        job.textures = {nullptr, texture};
        for (const float depth : {0.5f, -0.5f}) {
            auto map = std::make_shared<DepthMap>(16, 16, 1);
            map->Fill(IntensityPix<float>{depth});
            job.depthMaps.push_back(map);
        }
        job.work = {1};
        job.mainTask = L"bench_main";
        job.prep1Task = L"bench_prep1";
        job.prep2Task = L"bench_prep2";
        job.fillTask = L"bench_fill";
        // The masks the task makes for this layer: source the visible background, target
        // its hidden square.
        source = std::make_unique<VxImage>(*back);
        target = std::make_unique<VxImage>(*front);
    }
    boost::shared_ptr<VxImage> texture;
    std::unique_ptr<VxImage> source, target;
    InpaintingJob job;
};

void BM_InpaintingTask(benchmark::State& state)
{
    InpaintInput input(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(input.job.Run());
    state.counters["window"] = InpaintingWindow(state.range(0) * state.range(0));
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
}

void BM_InpaintingBareFill(benchmark::State& state)
{
    const long size = state.range(0);
    InpaintInput input(static_cast<int>(size));
    for (auto _ : state) {
        VxImage picture(*input.texture);
        VxImage source(*input.source);
        VxImage target(*input.target);
        InpaintPatchCut<VxBaseImage<RgbPix<float>>> fill;
        benchmark::DoNotOptimize(fill.FillHole(picture, source, target,
                                               InpaintingWindow(size * size), 0, 3, 0.6f, 800.0f));
    }
    state.counters["window"] = InpaintingWindow(size * size);
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
}

VxSize<long> PhotoSize(int64_t megapixels)
{
    switch (megapixels) {
    case 3:
        return VxSize<long>(2000, 1500);
    case 12:
        return VxSize<long>(4000, 3000);
    default:
        return VxSize<long>(6000, 4000);
    }
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Fill Holes of the background behind a silhouette moved forward, as the user runs it:
// the layer's own entry (worker, undo records, texture update), then undo and redo; then the
// bare fill of the same pixels, with the masks the task's depth pass gives. One pass per size.
void BM_FillHolesLayer(benchmark::State& state)
{
    bench::DepthBenchHome();
    const VxSize<long> size = PhotoSize(state.range(0));
    std::unique_ptr<VxImage> photo = bench::TexturedPhoto(size);
    std::ostringstream quiet;
    auto* oldOut = std::cout.rdbuf(quiet.rdbuf());
    auto* oldErr = std::cerr.rdbuf(quiet.rdbuf());
    SetInpaintDiagnostics([](const std::string&) {});

    auto* doc = new LenticularImage();
    doc->AddRef();
    doc->SetDimensions(10, 8, 2);
    doc->SetNumberOfViews(12);
    auto* layer = dynamic_cast<GraphicalObject2DTo3D*>(
        doc->Add2DTo3DLayer({photo.get()}, {VxRect<long>(0, 0, size.width, size.height)},
                            VxSize<double>(300, 300), L"photo.tif"));
    // Sub-layer 1 is the silhouette, cut out of sub-layer 0 and moved forward; both show the
    // picture's texture, as after a separation.
    layer->CreateDepthObject(false, nullptr, nullptr);
    for (int i = 0; i < 2; ++i) {
        DepthObject* object = layer->GetDepthObject(i);
        {
            boost::shared_ptr<VxImage> alpha = object->GetAlpha().GetRef();
            for (long y = 0; y < size.height; ++y) {
                unsigned char* row = alpha->GetRow(static_cast<int32_t>(y));
                for (long x = 0; x < size.width; ++x)
                    row[x] = bench::InSilhouette(size, x, y) == (i == 1) ? 255 : 0;
            }
        }
        object->AlphaUpdated(VxRect<long>(0, 0, size.width, size.height));
        SurfaceObject& surface = object->GetSurface();
        surface.GetDepthMap(false)->Fill(IntensityPix<float>{i == 1 ? 0.5f : -0.5f});
        const VxSize<long> mapSize = surface.GetDepthMapSize();
        surface.DepthMapUpdated(VxRect<long>(0, 0, mapSize.width, mapSize.height));
    }
    layer->UpdateMultiLabelImage(nullptr);
    layer->GetSelection()->InsertGraphicalObject(layer->GetGraphicalObject(0), nullptr);

    // Each step starts once the writes to disk that the one before left to the background
    // thread are done, as they are by the time a user takes the next step.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::seconds(5)); };
    double appMs = 0, undoMs = 0, redoMs = 0, bareMs = 0;
    InpaintOutcome outcome;
    for (auto _ : state) {
        settle();
        auto start = std::chrono::steady_clock::now();
        layer->DoInpainting(1);
        appMs = MsSince(start);
        settle();
        start = std::chrono::steady_clock::now();
        doc->Undo();
        undoMs = MsSince(start);
        settle();
        start = std::chrono::steady_clock::now();
        doc->Redo();
        redoMs = MsSince(start);
        doc->Undo();

        // The bare fill: the masks of sub-layer 0 from the same depth pass, then the fill alone.
        const int n = layer->GetNumberOfGraphicalObjects();
        std::vector<std::shared_ptr<VxImage>> alphas, visible, cover;
        DepthMapList maps;
        for (int i = 0; i < n; ++i) {
            DepthObject* sub = layer->GetDepthObject(i);
            alphas.push_back(std::make_shared<VxImage>(*sub->GetAlpha().GetConstRef()));
            boost::shared_ptr<SurfaceObject::DepthMap> map = sub->GetSurface().GetDepthMap(true);
            maps.push_back(std::shared_ptr<const SurfaceObject::DepthMap>(
                map.get(), [map](const SurfaceObject::DepthMap*) mutable { map.reset(); }));
            visible.push_back(std::make_shared<VxImage>(*alphas.back()));
            cover.push_back(std::make_shared<VxImage>(*alphas.back()));
        }
        InpaintingDepthTraversalFunctor functor(n, alphas, cover, visible);
        TraverseDepthMaps(maps, n,
                          VxPoint<double>(double(size.width) / maps[0]->GetWidth(),
                                          double(size.height) / maps[0]->GetHeight()),
                          VxRect<long>(0, 0, size.width, size.height), functor, nullptr, false);
        VxImage source(*visible[0], VxRect<long>(0, 0, size.width, size.height),
                       ImageModel::ms_GRAY, 4);
        VxImage target(size, ImageModel::ms_GRAY, 4);
        for (int32_t y = 0; y < size.height; ++y) {
            const unsigned char* v = visible[0]->GetRow(y);
            const unsigned char* c = cover[0]->GetRow(y);
            unsigned char* t = target.GetRow(y);
            for (int32_t x = 0; x < size.width; ++x)
                t[x] = c[x] == 0 ? 0 : static_cast<unsigned char>(255 - v[x]);
        }
        VxImage filled(*photo, VxRect<long>(0, 0, size.width, size.height), photo->GetModel(), 4);
        alphas.clear();
        visible.clear();
        cover.clear();
        start = std::chrono::steady_clock::now();
        InpaintPatchCut<VxBaseImage<RgbPix<float>>> fill;
        fill.SetSearchThreads(0); // every usable core, as the task fills
        outcome = fill.FillHole(filled, source, target,
                                InpaintingWindow(size.width * size.height), 0, 3, 0.6f, 800.0f);
        bareMs = MsSince(start);
        state.SetIterationTime((appMs + undoMs + redoMs) / 1000.0);
    }
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    SetInpaintDiagnostics({});
    state.counters["MP"] = static_cast<double>(size.width * size.height) / 1e6;
    state.counters["hole_pct"] = 100.0 * static_cast<double>(outcome.total) /
                                 (800.0 * 800.0);
    state.counters["app_ms"] = appMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["app/bare"] = appMs / bareMs;
    state.counters["undo_ms"] = undoMs;
    state.counters["redo_ms"] = redoMs;
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
    doc->Release();
}

BENCHMARK(BM_MattingTask)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MattingBareSolver)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InpaintingTask)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InpaintingBareFill)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillHolesLayer)
    ->Arg(3)
    ->Arg(12)
    ->Arg(24)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
