// The Layers window's redraw: every row's thumbnail rendered offscreen and read back, for a
// 2D-to-3D layer of 8 sub-layers over a 1600 x 1200 picture, at the list's thumbnail size.
// Beside it, the floor it is read against: clearing and reading back the same 8 cells.

#include "app/LayersListWindow.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "document/LenticularImage.h"
#include "image/ImageClasses.h"
#include "image/VxImage.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/ObjectFactory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Measures how long it takes to render the thumbnails of a layer's 8 sub-layers, against a floor
// that only clears and reads back 8 cells of the same size. The scene builds a document with one
// 2D-to-3D layer cut into vertical stripes, and the first benchmark asks a single renderer for
// each stripe in every iteration. The floor needs no document and uses the shared offscreen
// context directly. One iteration of either covers 8 cells, so their times compare directly.
constexpr long kThumbWidth = 40;  // the thumbnail column
constexpr long kThumbHeight = 30; // a row
constexpr int kSubLayers = 8;
constexpr long kPictureWidth = 1600;
constexpr long kPictureHeight = 1200;

// bytes must be 3 or 4 and colour must hold that many; 4 picks RGBA, anything else RGB. Each
// pixel's address is asked for separately, so the fill doesn't depend on how rows are padded.
std::unique_ptr<VxImage> Solid(long width, long height, const unsigned char* colour, int bytes)
{
    auto image = std::make_unique<VxImage>(
        VxSize<long>(width, height), bytes == 4 ? ImageModel::ms_RGBA : ImageModel::ms_RGB, 0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            std::memcpy(image->GetPixel(int32_t(x), int32_t(y)), colour, size_t(bytes));
    return image;
}

// Built anew whenever the benchmark function runs. object may be null, so users must check it
// first.
struct Scene
{
    Scene()
    {
        // A static local runs its initialiser once per process, so the classes are registered a
        // single time however many scenes are built.
        static const bool s_registered = [] {
            VxSerialization::RegisterSerializationClasses();
            RegisterImageClasses();
            RegisterDocumentClasses();
            RegisterDepthClasses();
            return true;
        }();
        (void)s_registered;
        document = std::make_unique<LenticularImage>();
        document->SetDimensions(16, 12, 2);
        document->SetNumberOfViews(10);
        // The picture and 8 vertical stripes, one a sub-layer.
        const unsigned char grey[3] = {128, 128, 128};
        // owned keeps the pictures alive until the constructor ends, while images only points at
        // them. images and rects run in step: entry 0 is the whole picture, entries 1 to 8 the
        // stripes.
        std::vector<std::unique_ptr<VxImage>> owned;
        std::vector<VxImage*> images;
        std::vector<VxRect<long>> rects;
        owned.push_back(Solid(kPictureWidth, kPictureHeight, grey, 3));
        images.push_back(owned.back().get());
        rects.emplace_back(0, 0, kPictureWidth, kPictureHeight);
        // 1600 / 8 gives 200 with no remainder, so the stripes cover the full width; stripe 3
        // spans x from 600 to 800. Their first channel is 30 * i, at most 210, which fits a byte.
        const long stripe = kPictureWidth / kSubLayers;
        for (int i = 0; i < kSubLayers; ++i) {
            const unsigned char colour[4] = {static_cast<unsigned char>(30 * i), 90, 200, 255};
            owned.push_back(Solid(stripe, kPictureHeight, colour, 4));
            images.push_back(owned.back().get());
            rects.emplace_back(i * stripe, 0, (i + 1) * stripe, kPictureHeight);
        }
        // The cast gives null when the returned object is of another type, which the benchmark
        // reports as an error.
        object = dynamic_cast<GraphicalObject2DTo3D*>(
            document->Add2DTo3DLayer(images, rects, VxSize<double>(100, 100), L"bench.tif"));
    }
    std::unique_ptr<LenticularImage> document;
    GraphicalObject2DTo3D* object = nullptr;
};

void BM_LayersRedraw8SubLayers(benchmark::State& state)
{
    Scene scene;
    // With any other number of sub-layers the time would not be that of 8 rows, so the run stops
    // here.
    if (!scene.object || scene.object->GetNumberOfGraphicalObjects() != kSubLayers) {
        state.SkipWithError("no 2D-to-3D layer of 8 sub-layers");
        return;
    }
    // Lives outside the loop, so whatever the renderer keeps between calls carries over from one
    // redraw to the next.
    LayerThumbnailRenderer renderer;
    long redraws = 0;
    for (auto _ : state) {
        for (int i = scene.object->GetNumberOfGraphicalObjects() - 1; i >= 0; --i) {
            LayerThumbnailPixels pixels =
                renderer.Render(scene.object, scene.object->GetGraphicalObject(i),
                                VxSize<long>(kThumbWidth, kThumbHeight));
            benchmark::DoNotOptimize(pixels.rgba.data());
        }
        ++redraws;
    }
    // Total renders over total redraws; 8 when each of the 8 calls counts as one render.
    state.counters["renders_per_redraw"] =
        static_cast<double>(renderer.GetRenderCount()) / static_cast<double>(redraws);
}
BENCHMARK(BM_LayersRedraw8SubLayers)->Unit(benchmark::kMillisecond);

void BM_ClearAndRead8CellsFloor(benchmark::State& state)
{
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    const VxRect<long> read(0, 0, kThumbWidth, kThumbHeight);
    for (auto _ : state) {
        for (int i = 0; i < kSubLayers; ++i) {
            {
                // The lock is taken first and so released last, after the state saver has gone;
                // the braces end both before the read-back below.
                VxOpenGLMutex lock;
                shared->ValidateCommonPBufferSize(VxSize<long>(kThumbWidth, kThumbHeight));
                auto context = shared->GetCommonPBufferContext();
                VxOpenGLContextStateSaver saver(context.get());
                glViewport(0, 0, kThumbWidth, kThumbHeight);
                glClearColor(0.9f, 0.9f, 0.9f, 0.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                // Waits until the clears are done, so that their cost falls inside the measured
                // time.
                glFinish();
            }
            auto image = shared->GetCommonPBufferImage(&read);
            benchmark::DoNotOptimize(image.get());
        }
    }
}
BENCHMARK(BM_ClearAndRead8CellsFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
