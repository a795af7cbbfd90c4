/*
 * Checks how command maps run commands and set the state of menu items. A command goes to the
 * focused window's target first and, if not handled there, on to the application's; the fixture
 * installs one map on each. For status updates the application's callback runs before the
 * window's, so the window has the last word. Plain records stand in for menu items, and a shared
 * trace notes which callbacks ran and in which order. Callbacks are registered before the maps are
 * installed, and the events are then sent either to one map or through the whole chain.
 */
#include "EventsTestSupport.h"

#include "foundation/MacCommandManager.h"
#include "foundation/VxCommandUI.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using VxEvents::FourCharCode;
using VxEvents::HICommand;
using VxEvents::OSStatus;

const uint32_t kOpen = FourCharCode("open");
const uint32_t kSave = FourCharCode("save");

// Menu items as plain records: state, check mark and the optional default-state property.
class MenuRecords : public VxEvents::MenuItems
{
public:
    struct Item
    {
        bool enabled = false;
        bool checked = false;
        // Empty means that the item has no such property, which is different from a stored 0: the
        // first leaves the item alone, the second asks for it to be disabled.
        std::optional<uint32_t> defaultUI;
        int enableChanges = 0;
    };

    // at() throws on a bad index, so a wrong item number fails the test and does not read foreign
    // memory.
    bool IsItemEnabled(uint16_t index) const override { return items.at(index).enabled; }
    void SetItemEnabled(uint16_t index, bool enabled) override
    {
        items.at(index).enabled = enabled;
        // Counts calls and not real changes, so a needless call that sets the same state is
        // noticed as well.
        ++items.at(index).enableChanges;
    }
    void SetItemCheckmark(uint16_t index, bool mark) override { items.at(index).checked = mark; }
    bool GetItemProperty(uint16_t index, uint32_t creator, uint32_t tag,
                         uint32_t& value) const override
    {
        const Item& item = items.at(index);
        // Both the creator and the tag must match, so a lookup under another key finds nothing.
        // The output is left untouched in that case.
        if (creator != kVxPropertyCreator || tag != kVxDefaultUIProperty || !item.defaultUI)
            return false;
        value = *item.defaultUI;
        return true;
    }

    // Four items with indexes 0 to 3, all of them disabled and unchecked at the start.
    std::vector<Item> items = std::vector<Item>(4);
};

// Builds a command as if it had been chosen in the menu. The command holds a plain pointer to the
// records, so these must outlive it.
HICommand MenuCommand(MenuRecords& menu, uint32_t code, uint16_t index = 0)
{
    return HICommand{VxEvents::kCommandFromMenu, code, &menu, index};
}

// Records who ran which callback, in order.
struct Trace
{
    std::vector<std::string> calls;
};

// A receiver of commands that writes its name to the trace and applies a fixed decision to the
// item. It keeps a reference to the trace, and the functors made from it point back to it, so it
// must live as long as commands can arrive.
class Owner
{
public:
    Owner(std::string name, Trace& trace, bool enable = true)
        : m_name(std::move(name)), m_trace(trace), m_enable(enable)
    {}
    OSStatus ProcessCmdCB(HICommand)
    {
        m_trace.calls.push_back(m_name + ":process");
        return VxEvents::kNoErr;
    }
    OSStatus EnableUICB(HICommand command)
    {
        m_trace.calls.push_back(m_name + ":enable");
        // Enabled state and check mark get the same value, so a test can tell from either one
        // whose decision came last.
        SetCommandEnabled(command, m_enable);
        SetCommandCheckmark(command, m_enable);
        return 0;
    }

private:
    std::string m_name;
    Trace& m_trace;
    bool m_enable;
};

// The new functor is handed to RegisterCommand and from then on belongs to the map, so tests do
// not delete it. The owner is passed as a bare pointer and stays with the test.
ProcessCommandBaseFunctor* Process(Owner& owner)
{
    return new ProcessCommandMethodFunctor<Owner>(&owner, &Owner::ProcessCmdCB);
}

SetCommandUIBaseFunctor* Enable(Owner& owner)
{
    return new SetCommandUIMethodFunctor<Owner>(&owner, &Owner::EnableUICB);
}

