// An 8000 × 8000 picture shown through a tiled texture in a 1600 × 1000 view: the time to the
// first frame (building the texture and drawing it fitted), and the frame time fitted and at
// 100 % (the view's part of the picture held resident). Frames are drawn through the call
// recorder into the view's framebuffer and finished (glFinish) before the clock stops.
//
// Counters: process_cpu_ms is the CPU time of every thread of the process per iteration (the
// level-reducing worker's included), beside Google Benchmark's own CPU column, which counts the
// calling thread only; peak_rss_MiB is the process's peak resident size so far (run one benchmark per
// process, with --benchmark_filter, for a figure of that benchmark alone); gl_tiles_MiB and
// loaded_tiles_MiB are the two budget sums after the frames.

#include "image/VxImage.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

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

double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::unique_ptr<VxImage> Picture()
{
    std::unique_ptr<VxImage> image(
        new VxImage(VxSize<long>(kPicture, kPicture), ImageModel::ms_ARGB, 0));
    for (long y = 0; y < kPicture; ++y) {
        unsigned char* p = image->GetRow(static_cast<int32_t>(y));
        for (long x = 0; x < kPicture; ++x, p += 4) {
            p[0] = 255;
            p[1] = static_cast<unsigned char>(x);
            p[2] = static_cast<unsigned char>(y);
            p[3] = static_cast<unsigned char>(x ^ y);
        }
    }
    return image;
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
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["gl_tiles_MiB"] = double(VxOpenGLTexture::GetGLTilesSize()) / (1024.0 * 1024.0);
    state.counters["loaded_tiles_MiB"] =
        double(VxOpenGLTexture::GetLoadedTilesSize()) / (1024.0 * 1024.0);
}

void BM_FirstFrameAtFit(benchmark::State& state)
{
    View view;
    // Frames and textures are built and drawn under the rendering lock, as a view does.
    VxOpenGLMutex lock;
    auto picture = Picture();
    auto* shared = VxSharedOpenGLContext::GetInstance();
    // The peak so far holds the picture and the view: what building adds is measured above it.
    state.counters["picture_MiB"] =
        double(picture->GetStride()) * double(picture->GetHeight()) / (1024.0 * 1024.0);
    state.counters["rss_before_MiB"] = PeakRssMiB();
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

void BM_FrameAtFit(benchmark::State& state)
{
    View view;
    // Frames and textures are built and drawn under the rendering lock, as a view does.
    VxOpenGLMutex lock;
    auto picture = Picture();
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
    auto picture = Picture();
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

} // namespace

BENCHMARK_MAIN();
