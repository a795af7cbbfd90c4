// The Player Controls window over a stand-in document window: stepping through ten views,
// the slider, playing and stopping, and showing only in the preview mode.

#include "AppTestSupport.h"
#include "ArtefactFolder.h"
#include "PlayingWindow.h"

#include "app/PlayerControlsToolBarWnd.h"
#include "platform/widgets/VxScrollBars.h"
#include "platform/widgets/VxWindows.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QWidget>

using namespace apptest;

namespace {

// The player acts on the active document window, so the tests compare two sides: m_target, which
// records what the window was told, and the slider, which shows it. Views count from 0 and the
// slider from 1, so view 9 belongs to slider value 10.
class PlayerControlsTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        m_player = new PlayerControlsToolBarWnd(); // the window manager owns it from Create on
        m_player->Create();
        m_doc = NewDocument(m_link);
        // The count is set before the first adjustment, which is where the slider gets its range
        // of 1 to 10.
        m_doc->SetNumberOfViews(10);
        auto window = std::make_unique<PlayingWindow>(m_doc);
        window->Create();
        m_target = window.get();
        m_windows.push_back(std::move(window));
        m_app->GetWindowManager()->SetActiveDocWindow(m_target);
        // Tool windows catch up with the active window when they are adjusted, so tests that
        // change m_target by hand call this again before they look at the player.
        m_app->GetWindowManager()->AdjustToolWindows();
    }
    void TearDown() override
    {
        // The windows go first, the tool windows are then adjusted to having no document window,
        // and only then is the link to the document released that those windows were showing.
        m_windows.clear();
        m_app->GetWindowManager()->AdjustToolWindows();
        m_link.UnLink();
        RunningAppTest::TearDown();
    }

    void Press(const char* command)
    {
        VxEvents::HICommand c;
        // Packs the four characters with the first in the top byte: "Prev" becomes 0x50726576.
        // Going through uint8_t keeps a negative char from spreading its sign over the other
        // bytes. Short names need their trailing space, as in "End ".
        c.commandID = (uint32_t(uint8_t(command[0])) << 24) |
                      (uint32_t(uint8_t(command[1])) << 16) | (uint32_t(uint8_t(command[2])) << 8) |
                      uint32_t(uint8_t(command[3]));
        EXPECT_EQ(m_player->ProcessCommand(c), 0);
    }
    VxWidgets::ControlRef Slider()
    {
        return m_player->GetWinControlByID(PlayerControlsToolBarWnd::kSlider);
    }

    // Neither of these two pointers owns its window; m_target points into m_windows and is not
    // valid once TearDown has cleared that.
    PlayerControlsToolBarWnd* m_player = nullptr;
    PlayingWindow* m_target = nullptr;
    TElementLink<LenticularImage> m_link;
    LenticularImage* m_doc = nullptr;
};

TEST_F(PlayerControlsTest, ButtonsStepThroughTenViewsWithoutWrapping)
{
    ASSERT_TRUE(m_player->isVisible());
    EXPECT_EQ(VxWidgets::GetScrollBarMinimum(Slider()), 1);
    EXPECT_EQ(VxWidgets::GetScrollBarMaximum(Slider()), 10);
    struct Step
    {
        const char* command;
        // Each step starts from the view the one before left, so the order matters. The first
        // "Prev" at view 0 and the "Next" at view 9 are the two ends where the view must stay put.
        int32_t view;
    } steps[] = {{"Prev", 0}, {"End ", 9}, {"Next", 9}, {"Prev", 8},
                 {"Strt", 0}, {"Next", 1}, {"Prev", 0}, {"Prev", 0}};
    for (const Step& s : steps) {
        Press(s.command);
        EXPECT_EQ(m_target->m_frame, s.view) << s.command;
        EXPECT_EQ(VxWidgets::GetScrollBarValue(Slider()), s.view + 1) << s.command;
    }
}

// Clicked as a person clicks: the button's own press and release, then its command.
TEST_F(PlayerControlsTest, StepButtonsComeBackUpAndPlayStaysDownOnlyWhilePlaying)
{
    auto click = [&](int32_t id) {
        VxWidgets::ControlRef button = m_player->GetWinControlByID(id);
        auto* widget = dynamic_cast<QAbstractButton*>(VxWidgets::ControlWidget(button));
        // A non-fatal check with its own null test, because ASSERT_NE returns without a value and
        // cannot be used in a lambda that returns the control.
        EXPECT_NE(widget, nullptr) << id;
        if (widget)
            widget->click();
        // Lets queued events run, so the button's value is read after the click has been fully
        // handled.
        QCoreApplication::processEvents();
        return button;
    };
    struct Case
    {
        int32_t id;
        int32_t view;
    } steps[] = {{PlayerControlsToolBarWnd::kEnd, 9},
                 {PlayerControlsToolBarWnd::kBack, 8},
                 {PlayerControlsToolBarWnd::kStart, 0},
                 {PlayerControlsToolBarWnd::kForward, 1},
                 {PlayerControlsToolBarWnd::kForward, 2}};
    for (const Case& step : steps) {
        VxWidgets::ControlRef button = click(step.id);
        EXPECT_EQ(m_target->m_frame, step.view) << step.id;
        EXPECT_EQ(VxWidgets::GetControlValue(button), 0) << step.id << " stays drawn pressed";
    }
    VxWidgets::ControlRef play = click(PlayerControlsToolBarWnd::kPlay);
    EXPECT_TRUE(m_target->m_playing);
    EXPECT_EQ(VxWidgets::GetControlValue(play), 1) << "Play is down while the views play";
    click(PlayerControlsToolBarWnd::kPlay);
    EXPECT_FALSE(m_target->m_playing);
    EXPECT_EQ(VxWidgets::GetControlValue(play), 0) << "Play comes up once they stop";
}