// The chain of the program: a focused window's target, whose parent is the application's.
class CommandMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vxtest::EnsureCoreApplication();
        // Makes the member target the start of the chain. TearDown takes it away again, since the
        // fixture is destroyed after each test and the focus would be left pointing to a dead
        // object.
        VxEvents::SetUserFocusTarget(&window);
    }
    void TearDown() override { VxEvents::SetUserFocusTarget(nullptr); }

    void InstallBoth()
    {
        focus.InstallEvents(nullptr, &window);
        application.InstallEvents(nullptr, VxEvents::ApplicationTarget());
    }

    // Members are destroyed in reverse order, so the target declared first outlives the maps that
    // were installed on it.
    VxEvents::EventTarget window;
    MacCommandManager focus;
    MacCommandManager application;
    MenuRecords menu;
    Trace trace;
};

TEST_F(CommandMapTest, UnknownCodeOrCodeWithOnlyAnEnableCallbackIsNotHandled)
{
    Owner owner("app", trace);
    // Has an enable callback but no process callback. Such a code can have its state set, yet
    // running it must count as not handled.
    application.RegisterCommand(kSave, nullptr, Enable(owner));
    InstallBoth();
    // Asks the map directly. The same two codes then go through the whole chain, where neither map
    // may claim them.
    EXPECT_EQ(application.ProcessCommand(MenuCommand(menu, kOpen)), VxEvents::kEventNotHandledErr);
    EXPECT_EQ(application.ProcessCommand(MenuCommand(menu, kSave)), VxEvents::kEventNotHandledErr);
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kOpen)), VxEvents::kEventNotHandledErr);
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kSave)), VxEvents::kEventNotHandledErr);
    EXPECT_TRUE(trace.calls.empty());
}

TEST_F(CommandMapTest, CommandTheFocusDoesNotKnowReachesTheApplication)
{
    Owner app("app", trace);
    Owner win("win", trace);
    application.RegisterCommand(kOpen, Process(app), nullptr);
    focus.RegisterCommand(kSave, Process(win), nullptr);
    InstallBoth();
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kOpen)), VxEvents::kNoErr);
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kSave)), VxEvents::kNoErr);
    // One entry per command shows that the focus map did not swallow open and that save did not go
    // on to the application after being handled.
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"app:process", "win:process"}));
}

TEST_F(CommandMapTest, CodeNobodyRegistersTakesTheItemsDefaultState)
{
    struct Case
    {
        const char* name;
        bool enabledBefore;
        std::optional<uint32_t> defaultUI;
        bool enabledAfter;
    };
    // A stored 0 disables and a 1 enables. Any other value, such as 7, counts like a missing
    // property and leaves the state alone.
    const Case cases[] = {
        {"default 0 disables", true, 0u, false},
        {"default 1 enables", false, 1u, true},
        {"no default keeps it enabled", true, std::nullopt, true},
        {"no default keeps it disabled", false, std::nullopt, false},
        {"other value keeps it", true, 7u, true},
    };
    InstallBoth();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu.items[1] = MenuRecords::Item{c.enabledBefore, false, c.defaultUI, 0};
        // The result stays "not handled" even where the default changes the item, because no map
        // knows this code.
        EXPECT_EQ(VxEvents::UpdateCommandStatus(MenuCommand(menu, FourCharCode("none"), 1)),
                  VxEvents::kEventNotHandledErr);
        EXPECT_EQ(menu.items[1].enabled, c.enabledAfter);
        // Enabling touches an item only when its state differs.
        EXPECT_EQ(menu.items[1].enableChanges, c.enabledBefore == c.enabledAfter ? 0 : 1);
    }
}

TEST_F(CommandMapTest, CodeWithoutAnEnableCallbackIsEnabledByItsProcessCallback)
{
    Owner app("app", trace);
    application.RegisterCommand(kOpen, Process(app), nullptr);
    // Registered, but with nothing to run it, so its item is expected to end up disabled.
    application.RegisterCommand(kSave, nullptr, nullptr);
    InstallBoth();
    // Both items start in the opposite of the expected state, so an update that does nothing fails
    // the test.
    menu.items[0].enabled = false;
    menu.items[1].enabled = true;
    VxEvents::UpdateCommandStatus(MenuCommand(menu, kOpen, 0));
    VxEvents::UpdateCommandStatus(MenuCommand(menu, kSave, 1));
    EXPECT_TRUE(menu.items[0].enabled);
    EXPECT_FALSE(menu.items[1].enabled);
}

