// Area selection: what each lasso mode does to the layer's selection mask, and the panel.

#include "LassoTestSupport.h"
#include "ArtefactFolder.h"

#include "depth/GraphicalObject2DTo3D.h"
#include "document/Action.h"
#include "image/VxImage.h"
#include "tools/ModifySelectionDialogs.h"
#include "tools/SelectionTool.h"

#include <QImage>
#include <QWidget>

#include <filesystem>

using namespace lassotest;
using namespace VxEvents;

namespace {

// Drives a selection tool through simulated lasso drags and panel commands, then reads back the
// layer's selection mask, the button values and the undo stack. The fixture ties one tool to one
// panel and pane, so a mode set by a command decides how the next lasso combines with the mask
// left by earlier ones. That state carries over between steps within a test, which makes the order
// of lassos and mode changes matter. Later tests swap in a plain lasso with its own panel, and run
// the size dialogs on the same layer.
class SelectionTest : public LassoTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the lines below use the pane and window list it
        // shares with this fixture.
        LassoTest::SetUp();
        PaneShowsContainer();
        m_windows.push_back(std::make_unique<PanelWindow>());
        m_windows.back()->Create();
        m_panel =
            tool.CreatePropertiesPanel(m_windows.back().get(), VxRect<long>(0, 0, 600, 36), 220);
        tool.SetToolPane(&m_pane);
    }
    // Calls the panel's command handler directly, so no button is clicked and no event loop has to
    // run.
    void Mode(uint32_t code)
    {
        HICommand command;
        command.commandID = code;
        tool.GetSelectionPanel()->SelectionTypeCmdCB(command);
    }
    bool Lasso(long x0, long y0, long x1, long y1)
    {
        return Click(tool, x0, y0, Square(x0, y0, x1, y1));
    }
    // 255 where selected, 0 elsewhere; nothing at all when the layer keeps no mask.
    int Selected(int x, int y)
    {
        // Without a mask the result is -1, so an expectation of 0 fails if the whole mask has gone
        // and can't be mistaken for an unselected pixel.
        boost::shared_ptr<VxImage> mask = m_layer->GetSelectionMask(false);
        return mask ? *mask->GetPixel(x, y) : -1;
    }
    bool HasSelection() { return bool(m_layer->GetSelectionMask(false)); }
    std::vector<int> Buttons()
    {
        std::vector<int> values;
        auto* panel = tool.GetSelectionPanel();
        // The three buttons have consecutive IDs and are read in the order new, add, remove, so
        // {0, 1, 0} means add.
        for (int i = 0; i < 3; ++i)
            values.push_back(VxWidgets::GetControlValue(
                m_windows.back()->GetWinControlByID(panel->GetFirstButtonID() + i)));
        return values;
    }

    SelectionTool tool;
};

TEST_F(SelectionTest, NewAddAndRemoveLassosChangeTheMask)
{
    // Taken before the first lasso, so the comparison at the end covers all four edits.
    Action* top = m_doc->GetTopAction();
    ASSERT_TRUE(Lasso(2, 2, 16, 16));
    EXPECT_EQ(Selected(8, 8), 255);
    EXPECT_EQ(Selected(24, 24), 0);

    Mode(FourCharCode("SelA"));
    ASSERT_TRUE(Lasso(20, 20, 28, 28));
    EXPECT_EQ(Selected(8, 8), 255);
    EXPECT_EQ(Selected(24, 24), 255);
    EXPECT_EQ(Selected(18, 8), 0); // between the two regions

    Mode(FourCharCode("SelR"));
    // This square lies inside the first one: (8, 8) falls in the cut, while (13, 8) is past its
    // right side at 10 and stays selected.
    ASSERT_TRUE(Lasso(6, 6, 10, 10));
    EXPECT_EQ(Selected(8, 8), 0); // the hole
    EXPECT_EQ(Selected(13, 8), 255);
    EXPECT_EQ(Selected(24, 24), 255);

    // Back to replacing: only the new square may survive, so one point from each older region is
    // checked for 0.
    Mode(FourCharCode("SelS"));
    ASSERT_TRUE(Lasso(20, 2, 28, 10));
    EXPECT_EQ(Selected(24, 6), 255);
    EXPECT_EQ(Selected(13, 8), 0);
    EXPECT_EQ(Selected(24, 24), 0);
    // Selection edits are not undo steps.
    EXPECT_EQ(m_doc->GetTopAction(), top);
}

TEST_F(SelectionTest, AddOrRemoveWithoutASelectionStartFromAnEmptyMask)
{
    ASSERT_FALSE(HasSelection());
    Mode(FourCharCode("SelR"));
    // The lasso counts as handled even though it had nothing to remove, so its return value says
    // nothing about whether a selection exists.
    ASSERT_TRUE(Lasso(2, 2, 16, 16));
    EXPECT_FALSE(HasSelection());
    Mode(FourCharCode("SelA"));
    ASSERT_TRUE(Lasso(2, 2, 16, 16));
    EXPECT_EQ(Selected(8, 8), 255);
    EXPECT_EQ(Selected(24, 24), 0);
    // Removing every selected pixel leaves the layer without a mask.
    Mode(FourCharCode("SelR"));
    ASSERT_TRUE(Lasso(0, 0, 31, 31));
    EXPECT_FALSE(HasSelection());
}

