// How the steps around a 2D-to-3D document grow with the photo: a new 2D-to-3D document made
// from a JPEG photo, the layering window switched into depth mode (after a separation stroke
// and a smooth-edges stroke have made a second sub-layer with a soft edge), and the saved
// package opened again, each at 3, 12 and 24 megapixels. The photo is textured all over (bands of
// several frequencies, a few soft-edged shapes and grain), so that nothing downstream sees a
// flat picture. Each step is timed once, wall and CPU time, as the journey benchmark does, and
// the table gives each time per megapixel so that growth faster than the pixels shows.
//
// The driving is the journey's: the application's windows, commands through the command
// chain, the button in the layering window. The reopen is in this process: the application is
// shut down as at quit, started again, and the saved package opened.
//
// Run pinned and with the GL driver's threads set, as scripts/bench-journey.sh runs the
// journey benchmark; arguments choose the megapixel counts (default 3 12 24). Needs a GL
// platform (offscreen: QT_QPA_PLATFORM=offscreen EGL_PLATFORM=surfaceless).

#include "../tests/journeys/PhotoSession.h"

#include "BenchSupport.h"

#include <QImage>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace journey;

// A 4:3 photo of about `megapixels`, its pixels from a fixed recipe: the same size gives the
// same picture.
QImage TexturedPhoto(double megapixels)
{
    const int height = int(std::lround(std::sqrt(megapixels * 1e6 * 3.0 / 4.0)));
    const int width = height * 4 / 3;
    QImage image(width, height, QImage::Format_RGB888);
    uint32_t seed = 12345;
    const double cx[3] = {0.35 * width, 0.62 * width, 0.5 * width};
    const double cy[3] = {0.4 * height, 0.55 * height, 0.25 * height};
    const double r[3] = {0.2 * height, 0.15 * height, 0.1 * height};
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            // Reds over a bluish dark and green shapes: strongly coloured everywhere, so that
            // the pane's picture is found in a grab of it.
            double c[3] = {190 + 18 * std::sin(7 * u + 3 * v) + 12 * std::sin(90 * u * v + 40 * v),
                           110 + 30 * std::cos(11 * v - 2 * u) + 20 * std::sin(150 * u),
                           50 + 12 * std::sin(5 * u * 6.3) * std::cos(9 * v) +
                               8 * std::cos(230 * v + 60 * u)};
            const double shape[3][3] = {{40, 215, 90}, {30, 200, 130}, {60, 225, 70}};
            for (int s = 0; s < 3; ++s) {
                const double d = std::hypot(x - cx[s], y - cy[s]) - r[s];
                const double cover = std::clamp(0.5 - d / 3.0, 0.0, 1.0);
                for (int k = 0; k < 3; ++k)
                    c[k] = cover * (shape[s][k] + 10 * std::sin(x * 0.05 + y * 0.03 + k)) +
                           (1 - cover) * c[k];
            }
            seed = seed * 1664525u + 1013904223u;
            const double grain = double(seed >> 24) / 255.0 * 12 - 6;
            for (int k = 0; k < 3; ++k)
                row[3 * x + k] = uchar(std::clamp(std::lround(c[k] + grain), 0L, 255L));
        }
    }
    return image;
}

struct Row
{
    int width = 0, height = 0;
    double newMs = 0, newCpuMs = 0;
    double depthMs = 0, depthCpuMs = 0;
    double openMs = 0, openCpuMs = 0;
};

class ScalingBench : public PhotoSessionFixture
{
public:
    explicit ScalingBench(const DiscPhoto& photo) : PhotoSessionFixture(photo) {}
    void TestBody() override {}

    // Makes, switches, saves and reopens; false when a step did not do what the user asked.
    bool Run(const QImage& photo, Row& row)
    {
        row.width = photo.width();
        row.height = photo.height();
        SetUp();
        UseProgramTimings();
        fs::create_directories(m_root / "pictures");
        const fs::path file = m_root / "pictures" / "photo.jpg";
        fs::remove_all(Package());
        bool worked = photo.save(QString::fromStdString(file.string()), "JPG", 90);
        if (worked) {
            Preferences::GetInstance().SetFeatureValueT<FileLocation>(
                L"Pref_Nav_1003_Folder", FileLocation((m_root / "pictures").wstring()));
            ChooseInNextDialog(L"photo.jpg");
            worked = Timed("new 2D-to-3D document", row.newMs, row.newCpuMs,
                           [&] { return ChooseMenuItem("n2T3") && FindWindows(); }) &&
                     Timed("separation stroke", m_strokeMs, m_strokeCpuMs,
                           [&] { return Separate(row); }) &&
                     Timed("smooth edges stroke", m_smoothMs, m_smoothCpuMs,
                           [&] { return SmoothEdges(row); }) &&
                     Timed("depth mode", row.depthMs, row.depthCpuMs, [&] {
                         return ClickButton(m_layering, MattingWindow::kDepthButtonId) &&
                                ActiveTool() == DepthMoveTool::kToolID;
                     }) &&
                     Timed("save", m_saveMs, m_saveCpuMs, [&] { return Save(); });
        }
        TearDown();
        if (!worked)
            return false;
        m_chooser.reset();
        SetUp();
        UseProgramTimings();
        worked = Timed("open", row.openMs, row.openCpuMs, [&] {
            VxWidgets::DeliverAppleEvent(VxWidgets::kAEOpenDocuments, {Package().wstring()});
            return m_app->GetDocumentWindows().size() == 1;
        });
        TearDown();
        m_chooser.reset();
        return worked;
    }

private:
    static void UseProgramTimings()
    {
        if (auto* progress = dynamic_cast<ProgressBarWnd*>(ProgressDisplay::ms_curDisplay.get()))
            progress->SetTimings(2.0, 0.25);
    }

