// The rotate tool's marks and the zoom rectangle drawn by Mesa into an offscreen frame whose
// data units are its pixels; the frames are kept as artefacts.

#include "FixedViewToolPane.h"
#include "ArtefactFolder.h"
#include "document/DocTestSupport.h"
#include "rendering/RenderingTestSupport.h"
#include "tools/RotateHandles.h"
#include "tools/RotateTool.h"
#include "tools/ToolPane.h"
#include "tools/ZoomTools.h"
#include "ui/VxPane.h"

#include <QImage>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>

using namespace doctest;

namespace {

constexpr long kWidth = 200;
constexpr long kHeight = 100;
constexpr long kViewModeFlag = 2;

class FramePane : public VxPane
{
public:
    FramePane() : VxPane(nullptr, 0, 0, 0) { m_paneRect = VxRect<long>(0, 0, kWidth, kHeight); }
    void RefreshPane() override {}
    void RedrawPane() override {}
};

// A pane whose drag is scripted: press, the moves, then a look at the frame, then the release.
class FrameToolPane : public tooltest::FixedViewToolPane
{
public:
    using tooltest::FixedViewToolPane::FixedViewToolPane;
    int GetPaneMode() override { return mode; }
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        return VxPoint3d<double>(double(p.x), double(p.y), 0);
    }
    bool ProjectFromLastFrame(const VxPoint3d<double>& data, VxPoint<double>& pane) override
    {
        pane = VxPoint<double>(data.x, data.y);
        return true;
    }
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t,
                   const VxRect<long>*) override
    {
        return tooltest::PlayScriptedDrag(trackable, this, start, path, whileDragging);
    }

    int mode = ToolPane::kViewMode;
    std::vector<VxPoint<long>> path;
    std::function<void()> whileDragging;
};

// The document's canvas covers the whole frame, 20 units deep.
class Canvas : public Root
{
public:
    VxCube<double> GetRelativeCubeInSelfCoordinates(int) const override
    {
        return Cube(0, 0, -10, double(kWidth), double(kHeight), 10);
    }
};

class RotateZoomDrawTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_frame = std::make_unique<RenderTest::Offscreen>(kWidth, kHeight);
        m_root = std::make_unique<Canvas>();
        m_node = new Node(Cube(20, 10, 0, 120, 60, 0));
        m_root->Adopt(m_node);
        m_root->GetSelection()->SetNewSelection(m_node);
        m_root->GetSelection()->m_workingView = 0;
        m_root->GetSelection()->Regenerate(true);
        m_pane.SetContent(m_root.get());
        m_toolPane = std::make_unique<FrameToolPane>(&m_pane);
        SetToolPaneProvider(
            [this](VxPane* pane) { return pane == &m_pane ? m_toolPane.get() : nullptr; });
        Clear(0.2f);
    }
    void TearDown() override
    {
        SetToolPaneProvider(nullptr);
        m_pane.SetContent(nullptr);
        m_root->GetSelection()->ClearGraphicalObjects();
        m_root.reset();
        m_frame.reset();
        DocumentTest::TearDown();
    }
    VxOpenGLContext* Context() { return m_frame->context.get(); }
    void Clear(float grey)
    {
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Pixel (x, y) counted from the top left.
    QColor At(int x, int y)
    {
        unsigned char rgba[4] = {};
        glReadPixels(x, int(kHeight) - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return QColor(rgba[0], rgba[1], rgba[2]);
    }
    template <class Test>
    bool Near(int x, int y, Test test)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (test(At(x + dx, y + dy)))
                    return true;
        return false;
    }
    static bool White(const QColor& c)
    {
        return c.red() > 200 && c.green() > 200 && c.blue() > 200;
    }
    static bool Yellow(const QColor& c)
    {
        return c.red() > 200 && c.green() > 200 && c.blue() < 100;
    }
    static bool Red(const QColor& c) { return c.red() > 200 && c.green() < 100 && c.blue() < 100; }
    void Keep(const char* name)
    {
        glFinish();
        QImage image(int(kWidth), int(kHeight), QImage::Format_RGBA8888);
        glReadPixels(0, 0, GLsizei(kWidth), GLsizei(kHeight), GL_RGBA, GL_UNSIGNED_BYTE,
                     image.bits());
        image.mirrored(false, true)
            .save(QString::fromStdString(vxtest::ArtefactPath(name)));
    }

    std::unique_ptr<RenderTest::Offscreen> m_frame;
    std::unique_ptr<Root> m_root;
    Node* m_node = nullptr;
    FramePane m_pane;
    std::unique_ptr<FrameToolPane> m_toolPane;
};

