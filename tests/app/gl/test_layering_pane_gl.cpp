// The 2D-to-3D pane on the real renderer: the red-and-blue picture read back from the pane's
// control in separation mode (flat, facing the viewer, filling the pane's height) and in depth
// mode (turned, still red on the left and blue on the right), and shown unturned when its
// layer is turned in the document.

#include "LayeringWindowSupport.h"

#include "platform/widgets/VxWindows.h"
#include "tools/ToolPane.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <map>
#include <vector>

using namespace apptest;

namespace {

bool Near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class LayeringPaneTest : public LayeringTest
{
protected:
    QImage Frame(MattingWindow* window)
    {
        window->GetPane()->RedrawPane();
        return VxWidgets::ControlWidget(window->GetWinControlByID(MattingWindow::kPaneId))
            ->grab()
            .toImage();
    }
    void PhotographOnRealScreen(MattingWindow* window);
    // Where the picture lies in a frame of the separation mode: the widest run of non-
    // background pixels along the middle row.
    static std::pair<int, int> PictureSpan(const QImage& frame)
    {
        const int y = frame.height() / 2;
        int first = -1, last = -1;
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            if (Near(c, Red()) || Near(c, Blue())) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        return {first, last};
    }
};

TEST_F(LayeringPaneTest, BothModesShowTheColoursWhereThePictureHasThem)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    QImage frame = Frame(window);
    const int w = frame.width(), h = frame.height();
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    // Fitted: 4 by 3 in a wider pane, so the picture takes the pane's height, centred.
    const auto [left, right] = PictureSpan(frame);
    const int expectedWidth = h * kW / kH;
    EXPECT_NEAR(right - left + 1, expectedWidth, 6);
    EXPECT_NEAR((left + right) / 2, w / 2, 3);
    const int quarter = expectedWidth / 4;
    struct Probe
    {
        int x, y;
        QColor colour;
    };
    for (const Probe& p :
         {Probe{w / 2 - quarter, h / 2, Red()}, Probe{w / 2 + quarter, h / 2, Blue()},
          Probe{w / 2 - quarter, h / 6, Red()}, Probe{w / 2 + quarter, 5 * h / 6, Blue()}})
        EXPECT_TRUE(Near(frame.pixelColor(p.x, p.y), p.colour))
            << "separation " << p.x << "," << p.y << ": "
            << frame.pixelColor(p.x, p.y).name().toStdString();
    // Outside the picture: neither colour.
    EXPECT_FALSE(Near(frame.pixelColor(std::max(0, left - 8), h / 2), Red()));
    EXPECT_FALSE(Near(frame.pixelColor(std::min(w - 1, right + 8), h / 2), Blue()));

    Run(window, "vuDF");
    frame = Frame(window);
    ASSERT_EQ(frame.width(), w);
    // Turned about the vertical axis, the halves keep their sides.
    for (const Probe& p :
         {Probe{w / 2 - quarter / 2, h / 2, Red()}, Probe{w / 2 + quarter / 2, h / 2, Blue()}})
        EXPECT_TRUE(Near(frame.pixelColor(p.x, p.y), p.colour))
            << "depth " << p.x << "," << p.y << ": "
            << frame.pixelColor(p.x, p.y).name().toStdString();
    // Narrower than flat: the turn foreshortens the picture.
    const auto [dl, dr] = PictureSpan(frame);
    EXPECT_LT(dr - dl, right - left);
    EXPECT_GT(dr - dl, (right - left) / 2);
    PhotographOnRealScreen(window);
}

// Under an X server with VX_DOCWIN_SHOTS naming a folder: the window on screen in both modes,
// for people to look at.
void LayeringPaneTest::PhotographOnRealScreen(MattingWindow* window)
{
    const char* folder = std::getenv("VX_DOCWIN_SHOTS");
    if (!folder || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    window->Show();
    window->Activate();
    for (int i = 0; i < 100 && !VxWidgets::IsWindowVisible(window->GetWinRef()); ++i)
        VxEvents::RunEventLoopFor(0.02);
    QWidget* widget = VxWidgets::WindowWidget(window->GetWinRef());
    auto shoot = [&](const char* name) {
        window->RedrawWindowRect(nullptr, nullptr);
        VxEvents::RunEventLoopFor(0.7);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(widget->winId());
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(folder) + "/" + name));
    };
    Run(window, "vuMT");
    shoot("layering-window-separation-xvfb.png");
    Run(window, "vuDF");
    Run(window, "zooO");
    shoot("layering-window-depth-xvfb.png");
}

TEST_F(LayeringPaneTest, ATurnedLayerIsShownFacingTheViewerAndADetachedOneAtDistance50)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    TwoD2ThreeDPane* pane = window->GetLayeringPane();
    EXPECT_DOUBLE_EQ(pane->GetCameraRadius(), m_document->m_settings.GetViewingDistance());
    EXPECT_EQ(pane->GetCoordinateBase(), static_cast<GraphicalObject*>(m_document));
    const QImage flat = Frame(window);
    const auto [left, right] = PictureSpan(flat);

    // Turned 30 degrees about the vertical axis in the document: the same frame here.
    VxLayer* layer = LayerOf(m_object);
    VxMatrix4x4 turned = layer->GetLocationMatrix(0);
    turned.RotateAroundYAxis(30.0 * 3.14159265358979 / 180.0, false);
    layer->SetLocationMatrix(turned);
    pane->ContentChanged(true);
    const auto [tl, tr] = PictureSpan(Frame(window));
    EXPECT_NEAR(tl, left, 2);
    EXPECT_NEAR(tr, right, 2);

    // The depth range of the pane's box is the depth maps' range, whatever the picture's box.
    const VxCube<double> cube = pane->GetContentCube(-1);
    EXPECT_LE(cube.back, cube.front);

    TwoD2ThreeDPane detached(90, 0, 0, nullptr);
    GraphicalObject2DTo3D alone;
    detached.SetContent(&alone);
    EXPECT_DOUBLE_EQ(detached.GetCameraRadius(), 50.0);
    EXPECT_EQ(detached.GetCoordinateBase(), nullptr);
    detached.SetContent(nullptr);
}

