// The photo-to-2D-to-3D session of the journey on a photo of several megapixels (the journey's
// disc scaled, 4000 x 3000 by default, strokes scaled with it, with the grain and shading of a
// real photo over both colours), driven as the journey drives it: the application's
// windows, commands through the command chain, strokes through the program's tracker. Every
// user step is timed once: wall time, CPU time of all the process's threads, and the peak
// resident size during the step (the kernel's high-water mark, started afresh at each step).
// Where an algorithm does the step's work, the bare algorithm then runs on the same pixels in
// the same process, called directly, and the table shows app / bare. A stroke's row is
// followed by the part of it after the button's release, what the person waits for: during the
// drag each move is painted and drawn as the pointer goes.
//
// The bare runs take their inputs from the layer as it is after the step was undone, which
// gives back the pixels the step started from bit for bit: the separation and the matting get
// the stroke's sketch, kept when the button came up (that copy is not counted in the step's
// time), the fill gets the sub-layer's texture and the hidden and visible parts found by the
// same depth traversal the task uses. A bare time is the algorithm's calls alone: growth and
// cut, the multigrid solve per sub-layer, the fill.
//
// The reopen is in this process: the application is shut down as at quit, started again, and
// the saved package opened (the journey opens it in a new process).
//
// One pass, no repetitions: a step takes seconds on 12 megapixels. Run it pinned and with the
// GL driver's threads set (scripts/bench-journey.sh). Needs a GL platform (offscreen:
// QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless).

#include "../tests/journeys/PhotoSession.h"

#include "BenchSupport.h"

#include "algorithms/InpaintPatchCut.h"
#include "algorithms/MattingMG.h"
#include "algorithms/ScribbleExpansion.h"
#include "algorithms/Segmentation.h"
#include "algorithms/Tensor3d.h"
#include "depth/DepthFunctors.h"
#include "image/VxMaskOperations.h"
#include "ui/PlatformUtils.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace journey;

// Wall and CPU time since construction, less the spans handed to Exclude, and the peak
// resident size since construction.
class Span
{
public:
    Span() : m_startRss(bench::StatusMiB("VmRSS:"))
    {
        bench::ResetPeakRss();
        m_wall = std::chrono::steady_clock::now();
        m_cpu = bench::CpuMs();
    }
    double WallMs() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_wall)
                   .count() -
               m_excludedWall;
    }
    double CpuMsSoFar() const { return bench::CpuMs() - m_cpu - m_excludedCpu; }
    double StartRss() const { return m_startRss; }
    void Exclude(double wallMs, double cpuMs)
    {
        m_excludedWall += wallMs;
        m_excludedCpu += cpuMs;
    }

private:
    double m_startRss;
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu = 0;
    double m_excludedWall = 0, m_excludedCpu = 0;
};

struct Row
{
    std::string step;
    double wallMs = 0, cpuMs = 0, startMiB = 0, peakMiB = 0;
    std::optional<double> bareMs;
    double bareCpuMs = 0, barePeakMiB = 0;
    // For a stroke, the span from the press to the button's release: the person is still
    // moving the pointer then, and waits only for what follows.
    std::optional<double> dragWallMs;
    double dragCpuMs = 0;
};

// The sketch of a stroke over the rectangle its pixels cover; zero everywhere else.
struct SketchCrop
{
    VxRect<long> rect{0, 0, 0, 0};
    std::unique_ptr<VxImage> pixels;
    VxSize<long> pictureSize;

    bool Empty() const { return !pixels; }
    unsigned char At(long x, long y) const
    {
        if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
            return 0;
        return *pixels->GetPixel(int32_t(x - rect.left), int32_t(y - rect.top));
    }
};

class JourneyBench : public PhotoSessionFixture
{
public:
    JourneyBench(const DiscPhoto& photo, double scale) : PhotoSessionFixture(photo), m_scale(scale)
    {}
    void TestBody() override {}

    bool Run()
    {
        SetUp();
        UseProgramTimings();
        const bool worked = Session();
        TearDown();
        return worked && Reopen();
    }

    const std::vector<Row>& Rows() const { return m_rows; }

private:
    // The journey shortens the progress window's delays; a user has the program's own.
    static void UseProgramTimings()
    {
        if (auto* progress = dynamic_cast<ProgressBarWnd*>(ProgressDisplay::ms_curDisplay.get()))
            progress->SetTimings(2.0, 0.25);
    }

