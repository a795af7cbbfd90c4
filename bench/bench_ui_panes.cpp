// A 1600 × 1000 OpenGL pane showing an 8000 × 8000 picture (the picture of
// bench_rendering_tiles, drawn through the same tiled texture): the time of a whole pane frame
// as the window gets it — scene drawn under the rendering lock, screen correction when the
// display's profile differs, read back, handed to the pane's widget and painted — fitted and
// at 100 %, with and without the CPU colour correction, and a red/cyan anaglyph frame (two
// eye renders in contexts of their own, merged and drawn back).
//
// BM_DrawOnly is the reference measured in the same run: the same picture drawn into a
// 1600 × 1000 framebuffer with the same call recorder, finished, and neither read back nor
// corrected nor painted. Ratios to it are what to compare between machines.
//
// Counters: peak_rss_MiB is the process's peak resident size so far (run one benchmark per
// process, with --benchmark_filter, for a figure of that benchmark alone).

#include "BenchSupport.h"
#include "document/LensType.h"
#include "document/LenticularImage.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "platform/color/VxCmsRGBProfile.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/XmlSerStream.h"
#include "ui/UIWindow.h"
#include "ui/VxOpenGLPane.h"
#include "ui/WindowManager.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr long kPicture = 8000;
constexpr int kPaneW = 1600;
constexpr int kPaneH = 1000;
constexpr int kPaneId = 1;

// The picture, whole, over the data square from the origin.
void DrawPicture(unsigned long name)
{
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
    VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
    glEnable(GL_TEXTURE_2D);
    VxCube<double> cube;
    cube.right = kPicture;
    cube.bottom = kPicture;
    VxOpenGL::PrepareForRenderFullTexture(cube, 0);
    VxOpenGL::glColor4f(1, 1, 1, 1);
    VxOpenGL::glBegin(GL_QUADS);
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        VxOpenGL::glTexCoord2f(float(c[0]), float(c[1]));
        VxOpenGL::glVertex3d(c[0] * kPicture, c[1] * kPicture, 0);
    }
    VxOpenGL::glEnd();
    glDisable(GL_TEXTURE_2D);
}

class BenchWindow : public DocWindow
{
public:
    BenchWindow() : DocWindow(L"")
    {
        m_bounds =
            VxQDRect{int16_t(40), int16_t(0), int16_t(40 + kPaneH + 20), int16_t(kPaneW + 20)};
    }
};

class PicturePane : public VxOpenGLPane
{
public:
    using VxOpenGLPane::VxOpenGLPane;
    void DrawScene() override { DrawPicture(name); }
    unsigned long name = 0;
};

// One window, pane and picture for the whole run; the picture is uploaded once.
struct Scene
{
    Scene()
    {
        // A new document reads the lens types, which needs the XML reader started.
        if (InitXmlSerialization() != 0)
            std::abort();
        manager = new WindowManager;
        window = new BenchWindow;
        window->Create();
        window->Show();
        {
            VxOpenGLMutex lock;
            VxSharedOpenGLContext::GetInstance()->SetCurrent();
            auto picture = bench::GradientPicture(kPicture);
            VxSharedOpenGLContext::GetInstance()->AddTexture(picture.get(), L"bench", false, false,
                                                             nullptr);
        }
        document = std::make_unique<LenticularImage>();
        document->SetDimensions(double(kPicture), double(kPicture), 0);
        pane = std::make_unique<PicturePane>(kPaneId, window, 0, 0);
        pane->Create();
        VxWidgets::SetControlBounds(window->GetWinControlByID(kPaneId),
                                    VxWidgets::Rect{0, 0, kPaneW + 1, kPaneH + 1});
        pane->PaneResized();
        pane->name = static_cast<unsigned long>(
            VxSharedOpenGLContext::GetInstance()->GetTextureID(L"bench"));
        pane->SetContent(document.get());
    }
    ~Scene()
    {
        pane.reset();
        document.reset();
        VxOpenGLMutex lock;
        VxSharedOpenGLContext::GetInstance()->RemoveTexture(L"bench");
    }
    // correct: the document is in another profile than the display, so every frame is
    // converted on the CPU.
    void Show(bool fit, bool correct, int anaglyph)
    {
        auto* profiles = VxColorProfileManager::GetInstance();
        document->m_profile =
            correct ? profiles->GetDefaultRGBProfile() : profiles->GetScreenProfile();
        pane->SetAnaglyphMode(anaglyph);
        if (fit)
            pane->SetVisibleRect(pane->GetDataRect(), true);
        else
            pane->ZoomToScreenResolution(1.0);
        pane->RedrawPane();
    }

    WindowManager* manager = nullptr;
    BenchWindow* window = nullptr;
    std::unique_ptr<LenticularImage> document;
    std::unique_ptr<PicturePane> pane;
};

Scene& TheScene()
{
    static Scene* s_scene = new Scene;
    return *s_scene;
}

