/*
 * Checks what the zoom tools ask of a pane for a click and for a drag. ZoomPane writes each zoom
 * request down as text instead of carrying it out, while the fake tool pane plays back the mouse
 * path set before DoClick. The last test uses a pane with its real arithmetic, to show that the
 * requests lead to the expected visible rectangle.
 */
#include "MoveResizeTestSupport.h"

#include "tools/ZoomTools.h"

using namespace VxWidgets;
using namespace vxtest;

namespace {

// Records what the tools ask of the pane instead of zooming.
class ZoomPane : public ScriptedPane
{
public:
    void ZoomInToPoint(Point p) override { calls.push_back("in " + Where(p.x, p.y)); }
    void ZoomOutToPoint(Point p) override { calls.push_back("out " + Where(p.x, p.y)); }
    void ZoomToPaneRect(VxRect<long> r, bool keepAspect) override
    {
        calls.push_back("rect " + Where(r.left, r.top) + " " + Where(r.right, r.bottom) +
                        (keepAspect ? " kept" : " free"));
    }
    // Samples the drag rectangle at each redraw while the tool is tracking. The tool pointer is
    // null until the fixture has made the tools, hence the check.
    void RedrawPane() override
    {
        ScriptedPane::RedrawPane();
        if (tool && tool->IsTracking())
            tracked.push_back(tool->GetDragRect());
    }
    static std::string Where(long x, long y) { return std::to_string(x) + "," + std::to_string(y); }
    std::vector<std::string> calls;
    ZoomInTool* tool = nullptr;
    std::vector<VxRect<long>> tracked;
};

class ZoomTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // The pane's corner is away from the window's, so window and pane coordinates differ by
        // (10, 20) and a mix-up shows.
        m_pane.SetPaneRect(VxRect<long>(10, 20, 510, 420));
        m_toolPane = std::make_unique<FakeToolPane>(&m_pane);
        SetToolPaneProvider(
            [this](VxPane* pane) { return pane == &m_pane ? m_toolPane.get() : nullptr; });
        m_in = new ZoomInTool();
        m_out = new ZoomOutTool();
        ToolManager::GetInstance()->AddTool(m_in, false);
        ToolManager::GetInstance()->AddTool(m_out, false);
        ToolManager::GetInstance()->SetPane(&m_pane);
        m_pane.tool = m_in;
    }
    void TearDown() override
    {
        ToolManager::Shutdown();
        SetToolPaneProvider(nullptr);
        ToolsTest::TearDown();
    }
    // A press at (110, 120) in the window, moving by the offsets given.
    std::vector<std::string> DragIn(std::vector<VxPoint<long>> offsets)
    {
        for (VxPoint<long>& p : offsets)
            p = VxPoint<long>(110 + p.x, 120 + p.y);
        m_toolPane->path = offsets;
        // Cleared for each drag, so the returned list holds the requests of this drag alone.
        m_pane.calls.clear();
        EXPECT_TRUE(m_in->DoClick(Point{110, 120}, &m_pane, false));
        EXPECT_FALSE(m_in->IsTracking());
        return m_pane.calls;
    }

    ZoomPane m_pane;
    std::unique_ptr<FakeToolPane> m_toolPane;
    ZoomInTool* m_in = nullptr;
    ZoomOutTool* m_out = nullptr;
};