// A change told to the windows is shown by the event loop alone: each window's pane is painted
// again, the layering window's with the changed picture, and the windows' other controls,
// which have not changed, are not painted again.
TEST_F(LayeringPaneTest, ANoticeRedrawsThePicturesAndLeavesTheControlsUnpainted)
{
    MattingWindow* layering = OpenLayering();
    ASSERT_NE(layering, nullptr);
    struct Shown
    {
        const char* name;
        VxOpenGLPaneWnd* window;
        int32_t paneId;
        std::vector<int32_t> controls;
        QWidget* pane = nullptr;
    };
    Shown windows[] = {
        {"layering window",
         layering,
         MattingWindow::kPaneId,
         {MattingWindow::kSeparationButtonId, MattingWindow::kDepthButtonId,
          MattingWindow::kVScrollId, MattingWindow::kHScrollId, MattingWindow::kDoneButtonId}},
        {"document window",
         m_docWindow,
         LenticularImageWnd::kPaneId,
         {LenticularImageWnd::kVScrollId, LenticularImageWnd::kHScrollId,
          LenticularImageWnd::kViewButtonId, LenticularImageWnd::kModelButtonId}},
    };
    struct PaintCounter : QObject
    {
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints[watched];
            return false;
        }
        std::map<QObject*, int> paints;
    } counter;
    for (Shown& shown : windows) {
        shown.window->Show();
        shown.pane = VxWidgets::ControlWidget(shown.window->GetWinControlByID(shown.paneId));
        ASSERT_NE(shown.pane, nullptr) << shown.name;
        shown.pane->installEventFilter(&counter);
        for (int32_t id : shown.controls) {
            VxWidgets::ControlRef control = shown.window->GetWinControlByID(id);
            ASSERT_NE(control, nullptr) << shown.name << " " << id;
            VxWidgets::ControlWidget(control)->installEventFilter(&counter);
        }
    }
    VxEvents::RunEventLoopFor(0.05);
    // Whether the middle row of the frame a pane's control holds has the blue half. Only the
    // layering window's picture is looked at: the document window's view of this small layer
    // has the page's background along that row.
    auto showsBlue = [](QWidget* pane) {
        const QImage frame = pane->grab().toImage();
        for (int x = 0; x < frame.width(); ++x)
            if (Near(frame.pixelColor(x, frame.height() / 2), Blue()))
                return true;
        return false;
    };
    ASSERT_TRUE(showsBlue(windows[0].pane));

    GraphicalObject* blue = m_object->GetGraphicalObject(1);
    struct Change
    {
        const char* name;
        bool blueVisible;
        int32_t subType;
    };
    for (const Change& change : {Change{"hidden", false, UpdateHint::kVisibilitySubType},
                                 Change{"shown", true, UpdateHint::kSubLayerContentSubType},
                                 Change{"hidden again", false, UpdateHint::kObject2DTo3DSubType}}) {
        SCOPED_TRACE(change.name);
        counter.paints.clear();
        blue->m_visible = change.blueVisible;
        UpdateHint hint(nullptr, blue, nullptr, change.subType, UpdateHint::kChanged);
        m_document->UpdateAllObservers(&hint);
        VxEvents::RunEventLoopFor(0.05);
        for (const Shown& shown : windows) {
            EXPECT_GE(counter.paints[shown.pane], 1) << shown.name;
            for (int32_t id : shown.controls)
                EXPECT_EQ(
                    counter.paints[VxWidgets::ControlWidget(shown.window->GetWinControlByID(id))],
                    0)
                    << shown.name << " control " << id;
        }
        // Grabbing paints the pane's control with the frame it holds.
        EXPECT_EQ(showsBlue(windows[0].pane), change.blueVisible);
    }
    blue->m_visible = true;
}

} // namespace

// The depth tools pick a handle where the last frame showed it: in both modes a point on the
// ray through a pane pixel projects back onto that pixel.
TEST_F(LayeringPaneTest, APointOnThePixelsRayProjectsBackOntoThePixel)
{
    MattingWindow* window = OpenLayering();
    ASSERT_NE(window, nullptr);
    ToolPane* pane = GetToolPane(window->GetPane());
    ASSERT_NE(pane, nullptr);
    for (const bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "depth" : "separation");
        if (depth)
            Run(window, "vuDF");
        else
            Run(window, "vuMT");
        const QImage frame = Frame(window);
        for (const VxPoint<long> pixel : {VxPoint<long>(frame.width() / 2, frame.height() / 2),
                                          VxPoint<long>(frame.width() / 5, frame.height() / 3)}) {
            VxPoint3d<double> nearPoint, farPoint;
            pane->PaneToRay(pixel, nearPoint, farPoint);
            const VxPoint3d<double> between((nearPoint.x + farPoint.x) / 2,
                                            (nearPoint.y + farPoint.y) / 2,
                                            (nearPoint.z + farPoint.z) / 2);
            VxPoint<double> back;
            ASSERT_TRUE(pane->ProjectFromLastFrame(between, back));
            EXPECT_NEAR(back.x, double(pixel.x), 1.0);
            EXPECT_NEAR(back.y, double(pixel.y), 1.0);
        }
    }
}
