// Saving a document that holds one 24-megapixel 2D-to-3D layer (6000 x 4000) with 4
// sub-layers: a save into a new package, an auto-save backup into the saved package, and
// the thumbnail that every save renders first, measured apart. Reference in the same run:
// `cp -a` of the saved package, the floor of putting those bytes on disk again.
// Peak resident memory is reported above what the document held before the step; cp's own
// memory is not measured (a child forked from this process reports this process's size).
//
// Run one benchmark per process (--benchmark_filter) for a peak of its own. Needs a GL
// platform (offscreen: QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless).

#include "DepthBenchSupport.h"
#include "app/DocumentThumbnail.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/ElementManager.h"
#include "document/LenticularImage.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const VxSize<long> kPicture(6000, 4000);

const fs::path& Home()
{
    static const fs::path home = [] {
        const fs::path root = bench::DepthBenchHome();
        fs::create_directories(root / "docs");
        return root;
    }();
    return home;
}

std::unique_ptr<VxImage> Picture(VxSize<long> size, const ImageModel& model, int seed)
{
    auto image = std::make_unique<VxImage>(size, model, 4);
    image->Clear(0);
    // Smooth ramps with a few bits of noise, as a photograph has: a pattern that repeats
    // would compress far better than any picture a user saves.
    const int samples = image->GetSamplesPerPixel();
    uint32_t state = 2463534242u + uint32_t(seed);
    for (int32_t y = 0; y < size.height; ++y) {
        unsigned char* row = image->GetRow(y);
        for (int64_t i = 0; i < size.width * samples; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int64_t ramp = (i / samples + y) / 40 + seed * 31;
            row[i] = static_cast<unsigned char>((ramp + (state & 15)) & 0xff);
        }
    }
    return image;
}

// The document in a package of its own: the picture and 4 sub-layers, one per quarter.
struct Document
{
    explicit Document(const fs::path& package) : location(tstring(package.wstring()))
    {
        std::vector<std::unique_ptr<VxImage>> images;
        images.push_back(Picture(kPicture, ImageModel::ms_RGB, 5));
        std::vector<VxImage*> list{images[0].get()};
        std::vector<VxRect<long>> rects{VxRect<long>(0, 0, kPicture.width, kPicture.height)};
        const long w = kPicture.width / 2, h = kPicture.height / 2;
        for (int i = 0; i < 4; ++i) {
            images.push_back(Picture(VxSize<long>(w, h), ImageModel::ms_RGBA, 10 + i));
            list.push_back(images.back().get());
            const long x = (i % 2) * w, y = (i / 2) * h;
            rects.emplace_back(x, y, x + w, y + h);
        }
        // The layer's set-up prints its steps: they are not ours to show here.
        std::ostringstream steps;
        auto* old = std::cout.rdbuf(steps.rdbuf());
        auto* doc = new LenticularImage();
        doc->SetDimensions(20, 13.33, 2);
        doc->SetNumberOfViews(12);
        layer = dynamic_cast<GraphicalObject2DTo3D*>(
            doc->Add2DTo3DLayer(list, rects, VxSize<double>(300, 300), L"bench.tif"));
        std::cout.rdbuf(old);
        link = std::make_unique<ElementLink>(doc, &location);
        document = doc;
    }
    ~Document()
    {
        link->UnLink();
        std::error_code error;
        fs::remove_all(fs::path(location.GetPosixPath()), error);
    }

    FileLocation location;
    std::unique_ptr<ElementLink> link;
    LenticularImage* document = nullptr;
    GraphicalObject2DTo3D* layer = nullptr;
};

uintmax_t PackageBytes(const fs::path& package)
{
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(package))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

void Report(benchmark::State& state, const Document& doc, double before, const fs::path& package)
{
    state.counters["sub_layers"] = doc.layer ? doc.layer->GetNumberOfGraphicalObjects() : 0;
    state.counters["peak_MiB"] = bench::StatusMiB("VmHWM:");
    state.counters["peak_over_MiB"] = bench::StatusMiB("VmHWM:") - before;
    if (fs::exists(package))
        state.counters["package_MiB"] = double(PackageBytes(package)) / (1024.0 * 1024.0);
}

// A first save into the document's package: every file of the layer is written.
void BM_Save(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path package = Home() / "docs" / ("saved-" + std::to_string(n++) + ".ldoc");
        auto doc = std::make_unique<Document>(package);
        const double before = bench::StatusMiB("VmRSS:");
        bench::ResetPeakRss();
        state.ResumeTiming();
        ElementManager::GetInstance()->SaveElement(*doc->document, false);
        state.PauseTiming();
        Report(state, *doc, before, package);
        doc.reset();
        state.ResumeTiming();
    }
}

// The auto-save backup written inside the saved package.
void BM_AutoSave(benchmark::State& state)
{
    const fs::path package = Home() / "docs" / "autosave.ldoc";
    Document doc(package);
    ElementManager::GetInstance()->SaveElement(*doc.document, false);
    const double saved = double(PackageBytes(package)) / (1024.0 * 1024.0);
    const double before = bench::StatusMiB("VmRSS:");
    bench::ResetPeakRss();
    for (auto _ : state)
        ElementManager::GetInstance()->SaveElement(*doc.document, true);
    Report(state, doc, before, package);
    state.counters["saved_MiB"] = saved;
    for (const auto& entry : fs::directory_iterator(package))
        if (entry.is_directory())
            std::cerr << entry.path().filename() << ": "
                      << double(PackageBytes(entry.path())) / (1024.0 * 1024.0) << " MiB\n";
}

// The reference: the saved package copied whole by cp -a.
void BM_CopyPackage(benchmark::State& state)
{
    const fs::path package = Home() / "docs" / "copied.ldoc";
    Document doc(package);
    ElementManager::GetInstance()->SaveElement(*doc.document, false);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = Home() / "docs" / ("copy-" + std::to_string(n++) + ".ldoc");
        const std::string command = "cp -a '" + package.string() + "' '" + target.string() + "'";
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.counters["package_MiB"] = double(PackageBytes(package)) / (1024.0 * 1024.0);
}

// The preview every save renders before writing.
void BM_Thumbnail(benchmark::State& state)
{
    const fs::path package = Home() / "docs" / "thumbnail.ldoc";
    Document doc(package);
    const double before = bench::StatusMiB("VmRSS:");
    bench::ResetPeakRss();
    for (auto _ : state)
        if (!DocumentThumbnail::Attach(*doc.document)) {
            state.SkipWithError("no thumbnail");
            break;
        }
    Report(state, doc, before, package);
}

BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AutoSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CopyPackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
