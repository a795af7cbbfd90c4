// OpenGL panes on the real renderer: frames as the pane's control shows them, anaglyph mixing,
// picking, content changes, the floor grid and its labels, and many frames in a row.

#include "TestWindows.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"

#include "document/GraphicalObject.h"
#include "document/LensType.h"
#include "document/LenticularImage.h"
#include "document/VxHandles.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "platform/widgets/VxPaneWidget.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"
#include "ui/VxOpenGLPane.h"
#include "ui/WindowManager.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

using namespace vxtest;
using namespace VxWidgets;

namespace {

constexpr int kPaneId = 40;
// The pane control's bounds: the pane is 40 by 30 pixels at (10, 10) of the window.
constexpr Rect kPaneBounds{10, 10, 51, 41};

class Box : public GraphicalObject
{
public:
    explicit Box(VxCube<double> cube) : m_cube(cube) {}
    VxCube<double> GetRelativeBoundingCube(int) const override { return m_cube; }
    VxCube<double> m_cube;
};

class BoxHandle : public VxDataHandle
{
public:
    BoxHandle(GraphicalObject* data, VxCube<double> cube) : VxDataHandle(data), m_cube(cube) {}
    void ResetHandle(int) override {}
    bool TrackedMouseMoved(VxPoint<long>, MouseTracker::MouseTrackingOperation, MouseTracker*,
                           MouseTracker::TrackCallBackInfo*,
                           MouseTracker::TrackKeysDownInfo) override
    {
        return false;
    }
    VxCube<double> GetRelativeBoundingCube(int) const override { return m_cube; }
    VxCube<double> m_cube;
};

VxCube<double> Cube(double left, double top, double right, double bottom, double back = 0,
                    double front = 0)
{
    VxCube<double> c;
    c.left = left;
    c.top = top;
    c.right = right;
    c.bottom = bottom;
    c.back = back;
    c.front = front;
    return c;
}

// A pane whose scene is what the test gives it; it counts the scene's draws within a frame,
// which tells the anaglyph's two eyes apart.
class ScenePane : public VxOpenGLPane
{
public:
    using VxOpenGLPane::VxOpenGLPane;
    void DrawScene() override
    {
        if (scene)
            scene(draws++);
    }
    std::function<void(int)> scene;
    int draws = 0;
};

// A quad in data coordinates (y down), at depth z.
void Quad(double left, double top, double right, double bottom, float r, float g, float b,
          double z = 0)
{
    VxOpenGL::PrepareForRenderFullTexture(VxCube<double>(), 0);
    VxOpenGL::glColor3f(r, g, b);
    VxOpenGL::glBegin(GL_QUADS);
    VxOpenGL::glVertex3d(left, top, z);
    VxOpenGL::glVertex3d(right, top, z);
    VxOpenGL::glVertex3d(right, bottom, z);
    VxOpenGL::glVertex3d(left, bottom, z);
    VxOpenGL::glEnd();
}

// A document window with a player that the pane's clicks stop.
class PlayerWindow : public TestDocWindow, public VxPanePlayer
{
public:
    using TestDocWindow::TestDocWindow;
    void StopPlaying() override { ++stops; }
    // The window's draw handler, as a window with a drawing pane has one.
    void RedrawWindowRect(const Rect*, void*) override
    {
        if (onDraw)
            onDraw();
    }
    int stops = 0;
    std::function<void()> onDraw;
};

class GLPaneTest : public WindowManagerFixture
{
protected:
    void SetUp() override
    {
        WindowManagerFixture::SetUp();
        // The labels' font comes from the shipped resources, never from the machine.
        const std::filesystem::path fonts = std::filesystem::path(TestResourceFolder()) / "fonts";
        std::filesystem::create_directories(fonts);
        std::filesystem::copy_file(
            std::string(VX_PROJECT_SOURCE_DIR) + "/resources/fonts/DejaVuSansMono.ttf",
            fonts / "DejaVuSansMono.ttf", std::filesystem::copy_options::overwrite_existing);
        m_window = new PlayerWindow(&m_log, VxRect<int>(100, 100, 400, 300));
        m_window->Create();
        m_pane = std::make_unique<ScenePane>(kPaneId, m_window, 0, 0);
        m_pane->Create();
        SetControlBounds(Control(), kPaneBounds);
        m_pane->PaneResized();
    }
    void TearDown() override
    {
        m_pane.reset();
        Preferences::GetInstance().SetColor(L"Pref_BackgroundColor",
                                            VxRGBColor(49151, 49151, 49151));
        Preferences::GetInstance().SetColor(L"Pref_GridsColor", VxRGBColor(65535, 65535, 65535));
        WindowManagerFixture::TearDown();
    }
    ControlRef Control() { return m_window->GetWinControlByID(kPaneId); }
    // Draws and presents a frame, then what the control shows.
    QImage Frame()
    {
        m_pane->draws = 0;
        m_pane->RedrawPane();
        return ControlWidget(Control())->grab().toImage();
    }
    static QColor Rgb(int r, int g, int b) { return QColor(r, g, b); }
    // Under an X server: the last frame as the screen shows it, then a larger pane with its
    // decorations photographed for people to look at.
    void OnRealScreen();

