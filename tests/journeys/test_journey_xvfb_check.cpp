// Run by scripts/xvfb-journeys.sh after it separated a photo with the real mouse and saved the
// document: the same strokes, replayed through the tracker's scripts on a fresh document made
// from the same photo, must give the labels the saved document holds. Disabled: it needs the
// script's package. The script names, in the environment:
//   VX_XVFB_PACKAGE  the saved package
//   VX_XVFB_PHOTO    the photo it was made from
//   VX_XVFB_PICTURE  "left,top,width,height": where the picture lay on the screen
//   VX_XVFB_STROKES  strokes separated by ';', each "row:x,y x,y ...", in screen points; row
//                    is the Layers window's row clicked before the stroke (0 the top row)
//                    or '-' for none.

#include "JourneySupport.h"

#include "app/MattingWindow.h"
#include "app/TwoD2ThreeDPane.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/VxSegment.h"
#include "platform/events/VxEvents.h"
#include "platform/widgets/VxDialogs.h"
#include "platform/widgets/VxMouseTracking.h"
#include "platform/widgets/VxWindows.h"
#include "tools/SeparationBrush.h"
#include "ui/PlatformUtils.h"
#include "ui/MouseTrackerMac.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <sstream>

using namespace apptest;
using namespace journey;

namespace {

// One drag of the mouse: the row to select beforehand and the screen points passed through.
// ParseStrokes drops strokes without points, so the test may call front() on the points without
// checking.
struct Stroke
{
    // -1 stands for '-' and leaves the selection as the previous stroke left it.
    int row = -1;
    std::vector<QPointF> points;
};

// An unset variable reads as an empty string, because a std::string must not be built from a null
// pointer. The assertions at the start of the test then report the missing input.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Cuts the text at ';', then each piece at its first ':', then the rest at whitespace. "0:10,20
// 30,40;-:5,5" gives two strokes: row 0 with two points, and row -1 with one.
std::vector<Stroke> ParseStrokes(const std::string& text)
{
    std::vector<Stroke> strokes;
    std::stringstream all(text);
    std::string one;
    while (std::getline(all, one, ';')) {
        const size_t colon = one.find(':');
        // A piece without a colon, such as the empty one between two semicolons, is skipped rather
        // than failing the parse.
        if (colon == std::string::npos)
            continue;
        Stroke stroke;
        const std::string row = one.substr(0, colon);
        // Only an exact "-" means no row; other text goes to std::stoi, which throws if it does
        // not start with a number.
        stroke.row = row == "-" ? -1 : std::stoi(row);
        std::stringstream points(one.substr(colon + 1));
        std::string point;
        while (points >> point) {
            double x = 0, y = 0;
            // Both coordinates must convert, so "12" or "12," is dropped while the stroke's other
            // points stay.
            if (std::sscanf(point.c_str(), "%lf,%lf", &x, &y) == 2)
                stroke.points.emplace_back(x, y);
        }
        if (!stroke.points.empty())
            strokes.push_back(stroke);
    }
    return strokes;
}

// Walks the layers in document order and looks only at the first segment of each. A null document
// ends the loop at once and gives nullptr, as does a document without such an object.
GraphicalObject2DTo3D* FirstLayered(LenticularImage* document)
{
    for (int i = 0; document && i < document->GetNumberOfGraphicalObjects(); ++i) {
        auto* layer = dynamic_cast<VxLayer*>(document->GetGraphicalObject(i));
        VxSegmentCollection* segments = layer ? layer->GetSegmentCollection() : nullptr;
        if (!segments || segments->GetNumberOfSegments() == 0)
            continue;
        if (auto* object =
                dynamic_cast<GraphicalObject2DTo3D*>(segments->GetSegment(0)->GetObject()))
            return object;
    }
    return nullptr;
}

// Copies the label image row by row, so with a width of 4 the pixel (1, 2) lands at index 9. Being
// a copy, the result stays comparable whatever happens to the document later.
std::vector<unsigned char> Labels(GraphicalObject2DTo3D* object)
{
    LabelImage& labels = object->GetMultiLabelImage();
    std::vector<unsigned char> out;
    for (int y = 0; y < labels.GetHeight(); ++y)
        for (int x = 0; x < labels.GetWidth(); ++x)
            out.push_back(labels.GetRow(y)[x].v);
    return out;
}

// The photo's two colours against the pane's greys.
bool PhotoColoured(const QColor& c)
{
    // A grey has equal red and blue and gives 0, while (200, 0, 50) gives 150 and counts as photo.
    // This works only for photo colours whose red and blue lie more than 100 apart.
    return std::abs(c.red() - c.blue()) > 100;
}

class XvfbCheck : public DocWindowTest
{
protected:
    void SetUp() override
    {
        DocWindowTest::SetUp();
        // The function-local static runs the registration once per process, even when the fixture
        // is set up repeatedly.
        static const bool s_depth = [] {
            RegisterDepthClasses();
            return true;
        }();
        (void)s_depth;
        // The order matters: a MattingWindow is made only for documents that LenticularImageWnd
        // declines by returning null.
        TesselWindowManager::ms_docWindowFactory = [](VxDocument* document) -> DocWindow* {
            if (DocWindow* window = LenticularImageWnd::CreateForDocument(document))
                return window;
            return MattingWindow::CreateForDocument(document);
        };
        // Drags read the scripts, as the program's tracker reads the mouse.
        ToolPaneAdapter::SetTrackerFactory(&ToolPaneAdapter::WindowTracker);
        // Scripts left over from an earlier test could otherwise be taken for this test's first
        // stroke.
        MouseTrackerMac::ClearScripts();
    }
    void TearDown() override
    {
        MouseTrackerMac::ClearScripts();
        ToolPaneAdapter::SetTrackerFactory({});
        BrushTool::ReleaseSketchImages();
        // Lets pending events run while the windows they may concern still exist.
        VxEvents::RunEventLoopFor(0.01);
        // The layering windows are gathered before any is deleted, so the application's list is
        // not being walked while a destructor might change it.
        std::vector<MattingWindow*> layering;
        for (AppDocumentWindow* window : m_app->GetDocumentWindows())
            if (auto* matting = dynamic_cast<MattingWindow*>(window))
                layering.push_back(matting);
        for (MattingWindow* window : layering)
            delete window;
        // Document windows opened through the application are added to m_open before the base
        // class tears down; the search keeps a window from being listed twice.
        for (AppDocumentWindow* window : m_app->GetDocumentWindows())
            if (auto* document = dynamic_cast<LenticularImageWnd*>(window))
                if (std::find(m_open.begin(), m_open.end(), document) == m_open.end())
                    m_open.push_back(document);
        m_chooser.reset();
        DocWindowTest::TearDown();
    }

