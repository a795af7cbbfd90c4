#include "ToolsTestSupport.h"
#include "ArtefactFolder.h"

#include "tools/ToolPalette.h"
#include "ui/MacWindow.h"

#include <QAbstractButton>
#include <QImage>

#include <filesystem>

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

class ToolPaletteTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        m_window = std::make_unique<ToolBarWnd>();
        for (const ToolRow& row : ApplicationTools()) {
            StandInTool* tool = MakeStandIn(&m_log, row);
            m_tools.push_back(tool);
            ToolManager::GetInstance()->AddTool(tool, false);
        }
    }
    void TearDown() override
    {
        // Shutting the manager down destroys the tools, which still count themselves in m_log as
        // they go, so this can't wait until the fixture is gone.
        ToolManager::Shutdown();
        m_window.reset();
        ToolsTest::TearDown();
    }
    ControlRef Control(int32_t id) { return m_window->GetWinControlByID(id); }
    ControlRef Button(const char (&id)[5])
    {
        return Control(m_window->GetPanel()->GetButtonControlID(FourCharCode(id)));
    }
    void Click(ControlRef button) { static_cast<QAbstractButton*>(ControlWidget(button))->click(); }

    std::unique_ptr<ToolBarWnd> m_window;
    // Plain views of tools the manager owns, in the order of the tool table; an entry must not be
    // used once its tool is deleted or the manager shut down.
    std::vector<StandInTool*> m_tools;
};

TEST_F(ToolPaletteTest, PlacardsAndButtonsFollowTheGroupsOfTheToolTable)
{
    // A stored place gives the window's position only: its size is always the panel's.
    Preferences::GetInstance().SetFeatureValueT(L"Pref_TW_Toolbar",
                                                VxRect<int>(300, 200, 700, 900));
    m_window->Create();
    const Rect panel = GetControlBounds(Control(ToolBarWnd::kPanelID));
    // A row is 28 high and a placard adds 3 above and below, so n rows take 28 * n + 6: four give
    // 118, from 5 to 123. Placards stand 5 apart and 5 from the panel's edges, which puts the
    // bottom at 391 + 5 = 396; two columns give 2 * 28 + 6 + 10 = 72.
    EXPECT_EQ(panel, (Rect{0, 0, 72, 396}));
    const Rect content = m_window->GetWindowBounds(kWindowContentRgn);
    EXPECT_EQ(content.Width(), 72);
    EXPECT_EQ(content.Height(), 396);
    EXPECT_EQ(content.left, 300);
    EXPECT_EQ(content.top, 200);

    // Groups 0, 4, 2, 3, 5 in registration order: 4, 1, 2, 2 and 3 rows.
    const Rect placards[] = {{5, 5, 67, 123},
                             {5, 128, 67, 162},
                             {5, 167, 67, 229},
                             {5, 234, 67, 296},
                             {5, 301, 67, 391}};
    for (int i = 0; i < 5; ++i) {
        ControlRef placard = Control(401 + i);
        ASSERT_NE(placard, nullptr) << i;
        EXPECT_EQ(GetControlKind(placard), kControlPlacard);
        EXPECT_EQ(GetControlBounds(placard), placards[i]) << i;
        EXPECT_EQ(GetSuperControl(placard), Control(ToolBarWnd::kPanelID));
    }
    int32_t count = 0;
    // The control list counts the 5 placards and not the buttons, whose IDs follow from 406 on.
    const SWinControlInfo* layout = m_window->GetPanel()->GetWindowControlList(count);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(layout[4].controlNumber, 405);
    EXPECT_EQ(layout[4].topOffset, 301);

    // Button IDs run on across the placards: oPct, the seventh button, is 406 + 6 = 412 and falls
    // in the fourth row on the left, at 8 + 3 * 28 = 92. PxSl follows as 413 but starts the next
    // placard, 3 below its top at 128, so the place beside oPct stays empty.
    struct Expected
    {
        const char* id;
        int32_t controlId;
        Rect bounds;
        int32_t placard;
    } buttons[] = {
        {"aRcb", 406, {8, 8, 36, 36}, 401},    {"hAnd", 407, {36, 8, 64, 36}, 401},
        {"oPct", 412, {8, 92, 36, 120}, 401},  {"PxSl", 413, {8, 131, 36, 159}, 402},
        {"fAlg", 416, {8, 198, 36, 226}, 403}, {"nIfT", 419, {8, 265, 36, 293}, 404},
        {"DpPP", 424, {8, 360, 36, 388}, 405},
    };
    for (const Expected& e : buttons) {
        // Packs the four characters with the first in the top byte; the uint8_t casts keep a
        // negative char from spreading its sign over the upper bits.
        const uint32_t id = (uint32_t(uint8_t(e.id[0])) << 24) |
                            (uint32_t(uint8_t(e.id[1])) << 16) | (uint32_t(uint8_t(e.id[2])) << 8) |
                            uint32_t(uint8_t(e.id[3]));
        EXPECT_EQ(m_window->GetPanel()->GetButtonControlID(id), e.controlId) << e.id;
        ControlRef button = Control(e.controlId);
        ASSERT_NE(button, nullptr) << e.id;
        EXPECT_EQ(GetControlBounds(button), e.bounds) << e.id;
        EXPECT_EQ(GetSuperControl(button), Control(e.placard)) << e.id;
        EXPECT_EQ(GetControlCommandID(button), id) << e.id;
        EXPECT_EQ(GetControlHelpText(button), L"Tool " + tstring(e.id, e.id + 4)) << e.id;
        EXPECT_TRUE(HasControlIcon(button)) << e.id;
    }
}