TEST_F(SelectionTest, ContextualClickClearsAndACancelledLassoKeepsTheSelection)
{
    ASSERT_TRUE(Lasso(2, 2, 16, 16));
    // Escape comes after two drags, when the lasso is already under way. The mode is still new
    // selection, so a lasso that took effect would have replaced the first square.
    EXPECT_FALSE(Click(tool, 4, 4, {Drag(20, 4), Drag(20, 20), Escape()}));
    EXPECT_EQ(Selected(8, 8), 255);
    EXPECT_EQ(Selected(24, 24), 0);
    // The counter also includes the first two lassos, so only its change across the contextual
    // click is meaningful.
    const int drags = Tracking().drags;
    EXPECT_TRUE(tool.DoClick(VxWidgets::Point{8, 8}, &m_pane, true));
    EXPECT_EQ(Tracking().drags, drags); // no lasso is tracked
    EXPECT_FALSE(HasSelection());
}

TEST_F(SelectionTest, ADoubleClickSelectsAtMostThePixelsAroundIt)
{
    ASSERT_TRUE(Lasso(2, 2, 16, 16));
    ASSERT_TRUE(Click(tool, 20, 20, {Up(), Down()}));
    int set = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (Selected(x, y) == 255) {
                ++set;
                // Also shows that the earlier square is gone, as its pixels lie more than one away
                // from (20, 20).
                EXPECT_TRUE(std::abs(x - 20) <= 1 && std::abs(y - 20) <= 1) << x << "," << y;
            }
    EXPECT_LE(set, 4);
}

TEST_F(SelectionTest, WorksOnlyInTheSeparationViewOfA2DTo3DLayer)
{
    EXPECT_TRUE(tool.CanBeActivated());
    m_toolPane->mode = 4;
    EXPECT_FALSE(tool.CanBeActivated());
    m_toolPane->mode = ToolPane::kViewMode;
    EXPECT_FALSE(tool.CanBeActivated());
    // Restores the accepted mode, so that the missing content alone accounts for the next refusal.
    m_toolPane->mode = BrushTool::kSeparationMode;
    m_pane.SetContent(nullptr);
    EXPECT_FALSE(tool.CanBeActivated());
    // A click where no layer is shown is not handled.
    EXPECT_FALSE(tool.DoClick(VxWidgets::Point{8, 8}, &m_pane, false));
    EXPECT_EQ(Tracking().drags, 0);
}

