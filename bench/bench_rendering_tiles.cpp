// An 8000 × 8000 picture shown through a tiled texture in a 1600 × 1000 view: the time to the
// first frame (building the texture and drawing it fitted), and the frame time fitted and at
// 100 % (the view's part of the picture held resident). Frames are drawn through the call
// recorder into the view's framebuffer and finished (glFinish) before the clock stops. Beside
// the first frame, its reference (the picture written once into a scratch file) and the
// reduction of the further levels alone, beside the image layer's reduction.
//
// Counters: process_cpu_ms is the CPU time of every thread of the process per iteration (the
// level-reducing worker's included), beside Google Benchmark's own CPU column, which counts the
// calling thread only; peak_rss_MiB is the process's peak resident size so far (run one benchmark per
// process, with --benchmark_filter, for a figure of that benchmark alone); gl_tiles_MiB and
// loaded_tiles_MiB are the two budget sums after the frames.

#include "BenchSupport.h"
#include "foundation/FileLocation.h"
#include "image/VxImage.h"
#include "rendering/VxGL.h"
#include "rendering/VxLevelReduction.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileReadAhead.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long kPicture = 8000;
constexpr long kViewW = 1600;
constexpr long kViewH = 1000;

double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct View
{
    View() : context(new VxOpenGLContext(true))
    {
        context->SetCurrent();
        context->SetPBuffer(VxSize<long>(kViewW, kViewH));
        glViewport(0, 0, kViewW, kViewH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kViewW, kViewH, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
    }
    std::unique_ptr<VxOpenGLContext> context;
};

// Draws the picture with its top-left corner at (x, y) and the given zoom.
void Frame(unsigned long name, double x, double y, double zoom)
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    VxCube<double> cube;
    cube.left = x;
    cube.top = y;
    cube.right = x + kPicture * zoom;
    cube.bottom = y + kPicture * zoom;
    VxOpenGL::PrepareForRenderFullTexture(cube, 0);
    VxOpenGL::glColor4f(1, 1, 1, 1);
    VxOpenGL::glBegin(GL_QUADS);
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        VxOpenGL::glTexCoord2f(float(c[0]), float(c[1]));
        VxOpenGL::glVertex3d(x + c[0] * kPicture * zoom, y + c[1] * kPicture * zoom, 0);
    }
    VxOpenGL::glEnd();
    glDisable(GL_TEXTURE_2D);
    glFinish();
}

constexpr double kFit = std::min(double(kViewW) / kPicture, double(kViewH) / kPicture);

void Counters(benchmark::State& state)
{
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
    state.counters["gl_tiles_MiB"] = double(VxOpenGLTexture::GetGLTilesSize()) / (1024.0 * 1024.0);
    state.counters["loaded_tiles_MiB"] =
        double(VxOpenGLTexture::GetLoadedTilesSize()) / (1024.0 * 1024.0);
}