TEST_F(ZoomTest, ADragLongerThanTwentyPixelsZoomsToItsRectangle)
{
    // The straight distance from press to release has to exceed 20. 15 and 15 give the root of
    // 450, about 21.2, and zoom to the rectangle; exactly 20 is still a click. A rectangle without
    // height, as for 21 across, is passed on as it is.
    struct Case
    {
        const char* what;
        std::vector<VxPoint<long>> offsets;
        std::string call;
    } cases[] = {
        {"a click", {}, "in 110,120"},
        {"15 and 15 (21.2)", {{15, 15}}, "rect 110,120 125,135 kept"},
        {"14 and 14 (19.8)", {{14, 14}}, "in 110,120"},
        {"exactly 20 across", {{20, 0}}, "in 110,120"},
        {"21 across", {{21, 0}}, "rect 110,120 131,120 kept"},
        // Corners in drag order: left above right, top above bottom.
        {"up and left", {{-30, -40}}, "rect 110,120 80,80 kept"},
        // Only where the release is counts.
        {"out and back", {{60, 60}, {5, 5}}, "in 110,120"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragIn(c.offsets), std::vector<std::string>{c.call}) << c.what;
}

TEST_F(ZoomTest, TheRectangleFollowsTheMouseInPanePixelsWhileTracking)
{
    m_pane.redraws = 0;
    DragIn({{15, 5}, {40, 30}});
    // Press, two moves and the release each redraw.
    EXPECT_EQ(m_pane.redraws, 4);
    // Four samples for four redraws mean that the tool was still tracking when the release was
    // drawn.
    ASSERT_EQ(m_pane.tracked.size(), 4u);
    const VxRect<long> press(100, 100, 100, 100);
    EXPECT_EQ(m_pane.tracked[0].left, press.left);
    EXPECT_EQ(m_pane.tracked[1].right, 115);
    EXPECT_EQ(m_pane.tracked[1].bottom, 105);
    EXPECT_EQ(m_pane.tracked[3].left, 100);
    EXPECT_EQ(m_pane.tracked[3].top, 100);
    EXPECT_EQ(m_pane.tracked[3].right, 140);
    EXPECT_EQ(m_pane.tracked[3].bottom, 130);
    // After the drag the rectangle is in window coordinates.
    const VxRect<long> after = m_in->GetDragRect();
    // The pane's corner is added back: right 140 + 10 and bottom 130 + 20 both give 150.
    EXPECT_EQ(after.left, 110);
    EXPECT_EQ(after.top, 120);
    EXPECT_EQ(after.right, 150);
    EXPECT_EQ(after.bottom, 150);
}

TEST_F(ZoomTest, ZoomOutTakesEveryPressAsOneStepAndIgnoresDrags)
{
    // A path is on offer although the tool should not follow it; the drag count of 0 below shows
    // that no tracking took place.
    m_toolPane->path = {{300, 300}};
    EXPECT_TRUE(m_out->DoClick(Point{110, 120}, &m_pane, false));
    EXPECT_TRUE(m_out->DoClick(Point{200, 90}, &m_pane, true));
    EXPECT_EQ(m_pane.calls, (std::vector<std::string>{"out 110,120", "out 200,90"}));
    EXPECT_EQ(m_toolPane->drags, 0);
}

TEST_F(ZoomTest, BothToolsNeedAPane)
{
    EXPECT_TRUE(m_in->CanBeActivated());
    EXPECT_TRUE(m_out->CanBeActivated());
    // These two tools are not registered with the manager, so its SetPane does not reach them. A
    // click without a pane still counts as handled.
    ZoomInTool loose;
    ZoomOutTool looseOut;
    EXPECT_FALSE(loose.CanBeActivated());
    EXPECT_FALSE(looseOut.CanBeActivated());
    EXPECT_TRUE(loose.DoClick(Point{1, 1}, nullptr, false));
    EXPECT_TRUE(looseOut.DoClick(Point{1, 1}, nullptr, false));
}

// The pane's own arithmetic under the tool: a click shrinks the shown part to 5/6 about the
// clicked data point; a dragged rectangle becomes the shown part.
TEST_F(ZoomTest, ThePanesZoomFollowsTheTool)
{
    ScriptedPane pane;
    pane.SetPaneRect(VxRect<long>(0, 0, 400, 400));
    // 400 pixels show 4 units, so the drag from (100, 100) to (300, 300) selects the data from 1
    // to 3.
    pane.ShowData(VxRect<double>(0, 0, 4, 4), VxRect<double>(0, 0, 4, 4));
    FakeToolPane toolPane(&pane);
    // The lambda refers to locals of this test, so the provider has to be cleared before they go
    // out of scope.
    SetToolPaneProvider([&](VxPane* p) { return p == &pane ? &toolPane : nullptr; });
    ZoomInTool tool;
    tool.SetToolPane(&pane);
    toolPane.path = {{300, 300}};
    tool.DoClick(Point{100, 100}, &pane, false);
    const VxRect<double> shown = pane.GetVisibleRect();
    EXPECT_NEAR(shown.left, 1, 1e-9);
    EXPECT_NEAR(shown.top, 1, 1e-9);
    EXPECT_NEAR(shown.right, 3, 1e-9);
    EXPECT_NEAR(shown.bottom, 3, 1e-9);
    toolPane.path = {};
    tool.DoClick(Point{200, 200}, &pane, false);
    const VxRect<double> step = pane.GetVisibleRect();
    // The click hits the middle of the pane, data point (2, 2): the width of 2 shrinks to 2 x 5/6,
    // about 1.667, and the middle stays at 2.
    EXPECT_NEAR(step.right - step.left, 2 * 0.8333333333333334, 1e-9);
    EXPECT_NEAR((step.left + step.right) / 2, 2, 1e-9);
    SetToolPaneProvider(nullptr);
}

} // namespace