    // Runs step and the events it left queued, as the user waits for them.
    template <typename F>
    static bool Timed(const char* name, double& wallMs, double& cpuMs, F&& step)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = bench::CpuMs();
        const bool done = step();
        QCoreApplication::processEvents();
        wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        cpuMs = bench::CpuMs() - cpu;
        if (!done)
            std::cerr << "step failed: " << name << "\n";
        return done;
    }

    // The journey's stroke, scaled to the photo, inside the largest shape: it becomes a
    // sub-layer of its own.
    bool Separate(const Row& row)
    {
        m_layer->GetSelection()->ClearGraphicalObjects();
        if (ActiveTool() != CoarseMattingTool::kToolID && !ChooseTool(CoarseMattingTool::kToolID))
            return false;
        const double s = row.height / 120.0;
        const double cx = 0.35 * row.width, cy = 0.4 * row.height;
        const bool dragged = Drag({{cx - 8 * s, cy},
                                   {cx - 4 * s, cy - 3 * s},
                                   {cx, cy},
                                   {cx + 4 * s, cy + 3 * s},
                                   {cx + 8 * s, cy},
                                   {cx, cy + 6 * s}});
        return dragged && m_layer->GetNumberOfGraphicalObjects() == 2;
    }

    // The brush along the shape's edge: the new sub-layer's edge gets soft alpha values, as
    // it has when the user turns to depth.
    bool SmoothEdges(const Row& row)
    {
        Work(1);
        if (!ChooseTool(FineMattingByBrushTool::kToolID))
            return false;
        const double cx = 0.35 * row.width, cy = 0.4 * row.height, r = 0.2 * row.height;
        std::vector<QPointF> edge;
        for (int k = 0; k <= 48; ++k) {
            const double t = k * 2 * M_PI / 48;
            edge.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
        }
        Action* top = m_document->GetTopAction();
        return Drag(edge) && m_document->GetTopAction() != top;
    }

    bool Save()
    {
        if (!ClickButton(m_layering, MattingWindow::kDoneButtonId))
            return false;
        VxEvents::RunEventLoopFor(0.02);
        m_app->GetWindowManager()->SetActiveDocWindow(m_docWindow);
        m_dialogs->m_saveAs.push_back(FileLocation(Package().wstring()));
        if (!ChooseMenuItem("save") || !fs::is_directory(Package()) ||
            m_document->GetNeedsSave())
            return false;
        VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication);
        return true;
    }

    double m_saveMs = 0, m_saveCpuMs = 0;
    double m_strokeMs = 0, m_strokeCpuMs = 0;
    double m_smoothMs = 0, m_smoothCpuMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atof(argv[i]));
    if (sizes.empty())
        sizes = {3, 12, 24};
    const fs::path root =
        fs::temp_directory_path() / ("vxbench-scaling-" + std::to_string(getpid()));
    apptest::SharedRoot() = root;
    std::vector<Row> rows;
    bool worked = true;
    for (double mp : sizes) {
        const QImage photo = TexturedPhoto(mp);
        DiscPhoto frame;
        frame.width = photo.width();
        frame.height = photo.height();
        Row row;
        ScalingBench bench(frame);
        if (!bench.Run(photo, row)) {
            std::cerr << "a step failed at " << mp << " MP\n";
            worked = false;
            break;
        }
        rows.push_back(row);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    std::cout.flush();
    std::printf("\n2D-to-3D document from a textured JPEG photo; ms and ms per megapixel\n");
    std::printf("%-12s %6s %9s %9s %7s %9s %9s %7s %9s %9s %7s\n", "photo", "MP", "new_ms",
                "new_cpu", "new/MP", "depth_ms", "depth_cpu", "dep/MP", "open_ms", "open_cpu",
                "open/MP");
    for (const Row& r : rows) {
        const double mp = double(r.width) * r.height / 1e6;
        std::printf("%5d x %-5d %6.1f %9.0f %9.0f %7.0f %9.0f %9.0f %7.0f %9.0f %9.0f %7.0f\n",
                    r.width, r.height, mp, r.newMs, r.newCpuMs, r.newMs / mp, r.depthMs,
                    r.depthCpuMs, r.depthMs / mp, r.openMs, r.openCpuMs, r.openMs / mp);
    }
    return worked ? 0 : 1;
}
