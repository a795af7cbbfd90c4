/*
 * Checks how the tool manager owns its tools, switches between them and passes clicks, keys and
 * panes on to them. StandInTool writes its calls into m_log, and the tests compare that log with
 * the sequence they expect, clearing it where earlier calls would get in the way. The manager is a
 * singleton that GetInstance makes on demand, so a test that shuts it down gets a new, empty one
 * at the next use.
 */
#include "ToolsTestSupport.h"

#include "foundation/VxCleanupManager.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxPaneWidget.h"
#include "ui/VxPaneTools.h"

using namespace VxEvents;
using namespace VxWidgets;
using namespace vxtest;

namespace {

constexpr uint32_t kArc = FourCharCode("aRcb");
constexpr uint32_t kHand = FourCharCode("hAnd");
constexpr uint32_t kZoom = FourCharCode("zmIN");

EventRef PaneClick(uint32_t kind, uint32_t modifiers = 0)
{
    EventRef event = CreateEvent(kEventClassControl, kind);
    event->SetParameter(kParamKeyModifiers, kTypeUInt32, modifiers);
    return event;
}

class ToolManagerTest : public ToolsTest
{
protected:
    // The manager takes ownership of the tool, so the returned pointer is good until the tool is
    // replaced or deleted or the manager is shut down.
    StandInTool* Add(const char (&id)[5], bool activatable = true)
    {
        auto* tool = new StandInTool(&m_log, id, 10000, 0);
        tool->activatable = activatable;
        ToolManager::GetInstance()->AddTool(tool, false);
        return tool;
    }
    ToolManager* M() { return ToolManager::GetInstance(); }
};

TEST_F(ToolManagerTest, ASecondToolOfAnIdReplacesTheFirstAtTheEnd)
{
    Add("aRcb");
    StandInTool* first = Add("hAnd");
    Add("zmIN");
    StandInTool* second = Add("hAnd");
    EXPECT_EQ(m_log.destroyed, 1);
    std::vector<Tool*> order;
    for (auto it = M()->GetIterator(); it != M()->GetEndIterator(); ++it)
        order.push_back(it->get());
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), second);
    // The tool behind first was destroyed when its id was added again, so its address is compared
    // here but not followed. The order is now aRcb, zmIN, hAnd.
    EXPECT_NE(order[0], first);
    EXPECT_EQ(M()->GetTool(kHand), second);
    EXPECT_EQ(M()->GetTool(FourCharCode("none")), nullptr);
}

TEST_F(ToolManagerTest, SwitchingFollowsTheToggleAndActivatability)
{
    Add("aRcb");
    StandInTool* hand = Add("hAnd");
    StandInTool* locked = Add("zmIN", false);
    // The steps share one manager and start from the tool the previous step left active; -1 means
    // none. The old tool is deactivated before the new one is activated, and a refused id doesn't
    // bring the old tool back.
    struct Step
    {
        const char* what;
        long id;
        bool toggle;
        long activeAfter;
        std::vector<std::string> calls;
    } steps[] = {
        {"first activation", long(kArc), false, long(kArc), {"aRcb activate", "aRcb regenerate"}},
        {"the active id again changes nothing", long(kArc), false, long(kArc), {}},
        {"another tool",
         long(kHand),
         false,
         long(kHand),
         {"aRcb deactivate", "hAnd activate", "hAnd regenerate"}},
        {"a toggle of the active tool leaves none", long(kHand), true, -1, {"hAnd deactivate"}},
        {"no tool to deactivate",
         long(kHand),
         false,
         long(kHand),
         {"hAnd activate", "hAnd regenerate"}},
        {"a tool that cannot be activated leaves none",
         long(kZoom),
         false,
         -1,
         {"hAnd deactivate"}},
        {"an unknown id leaves none", long(FourCharCode("none")), false, -1, {}},
    };
    for (const Step& step : steps) {
        m_log.calls.clear();
        M()->SetActiveTool(step.id, step.toggle);
        EXPECT_EQ(M()->GetActiveTool(), step.activeAfter) << step.what;
        EXPECT_EQ(m_log.calls, step.calls) << step.what;
    }
    EXPECT_FALSE(hand->IsActive());
    EXPECT_FALSE(locked->IsActive());
}

