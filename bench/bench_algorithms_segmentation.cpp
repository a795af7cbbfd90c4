// The separation brush on synthetic 3, 12 and 24 megapixel pictures with two strokes, one on
// an object and one on the background, each grown over its colour and then cut coarse to
// fine. Prints the time of the whole separation, of the growth, of the cut and of the max-flow
// alone, and the heap the separation needs on top of the picture, its pyramid and the brush's
// images. Single-threaded.

#include "algorithms/ScribbleExpansion.h"
#include "algorithms/Segmentation.h"
#include "image/VxBaseImage.h"
#include "image/VxBaseImagePyramid.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using Picture = VxBaseImage<RgbPix<short>>;
using Pyramid = VxBaseImagePyramid<Picture>;
using Labels = VxBaseImage<IntensityPix<unsigned char>>;
using Seg = Segmentation<Picture>;

} // namespace

// ---- Heap accounting ----
// Every allocation of the process passes through these, so the bytes in use and their peak
// are known exactly; resident sizes cannot tell the separation's own peak once freed pages
// stay in the process.

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> s_heapInUse{0};
std::atomic<int64_t> s_heapPeak{0};

void* Counted(void* p)
{
    if (p) {
        const int64_t now =
            s_heapInUse.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
            int64_t(malloc_usable_size(p));
        int64_t peak = s_heapPeak.load(std::memory_order_relaxed);
        while (now > peak && !s_heapPeak.compare_exchange_weak(peak, now)) {}
    }
    return p;
}

