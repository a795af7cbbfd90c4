// Simplifying the mesh of a 512 × 512 depth map (the largest a depth surface holds): the time of
// Optimize over full grids, and the triangles left, for maps of increasing detail. The reference
// in the same run is rebuilding the full grids of the whole map (what every depth edit costs
// before the mesh is simplified again).
//
// Counters: triangles is the count after the run's operation (the full grid: 2 per cell plus the
// border cells); full_grid_triangles the count before simplifying.

#include "depth/DepthSurface.h"
#include "depth/SurfacePatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr long kSide = 512;

enum MapKind
{
    kFlat = 0,
    kRamp = 1,
    kHills = 2,
    kSpikes = 3,
    kNoise = 4
};

const char* Name(int kind)
{
    static const char* const names[] = {"flat", "ramp", "hills", "spikes", "noise"};
    return names[kind];
}

float DepthFor(int kind, long x, long y, std::mt19937& random)
{
    switch (kind) {
    case kRamp:
        return 0.002f * static_cast<float>(x) - 0.001f * static_cast<float>(y);
    case kHills: {
        // Smooth bumps: curved everywhere, so only small cells stay flat.
        const double dx = (x - 200.0) / 90.0;
        const double dy = (y - 300.0) / 120.0;
        const double ex = (x - 400.0) / 60.0;
        const double ey = (y - 120.0) / 70.0;
        return static_cast<float>(1.5 * std::exp(-(dx * dx + dy * dy)) -
                                  0.8 * std::exp(-(ex * ex + ey * ey)));
    }
    case kSpikes:
        return (random() % 4096) == 0 ? 1.0f : 0.0f;
    case kNoise:
        return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
    default:
        return 0.0f;
    }
}

std::unique_ptr<SurfaceObject> MakeSurface(int kind)
{
    std::unique_ptr<SurfaceObject> surface(new SurfaceObject());
    surface->SetDepthMap(VxSize<long>(kSide, kSide));
    std::mt19937 random(7);
    {
        auto map = surface->GetDepthMap(false);
        for (long y = 0; y < kSide; ++y)
            for (long x = 0; x < kSide; ++x)
                map->Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)).v =
                    DepthFor(kind, x, y, random);
    }
    return surface;
}

long Triangles(const SurfaceObject& surface)
{
    long count = 0;
    for (const auto& patch : surface.GetPatches())
        count += patch->GetIndexCount() / 3;
    return count;
}

void BM_Optimize(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    auto surface = MakeSurface(kind);
    const VxRect<long> all(0, 0, kSide, kSide);
    long grid = 0;
    for (auto _ : state) {
        state.PauseTiming();
        surface->DepthMapUpdated(all);
        grid = Triangles(*surface);
        state.ResumeTiming();
        surface->Optimize();
    }
    state.SetLabel(Name(kind));
    state.counters["triangles"] = static_cast<double>(Triangles(*surface));
    state.counters["full_grid_triangles"] = static_cast<double>(grid);
}

void BM_FullGrid(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    auto surface = MakeSurface(kind);
    const VxRect<long> all(0, 0, kSide, kSide);
    for (auto _ : state)
        surface->DepthMapUpdated(all);
    state.SetLabel(Name(kind));
    state.counters["triangles"] = static_cast<double>(Triangles(*surface));
}

BENCHMARK(BM_Optimize)->DenseRange(kFlat, kNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullGrid)->Arg(kHills)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
