/*
 * Drives the window manager through real document and tool windows and checks its window lists,
 * the active document window and the Window menu. The windows write what happens to them into a
 * log, whose deletion count and order of entries the tests read back. Closing a document window,
 * or removing its document, deletes it only later from the event loop, so those tests pump events
 * before counting. Tool windows instead stay alive when hidden and go with the manager or by an
 * explicit delete.
 */
#include "TestWindows.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"

#include "platform/widgets/VxMenus.h"
#include "serialization/Preferences.h"
#include "ui/Application.h"
#include "ui/WindowManager.h"

#include <QCoreApplication>

using namespace vxtest;
using VxWidgets::kWindowContentRgn;
using VxWidgets::kWindowStructureRgn;

namespace {

class WindowManagerTest : public WindowManagerFixture
{
protected:
    // Goes through a static accessor rather than m_manager, so the helpers below can still read
    // the menu after a test has deleted the manager.
    VxWidgets::Menu* WindowMenu() { return WindowManager::GetWindowMenuRef(); }
    // The tool-window items of the Window menu, top to bottom.
    std::vector<std::wstring> ToolItems()
    {
        std::vector<std::wstring> items;
        // Menu items are numbered from 1, so the loop includes CountItems() itself.
        for (uint16_t i = 1; i <= WindowMenu()->CountItems(); ++i)
            if (WindowMenu()->GetItemCommand(i) == WindowManager::kCmdToolWindowItem)
                items.push_back(WindowMenu()->GetItemText(i));
        return items;
    }
    // Finds the item by the window pointer stored in it, so two windows of one class are told
    // apart. Returns 0, which is no item's number, when the window has none.
    uint16_t ItemOf(ToolWindow* window)
    {
        for (uint16_t i = 1; i <= WindowMenu()->CountItems(); ++i)
            if (WindowMenu()->GetItemRefCon(i) == window)
                return i;
        return 0;
    }
};

TEST_F(WindowManagerTest, LaterDocumentWindowsCascadeFromTheLastOne)
{
    auto* first = new TestDocWindow(&m_log, VxRect<int>(100, 100, 500, 400));
    first->Create();
    auto* second = new TestDocWindow(&m_log, VxRect<int>(100, 100, 500, 400));
    second->Create();
    auto* third = new TestDocWindow(&m_log, VxRect<int>(100, 100, 500, 400));
    third->Create();
    VxWidgets::Rect a = first->GetWindowBounds(kWindowStructureRgn);
    VxWidgets::Rect b = second->GetWindowBounds(kWindowStructureRgn);
    VxWidgets::Rect c = third->GetWindowBounds(kWindowStructureRgn);
    EXPECT_EQ(first->GetWindowBounds(kWindowContentRgn).left, 100) << "the first keeps its place";
    EXPECT_GT(b.left, a.left);
    EXPECT_GT(b.top, a.top);
    // Equal steps show that the third window is placed from the second. Had it been placed from
    // the first, it would lie on top of the second and the left side would be 0.
    EXPECT_EQ(c.left - b.left, b.left - a.left);
    EXPECT_EQ(c.top - b.top, b.top - a.top);
    EXPECT_EQ(b.Width(), a.Width());
}

TEST_F(WindowManagerTest, ClosingTheActiveWindowLeavesNoneAndToolsSeeNoDyingWindow)
{
    auto* tool = new TestToolWindow(&m_log, L"Palette", VxRect<int>(10, 40, 110, 240));
    tool->Create();
    auto* a = new TestDocWindow(&m_log);
    a->Create();
    auto* b = new TestDocWindow(&m_log);
    b->Create();
    m_manager->SetActiveDocWindow(b);
    ASSERT_EQ(m_manager->GetActiveDocWindow(), b);
    // Drops the entries made by creation and activation, so front() below is the first thing
    // logged by the close itself.
    m_log.order.clear();
    b->Close();
    PumpUntil([&] { return m_log.deletions == 1; });
    EXPECT_EQ(m_manager->GetActiveDocWindow(), nullptr);
    ASSERT_FALSE(m_log.order.empty());
    EXPECT_EQ(m_log.order.front(), "adjust:none");
    // Window a is still registered, yet it was not made active in place of b.
    EXPECT_EQ(
        std::distance(m_manager->GetDocWindowIterator(), m_manager->GetDocWindowIteratorEnd()), 1);
    EXPECT_EQ(m_log.closes, 1);
}

TEST_F(WindowManagerTest, ToolWindowItemsStandAboveTheMarkerWithTheirKeys)
{
    auto* palette = new TestToolWindow(&m_log, L"Toolbar", VxRect<int>(10, 40, 110, 240), 0x76);
    palette->Create();
    auto* props = new OtherToolWindow(&m_log, L"Properties", VxRect<int>(10, 300, 210, 500), 0x60);
    props->Create();
    EXPECT_EQ(ToolItems(), (std::vector<std::wstring>{L"Toolbar", L"Properties"}));
    uint16_t marker = WindowMenu()->FindItemWithCommand(VxWidgets::kHICommandWindowListSeparator);
    // New items go in directly above the marker, so the window created last sits next to it and
    // creation order reads top to bottom.
    EXPECT_EQ(ItemOf(props), marker - 1);
    EXPECT_EQ(WindowMenu()->GetItemShortcutText(ItemOf(palette)), L"F4");
    EXPECT_EQ(WindowMenu()->GetItemShortcutText(ItemOf(props)), L"F5");

    // Enabled by CanBeVisible, checked by visibility.
    props->Show();
    palette->m_canBeVisible = false;
    // Changing m_canBeVisible or showing a window is compared with the menu only after this call,
    // which brings enabling and check marks up to date.
    WindowMenu()->UpdateEnabling();
    EXPECT_FALSE(WindowMenu()->IsItemEnabled(ItemOf(palette)));
    EXPECT_TRUE(WindowMenu()->IsItemEnabled(ItemOf(props)));
    EXPECT_TRUE(WindowMenu()->IsItemChecked(ItemOf(props)));
    EXPECT_FALSE(WindowMenu()->IsItemChecked(ItemOf(palette)));
}

TEST_F(WindowManagerTest, HiddenThroughItsItemAToolWindowStaysHidden)
{
    auto* tool = new TestToolWindow(&m_log, L"Layers", VxRect<int>(10, 40, 110, 240));
    tool->Create();
    tool->Show();
    WindowMenu()->UpdateEnabling();
    // Choosing the item toggles the window: this first choice hides it and marks it as hidden by
    // the user, and the second one below lifts that again.
    WindowMenu()->ChooseItem(ItemOf(tool));
    EXPECT_FALSE(tool->isVisible());
    EXPECT_FALSE(WindowMenu()->IsItemChecked(ItemOf(tool)));
    tool->Show();
    EXPECT_FALSE(tool->isVisible()) << "the program's Show does not undo the user's choice";
    WindowMenu()->ChooseItem(ItemOf(tool));
    EXPECT_TRUE(tool->isVisible());
    EXPECT_TRUE(WindowMenu()->IsItemChecked(ItemOf(tool)));

    // The close box hides too, and the item loses its check at the next update.
    VxWidgets::WindowWidget(tool->GetWinRef())->close();
    EXPECT_FALSE(tool->isVisible());
    EXPECT_TRUE(tool->IsHiddenByUser());
    WindowMenu()->UpdateEnabling();
    EXPECT_FALSE(WindowMenu()->IsItemChecked(ItemOf(tool)));
    // Gives a deferred deletion the chance to run, so that the zero below means none was queued.
    VxEvents::RunEventLoopFor(0.01);
    EXPECT_EQ(m_log.deletions, 0) << "a tool window lives until the manager goes";
}

TEST_F(WindowManagerTest, TwoToolWindowsOfOneClassGoInEitherOrder)
{
    for (bool earlierFirst : {true, false}) {
        // A fresh log for each round lets the deletion count start at 0 and end at exactly 2.
        WindowLog log;
        auto* earlier = new TestToolWindow(&log, L"Twin A", VxRect<int>(10, 40, 110, 240));
        earlier->Create();
        auto* later = new TestToolWindow(&log, L"Twin B", VxRect<int>(200, 40, 300, 240));
        later->Create();
        EXPECT_EQ(ToolItems().size(), 2u);
        EXPECT_EQ(m_manager->GetToolWindowIterator()->second, later);
        delete (earlierFirst ? earlier : later);
        ASSERT_EQ(ToolItems().size(), 1u) << earlierFirst;
        EXPECT_EQ(ToolItems()[0], earlierFirst ? L"Twin B" : L"Twin A");
        // The remaining item still works (a dangling one would use freed memory).
        ToolWindow* remaining = earlierFirst ? later : earlier;
        WindowMenu()->UpdateEnabling();
        WindowMenu()->ChooseItem(ItemOf(remaining));
        EXPECT_TRUE(remaining->isVisible());
        if (earlierFirst) {
            // Both twins share a class, so removing the earlier one must not take the later one's
            // entry with it.
            EXPECT_EQ(m_manager->GetToolWindowIterator()->second, later);
        }
        delete remaining;
        EXPECT_TRUE(ToolItems().empty());
        EXPECT_EQ(m_manager->GetToolWindowIterator(), m_manager->GetToolWindowIteratorEnd());
        EXPECT_EQ(log.deletions, 2);
    }
}

TEST_F(WindowManagerTest, TeardownDeletesEveryWindowOnce)
{
    WindowLog log;
    auto* twin = new TestToolWindow(&log, L"Twin A", VxRect<int>(10, 40, 110, 240));
    twin->Create();
    (new TestToolWindow(&log, L"Twin B", VxRect<int>(200, 40, 300, 240)))->Create();
    (new OtherToolWindow(&log, L"Other", VxRect<int>(400, 40, 500, 240)))->Create();
    for (int i = 0; i < 3; ++i)
        (new TestDocWindow(&log))->Create();
    delete m_manager;
    m_manager = nullptr;
    // Three tool windows and three document windows make 6; a window missed gives fewer, one
    // deleted twice gives more.
    EXPECT_EQ(log.deletions, 6);
    EXPECT_EQ(WindowManager::GetInstance(), nullptr);
    EXPECT_TRUE(ToolItems().empty());
}

TEST_F(WindowManagerTest, DocumentChangesReachThatDocumentsWindows)
{
    auto* a = new TestDocWindow(&m_log);
    auto* b = new TestDocWindow(&m_log);
    a->Create();
    b->Create();
    int docA = 0, docB = 0;
    // The addresses of two ints serve as documents. They are good only for comparing identity, so
    // nothing on this path may dereference them.
    a->SetDocument(reinterpret_cast<VxDocument*>(&docA));
    b->SetDocument(reinterpret_cast<VxDocument*>(&docB));
    a->m_titleText = L"A changed";
    b->m_titleText = L"B changed";
    m_manager->NotifyDocumentChanged(reinterpret_cast<VxDocument*>(&docA));
    // The new title text reaches the window only through the notice, so b keeps its old title
    // until it is notified too.
    EXPECT_EQ(VxWidgets::GetWindowTitle(a->GetWinRef()), L"A changed");
    EXPECT_NE(VxWidgets::GetWindowTitle(b->GetWinRef()), L"B changed");
    // A null document addresses all document windows, whichever document they show.
    m_manager->NotifyDocumentChanged(nullptr);
    EXPECT_EQ(VxWidgets::GetWindowTitle(b->GetWinRef()), L"B changed");
}

} // namespace