TEST_F(RotateZoomDrawTest, TheZoomRectangleIsAWhiteOutlineOnlyWhileDragging)
{
    ZoomInTool tool;
    tool.SetToolPane(&m_pane);
    tool.Draw(Context());
    glFinish();
    EXPECT_FALSE(White(At(30, 20))) << "drawn without a drag";

    m_toolPane->path = {{60, 40}, {150, 80}};
    m_toolPane->whileDragging = [&] {
        tool.Draw(Context());
        Keep("zoom_rectangle.png");
    };
    tool.DoClick(VxWidgets::Point{30, 20}, &m_pane, false);
    // The corners of the drag from (30, 20) to (150, 80), and the middles of its sides.
    for (const auto& [x, y] :
         {std::pair{30, 20}, {150, 80}, {90, 20}, {90, 80}, {30, 50}, {150, 50}})
        EXPECT_TRUE(Near(x, y, White)) << x << "," << y;
    // Only the outline: inside and outside keep the background.
    for (const auto& [x, y] : {std::pair{90, 50}, {10, 10}, {180, 90}})
        EXPECT_FALSE(Near(x, y, White)) << x << "," << y;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RotateZoomDrawTest, RotateHandlesAreInvisibleAndTheCentreBallIsRed)
{
    RotateTool tool;
    tool.SetToolPane(&m_pane);
    tool.Activate();
    ASSERT_EQ(tool.GetHandles().size(), 9u);
    Context()->SetModeBit(kViewModeFlag, true);
    Clear(1.0f);
    tool.Draw(Context());
    Keep("rotate_handles.png");
    // Nothing shows at the corners and edge middles: the squares are there only to be picked.
    for (const auto& [x, y] : {std::pair{20, 10}, {120, 60}, {20, 35}, {70, 10}, {25, 15}})
        EXPECT_TRUE(White(At(x, y))) << x << "," << y;
    // The ball marks the selection's centre, wherever the selection lies.
    EXPECT_TRUE(Near(70 - 3, 35, Red) || Near(70 + 3, 35, Red));
    EXPECT_FALSE(Near(50, 25, Red));
    EXPECT_FALSE(Near(150, 80, Red));
    tool.Deactivate();
}

TEST_F(RotateZoomDrawTest, AnInvisibleHandleStillReachesThePickBufferInViewModeOnly)
{
    RotateHandle handle(m_root->GetSelection(), -1, -1);
    for (bool viewMode : {true, false}) {
        Context()->SetModeBit(kViewModeFlag, viewMode);
        Context()->StartPicking(VxPoint<long>(20, 10), VxSize<double>(4, 4));
        handle.Draw(Context(), 0);
        std::vector<unsigned long> ids;
        Context()->EndPickingBasic(ids);
        if (viewMode) {
            ASSERT_EQ(ids.size(), 1u);
            EXPECT_EQ(ids[0], static_cast<unsigned long>(handle.GetGraphicalObjectID()));
        } else {
            EXPECT_TRUE(ids.empty());
        }
    }
}

// As the pane picks: the pick's projection made after the pick starts, so only a pixel
// around the point counts; the handle's square spans 20 screen pixels all the same.
TEST_F(RotateZoomDrawTest, ARotateHandleIsPickedAnywhereWithinItsSquare)
{
    RotateHandle handle(m_root->GetSelection(), 1, 0); // the middle of the right edge: 120, 35
    Context()->SetModeBit(kViewModeFlag, true);
    const struct
    {
        long x, y;
        bool hit;
    } cases[] = {{120, 35, true}, {127, 35, true},  {113, 42, true},
                 {126, 28, true}, {133, 35, false}, {120, 48, false}};
    for (const auto& c : cases) {
        // Picking counts from the bottom.
        Context()->StartPicking(VxPoint<long>(c.x, kHeight - c.y), VxSize<double>(1, 1));
        Context()->ProjectionMatrixChanged();
        handle.Draw(Context(), 0);
        std::vector<unsigned long> ids;
        Context()->EndPickingBasic(ids);
        m_frame->PixelProjection(kWidth, kHeight);
        EXPECT_EQ(ids.size(), c.hit ? 1u : 0u) << c.x << "," << c.y;
    }
}

TEST_F(RotateZoomDrawTest, TheAxisLineIsDottedYellowAndOnlyInModelMode)
{
    RotateTool tool;
    tool.SetToolPane(&m_pane);
    tool.Activate();
    tool.DisplayAxis(Context(), kYAxis);
    glFinish();
    EXPECT_FALSE(Near(70, 35, Yellow)) << "drawn in view mode";

    m_toolPane->mode = ToolPane::kModelMode;
    // Whatever the angles, Y stays upright through the centre.
    tool.Posture2Matrix(VxPoint3d<double>(0.4, 0.5, std::numbers::pi / 6));
    tool.DisplayAxis(Context(), kYAxis);
    glFinish();
    for (int y : {15, 35, 55})
        EXPECT_TRUE(Near(70, y, Yellow)) << y;
    EXPECT_FALSE(Near(90, 35, Yellow));

    // X turns with the posture: with only z = 30 degrees, the end (120, 35) goes to
    // (70 + 50 cos 30, 35 + 50 sin 30).
    Clear(0.2f);
    tool.Posture2Matrix(VxPoint3d<double>(0, 0, std::numbers::pi / 6));
    tool.DisplayAxis(Context(), kXAxis);
    Keep("rotate_axis_line.png");
    const double c = std::cos(std::numbers::pi / 6);
    EXPECT_TRUE(Near(int(std::lround(70 + 25 * c)), int(std::lround(35 + 12.5)), Yellow));
    EXPECT_TRUE(Near(int(std::lround(70 - 25 * c)), int(std::lround(35 - 12.5)), Yellow));
    EXPECT_FALSE(Near(110, 35, Yellow));
    // Dotted: along the line some pixels are left out.
    int lit = 0;
    for (int i = -20; i <= 20; ++i)
        lit += Yellow(At(int(std::lround(70 + i * c)), int(std::lround(35 + i * 0.5)))) ? 1 : 0;
    EXPECT_GT(lit, 5);
    EXPECT_LT(lit, 41);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    tool.Deactivate();
}

} // namespace