    // Runs step (which says whether it did what the user asked) as one row; the events it
    // left queued are handled inside the step, as the user would wait for them.
    template <typename F>
    bool Timed(const std::string& name, F&& step)
    {
        Row row;
        row.step = name;
        Span span;
        m_span = &span;
        const bool done = step();
        QCoreApplication::processEvents();
        row.wallMs = span.WallMs();
        row.cpuMs = span.CpuMsSoFar();
        row.dragWallMs = m_releasedWallMs;
        row.dragCpuMs = m_releasedCpuMs;
        m_releasedWallMs.reset();
        row.startMiB = span.StartRss();
        row.peakMiB = bench::StatusMiB("VmHWM:");
        m_span = nullptr;
        m_rows.push_back(row);
        if (!done)
            std::cerr << "step failed: " << name << "\n";
        return done;
    }
    // The bare algorithm's time for row.
    template <typename F>
    void Bare(size_t at, F&& run)
    {
        Span span;
        const double ms = run();
        Row& row = m_rows[at];
        row.bareMs = ms;
        row.bareCpuMs = span.CpuMsSoFar();
        row.barePeakMiB = bench::StatusMiB("VmHWM:");
    }

    // While the next drag runs, keeps the sketch as the button comes up, outside the step's
    // time.
    void KeepSketchAtRelease()
    {
        m_sketch = SketchCrop();
        m_duringDrag = [this](MouseTracker::MouseTrackingOperation operation) {
            if (operation != MouseTracker::kTrackEnd)
                return;
            if (m_span) {
                m_releasedWallMs = m_span->WallMs();
                m_releasedCpuMs = m_span->CpuMsSoFar();
            }
            const auto wall = std::chrono::steady_clock::now();
            const double cpu = bench::CpuMs();
            if (std::shared_ptr<VxImage> sketch = BrushTool::GetUsedSketchImage()) {
                m_sketch.pictureSize = sketch->GetSize();
                const VxRect<long> r = FindBoundingBox(*sketch, nullptr);
                if (r.right > r.left && r.bottom > r.top) {
                    m_sketch.rect = r;
                    m_sketch.pixels =
                        std::make_unique<VxImage>(*sketch, r, ImageModel::ms_GRAY, 0);
                }
            }
            if (m_span)
                m_span->Exclude(std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - wall)
                                    .count(),
                                bench::CpuMs() - cpu);
        };
    }

    // The progress window took the focus while it showed; once it is gone the window system
    // gives it back to the layering window, which the offscreen platform does not do by itself.
    void ProgressWindowGone() { m_layering->Activate(); }

    bool Undo() { return Command("undo"); }
    bool Redo() { return Command("redo"); }
    bool Command(const char (&code)[5])
    {
        Action* top = m_document->GetTopAction();
        const ::testing::AssertionResult chosen = ChooseMenuItem(code);
        if (!chosen)
            std::cerr << chosen.message() << "\n";
        return chosen && m_document->GetTopAction() != top;
    }

    std::vector<QPointF> Scaled(const std::vector<QPointF>& points) const
    {
        std::vector<QPointF> out;
        for (const QPointF& p : points)
            out.emplace_back(p.x() * m_scale, p.y() * m_scale);
        return out;
    }

    bool Session()
    {
        if (!m_photo.WriteTiff(m_root / "pictures" / "disc.tif"))
            return false;
        Preferences::GetInstance().SetFeatureValueT<FileLocation>(
            L"Pref_Nav_1003_Folder", FileLocation((m_root / "pictures").wstring()));
        ChooseInNextDialog(L"disc.tif");
        if (!Timed("new 2D-to-3D document", [&] {
                return ChooseMenuItem("n2T3") && FindWindows();
            }))
            return false;
        return Separate() && SmoothEdges() && MoveInDepth() && Fill() && Save();
    }

    bool Separate()
    {
        // The layering window opens with the hand; the user picks the separation brush.
        if (!ChooseTool(CoarseMattingTool::kToolID))
            return false;
        m_layer->GetSelection()->ClearGraphicalObjects();
        const double cx = m_photo.cx, cy = m_photo.cy;
        const double s = m_scale;
        const std::vector<QPointF> points = WindowPoints({{cx - 8 * s, cy},
                                                         {cx - 4 * s, cy - 3 * s},
                                                         {cx, cy},
                                                         {cx + 4 * s, cy + 3 * s},
                                                         {cx + 8 * s, cy},
                                                         {cx, cy + 6 * s}});
        KeepSketchAtRelease();
        const size_t row = m_rows.size();
        const bool stroked = Timed("separation stroke", [&] {
            return DragThrough(points) && m_layer->GetNumberOfGraphicalObjects() == 2;
        });
        m_duringDrag = nullptr;
        if (!stroked || m_sketch.Empty())
            return false;
        const unsigned char disc =
            m_layer->GetMultiLabelImage().GetRow(int32_t(cy))[int32_t(cx)].v;
        if (!Timed("  undo", [&] { return Undo(); }))
            return false;
        Bare(row, [&] { return BareSeparation(disc); });
        return Timed("  redo", [&] { return Redo(); });
    }

    // Growth and cut of the stroke on the labels the stroke started from.
    double BareSeparation(unsigned char label)
    {
        const LabelImage& now = m_layer->GetMultiLabelImage();
        const int32_t w = now.GetWidth(), h = now.GetHeight();
        LabelImage labels = now.Clone();
        ScribbleImage scribble(w, h, 64);
        scribble.Fill(IntensityPix<short>{0});
        for (int32_t y = int32_t(m_sketch.rect.top); y < m_sketch.rect.bottom; ++y)
            for (int32_t x = int32_t(m_sketch.rect.left); x < m_sketch.rect.right; ++x)
                if (const unsigned char v = m_sketch.At(x, y)) {
                    scribble.GetRow(y)[x].v = v;
                    labels.GetRow(y)[x].v = label;
                }
        // The strength the user's brush has.
        auto* brush = dynamic_cast<CoarseMattingTool*>(
            ToolManager::GetInstance()->GetTool(CoarseMattingTool::kToolID));
        const float c = float(brush ? brush->GetStopCriterion() : 1.0);
        const GraphicalObject2DTo3D::Pyramid* expander = m_layer->GetScribbleExpanderPyramid();

        const auto t0 = std::chrono::steady_clock::now();
        const VxRect<int> q =
            expandScribblesGenereous_(scribble, expander ? *expander : m_layer->GetPyramid(), c);
        const auto t1 = std::chrono::steady_clock::now();
        LabelImage decide(w, h, 64);
        decide.Fill(IntensityPix<unsigned char>{0});
        for (int y = std::max(0, q.top); y < std::min(h, q.bottom); ++y)
            for (int x = std::max(0, q.left); x < std::min(w, q.right); ++x)
                if (scribble.GetRow(y)[x].v && labels.GetRow(y)[x].v != label)
                    decide.GetRow(y)[x].v = 1;
        const auto t2 = std::chrono::steady_clock::now();
        Segmentation<VxBaseImage<RgbPix<short>>> segmentation;
        segmentation.DoSegmentation(m_layer->GetPyramid(), labels, decide, label);
        const auto t3 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>((t1 - t0) + (t3 - t2)).count();
    }

    bool SmoothEdges()
    {
        Work(1);
        if (!ChooseTool(FineMattingByBrushTool::kToolID))
            return false;
        std::vector<QPointF> edge;
        for (int k = 0; k <= 48; ++k) {
            const double t = k * 2 * M_PI / 48;
            edge.emplace_back(m_photo.cx + m_photo.radius * std::cos(t),
                              m_photo.cy + m_photo.radius * std::sin(t));
        }
        const std::vector<QPointF> points = WindowPoints(edge);
        KeepSketchAtRelease();
        Action* top = m_document->GetTopAction();
        const size_t row = m_rows.size();
        const bool smoothed = Timed("smooth edges stroke", [&] {
            return DragThrough(points) && m_document->GetTopAction() != top;
        });
        m_duringDrag = nullptr;
        if (!smoothed || m_sketch.Empty())
            return false;
        ProgressWindowGone();
        if (!Timed("  undo", [&] { return Undo(); }))
            return false;
        Bare(row, [&] { return BareMatting(); });
        return Timed("  redo", [&] { return Redo(); });
    }

    // The multigrid solve of every unlocked sub-layer over the band the brush covered.
    double BareMatting()
    {
        constexpr long kBandMargin = 4;
        const long w = m_sketch.pictureSize.width, h = m_sketch.pictureSize.height;
        const VxRect<long>& r = m_sketch.rect;
        const long left = std::max(r.left - kBandMargin, 0L);
        const long top = std::max(r.top - kBandMargin, 0L);
        const MattingSolverSize size =
            ComputeMattingSolverSize(std::min(r.right + kBandMargin, w) - left,
                                     std::min(r.bottom + kBandMargin, h) - top);
        const long cw = std::min(w, left + size.width) - left;
        const long ch = std::min(h, top + size.height) - top;
        const long W = size.width, H = size.height;

        Tensor3dF guidance = MattingGuidance(m_layer->GetPyramid().GetLevel(0),
                                             VxRect<long>(left, top, left + cw, top + ch), size);
        std::vector<std::vector<double>> labels;
        for (int i = 0; i < m_layer->GetNumberOfGraphicalObjects(); ++i) {
            DepthObject* sub = m_layer->GetDepthObject(i);
            if (sub->GetLock())
                continue;
            boost::shared_ptr<const VxImage> alpha = sub->GetAlpha().GetConstRef();
            std::vector<double> l(size_t(W * H), 0.0);
            for (long y = 0; y < ch; ++y)
                for (long x = 0; x < cw; ++x)
                    l[size_t(x + y * W)] =
                        m_sketch.At(left + x, top + y) != 0
                            ? 0.0
                            : MG::SCRIBBLE_0 + *alpha->GetPixel(int32_t(left + x),
                                                                int32_t(top + y)) /
                                                   255.0 * (MG::SCRIBBLE_1 - MG::SCRIBBLE_0);
            labels.push_back(std::move(l));
        }
        std::vector<double> solution(size_t(W * H));

        const auto t0 = std::chrono::steady_clock::now();
        MG solver;
        solver.set(int(W), int(H), 1, size.levels, 3);
        solver.setG(guidance);
        solver.m_numLevels = size.levels;
        for (std::vector<double>& l : labels)
            getVolColor(solution.data(), l.data(), solver, 5, 1, nullptr, 0);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    }

    bool MoveInDepth()
    {
        if (!Timed("depth mode", [&] {
                return ClickButton(m_layering, MattingWindow::kDepthButtonId) &&
                       ActiveTool() == DepthMoveTool::kToolID;
            }))
            return false;
        Work(1);
        // The turned view takes a sideways drag of a few pixels to the end of the depth range;
        // which way is forward depends on how the view is turned at this picture size. The disc
        // must end in front for the fill to have a hidden part, so a drag that sends it back is
        // undone, left out of the table, and made the other way.
        const QPointF at = WindowPoints({{m_photo.cx, m_photo.cy}})[0];
        for (const double way : {-1.0, 1.0}) {
            const std::vector<QPointF> points = {at, at + QPointF(3 * way, 0),
                                                 at + QPointF(6 * way, 0)};
            Action* top = m_document->GetTopAction();
            if (!Timed("depth move drag", [&] {
                    return DragThrough(points) && m_document->GetTopAction() != top;
                }))
                return false;
            if (MeanDepth(1) > MeanDepth(0))
                return Timed("  undo", [&] { return Undo(); }) &&
                       Timed("  redo", [&] { return Redo(); });
            m_rows.pop_back();
            if (!Undo())
                return false;
        }
        std::cerr << "the disc could not be brought in front\n";
        return false;
    }

    bool Fill()
    {
        Work(0);
        const size_t row = m_rows.size();
        if (!Timed("fill hidden background", [&] {
                const bool filled = Command("dIPa");
                for (const auto& call : Calls("OK"))
                    std::cerr << "alert " << call.messageId << "\n";
                return filled && Calls("OK").empty();
            }))
            return false;
        ProgressWindowGone();
        if (!Timed("  undo", [&] { return Undo(); }))
            return false;
        Bare(row, [&] { return BareFill(0); });
        return Timed("  redo", [&] { return Redo(); });
    }

    // The fill of sub-layer index's hidden part from its visible part.
    double BareFill(int index)
    {
        const int n = m_layer->GetNumberOfGraphicalObjects();
        std::vector<std::shared_ptr<VxImage>> alphas, visible, cover;
        DepthMapList maps;
        for (int i = 0; i < n; ++i) {
            DepthObject* sub = m_layer->GetDepthObject(i);
            alphas.push_back(std::make_shared<VxImage>(*sub->GetAlpha().GetConstRef()));
            visible.push_back(std::make_shared<VxImage>(*alphas.back()));
            cover.push_back(std::make_shared<VxImage>(*alphas.back()));
            boost::shared_ptr<SurfaceObject::DepthMap> map = sub->GetSurface().GetDepthMap(true);
            maps.push_back(std::shared_ptr<const SurfaceObject::DepthMap>(
                map.get(), [map](const SurfaceObject::DepthMap*) mutable { map.reset(); }));
        }
        const VxSize<long> size = alphas[0]->GetSize();
        InpaintingDepthTraversalFunctor functor(n, alphas, cover, visible);
        TraverseDepthMaps(maps, n,
                          VxPoint<double>(double(size.width) / maps[0]->GetWidth(),
                                          double(size.height) / maps[0]->GetHeight()),
                          VxRect<long>(0, 0, size.width, size.height), functor, nullptr, false);
        const VxImage& vis = *visible[size_t(index)];
        const VxImage& cov = *cover[size_t(index)];
        VxImage source(vis, VxRect<long>(0, 0, size.width, size.height), ImageModel::ms_GRAY, 4);
        VxImage target(size, ImageModel::ms_GRAY, 4);
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x)
                target.GetRow(y)[x] = cov.GetRow(y)[x] == 0
                                          ? 0
                                          : static_cast<unsigned char>(255 - vis.GetRow(y)[x]);
        boost::shared_ptr<const VxImage> texture =
            m_layer->GetDepthObject(index)->GetTexture()->GetConstRef();
        VxImage filled(*texture, VxRect<long>(0, 0, size.width, size.height), texture->GetModel(),
                       4);
        alphas.clear();
        visible.clear();
        cover.clear();
        maps.clear();
        if (texture->GetModel().GetColorSpace() != ImageModel::kRGB)
            return 0;
        texture.reset();

        const auto t0 = std::chrono::steady_clock::now();
        InpaintPatchCut<VxBaseImage<RgbPix<float>>> fill;
        fill.FillHole(filled, source, target, InpaintingWindow(size.width * size.height), 0, 3,
                      0.6f, 800.0f);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    }

    bool Save()
    {
        if (!Timed("done (layering window closes)", [&] {
                return bool(ClickButton(m_layering, MattingWindow::kDoneButtonId));
            }))
            return false;
        VxEvents::RunEventLoopFor(0.02);
        m_app->GetWindowManager()->SetActiveDocWindow(m_docWindow);
        m_dialogs->m_saveAs.push_back(FileLocation(Package().wstring()));
        if (!Timed("save", [&] {
                return ChooseMenuItem("save") && fs::is_directory(Package()) &&
                       !m_document->GetNeedsSave();
            }))
            return false;
        VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication);
        return true;
    }

    bool Reopen()
    {
        m_chooser.reset();
        SetUp();
        UseProgramTimings();
        const bool opened = Timed("open the saved package (in-process)", [&] {
            VxWidgets::DeliverAppleEvent(VxWidgets::kAEOpenDocuments, {Package().wstring()});
            return m_app->GetDocumentWindows().size() == 1;
        });
        TearDown();
        return opened;
    }

    const double m_scale;
    Span* m_span = nullptr;
    std::optional<double> m_releasedWallMs;
    double m_releasedCpuMs = 0;
    SketchCrop m_sketch;
    std::vector<Row> m_rows;
};

