// Inpainting: filling a hole of 5 % and of 15 % of an 800 x 800 textured RGB picture, the
// size the 2D-to-3D task fills at (window 50, 3 levels, k-means weight 0.6). Prints the time,
// the fill steps and the time per 10,000 missing pixels, with the block search on one thread
// and on four.
//
// BM_FillPhoto is the task's whole fill of a 24 MP photo (6000 x 4000, a silhouette of about
// 15 % to fill, the entry that fills a resampled copy of at most 800 pixels a side) on one
// thread and on two; run pinned to two cores (taskset -c 0,1) to compare them.

#include "algorithms/InpaintPatchCut.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using RgbF = VxBaseImage<RgbPix<float>>;
using Mask = VxBaseImage<IntensityPix<unsigned char>>;

constexpr int kSide = 800;

// Waves of several periods over cells of random colour: texture at every scale.
RgbF TexturePicture()
{
    RgbF image(kSide, kSide, 64);
    uint32_t state = 12345u;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) % 64u);
    };
    const int cells = kSide / 16;
    std::vector<RgbPix<float>> cell(static_cast<size_t>(cells) * cells);
    for (auto& c : cell)
        c = RgbPix<float>{next(), next(), next()};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float wave = 60.0f * std::sin(float(x) / 7.0f) * std::cos(float(y) / 11.0f) +
                               30.0f * std::sin(float(x + 2 * y) / 23.0f);
            const RgbPix<float>& c = cell[static_cast<size_t>(y / 16) * cells + x / 16];
            image.Pixel(x, y) = RgbPix<float>{std::floor(120.0f + wave + c.r),
                                              std::floor(110.0f + 0.8f * wave + c.g),
                                              std::floor(100.0f - 0.5f * wave + c.b)};
        }
    return image;
}

void BM_Fill(benchmark::State& state, double holeFraction, int searchThreads)
{
    const RgbF texture = TexturePicture();
    const int side = static_cast<int>(std::lround(std::sqrt(holeFraction * kSide * kSide)));
    const int at = (kSide - side) / 2;
    InpaintOutcome outcome;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        RgbF picture = texture.Clone();
        Mask known(kSide, kSide, 64);
        Mask target(kSide, kSide, 64);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool hole = x >= at && x < at + side && y >= at && y < at + side;
                known.Pixel(x, y).v = hole ? 0 : 1;
                target.Pixel(x, y).v = hole ? 1 : 0;
            }
        InpaintPatchCut<RgbF> fill;
        fill.SetSearchThreads(searchThreads);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        outcome = fill.FillHole(picture, known, target, 50, 0, 3, 0.6f);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(picture.GetOriginPix());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["missing_px"] = static_cast<double>(outcome.total);
    state.counters["steps"] = outcome.steps;
    state.counters["complete"] = outcome.status == InpaintOutcome::kComplete ? 1 : 0;
    state.counters["ms_per_10k_px"] =
        outcome.total > 0 ? seconds / runs * 1000.0 / (static_cast<double>(outcome.total) / 1e4)
                          : 0;
}

void BM_FillPhoto(benchmark::State& state, int threads)
{
    const VxSize<long> size(6000, 4000);
    const std::unique_ptr<VxImage> photo = bench::TexturedPhoto(size);
    VxImage source(size, ImageModel::ms_GRAY, 4);
    VxImage target(size, ImageModel::ms_GRAY, 4);
    SetInpaintDiagnostics([](const std::string&) {});
    InpaintOutcome outcome;
    for (auto _ : state) {
        state.PauseTiming();
        VxImage picture(*photo);
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x) {
                const bool hole = bench::InSilhouette(size, x, y);
                source.GetRow(y)[x] = hole ? 0 : 255;
                target.GetRow(y)[x] = hole ? 255 : 0;
            }
        InpaintPatchCut<RgbF> fill;
        fill.SetSearchThreads(threads);
        state.ResumeTiming();
        outcome = fill.FillHole(picture, source, target, 50, 0, 3, 0.6f, 800.0f);
        benchmark::DoNotOptimize(picture.GetRow(0));
    }
    SetInpaintDiagnostics({});
    state.counters["threads"] = threads;
    state.counters["complete"] = outcome.status == InpaintOutcome::kComplete ? 1 : 0;
    state.counters["steps"] = outcome.steps;
}

BENCHMARK_CAPTURE(BM_FillPhoto, one_thread, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FillPhoto, two_threads, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Fill, hole_5pct_one_thread, 0.05, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Fill, hole_5pct_four_threads, 0.05, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Fill, hole_15pct_one_thread, 0.15, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Fill, hole_15pct_four_threads, 0.15, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