void Uncount(void* p)
{
    if (p)
        s_heapInUse.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

extern "C" {
void* malloc(size_t n)
{
    return Counted(__libc_malloc(n));
}
void* calloc(size_t n, size_t size)
{
    return Counted(__libc_calloc(n, size));
}
void* realloc(void* p, size_t n)
{
    Uncount(p);
    void* q = __libc_realloc(p, n);
    if (!q && n != 0)
        return Counted(p); // the old block stays
    return Counted(q);
}
void free(void* p)
{
    Uncount(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n)
{
    return Counted(__libc_memalign(alignment, n));
}
void* aligned_alloc(size_t alignment, size_t n)
{
    return Counted(__libc_memalign(alignment, n));
}
int posix_memalign(void** out, size_t alignment, size_t n)
{
    void* p = Counted(__libc_memalign(alignment, n));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

// Starts a new peak from the bytes in use now; returns them.
int64_t ResetHeapPeak()
{
    const int64_t now = s_heapInUse.load();
    s_heapPeak.store(now);
    return now;
}

struct Stroke
{
    int x0, y0, x1, y1;
    unsigned char label;
};

struct Scene
{
    int32_t width = 0, height = 0;
    Picture picture;
    Pyramid pyramid;
    Stroke strokes[2];
};

// Two objects over a shaded background: a disc and an ellipse. The colours differ by more
// than the growth limit, so a stroke grows over its own object only.
std::unique_ptr<Scene> MakeScene(int megapixels)
{
    auto scene = std::make_unique<Scene>();
    const double aspect = 1.5;
    scene->height = int32_t(std::lround(std::sqrt(megapixels * 1e6 / aspect)));
    scene->width = int32_t(std::lround(scene->height * aspect));
    const int32_t w = scene->width, h = scene->height;
    scene->picture = Picture(w, h, 64);
    const double dcx = 0.33 * w, dcy = 0.5 * h, dr = 0.3 * h;
    const double ecx = 0.74 * w, ecy = 0.45 * h, erx = 0.17 * w, ery = 0.36 * h;
    for (int32_t y = 0; y < h; ++y) {
        RgbPix<short>* row = scene->picture.GetInnerRow(y);
        for (int32_t x = 0; x < w; ++x) {
            const double shade = 20.0 * double(x + y) / double(w + h);
            const double dx = x - dcx, dy = y - dcy;
            const double ex = (x - ecx) / erx, ey = (y - ecy) / ery;
            const short sh = short(shade);
            RgbPix<short> c;
            if (dx * dx + dy * dy <= dr * dr)
                c = RgbPix<short>{short(200 + sh), short(40), short(40)};
            else if (ex * ex + ey * ey <= 1.0)
                c = RgbPix<short>{short(30), short(60), short(210 + sh)};
            else
                c = RgbPix<short>{short(90 + sh), short(200 + sh), short(120 + sh)};
            row[x] = c;
        }
    }
    const int32_t levels = GetNumPyrLevs(VxSize<int>(w, h));
    scene->pyramid = Pyramid(scene->picture, levels, true, false);
    const int len = w / 20, thick = std::max(3, h / 500);
    scene->strokes[0] = {int(dcx) - len, int(dcy), int(dcx) + len, int(dcy) + thick, 1};
    // The second stroke is on the background, whose region is the whole picture.
    scene->strokes[1] = {int(0.05 * w), int(0.9 * h), int(0.05 * w) + len, int(0.9 * h) + thick, 2};
    return scene;
}

Scene& GetScene(int megapixels)
{
    // One picture at a time, so that an earlier size does not stay resident.
    static std::map<int, std::unique_ptr<Scene>> scenes;
    auto it = scenes.find(megapixels);
    if (it == scenes.end()) {
        scenes.clear();
        it = scenes.emplace(megapixels, MakeScene(megapixels)).first;
    }
    return *it->second;
}

// One separation: the stroke grows over its colour (expansion), the brush turns the grown
// stroke into the cut's scribble (preparation, the caller's work), and the region is cut.
// Argument 1 picks the stroke: 0 on the disc, 1 on the background (whose region is the whole
// picture). The timed loop is the whole separation; the counters split it up.
void BM_Separation(benchmark::State& state)
{
    Scene& scene = GetScene(int(state.range(0)));
    const Stroke& st = scene.strokes[state.range(1)];
    const int32_t w = scene.width, h = scene.height;
    // The brush's own images: the label map, the stroke grown in 16 bits, the cut's scribble.
    Labels labels(w, h, 64);
    ScribbleImage grown(w, h, 64);
    Labels scribble(w, h, 64);

    double growSeconds = 0, prepSeconds = 0, cutSeconds = 0, flowSeconds = 0;
    int64_t regionPixels = 0, nodes = 0, largestLevel = 0, extraPeak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        labels.Fill(IntensityPix<unsigned char>{0});
        grown.Fill(IntensityPix<short>{0});
        for (int y = st.y0; y < st.y1; ++y)
            for (int x = st.x0; x < st.x1; ++x)
                grown.GetInnerRow(y)[x].v = 255;
        scribble.Fill(IntensityPix<unsigned char>{Seg::SCRIBBLE_KEEP});
        const int64_t baseline = ResetHeapPeak();
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        // The brush's strength 7.25 gives 7.25² / 52.5 = 1.0.
        const VxRect<int> r = expandScribblesGenereous_(grown, scene.pyramid, 1.0f);
        const auto t1 = std::chrono::steady_clock::now();
        for (int y = r.top; y < r.bottom; ++y) {
            const auto* g = grown.GetInnerRow(y);
            auto* s = scribble.GetInnerRow(y);
            auto* l = labels.GetInnerRow(y);
            for (int x = r.left; x < r.right; ++x) {
                const bool onStroke = x >= st.x0 && x < st.x1 && y >= st.y0 && y < st.y1;
                if (onStroke)
                    l[x].v = st.label;
                else if (g[x].v)
                    s[x].v = Seg::SCRIBBLE_DECIDE;
            }
        }
        const auto t2 = std::chrono::steady_clock::now();
        Seg seg;
        seg.DoSegmentation(scene.pyramid, labels, scribble, st.label);
        const auto t3 = std::chrono::steady_clock::now();

        state.PauseTiming();
        extraPeak = std::max(extraPeak, s_heapPeak.load() - baseline);
        growSeconds += std::chrono::duration<double>(t1 - t0).count();
        prepSeconds += std::chrono::duration<double>(t2 - t1).count();
        cutSeconds += std::chrono::duration<double>(t3 - t2).count();
        flowSeconds += seg.GetStatistics().flowSeconds;
        const VxRect<int>& region = seg.GetRects()[0];
        regionPixels = int64_t(region.right - region.left) * (region.bottom - region.top);
        nodes = seg.GetStatistics().nodes;
        largestLevel = seg.GetStatistics().largestLevelNodes;
        state.ResumeTiming();
    }

    const double n = double(state.iterations());
    state.counters["grow_ms"] = 1e3 * growSeconds / n;
    state.counters["prep_ms"] = 1e3 * prepSeconds / n;
    state.counters["cut_ms"] = 1e3 * cutSeconds / n;
    state.counters["maxflow_ms"] = 1e3 * flowSeconds / n;
    state.counters["region_Mpx"] = double(regionPixels) / 1e6;
    state.counters["nodes_k"] = double(nodes) / 1e3;
    state.counters["largest_level_nodes_k"] = double(largestLevel) / 1e3;
    // The separation's own peak of heap bytes above those in use before it (the picture, its
    // pyramid and the brush's images), and that per pixel of the region.
    state.counters["extra_peak_MB"] = double(extraPeak) / (1 << 20);
    state.counters["extra_B_per_region_px"] = double(extraPeak) / double(regionPixels);
    // The process's resident peak so far, picture and pyramid included; it never falls, so it
    // speaks for the largest picture run up to here.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["ru_maxrss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_Separation)
    ->ArgsProduct({{3, 12, 24}, {0, 1}})
    ->ArgNames({"Mpx", "stroke"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