TEST_F(CommandMapTest, FocusEnableCallbackDecidesLastAndEachRunsOnce)
{
    Owner app("app", trace, true);
    Owner win("win", trace, false);
    application.RegisterCommand(kOpen, Process(app), Enable(app));
    focus.RegisterCommand(kOpen, Process(win), Enable(win));
    InstallBoth();
    EXPECT_EQ(VxEvents::UpdateCommandStatus(MenuCommand(menu, kOpen)), VxEvents::kNoErr);
    // The application enables the item first and the window disables it afterwards, so the end
    // state is off. Two entries also show that neither callback ran twice.
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"app:enable", "win:enable"}));
    EXPECT_FALSE(menu.items[0].enabled);
    EXPECT_FALSE(menu.items[0].checked);
}

TEST_F(CommandMapTest, NoDefaultIsAppliedOverADecisionFurtherDownTheChain)
{
    Owner app("app", trace, true);
    application.RegisterCommand(kOpen, nullptr, Enable(app));
    InstallBoth();
    menu.items[0].defaultUI = 0; // the focus map does not know the code; its default must not win
    // The application's callback has set the item although the result says "not handled", so this
    // status does not tell whether an item was changed.
    EXPECT_EQ(VxEvents::UpdateCommandStatus(MenuCommand(menu, kOpen)),
              VxEvents::kEventNotHandledErr);
    EXPECT_TRUE(menu.items[0].enabled);
    EXPECT_TRUE(menu.items[0].checked);
}

TEST_F(CommandMapTest, RegisteringACodeAgainKeepsTheSecondPair)
{
    Owner first("first", trace);
    Owner second("second", trace);
    application.RegisterCommand(kOpen, Process(first), Enable(first));
    application.RegisterCommand(kOpen, Process(second), Enable(second));
    InstallBoth();
    VxEvents::ProcessCommand(MenuCommand(menu, kOpen));
    VxEvents::UpdateCommandStatus(MenuCommand(menu, kOpen));
    // Traces of the first owner would mean that the old pair was kept or run next to the new one.
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"second:process", "second:enable"}));

    application.UnRegisterCommand(kOpen);
    // Removing a code that is no longer there must do no harm.
    application.UnRegisterCommand(kOpen);
    EXPECT_FALSE(application.IsRegistered(kOpen));
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kOpen)), VxEvents::kEventNotHandledErr);
}

TEST_F(CommandMapTest, EnableUtilitiesActOnlyOnMenuItems)
{
    struct Case
    {
        const char* name;
        uint32_t attributes;
        bool changes;
    };
    // The two low bits give the origin, 1 for a menu and 2 for a control. The item may be touched
    // when they are exactly 1: 0x101 passes because the higher flag is ignored, while 3 fails
    // although the menu bit is set.
    const Case cases[] = {
        {"from a menu", 1, true},
        {"from a control", 2, false},
        {"menu and control at once", 3, false},
        {"menu bit with higher flags", 1 | 0x100, true},
        {"posted, no origin", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu.items[2] = MenuRecords::Item{};
        HICommand command{c.attributes, kOpen, &menu, 2};
        SetCommandEnabled(command, true);
        SetCommandCheckmark(command, true);
        EXPECT_EQ(menu.items[2].enabled, c.changes);
        EXPECT_EQ(menu.items[2].checked, c.changes);
    }
    HICommand noMenu{1, kOpen, nullptr, 0};
    SetCommandEnabled(noMenu, true); // nothing to change, nothing to crash on
}

// While a modal loop runs, only maps marked for modal loops take part.
TEST_F(CommandMapTest, DuringAModalLoopOnlyModalMapsTakePart)
{
    Owner app("app", trace);
    Owner dialog("dialog", trace);
    application.RegisterCommand(kOpen, Process(app), nullptr);
    application.RegisterCommand(kSave, Process(app), nullptr);
    focus.SetModal(true);
    focus.RegisterCommand(kSave, Process(dialog), nullptr);
    InstallBoth();
    // Enabled, with a default of 0. The item can therefore end up disabled only if the default is
    // applied and the application's map, which has a process callback for open, is kept out.
    menu.items[0] = MenuRecords::Item{true, false, 0u, 0};

    // From here until the handler is removed, the application's map is out of play. The removal
    // must come before the last command, which expects that map to answer again.
    ASSERT_TRUE(focus.AddHandlerToModalList());
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kOpen)), VxEvents::kEventNotHandledErr);
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kSave)), VxEvents::kNoErr);
    // The application's map would enable 'open'; during the loop the dialog's default wins.
    VxEvents::UpdateCommandStatus(MenuCommand(menu, kOpen, 0));
    EXPECT_FALSE(menu.items[0].enabled);
    ASSERT_TRUE(focus.RemoveHandlerFromModalList());

    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kOpen)), VxEvents::kNoErr);
    // The open sent during the loop left no trace, so the single application entry belongs to the
    // one sent afterwards.
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"dialog:process", "app:process"}));
}

