// Pyramids and integral images of a 24-megapixel picture (6000 × 4000): the segmentation
// pyramid of a layer (short RGB, filtered, level 0 shared), the inpainting's byte and float
// pyramids, and summed-area tables of a byte mask and of a float image.
//
// Counters: peak_rss_MiB is the process's peak resident size so far (run one benchmark per
// process, with --benchmark_filter, for a figure of that benchmark alone); buffers_MiB is what
// the benchmark's own images hold.

#include "BenchSupport.h"
#include "image/IntegralImage.h"
#include "image/VxBaseImagePyramid.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kBorder = 64;

template <typename Image>
double MiB(const Image& image)
{
    return static_cast<double>(image.GetSize()) * sizeof(typename Image::PixelType) /
           (1024.0 * 1024.0);
}

// A picture with structure in every channel, so that no pass sees constant rows.
template <typename P>
VxBaseImage<P> Picture()
{
    VxBaseImage<P> image(kWidth, kHeight, kBorder);
    for (int y = 0; y < kHeight; ++y) {
        P* row = image.GetRow(y);
        for (int x = 0; x < kWidth; ++x) {
            int c = 0;
            for (auto member : P::Channels())
                row[x].*member =
                    static_cast<typename P::ElemType>((x * 7 + y * 3 + 50 * c++) & 0xFF);
        }
    }
    return image;
}

template <typename P>
void BM_Pyramid(benchmark::State& state)
{
    using Image = VxBaseImage<P>;
    const Image picture = Picture<P>();
    const int levels = GetNumPyrLevs(VxSize<int>(kWidth, kHeight));
    VxBaseImagePyramid<Image> pyramid;
    pyramid.Init(VxSize<int>(kWidth, kHeight), levels, kBorder);
    const bool copy = state.range(0) != 0;
    // fresh: a new pyramid every time, as when a layer first gets its picture (the levels'
    // pages are touched for the first time); else the same pyramid is refilled.
    const bool fresh = state.range(1) != 0;
    for (auto _ : state) {
        if (fresh)
            pyramid.Init(VxSize<int>(kWidth, kHeight), levels, kBorder);
        pyramid.UpdateFromImage(picture, true, copy);
        benchmark::DoNotOptimize(pyramid[levels - 1].GetOriginPix());
    }
    double buffers = MiB(picture);
    for (int i = copy ? 0 : 1; i < levels; ++i)
        buffers += MiB(pyramid[i]);
    state.counters["levels"] = levels;
    state.counters["buffers_MiB"] = buffers;
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
    state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

template <typename S, typename T>
void BM_Integral(benchmark::State& state)
{
    const S picture = Picture<typename S::PixelType>();
    IntegralImage<S, T> table;
    for (auto _ : state) {
        table.Init(picture, nullptr);
        benchmark::DoNotOptimize(table.SumBlock(9, 9, kWidth - 9, kHeight - 9));
    }
    state.counters["buffers_MiB"] = MiB(picture) + MiB(static_cast<const T&>(table));
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth + 2 * kBorder) * (kHeight + 2 * kBorder) / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate);
}

// Block statistics as the patch search uses them: one 9 × 9 sum per pixel.
void BM_SumBlocks(benchmark::State& state)
{
    using ByteImage = VxBaseImage<IntensityPix<unsigned char>>;
    using FloatImage = VxBaseImage<IntensityPix<float>>;
    const ByteImage picture = Picture<IntensityPix<unsigned char>>();
    const IntegralImage<ByteImage, FloatImage> table(picture);
    FloatImage sums(kWidth, kHeight, kBorder);
    for (auto _ : state)
        benchmark::DoNotOptimize(table.SumBlocks(9, 9, &sums).GetOriginPix());
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
    state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

using Byte = IntensityPix<unsigned char>;
using Float = IntensityPix<float>;

BENCHMARK_TEMPLATE(BM_Pyramid, RgbPix<short>)
    ->Name("pyramid/short_rgb")
    ->ArgsProduct({{0}, {0, 1}})
    ->ArgNames({"copy", "fresh"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Pyramid, Byte)
    ->Name("pyramid/byte")
    ->ArgsProduct({{1}, {0, 1}})
    ->ArgNames({"copy", "fresh"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Pyramid, Float)
    ->Name("pyramid/float")
    ->ArgsProduct({{1}, {0, 1}})
    ->ArgNames({"copy", "fresh"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Pyramid, RgbPix<float>)
    ->Name("pyramid/rgb_float")
    ->ArgsProduct({{1}, {0, 1}})
    ->ArgNames({"copy", "fresh"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Integral, VxBaseImage<Byte>, VxBaseImage<IntensityPix<long>>)
    ->Name("integral/byte_to_int32")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Integral, VxBaseImage<Float>, VxBaseImage<Float>)
    ->Name("integral/float")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumBlocks)->Name("integral/sum_blocks_9x9")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
