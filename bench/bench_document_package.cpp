// A document of 10 flat 24-megapixel pictures (6000 × 4000) and one of a flip layer of 50
// 12-megapixel pictures (4000 × 3000): adding them, saving the package and opening it again,
// beside `tiffcp -c lzw` of the same picture files (the package stores every picture as an
// LZW TIFF, so that copy is the floor of a save), and a 3000 × 2000 render of the flat
// document as a thumbnail is made.
//
// The pictures are made at run time (LZW TIFFs of a smooth, textured pattern) in a private
// folder, which also holds HOME and the XDG folders. Counters: peak_MB is the highest resident
// memory during the timed step (the peak is reset before it), picture_MB the bytes of one
// picture in memory: a step that held each picture twice (image and texture) would climb by
// two pictures per picture in flight. after_MB is the resident memory at the end of the step,
// settled_MB once the background unloading of the pictures has caught up. Every step runs once: the steps depend on each other
// and each takes seconds.

#include "document/DocumentClasses.h"
#include "document/ElementManager.h"
#include "document/LenticularImage.h"
#include "foundation/FileList.h"
#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "imageio/ImageFileWriterTiff.h"
#include "imageio/ImageIOClasses.h"
#include "platform/fs/VxResources.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PictureSet
{
    const char* name;
    int count;
    long width;
    long height;
    bool flip;
};

constexpr PictureSet kFlat{"flat", 10, 6000, 4000, false};
constexpr PictureSet kFlip{"flip", 50, 4000, 3000, true};

const fs::path& Root()
{
    static const fs::path root = [] {
        std::string pattern = "/tmp/vx-bench-package-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        const fs::path folder(pattern);
        for (const char* sub : {"config", "data", "cache", "res", "pictures", "copies"})
            fs::create_directories(folder / sub);
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        SetVxResourceFolder((folder / "res").string());
        std::atexit([] { fs::remove_all(Root()); });
        return folder;
    }();
    return root;
}

FileLocation Loc(const fs::path& path)
{
    return FileLocation(VxCharConverter::StringToTString(path.string()));
}

void Init()
{
    static const bool s_done = [] {
        Root();
        auto& factory = VxSerialization::ObjectFactory::GetGlobalObjectFactory();
        VxSerialization::RegisterSerializationClasses(factory);
        RegisterImageClasses(factory);
        RegisterImageIOClasses(factory);
        RegisterDocumentClasses(factory);
        InitXmlSerialization();
        return true;
    }();
    (void)s_done;
}

std::vector<fs::path> Pictures(const PictureSet& set)
{
    std::vector<fs::path> files;
    for (int i = 0; i < set.count; ++i)
        files.push_back(Root() / "pictures" /
                        (std::string(set.name) + "-" + std::to_string(i) + ".tif"));
    if (fs::exists(files.back()))
        return files;
    VxImage image(VxSize<long>(set.width, set.height), ImageModel::ms_RGB, 0);
    for (int i = 0; i < set.count; ++i) {
        for (long y = 0; y < set.height; ++y) {
            unsigned char* row = image.GetRow(static_cast<int32_t>(y));
            for (long x = 0; x < set.width; ++x) {
                row[3 * x] = static_cast<unsigned char>(x / 24 + ((x * y) & 7) + i);
                row[3 * x + 1] = static_cast<unsigned char>(y / 16 + 3 * i);
                row[3 * x + 2] = static_cast<unsigned char>((x + y) / 40 + (x & 3));
            }
        }
        ImageFileWriterTiff writer(Loc(files[size_t(i)]));
        writer.m_resolution = VxSize<double>(300, 300);
        writer.WriteImage(&image);
    }
    return files;
}

fs::path PackageOf(const PictureSet& set)
{
    return Root() / (std::string(set.name) + ".ldoc");
}

// The peak resident memory since ResetPeak, in megabytes.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double StatusMB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

double PeakMB()
{
    return StatusMB("VmHWM");
}

// The resident memory once the background unloading of pictures has caught up (it stops
// falling), at most ten seconds after the step.
double SettledMB()
{
    double last = StatusMB("VmRSS");
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = StatusMB("VmRSS");
        if (now > last - 1.0)
            return now;
        last = now;
    }
    return last;
}

