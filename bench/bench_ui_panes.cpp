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
#include "rendering/VxSharedOpenGLContext.h"
#include "ui/UIWindow.h"
#include "ui/VxOpenGLPane.h"
#include "serialization/XmlSerStream.h"
#include "ui/WindowManager.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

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
