/*
 * Checks the properties strip window, the panels that tools put in it and the web addresses behind
 * its links. Window tests call Open with a base address, then act on controls through their ids
 * and read back bounds, titles and enabled states. Addresses go to a recording opener that the
 * fixture installs, so a test can compare what would have been opened. Panel tests also hand the
 * window's container to the ToolManager singleton, which then creates panels and shows or hides
 * them as the active tool changes. That shared manager has to be shut down before the window goes
 * away.
 */
#include "ToolsTestSupport.h"

#include "tools/MoveResizeTool.h"
#include "tools/OpacityTool.h"
#include "tools/RotateTool.h"
#include "tools/ServicePages.h"
#include "tools/ToolsPropertiesWnd.h"
#include "ui/MacWindow.h"
#include "ui/TextValidation.h"

#include "platform/widgets/VxScrollBars.h"

#include <QAbstractButton>

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

class PropertiesWindowTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // The opener captures this fixture, so TearDown has to replace it before the fixture is
        // destroyed. Returning true reports each address as opened.
        SetServiceOpener([this](const tstring& address) {
            m_opened.push_back(address);
            return true;
        });
    }
    void TearDown() override
    {
        // The manager may still hold the window's panel container, so it goes first, while the
        // window exists.
        ToolManager::Shutdown();
        m_window.reset();
        SetServiceOpener(nullptr);
        ToolsTest::TearDown();
    }
    void Open(const tstring& address)
    {
        // The setting is written before the window is built because the link buttons take their
        // first enabled state from it. On a second call the new window is constructed before the
        // assignment destroys the previous one.
        Preferences::GetInstance().SetFeatureValueT(tstring(kServiceAddressSetting), address);
        m_window = std::make_unique<ToolsPropertiesWnd>();
        m_window->Create();
        m_window->Show();
    }
    ControlRef Control(int32_t id) { return m_window->GetWinControlByID(id); }
    // The cast is unchecked: pass only ids whose widget is a QAbstractButton, which includes the
    // logo. Qt's click() does nothing on a disabled button.
    void Click(int32_t id) { static_cast<QAbstractButton*>(ControlWidget(Control(id)))->click(); }

    std::unique_ptr<ToolsPropertiesWnd> m_window;
    std::vector<tstring> m_opened;
};

