// A frame of a 2D-to-3D layer of five sub-layers on a 24 MP picture (6000 x 4000), drawn in a
// 1600 x 1000 view fitted and at 100 % (the view's top-left part of the picture), in the
// layering window's separation mode (sub-layers in 3-D with the boundaries on top). Reference
// in the same run: the same picture as one plain tiled texture drawn the same way, as the
// rendering layer's tile benchmark does. Frames are finished (glFinish) before the clock stops;
// the layer's first frame, which loads its resident tiles, is reported apart (first_frame_ms).
//
// Needs a GL platform (offscreen: QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless).

#include "DepthBenchSupport.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/LenticularImage.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "imageio/ImageIOClasses.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/XmlSerStream.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr long kWidth = 6000;
constexpr long kHeight = 4000;
constexpr long kViewW = 1600;
constexpr long kViewH = 1000;
constexpr int kSubLayers = 5;

std::unique_ptr<VxImage> Picture(VxSize<long> size, int seed)
{
    auto image = std::make_unique<VxImage>(size, ImageModel::ms_RGB, 4);
    image->Clear(0);
    const int samples = image->GetSamplesPerPixel();
    for (int32_t y = 0; y < size.height; ++y) {
        unsigned char* row = image->GetRow(y);
        for (int64_t i = 0; i < size.width * samples; ++i)
            row[i] = static_cast<unsigned char>((i * 7 + y * 3 + seed) & 0xff);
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
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Shows the part of box that the zoom (view pixels per picture pixel) leaves in the view,
    // from its top-left corner.
    void Show(const VxCube<double>& box, double zoom)
    {
        const double perUnitX = (box.right - box.left) / kWidth;
        const double perUnitY = (box.bottom - box.top) / kHeight;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(box.left, box.left + kViewW / zoom * perUnitX, box.top + kViewH / zoom * perUnitY,
                box.top, -100, 100);
        context->ProjectionMatrixChanged();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    std::unique_ptr<VxOpenGLContext> context;
};

constexpr double kFit = std::min(double(kViewW) / kWidth, double(kViewH) / kHeight);

double Zoom(int64_t arg)
{
    return arg == 0 ? kFit : 1.0;
}

// Five vertical strips, each its own layered part with its own texture.
void BM_LayerFrame(benchmark::State& state)
{
    bench::DepthBenchHome();
    std::vector<std::unique_ptr<VxImage>> images;
    images.push_back(Picture(VxSize<long>(kWidth, kHeight), 1));
    std::vector<VxImage*> list{images[0].get()};
    std::vector<VxRect<long>> rects{VxRect<long>(0, 0, kWidth, kHeight)};
    const long strip = kWidth / kSubLayers;
    for (int i = 0; i < kSubLayers; ++i) {
        images.push_back(Picture(VxSize<long>(strip, kHeight), 10 + i));
        list.push_back(images.back().get());
        rects.emplace_back(i * strip, 0, (i + 1) * strip, kHeight);
    }
    auto* doc = new LenticularImage();
    doc->AddRef();
    doc->SetDimensions(10, 8, 2);
    doc->SetNumberOfViews(12);
    // The set-up prints its steps; they are not the figure here.
    std::ostringstream steps;
    auto* old = std::cout.rdbuf(steps.rdbuf());
    auto* layer = dynamic_cast<GraphicalObject2DTo3D*>(
        doc->Add2DTo3DLayer(list, rects, VxSize<double>(300, 300), L"bench.tif"));
    std::cout.rdbuf(old);
    if (!layer || layer->GetNumberOfGraphicalObjects() != kSubLayers) {
        state.SkipWithError("layer set-up failed");
        doc->Release();
        return;
    }
    images.clear();

    View view;
    view.context->SetModeBit(16, true);
    view.Show(layer->GetRelativeBoundingCube(0), Zoom(state.range(0)));
    VxOpenGLMutex lock;
    auto frame = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        layer->Draw(view.context.get(), 0);
        glFinish();
    };
    // The first frame loads the resident tiles; what a view redraws is measured.
    const auto start = std::chrono::steady_clock::now();
    frame();
    state.counters["first_frame_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state)
        frame();
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
    view.context.reset();
    doc->Release();
}
BENCHMARK(BM_LayerFrame)->Arg(0)->Arg(1)->ArgName("at100")->Unit(benchmark::kMillisecond);

// The reference: the picture alone as one tiled texture, drawn once per frame.
void BM_PictureFrame(benchmark::State& state)
{
    bench::DepthBenchHome();
    auto picture = Picture(VxSize<long>(kWidth, kHeight), 1);
    View view;
    VxCube<double> box;
    box.right = kWidth;
    box.bottom = kHeight;
    view.Show(box, Zoom(state.range(0)));
    VxOpenGLMutex lock;
    auto* shared = VxSharedOpenGLContext::GetInstance();
    shared->AddTexture(picture.get(), L"bench", false, false, nullptr);
    picture.reset();
    const auto name = static_cast<unsigned long>(shared->GetTextureID(L"bench"));
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
        VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
        glEnable(GL_TEXTURE_2D);
        VxOpenGL::PrepareForRenderFullTexture(box, 0);
        VxOpenGL::glColor4f(1, 1, 1, 1);
        VxOpenGL::glBegin(GL_QUADS);
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            VxOpenGL::glTexCoord2f(float(c[0]), float(c[1]));
            VxOpenGL::glVertex3d(c[0] * kWidth, c[1] * kHeight, 0);
        }
        VxOpenGL::glEnd();
        glDisable(GL_TEXTURE_2D);
        glFinish();
    }
    state.counters["peak_rss_MiB"] = bench::PeakRssMiB();
    shared->RemoveTexture(L"bench");
}
BENCHMARK(BM_PictureFrame)->Arg(0)->Arg(1)->ArgName("at100")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
