// The timeline's views column: a full redraw of 20 layers over 10 views with thumbnails, and
// one step of a segment drag (the segment moved by a view and its row redrawn), also with the
// pick that a press makes in the row first. Beside them,
// the floor they are read against: clearing one cell of the same size in the shared
// offscreen buffer and reading it back.

#include "app/TimelineCellRenderer.h"
#include "document/DocumentClasses.h"
#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "document/VxSegment.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/ObjectFactory.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr long kCellWidth = 532; // the views column of the default window
constexpr long kCellHeight = 50; // a layer row
constexpr int kLayers = 20;
constexpr int kViews = 10;

class Picture : public GraphicalObject
{
public:
    GraphicalObject* Create() override { return new Picture(); }
    VxCube<double> GetRelativeBoundingCube(int) const override
    {
        VxCube<double> c;
        c.right = 8;
        c.bottom = 6;
        return c;
    }
};

struct Scene
{
    Scene()
    {
        static const bool s_registered = [] {
            VxSerialization::RegisterSerializationClasses();
            RegisterDocumentClasses();
            return true;
        }();
        (void)s_registered;
        document = std::make_unique<LenticularImage>();
        document->SetDimensions(8, 6, 2);
        document->SetNumberOfViews(kViews);
        for (int i = 0; i < kLayers; ++i) {
            VxLayer* layer = document->AddTimeLineLayer(-1);
            // Two segments a layer, over different views.
            for (auto [start, end] :
                 {std::pair{0, i % kViews / 2}, std::pair{i % kViews / 2 + 1, 9}}) {
                auto* segment = new VxSegment();
                segment->SetContainer(layer->GetSegmentCollection());
                segment->SetDocument(document.get());
                auto* picture = new Picture();
                picture->SetContainer(segment);
                picture->SetDocument(document.get());
                segment->SetObject(picture);
                segment->SetStartFrame(start);
                segment->SetEndFrame(end);
                layer->GetSegmentCollection()->InsertGraphicalObject(segment, nullptr);
            }
            layers.push_back(layer);
        }
    }
    std::unique_ptr<LenticularImage> document;
    std::vector<VxLayer*> layers;
};

void BM_TimelineFullRedraw(benchmark::State& state)
{
    Scene scene;
    TimelineCellRenderer renderer;
    const VxRect<long> clip(0, 0, kCellWidth, kCellHeight);
    long redraws = 0;
    for (auto _ : state) {
        for (VxLayer* layer : scene.layers) {
            TimelineCellPixels pixels =
                renderer.DrawSingleViewsCell(layer, VxSize<long>(kCellWidth, kCellHeight), clip);
            benchmark::DoNotOptimize(pixels.rgba.data());
        }
        ++redraws;
    }
    state.counters["renders_per_redraw"] =
        static_cast<double>(renderer.GetRenderCount()) / static_cast<double>(redraws);
}
BENCHMARK(BM_TimelineFullRedraw)->Unit(benchmark::kMillisecond);

void BM_TimelineSegmentDragStep(benchmark::State& state)
{
    Scene scene;
    TimelineCellRenderer renderer;
    const VxRect<long> clip(0, 0, kCellWidth, kCellHeight);
    VxSegment* segment = scene.layers[7]->GetSegmentCollection()->GetSegment(1);
    int step = 0;
    for (auto _ : state) {
        // Back and forth by one view, as a drag over the column would.
        const int shift = (step++ % 2 == 0) ? 1 : -1;
        segment->SetStartFrame(segment->GetStartFrame() + shift);
        TimelineCellPixels pixels = renderer.DrawSingleViewsCell(
            scene.layers[7], VxSize<long>(kCellWidth, kCellHeight), clip);
        benchmark::DoNotOptimize(pixels.rgba.data());
    }
}
BENCHMARK(BM_TimelineSegmentDragStep)->Unit(benchmark::kMillisecond);

// A press picks what lies under it (the row rendered again for the pick), then the row is
// redrawn after the step.
void BM_TimelinePickAndDragStep(benchmark::State& state)
{
    Scene scene;
    TimelineCellRenderer renderer;
    const VxRect<long> clip(0, 0, kCellWidth, kCellHeight);
    VxLayer* layer = scene.layers[7];
    VxSegment* segment = layer->GetSegmentCollection()->GetSegment(1);
    const VxPoint<long> press(kCellWidth * 7 / kViews + 10, kCellHeight / 2);
    int step = 0;
    long picks = 0;
    for (auto _ : state) {
        GraphicalObject* picked =
            renderer.Pick(layer, VxSize<long>(kCellWidth, kCellHeight), press);
        benchmark::DoNotOptimize(picked);
        picks += picked == segment ? 1 : 0;
        const int shift = (step++ % 2 == 0) ? 1 : -1;
        segment->SetEndFrame(segment->GetEndFrame() - shift);
        TimelineCellPixels pixels =
            renderer.DrawSingleViewsCell(layer, VxSize<long>(kCellWidth, kCellHeight), clip);
        benchmark::DoNotOptimize(pixels.rgba.data());
    }
    state.counters["segment_picked"] = static_cast<double>(picks) / static_cast<double>(step);
    state.counters["renders_per_step"] =
        static_cast<double>(renderer.GetRenderCount()) / static_cast<double>(step);
}
BENCHMARK(BM_TimelinePickAndDragStep)->Unit(benchmark::kMillisecond);

void BM_ClearAndReadCellFloor(benchmark::State& state)
{
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    const VxRect<long> read(0, 0, kCellWidth, kCellHeight);
    for (auto _ : state) {
        {
            VxOpenGLMutex lock;
            shared->ValidateCommonPBufferSize(VxSize<long>(kCellWidth, kCellHeight));
            auto context = shared->GetCommonPBufferContext();
            VxOpenGLContextStateSaver saver(context.get());
            glViewport(0, 0, kCellWidth, kCellHeight);
            glClearColor(0.9f, 0.9f, 0.9f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFinish();
        }
        auto image = shared->GetCommonPBufferImage(&read);
        benchmark::DoNotOptimize(image.get());
    }
}
BENCHMARK(BM_ClearAndReadCellFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
