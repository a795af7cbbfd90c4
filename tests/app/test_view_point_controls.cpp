// The View Point Controls window turning a pane through the arcball tool: each button from the
// unturned view, "Model" to the pane's own default turn, and shown only in the model and depth
// modes.

#include "AppTestSupport.h"
#include "PlayingWindow.h"

#include "app/ViewPointControlsToolBarWnd.h"
#include "tools/ToolPane.h"
#include "tools/ViewTools.h"
#include "ui/VxPane.h"

#include <cmath>

using namespace apptest;

namespace {

// A pane with no real window behind it. It draws nothing and counts its refreshes, so a test can
// tell whether a turn asked for a new picture.
class BarePane : public VxPane
{
public:
    BarePane() : VxPane(nullptr, 0, 0, 0) {}
    void RefreshPane() override { ++refreshes; }
    void RedrawPane() override {}
    int refreshes = 0;
};

// Records the angles it is given and turns its matrix by them, as a document pane does.
class TurningPane : public ToolPane
{
public:
    // The pane is borrowed and must outlive this object; the fixture declares it first for that
    // reason.
    explicit TurningPane(VxPane* pane) : m_pane(pane) {}
    VxPane* GetPane() override { return m_pane; }
    int GetPaneMode() override { return 2; }
    int GetView() override { return 0; }
    uint32_t GetContextModeFlags() override { return 0; }
    VxOpenGLContext* GetContext() override { return nullptr; }
    VxMatrix4x4 GetCurrentRotationMatrix() override { return rotation; }
    void SetCurrentRotationMatrix(const VxMatrix4x4& r) override { rotation = r; }
    // Starts again from a fresh matrix, so the default turn replaces whatever was there instead of
    // adding to it.
    void SetDefaultRotation() override
    {
        rotation = VxMatrix4x4();
        rotation.RotateAroundYAxis(kDefaultTurn * M_PI / 180, false);
    }
    // The angle is recorded, but the matrix is turned further from where it stands. Two calls with
    // 10 leave xAngle at 10 and the matrix turned by 20, so a caller who wants an absolute view
    // has to reset the rotation first.
    void SetCurXAngle(double degrees) override
    {
        xAngle = degrees;
        rotation.RotateAroundXAxis(degrees * M_PI / 180, false);
    }
    void SetCurYAngle(double degrees) override
    {
        yAngle = degrees;
        rotation.RotateAroundYAxis(degrees * M_PI / 180, false);
    }
    VxPoint3d<double> PaneToData(const VxPoint<long>&) override { return {}; }
    bool ProjectFromLastFrame(const VxPoint3d<double>&, VxPoint<double>&) override { return false; }
    long TrackDrag(MouseTrackable*, const VxPoint<long>&, uint32_t, const VxRect<long>*) override
    {
        return 0;
    }

    // In degrees. The default turn and the value expected for the "Model" button both read it, so
    // they cannot drift apart.
    static constexpr double kDefaultTurn = -20;
    VxMatrix4x4 rotation;
    double xAngle = 0;
    double yAngle = 0;

private:
    VxPane* m_pane;
};

// Builds the expected matrix the way TurningPane does, about X first and then about Y. The order
// matters when both angles are set, and two zeros give the unturned matrix.
VxMatrix4x4 Turn(double xDegrees, double yDegrees)
{
    VxMatrix4x4 m;
    if (xDegrees != 0)
        m.RotateAroundXAxis(xDegrees * M_PI / 180, false);
    if (yDegrees != 0)
        m.RotateAroundYAxis(yDegrees * M_PI / 180, false);
    return m;
}

// Compares all sixteen entries with a small tolerance, because sines and cosines of angles turned
// into radians are rounded: the sine of M_PI, for one, is not exactly zero.
bool Near(const VxMatrix4x4& a, const VxMatrix4x4& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.Get(r, c) - b.Get(r, c)) > 1e-9)
                return false;
    return true;
}