void PrintTable(const std::vector<Row>& rows)
{
    std::printf("%-38s %10s %10s %9s %9s %10s %9s %8s\n", "step", "wall_ms", "cpu_ms",
                "start_MiB", "peak_MiB", "bare_ms", "bare_MiB", "app/bare");
    for (const Row& row : rows) {
        std::printf("%-38s %10.0f %10.0f %9.0f %9.0f", row.step.c_str(), row.wallMs, row.cpuMs,
                    row.startMiB, row.peakMiB);
        if (row.bareMs && *row.bareMs > 0)
            std::printf(" %10.0f %9.0f %8.2f\n", *row.bareMs, row.barePeakMiB,
                        row.wallMs / *row.bareMs);
        else
            std::printf(" %10s %9s %8s\n", "-", "-", "-");
        if (!row.dragWallMs)
            continue;
        const double wall = row.wallMs - *row.dragWallMs;
        std::printf("%-38s %10.0f %10.0f %9s %9s", "  of which after the release", wall,
                    row.cpuMs - row.dragCpuMs, "", "");
        if (row.bareMs && *row.bareMs > 0)
            std::printf(" %10s %9s %8.2f\n", "", "", wall / *row.bareMs);
        else
            std::printf("\n");
    }
}

} // namespace

// The first argument scales the journey's 160 x 120 photo (25: 4000 x 3000, 12 megapixels);
// the second is the photo's detail in sample values (0: the journey's flat colours).
int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 25.0;
    DiscPhoto photo = DiscPhoto().Scaled(scale);
    photo.detail = argc > 2 ? std::atof(argv[2]) : 24.0;
    const fs::path root =
        fs::temp_directory_path() / ("vxbench-journey-" + std::to_string(getpid()));
    apptest::SharedRoot() = root;
    bool worked = false;
    std::vector<Row> rows;
    {
        JourneyBench bench(photo, scale);
        worked = bench.Run();
        rows = bench.Rows();
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    std::cout.flush();
    std::printf("\n2D-to-3D session on a %d x %d photo (%.1f MP, detail %.0f); bare: the "
                "algorithm alone on the same pixels\n",
                photo.width, photo.height, double(photo.width) * photo.height / 1e6, photo.detail);
    PrintTable(rows);
    return worked ? 0 : 1;
}