TEST_F(PlayerControlsTest, SliderShowsTheViewItPointsAt)
{
    // The value is set first and the action triggered by hand, in place of a user dragging the
    // indicator. Slider value 10 has to arrive as view 9.
    VxWidgets::SetScrollBarValue(Slider(), 10);
    VxWidgets::TriggerControlAction(Slider(), VxWidgets::kControlIndicatorPart);
    EXPECT_EQ(m_target->m_frame, 9);
    EXPECT_EQ(VxWidgets::GetScrollBarValue(Slider()), 10);
    EXPECT_EQ(m_player->GetDisplayedFrame(), 9);

    // The document window moved on its own: the next adjustment puts the slider there.
    m_target->m_frame = 4;
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_EQ(VxWidgets::GetScrollBarValue(Slider()), 5);
}

TEST_F(PlayerControlsTest, PlayTogglesAndStopPlayOnlyStopsAPlayingWindow)
{
    // On a window that is not playing StopPlay must do nothing; if it merely toggled as the button
    // does, it would start playing here.
    m_player->StopPlay();
    EXPECT_FALSE(m_target->m_playing);
    EXPECT_EQ(m_player->GetPlayButtonIcon(), PlayerControlsToolBarWnd::kPlayIcon);

    Press("Play");
    EXPECT_TRUE(m_target->m_playing);
    EXPECT_EQ(m_player->GetPlayButtonIcon(), PlayerControlsToolBarWnd::kStopIcon);
    m_player->StopPlay();
    EXPECT_FALSE(m_target->m_playing);
    EXPECT_EQ(m_player->GetPlayButtonIcon(), PlayerControlsToolBarWnd::kPlayIcon);
}

TEST_F(PlayerControlsTest, ShownOnlyInThePreviewMode)
{
    EXPECT_TRUE(m_player->isVisible());
    m_target->m_mode = 2;
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_FALSE(m_player->isVisible());
    m_target->m_mode = 1;
    // The view changes while the player is hidden, so the slider has to be brought up to date when
    // it reappears: view 6 gives 7.
    m_target->m_frame = 6;
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_TRUE(m_player->isVisible());
    EXPECT_EQ(VxWidgets::GetScrollBarValue(Slider()), 7);

    // A window that cannot play (a plain document window) hides the player too.
    AddWindow(m_doc);
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_FALSE(m_player->isVisible());
}

TEST_F(PlayerControlsTest, ButtonsSitAboutTheCentreAndF4ShowsTheWindow)
{
    const int32_t order[] = {PlayerControlsToolBarWnd::kStart, PlayerControlsToolBarWnd::kBack,
                             PlayerControlsToolBarWnd::kPlay, PlayerControlsToolBarWnd::kForward,
                             PlayerControlsToolBarWnd::kEnd};
    // Starting at -1 lets the first button sit at the very left edge. Each later one must begin
    // beyond the right edge of its predecessor, which proves both the order and that none overlap.
    int previous = -1;
    for (int32_t id : order) {
        const VxWidgets::Rect r = VxWidgets::GetControlBounds(m_player->GetWinControlByID(id));
        EXPECT_GT(r.left, previous) << id;
        previous = r.right;
    }
    const VxWidgets::Rect play =
        VxWidgets::GetControlBounds(m_player->GetWinControlByID(PlayerControlsToolBarWnd::kPlay));
    // The sum of both edges is twice the centre, so 214 puts Play about x = 107 without rounding a
    // half pixel.
    EXPECT_EQ(play.left + play.right, 214);

    VxWidgets::Menu* menu = WindowManager::GetWindowMenuRef();
    ASSERT_NE(menu, nullptr);
    // Menu items count from 1, which leaves 0 free to mean that no item has the name.
    uint16_t found = 0;
    for (uint16_t i = 1; i <= menu->CountItems(); ++i)
        if (menu->GetItemText(i) == L"Player Controls")
            found = i;
    ASSERT_NE(found, 0);
    EXPECT_EQ(menu->GetItemShortcutText(found), L"F4");

    // The picture is for looking at: nothing is compared with it, and a failed save does not fail
    // the test.
    const fs::path out =
        vxtest::ArtefactFolder() / "player-controls-offscreen.png";
    VxWidgets::WindowWidget(m_player->GetWinRef())
        ->grab()
        .save(QString::fromStdString(out.string()));
}

} // namespace