    PlayerWindow* m_window = nullptr;
    std::unique_ptr<ScenePane> m_pane;
    Box m_content{Cube(0, 0, 40, 30)};
};

// Channels within one step of rounding.
::testing::AssertionResult Near(const QColor& seen, const QColor& want)
{
    if (std::abs(seen.red() - want.red()) <= 1 && std::abs(seen.green() - want.green()) <= 1 &&
        std::abs(seen.blue() - want.blue()) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "seen (" << seen.red() << ", " << seen.green() << ", " << seen.blue() << "), want ("
           << want.red() << ", " << want.green() << ", " << want.blue() << ")";
}

void GLPaneTest::OnRealScreen()
{
    const char* out = std::getenv("VX_PANE_SHOT");
    if (!out || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    ShowWindow(m_window->GetWinRef());
    for (int i = 0; i < 100 && !IsWindowVisible(m_window->GetWinRef()); ++i)
        VxEvents::RunEventLoopFor(0.02);
    VxEvents::RunEventLoopFor(0.5);
    QWidget* widget = WindowWidget(m_window->GetWinRef());
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(widget->winId()).toImage();
    // The pane sits at (10, 10) of the window's content.
    EXPECT_TRUE(Near(screen.pixelColor(10 + 12, 10 + 9), Rgb(0, 255, 0)));
    EXPECT_TRUE(Near(screen.pixelColor(10 + 25, 10 + 20), Rgb(0, 0, 255)));
    EXPECT_TRUE(Near(screen.pixelColor(10 + 2, 10 + 2), Rgb(0, 128, 255)));

    SetControlBounds(Control(), Rect{10, 10, 281, 181});
    m_pane->PaneResized();
    m_pane->SetZoomFactor(0.45);
    m_pane->SetCurXAngle(20);
    m_pane->ToggleRulersVisibility();
    m_pane->scene = [this](int) {
        m_pane->DrawPage();
        Quad(0, 0, 40, 15, 1, 0, 0);
        Quad(0, 15, 40, 30, 0, 0, 1);
        Quad(0, 0, 10, 7, 0, 1, 0, 0.01);
        m_pane->DrawGrid();
    };
    m_pane->RedrawPane();
    VxEvents::RunEventLoopFor(0.5);
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(widget->winId())
                    .save(QString::fromLocal8Bit(out)));
}

TEST_F(GLPaneTest, FrameShowsTheSceneUprightOverTheBackground)
{
    Preferences::GetInstance().SetColor(L"Pref_BackgroundColor", VxRGBColor(0, 32896, 65535));
    m_pane->SetContent(&m_content);
    // Red over the upper half, blue below, a green corner at the upper left; the frame is
    // mirrored or flipped if any of them lands elsewhere.
    m_pane->scene = [](int) {
        Quad(0, 0, 40, 15, 1, 0, 0);
        Quad(0, 15, 40, 30, 0, 0, 1);
        Quad(0, 0, 10, 7, 0, 1, 0, 0.01);
    };
    QImage shown = Frame();
    ASSERT_EQ(shown.width(), 41);
    EXPECT_TRUE(Near(shown.pixelColor(3, 2), Rgb(0, 255, 0)));
    EXPECT_TRUE(Near(shown.pixelColor(30, 3), Rgb(255, 0, 0)));
    EXPECT_TRUE(Near(shown.pixelColor(3, 25), Rgb(0, 0, 255)));
    EXPECT_TRUE(Near(shown.pixelColor(30, 25), Rgb(0, 0, 255)));
    // Showing the frame leaves the context reading its buffer as before: what it reads back
    // afterwards, top row first, has the green corner at the top as well.
    {
        const boost::shared_ptr<VxImage> read = m_pane->GetGLContext()->ReadPBuffer();
        const unsigned char* corner = read->GetPixel(3, 2);
        EXPECT_EQ(corner[0], 0);
        EXPECT_EQ(corner[1], 255);
        const unsigned char* bottom = read->GetPixel(30, 25);
        EXPECT_EQ(bottom[2], 255);
        EXPECT_EQ(bottom[1], 0);
    }

    // Zoomed out to half, the content covers the middle and the background shows around it.
    m_pane->SetZoomFactor(0.5);
    shown = Frame();
    EXPECT_TRUE(Near(shown.pixelColor(2, 2), Rgb(0, 128, 255)));
    EXPECT_TRUE(Near(shown.pixelColor(12, 9), Rgb(0, 255, 0)));
    EXPECT_TRUE(Near(shown.pixelColor(25, 20), Rgb(0, 0, 255)));
    OnRealScreen();
}

class RecordingTools : public VxPaneToolManager, public VxPaneTool
{
public:
    VxPaneTool* GetTool(uint32_t id) override { return id == kArcballTool ? this : nullptr; }
    uint32_t GetActiveToolId() override { return VxEvents::FourCharCode("sElc"); }
    bool CanBeActivated() override { return true; }
    VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef, const VxEvents::EventRef& event,
                                         VxPane* pane, const Point& point) override
    {
        seen.push_back({event->GetKind(), pane, point});
        if (fail)
            throw ErrorException(VX_LOC, LOGICAL_ERROR);
        return VxEvents::kNoErr;
    }
    struct Click
    {
        uint32_t kind;
        VxPane* pane;
        Point point;
    };
    std::vector<Click> seen;
    bool fail = false;
};

TEST_F(GLPaneTest, PageIsACheckerBehindTheContentOnly)
{
    Preferences::GetInstance().SetColor(L"Pref_BackgroundColor", VxRGBColor(0, 32896, 65535));
    m_pane->SetContent(&m_content);
    m_pane->SetZoomFactor(0.5);
    // The page comes second and still lies behind the content's quad.
    m_pane->scene = [this](int) {
        Quad(30, 0, 40, 30, 1, 0, 0);
        m_pane->DrawPage();
    };
    const QImage shown = Frame();
    // The content covers (10, 7.5) to (30, 22.5) of the pane; the checker repeats every 16
    // pixels on screen, so two points 8 apart differ.
    const QColor a = shown.pixelColor(12, 10), b = shown.pixelColor(20, 10);
    EXPECT_NE(a, b);
    EXPECT_FALSE(Near(a, Rgb(0, 128, 255)));
    EXPECT_TRUE(Near(shown.pixelColor(27, 15), Rgb(255, 0, 0)));
    EXPECT_TRUE(Near(shown.pixelColor(5, 15), Rgb(0, 128, 255)));
    EXPECT_TRUE(Near(shown.pixelColor(35, 15), Rgb(0, 128, 255)));
}

TEST_F(GLPaneTest, PressesReachTheToolsWithTheWindowPointAndStopThePlayer)
{
    RecordingTools tools;
    VxPaneToolManager::SetInstance(&tools);
    QWidget* widget = ControlWidget(Control());
    auto press = [&](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        const QPointF local(5, 7);
        QMouseEvent event(QEvent::MouseButtonPress, local, widget->mapToGlobal(local), button,
                          button, modifiers);
        QCoreApplication::sendEvent(widget, &event);
    };
    press(Qt::LeftButton, Qt::AltModifier);
    press(Qt::RightButton, Qt::NoModifier);
    tools.fail = true;
    press(Qt::LeftButton, Qt::NoModifier);
    VxPaneToolManager::SetInstance(nullptr);

    ASSERT_EQ(tools.seen.size(), 3u);
    EXPECT_EQ(tools.seen[0].kind, kEventControlClick);
    EXPECT_EQ(tools.seen[1].kind, kEventControlContextualMenuClick);
    for (const auto& click : tools.seen) {
        EXPECT_EQ(click.pane, m_pane.get());
        EXPECT_EQ(click.point, (Point{15, 17}));
    }
    EXPECT_EQ(m_window->stops, 3);
    // A failing tool's error reaches the user and the click counts as handled.
    EXPECT_EQ(m_shown.ids(), std::vector<int32_t>{LOGICAL_ERROR});
}

TEST_F(GLPaneTest, AnaglyphTakesRedFromTheFirstEyeAndTheRestFromTheSecond)
{
    m_pane->SetContent(&m_content);
    // The first eye sees one colour, the second another; each covers the pane, with a
    // marker at the top left so that a flipped or shifted image shows.
    m_pane->scene = [this](int draw) {
        if (draw == 0)
            Quad(-1000, -1000, 1000, 1000, 0.8f, 0.4f, 0.2f);
        else
            Quad(-1000, -1000, 1000, 1000, 0.1f, 0.6f, 0.9f);
        Quad(0, 0, 10, 7, 1, 1, 1, 0.01);
        if (m_pane->GetRulersVisibility())
            m_pane->DrawGrid();
    };
    const QColor first(204, 102, 51), second(26, 153, 230);
    struct Case
    {
        int mode;
        QColor expected;
    };
    const Case cases[] = {
        {VxOpenGLPane::kAnaglyphOff, first},
        {VxOpenGLPane::kAnaglyphColor, QColor(first.red(), second.green(), second.blue())},
        {VxOpenGLPane::kAnaglyphGray, QColor(first.green(), second.green(), second.green())},
    };
    for (const Case& c : cases) {
        // A frame with labels first: they move the raster position, which must not move the
        // anaglyph image.
        m_pane->SetAnaglyphMode(VxOpenGLPane::kAnaglyphOff);
        m_pane->ToggleRulersVisibility();
        Frame();
        m_pane->ToggleRulersVisibility();

        m_pane->SetAnaglyphMode(c.mode);
        const QImage shown = Frame();
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(m_pane->draws, c.mode == 0 ? 1 : 2);
        EXPECT_TRUE(Near(shown.pixelColor(30, 25), c.expected));
        EXPECT_TRUE(Near(shown.pixelColor(40, 30), c.expected));
        EXPECT_TRUE(Near(shown.pixelColor(0, 29), c.expected));
        EXPECT_TRUE(Near(shown.pixelColor(2, 2), Rgb(255, 255, 255)));
    }
}

TEST_F(GLPaneTest, PickingPrefersNearerBoxesLaterDrawsAndHandles)
{
    m_pane->SetContent(&m_content);
    Box front(Cube(0, 0, 40, 30, 2, 2)), back(Cube(0, 0, 40, 30, 0, 0));
    Box other(Cube(0, 0, 40, 30, 0, 0));
    BoxHandle handle(&m_content, Cube(0, 0, 40, 30, 0, 0));
    auto named = [](GraphicalObject* o, double left) {
        glPushName(GLuint(o->GetGraphicalObjectID()));
        Quad(left, 0, 40, 30, 1, 1, 1);
        glPopName();
    };
    struct Case
    {
        const char* what;
        std::vector<GraphicalObject*> drawn;
        GraphicalObject* expected;
    };
    const Case cases[] = {
        {"content only", {&m_content}, &m_content},
        {"nothing", {}, nullptr},
        {"nearer box wins whatever the order", {&front, &back}, &front},
        {"nearer box wins drawn first", {&back, &front}, &front},
        {"equal depth: the later one", {&back, &other}, &other},
        {"equal depth: the later one, swapped", {&other, &back}, &back},
        {"a handle beats an object at its depth", {&handle, &back}, &handle},
        {"any object beats the content", {&back, &m_content}, &back},
    };
    for (const Case& c : cases) {
        m_pane->scene = [&](int) {
            for (GraphicalObject* o : c.drawn)
                named(o, 0);
        };
        EXPECT_EQ(m_pane->GetShapeToTrack(Point{10 + 20, 10 + 15}), c.expected) << c.what;
    }
    // A point beside everything drawn hits nothing.
    m_pane->scene = [&](int) { named(&back, 25); };
    EXPECT_EQ(m_pane->GetShapeToTrack(Point{10 + 5, 10 + 15}), nullptr);
    EXPECT_EQ(m_pane->GetShapeToTrack(Point{10 + 35, 10 + 15}), &back);
    // Picking leaves normal drawing behind it.
    m_pane->scene = [](int) { Quad(0, 0, 40, 30, 0, 1, 0); };
    EXPECT_TRUE(Near(Frame().pixelColor(20, 15), Rgb(0, 255, 0)));
}

TEST_F(GLPaneTest, ContentFitsThePaneAndKeepsTheShownViewWithinTheDocument)
{
    // Before any content a zoom request leaves the pane as it is.
    const VxRect<double> before = m_pane->GetVisibleRect();
    m_pane->SetZoomFactor(2.0);
    m_pane->ZoomInToPoint(Point{20, 20});
    EXPECT_EQ(m_pane->GetVisibleRect(), before);

    LenticularImage document;
    document.SetDimensions(4, 3, 0);
    document.SetNumberOfViews(5);
    m_pane->SetContent(&document);
    EXPECT_EQ(m_pane->GetDataRect(), VxRect<double>(0, 0, 4, 3));
    EXPECT_DOUBLE_EQ(m_pane->GetResolutionFactor(), 10.0);
    EXPECT_DOUBLE_EQ(m_pane->GetHZoomFactor(), 1.0);

    struct Case
    {
        long frame;
        bool recalculate;
        long expected;
    };
    const Case cases[] = {{7, true, 0}, {5, true, 0}, {4, true, 4}, {7, false, 7}};
    for (const Case& c : cases) {
        m_pane->GotoFrame(c.frame);
        m_pane->ContentChanged(c.recalculate);
        EXPECT_EQ(m_pane->GetCurrentFrame(), c.expected) << c.frame << " " << c.recalculate;
    }

    // The view follows content that moves: the same part of it stays in sight.
    m_pane->SetZoomFactor(2.0);
    const VxRect<double> shown = m_pane->GetVisibleRect();
    document.SetDimensions(8, 6, 0);
    m_pane->ContentChanged(true);
    EXPECT_DOUBLE_EQ(m_pane->GetVisibleRect().left, shown.left + 2.0);
    EXPECT_DOUBLE_EQ(m_pane->GetVisibleRect().top, shown.top + 1.5);
    m_pane->SetContent(nullptr);
}

TEST_F(GLPaneTest, ResizingKeepsTheScaleAndShowsMoreOrLess)
{
    m_pane->SetContent(&m_content);
    m_pane->SetZoomFactor(2.0);
    const VxRect<double> before = m_pane->GetVisibleRect();
    const double pixelsPerUnit = m_pane->GetHZoomFactor() * m_pane->GetResolutionFactor();
    SetControlBounds(Control(), Rect{10, 10, 91, 71});
    m_pane->PaneResized();
    EXPECT_EQ(m_pane->GetGLContext()->GetPBufferSize(), VxSize<long>(80, 60));
    // Twice the pane shows twice the extent about the same centre, at the same scale.
    const VxRect<double>& after = m_pane->GetVisibleRect();
    EXPECT_NEAR(after.right - after.left, (before.right - before.left) * 2, 1e-9);
    EXPECT_NEAR(after.bottom - after.top, (before.bottom - before.top) * 2, 1e-9);
    EXPECT_NEAR(after.left + after.right, before.left + before.right, 1e-9);
    EXPECT_NEAR(m_pane->GetHZoomFactor() * m_pane->GetResolutionFactor(), pixelsPerUnit, 1e-9);
    EXPECT_NEAR(m_pane->GetVZoomFactor() * m_pane->GetResolutionFactor(), pixelsPerUnit, 1e-9);
}

TEST_F(GLPaneTest, AnglesAddUpWhileTheStoredAngleIsTheLastGiven)
{
    m_pane->SetCurYAngle(10);
    m_pane->SetCurYAngle(10);
    VxMatrix4x4 twenty;
    twenty.RotateAroundYAxis(20 * 3.14159265358979323846 / 180, false);
    EXPECT_EQ(m_pane->GetCurrentRotationMatrix(), twenty);
    EXPECT_EQ(m_pane->GetYAngle(), 10.0);

    m_pane->SetCurXAngle(30);
    m_pane->SetDefaultRotation();
    EXPECT_EQ(m_pane->GetCurrentRotationMatrix(), VxMatrix4x4());
    EXPECT_EQ(m_pane->GetYAngle(), 0.0);
    EXPECT_EQ(m_pane->GetXAngle(), 30.0);
}

// What a frame hands to the graphics library, in feedback mode: the segments drawn in a colour
// and the label bitmaps.
struct FeedbackCounts
{
    int lines = 0;
    int bitmaps = 0;
};

FeedbackCounts DrawInFeedback(VxOpenGLPane& pane, float r, float g, float b)
{
    std::vector<GLfloat> buffer(1 << 20);
    pane.GetGLContext()->SetCurrent();
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    pane.DrawData();
    pane.GetGLContext()->SetCurrent();
    const GLint used = glRenderMode(GL_RENDER);
    FeedbackCounts counts;
    auto isColour = [&](size_t at) {
        return std::fabs(buffer[at + 3] - r) < 1e-3 && std::fabs(buffer[at + 4] - g) < 1e-3 &&
               std::fabs(buffer[at + 5] - b) < 1e-3;
    };
    constexpr size_t kVertex = 7;
    for (size_t i = 0; i < size_t(std::max(used, 0));) {
        const GLint token = GLint(buffer[i++]);
        switch (token) {
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            if (isColour(i) && isColour(i + kVertex))
                ++counts.lines;
            i += 2 * kVertex;
            break;
        case GL_POLYGON_TOKEN:
            i += 1 + size_t(buffer[i]) * kVertex;
            break;
        case GL_BITMAP_TOKEN:
            ++counts.bitmaps;
            i += kVertex;
            break;
        case GL_POINT_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            i += kVertex;
            break;
        case GL_PASS_THROUGH_TOKEN:
            i += 1;
            break;
        default:
            ADD_FAILURE() << "unexpected feedback token " << token;
            return counts;
        }
    }
    return counts;
}

TEST_F(GLPaneTest, GridLinesAndLabelsReachTheGraphicsLibrary)
{
    // A colour nothing else of the grid uses, so that its lines can be counted.
    Preferences::GetInstance().SetColor(L"Pref_GridsColor", VxRGBColor(0, 65535, 65535));
    struct Case
    {
        VxCube<double> box;
        int xLines;
        int zLines;
    };
    const Case cases[] = {
        // s = 2: x from -8 to 8; z from -4 to 4 around a flat box.
        {Cube(-3, -2, 3, 2), 9, 5},
        // 40 wide keeps s = 2: -24 .. 24; 40.5 takes s = 4: -32 .. 32 and z -8 .. 8.
        {Cube(0, 0, 40, 30), 25, 5},
        {Cube(0, 0, 40.5, 30), 17, 5},
        {Cube(0, 0, 10, 10, -3, 3), 11, 9},
    };
    m_pane->scene = [this](int) { m_pane->DrawGrid(); };
    for (const Case& c : cases) {
        Box content(c.box);
        m_pane->SetContent(&content);
        // Far enough out that no line is clipped.
        m_pane->SetZoomFactor(0.1);
        const FeedbackCounts counts = DrawInFeedback(*m_pane, 0, 1, 1);
        EXPECT_EQ(counts.lines, c.xLines + c.zLines) << c.box.right;
        EXPECT_EQ(counts.bitmaps, 0) << "labels only with rulers";
        m_pane->SetContent(&m_content);
    }

    // With rulers, each label's characters are bitmaps of the shipped font, built once.
    Box content(Cube(-3, -2, 3, 2));
    m_pane->SetContent(&content);
    m_pane->SetZoomFactor(0.1);
    m_pane->ToggleRulersVisibility();
    const FeedbackCounts labelled = DrawInFeedback(*m_pane, 0, 1, 1);
    // x labels -8 .. 8 and z labels -4 .. 4: "-8" "-6" "-4" "-2" "0" "2" "4" "6" "8" and
    // "-4" "-2" "0" "2" "4".
    EXPECT_EQ(labelled.bitmaps, 13 + 7);
    DrawInFeedback(*m_pane, 0, 1, 1);
    EXPECT_EQ(VxOpenGLPane::GetLabelFontBuilds(), 1);
    m_pane->SetContent(&m_content);
}

TEST_F(GLPaneTest, ManyFramesLeaveContextsAndBuffersAsTheyWere)
{
    m_pane->SetContent(&m_content);
    m_pane->ToggleRulersVisibility();
    m_pane->scene = [this](int) {
        m_pane->DrawPage();
        Quad(0, 0, 40, 30, 0.5f, 0.5f, 0.5f);
        m_pane->DrawGrid();
    };
    VxOpenGLContext* context = m_pane->GetGLContext();
    // Live framebuffers, textures and display lists under the names handed out so far.
    auto probe = [&] {
        context->SetCurrent();
        GLuint top[3] = {};
        glGenFramebuffers(1, &top[0]);
        glGenTextures(1, &top[1]);
        top[2] = glGenLists(1);
        glDeleteFramebuffers(1, &top[0]);
        glDeleteTextures(1, &top[1]);
        glDeleteLists(top[2], 1);
        std::vector<GLuint> live(3, 0);
        for (GLuint n = 1; n < top[0]; ++n)
            live[0] += glIsFramebuffer(n) ? 1 : 0;
        for (GLuint n = 1; n < top[1]; ++n)
            live[1] += glIsTexture(n) ? 1 : 0;
        for (GLuint n = 1; n < top[2]; ++n)
            live[2] += glIsList(n) ? 1 : 0;
        return live;
    };
    // One frame of each kind first: what a pane keeps for the next frame is made then.
    m_pane->SetAnaglyphMode(VxOpenGLPane::kAnaglyphColor);
    Frame();
    m_pane->SetAnaglyphMode(VxOpenGLPane::kAnaglyphOff);
    Frame();
    const std::vector<GLuint> names = probe();
    const void* handle = context->GetHandle();
    const int builds = VxOpenGLPane::GetLabelFontBuilds();
    for (int i = 0; i < 1000; ++i) {
        // Every 50th frame an anaglyph, whose eyes are drawn in a context of their own.
        m_pane->SetAnaglyphMode(i % 50 == 49 ? VxOpenGLPane::kAnaglyphColor
                                             : VxOpenGLPane::kAnaglyphOff);
        m_pane->RedrawPane();
    }
    EXPECT_EQ(m_pane->GetGLContext(), context);
    EXPECT_EQ(context->GetHandle(), handle);
    EXPECT_EQ(context->GetPBufferSize(), VxSize<long>(40, 30));
    EXPECT_EQ(probe(), names);
    EXPECT_EQ(VxOpenGLPane::GetLabelFontBuilds(), builds);
    EXPECT_FALSE(VxOpenGLMutex::IsHeldByThisThread());
}

TEST_F(GLPaneTest, AFrameIsDrawnOnceWhileTheWindowPaintsItsOtherParts)
{
    // A window whose draw handler redraws its pane, with a part beside the pane left to paint:
    // showing the pane's frame paints that part too, and its draw must not draw the scene a
    // second time, whether the frame was asked for by a tool or by the window itself.
    m_pane->SetContent(&m_content);
    m_pane->scene = [](int) { Quad(0, 0, 40, 30, 1, 0, 0); };
    m_window->onDraw = [this] { m_pane->RedrawPane(); };
    ShowWindow(m_window->GetWinRef());
    VxEvents::RunEventLoopFor(0.05);
    const Rect beside{60, 10, 120, 40};
    for (const bool byTool : {true, false}) {
        SCOPED_TRACE(byTool ? "drawn by a tool" : "drawn by the window");
        InvalidateWindowRect(m_window->GetWinRef(), &beside);
        m_pane->draws = 0;
        if (byTool)
            m_pane->RedrawPane();
        VxEvents::RunEventLoopFor(0.05);
        EXPECT_EQ(m_pane->draws, 1);
    }
    // The pane still draws each frame asked for afterwards.
    m_pane->draws = 0;
    m_pane->RedrawPane();
    m_pane->RedrawPane();
    EXPECT_EQ(m_pane->draws, 2);
    m_window->onDraw = nullptr;
}

TEST_F(GLPaneTest, APartIsDrawnAgainOnlyOverAFrameOfTheSameView)
{
    // The scene turns from red to blue between a whole frame and a part drawn again: the part
    // alone turns blue over the frame shown, unless that frame was drawn with another view, or
    // not at all since another draw, when the whole frame is drawn.
    m_pane->SetContent(&m_content);
    bool blue = false;
    m_pane->scene = [&blue](int) { Quad(0, 0, 40, 30, blue ? 0 : 1, 0, blue ? 1 : 0); };
    const VxRect<long> part(5, 4, 15, 12);
    VxOpenGLContext* context = m_pane->GetGLContext();
    // What drawing a part first needs, made ahead, leaves the frame in the buffer as shown.
    Frame();
    m_pane->PrepareToRedrawInPart();
    {
        const boost::shared_ptr<VxImage> read = m_pane->GetGLContext()->ReadPBuffer();
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{0, 29}, std::pair{39, 29}}) {
            const unsigned char* p = read->GetPixel(x, y);
            EXPECT_EQ(p[0], 255) << x << "," << y;
            EXPECT_EQ(p[2], 0) << x << "," << y;
        }
    }
    const struct
    {
        const char* what;
        std::function<void()> change;
        bool partOnly;
    } cases[] = {
        {"the same view", [] {}, true},
        {"zoomed", [this] { m_pane->SetZoomFactor(0.8); }, false},
        // The bias changes nothing where the frame's tiles are ready.
        {"drawn at a stroke's level bias", [context] { context->SetInteractive(1); }, true},
        {"a pick drawn since",
         [this] {
             m_pane->GetShapeToTrack(Point{30, 30});
         },
         false},
        {"turned", [this] { m_pane->SetCurXAngle(10); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_pane->SetZoomFactor(1.0);
        m_pane->SetDefaultRotation();
        context->SetInteractive(0);
        blue = false;
        const QImage before = Frame();
        ASSERT_TRUE(Near(before.pixelColor(30, 20), Rgb(255, 0, 0)));
        blue = true;
        c.change();
        m_pane->draws = 0;
        m_pane->RedrawPaneRect(part);
        EXPECT_EQ(m_pane->draws, 1);
        const QImage shown = ControlWidget(Control())->grab().toImage();
        EXPECT_TRUE(Near(shown.pixelColor(8, 8), Rgb(0, 0, 255)));
        EXPECT_TRUE(Near(shown.pixelColor(30, 20), c.partOnly ? Rgb(255, 0, 0) : Rgb(0, 0, 255)));
        // The part's edges: its last column and row are drawn, the next are not.
        if (c.partOnly) {
            EXPECT_TRUE(Near(shown.pixelColor(14, 11), Rgb(0, 0, 255)));
            EXPECT_TRUE(Near(shown.pixelColor(15, 8), Rgb(255, 0, 0)));
            EXPECT_TRUE(Near(shown.pixelColor(8, 12), Rgb(255, 0, 0)));
            EXPECT_TRUE(Near(shown.pixelColor(4, 8), Rgb(255, 0, 0)));
            // The next whole frame is drawn whole: the part's box is no longer in force.
            EXPECT_TRUE(Near(Frame().pixelColor(30, 20), Rgb(0, 0, 255)));
        }
    }
    context->SetInteractive(0);
}

TEST_F(GLPaneTest, TilesStillBeingReadAreDrawnAgainOnceTheyArrive)
{
    // A picture of three by three tiles shown through the pane's content: one tile, or a patch
    // of each of its nine tiles at once, more tiles than a draw uploads ahead, read one after
    // another by the worker.
    VxOpenGLTexture::SetReadAheadMode(VxOpenGLTexture::kReadAheadAlways);
    const long w = 1300, h = 1100;
    std::unique_ptr<VxImage> picture(new VxImage(VxSize<long>(w, h), ImageModel::ms_ARGB, 0));
    picture->Clear(0xFF);
    unsigned long name = 0;
    m_pane->SetContent(&m_content);
    for (const int tiles : {1, 9}) {
        SCOPED_TRACE(tiles == 1 ? "one tile" : "every tile");
        // A texture of its own, none of its tiles read.
        {
            VxOpenGLMutex lock;
            VxSharedOpenGLContext::GetInstance()->SetCurrent();
            if (name)
                VxOpenGL::glDeleteTextures(1, &name);
            VxOpenGL::glGenTextures(1, &name);
            VxOpenGL::GetTextureObject(name)->InitTexture(picture.get(), false, nullptr);
        }
        m_pane->scene = [name, w, h, tiles](int) {
            VxOpenGL::glActiveTextureARB(GL_TEXTURE0);
            VxOpenGL::glBindTexture(GL_TEXTURE_2D, name);
            glEnable(GL_TEXTURE_2D);
            // At 100 %: one tile, the content's 40 by 30 units show the picture's top-left 40
            // by 30 pixels; every tile, a third of the content's width and height shows as many
            // pixels of each tile, from 20 pixels inside its top-left corner.
            const long tile = VxOpenGLTexture::GetTileSize().width;
            const double cw = tiles == 1 ? 40.0 : 40.0 / 3, ch = tiles == 1 ? 30.0 : 10.0;
            const long inset = tiles == 1 ? 0 : 20;
            for (int i = 0; i < tiles; ++i) {
                const long tx = i % 3, ty = i / 3;
                const double s0 = double(tx * tile + inset) / double(w),
                             t0 = double(ty * tile + inset) / double(h);
                const double s1 = s0 + cw / double(w), t1 = t0 + ch / double(h);
                const double x0 = double(tx) * cw, y0 = double(ty) * ch;
                VxOpenGL::PrepareForRender(Cube(x0, y0, x0 + cw, y0 + ch),
                                           VxRect<double>(s0, t0, s1, t1), 0);
                VxOpenGL::glColor4f(1, 1, 1, 1);
                VxOpenGL::glBegin(GL_QUADS);
                const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (const auto& c : corners) {
                    VxOpenGL::glTexCoord2f(float(s0 + c[0] * (s1 - s0)),
                                           float(t0 + c[1] * (t1 - t0)));
                    VxOpenGL::glVertex3d(x0 + c[0] * cw, y0 + c[1] * ch, 0);
                }
                VxOpenGL::glEnd();
            }
            glDisable(GL_TEXTURE_2D);
        };
        // The first frame stands in for tiles (those whose reads finish while it is drawn
        // show as they are); nothing but the reads' arrival draws again.
        const uint64_t coarserBefore = VxOpenGLTexture::GetCoarserTileDraws();
        Frame();
        EXPECT_GT(VxOpenGLTexture::GetCoarserTileDraws(), coarserBefore);
        uint64_t coarser = VxOpenGLTexture::GetCoarserTileDraws();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int lastDraws = m_pane->draws;
        // Until a frame drawn by the pane itself needs no stand-in any more.
        while (std::chrono::steady_clock::now() < end) {
            VxEvents::RunEventLoopFor(0.01);
            if (m_pane->draws != lastDraws) {
                lastDraws = m_pane->draws;
                if (VxOpenGLTexture::GetCoarserTileDraws() == coarser)
                    break;
                coarser = VxOpenGLTexture::GetCoarserTileDraws();
            }
        }
        EXPECT_GE(m_pane->draws, 2) << "the pane was never drawn again";
        EXPECT_EQ(VxOpenGLTexture::GetCoarserTileDraws(), coarser) << "its last frame stood in";
        // With every tile shown, the reads still finishing around them draw nothing again.
        const int settled = m_pane->draws;
        VxEvents::RunEventLoopFor(0.3);
        EXPECT_EQ(m_pane->draws, settled) << "drawn again with every tile shown";
    }

    // A pane that goes while its frame waits for reads goes cleanly.
    {
        VxOpenGLMutex lock;
        VxSharedOpenGLContext::GetInstance()->SetCurrent();
        VxOpenGL::GetTextureObject(name)->InitTexture(picture.get(), false, nullptr);
    }
    Frame();
    m_pane.reset();
    VxEvents::RunEventLoopFor(0.2);
    {
        VxOpenGLMutex lock;
        VxSharedOpenGLContext::GetInstance()->SetCurrent();
        VxOpenGL::glDeleteTextures(1, &name);
    }
    VxOpenGLTexture::SetReadAheadMode(VxOpenGLTexture::kReadAheadSlowLevels);
}

// The frame test again on a real X server, where the pane's window is also photographed.
TEST(GLPaneOnX, FrameTestUnderXvfbWithXcb)
{
    if (std::getenv("VX_PANE_SHOT"))
        GTEST_SKIP() << "already the run under Xvfb";
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("vx_pane_xvfb_" + std::to_string(::getpid()) + ".png");
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VX_PANE_SHOT"), QString::fromStdString(shot.string()));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(
        xvfbRun,
        {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
         QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
         QStringLiteral("--gtest_filter=GLPaneTest.FrameShowsTheSceneUprightOverTheBackground")});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    if (output.contains(QStringLiteral("could not connect to display")) ||
        output.contains(QStringLiteral("Could not load the Qt platform plugin \"xcb\"")))
        GTEST_SKIP() << "no xcb platform here";
    ASSERT_EQ(run.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    const QImage picture(QString::fromStdString(shot.string()));
    ASSERT_FALSE(picture.isNull());
    if (const char* keep = std::getenv("VX_KEEP_PANE_SHOT"))
        picture.save(QString::fromLocal8Bit(keep));
    std::filesystem::remove(shot);
}

} // namespace
