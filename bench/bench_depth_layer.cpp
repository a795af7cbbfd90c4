// A 2D-to-3D layer made from a flat picture of 3, 12 and 24 MP: the picture set-up alone
// (texture upload, 16-bit conversion, pyramid, label image) and the whole creation through the
// document (set-up, the first sub-layer, labels, draw order, boundary lines), with the peak
// resident memory per picture pixel above what the inputs hold. Reference in the same run: one
// plain copy of the picture's bytes. Then a package save and read of a 4-sub-layer layer.
//
// Run one benchmark per process (--benchmark_filter) for a peak of its own. Needs a GL
// platform (offscreen: QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless).

#include "DepthBenchSupport.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/ElementManager.h"
#include "document/LenticularImage.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "serialization/XmlSerStream.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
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

// 4:3 pictures: 2000 x 1500, 4000 x 3000, 6000 x 4000.
VxSize<long> PictureSize(int64_t megapixels)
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

std::unique_ptr<VxImage> Picture(VxSize<long> size, const ImageModel& model, int seed)
{
    auto image = std::make_unique<VxImage>(size, model, 4);
    image->Clear(0);
    const int samples = image->GetSamplesPerPixel();
    for (int32_t y = 0; y < size.height; ++y) {
        unsigned char* row = image->GetRow(y);
        for (int64_t i = 0; i < size.width * samples; ++i)
            row[i] = static_cast<unsigned char>((i * 7 + y * 3 + seed) & 0xff);
    }
    return image;
}

LenticularImage* NewDocument()
{
    auto* doc = new LenticularImage();
    doc->AddRef();
    doc->SetDimensions(10, 8, 2);
    doc->SetNumberOfViews(12);
    return doc;
}

void Report(benchmark::State& state, VxSize<long> size, double inputsMiB)
{
    const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
    state.counters["MP"] = pixels / 1e6;
    state.counters["inputs_MiB"] = inputsMiB;
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
    state.counters["peak_B_per_px"] =
        (bench::StatusMiB("VmHWM:") - inputsMiB) * 1024.0 * 1024.0 / pixels;
}

void BM_PictureCopy(benchmark::State& state)
{
    bench::DepthBenchHome();
    const VxSize<long> size = PictureSize(state.range(0));
    auto picture = Picture(size, ImageModel::ms_RGB, 1);
    const double inputs = bench::StatusMiB("VmRSS:");
    bench::ResetPeakRss();
    for (auto _ : state) {
        VxImage copy(*picture);
        benchmark::DoNotOptimize(copy.GetRow(0));
    }
    Report(state, size, inputs);
}

void BM_SetupImageFile(benchmark::State& state)
{
    bench::DepthBenchHome();
    const VxSize<long> size = PictureSize(state.range(0));
    auto picture = Picture(size, ImageModel::ms_RGB, 2);
    LenticularImage* doc = NewDocument();
    auto part = Picture(VxSize<long>(4, 4), ImageModel::ms_RGB, 3);
    auto* layer = dynamic_cast<GraphicalObject2DTo3D*>(doc->Add2DTo3DLayer(
        {part.get()}, {VxRect<long>(0, 0, 4, 4)}, VxSize<double>(300, 300), L"small.tif"));
    layer->GetImageFile()->SetImageInfo(picture.get(), FileLocation(L"bench.tif"), 0, 0,
                                        VxSize<double>(300, 300), -1, 0);
    const double inputs = bench::StatusMiB("VmRSS:");
    bench::ResetPeakRss();
    // The set-up prints its steps' times; keep them for the record on stderr.
    std::ostringstream steps;
    auto* old = std::cout.rdbuf(steps.rdbuf());
    for (auto _ : state)
        layer->SetupImageFile(picture.get());
    std::cout.rdbuf(old);
    Report(state, size, inputs);
    std::string last = steps.str();
    const size_t start = last.rfind("Setup: Load to OpenGL");
    std::cerr << "[" << state.range(0) << " MP] " << last.substr(start) << std::flush;
    doc->Release();
}

void BM_Add2DTo3DLayer(benchmark::State& state)
{
    bench::DepthBenchHome();
    const VxSize<long> size = PictureSize(state.range(0));
    auto picture = Picture(size, ImageModel::ms_RGB, 4);
    const double inputs = bench::StatusMiB("VmRSS:");
    bench::ResetPeakRss();
    std::ostringstream steps;
    auto* old = std::cout.rdbuf(steps.rdbuf());
    for (auto _ : state) {
        state.PauseTiming();
        LenticularImage* doc = NewDocument();
        state.ResumeTiming();
        doc->Add2DTo3DLayer({picture.get()}, {VxRect<long>(0, 0, size.width, size.height)},
                            VxSize<double>(300, 300), L"bench.tif");
        state.PauseTiming();
        doc->Release();
        state.ResumeTiming();
    }
    std::cout.rdbuf(old);
    Report(state, size, inputs);
}

// Save and read back a package holding one 2 MP layer of 4 sub-layers, each with its own
// texture, alpha and depth map.
void BM_PackageWriteRead(benchmark::State& state)
{
    const fs::path package = bench::DepthBenchHome() / "bench.ldoc";
    const VxSize<long> size(1600, 1200);
    std::vector<std::unique_ptr<VxImage>> images;
    images.push_back(Picture(size, ImageModel::ms_RGB, 5));
    std::vector<VxImage*> list{images[0].get()};
    std::vector<VxRect<long>> rects{VxRect<long>(0, 0, size.width, size.height)};
    for (int i = 0; i < 4; ++i) {
        images.push_back(
            Picture(VxSize<long>(size.width / 2, size.height / 2), ImageModel::ms_RGBA, 10 + i));
        list.push_back(images.back().get());
        rects.emplace_back(i * 200, i * 150, i * 200 + size.width / 2, i * 150 + size.height / 2);
    }
    std::ostringstream steps;
    auto* old = std::cout.rdbuf(steps.rdbuf());
    LenticularImage* doc = NewDocument();
    doc->Add2DTo3DLayer(list, rects, VxSize<double>(300, 300), L"bench.tif");
    ElementManager* manager = ElementManager::GetInstance();
    FileLocation location(tstring(package.wstring()));
    // The element manager owns a linked document and deletes it at unlinking.
    auto link = std::make_unique<ElementLink>(doc, &location);
    for (auto _ : state) {
        manager->SaveElement(*doc, false);
        link->UnLink();
        link = std::make_unique<ElementLink>(location);
        doc = dynamic_cast<LenticularImage*>(link->Link(true));
        if (!doc) {
            state.SkipWithError("read failed");
            break;
        }
    }
    link->UnLink();
    std::cout.rdbuf(old);
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(package))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    state.counters["package_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
}

BENCHMARK(BM_PictureCopy)->Arg(3)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupImageFile)->Arg(3)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add2DTo3DLayer)->Arg(3)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageWriteRead)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
