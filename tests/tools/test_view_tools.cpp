/*
 * Checks the arcball and hand tools, from the sphere mathematics up to routed clicks. The arcball
 * is first driven alone; the fixture then registers both tools with the ToolManager and gives them
 * a fake tool pane, which plays back a scripted mouse path and holds the rotation the tests read.
 * TrackerToolPane runs drags through MouseTrackerMac instead. Manager, pane provider and mouse
 * scripts are global state, so setup and teardown have to pair up.
 */
#include "MoveResizeTestSupport.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxPaneWidget.h"
#include "tools/ArcBall.h"
#include "tools/ViewTools.h"
#include "ui/MouseTrackerMac.h"
#include "ui/PlatformUtils.h"

#include <cmath>

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

VxMatrix4x4 Rows(std::initializer_list<std::initializer_list<double>> rows)
{
    VxMatrix4x4 m;
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (double v : row)
            m.Set(r, c++, v);
        ++r;
    }
    return m;
}

// The result is collected in a separate matrix, so a and b stay intact and the expected values do
// not depend on the tool's own code.
VxMatrix4x4 Product(const VxMatrix4x4& a, const VxMatrix4x4& b)
{
    VxMatrix4x4 p;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.Get(i, k) * b.Get(k, j);
            p.Set(i, j, sum);
        }
    return p;
}

void ExpectNear(const VxMatrix4x4& a, const VxMatrix4x4& b, double tolerance, const char* what)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.Get(i, j), b.Get(i, j), tolerance) << what << " at " << i << "," << j;
}

TEST(ArcBallTest, ViewPointsLandOnTheSphere)
{
    // With 101 pixels a side the centre is pixel 50 and the radius 50, so x maps to at.x / 50 - 1
    // and y, which is flipped, to 1 - at.y / 50. (75, 50) gives (0.5, 0), and z is the root of 1 -
    // 0.25. The corner (0, 0) gives (-1, 1), outside the circle, and is scaled back to (-h, h)
    // with z 0.
    ArcBall_t ball(101, 101);
    const double h = std::sqrt(0.5);
    struct Case
    {
        VxPoint<double> at;
        VxPoint3d<double> on;
    } cases[] = {
        {{50, 50}, {0, 0, 1}},  {{75, 50}, {0.5, 0, std::sqrt(0.75)}},
        {{100, 50}, {1, 0, 0}}, {{0, 0}, {-h, h, 0}},
        {{250, 50}, {1, 0, 0}},
    };
    // The factors are single precision: a point on the rim may land a hair inside it.
    for (const Case& c : cases) {
        const VxPoint3d<double> p = ball.MapToSphere(c.at);
        EXPECT_NEAR(p.x, c.on.x, 1e-6) << c.at.x << "," << c.at.y;
        EXPECT_NEAR(p.y, c.on.y, 1e-6) << c.at.x << "," << c.at.y;
        // Near the rim z is the root of a tiny difference: an error of 1e-7 in the squared radius
        // shows as about 3e-4 in z, hence the wider tolerance.
        EXPECT_NEAR(p.z, c.on.z, 5e-4) << c.at.x << "," << c.at.y;
    }
}

TEST(ArcBallTest, ADragGivesTheTransposedRotationOnTopOfThePress)
{
    ArcBall_t ball(101, 101);
    Tuple4f_t q;
    ball.click({50, 50});
    // A drag to the press point gives an all-zero quaternion, not one with w 1, and must still
    // yield the identity.
    ball.drag({50, 50}, q);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.w, 0);
    ExpectNear(ball.GetCurrentRotation(), VxMatrix4x4(), 1e-7, "press and release");

    // 60 degrees about y, held as the transpose of the usual matrix.
    ball.drag({75, 50}, q);
    // The quaternion holds the cross and dot product of the sphere points (0, 0, 1) and (0.5, 0,
    // 0.866). Its 0.5 and 0.866 are the sine and cosine of 30 degrees, half the turn.
    EXPECT_NEAR(q.y, 0.5, 1e-6);
    EXPECT_NEAR(q.w, std::sqrt(0.75), 1e-6);
    const double s = std::sqrt(0.75);
    ExpectNear(ball.GetCurrentRotation(),
               Rows({{0.5, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, 0.5, 0}, {0, 0, 0, 1}}), 1e-6, "60");

    // The next drag starts from there: this rotation = quaternion's rotation x last.
    ball.click({50, 50});
    ball.drag({75, 50}, q);
    ExpectNear(ball.GetCurrentRotation(),
               Rows({{-0.5, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, -0.5, 0}, {0, 0, 0, 1}}), 1e-6, "120");

    // The scale of 2 would be lost if setting the rotation normalised the matrix.
    VxMatrix4x4 tilted;
    tilted.RotateAroundXAxis(0.3, false);
    tilted.Scale(2, 2, 2, false);
    ball.SetCurrentRotation(tilted);
    ExpectNear(ball.GetCurrentRotation(), tilted, 1e-6, "set then get");
}

class ViewToolTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // An odd side puts the sphere's centre on a whole pixel, (50, 50), where the drags start.
        m_pane.SetPaneRect(VxRect<long>(0, 0, 101, 101));
        m_toolPane = std::make_unique<FakeToolPane>(&m_pane);
        // The lambda reads m_toolPane at each call, so a test may replace the fake pane later. It
        // captures this and has to be removed before the fixture goes away.
        SetToolPaneProvider(
            [this](VxPane* pane) { return pane == &m_pane ? m_toolPane.get() : nullptr; });
        m_arc = new ArcBallTool();
        m_hand = new HandTool();
        ToolManager::GetInstance()->AddTool(m_arc, true);
        ToolManager::GetInstance()->AddTool(m_hand, false);
        ToolManager::GetInstance()->SetPane(&m_pane);
        // The pane's rotation at the press: 90 degrees about x.
        m_start = Rows({{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}});
        m_toolPane->rotation = m_start;
    }
    void TearDown() override
    {
        ToolManager::Shutdown();
        SetToolPaneProvider(nullptr);
        ToolsTest::TearDown();
    }
    // Runs a whole drag inside one DoClick call, so the path has to be in place before it. An
    // empty path is a press and release on the spot.
    void Drag(Tool* tool, VxPoint<long> press, std::vector<VxPoint<long>> path)
    {
        m_toolPane->path = std::move(path);
        EXPECT_TRUE(tool->DoClick(Point{int32_t(press.x), int32_t(press.y)}, &m_pane, false));
    }

    ScriptedPane m_pane;
    std::unique_ptr<FakeToolPane> m_toolPane;
    ArcBallTool* m_arc = nullptr;
    HandTool* m_hand = nullptr;
    VxMatrix4x4 m_start;
};

TEST_F(ViewToolTest, ArcballDragsTurnThePaneFromItsRotationAtThePress)
{
    const double s = std::sqrt(0.75);
    // The usual matrix for 60 degrees about y, the transpose of what ArcBall_t holds for the same
    // drag.
    const VxMatrix4x4 y60 = Rows({{0.5, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, 0.5, 0}, {0, 0, 0, 1}});
    struct Case
    {
        const char* what;
        std::vector<VxPoint<long>> path;
        VxMatrix4x4 turn;
    } cases[] = {
        {"press and release", {}, VxMatrix4x4()},
        {"60 degrees", {{75, 50}}, y60},
        {"out and back", {{75, 50}, {90, 20}, {50, 50}}, VxMatrix4x4()},
        {"centre to rim: half a turn",
         {{100, 50}},
         Rows({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}})},
        {"past the pane: still the rim",
         {{300, 50}},
         Rows({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}})},
    };
    // The result depends on the last point, not on the way there: out and back ends at (50, 50)
    // and gives no turn. From centre to rim the sphere points are at right angles, so the half
    // angle is 90 degrees and the turn 180.
    for (const Case& c : cases) {
        m_toolPane->rotation = m_start;
        Drag(m_arc, {50, 50}, c.path);
        // The turn goes on the left of the press rotation.
        ExpectNear(m_toolPane->rotation, Product(c.turn, m_start), 1e-3, c.what);
    }
    // If both orders gave the same matrix, the loop above could not tell a turn on the left from
    // one on the right.
    EXPECT_FALSE(Product(y60, m_start) == Product(m_start, y60));
}

TEST_F(ViewToolTest, APaneUnderTwoPixelsIsNotTurned)
{
    // One short side is enough to stop the turn. The radius is half of the side less one, 50 for
    // 101 pixels, so a side of one pixel would make it 0.
    for (const VxRect<long>& r :
         {VxRect<long>(0, 0, 1, 50), VxRect<long>(0, 0, 50, 1), VxRect<long>(0, 0, 0, 0)}) {
        m_pane.SetPaneRect(r);
        m_toolPane->rotation = m_start;
        m_toolPane->rotationSets = 0;
        Drag(m_arc, {0, 0}, {{30, 30}});
        // Counting the sets also catches a write that stores the same rotation again.
        EXPECT_EQ(m_toolPane->rotationSets, 0);
        EXPECT_TRUE(m_toolPane->rotation == m_start);
    }
}