TEST_F(SelectionTest, ExactlyOneModeButtonIsOnAndTheModeIsTheLassoOperation)
{
    EXPECT_EQ(Buttons(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(tool.GetLassoParamsForTrack(), 4u);
    struct Case
    {
        uint32_t code;
        std::vector<int> buttons;
        uint32_t params;
    };
    // The parameter is 4 plus the index of the lit button: SelR lights button 2 and gives 6. SetS
    // acts as add here, unlike in the plain lasso panel below.
    for (const Case& c :
         {Case{FourCharCode("SelR"), {0, 0, 1}, 6}, Case{FourCharCode("SelA"), {0, 1, 0}, 5},
          Case{FourCharCode("SetS"), {0, 1, 0}, 5}, Case{FourCharCode("SelS"), {1, 0, 0}, 4}}) {
        Mode(c.code);
        EXPECT_EQ(Buttons(), c.buttons) << c.code;
        EXPECT_EQ(tool.GetLassoParamsForTrack(), c.params) << c.code;
    }
    // A tool that never got a panel falls back to new selection.
    SelectionTool bare;
    EXPECT_EQ(bare.GetLassoParamsForTrack(), 4u);
}

TEST_F(SelectionTest, ThePanelGrabShowsThePressedModeButton)
{
    Mode(FourCharCode("SelA"));
    m_windows.back()->Show();
    // Gives the window time to be shown and laid out before its widgets are measured and grabbed.
    VxEvents::RunEventLoopFor(0.05);
    auto* panel = tool.GetSelectionPanel();
    QWidget* first =
        VxWidgets::ControlWidget(m_windows.back()->GetWinControlByID(panel->GetFirstButtonID()));
    QWidget* second = VxWidgets::ControlWidget(
        m_windows.back()->GetWinControlByID(panel->GetFirstButtonID() + 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->size(), QSize(24, 24));
    // Buttons 24 wide at a pitch of 30 leave a gap of 6.
    EXPECT_EQ(second->x() - first->x(), 30);
    QImage grab = VxWidgets::WindowWidget(m_windows.back()->GetWinRef())->grab().toImage();
    grab.copy(0, 0, 140, 36)
        .save(QString::fromStdString(vxtest::ArtefactPath("selection_panel.png")));
    const QImage a = first->grab().toImage();
    const QImage b = second->grab().toImage();
    // The pressed button differs from the released one at the same spot of each.
    EXPECT_NE(a.pixelColor(2, 2), b.pixelColor(2, 2));
}

TEST_F(SelectionTest, ThePlainLassoPanelSwitchesModesButTheLassoStaysANewSelection)
{
    LassoTool lasso;
    m_windows.push_back(std::make_unique<PanelWindow>());
    m_windows.back()->Create();
    std::shared_ptr<ControlsPanel> panel =
        lasso.CreatePropertiesPanel(m_windows.back().get(), VxRect<long>(0, 0, 600, 36), 240);
    auto* modes = static_cast<LassoToolControlsPanel*>(panel.get());
    auto buttons = [&] {
        std::vector<int> values;
        for (int i = 0; i < 3; ++i)
            values.push_back(
                VxWidgets::GetControlValue(m_windows.back()->GetWinControlByID(241 + i)));
        return values;
    };
    struct Case
    {
        uint32_t code;
        long mode;
        std::vector<int> buttons;
    };
    for (const Case& c :
         {Case{FourCharCode("RemS"), 2, {0, 0, 1}}, Case{FourCharCode("AddS"), 1, {0, 1, 0}},
          Case{FourCharCode("SelS"), 1, {0, 1, 0}}, Case{FourCharCode("SetS"), 0, {1, 0, 0}}}) {
        HICommand command;
        command.commandID = c.code;
        modes->ApplyModeCB(command);
        EXPECT_EQ(modes->GetMode(), c.mode);
        EXPECT_EQ(buttons(), c.buttons);
        // Checked after every command: the panel's mode changes, but the lasso's own parameter
        // stays 0.
        EXPECT_EQ(lasso.GetLassoParamsForTrack(), 0u);
    }
    panel.reset();
}

// The layering window's protocol: Create, SetLayer, (Show, modal loop), read WasCancelled.
TEST_F(SelectionTest, TheSizeDialogsChangeTheLayersSelection)
{
    // Calls the OK or Cancel handler in place of a modal loop. The size is typed after Create,
    // because the field must exist by then.
    auto run = [&](SelectionSizeDialogWnd& dialog, const wchar_t* size, bool ok) {
        dialog.Create();
        dialog.SetLayer(m_layer);
        VxWidgets::SetControlTitle(dialog.GetWinControlByID(SelectionSizeDialogWnd::kSizeFieldID),
                                   size);
        if (ok)
            dialog.OkCmdCB(HICommand());
        else
            dialog.CancelCmdCB(HICommand());
        return dialog.WasCancelled();
    };
    auto leftmost = [&] {
        int x = 0;
        // Scans row 15, which crosses the lassoed square, and yields kSide if nothing there is
        // selected.
        while (x < kSide && Selected(x, 15) != 255)
            ++x;
        return x;
    };
    ASSERT_TRUE(Lasso(10, 10, 20, 20));
    const int left = leftmost();
    // Leaves room to grow two columns to the left without meeting the picture's edge; a left side
    // at 10 must move to 8.
    ASSERT_GE(left, 8);
    {
        ModifySelectionDialogWnd expand(ModifySelectionDialogWnd::kExpand);
        EXPECT_TRUE(run(expand, L"2", false));
        // Cancelling first proves the typed size alone does nothing, and leaves the same start for
        // the confirmed run.
        EXPECT_EQ(leftmost(), left);
    }
    {
        ModifySelectionDialogWnd expand(ModifySelectionDialogWnd::kExpand);
        EXPECT_FALSE(run(expand, L"2", true));
        EXPECT_EQ(leftmost(), left - 2);
    }
    {
        // Narrower than 2 x 40 + 1: nothing stays, and the layer keeps no mask.
        ModifySelectionDialogWnd contract(ModifySelectionDialogWnd::kContract);
        EXPECT_FALSE(run(contract, L"40", true));
        EXPECT_FALSE(HasSelection());
    }
    {
        // Without a selection there is nothing to expand.
        ModifySelectionDialogWnd expand(ModifySelectionDialogWnd::kExpand);
        // Confirming with nothing selected still doesn't count as cancelled.
        EXPECT_FALSE(run(expand, L"3", true));
        EXPECT_FALSE(HasSelection());
    }
    // Smoothing goes to the working sub-layer's alpha inside the selection, as one undo step.
    ASSERT_TRUE(Lasso(10, 2, 24, 30));
    Work(0);
    const auto alpha = AlphaBytes(0);
    Action* top = m_doc->GetTopAction();
    {
        SetSmoothSizeDialogWnd smooth;
        EXPECT_TRUE(run(smooth, L"3", false));
        EXPECT_EQ(AlphaBytes(0), alpha);
        EXPECT_EQ(m_doc->GetTopAction(), top);
    }
    {
        SetSmoothSizeDialogWnd smooth;
        EXPECT_FALSE(run(smooth, L"3", true));
        EXPECT_NE(AlphaBytes(0), alpha);
        // Stops here if no step was added, since the undo below would otherwise take back
        // something else.
        ASSERT_NE(m_doc->GetTopAction(), top);
        m_doc->Undo();
        // A single undo must restore every alpha byte, which shows the smoothing was recorded as
        // one step.
        EXPECT_EQ(AlphaBytes(0), alpha);
    }
}

} // namespace
