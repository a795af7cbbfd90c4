/*
 * Checks how RoutePaneClick picks the tool that gets a click: a tool borrowed through a held key,
 * or else the active one through the tool manager. The fakes for tool, manager and player write
 * into one shared Calls record, so the order in which tools were tried can be compared as a list.
 * The option key travels in the event's modifiers, while the space key is read from the keyboard
 * state, so a test has to set up both. The player has to be stopped once per click, whatever
 * becomes of the click.
 */
#include "UiTestSupport.h"

#include "platform/widgets/VxInput.h"
#include "ui/VxPane.h"
#include "ui/VxPaneTools.h"

#include <map>
#include <string>
#include <vector>

using namespace VxEvents;
using namespace VxWidgets;

namespace {

struct Calls
{
    // Tool names in the order they were called; a borrowed tool that declines leaves its name
    // before "active".
    std::vector<std::string> order;
    int stops = 0;
};

class FakeTool : public VxPaneTool
{
public:
    FakeTool(Calls* calls, std::string name) : m_calls(calls), m_name(std::move(name)) {}
    bool CanBeActivated() override { return activatable; }
    OSStatus HandleMouseEvents(CallRef, const EventRef&, VxPane* pane, const Point& point) override
    {
        // Recorded before the result is returned, so a tool that answers kEventNotHandledErr still
        // shows up as tried.
        m_calls->order.push_back(m_name);
        lastPane = pane;
        lastPoint = point;
        return result;
    }
    bool activatable = true;
    OSStatus result = kNoErr;
    VxPane* lastPane = nullptr;
    Point lastPoint;

private:
    // Not owned: the record must outlive the fakes, which is why the tests declare it first.
    Calls* m_calls;
    std::string m_name;
};

class FakeTools : public VxPaneToolManager
{
public:
    explicit FakeTools(Calls* calls) : m_calls(calls) {}
    VxPaneTool* GetTool(uint32_t id) override
    {
        // An id without a tool gives null rather than a new entry, so an empty map acts as a
        // manager that lacks the borrowed tools.
        auto it = tools.find(id);
        return it == tools.end() ? nullptr : it->second;
    }
    uint32_t GetActiveToolId() override { return active; }
    OSStatus HandleMouseEvents(CallRef, const EventRef&, VxPane*, const Point&) override
    {
        m_calls->order.push_back("active");
        // A status different from kNoErr and kEventNotHandledErr, so a test can tell that the
        // manager's own answer was passed through unchanged.
        return 7;
    }
    std::map<uint32_t, VxPaneTool*> tools;
    uint32_t active = FourCharCode("sElc");

private:
    Calls* m_calls;
};

class FakePlayer : public VxPanePlayer
{
public:
    explicit FakePlayer(Calls* calls) : m_calls(calls) {}
    void StopPlaying() override { ++m_calls->stops; }

private:
    Calls* m_calls;
};

class ClickedPane : public VxPane
{
public:
    // Needs no window or controls, because the tests only compare its address with the pane a tool
    // received.
    ClickedPane() : VxPane(nullptr, 0, 0, 0) {}
    void RefreshPane() override {}
    void RedrawPane() override {}
};

class PaneClickTest : public vxtest::UiTest
{
protected:
    void TearDown() override
    {
        // The simulated key state lives outside the fixture, so a key left down would turn later
        // plain clicks into borrowed ones.
        SetKeyDownForTesting(Qt::Key_Space, false);
        vxtest::UiTest::TearDown();
    }
};

TEST_F(PaneClickTest, BorrowedToolsTakeTheClickOnlyWhenTheyMay)
{
    constexpr uint32_t arcball = VxPaneToolManager::kArcballTool;
    constexpr uint32_t hand = VxPaneToolManager::kHandTool;
    struct Case
    {
        const char* what;
        bool option;
        bool space;
        uint32_t active;
        // Applies to both borrowed tools, as the answer of CanBeActivated. A tool that refuses is
        // not called at all, whereas one that returns kEventNotHandledErr is called and the click
        // then goes on to the active tool.
        bool borrowedMay;
        OSStatus borrowedResult;
        std::vector<std::string> expected;
        OSStatus status;
    };
    const uint32_t select = FourCharCode("sElc");
    // If the borrowed tool is already the active one, the click takes the normal route through the
    // manager: with space held and hand active, the record shows "active" and not "hand".
    const Case cases[] = {
        {"plain click", false, false, select, true, kNoErr, {"active"}, 7},
        {"space", false, true, select, true, kNoErr, {"hand"}, kNoErr},
        {"space, hand active", false, true, hand, true, kNoErr, {"active"}, 7},
        {"space, hand not activatable", false, true, select, false, kNoErr, {"active"}, 7},
        {"space, hand not handling",
         false,
         true,
         select,
         true,
         kEventNotHandledErr,
         {"hand", "active"},
         7},
        {"alt", true, false, select, true, kNoErr, {"arcball"}, kNoErr},
        {"alt and space: alt wins", true, true, select, true, kNoErr, {"arcball"}, kNoErr},
        {"alt, arcball active", true, false, arcball, true, kNoErr, {"active"}, 7},
        {"alt, arcball not activatable", true, false, select, false, kNoErr, {"active"}, 7},
        {"alt, arcball not handling",
         true,
         false,
         select,
         true,
         kEventNotHandledErr,
         {"arcball", "active"},
         7},
    };
    for (const Case& c : cases) {
        Calls calls;
        FakeTools tools(&calls);
        FakeTool arcballTool(&calls, "arcball");
        FakeTool handTool(&calls, "hand");
        tools.tools = {{arcball, &arcballTool}, {hand, &handTool}};
        tools.active = c.active;
        arcballTool.activatable = handTool.activatable = c.borrowedMay;
        arcballTool.result = handTool.result = c.borrowedResult;
        FakePlayer player(&calls);
        SetKeyDownForTesting(Qt::Key_Space, c.space);
        EventRef event = CreateEvent(kEventClassControl, 13);
        event->SetParameter(kParamKeyModifiers, kTypeUInt32, c.option ? kOptionKey : 0u);
        ClickedPane paneObject;
        VxPane* pane = &paneObject;
        EXPECT_EQ(RoutePaneClick(&tools, &player, nullptr, event, pane, Point{12, 34}), c.status)
            << c.what;
        EXPECT_EQ(calls.order, c.expected) << c.what;
        // One stop even where two tools were tried, so the stop belongs to the click and not to
        // each attempt.
        EXPECT_EQ(calls.stops, 1) << c.what;
        // The borrowed tool never becomes the active one.
        EXPECT_EQ(tools.active, c.active);
        // A borrowed tool, if tried, is the first entry. It stays null for clicks that went
        // straight to the manager, whose fake does not keep the pane and point.
        FakeTool* used = calls.order.front() == "hand"      ? &handTool
                         : calls.order.front() == "arcball" ? &arcballTool
                                                            : nullptr;
        if (used) {
            EXPECT_EQ(used->lastPane, pane);
            EXPECT_EQ(used->lastPoint, (Point{12, 34}));
        }
    }
}

TEST_F(PaneClickTest, WithoutAHandToolTheClickGoesToTheActiveTool)
{
    Calls calls;
    // The tool map stays empty, so looking up the hand tool gives null although space is down.
    FakeTools tools(&calls);
    FakePlayer player(&calls);
    SetKeyDownForTesting(Qt::Key_Space, true);
    EventRef event = CreateEvent(kEventClassControl, 13);
    event->SetParameter(kParamKeyModifiers, kTypeUInt32, 0u);
    EXPECT_EQ(RoutePaneClick(&tools, &player, nullptr, event, nullptr, Point{}), 7);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"active"}));
    // No tool manager yet: the player still stops and the click is not handled.
    EXPECT_EQ(RoutePaneClick(nullptr, &player, nullptr, event, nullptr, Point{}),
              kEventNotHandledErr);
    // One stop for each of the two calls, including the one without a manager.
    EXPECT_EQ(calls.stops, 2);
}

} // namespace
