// Rendering a 24-megapixel picture (6000 × 4000) through VxImage::TransformTo: to a screen of
// 1920 × 1280 (one halving, then sampling at 0.64) and to half size (one halving, then whole
// rows copied), plus the colour conversion of the same picture from RGB to CMYK row by row
// through the default profiles.
//
// Counter MP/s: megapixels of the source picture per second.

#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "foundation/VxMatrix3x3.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The models are function-local statics, so the returned reference stays valid until exit. Callers
// that need a changed model copy it first, as BM_RowsRGBToCMYK does.
const ImageModel& Model(bool alpha)
{
    static const ImageModel rgb(ImageModel::kRGB, ImageModel::kNoAlpha);
    static const ImageModel rgba(ImageModel::kRGB, ImageModel::kAlphaLast);
    return alpha ? rgba : rgb;
}

// A picture with structure in every channel.
VxImage& Picture(bool alpha)
{
    // One picture per alpha choice, filled on the first request and then shared by the benchmarks
    // that follow. Treat it as read-only: a change made by one benchmark would be seen by the
    // next.
    static std::unique_ptr<VxImage> images[2];
    std::unique_ptr<VxImage>& image = images[alpha ? 1 : 0];
    if (!image) {
        image = std::make_unique<VxImage>(VxSize<long>(kWidth, kHeight), Model(alpha), 4);
        // Bytes per pixel, taken from the model so that one loop serves both the layout with alpha
        // and the one without.
        const int ps = Model(alpha).GetWidthInBytes(1);
        for (int y = 0; y < kHeight; ++y) {
            unsigned char* p = image->GetRow(y);
            for (int x = 0; x < kWidth; ++x, p += ps) {
                // The casts keep the low eight bits: x = 100, y = 10 gives 710, stored as 198. The
                // third channel can go below zero, and -1 is stored as 255.
                p[0] = static_cast<unsigned char>(x * 7 + y);
                p[1] = static_cast<unsigned char>((x ^ y) * 3);
                p[2] = static_cast<unsigned char>(y * 5 - x);
                // Alpha runs from 200 to 231, so no pixel is fully opaque or fully transparent.
                if (alpha)
                    p[3] = static_cast<unsigned char>(200 + (x & 31));
            }
        }
    }
    return *image;
}

void SetRate(benchmark::State& state)
{
    // Call this after the timing loop, when iterations() is final. It counts source pixels
    // whatever the destination size: 10 iterations are 240 megapixels, and over 2 seconds that
    // gives 120 MP/s.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight *
                                                    static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void Render(benchmark::State& state, int width, int height, bool nearest, bool alpha)
{
    // Source and destination are both ready before the loop, so neither filling nor allocating is
    // timed.
    VxImage& source = Picture(alpha);
    VxImage destination(VxSize<long>(width, height), Model(alpha), 0);
    VxMatrix3x3 m;
    // For 1920 × 1280 both factors are 0.32, which one halving turns into the remaining 0.64.
    m.Scale(double(width) / kWidth, double(height) / kHeight, false);
    for (auto _ : state) {
        source.TransformTo(&destination, m, VxRect<long>(0, 0, width, height), -1, nearest, true);
        benchmark::DoNotOptimize(destination.GetOrigin());
    }
    SetRate(state);
}

void BM_TransformToScreenBilinear(benchmark::State& state)
{
    Render(state, 1920, 1280, false, false);
}
BENCHMARK(BM_TransformToScreenBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransformToScreenNearest(benchmark::State& state)
{
    Render(state, 1920, 1280, true, false);
}
BENCHMARK(BM_TransformToScreenNearest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransformToScreenBilinearAlpha(benchmark::State& state)
{
    Render(state, 1920, 1280, false, true);
}
BENCHMARK(BM_TransformToScreenBilinearAlpha)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransformToHalf(benchmark::State& state)
{
    // 3000 × 2000 is a factor of exactly 0.5 both ways, so nothing is left to sample after the
    // halving.
    Render(state, kWidth / 2, kHeight / 2, false, false);
}
BENCHMARK(BM_TransformToHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RowsRGBToCMYK(benchmark::State& state)
{
    VxImage& source = Picture(false);
    auto* manager = VxColorProfileManager::GetInstance();
    // A copy, because setting a profile on the shared static model would change it for the other
    // benchmarks too.
    ImageModel from = Model(false);
    from.SetColorProfile(manager->GetDefaultRGBProfile());
    ImageModel to(ImageModel::kCMYK, ImageModel::kNoAlpha);
    to.SetColorProfile(manager->GetDefaultCMYKProfile());
    auto transform = manager->GetTransform(from, to);
    // Four bytes per CMYK pixel, 24000 for the row. Each converted row overwrites the one before,
    // so the source picture stays as it is.
    std::vector<unsigned char> row(size_t(kWidth) * 4);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            transform->DoTransform(source.GetRow(y), row.data(), kWidth, false);
        benchmark::DoNotOptimize(row.data());
    }
    SetRate(state);
}
BENCHMARK(BM_RowsRGBToCMYK)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