TEST_F(ToolManagerTest, WithoutAnActiveToolRoutingAnswersNotHandled)
{
    Add("aRcb");
    CountingPane pane;
    EXPECT_EQ(M()->HandleMouseEvents(nullptr, PaneClick(kEventControlClick), &pane, Point{3, 4}),
              kEventNotHandledErr);
    EXPECT_EQ(M()->HandleKeyboardEvents(nullptr, CreateEvent(kEventClassKeyboard, 1)),
              kEventNotHandledErr);
    M()->DrawCurTool(nullptr);
    M()->RegenerateCurTool();
    M()->CurrentToolUpdatePanel();
    EXPECT_TRUE(m_log.calls.empty());
}

TEST_F(ToolManagerTest, AToolTurnsPaneClicksIntoDoClick)
{
    StandInTool* arc = Add("aRcb");
    M()->SetActiveTool(long(kArc), false);
    CountingPane pane;
    // A click the tool consumes gives kNoErr and one refresh of the pane. A click it declines
    // still reaches the tool but is answered as not handled, without a refresh. Kind 1 is neither
    // of the two click kinds, so the tool isn't called.
    struct Case
    {
        uint32_t kind;
        bool consume;
        OSStatus status;
        const char* call;
        int refreshes;
    } cases[] = {
        {kEventControlClick, true, kNoErr, "aRcb click", 1},
        {kEventControlContextualMenuClick, true, kNoErr, "aRcb contextual click", 1},
        {kEventControlClick, false, kEventNotHandledErr, "aRcb click", 0},
        {1, true, kEventNotHandledErr, nullptr, 0},
    };
    for (const Case& c : cases) {
        m_log.calls.clear();
        pane.refreshes = 0;
        arc->consumeClicks = c.consume;
        EXPECT_EQ(M()->HandleMouseEvents(nullptr, PaneClick(c.kind), &pane, Point{1, 2}), c.status);
        EXPECT_EQ(pane.refreshes, c.refreshes);
        const std::string got = m_log.calls.empty() ? std::string() : m_log.calls.front();
        EXPECT_EQ(got, std::string(c.call ? c.call : "")) << c.kind;
    }
}

TEST_F(ToolManagerTest, PanesFindTheManagerThatLives)
{
    // A pane routes its clicks to whichever manager is registered for panes.
    Add("aRcb");
    M()->SetActiveTool(long(kArc), false);
    CountingPane pane;
    // The click goes in through the panes' own registry instead of M(), which shows that both lead
    // to the same manager.
    EXPECT_EQ(RoutePaneClick(VxPaneToolManager::GetInstance(), nullptr, nullptr,
                             PaneClick(kEventControlClick), &pane, Point{5, 5}),
              kNoErr);
    EXPECT_EQ(m_log.calls.back(), "aRcb click");
    ToolManager::Shutdown();
    // Shutdown also clears the registration, so panes get null and not a pointer to a destroyed
    // manager.
    EXPECT_EQ(VxPaneToolManager::GetInstance(), nullptr);
    EXPECT_EQ(VxPaneToolManager::GetInstance(), static_cast<VxPaneToolManager*>(M()));
}