namespace {

TEST_F(WindowManagerTest, CommandsChosenInAToolWindowReachTheDocumentWindowBehindIt)
{
    auto* tool = new TestToolWindow(&m_log, L"Palette", VxRect<int>(10, 40, 110, 240));
    tool->Create();
    auto* doc = new TestDocWindow(&m_log);
    doc->Create();
    int processed = 0;
    doc->RegisterCommand(VxEvents::FourCharCode("dcmd"), new CommandCounter(&processed), nullptr);
    VxEvents::HICommand command;
    command.commandID = VxEvents::FourCharCode("dcmd");
    // Create alone does not make a document window active, so the tool window has nowhere to pass
    // the command yet.
    EXPECT_EQ(tool->ProcessCommand(command), VxEvents::kEventNotHandledErr) << "no active window";
    m_manager->SetActiveDocWindow(doc);
    EXPECT_EQ(tool->ProcessCommand(command), VxEvents::kNoErr);
    EXPECT_EQ(processed, 1);
}

TEST_F(WindowManagerTest, RemovingADocumentDeletesItsWindowsAfterTheNotice)
{
    auto* shows = new TestDocWindow(&m_log);
    auto* other = new TestDocWindow(&m_log);
    shows->Create();
    other->Create();
    int document = 0, another = 0;
    shows->SetDocument(reinterpret_cast<VxDocument*>(&document));
    other->SetDocument(reinterpret_cast<VxDocument*>(&another));
    // Both windows get the same hint, and each has to compare the removed document with its own:
    // shows matches, other does not.
    UpdateHint removed(nullptr, &document, nullptr, 0, UpdateHint::kRemoved);
    shows->ObservableUpdated(nullptr, &removed);
    other->ObservableUpdated(nullptr, &removed);
    EXPECT_EQ(m_log.deletions, 0) << "not while the notice is being sent";
    // The window lets go of its document at once, although its own deletion waits for the event
    // loop.
    EXPECT_EQ(shows->GetDocument(), nullptr);
    PumpUntil([&] { return m_log.deletions == 1; });
    // Keeps the loop running past the first deletion, so a wrongly queued second one would show up
    // in the count.
    VxEvents::RunEventLoopFor(0.02);
    EXPECT_EQ(m_log.deletions, 1);
    EXPECT_EQ(*m_manager->GetDocWindowIterator(), other);
}

} // namespace

namespace {

// Counts how often the window is told it became the active one.
class CountingDocWindow : public TestDocWindow
{
public:
    using TestDocWindow::TestDocWindow;
    void OnActivate() override
    {
        ++activations;
        TestDocWindow::OnActivate();
    }
    int activations = 0;
};

} // namespace

TEST_F(WindowManagerTest, TwoWindowsActivatedInOneTurnSettleOnTheLast)
{
    auto* first = new CountingDocWindow(&m_log);
    first->Create();
    auto* second = new CountingDocWindow(&m_log);
    second->Create();
    WindowManager* manager = WindowManager::GetInstance();
    manager->SetActiveDocWindow(first);
    // No events run between the two calls, so notices for both windows can be pending together
    // when the loop starts.
    manager->SetActiveDocWindow(second);
    // Each activation notice must not ask for the window to be activated again: two windows
    // doing so hand the focus back and forth for ever.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(manager->GetActiveDocWindow(), second);
    // Leaves room for a few repeated notices, up to 5 over both windows, while an endless exchange
    // during the 50 passes would go beyond it.
    EXPECT_LT(first->activations + second->activations, 6);
}