TEST_F(PropertiesWindowTest, ServiceAddressesAreBuiltFromOneValidBase)
{
    struct Case
    {
        // The table fixes the accepted form: https, a host, optionally a numeric port and a single
        // closing slash. A path, a user name, a space, an empty host or a colon without digits
        // after it makes the base invalid.
        const wchar_t* base;
        bool valid;
    } cases[] = {
        {L"https://service.example", true},       {L"https://service.example/", true},
        {L"https://service.example:8443", true},  {L"", false},
        {L"http://service.example", false},       {L"https://", false},
        {L"https://a b.example", false},          {L"https://user@service.example", false},
        {L"https://service.example/path", false}, {L"https://service.example:", false},
        {L"https://service.example:84x", false},  {L"javascript:alert(1)", false},
    };
    // A failure prints the length of the address, for example 28 for the one with port 8443.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidServiceBaseAddress(c.base), c.valid) << tstring(c.base).size();

    // The stored slash is dropped from the home address, and the page address adds its own, so the
    // two never double up before ambrel_api.
    Preferences::GetInstance().SetFeatureValueT(tstring(kServiceAddressSetting),
                                                tstring(L"https://service.example/"));
    EXPECT_EQ(GetServiceHomeAddress(), L"https://service.example");
    EXPECT_EQ(GetServicePageAddress(L"help"),
              L"https://service.example/ambrel_api/?software=carnelian&id=help");
    // A base that fails validation gives an empty page address, not a partial one. Opening that
    // returns false before the opener is reached, which is why m_opened stays empty.
    Preferences::GetInstance().SetFeatureValueT(tstring(kServiceAddressSetting),
                                                tstring(L"ftp://service.example"));
    EXPECT_EQ(GetServicePageAddress(L"help"), L"");
    EXPECT_FALSE(OpenServiceAddress(GetServicePageAddress(L"help")));
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(PropertiesWindowTest, LinksOpenTheirPagesThroughTheOpener)
{
    Open(L"https://service.example");
    EXPECT_TRUE(IsControlEnabled(Control(ToolsPropertiesWnd::kLearnMoreButtonID)));
    Click(ToolsPropertiesWnd::kLearnMoreButtonID);
    Click(ToolsPropertiesWnd::kMarketplaceButtonID);
    Click(ToolsPropertiesWnd::kLogoID);
    // The vector compares order as well as content: learn, marketplace, then the logo, which opens
    // the bare home address without a query.
    EXPECT_EQ(m_opened, (std::vector<tstring>{
                            L"https://service.example/ambrel_api/?software=carnelian&id=learn",
                            L"https://service.example/ambrel_api/?software=carnelian&id=mplace",
                            L"https://service.example"}));
    EXPECT_EQ(GetControlHelpText(Control(ToolsPropertiesWnd::kMarketplaceButtonID)),
              L"Carnelian Marketplace");
    EXPECT_EQ(GetControlTitle(Control(ToolsPropertiesWnd::kLearnMoreButtonID)),
              L"More Information");
}

TEST_F(PropertiesWindowTest, WithoutAValidAddressTheLinksAreOff)
{
    // Open also overwrites the valid address that the end of the previous pass stored, so the
    // second pass starts without a usable one.
    for (const wchar_t* base : {L"", L"http://service.example"}) {
        m_opened.clear();
        Open(base);
        EXPECT_FALSE(IsControlEnabled(Control(ToolsPropertiesWnd::kLearnMoreButtonID)));
        EXPECT_FALSE(IsControlEnabled(Control(ToolsPropertiesWnd::kMarketplaceButtonID)));
        Click(ToolsPropertiesWnd::kLogoID);
        // Calling the command handler directly goes around the disabled button. The command still
        // counts as handled, but no address may reach the opener.
        HICommand command;
        command.commandID = ToolsPropertiesWnd::kCmdLearnMore;
        EXPECT_EQ(m_window->LearnMoreCmdCB(command), kNoErr);
        EXPECT_TRUE(m_opened.empty());
        // A valid address set later turns them on at the next tool-window update.
        Preferences::GetInstance().SetFeatureValueT(tstring(kServiceAddressSetting),
                                                    tstring(L"https://service.example"));
        m_window->UpdateToolWindowDisplay();
        EXPECT_TRUE(IsControlEnabled(Control(ToolsPropertiesWnd::kLearnMoreButtonID)));
    }
}

TEST_F(PropertiesWindowTest, TheStripStartsUnderThePanelAndLaysOutFromTheRight)
{
    Open(L"");
    // The test screen's available area starts 25 pixels down and is 1600 wide.
    EXPECT_EQ(FromPlatformRect(m_window->GetWindowBounds(kWindowContentRgn)),
              VxRect<int>(0, 25, 1600, 55));
    struct Case
    {
        // Each rectangle is left, top, right, bottom, relative to the window's content, hence 0 to
        // 30 for a window at 25 to 55. Widths are taken off from the right: logo 71, learn placard
        // 146, marketplace placard 116. For 1600 that gives left edges 1529, 1383 and 1267, and
        // the panel container gets the remaining 1267.
        int width;
        Rect logo;
        Rect learn;
        Rect market;
        Rect panels;
    } cases[] = {
        {1600, {1529, 0, 1600, 30}, {1383, 0, 1529, 30}, {1267, 0, 1383, 30}, {0, 0, 1267, 30}},
        {900, {829, 0, 900, 30}, {683, 0, 829, 30}, {567, 0, 683, 30}, {0, 0, 567, 30}},
    };
    for (const Case& c : cases) {
        SetWindowContentBounds(m_window->GetWinRef(), Rect{0, 25, c.width, 55});
        m_window->ResizeWindow();
        EXPECT_EQ(GetControlBounds(Control(ToolsPropertiesWnd::kLogoID)), c.logo) << c.width;
        EXPECT_EQ(GetControlBounds(Control(ToolsPropertiesWnd::kLearnMorePlacardID)), c.learn)
            << c.width;
        EXPECT_EQ(GetControlBounds(Control(ToolsPropertiesWnd::kMarketplacePlacardID)), c.market)
            << c.width;
        EXPECT_EQ(GetControlBounds(Control(ToolsPropertiesWnd::kPanelContainerID)), c.panels)
            << c.width;
        // The button keeps its place inside its placard.
        const Rect learn = GetControlBounds(Control(ToolsPropertiesWnd::kLearnMoreButtonID));
        // An offset of 4 and a width of 139 leave 3 pixels at the right of the 146-pixel placard.
        // At a window width of 900 the button runs from 687 to 826.
        EXPECT_EQ(learn.left, c.learn.left + 4) << c.width;
        EXPECT_EQ(learn.Width(), 139) << c.width;
    }
}

TEST_F(PropertiesWindowTest, SnappingDocksAtTheTopAndKeepsTheStripOnScreen)
{
    const VxRect<int> a(0, 25, 1600, 1000);
    struct Case
    {
        // Only docking at the top changes the size, by stretching the strip to the area's width.
        // The other cases shift it: a bottom of 1005 against 1000 moves it up by 5, and a left of
        // 10 moves it left by 10, both keeping 600 by 30. The two directions are corrected
        // independently.
        const char* what;
        VxRect<int> area;
        VxRect<int> in;
        VxRect<int> out;
    } cases[] = {
        {"near the top: a full-width strip", a, {300, 40, 900, 70}, {0, 25, 1600, 55}},
        {"above the area", a, {300, 0, 900, 30}, {0, 25, 1600, 55}},
        {"near the left edge", a, {10, 400, 610, 430}, {0, 400, 600, 430}},
        {"near the bottom", a, {300, 975, 900, 1005}, {300, 970, 900, 1000}},
        {"left and bottom at once", a, {-50, 990, 550, 1020}, {0, 970, 600, 1000}},
        {"in the open: unchanged", a, {300, 400, 900, 430}, {300, 400, 900, 430}},
        {"an area that starts right of 0",
         VxRect<int>(64, 25, 1600, 1000),
         {300, 30, 900, 60},
         {64, 25, 1600, 55}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolsPropertiesWnd::SnapRect(c.in, c.area, 0), c.out) << c.what;
    // The third argument is a gap kept from the left edge: a left of 20 snaps to 12 instead of 0,
    // and the right edge follows to 612.
    EXPECT_EQ(ToolsPropertiesWnd::SnapRect({20, 400, 620, 430}, a, 12),
              VxRect<int>(12, 400, 612, 430));
}

class RecordingPanel : public ControlsPanel
{
public:
    using ControlsPanel::ControlsPanel;
    // Records the control without calling the base class, so the test sees exactly which panel an
    // edit was routed to.
    void OnEditTextChanged(ControlRef control) override { edited.push_back(control); }
    std::vector<ControlRef> edited;
};

class PanelTool : public StandInTool
{
public:
    using StandInTool::StandInTool;
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override
    {
        panel = std::make_shared<RecordingPanel>(container, bounds, controlId);
        panel->Create();
        panelId = controlId;
        return panel;
    }
    std::shared_ptr<RecordingPanel> panel;
};

TEST_F(PropertiesWindowTest, PanelsAreNumberedAsRegisteredAndFollowTheActiveTool)
{
    Open(L"");
    ToolManager* manager = ToolManager::GetInstance();
    manager->SetPropertiesPanel(m_window->GetPanelContainer());
    // The arcball is registered for a panel but has none: it takes up no number.
    auto* arc = new StandInTool(&m_log, "aRcb", 10020, 0, false);
    auto* rotate = new PanelTool(&m_log, "lRot", 10010, 0);
    auto* move = new PanelTool(&m_log, "mVrs", 10000, 0);
    auto* hand = new PanelTool(&m_log, "hAnd", 10023, 0);
    manager->AddTool(arc, true);
    manager->AddTool(rotate, true);
    manager->AddTool(move, true);
    // This tool could build a panel, but passing false means it is not asked for one, so its
    // pointer stays null and the count stays at 2.
    manager->AddTool(hand, false);
    // The nth registered panel gets the id 200 + 20 * n, so the first is 220 and the second 240.
    // The ids between are left for the controls inside a panel.
    EXPECT_EQ(rotate->panelId, 220);
    EXPECT_EQ(move->panelId, 240);
    EXPECT_EQ(hand->panel, nullptr);
    EXPECT_EQ(m_window->GetPanelContainer()->GetRegisteredCount(), 2);
    ControlRef rotatePane = Control(220);
    ControlRef movePane = Control(240);
    ASSERT_NE(rotatePane, nullptr);
    EXPECT_EQ(GetSuperControl(movePane), Control(ToolsPropertiesWnd::kPanelContainerID));
    EXPECT_FALSE(IsControlVisible(rotatePane));
    EXPECT_FALSE(IsControlVisible(movePane));

    manager->SetActiveTool(long(FourCharCode("mVrs")), false);
    EXPECT_TRUE(IsControlVisible(movePane));
    manager->SetActiveTool(long(FourCharCode("lRot")), false);
    EXPECT_TRUE(IsControlVisible(rotatePane));
    EXPECT_FALSE(IsControlVisible(movePane));
    // Activating a tool without a panel must still hide the previous tool's panel, leaving the
    // container with none showing.
    manager->SetActiveTool(long(FourCharCode("aRcb")), false);
    EXPECT_FALSE(IsControlVisible(rotatePane));
    EXPECT_FALSE(IsControlVisible(movePane));

    // A field inside a panel: its edits reach that panel through the window.
    ControlSpec field;
    field.kind = kControlEditText;
    field.bounds = Rect{10, 5, 40, 20};
    ControlRef edit = CreateControl(m_window->GetWinRef(), field);
    EmbedControl(edit, movePane);
    // The active tool has no panel and both panes are hidden at this point, so the edit can be
    // routed only by the pane that the field is embedded in.
    m_window->OnEditTextChanged(edit);
    EXPECT_EQ(move->panel->edited, std::vector<ControlRef>{edit});
    EXPECT_TRUE(rotate->panel->edited.empty());
}

TEST_F(PropertiesWindowTest, PanelsLeftInTheWindowReachNoToolAfterTheManagerShutsDown)
{
    Open(L"");
    ToolManager* manager = ToolManager::GetInstance();
    manager->SetPropertiesPanel(m_window->GetPanelContainer());
    // The tools whose panels call back into them when a field is edited.
    manager->AddTool(new OpacityTool, true);
    manager->AddTool(new RotateTool, true);
    manager->AddTool(new MoveResizeTool, true);
    const int32_t registered = m_window->GetPanelContainer()->GetRegisteredCount();
    // The loop below derives its ids from this count, so a wrong count must stop the test here.
    ASSERT_EQ(registered, 3);
    ToolManager::Shutdown();
    // The window keeps the panels: every slider moved and every field edited in them is
    // handled without a tool.
    int sliders = 0, fields = 0;
    for (int32_t panel = 1; panel <= registered; ++panel)
        for (int32_t id = 200 + 20 * panel + 1; id < 200 + 20 * (panel + 1); ++id) {
            ControlRef control = Control(id);
            if (!control)
                continue;
            if (IsScrollBar(control)) {
                // Stepping both ways means that a slider resting at one end of its range still
                // moves in the other direction.
                TriggerControlAction(control, kControlPageUpPart);
                TriggerControlAction(control, kControlPageDownPart);
                ++sliders;
                continue;
            }
            // Whatever is not a scroll bar comes this way without a check of its kind, so fields
            // is an upper bound on the text fields visited.
            SetTextControlData(control, L"50");
            m_window->OnEditTextChanged(control);
            ++fields;
        }
    // Without these counts the loop could pass after finding no controls at all.
    EXPECT_EQ(sliders, 2);
    EXPECT_GT(fields, 0);
}

} // namespace
