// The frame time of the two document panes for a 6000 × 4000 (24-megapixel) 2D-to-3D layer
// with 4 sub-layers, in a 1600 × 1000 pane, fitted and at 100 %: the document window's pane
// (view mode, the document through the lens) and the layering window's pane in separation
// mode (flat picture, page, outlines) and depth mode (the sub-layers on their depth surfaces,
// turned, with shadow and grid). A frame is drawn under the rendering lock, read back and
// handed to the pane's widget, as the window gets it.
//
// BM_TiledTextureFrame is the reference measured in the same run: the layer's own picture
// drawn through its tiled texture into a framebuffer of the pane's size, finished and nothing
// else (the figure of bench_rendering_tiles and bench_ui_panes' BM_DrawOnly, for this picture).
// Ratios to it are what to compare between machines.
//
// Counters: peak_rss_MiB is the process's peak resident size so far.

#include "BenchSupport.h"
#include "app/LenticularImagePane.h"
#include "app/TwoD2ThreeDPane.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/LenticularImage.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"
#include "tools/ToolPane.h"
#include "ui/UIWindow.h"
#include "ui/WindowManager.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr long kPictureW = 6000;
constexpr long kPictureH = 4000;
constexpr int kSubLayers = 4;
constexpr int kPaneW = 1600;
constexpr int kPaneH = 1000;

