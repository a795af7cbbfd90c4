// Labels and draw order of a 24 MP 2D-to-3D layer with 2, 5 and 10 sub-layers, and the hole
// band at half-widths 6 and 60. Each run also reports the peak resident memory it reached
// (the peak is reset once the inputs are made; inputs_MiB is the memory at that point), in
// MiB. References measured in the same run:
// one pass that reads every alpha and writes the labels (the least a label pass can cost),
// and the band grown by the general element dilation.

#include "depth/DepthFunctors.h"
#include "depth/DepthTraversal.h"
#include "depth/HoleEdges.h"
#include "depth/LayersGraph.h"
#include "image/BinaryVxBaseImage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kW = 6000;
constexpr int kH = 4000;
constexpr int kMapW = 512;
constexpr int kMapH = 341;

double PeakRssMiB()
{
    return bench::StatusMiB("VmHWM:");
}

// The resident memory once the inputs are made: the peak less this is what the work itself
// needs. Run one benchmark per process for a peak of its own (freed inputs of an earlier
// benchmark may stay in the heap).
double SetupRssMiB()
{
    return bench::StatusMiB("VmRSS:");
}

struct Layer
{
    std::vector<std::shared_ptr<const VxImage>> alphas;
    DepthMapList maps;
};

// Sub-layer i holds a disc whose centre walks across the picture, over a tilted plane of
// depth that crosses its neighbours' planes: boundaries everywhere and refined cells along
// the crossings. The back-most sub-layer holds everything.
Layer MakeLayer(int n)
{
    Layer layer;
    for (int i = 0; i < n; ++i) {
        auto alpha = std::make_shared<VxImage>(VxSize<long>(kW, kH), ImageModel::ms_GRAY, 4);
        alpha->Clear(i == 0 ? 255 : 0);
        if (i > 0) {
            const double cx = kW * (0.1 + 0.8 * (i - 1) / std::max(1, n - 2));
            const double cy = kH * (0.3 + 0.4 * ((i % 2) ? 1 : 0));
            const double r = kH * 0.35;
            for (int y = 0; y < kH; ++y) {
                unsigned char* row = alpha->GetRow(y);
                for (int x = 0; x < kW; ++x) {
                    const double d = std::hypot(x - cx, y - cy);
                    row[x] = d < r ? 255 : (d < r + 3 ? 100 : 0);
                }
            }
        }
        layer.alphas.push_back(alpha);
        auto map = std::make_shared<DepthMap>(kMapW, kMapH, 1);
        for (int y = -1; y <= kMapH; ++y)
            for (int x = -1; x <= kMapW; ++x) {
                const int cx = std::clamp(x, 0, kMapW - 1);
                const int cy = std::clamp(y, 0, kMapH - 1);
                map->Pixel(x, y).v = static_cast<float>(i) +
                                     0.004f * static_cast<float>((i % 2 ? cx : kMapW - cx)) +
                                     0.001f * static_cast<float>(cy) - 1.0f;
            }
        layer.maps.push_back(map);
    }
    return layer;
}

void BM_LabelsAndOrder(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const Layer layer = MakeLayer(n);
    LabelImage labels(kW, kH, 0);
    const VxPoint<double> scale(double(kW) / kMapW, double(kH) / kMapH);
    const VxPoint<double> toMap(double(kMapW) / kW, double(kMapH) / kH);
    bench::ResetPeakRss();
    const double setup = SetupRssMiB();
    std::vector<int> order;
    for (auto _ : state) {
        MattingDepthTraversalFunctor functor(n, layer.alphas, labels);
        TraverseDepthMaps(layer.maps, n, scale, VxRect<long>(0, 0, kW, kH), functor, nullptr,
                          false);
        order = ComputeDrawOrder(labels, layer.maps, toMap);
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["inputs_MiB"] = setup;
    state.counters["MPix/s"] =
        benchmark::Counter(double(kW) * kH * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LabelsOnly(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const Layer layer = MakeLayer(n);
    LabelImage labels(kW, kH, 0);
    bench::ResetPeakRss();
    const double setup = SetupRssMiB();
    for (auto _ : state) {
        MattingDepthTraversalFunctor functor(n, layer.alphas, labels);
        TraverseDepthMaps(layer.maps, n, VxPoint<double>(double(kW) / kMapW, double(kH) / kMapH),
                          VxRect<long>(0, 0, kW, kH), functor, nullptr, false);
        benchmark::DoNotOptimize(labels.GetAlignedStart());
    }
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["inputs_MiB"] = setup;
}

// The least a label pass can cost: every alpha read once, the labels written once.
void BM_ReferenceAlphaPass(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const Layer layer = MakeLayer(n);
    LabelImage labels(kW, kH, 0);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            IntensityPix<unsigned char>* out = labels.GetRow(y);
            for (int x = 0; x < kW; ++x) {
                unsigned char label = static_cast<unsigned char>(n);
                for (int i = n - 1; i > 0; --i)
                    if (layer.alphas[static_cast<size_t>(i)]->GetRow(y)[x] >= 128) {
                        label = static_cast<unsigned char>(i + 1);
                        break;
                    }
                out[x].v = label;
            }
        }
        benchmark::DoNotOptimize(labels.GetAlignedStart());
    }
}

std::shared_ptr<VxImage> BandAlpha()
{
    auto alpha = std::make_shared<VxImage>(VxSize<long>(kW, kH), ImageModel::ms_GRAY, 4);
    for (int y = 0; y < kH; ++y) {
        unsigned char* row = alpha->GetRow(y);
        for (int x = 0; x < kW; ++x)
            row[x] = std::hypot(x - kW * 0.5, y - kH * 0.5) < kH * 0.3 ? 255 : 0;
    }
    return alpha;
}

void BM_HoleEdgeBand(benchmark::State& state)
{
    const int b = static_cast<int>(state.range(0));
    const auto alpha = BandAlpha();
    bench::ResetPeakRss();
    const double setup = SetupRssMiB();
    for (auto _ : state) {
        auto band = BuildHoleEdgeBand(*alpha, b);
        benchmark::DoNotOptimize(band->GetOrigin());
    }
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["inputs_MiB"] = setup;
}

// The same band through the general element dilation (coverage with a border of b + 3).
void BM_ReferenceElementDilation(benchmark::State& state)
{
    const int b = static_cast<int>(state.range(0));
    const auto alpha = BandAlpha();
    bench::ResetPeakRss();
    const double setup = SetupRssMiB();
    for (auto _ : state) {
        BinaryVxBaseImage::ByteMask coverage(kW, kH, b + 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                coverage(x, y).v = alpha->GetRow(y)[x] >= 2;
        BinaryVxBaseImage::ByteMask element(2 * b + 3, 2, 64);
        element.Fill(IntensityPix<unsigned char>{0});
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2 * b + 3; ++x)
                element(x, y).v = 1;
        element.SetOrigin(b + 2, 0);
        auto dilated = BinaryVxBaseImage::dilate(coverage, element);
        benchmark::DoNotOptimize(dilated.GetAlignedStart());
    }
    state.counters["peak_MiB"] = PeakRssMiB();
    state.counters["inputs_MiB"] = setup;
}

} // namespace

BENCHMARK(BM_ReferenceAlphaPass)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsOnly)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LabelsAndOrder)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_HoleEdgeBand)->Arg(6)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceElementDilation)
    ->Arg(6)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