TEST_F(ToolManagerTest, SpaceAndOptionBorrowTheViewToolsOnARealPane)
{
    Add("aRcb");
    Add("hAnd");
    Add("zmIN");
    CountingPane pane;
    // A borrowed tool gets the click without becoming active: space picks hAnd, space with option
    // picks aRcb, and the active tool is unchanged afterwards. In the last row aRcb is both the
    // active tool and the one option borrows, and it must be called once, not twice.
    struct Case
    {
        const char* what;
        long active;
        bool space;
        uint32_t modifiers;
        std::vector<std::string> calls;
        OSStatus status;
    } cases[] = {
        {"no tool, space pans", -1, true, 0, {"hAnd click"}, kNoErr},
        {"no tool, plain click", -1, false, 0, {}, kEventNotHandledErr},
        {"zoom active, space pans and zoom stays", long(kZoom), true, 0, {"hAnd click"}, kNoErr},
        {"zoom active, option turns", long(kZoom), true, kOptionKey, {"aRcb click"}, kNoErr},
        {"arcball active with option: once, through the manager",
         long(kArc),
         false,
         kOptionKey,
         {"aRcb click"},
         kNoErr},
    };
    for (const Case& c : cases) {
        M()->SetActiveTool(c.active, false);
        // The key state is set apart from the event, and the last row leaves space up, so the loop
        // doesn't end with the key held.
        SetKeyDownForTesting(Qt::Key_Space, c.space);
        // Cleared after the switch, because SetActiveTool logs activation calls of its own.
        m_log.calls.clear();
        OSStatus status = RoutePaneClick(
            M(), nullptr, nullptr, PaneClick(kEventControlClick, c.modifiers), &pane, Point{5, 5});
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(m_log.calls, c.calls) << c.what;
        EXPECT_EQ(M()->GetActiveTool(), c.active) << c.what;
    }
}

TEST_F(ToolManagerTest, SetPaneRegeneratesOnlyToolsWhosePaneChanges)
{
    Add("aRcb");
    Add("hAnd");
    CountingPane a;
    CountingPane b;
    // aRcb gets pane a directly, so SetPane with a finds it unchanged and regenerates hAnd alone.
    M()->GetTool(kArc)->SetToolPane(&a);
    m_log.calls.clear();
    M()->SetPane(&a);
    EXPECT_EQ(m_log.calls, std::vector<std::string>{"hAnd regenerate"});
    m_log.calls.clear();
    M()->SetPane(&a);
    EXPECT_TRUE(m_log.calls.empty());
    M()->SetPane(&b);
    // Both tools now change pane, and the calls come in the reverse of the order in which the
    // tools were added.
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"hAnd regenerate", "aRcb regenerate"}));
}

TEST_F(ToolManagerTest, DeletingTheActiveToolLeavesNoToolActive)
{
    Add("aRcb");
    M()->SetActiveTool(long(kArc), false);
    M()->DeleteTool(kArc);
    EXPECT_EQ(M()->GetActiveTool(), -1);
    EXPECT_EQ(M()->GetTool(kArc), nullptr);
    EXPECT_EQ(m_log.destroyed, 1);
    // Deleting an id that is no longer there does nothing: the count stays at 1.
    M()->DeleteTool(kArc);
    EXPECT_EQ(m_log.destroyed, 1);
}

TEST_F(ToolManagerTest, ShutdownEndsToolsWhileTheApplicationLives)
{
    Add("aRcb");
    Add("hAnd");
    M()->SetActiveTool(long(kHand), false);
    ToolManager::Shutdown();
    // PeekInstance looks without making a manager; GetInstance would create a new one here and so
    // could not show that the old one is gone.
    EXPECT_EQ(ToolManager::PeekInstance(), nullptr);
    EXPECT_EQ(m_log.destroyed, 2);
    // The quit path's clean-up run ends a manager made later just the same.
    Add("zmIN");
    // The count is reset so that the 1 below stands for zmIN alone.
    m_log.destroyed = 0;
    VxCleanupManager::GetInstance().RunRequests();
    EXPECT_EQ(ToolManager::PeekInstance(), nullptr);
    EXPECT_EQ(m_log.destroyed, 1);
    // A later use makes a fresh, empty manager.
    EXPECT_EQ(ToolManager::GetInstance()->GetActiveTool(), -1);
    EXPECT_EQ(ToolManager::GetInstance()->GetIterator(),
              ToolManager::GetInstance()->GetEndIterator());
}

} // namespace