// A picture with detail everywhere, so that no tile compresses to nothing.
std::unique_ptr<VxImage> Picture()
{
    auto image =
        std::make_unique<VxImage>(VxSize<long>(kPictureW, kPictureH), ImageModel::ms_RGB, 4);
    image->Clear(0);
    for (long y = 0; y < kPictureH; ++y) {
        unsigned char* p = image->GetRow(int32_t(y));
        for (long x = 0; x < kPictureW; ++x, p += 3) {
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>(x ^ y);
        }
    }
    return image;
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

template <typename Pane>
std::unique_ptr<Pane> MakePane(BenchWindow* window, int id, GraphicalObject* content)
{
    auto pane = std::make_unique<Pane>(id, 0, 0, window);
    pane->Create();
    VxWidgets::SetControlBounds(window->GetWinControlByID(id),
                                VxWidgets::Rect{0, 0, kPaneW + 1, kPaneH + 1});
    pane->PaneResized();
    pane->SetContent(content);
    return pane;
}

// One document with the layer, and a window with each pane, for the whole run.
struct Scene
{
    Scene()
    {
        VxSerialization::RegisterSerializationClasses();
        RegisterImageClasses();
        RegisterImageIOClasses();
        RegisterDocumentClasses();
        RegisterDepthClasses();
        // A new document reads the lens types, which needs the XML reader started.
        if (InitXmlSerialization() != 0)
            std::abort();
        manager = new WindowManager;
        document = new LenticularImage;
        document->AddRef();
        document->SetDimensions(20.0, 20.0 * double(kPictureH) / double(kPictureW), 2.0);
        document->SetNumberOfViews(12);
        std::unique_ptr<VxImage> picture = Picture();
        std::vector<VxImage*> images(kSubLayers + 1, picture.get());
        std::vector<VxRect<long>> rects(kSubLayers + 1, VxRect<long>(0, 0, kPictureW, kPictureH));
        layer = dynamic_cast<GraphicalObject2DTo3D*>(
            document->Add2DTo3DLayer(images, rects, VxSize<double>(300, 300), L"bench.tif"));
        if (!layer || layer->GetNumberOfGraphicalObjects() != kSubLayers)
            std::abort();
        // Four upright strips, each at its own depth.
        for (int i = 0; i < kSubLayers; ++i) {
            DepthObject* object = layer->GetDepthObject(i);
            {
                boost::shared_ptr<VxImage> alpha = object->GetAlpha().GetRef();
                const long from = kPictureW * i / kSubLayers;
                const long to = kPictureW * (i + 1) / kSubLayers;
                for (long y = 0; y < kPictureH; ++y) {
                    unsigned char* row = alpha->GetRow(int32_t(y));
                    for (long x = 0; x < kPictureW; ++x)
                        row[x] = x >= from && x < to ? 255 : 0;
                }
            }
            object->AlphaUpdated(VxRect<long>(0, 0, kPictureW, kPictureH));
            SurfaceObject& surface = object->GetSurface();
            surface.GetDepthMap(false)->Fill(IntensityPix<float>{-0.6f + 0.4f * float(i)});
            const VxSize<long> size = surface.GetDepthMapSize();
            surface.DepthMapUpdated(VxRect<long>(0, 0, size.width, size.height));
        }
        layer->UpdateMultiLabelImage(nullptr);
        layer->UpdateDrawOrder();
        layer->UpdateLayerBoundariesSegments();

        documentWindow = new BenchWindow;
        documentWindow->Create();
        documentWindow->Show();
        documentPane = MakePane<LenticularImagePane>(documentWindow, 1, document);
        layeringWindow = new BenchWindow;
        layeringWindow->Create();
        layeringWindow->Show();
        layeringPane = MakePane<TwoD2ThreeDPane>(layeringWindow, 2, layer);
    }
    // fit: the whole content in the pane; otherwise a picture pixel to a screen pixel.
    static void Zoom(VxOpenGLPane& pane, bool fit, double pixelsPerInch)
    {
        if (fit)
            pane.SetVisibleRect(pane.GetDataRect(), true);
        else
            pane.ZoomToScreenResolution(pixelsPerInch);
    }

    WindowManager* manager = nullptr;
    LenticularImage* document = nullptr;
    GraphicalObject2DTo3D* layer = nullptr;
    BenchWindow* documentWindow = nullptr;
    BenchWindow* layeringWindow = nullptr;
    std::unique_ptr<LenticularImagePane> documentPane;
    std::unique_ptr<TwoD2ThreeDPane> layeringPane;
};

Scene& TheScene()
{
    static Scene* s_scene = new Scene;
    return *s_scene;
}

// The picture's resolution: at it, one picture pixel covers one pane pixel.
constexpr double kPictureDpi = 300.0;

// Argument: fitted (1) or at 100 % (0).
void BM_DocumentPaneFrame(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.documentPane->SetPaneMode(ToolPane::kViewMode);
    Scene::Zoom(*scene.documentPane, state.range(0) != 0, kPictureDpi);
    scene.documentPane->RedrawPane();
    for (auto _ : state)
        scene.documentPane->RedrawPane();
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_DocumentPaneFrame)
    ->ArgNames({"fit"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Arguments: pane mode (3 separation, 4 depth); fitted (1) or at 100 % (0).
void BM_LayeringPaneFrame(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.layeringPane->SetPaneMode(int(state.range(0)));
    Scene::Zoom(*scene.layeringPane, state.range(1) != 0, kPictureDpi);
    scene.layeringPane->RedrawPane();
    for (auto _ : state)
        scene.layeringPane->RedrawPane();
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_LayeringPaneFrame)
    ->ArgNames({"mode", "fit"})
    ->Args({3, 1})
    ->Args({3, 0})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The reference: the layer's picture through its tiled texture, fitted (1) or at 100 % (0),
// into a framebuffer of the pane's size, finished.
void BM_TiledTextureFrame(benchmark::State& state)
{
    Scene& scene = TheScene();
    VxOpenGLContext view(true);
    view.SetCurrent();
    view.SetPBuffer(VxSize<long>(kPaneW, kPaneH));
    const unsigned long name =
        static_cast<unsigned long>(std::max(0L, VxSharedOpenGLContext::GetInstance()->GetTextureID(
                                                    scene.layer->GetImageFile()->GetRequestKey())));
    glViewport(0, 0, kPaneW, kPaneH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const bool fit = state.range(0) != 0;
    const double zoom = fit ? double(kPaneH) / double(kPictureH) : 1.0;
    const double left = fit ? -(kPaneW / zoom - kPictureW) / 2 : (kPictureW - kPaneW) / 2.0;
    const double top = fit ? 0.0 : (kPictureH - kPaneH) / 2.0;
    glOrtho(left, left + kPaneW / zoom, top + kPaneH / zoom, top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    VxCube<double> cube;
    cube.right = kPictureW;
    cube.bottom = kPictureH;
    VxOpenGLMutex lock;
    for (auto _ : state) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
        VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
        glEnable(GL_TEXTURE_2D);
        VxOpenGL::PrepareForRenderFullTexture(cube, 0);
        VxOpenGL::glColor4f(1, 1, 1, 1);
        VxOpenGL::glBegin(GL_QUADS);
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            VxOpenGL::glTexCoord2f(float(c[0]), float(c[1]));
            VxOpenGL::glVertex3d(c[0] * kPictureW, c[1] * kPictureH, 0);
        }
        VxOpenGL::glEnd();
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
}
BENCHMARK(BM_TiledTextureFrame)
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scene stays: its windows and textures belong to the platform until the process ends.
    std::_Exit(0);
}