TEST_F(ToolPaletteTest, ALoneToolGetsOneRowInTheLeftColumn)
{
    // The tools from SetUp go with the manager, so m_tools holds stale pointers from here on and
    // this test leaves it alone.
    ToolManager::Shutdown();
    m_window = std::make_unique<ToolBarWnd>();
    ToolManager::GetInstance()->AddTool(new StandInTool(&m_log, "aRcb", 10020, 7), false);
    // No id: not on the palette; negative group or no icon: no button.
    ToolManager::GetInstance()->AddTool(new StandInTool(&m_log, "hAnd", 10023, -1), false);
    ToolManager::GetInstance()->AddTool(new StandInTool(&m_log, "zmIN", 0, 7), false);
    m_window->Create();
    EXPECT_EQ(GetControlBounds(Control(401)), (Rect{5, 5, 67, 39}));
    EXPECT_EQ(Control(403), nullptr);
    EXPECT_EQ(GetControlBounds(Control(402)), (Rect{8, 8, 36, 36}));
    // One row gives a placard 34 high, from 5 to 39, and the margin of 5 below it makes the panel
    // 44 high.
    EXPECT_EQ(GetControlBounds(Control(ToolBarWnd::kPanelID)), (Rect{0, 0, 72, 44}));
    EXPECT_EQ(m_window->GetPanel()->GetButtonControlID(FourCharCode("hAnd")), 0);
    EXPECT_EQ(m_window->GetPanel()->GetButtonControlID(FourCharCode("zmIN")), 0);
}

TEST_F(ToolPaletteTest, TheActiveToolsButtonStaysPressed)
{
    m_window->Create();
    m_window->Show();
    ControlRef arc = Button("aRcb");
    ControlRef hand = Button("hAnd");
    Click(arc);
    EXPECT_EQ(ToolManager::GetInstance()->GetActiveTool(), long(FourCharCode("aRcb")));
    EXPECT_EQ(GetControlValue(arc), 1);
    // A second click on the pressed button keeps it pressed and the tool active.
    Click(arc);
    EXPECT_EQ(GetControlValue(arc), 1);
    EXPECT_EQ(ToolManager::GetInstance()->GetActiveTool(), long(FourCharCode("aRcb")));
    Click(hand);
    EXPECT_EQ(GetControlValue(arc), 0);
    EXPECT_EQ(GetControlValue(hand), 1);
    // A tool that cannot be activated: its click leaves no tool and its button up.
    m_tools[2]->activatable = false;
    ControlRef zoom = Button("zmIN");
    // Nothing has refreshed the window since the flag changed, so the button is still enabled and
    // the click gets through; a disabled QAbstractButton ignores click(). The refusal then drops
    // hAnd and leaves the zoom button disabled.
    Click(zoom);
    EXPECT_EQ(ToolManager::GetInstance()->GetActiveTool(), -1);
    EXPECT_EQ(GetControlValue(zoom), 0);
    EXPECT_EQ(GetControlValue(hand), 0);
    EXPECT_FALSE(IsControlEnabled(zoom));
}