// Connects the chain a button press runs through: the controls window calls the arcball tool, the
// tool finds its ToolPane through the provider, and TurningPane keeps the resulting matrix.
class ViewPointControlsTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        m_turning = std::make_unique<TurningPane>(&m_pane);
        // Answers for this fixture's pane alone and gives null for another one. It is in place
        // before the tool is handed the pane.
        SetToolPaneProvider(
            [this](VxPane* pane) { return pane == &m_pane ? m_turning.get() : nullptr; });
        m_arc = std::make_unique<ArcBallTool>();
        m_arc->SetToolPane(&m_pane);
        m_window = new ViewPointControlsToolBarWnd(m_arc.get()); // owned by the window manager
        m_window->Create();
        m_doc = NewDocument(m_link);
        auto window = std::make_unique<PlayingWindow>(m_doc);
        window->Create();
        // The plain pointer is taken before ownership moves into m_windows; it is valid until
        // TearDown empties that list.
        m_shown = window.get();
        m_windows.push_back(std::move(window));
        // The controls window is shown or hidden according to the active document window, whose
        // m_mode the last test changes.
        m_app->GetWindowManager()->SetActiveDocWindow(m_shown);
    }
    void TearDown() override
    {
        m_windows.clear();
        m_app->GetWindowManager()->AdjustToolWindows();
        // The provider captures this fixture, so it has to be removed before the fixture goes
        // away.
        SetToolPaneProvider(nullptr);
        m_link.UnLink();
        RunningAppTest::TearDown();
    }
    // Hands the command straight to the window, without a click. Zero is the result for a command
    // that was handled.
    void Press(uint32_t command)
    {
        VxEvents::HICommand c;
        c.commandID = command;
        EXPECT_EQ(m_window->ProcessCommand(c), 0);
    }

    BarePane m_pane;
    std::unique_ptr<TurningPane> m_turning;
    std::unique_ptr<ArcBallTool> m_arc;
    ViewPointControlsToolBarWnd* m_window = nullptr;
    PlayingWindow* m_shown = nullptr;
    TElementLink<LenticularImage> m_link;
    LenticularImage* m_doc = nullptr;
};

// Takes exactly four characters and the closing zero, so a code of another length does not
// compile.
constexpr uint32_t Code(const char (&c)[5])
{
    return VxEvents::FourCharCode(c);
}

// The buttons' identifiers follow one another from kFirstButtonID, so adding the index reaches
// each of them.
TEST_F(ViewPointControlsTest, EveryButtonShowsItsIcon)
{
    for (int i = 0; i < ViewPointControlsToolBarWnd::kButtonCount; ++i) {
        VxWidgets::ControlRef control =
            m_window->GetWinControlByID(ViewPointControlsToolBarWnd::kFirstButtonID + i);
        ASSERT_NE(control, nullptr) << i;
        EXPECT_TRUE(VxWidgets::HasControlIcon(control)) << i;
    }
}

TEST_F(ViewPointControlsTest, EachButtonTurnsFromTheUnturnedView)
{
    struct Case
    {
        uint32_t command;
        VxMatrix4x4 expected;
    } cases[] = {
        {Code("vWup"), Turn(89, 0)},
        {Code("vWbt"), Turn(-89, 0)},
        {Code("vWbk"), Turn(0, 180)},
        {Code("vWft"), Turn(0, 0)},
        {Code("vWlt"), Turn(0, 89)},
        {Code("vWrt"), Turn(0, -89)},
        {Code("mOdl"), Turn(0, TurningPane::kDefaultTurn)},
    };
    for (const Case& c : cases) {
        // Whatever was shown before (a drag's turn here) is discarded.
        m_turning->rotation = Turn(33, 12);
        // Read afresh for each case, since the earlier presses have already raised it; every press
        // must add exactly one.
        const int refreshes = m_pane.refreshes;
        Press(c.command);
        EXPECT_TRUE(Near(m_turning->rotation, c.expected)) << std::hex << c.command;
        EXPECT_EQ(m_pane.refreshes, refreshes + 1);
    }
}

// Up turns about X and left about Y. If the second press turned on from the first, the matrix
// would hold both turns, so the match with a pure Y turn shows the reset in between.
TEST_F(ViewPointControlsTest, UpThenLeftKeepsOnlyTheTurnAboutY)
{
    Press(Code("vWup"));
    Press(Code("vWlt"));
    EXPECT_TRUE(Near(m_turning->rotation, Turn(0, 89)));
    EXPECT_EQ(m_turning->xAngle, 89); // recorded, though no longer applied
    EXPECT_EQ(m_turning->yAngle, 89);

    // Without a pane the tool turns nothing.
    m_arc->SetToolPane(nullptr);
    // A turn that differs from the front view, so a press that still reached the pane would be
    // noticed.
    m_turning->rotation = Turn(5, 0);
    Press(Code("vWft"));
    EXPECT_TRUE(Near(m_turning->rotation, Turn(5, 0)));
}

TEST_F(ViewPointControlsTest, ShownInModelAndDepthModesOnly)
{
    for (int32_t mode : {1, 2, 3, 4}) {
        m_shown->m_mode = mode;
        // Changing the mode does not move the tool windows by itself; this call makes them look at
        // it again.
        m_app->GetWindowManager()->AdjustToolWindows();
        EXPECT_EQ(m_window->isVisible(), mode == 2 || mode == 4) << mode;
    }
    // Seven buttons in a row, 28 pixels apart.
    for (int i = 0; i < ViewPointControlsToolBarWnd::kButtonCount; ++i) {
        const VxWidgets::Rect r = VxWidgets::GetControlBounds(
            m_window->GetWinControlByID(ViewPointControlsToolBarWnd::kFirstButtonID + i));
        // The first button starts at 4 and the seventh at 4 + 28 * 6 = 172. Each is 24 wide, which
        // leaves 4 pixels between neighbours.
        EXPECT_EQ(r.left, 4 + 28 * i);
        EXPECT_EQ(r.right - r.left, 24);
    }
}

} // namespace