TEST_F(ViewToolTest, SetRotationStartsFromTheIdentity)
{
    const double deg = M_PI / 180;
    struct Case
    {
        // Degrees about the x and y axes. 1000 leaves its axis alone, and -1000 for both asks for
        // the pane's default rotation, here 0.25 radians about x. With y at 1000, an x of -1000 is
        // an ordinary angle.
        double x;
        double y;
        VxMatrix4x4 expected;
        int defaults;
    } cases[] = {
        {1000, 30,
         [&] {
             VxMatrix4x4 m;
             m.RotateAroundYAxis(30 * deg, false);
             return m;
         }(),
         0},
        {20, 1000,
         [&] {
             VxMatrix4x4 m;
             m.RotateAroundXAxis(20 * deg, false);
             return m;
         }(),
         0},
        {-1000, -1000,
         [] {
             VxMatrix4x4 m;
             m.RotateAroundXAxis(0.25, false);
             return m;
         }(),
         1},
        {-1000, 1000,
         [&] {
             VxMatrix4x4 m;
             m.RotateAroundXAxis(-1000 * deg, false);
             return m;
         }(),
         0},
    };
    for (const Case& c : cases) {
        // The pane starts from a rotation that is in none of the expected matrices, which shows
        // that the old one is dropped.
        m_toolPane->rotation = m_start;
        m_toolPane->defaultRotations = 0;
        const int refreshes = m_pane.refreshes;
        m_arc->SetRotation(c.x, c.y);
        ExpectNear(m_toolPane->rotation, c.expected, 1e-9, "SetRotation");
        EXPECT_EQ(m_toolPane->defaultRotations, c.defaults);
        EXPECT_EQ(m_pane.refreshes, refreshes + 1);
    }
}

TEST_F(ViewToolTest, ContextualClicksResetTheView)
{
    m_pane.ShowData(VxRect<double>(0, 0, 400, 400), VxRect<double>(10, 20, 110, 120));
    EXPECT_TRUE(m_arc->DoClick(Point{50, 50}, &m_pane, true));
    EXPECT_EQ(m_toolPane->defaultRotations, 1);
    EXPECT_TRUE(m_hand->DoClick(Point{50, 50}, &m_pane, true));
    // The hand centres the view and keeps its size: for 100 shown units out of 400 the new edge is
    // (400 - 100) / 2 = 150.
    EXPECT_EQ(m_pane.GetVisibleRect(), VxRect<double>(150, 150, 250, 250));
    EXPECT_EQ(m_toolPane->drags, 0);
}

TEST_F(ViewToolTest, TheHandPansWithTheMouse)
{
    // 100 pixels show 100 units, one unit a pixel. Moving the mouse by 10 pulls the content along,
    // so the visible rectangle goes back by 10, from 100 to 90.
    m_pane.SetPaneRect(VxRect<long>(0, 0, 100, 100));
    m_pane.ShowData(VxRect<double>(0, 0, 400, 400), VxRect<double>(100, 100, 200, 200));
    Drag(m_hand, {10, 10}, {{15, 18}, {20, 20}});
    EXPECT_EQ(m_pane.GetVisibleRect(), VxRect<double>(90, 90, 190, 190));
    EXPECT_EQ(VxGetCurCursorID(), L"ThemeCursor:9");
    EXPECT_GE(m_pane.redraws, 2);
}

// Drags run by the tracker itself on a script of window-local steps.
class TrackerToolPane : public FakeToolPane
{
public:
    using FakeToolPane::FakeToolPane;
    long TrackDrag(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t flags,
                   const VxRect<long>* bounds) override
    {
        ++drags;
        const VxRect<long> rect = GetPane()->GetPaneRect();
        const VxPoint<long> origin(rect.left, rect.top);
        MouseTrackerMac tracker(nullptr, nullptr, nullptr, trackable, &origin, this);
        VxPoint<long> at = start;
        return tracker.Track(&at, flags, bounds, nullptr, trackable, this);
    }
};

MouseTrackingStep Dragged(int32_t x, int32_t y)
{
    MouseTrackingStep step;
    step.result = kMouseTrackingMouseDragged;
    step.location = Point{x, y};
    return step;
}

MouseTrackingStep Released(int32_t x, int32_t y)
{
    MouseTrackingStep step;
    step.result = kMouseTrackingMouseUp;
    step.location = Point{x, y};
    return step;
}