TEST_F(ToolPaletteTest, RefreshSwitchesOffAToolNoLongerActivatable)
{
    m_window->Create();
    ToolManager* manager = ToolManager::GetInstance();
    manager->SetActiveTool(long(FourCharCode("aRcb")), false);
    m_tools[0]->activatable = false;
    // This call makes the palette act on the changed flag: it switches the tool off in the manager
    // as well as disabling the button.
    m_window->UpdateToolWindowDisplay();
    EXPECT_EQ(manager->GetActiveTool(), -1);
    EXPECT_FALSE(m_tools[0]->IsActive());
    EXPECT_FALSE(IsControlEnabled(Button("aRcb")));
    EXPECT_EQ(GetControlValue(Button("aRcb")), 0);
    m_tools[0]->activatable = true;
    m_window->UpdateToolWindowDisplay();
    EXPECT_TRUE(IsControlEnabled(Button("aRcb")));
    // Being activatable again brings the button back but not the tool, which has to be chosen
    // anew.
    EXPECT_EQ(manager->GetActiveTool(), -1);
}

TEST_F(ToolPaletteTest, LateToolsHaveNoButtonAndDeletedToolsNoCommand)
{
    m_window->Create();
    ToolManager* manager = ToolManager::GetInstance();
    manager->AddTool(new StandInTool(&m_log, "late", 10000, 0), false);
    m_window->GetPanel()->ActivateButton(FourCharCode("late"), true);
    EXPECT_EQ(m_window->GetPanel()->GetButtonControlID(FourCharCode("late")), 0);

    EXPECT_TRUE(m_window->GetPanel()->IsRegistered(FourCharCode("hAnd")));
    manager->DeleteTool(FourCharCode("hAnd"));
    EXPECT_FALSE(m_window->GetPanel()->IsRegistered(FourCharCode("hAnd")));
    // The orphaned button's click reaches no tool and changes nothing.
    Click(Button("hAnd"));
    EXPECT_EQ(manager->GetActiveTool(), -1);
}

TEST_F(ToolPaletteTest, TheToolbarGrabShowsThePressedButton)
{
    m_window->Create();
    m_window->Show();
    ToolManager::GetInstance()->SetActiveTool(long(FourCharCode("mVrs")), false);
    RunEventLoopFor(0.05);
    QImage grab = ControlWidget(Control(ToolBarWnd::kPanelID))->grab().toImage();
    // The pixel positions below count on one image pixel per unit, which these sizes confirm; a
    // scaled display would give a larger grab.
    ASSERT_EQ(grab.width(), 72);
    ASSERT_EQ(grab.height(), 396);
    grab.save(QString::fromStdString(vxtest::ArtefactPath("toolbar.png")));
    // The pressed button (mVrs, third row, right) against the up one beside it (lRot), at the
    // same spot of each.
    const QColor pressed = grab.pixelColor(38, 66);
    // Both points are 2 pixels in from their button's corner: mVrs starts at (36, 64) and lRot at
    // (8, 64).
    const QColor up = grab.pixelColor(10, 66);
    EXPECT_NE(pressed, up);
    // Between placards the panel's background shows.
    EXPECT_EQ(grab.pixelColor(36, 125), grab.pixelColor(36, 164));
}

} // namespace