void BM_FirstFrameAtFit(benchmark::State& state)
{
    View view;
    // Frames and textures are built and drawn under the rendering lock, as a view does.
    VxOpenGLMutex lock;
    auto picture = bench::GradientPicture(kPicture);
    auto* shared = VxSharedOpenGLContext::GetInstance();
    // The peak so far holds the picture and the view: what building adds is measured above it.
    state.counters["picture_MiB"] =
        double(picture->GetStride()) * double(picture->GetHeight()) / (1024.0 * 1024.0);
    state.counters["rss_before_MiB"] = bench::PeakRssMiB();
    double cpu = 0;
    for (auto _ : state) {
        const double start = ProcessCpuMs();
        shared->AddTexture(picture.get(), L"bench", false, false, nullptr);
        Frame(static_cast<unsigned long>(shared->GetTextureID(L"bench")), 0, 0, kFit);
        cpu += ProcessCpuMs() - start;
        state.PauseTiming();
        shared->RemoveTexture(L"bench");
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
    Counters(state);
}
BENCHMARK(BM_FirstFrameAtFit)->Unit(benchmark::kMillisecond)->Iterations(2);

// The reference for the first frame: the picture's bytes written once, by one thread, into a
// new scratch file in the same folder with large writes, the least that any texture that
// must not keep the caller's picture has to do.
void BM_FirstFrameReferenceScratchCopy(benchmark::State& state)
{
    auto picture = bench::GradientPicture(kPicture);
    const size_t rowBytes = size_t(picture->GetStride());
    const std::string folder = FileLocation::GetVxTemporaryDirectory().GetPosixPath();
    for (auto _ : state) {
        const std::string path = folder + "/bench_scratch_copy.raw";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            state.SkipWithError("no scratch file");
            break;
        }
        unlink(path.c_str());
        // Bands of 256 rows: the picture has no border, so its rows follow one another.
        for (long y = 0; y < kPicture; y += 256) {
            const long rows = std::min(256L, kPicture - y);
            const size_t bytes = rowBytes * size_t(rows);
            if (pwrite(fd, picture->GetRow(static_cast<int32_t>(y)), bytes,
                       off_t(rowBytes) * off_t(y)) != ssize_t(bytes))
                state.SkipWithError("short write");
        }
        state.PauseTiming();
        close(fd);
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_FirstFrameReferenceScratchCopy)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FrameAtFit(benchmark::State& state)
{
    View view;
    // Frames and textures are built and drawn under the rendering lock, as a view does.
    VxOpenGLMutex lock;
    auto picture = bench::GradientPicture(kPicture);
    auto* shared = VxSharedOpenGLContext::GetInstance();
    shared->AddTexture(picture.get(), L"bench", false, false, nullptr);
    const unsigned long name = static_cast<unsigned long>(shared->GetTextureID(L"bench"));
    Frame(name, 0, 0, kFit);
    for (auto _ : state)
        Frame(name, 0, 0, kFit);
    Counters(state);
    shared->RemoveTexture(L"bench");
}
BENCHMARK(BM_FrameAtFit)->Unit(benchmark::kMillisecond);

// The view shows the middle of the whole picture at 100 %. First argument: 1 draws only the
// tiles that can show, 0 every tile of the range over the whole quad (the reference). Second
// argument: 1 reads each frame back as a pane does, 0 does not (for read-back's share).
void BM_FrameAt100Percent(benchmark::State& state)
{
    View view;
    // Frames and textures are built and drawn under the rendering lock, as a view does.
    VxOpenGLMutex lock;
    auto picture = bench::GradientPicture(kPicture);
    auto* shared = VxSharedOpenGLContext::GetInstance();
    const long left = (kPicture - kViewW) / 2, top = (kPicture - kViewH) / 2;
    shared->AddTexture(picture.get(), L"bench", false, false, nullptr);
    picture.reset();
    const unsigned long name = static_cast<unsigned long>(shared->GetTextureID(L"bench"));
    VxOpenGL::SetTileCulling(state.range(0) != 0);
    Frame(name, -double(left), -double(top), 1.0);
    size_t bytes = 0;
    for (auto _ : state) {
        Frame(name, -double(left), -double(top), 1.0);
        if (state.range(1) != 0)
            bytes += view.context->ReadPBuffer()->GetHeight();
    }
    benchmark::DoNotOptimize(bytes);
    VxOpenGL::SetTileCulling(true);
    Counters(state);
    shared->RemoveTexture(L"bench");
}
BENCHMARK(BM_FrameAt100Percent)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Panning at 100 %: the view's top-left corner moves the argument's pixels a frame along a
// path that keeps showing parts of the picture not shown before (rightwards along a band of
// rows, down by most of the view's height, leftwards, down, ...), 160 frames, each read back as a
// pane presents it. Every frame is timed on its own from its first call to the end of its read-back;
// the first view, drawn before the pan starts, is timed apart. The page cache is dropped
// before the picture is built when the process may do so (counter cache_dropped). Second
// argument: tiles read ahead where the level is slow to read (1, the default) or at draw
// time (0, for comparison).
//
// Counters: frames_over_33ms, slowest_ms and median_ms over the pan's frames; first_view_ms;
// slowest_thread_cpu_ms and median_thread_cpu_ms, the drawing thread's own CPU time in a
// frame; coarser_tile_draws and tiles_read_ahead.
void BM_PanAt100Percent(benchmark::State& state)
{
    const double step = double(state.range(0));
    constexpr int kFrames = 160;
    // The corner's way: right along a band, down, left, down, ... within the picture.
    const std::vector<std::pair<double, double>> corners =
        bench::PanCorners(step, kFrames, double(kPicture - kViewW), double(kPicture - kViewH),
                          0.75 * double(kViewH));
    double cacheDropped = 0;
    VxOpenGLTexture::SetReadAheadMode(state.range(1) != 0 ? VxOpenGLTexture::kReadAheadSlowLevels
                                                          : VxOpenGLTexture::kReadAheadNever);
    for (auto _ : state) {
        state.PauseTiming();
        {
            sync();
            std::ofstream drop("/proc/sys/vm/drop_caches");
            drop << "3" << std::flush;
            cacheDropped = drop.good() ? 1 : 0;
        }
        View view;
        VxOpenGLMutex lock;
        auto* shared = VxSharedOpenGLContext::GetInstance();
        {
            auto picture = bench::GradientPicture(kPicture);
            shared->AddTexture(picture.get(), L"bench", false, false, nullptr);
        }
        const unsigned long name = static_cast<unsigned long>(shared->GetTextureID(L"bench"));
        using Clock = std::chrono::steady_clock;
        size_t shownBytes = 0;
        // Each frame's CPU time on this thread too: beside the wall clock, which other
        // processes on the same cores stretch, what the drawing thread itself spent.
        std::vector<double> cpu;
        auto threadCpuMs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        // Each frame is read back as a pane presents it (VxOpenGLContext::SwapBuffers, then
        // the pane's copy with its rows turned over), into buffers kept from frame to frame.
        const size_t rowBytes = size_t(kViewW) * 4;
        std::vector<unsigned char> presented(rowBytes * size_t(kViewH)), shown(presented.size());
        auto present = [&] {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glReadPixels(0, 0, GLsizei(kViewW), GLsizei(kViewH), GL_RGBA, GL_UNSIGNED_BYTE,
                         presented.data());
            for (long y = 0; y < kViewH; ++y)
                std::memcpy(&shown[size_t(kViewH - 1 - y) * rowBytes],
                            &presented[size_t(y) * rowBytes], rowBytes);
            return size_t(shown[0]);
        };
        auto timed = [&](double x, double y) {
            const auto start = Clock::now();
            const double cpuStart = threadCpuMs();
            Frame(name, -x, -y, 1.0);
            shownBytes += present();
            cpu.push_back(threadCpuMs() - cpuStart);
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        const uint64_t coarserBefore = VxOpenGLTexture::GetCoarserTileDraws();
        const uint64_t readsBefore = VxTileReadAhead::GetFinishedCount();
        state.ResumeTiming();
        const double first = timed(corners[0].first, corners[0].second);
        std::vector<double> frames;
        for (int i = 1; i <= kFrames; ++i)
            frames.push_back(timed(corners[size_t(i)].first, corners[size_t(i)].second));
        state.PauseTiming();
        benchmark::DoNotOptimize(shownBytes);
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        cpu.erase(cpu.begin());
        std::sort(cpu.begin(), cpu.end());
        state.counters["slowest_thread_cpu_ms"] = cpu.back();
        state.counters["median_thread_cpu_ms"] = cpu[cpu.size() / 2];
        const long over = std::count_if(frames.begin(), frames.end(),
                                        [](double ms) { return ms > 33.0; });
        state.counters["first_view_ms"] = first;
        state.counters["frames_over_33ms"] = double(over);
        state.counters["slowest_ms"] = sorted.back();
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        state.counters["cache_dropped"] = cacheDropped;
        // Tiles drawn from the coarser level while their own were read, and reads finished.
        state.counters["coarser_tile_draws"] =
            double(VxOpenGLTexture::GetCoarserTileDraws() - coarserBefore);
        state.counters["tiles_read_ahead"] =
            double(VxTileReadAhead::GetFinishedCount() - readsBefore);
        std::printf("pan %g px/frame, read ahead %s: %ld of %d frames over 33 ms, slowest %.1f ms, "
                    "median %.1f ms, first view %.1f ms; drawing thread's CPU: slowest %.1f ms, "
                    "median %.1f ms\n",
                    step, state.range(1) != 0 ? "on" : "off", over, kFrames, sorted.back(),
                    sorted[sorted.size() / 2], first, cpu.back(), cpu[cpu.size() / 2]);
        std::fflush(stdout);
        shared->RemoveTexture(L"bench");
        state.ResumeTiming();
    }
    VxOpenGLTexture::SetReadAheadMode(VxOpenGLTexture::kReadAheadSlowLevels);
    Counters(state);
}
BENCHMARK(BM_PanAt100Percent)
    ->ArgNames({"px_per_frame", "read_ahead"})
    ->Args({40, 1})
    ->Args({160, 1})
    ->Args({40, 0})
    ->Args({160, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// A separation stroke's change of two sub-layers' alphas on a 24-megapixel picture (5657 x
// 4243): a disc 1838 pixels across goes from the back sub-layer's mask, opaque everywhere, to
// the new front one's, clear until then, through the alpha textures as a view has them (drawn
// fitted once). Argument 0: the back mask's region updated in place, every level made again
// where the change reaches it; 1: the front mask's active rectangle growing from nothing over
// the region, its tiles made as they come in; 2: the back mask, the disc cut out of it, taking
// its tiles as its active rectangle grows from nothing over the whole picture.
void BM_MaskRegionUpdate(benchmark::State& state)
{
    constexpr long kW = 5657, kH = 4243;
    const VxRect<long> region(1849, 1192, 3687, 3030);
    View view;
    VxOpenGLMutex lock;
    auto* shared = VxSharedOpenGLContext::GetInstance();
    const bool comingIn = state.range(0) != 0;
    const bool whole = state.range(0) == 2;
    std::unique_ptr<VxImage> alpha = VxImage::Zeroed(VxSize<long>(kW, kH), ImageModel::ms_GRAY, 4);
    const double cx = 0.5 * double(region.left + region.right);
    const double cy = 0.5 * double(region.top + region.bottom);
    const double radius = 0.5 * double(region.right - region.left) - 2;
    // The disc (inside) or its complement over the region.
    auto paint = [&](bool inside) {
        for (long y = region.top; y < region.bottom; ++y) {
            unsigned char* row = alpha->GetRow(int32_t(y));
            for (long x = region.left; x < region.right; ++x) {
                const double dx = double(x) + 0.5 - cx, dy = double(y) + 0.5 - cy;
                const bool in = dx * dx + dy * dy <= radius * radius;
                row[x] = (in == inside) ? 255 : 0;
            }
        }
    };
    const double fit = std::min(double(kViewW) / kW, double(kViewH) / kH);
    auto frame = [&] {
        Frame(static_cast<unsigned long>(shared->GetTextureID(L"mask")), 0, 0, fit);
    };
    for (auto _ : state) {
        state.PauseTiming();
        VxRect<long> box = comingIn ? VxRect<long>(0, 0, 0, 0) : VxRect<long>(0, 0, kW, kH);
        alpha->Clear(comingIn && !whole ? 0 : 255);
        shared->AddTexture(alpha.get(), L"mask", false, true, &box);
        frame();
        VxOpenGLTexture* texture =
            VxOpenGL::GetTextureObject(static_cast<unsigned long>(shared->GetTextureID(L"mask")));
        // Every level taken from its store, as after the frames a session has drawn.
        texture->FillAllLevels();
        paint(comingIn && !whole);
        state.ResumeTiming();
        if (comingIn) {
            texture->SetActiveRect(whole ? VxRect<long>(0, 0, kW, kH) : region, true, *alpha);
        } else {
            VxImage part(*alpha, region);
            shared->UpdateTexture(L"mask", &part, VxSize<long>(region.left, region.top));
        }
        state.PauseTiming();
        shared->RemoveTexture(L"mask");
        state.ResumeTiming();
    }
    Counters(state);
}
BENCHMARK(BM_MaskRegionUpdate)
    ->ArgName("coming_in")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Every further level of the picture from one sweep, rows handed to a sink that keeps
// nothing (argument 1), beside the image layer's reduction of level 1 alone (argument 0), both
// on the calling thread.
void BM_LevelReduction(benchmark::State& state)
{
    auto picture = bench::GradientPicture(kPicture);
    const ImageModel model = VxOpenGLTexture::GetBestImageModel(picture->GetModel(), false);
    size_t rows = 0;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            VxLevelReduction::ReduceLevels(*picture, model, 6,
                                           [&](int, int32_t, const unsigned char*) { ++rows; });
        } else {
            std::unique_ptr<VxImage> level1(picture->Downsample(true, true, true));
            rows += size_t(level1->GetHeight());
        }
    }
    benchmark::DoNotOptimize(rows);
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_LevelReduction)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
