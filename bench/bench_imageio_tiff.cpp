// Reading a 24-megapixel RGB TIFF (6000 × 4000) uncompressed, LZW with the horizontal
// predictor and Deflate: our reader at scale 1 (rows straight into the new image) and 0.25
// (strips read and resampled into the target) beside libtiff's own scanline read of the same
// file, into one reused row buffer and into a fresh picture buffer of its own.
// The files are written once per compression with the program's TIFF writer (one row a strip)
// into a private temporary folder. Counter: MPix_per_s, megapixels of the file per second.

#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageFileWriterTiff.h"

#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long kWidth = 6000;
constexpr long kHeight = 4000;

std::string Folder()
{
    static const std::string folder = [] {
        std::string pattern = "/tmp/vx-bench-tiff-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return pattern;
    }();
    return folder;
}

std::string FileFor(TiffCompressionType compression)
{
    static std::map<int, std::string> files;
    auto it = files.find(compression);
    if (it != files.end())
        return it->second;
    const std::string path = Folder() + "/picture-" + std::to_string(compression) + ".tif";
    VxImage image(VxSize<long>(kWidth, kHeight), ImageModel::ms_RGB, 0);
    // A smooth picture with some texture, as photographs compress.
    for (long y = 0; y < kHeight; ++y) {
        unsigned char* row = image.GetRow(static_cast<int32_t>(y));
        for (long x = 0; x < kWidth; ++x) {
            row[3 * x] = static_cast<unsigned char>(x / 24 + ((x * y) & 7));
            row[3 * x + 1] = static_cast<unsigned char>(y / 16);
            row[3 * x + 2] = static_cast<unsigned char>((x + y) / 40 + (x & 3));
        }
    }
    ImageFileWriterTiff writer(FileLocation(VxCharConverter::StringToTString(path)));
    writer.m_compression = compression;
    writer.WriteImage(&image);
    files[compression] = path;
    return path;
}

void ReadWithReader(benchmark::State& state)
{
    const auto compression = static_cast<TiffCompressionType>(state.range(0));
    const double scale = state.range(1) / 100.0;
    const FileLocation file(VxCharConverter::StringToTString(FileFor(compression)));
    for (auto _ : state) {
        IMAGE_READERS_TYPES kind = kReaderTiff;
        SeqReaderCreationOptions options;
        std::unique_ptr<ImageFileReader> reader(
            ImageFileReader::CreateBestReader(options, file, 0, &kind));
        std::unique_ptr<VxImage> image(reader->AllocateAndReadVxImage(0, scale, scale, 0, 0, 0));
        benchmark::DoNotOptimize(image->GetOrigin());
    }
    state.counters["MPix_per_s"] = benchmark::Counter(
        double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The decode alone: rows into one image kept from iteration to iteration, whose pages are
// already in memory, beside libtiff's read into one reused row.
void ReadWithReaderIntoKeptImage(benchmark::State& state)
{
    const auto compression = static_cast<TiffCompressionType>(state.range(0));
    const FileLocation file(VxCharConverter::StringToTString(FileFor(compression)));
    VxImage image(VxSize<long>(kWidth, kHeight), ImageModel::ms_RGB, 0);
    image.Clear(0);
    for (auto _ : state) {
        IMAGE_READERS_TYPES kind = kReaderTiff;
        std::unique_ptr<ImageFileReader> reader(
            ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0, &kind));
        SeqReaderVxImageOutput target(&image, false);
        reader->GetNthFrame(0, &target, nullptr, nullptr);
        benchmark::DoNotOptimize(image.GetOrigin());
    }
    state.counters["MPix_per_s"] = benchmark::Counter(
        double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ReadWithLibtiff(benchmark::State& state)
{
    const auto compression = static_cast<TiffCompressionType>(state.range(0));
    const std::string path = FileFor(compression);
    // Our private tag would be reported as unknown on every open.
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < uint32_t(kHeight); ++y)
            TIFFReadScanline(tif, row.data(), y, 0);
        benchmark::DoNotOptimize(row.data());
        TIFFClose(tif);
    }
    state.counters["MPix_per_s"] = benchmark::Counter(
        double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// What a program using libtiff alone does to hold the picture: every row into a new buffer.
void ReadWithLibtiffIntoFreshBuffer(benchmark::State& state)
{
    const auto compression = static_cast<TiffCompressionType>(state.range(0));
    const std::string path = FileFor(compression);
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize(tif));
        std::unique_ptr<unsigned char[]> picture(new unsigned char[rowBytes * size_t(kHeight)]);
        for (uint32_t y = 0; y < uint32_t(kHeight); ++y)
            TIFFReadScanline(tif, picture.get() + rowBytes * y, y, 0);
        benchmark::DoNotOptimize(picture.get());
        TIFFClose(tif);
    }
    state.counters["MPix_per_s"] = benchmark::Counter(
        double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One case per compression: none, LZW, Deflate.
void EachCompression(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"compression"})
        ->Arg(0)
        ->Arg(3)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Arguments: compression (0 none, 2 Deflate, 3 LZW), scale in percent.
BENCHMARK(ReadWithReader)
    ->ArgNames({"compression", "scale_pct"})
    ->Args({0, 100})
    ->Args({0, 25})
    ->Args({3, 100})
    ->Args({3, 25})
    ->Args({2, 100})
    ->Args({2, 25})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReadWithReaderIntoKeptImage)->Apply(EachCompression);
BENCHMARK(ReadWithLibtiff)->Apply(EachCompression);
BENCHMARK(ReadWithLibtiffIntoFreshBuffer)->Apply(EachCompression);

} // namespace

BENCHMARK_MAIN();