TEST_F(ViewToolTest, DragsGoOnPastThePaneEdge)
{
    // The pane sits 20 pixels in from the window's left edge and 30 down from its top.
    m_pane.SetPaneRect(VxRect<long>(20, 30, 120, 130));
    m_toolPane = std::make_unique<TrackerToolPane>(&m_pane);
    // The scripts are static and would otherwise carry over from an earlier test.
    MouseTrackerMac::ClearScripts();

    m_pane.ShowData(VxRect<double>(0, 0, 400, 400), VxRect<double>(100, 100, 200, 200));
    // The pointer moves 110 right and 170 down from (70, 80), which takes the visible rectangle's
    // corner from (100, 100) to (-10, -70): panning may leave the data area.
    MouseTrackerMac::ScriptNextTrack({Dragged(100, 60), Dragged(180, 250), Released(180, 250)});
    EXPECT_TRUE(m_hand->DoClick(Point{70, 80}, &m_pane, false));
    EXPECT_EQ(m_pane.GetVisibleRect(), VxRect<double>(-10, -70, 90, 30));

    // The arcball keeps turning out there: the pointer lies on the sphere's rim. The press
    // is at the centre of a pane of odd size.
    m_pane.SetPaneRect(VxRect<long>(20, 30, 121, 131));
    // SetUp gave m_start to the pane that was replaced above, not to this one.
    m_toolPane->rotation = m_start;
    // Less the pane's corner, the press is at (50, 50) and the pointer at (380, 50), far beyond
    // the 101 pixels.
    MouseTrackerMac::ScriptNextTrack({Dragged(400, 80), Released(400, 80)});
    EXPECT_TRUE(m_arc->DoClick(Point{70, 80}, &m_pane, false));
    ExpectNear(m_toolPane->rotation,
               Product(Rows({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}), m_start),
               1e-3, "past the pane");
    EXPECT_FALSE(MouseTrackerMac::HasScripts());
}

TEST_F(ViewToolTest, WhoCanBeActivated)
{
    // The arcball needs the 3D flag without the view mode flag; the hand accepts all three sets.
    struct Case
    {
        uint32_t flags;
        bool arcball;
    } cases[] = {
        {ToolPane::kContextFlag3D, true},
        {ToolPane::kContextFlag3D | ToolPane::kContextFlagViewMode, false},
        {0, false},
    };
    for (const Case& c : cases) {
        m_toolPane->flags = c.flags;
        EXPECT_EQ(m_arc->CanBeActivated(), c.arcball) << c.flags;
        EXPECT_TRUE(m_hand->CanBeActivated());
    }
    ToolManager::GetInstance()->SetPane(nullptr);
    EXPECT_FALSE(m_arc->CanBeActivated());
    EXPECT_FALSE(m_hand->CanBeActivated());
    m_hand->Activate();
    EXPECT_FALSE(m_hand->IsActive());
}

TEST_F(ViewToolTest, TheOptionKeyTurnsAndTheSpaceBarPansWithoutSwitchingTools)
{
    m_pane.SetPaneRect(VxRect<long>(0, 0, 100, 100));
    m_pane.ShowData(VxRect<double>(0, 0, 400, 400), VxRect<double>(100, 100, 200, 200));
    ToolManager* manager = ToolManager::GetInstance();
    manager->SetActiveTool(long(HandTool::kToolID), false);
    EventRef click = CreateEvent(kEventClassControl, kEventControlClick);
    // The option key travels in the click event, while the space bar below is set as a held key,
    // so the second event carries no modifiers.
    click->SetParameter(kParamKeyModifiers, kTypeUInt32, kOptionKey);
    m_toolPane->path = {{75, 50}};
    EXPECT_EQ(RoutePaneClick(manager, nullptr, nullptr, click, &m_pane, Point{50, 50}), kNoErr);
    EXPECT_FALSE(m_toolPane->rotation == m_start);
    EXPECT_EQ(manager->GetActiveTool(), long(HandTool::kToolID));

    manager->SetActiveTool(long(ArcBallTool::kToolID), false);
    SetKeyDownForTesting(Qt::Key_Space, true);
    EventRef plain = CreateEvent(kEventClassControl, kEventControlClick);
    plain->SetParameter(kParamKeyModifiers, kTypeUInt32, uint32_t(0));
    m_toolPane->path = {{20, 20}};
    EXPECT_EQ(RoutePaneClick(manager, nullptr, nullptr, plain, &m_pane, Point{10, 10}), kNoErr);
    // The rectangle moved from 100 to 90 in this drag alone, so the option drag before it turned
    // the pane without panning.
    EXPECT_EQ(m_pane.GetVisibleRect(), VxRect<double>(90, 90, 190, 190));
    EXPECT_EQ(manager->GetActiveTool(), long(ArcBallTool::kToolID));
}

} // namespace