// Arguments: fitted (1) or at 100 % (0); CPU correction (1) or none (0).
void BM_PaneFrame(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.Show(state.range(0) != 0, state.range(1) != 0, VxOpenGLPane::kAnaglyphOff);
    for (auto _ : state)
        scene.pane->RedrawPane();
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_PaneFrame)
    ->ArgNames({"fit", "correct"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_PaneAnaglyphFrame(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.Show(true, false, VxOpenGLPane::kAnaglyphColor);
    for (auto _ : state)
        scene.pane->RedrawPane();
    scene.pane->SetAnaglyphMode(VxOpenGLPane::kAnaglyphOff);
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_PaneAnaglyphFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Panning at 100 % through the pane, each frame as the window gets it: the view's top-left
// corner moves the argument's pixels a frame along the way of bench_rendering_tiles' pan
// (right along a band of rows, down, left, ...), 160 frames, each a whole pane frame (moved,
// drawn, read back, handed to the widget and painted) timed on its own. The picture's tiled
// texture is built afresh, after the page cache is dropped when the process may, so that the
// tiles come into view as in a new session; the first view, drawn before the pan starts, is
// timed apart.
//
// Counters: frames_over_33ms, slowest_ms and median_ms over the pan's frames; first_view_ms;
// coarser_tile_draws, the tiles drawn from the coarser level while their own were read.
void BM_PanePan(benchmark::State& state)
{
    Scene& scene = TheScene();
    const double step = double(state.range(0));
    constexpr int kFrames = 160;
    auto* shared = VxSharedOpenGLContext::GetInstance();
    for (auto _ : state) {
        state.PauseTiming();
        {
            sync();
            std::ofstream drop("/proc/sys/vm/drop_caches");
            drop << "3" << std::flush;
            state.counters["cache_dropped"] = drop.good() ? 1 : 0;
        }
        {
            VxOpenGLMutex lock;
            shared->SetCurrent();
            shared->RemoveTexture(L"bench");
            auto picture = bench::GradientPicture(kPicture);
            shared->AddTexture(picture.get(), L"bench", false, false, nullptr);
            scene.pane->name = static_cast<unsigned long>(shared->GetTextureID(L"bench"));
        }
        auto* profiles = VxColorProfileManager::GetInstance();
        scene.document->m_profile = profiles->GetScreenProfile();
        scene.pane->SetAnaglyphMode(VxOpenGLPane::kAnaglyphOff);
        scene.pane->ZoomToScreenResolution(1.0);
        const VxRect<double> data = scene.pane->GetDataRect();
        const VxRect<double> shown = scene.pane->GetVisibleRect();
        const double w = shown.right - shown.left, h = shown.bottom - shown.top;
        const std::vector<std::pair<double, double>> corners =
            bench::PanCorners(step, kFrames, data.right - data.left - w,
                              data.bottom - data.top - h, 0.75 * h);
        using Clock = std::chrono::steady_clock;
        auto timed = [&](const std::pair<double, double>& corner) {
            const auto start = Clock::now();
            const double x = data.left + corner.first, y = data.top + corner.second;
            scene.pane->SetVisibleRect(VxRect<double>(x, y, x + w, y + h), false);
            scene.pane->RedrawPane();
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        const uint64_t coarserBefore = VxOpenGLTexture::GetCoarserTileDraws();
        state.ResumeTiming();
        const double first = timed(corners[0]);
        std::vector<double> frames;
        for (int i = 1; i <= kFrames; ++i)
            frames.push_back(timed(corners[size_t(i)]));
        state.PauseTiming();
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        const long over =
            std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 33.0; });
        state.counters["first_view_ms"] = first;
        state.counters["frames_over_33ms"] = double(over);
        state.counters["slowest_ms"] = sorted.back();
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        state.counters["coarser_tile_draws"] =
            double(VxOpenGLTexture::GetCoarserTileDraws() - coarserBefore);
        std::printf("pane pan %g px/frame over %g x %g: %ld of %d frames over 33 ms, slowest %.1f "
                    "ms, median %.1f ms, first view %.1f ms\n",
                    step, w, h, over, kFrames, sorted.back(), sorted[sorted.size() / 2], first);
        std::fflush(stdout);
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_PanePan)
    ->ArgNames({"px_per_frame"})
    ->Arg(40)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// The reference: the pane's picture drawn fitted (1) or at 100 % (0) into a framebuffer of the
// pane's size through the same recorder, finished, nothing else.
void BM_DrawOnly(benchmark::State& state)
{
    Scene& scene = TheScene();
    VxOpenGLContext view(true);
    view.SetCurrent();
    view.SetPBuffer(VxSize<long>(kPaneW, kPaneH));
    glViewport(0, 0, kPaneW, kPaneH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double zoom = state.range(0) != 0 ? double(kPaneH) / double(kPicture) : 1.0;
    const double left =
        state.range(0) != 0 ? -(kPaneW / zoom - kPicture) / 2 : (kPicture - kPaneW) / 2.0;
    const double top = state.range(0) != 0 ? 0.0 : (kPicture - kPaneH) / 2.0;
    glOrtho(left, left + kPaneW / zoom, top + kPaneH / zoom, top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    VxOpenGLMutex lock;
    for (auto _ : state) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        DrawPicture(scene.pane->name);
        glFinish();
    }
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_DrawOnly)
    ->ArgNames({"fit"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A display profile other than the render profile (a linear tone curve), so that frames of a
    // document in the default profile need the correction.
    const std::filesystem::path display =
        std::filesystem::temp_directory_path() /
        ("vx_bench_display_" + std::to_string(::getpid()) + ".icc");
    {
        const std::vector<uint8_t> bytes = VxCmsMakeRGBProfile(1.0, nullptr);
        std::ofstream out(display, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    VxColorProfileManager::SetDisplayProfileFile(display.string());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(display);
    // Qt and GL objects go before static exit.
    std::_Exit(0);
}