TEST_F(CommandMapTest, PostedCommandFromAWorkerIsProcessedOnTheMainThread)
{
    struct Target
    {
        bool onMain = false;
        int count = 0;
        OSStatus UpdateCmdCB(HICommand)
        {
            onMain = VxEvents::IsMainThread();
            ++count;
            return VxEvents::kNoErr;
        }
    } receiver;
    focus.RegisterCommand(FourCharCode("UpdP"),
                          new ProcessCommandMethodFunctor<Target>(&receiver, &Target::UpdateCmdCB),
                          nullptr);
    InstallBoth();
    // The command has no origin and no menu. It is addressed to the window's target, where the
    // focus map has registered the code.
    std::thread worker([this] {
        HICommand command{0, FourCharCode("UpdP"), nullptr, 0};
        VxEvents::PostEvent(VxEvents::CreateCommandEvent(VxEvents::kEventCommandProcess, command),
                            &window);
    });
    // The worker has finished before the loop is pumped, so the event is already posted when
    // waiting starts, and the locals it could touch are out of its reach.
    worker.join();
    // The main thread has to run its event loop for the posted command to arrive; without pumping,
    // the count would stay 0.
    ASSERT_TRUE(vxtest::PumpUntil([&] { return receiver.count == 1; }));
    EXPECT_TRUE(receiver.onMain);
}

// A callback may replace or remove its own entry; it finishes its call all the same.
class Unregisters : public ProcessCommandBaseFunctor
{
public:
    Unregisters(MacCommandManager& map, int& deleted) : m_map(map), m_deleted(deleted) {}
    // The counter lives outside the object, so it can still be read after the deletion and would
    // show a second one.
    ~Unregisters() override { ++m_deleted; }
    OSStatus operator()(HICommand command) override
    {
        // Drops the map's entry for this very functor while its call is still running. The map has
        // to put off the deletion until the call has returned.
        m_map.UnRegisterCommand(command.commandID);
        // If the object had already been deleted, this write would hit freed memory, which a
        // memory checker can report.
        m_calls = 1; // touches the object after its entry is gone
        return VxEvents::kNoErr;
    }

private:
    MacCommandManager& m_map;
    int& m_deleted;
    int m_calls = 0;
};

TEST_F(CommandMapTest, CallbackThatRemovesItsOwnEntryFinishesAndIsDeletedOnce)
{
    int deleted = 0;
    application.RegisterCommand(kOpen, new Unregisters(application, deleted), nullptr);
    InstallBoth();
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, kOpen)), VxEvents::kNoErr);
    // Checked right after the command returns: 0 would mean that the removed functor was still
    // kept, 2 that it was deleted twice.
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(application.IsRegistered(kOpen));
}

TEST_F(CommandMapTest, StaticNotHandledFunctorLeavesExecutionToThePlatform)
{
    Owner app("app", trace);
    // The process callback exists but always declines. Running the command therefore reports "not
    // handled", so that others can act on it.
    application.RegisterCommand(
        FourCharCode("quit"), new ProcessCommandStaticFunctor(&MacCommandManager::ReturnNotHandled),
        nullptr);
    InstallBoth();
    menu.items[0].enabled = false;
    EXPECT_EQ(VxEvents::ProcessCommand(MenuCommand(menu, FourCharCode("quit"))),
              VxEvents::kEventNotHandledErr);
    // The state depends on whether a process callback is registered and not on what it returns, so
    // the item becomes enabled although the callback declines the command.
    VxEvents::UpdateCommandStatus(MenuCommand(menu, FourCharCode("quit")));
    EXPECT_TRUE(menu.items[0].enabled);
}

} // namespace