    // The next file dialog picks this file once its folder lists it.
    void ChooseInNextDialog(const std::wstring& name) { m_chooser = ChooseInNextFileDialog(name); }

    // Owned by the fixture so that the timer outlives the call that armed it. Arming another one
    // destroys the previous timer, which stops it.
    std::unique_ptr<QTimer> m_chooser;
};

// The DISABLED_ prefix makes GoogleTest skip this test unless disabled tests are asked for
// explicitly. The saved labels are read first, then the fresh document is made, the screen points
// are mapped into its pane, and the strokes are replayed and compared.
TEST_F(XvfbCheck, DISABLED_RealStrokesGiveTheScriptedLabels)
{
    const fs::path package = Env("VX_XVFB_PACKAGE");
    const fs::path photo = Env("VX_XVFB_PHOTO");
    const std::vector<Stroke> strokes = ParseStrokes(Env("VX_XVFB_STROKES"));
    QRectF seen;
    {
        double l = 0, t = 0, w = 0, h = 0;
        // sscanf returns how many numbers it converted, so "10,20,300" yields 3 and stops the test
        // before a zero width could be used as a divisor.
        ASSERT_EQ(std::sscanf(Env("VX_XVFB_PICTURE").c_str(), "%lf,%lf,%lf,%lf", &l, &t, &w, &h), 4)
            << "VX_XVFB_PICTURE";
        seen = QRectF(l, t, w, h);
    }
    ASSERT_TRUE(fs::is_directory(package)) << package;
    ASSERT_TRUE(fs::is_regular_file(photo)) << photo;
    ASSERT_FALSE(strokes.empty()) << "VX_XVFB_STROKES";

    // The labels the real mouse gave, as saved.
    ASSERT_TRUE(m_app->OpenDocument(FileLocation(package.wstring()))) << "step: open the package";
    ASSERT_FALSE(m_app->GetDocumentWindows().empty());
    GraphicalObject2DTo3D* saved =
        FirstLayered(m_app->GetDocumentWindows().back()->GetSavedDocument());
    ASSERT_NE(saved, nullptr) << "step: the saved document holds a 2D-to-3D layer";
    const std::vector<unsigned char> savedLabels = Labels(saved);
    const int savedSubLayers = saved->GetNumberOfGraphicalObjects();

    // A fresh document from the same photo through the file dialog, as the user made it.
    fs::copy_file(photo, m_root / "pictures" / photo.filename(),
                  fs::copy_options::overwrite_existing);
    // The dialog's folder is pointed at the copied photo before the menu command opens the dialog.
    Preferences::GetInstance().SetFeatureValueT<FileLocation>(
        L"Pref_Nav_1003_Folder", FileLocation((m_root / "pictures").wstring()));
    // Armed before the command, so the timer is already in place when the dialog appears.
    ChooseInNextDialog(photo.filename().wstring());
    ASSERT_TRUE(ChooseMenuItem("n2T3")) << "step: new 2D-to-3D document";
    MattingWindow* window = nullptr;
    // Runs events until a layering window turns up or the limit passes; if there are several, the
    // last in the list is taken.
    vxtest::PumpUntil(
        [&] {
            for (AppDocumentWindow* open : m_app->GetDocumentWindows())
                if (auto* matting = dynamic_cast<MattingWindow*>(open))
                    window = matting;
            return window != nullptr;
        },
        30);
    ASSERT_NE(window, nullptr) << "step: the new 2D-to-3D document opens its layering window";
    window->OnActivate();
    GraphicalObject2DTo3D* fresh = window->GetLayerObject();
    ASSERT_NE(fresh, nullptr);
    // Guards against comparing the saved object with itself, which would always match.
    ASSERT_NE(fresh, saved);
    TwoD2ThreeDPane* pane = window->GetLayeringPane();
    pane->RedrawPane();

    // Where the picture lies in this pane, read off a frame as on the screen.
    const QImage frame = VxWidgets::ControlWidget(window->GetWinControlByID(MattingWindow::kPaneId))
                             ->grab()
                             .toImage();
    // Starts as a null rectangle and grows by each coloured pixel into their bounding box. Pixels
    // at (10, 20) and (109, 69) alone give left 10, top 20, width 100 and height 50.
    QRect picture;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (PhotoColoured(frame.pixelColor(x, y)))
                picture |= QRect(x, y, 1, 1);
    ASSERT_GT(picture.width(), 50) << "step: find the picture in the layering pane";
    const VxRect<long>& rect = pane->GetPaneRect();
    // Turns a screen point into its fraction of the seen picture and applies that to the picture
    // in this pane, so the two may differ in size. With seen at 100,50 sized 400x200, the point
    // (200, 100) is a quarter across and down; in a picture at 10,20 sized 200x100 that is (60,
    // 45), to which the pane's corner is added.
    auto paneAt = [&](const QPointF& screen) {
        const double fx = (screen.x() - seen.left()) / seen.width();
        const double fy = (screen.y() - seen.top()) / seen.height();
        return VxPoint<long>(rect.left + std::lround(picture.left() + fx * picture.width()),
                             rect.top + std::lround(picture.top() + fy * picture.height()));
    };

    CoarseMattingTool tool;
    tool.SetToolPane(pane);
    for (size_t s = 0; s < strokes.size(); ++s) {
        SCOPED_TRACE("stroke " + std::to_string(s + 1));
        const Stroke& stroke = strokes[s];
        if (stroke.row >= 0) {
            // The Layers window lists the front sub-layer first.
            const int count = fresh->GetNumberOfGraphicalObjects();
            // The count is read anew for each stroke, since earlier strokes may have changed the
            // number of sub-layers.
            ASSERT_LT(stroke.row, count);
            // Rows run opposite to indices: with three sub-layers, row 0 selects index 2 and row 2
            // selects index 0.
            fresh->GetSelection()->SetNewSelection(
                fresh->GetGraphicalObject(count - 1 - stroke.row));
        }
        std::vector<VxWidgets::MouseTrackingStep> steps;
        // Starting at the first point lets a stroke of a single point release where it pressed.
        // The first point itself goes to DoClick, so three points make two drags and one release.
        VxPoint<long> last = paneAt(stroke.points.front());
        for (size_t i = 1; i < stroke.points.size(); ++i) {
            last = paneAt(stroke.points[i]);
            VxWidgets::MouseTrackingStep step;
            step.result = VxWidgets::kMouseTrackingMouseDragged;
            step.location = VxWidgets::Point{int32_t(last.x), int32_t(last.y)};
            steps.push_back(step);
        }
        // The script ends with a release at the last dragged position, which closes the stroke.
        VxWidgets::MouseTrackingStep up;
        up.result = VxWidgets::kMouseTrackingMouseUp;
        up.location = VxWidgets::Point{int32_t(last.x), int32_t(last.y)};
        steps.push_back(up);
        // The script must be queued before DoClick, whose tracking reads it in place of the mouse.
        MouseTrackerMac::ScriptNextTrack(std::move(steps));
        const VxPoint<long> start = paneAt(stroke.points.front());
        ASSERT_TRUE(
            tool.DoClick(VxWidgets::Point{int32_t(start.x), int32_t(start.y)}, pane, false));
    }
    tool.SetToolPane(nullptr);

    // An expectation rather than an assertion, so the labels are still compared and counted when
    // the sub-layer counts differ.
    EXPECT_EQ(fresh->GetNumberOfGraphicalObjects(), savedSubLayers);
    const std::vector<unsigned char> scripted = Labels(fresh);
    // This must stop the test on a mismatch, because the loop below indexes both vectors with the
    // same i.
    ASSERT_EQ(scripted.size(), savedLabels.size()) << "label images of different sizes";
    size_t differing = 0;
    for (size_t i = 0; i < scripted.size(); ++i)
        differing += scripted[i] != savedLabels[i];
    // Printed on success too, so the run's output shows how many pixels were compared.
    std::printf("labels: %zu of %zu pixels differ between the real-mouse and the scripted "
                "strokes\n",
                differing, scripted.size());
    EXPECT_EQ(differing, 0u);
}

} // namespace