void Report(benchmark::State& state, const PictureSet& set, double peak)
{
    state.counters["peak_MB"] = peak;
    state.counters["after_MB"] = StatusMB("VmRSS");
    state.counters["settled_MB"] = SettledMB();
    state.counters["picture_MB"] = double(set.width) * double(set.height) * 3 / (1024.0 * 1024.0);
    state.counters["pictures"] = set.count;
}

bool Add(LenticularImage& doc, const PictureSet& set, const std::vector<fs::path>& files)
{
    FileList list;
    for (const fs::path& f : files)
        list.AddFile(Loc(f));
    return set.flip ? doc.AddFlipLayer(list) : doc.Add2DLayers(list);
}

// A page of 20 × 13.5 inches, wide enough for the pictures at their 300 dots per inch.
LenticularImage* NewDocument()
{
    auto* doc = new LenticularImage();
    doc->SetDimensions(20, 13.5, 2);
    return doc;
}

void AddPictures(benchmark::State& state, const PictureSet& set)
{
    Init();
    const auto files = Pictures(set);
    for (auto _ : state) {
        state.PauseTiming();
        auto* doc = NewDocument();
        doc->AddRef();
        ResetPeak();
        state.ResumeTiming();
        if (!Add(*doc, set, files))
            state.SkipWithError("nothing added");
        state.PauseTiming();
        Report(state, set, PeakMB());
        doc->Release();
        state.ResumeTiming();
    }
}

void SavePackage(benchmark::State& state, const PictureSet& set)
{
    Init();
    const auto files = Pictures(set);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(PackageOf(set));
        FileLocation location = Loc(PackageOf(set));
        auto* doc = NewDocument();
        ElementLink link(doc, &location);
        Add(*doc, set, files);
        ResetPeak();
        state.ResumeTiming();
        ElementManager::GetInstance()->SaveElement(*doc, false);
        state.PauseTiming();
        Report(state, set, PeakMB());
        link.UnLink();
        state.ResumeTiming();
    }
}

void OpenPackage(benchmark::State& state, const PictureSet& set)
{
    Init();
    if (!fs::exists(PackageOf(set))) {
        state.SkipWithError("no saved package: the save step runs first");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        state.ResumeTiming();
        ElementLink link(Loc(PackageOf(set)));
        if (!link.Link(true))
            state.SkipWithError("not opened");
        state.PauseTiming();
        Report(state, set, PeakMB());
        link.UnLink();
        state.ResumeTiming();
    }
}

// The reference: the same picture files copied into LZW TIFFs by libtiff's own tool.
void TiffcpLzw(benchmark::State& state, const PictureSet& set)
{
    Init();
    const auto files = Pictures(set);
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        state.ResumeTiming();
        for (const fs::path& f : files) {
            const std::string command = "tiffcp -c lzw '" + f.string() + "' '" +
                                        (Root() / "copies" / f.filename()).string() + "'";
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("tiffcp failed (is libtiff-tools installed?)");
                break;
            }
        }
    }
}

// The flat document drawn into a 3000 × 2000 picture through 1024-pixel tiles.
void ThumbnailRender(benchmark::State& state)
{
    Init();
    if (!fs::exists(PackageOf(kFlat))) {
        state.SkipWithError("no saved package: the save step runs first");
        return;
    }
    ElementLink link(Loc(PackageOf(kFlat)));
    auto* doc = dynamic_cast<LenticularImage*>(link.Link(true));
    VxImage image(VxSize<long>(3000, 2000), ImageModel::ms_RGB, 0);
    {
        VxOpenGLContext context(true);
        context.SetCurrent();
        context.SetPBuffer(VxSize<long>(1024, 1024));
        for (auto _ : state) {
            doc->DrawOffscreen(&context, VxSize<long>(1024, 1024), image, nullptr, 0,
                               doc->GetCameraMovementForView(0),
                               doc->m_settings.GetViewingDistance(), nullptr, nullptr);
            benchmark::DoNotOptimize(image.GetOrigin());
        }
    }
    link.UnLink();
    state.counters["MPix_per_s"] = benchmark::Counter(
        3000.0 * 2000 / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(AddPictures, flat_10x24MP, kFlat)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SavePackage, flat_10x24MP, kFlat)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(OpenPackage, flat_10x24MP, kFlat)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(TiffcpLzw, flat_10x24MP, kFlat)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(ThumbnailRender)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AddPictures, flip_50x12MP, kFlip)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SavePackage, flip_50x12MP, kFlip)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(OpenPackage, flip_50x12MP, kFlip)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(TiffcpLzw, flip_50x12MP, kFlip)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
