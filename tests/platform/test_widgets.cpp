/*
 * Exercises the widget layer over Qt: menus read from XML, key state, controls, list boxes, window
 * bounds, events, focus and activation. One QApplication is made before the first test, off screen
 * unless the environment names another platform. The window tests make a window on an EventTarget,
 * act through Qt events or the layer's own functions, and check what handlers count or log. Focus,
 * drawing and activation need the event loop to run before they are checked. The menu bar is
 * shared by the whole process, so the fixture clears it around each test.
 */
#include "platform/events/VxCommand.h"
#include "platform/events/VxEvents.h"
#include "platform/widgets/VxDescriptions.h"
#include "platform/widgets/VxFields.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxListBoxes.h"
#include "platform/widgets/VxMenus.h"
#include "platform/widgets/VxPaneWidget.h"
#include "platform/widgets/VxWindows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace VxWidgets;

namespace {

// The widget tests need a QApplication; it must exist before any other test of this program
// makes a plain core application, so it is made before the first test runs.
class WidgetsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // An application that is already there is left alone; the fixture finds out whether it is
        // of the right kind.
        if (QCoreApplication::instance())
            return;
        // Qt picks its platform while the QApplication is constructed, so the variable has to be
        // set before that. A value from the caller wins, which lets the tests run on a real
        // display.
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals of this call.
        static int argc = 1;
        static char name[] = "vx_platform_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
};
// Registered while the program's statics are initialised, before main runs the tests. The variable
// is there to get the call made; googletest owns the environment and deletes it.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

class WidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cast gives null for a plain core application as well as for none, and a QWidget
        // cannot be made under either. A skip here leaves out the test body, but TearDown still
        // runs.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "another test made a core application first";
        // The process id keeps two runs at the same time out of each other's folder. Tests within
        // one run reuse the name, since TearDown removes the folder after each.
        m_folder =
            std::filesystem::temp_directory_path() / ("vx_widgets_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        MenuBar::Instance().Clear();
    }
    void TearDown() override
    {
        MenuBar::Instance().Clear();
        std::filesystem::remove_all(m_folder);
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        std::string path = (m_folder / name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path m_folder;
};

// The Units menu stands outside the bar and is tied to the File menu by its id, 301. The tests
// count on the details: Close has dfUI="0" while Quit has no dfUI, and the Window menu's one item
// is a separator that carries a command.
const char* kMenus = R"(<?xml version="1.0"?>
<descriptions>
  <menubar name="MenuBar">
    <menu id="129" title="File">
      <item text="Close" command="clos" key="w" dfUI="0"/>
      <item separator="1"/>
      <item text="Units" submenu="301"/>
      <item text="Secret" command="scrt" hidden="1" dfUI="1"/>
      <item text="Quit" command="quit" key="q"/>
    </menu>
    <menu id="134" title="Window">
      <item separator="1" command="wldv"/>
    </menu>
  </menubar>
  <menu name="UnitsTypesMenu" id="301" title="Units">
    <item text="inch"/><item text="cm"/><item text="mm"/><item text="pixel"/>
  </menu>
</descriptions>)";

TEST_F(WidgetsTest, MenuDescriptionsBuildTheBar)
{
    std::string file = Write("main.xml", kMenus);
    ASSERT_EQ(LoadMenuDescription(file, L"UnitsTypesMenu"), 0);
    ASSERT_EQ(LoadMenuBarDescription(file, L"MenuBar"), 0);
    ASSERT_EQ(MenuBar::Instance().GetMenus().size(), 2u) << "the units menu is not in the bar";
    Menu* units = MenuBar::Instance().GetMenu(301);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->CountItems(), 4);
    // Items are counted from 1, so pixel, the last of four, is item 4.
    EXPECT_EQ(units->GetItemText(4), L"pixel");

    Menu* file129 = MenuBar::Instance().GetMenu(129);
    // Starts at 7 so that the 0 read from the item differs from a value that was not written.
    uint32_t value = 7;
    EXPECT_TRUE(file129->GetItemProperty(1, FourCharCode("VXtd"), FourCharCode("dfUI"), value));
    EXPECT_EQ(value, 0u);
    // A property that is missing is told by the false result, which sets it apart from one that is
    // present and 0.
    EXPECT_FALSE(file129->GetItemProperty(5, FourCharCode("VXtd"), FourCharCode("dfUI"), value));
    EXPECT_EQ(file129->GetItemShortcutText(1), L"Ctrl+W");
    EXPECT_TRUE(file129->IsItemSeparator(2));
    EXPECT_TRUE(file129->IsItemHidden(4));
    // Qt counts actions from 0 and the separator takes up one of them, so actions()[2] is item 3,
    // Units.
    EXPECT_EQ(file129->GetQMenu()->actions()[2]->menu(), units->GetQMenu());
    EXPECT_EQ(file129->GetItemSubmenu(3), units);
    EXPECT_EQ(file129->GetItemSubmenu(1), nullptr);
    uint16_t index = 0;
    // A separator is found by its command like any other item, and the index returned counts from
    // 1.
    EXPECT_EQ(MenuBar::Instance().FindMenuWithCommand(kHICommandWindowListSeparator, &index),
              MenuBar::Instance().GetMenu(134));
    EXPECT_EQ(index, 1);

    // A file that can be read but lacks the named bar gives another error than a file that is not
    // there.
    EXPECT_EQ(LoadMenuBarDescription(file, L"NoSuchBar"), kDescriptionNotFoundErr);
    EXPECT_EQ(LoadMenuBarDescription((m_folder / "absent.xml").string(), L"MenuBar"),
              kDescriptionFileNotFoundErr);
}

TEST_F(WidgetsTest, HostileDescriptionsAreRefused)
{
    // The first two texts are complete XML whose menu title uses an entity declared in the
    // doctype; the others are broken. All must give the same syntax error.
    struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"doctype with entity",
         "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x \"boom\">]>"
         "<descriptions><menubar name=\"MenuBar\"><menu id=\"1\" title=\"&x;\"/></menubar>"
         "</descriptions>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<descriptions><menubar name=\"MenuBar\"><menu id=\"1\" title=\"&x;\"/></menubar>"
         "</descriptions>"},
        {"unclosed", "<descriptions><menubar name=\"MenuBar\">"},
        {"not xml", "MenuBar"},
    };
    for (const auto& c : cases) {
        std::string file = Write("bad.xml", c.text);
        EXPECT_EQ(LoadMenuBarDescription(file, L"MenuBar"), kDescriptionSyntaxErr) << c.name;
        // A refused description must leave nothing half built. The bar is not cleared between
        // cases, so a menu left by one would also fail those after it.
        EXPECT_TRUE(MenuBar::Instance().GetMenus().empty()) << c.name;
    }
}

TEST_F(WidgetsTest, MenuItemsKeepTheirOrderReferencesAndKeys)
{
    auto owned = std::make_unique<Menu>(int16_t(134), L"Window");
    // Taken before the move below, which leaves the unique_ptr empty.
    Menu* menu = owned.get();
    MenuBar::Instance().AddMenu(std::move(owned));
    MenuItemSpec a, b, c;
    a.text = L"a";
    b.text = L"b";
    c.text = L"c";
    menu->AppendItem(a);
    menu->AppendItem(c);
    // The new item goes after the one given: b follows item 1 and becomes item 2, and c moves on
    // to 3.
    EXPECT_EQ(menu->InsertItem(1, b), 2);
    EXPECT_EQ(menu->GetItemText(3), L"c");
    int tag = 0;
    menu->SetItemRefCon(2, &tag);
    menu->SetItemVirtualKey(2, 0x62);
    EXPECT_EQ(menu->GetItemShortcutText(2), L"F7");
    menu->DeleteItem(1);
    // Deleting a makes b item 1, so the tag set at position 2 is now found at position 1.
    EXPECT_EQ(menu->GetItemRefCon(1), &tag) << "the reference moves with its item";
    // A position past the end answers null.
    EXPECT_EQ(menu->GetItemRefCon(9), nullptr);
    EXPECT_EQ(VirtualKeyToQtKey(0x76), int(Qt::Key_F4));
    EXPECT_EQ(VirtualKeyToQtKey(0x60), int(Qt::Key_F5));
    EXPECT_EQ(VirtualKeyToQtKey(0x61), int(Qt::Key_F6));
    // A key code without a counterpart in Qt gives 0.
    EXPECT_EQ(VirtualKeyToQtKey(0xFF), 0);
}

TEST_F(WidgetsTest, KeyStateIgnoresAutoRepeat)
{
    InstallKeyStateTracker();
    VxEvents::EventTarget target;
    WindowRef window = CreateNewWindow(kDocumentWindowClass, 0, Rect{0, 0, 100, 100}, &target);
    QWidget* widget = WindowWidget(window);
    // The last argument marks the event as an auto-repeat. sendEvent delivers before it returns,
    // so the state can be checked straight after it without running the event loop.
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::KeyPress, false);
    EXPECT_TRUE(IsSpaceBarDown());
    // Held down, the key repeats press-release pairs; it stays down.
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
    EXPECT_TRUE(IsSpaceBarDown());
    // A release that is not a repeat is the real one, and it alone lets the key go.
    send(QEvent::KeyRelease, false);
    EXPECT_FALSE(IsSpaceBarDown());
    SetKeyDownForTesting(Qt::Key_Alt, true);
    EXPECT_TRUE(GetCurrentModifiers() & kOptionKey);
    // Let go again because the key state is asked for without naming a window, so a key left down
    // could carry over into later tests.
    SetKeyDownForTesting(Qt::Key_Alt, false);
    // The two modifiers map crosswise: Qt's Control is the command bit, and Qt's Meta is the
    // control bit.
    EXPECT_EQ(ModifiersFromQt(Qt::ControlModifier | Qt::MetaModifier), kCmdKey | kControlKey);
    DisposeWindow(window);
}

TEST_F(WidgetsTest, EmbeddedControlsKeepWindowCoordinatesAndTheirTargetChain)
{
    VxEvents::EventTarget target;
    WindowRef window = CreateNewWindow(kFloatingWindowClass, 0, Rect{50, 50, 350, 250}, &target);
    ControlSpec placard;
    placard.kind = kControlPlacard;
    placard.bounds = Rect{20, 30, 220, 130};
    ControlRef outer = CreateControl(window, placard);
    ControlSpec button;
    button.kind = kControlPushButton;
    button.title = L"Go";
    button.bounds = Rect{40, 50, 100, 70};
    ControlRef inner = CreateControl(window, button);
    EmbedControl(inner, outer);
    // The bounds stay in window coordinates after embedding. Counted from the placard at 20, 30
    // the button would be at 20, 20.
    EXPECT_EQ(GetControlBounds(inner), (Rect{40, 50, 100, 70}));
    // The placard moves by -10 across and -20 down, so the button goes from 40, 50, 100, 70 to 30,
    // 30, 90, 50.
    SetControlBounds(outer, Rect{10, 10, 210, 110});
    EXPECT_EQ(GetControlBounds(inner), (Rect{30, 30, 90, 50})) << "children move with it";
    DisableControl(outer);
    // The button was not disabled itself; it takes this from the control around it.
    EXPECT_FALSE(IsControlEnabled(inner));

    // A click travels control -> placard -> window.
    int reached = 0;
    // The handler sits on the window's target and not on the button or the placard, so a count
    // shows that the event came all the way up.
    auto handler = VxEvents::InstallHandler(
        &target,
        [](VxEvents::CallRef, const VxEvents::EventRef&, void* data) {
            ++*static_cast<int*>(data);
            return VxEvents::kNoErr;
        },
        {{kEventClassControl, 1}}, &reached);
    // Needed before the click, as Qt ignores a click on a disabled button.
    EnableControl(outer);
    static_cast<QWidget*>(ControlWidget(inner))->setFocus();
    // Called by name, so the test need not know the widget's class.
    QMetaObject::invokeMethod(ControlWidget(inner), "click");
    EXPECT_EQ(reached, 1);
    VxEvents::RemoveHandler(handler);
    DisposeControl(outer);
    // The embedded control's old handle can still be asked once its parent is gone, and it names
    // no parent.
    EXPECT_EQ(GetSuperControl(inner), nullptr);
    DisposeWindow(window);
}

// Rows given anew select nothing and tell no one; a choice by the program or the user is
// heard, a double click names its row, and a list box whose window went answers nothing.
TEST_F(WidgetsTest, ListBoxRowsSelectionAndDoubleClicks)
{
    VxEvents::EventTarget target;
    WindowRef window = CreateNewWindow(kFloatingWindowClass, 0, Rect{50, 50, 350, 250}, &target);
    int changes = 0;
    int32_t doubleClicked = 0;
    ListBoxHandlers handlers;
    handlers.selectionChanged = [&] { ++changes; };
    handlers.rowDoubleClicked = [&](int32_t row) { doubleClicked = row; };
    ControlRef box = CreateListBoxControl(window, Rect{20, 20, 241, 137}, handlers);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetControlBounds(box), (Rect{20, 20, 241, 137}));
    // The control's own widget is a holder; the Qt list is looked up inside it, so that the test
    // can act on it as a user would.
    auto* list = ControlWidget(box)->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);

    SetListBoxRows(box, {L"Gimp", L"K\u00f6nig"});
    ASSERT_EQ(CountListBoxRows(box), 2);
    // Rows are counted from 1, and a row past the end has an empty text.
    EXPECT_EQ(GetListBoxRowText(box, 2), L"K\u00f6nig");
    EXPECT_EQ(GetListBoxRowText(box, 3), L"");
    SetListBoxSelectedRow(box, 2);
    EXPECT_EQ(GetListBoxSelectedRow(box), 2);
    EXPECT_EQ(changes, 1);
    // Clearing a selection is a change too, so the count goes from 1 to 2.
    SetListBoxSelectedRow(box, 3);
    EXPECT_EQ(GetListBoxSelectedRow(box), 0) << "a row it does not hold clears the selection";
    EXPECT_EQ(changes, 2);
    // Qt counts from 0, so its row 0 is row 1 here. The change is made on the Qt list itself and
    // must be heard like one made through the control.
    list->setCurrentRow(0);
    EXPECT_EQ(GetListBoxSelectedRow(box), 1);
    EXPECT_EQ(changes, 3);
    SetListBoxRows(box, {L"One", L"Two", L"Three"});
    EXPECT_EQ(GetListBoxSelectedRow(box), 0);
    EXPECT_EQ(changes, 3) << "new rows are not a choice";

    // The signal is emitted by hand in place of two real clicks. Item 2 in Qt's count is reported
    // as row 3.
    Q_EMIT list->itemDoubleClicked(list->item(2));
    EXPECT_EQ(doubleClicked, 3);

    DisposeWindow(window);
    EXPECT_EQ(CountListBoxRows(box), 0);
    EXPECT_EQ(GetListBoxSelectedRow(box), 0);
    // Nothing is checked after this call: on a box whose window has gone it must simply do nothing
    // and return.
    SetListBoxSelectedRow(box, 1);
}

TEST_F(WidgetsTest, ContentBoundsAreExactAndTheFrameIsAroundThem)
{
    VxEvents::EventTarget target;
    WindowRef window = CreateNewWindow(kDocumentWindowClass, kWindowResizableAttribute,
                                       Rect{120, 140, 520, 440}, &target);
    EXPECT_EQ(GetWindowBounds(window, kWindowContentRgn), (Rect{120, 140, 520, 440}));
    Rect frame = GetWindowBounds(window, kWindowStructureRgn);
    // How wide the frame is depends on the platform, so equal edges pass too; what is ruled out is
    // a frame that cuts into the content.
    EXPECT_LE(frame.left, 120);
    EXPECT_LE(frame.top, 140);
    EXPECT_GE(frame.right, 520);
    EXPECT_GE(frame.bottom, 440);
    // The right edge, 0, lies left of the left edge, 10. Such bounds give no window, so there is
    // none to dispose of.
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, Rect{10, 10, 0, 0}, &target), nullptr)
        << "inverted bounds";
    DisposeWindow(window);
}

TEST_F(WidgetsTest, MouseAndKeyEventsCarryOurModifierBits)
{
    VxEvents::EventTarget target;
    WindowRef window = CreateNewWindow(kDocumentWindowClass, 0, Rect{40, 40, 240, 200}, &target);
    ShowWindow(window);
    QWidget* frame = WindowWidget(window);
    // The window's content is 200 by 160, so this point is well inside it. The mouse press goes to
    // the widget found here and the key to the window's own widget.
    QWidget* content = frame->childAt(QPoint(100, 80));
    ASSERT_NE(content, nullptr);

    struct Seen
    {
        std::vector<std::pair<uint32_t, uint32_t>> kindAndModifiers;
    } seen;
    auto handler = VxEvents::InstallHandler(
        &target,
        [](VxEvents::CallRef, const VxEvents::EventRef& event, void* data) {
            // None of the cases expects this value, so an event without the modifiers parameter
            // cannot pass for one with no keys held.
            uint32_t modifiers = 0xFFFFFFFF;
            event->GetParameter(kParamKeyModifiers, kTypeUInt32, modifiers);
            static_cast<Seen*>(data)->kindAndModifiers.emplace_back(event->GetClass(), modifiers);
            return VxEvents::kNoErr;
        },
        {{kEventClassMouse, kEventMouseDown}, {kEventClassKeyboard, kEventRawKeyDown}}, &seen);

    const struct
    {
        Qt::KeyboardModifiers qt;
        uint32_t ours;
    } cases[] = {
        {Qt::NoModifier, 0},
        {Qt::ShiftModifier, kShiftKey},
        {Qt::AltModifier, kOptionKey},
        {Qt::ControlModifier, kCmdKey},
        {Qt::MetaModifier, kControlKey},
        {Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier,
         kShiftKey | kOptionKey | kCmdKey | kControlKey},
    };
    for (const auto& c : cases) {
        seen.kindAndModifiers.clear();
        const QPointF local(10, 12);
        QMouseEvent press(QEvent::MouseButtonPress, local, content->mapToGlobal(local),
                          Qt::LeftButton, Qt::LeftButton, c.qt);
        QApplication::sendEvent(content, &press);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, c.qt, QStringLiteral("a"));
        QApplication::sendEvent(frame, &key);
        // Exactly one event for the press and one for the key. It is an ASSERT because the two
        // entries are indexed next.
        ASSERT_EQ(seen.kindAndModifiers.size(), 2u) << c.ours;
        EXPECT_EQ(seen.kindAndModifiers[0],
                  (std::pair<uint32_t, uint32_t>(kEventClassMouse, c.ours)));
        EXPECT_EQ(seen.kindAndModifiers[1],
                  (std::pair<uint32_t, uint32_t>(kEventClassKeyboard, c.ours)));
    }
    VxEvents::RemoveHandler(handler);
    DisposeWindow(window);
}

// A window frees its control records before Qt deletes their widgets, and a field that has
// the focus then loses it while the window is torn down: that focus-out must not reach the
// record that is gone.
TEST_F(WidgetsTest, AFocusedFieldLetsGoOfItsRecordWhenItsWindowGoes)
{
    VxEvents::EventTarget target;
    WindowRef window =
        CreateNewWindow(kMovableModalWindowClass, 0, Rect{60, 60, 300, 200}, &target);
    ControlSpec spec;
    spec.kind = kControlEditText;
    spec.title = L"12";
    spec.bounds = Rect{10, 10, 110, 32};
    ControlRef field = CreateControl(window, spec);
    // The same spec serves for the second field, with only the bounds changed.
    spec.bounds = Rect{10, 50, 110, 72};
    ControlRef other = CreateControl(window, spec);
    std::vector<ControlRef> left;
    // The callback writes to a local of this test, which therefore has to live until the window is
    // disposed of.
    SetEditFocusLeft(field, [&left](ControlRef control) { left.push_back(control); });
    ShowWindow(window);
    SelectWindow(window);
    SetKeyboardFocus(field);
    VxEvents::RunEventLoopFor(0.02);
    // If the focus never got here, the checks that follow would prove nothing.
    ASSERT_TRUE(ControlWidget(field)->hasFocus()) << "the focus must be in the field";

    // While the window lives, leaving the field reports it.
    SetKeyboardFocus(other);
    VxEvents::RunEventLoopFor(0.02);
    // Only the first field has a callback, so the list holds that field once.
    EXPECT_EQ(left, (std::vector<ControlRef>{field}));
    SetKeyboardFocus(field);
    VxEvents::RunEventLoopFor(0.02);
    ASSERT_TRUE(ControlWidget(field)->hasFocus());

    DisposeWindow(window);
    // The loop runs once more so that anything still queued for the window gets its chance to call
    // back before the count is read.
    VxEvents::RunEventLoopFor(0.02);
    EXPECT_EQ(left.size(), 1u) << "no report for a field whose window is gone";
}

} // namespace

TEST_F(WidgetsTest, InvalidatingWhatADrawingPaneCoversStillDrawsTheWindow)
{
    VxEvents::EventTarget target;
    WindowRef window = CreateNewWindow(kDocumentWindowClass, 0, Rect{40, 40, 240, 200}, &target);
    // The pane covers the top 120 of the content's 160 rows, which leaves the strip below it for
    // the case beside the pane.
    ControlRef pane = CreateUserPaneControl(window, Rect{0, 0, 200, 120});
    ASSERT_NE(pane, nullptr);
    ShowWindow(window);
    // Lets the drawing caused by showing the window pass before the counting starts.
    VxEvents::RunEventLoopFor(0.05);
    int draws = 0;
    auto handler = VxEvents::InstallHandler(
        &target,
        [](VxEvents::CallRef, const VxEvents::EventRef&, void* data) {
            ++*static_cast<int*>(data);
            return VxEvents::kNoErr;
        },
        {{kEventClassWindow, kEventWindowDrawContent}}, &draws);

    // Under the pane only, around it, and the whole window: each asks for one draw at least,
    // and several invalidations before the loop runs again ask for no more than one.
    const struct
    {
        const char* what;
        Rect rect;
        int invalidations;
    } cases[] = {{"under the pane", Rect{10, 10, 60, 60}, 1},
                 {"under the pane, three times", Rect{10, 10, 60, 60}, 3},
                 {"beside the pane", Rect{0, 130, 200, 150}, 1}};
    for (const auto& c : cases) {
        draws = 0;
        for (int i = 0; i < c.invalidations; ++i)
            InvalidateWindowRect(window, &c.rect);
        // Nothing is drawn until the loop runs, which is how three invalidations end up as one
        // draw.
        VxEvents::RunEventLoopFor(0.05);
        EXPECT_EQ(draws, 1) << c.what;
    }
    draws = 0;
    // A null rectangle stands for the whole window.
    InvalidateWindowRect(window, nullptr);
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_GE(draws, 1) << "the whole window";
    VxEvents::RemoveHandler(handler);
    DisposeWindow(window);
}

TEST_F(WidgetsTest, AWindowClosedWhileAFieldHasTheFocusTellsTheFieldFirst)
{
    VxEvents::EventTarget target;
    WindowRef window = CreateNewWindow(kDocumentWindowClass, 0, Rect{40, 40, 240, 200}, &target);
    ControlSpec spec;
    spec.kind = kControlEditText;
    spec.bounds = Rect{10, 10, 110, 30};
    ControlRef field = CreateControl(window, spec);
    ASSERT_NE(field, nullptr);
    int left = 0;
    SetEditFocusLeft(field, [&left](ControlRef) { ++left; });
    ShowWindow(window);
    // A field gets the focus only in an active window, so the window is activated first.
    QApplication::setActiveWindow(WindowWidget(window));
    static_cast<QWidget*>(ControlWidget(field))->setFocus();
    VxEvents::RunEventLoopFor(0.02);
    ASSERT_TRUE(static_cast<QWidget*>(ControlWidget(field))->hasFocus());
    DisposeWindow(window);
    VxEvents::RunEventLoopFor(0.02);
    // The field and its check went with the window; nothing of them runs afterwards.
    EXPECT_EQ(left, 0);
}

// A floating window that takes the keyboard leaves the document window active, as palettes
// do; the document window goes inactive when another document window, or a dialog, becomes
// active. Each window hears of its own activation only.
TEST_F(WidgetsTest, AFloatingWindowTakingTheKeyboardLeavesTheDocumentWindowActive)
{
    // Each window has its own target and its own log, + for an activation and - for a
    // deactivation, so an event sent to the wrong window shows up in the wrong string.
    struct Subject
    {
        VxEvents::EventTarget target;
        std::string log;
        WindowRef window = nullptr;
        VxEvents::HandlerRef handler;
    } document, other, palette, dialog;
    const std::pair<Subject*, uint32_t> made[] = {{&document, kDocumentWindowClass},
                                                  {&other, kDocumentWindowClass},
                                                  {&palette, kFloatingWindowClass},
                                                  {&dialog, kMovableModalWindowClass}};
    // The windows stand side by side: each is 150 wide and the next starts 170 further on, at 40,
    // 210, 380 and 550.
    int left = 40;
    for (auto [subject, windowClass] : made) {
        subject->window =
            CreateNewWindow(windowClass, 0, Rect{left, 40, left + 150, 140}, &subject->target);
        left += 170;
        subject->handler = VxEvents::InstallHandler(
            &subject->target,
            [](VxEvents::CallRef, const VxEvents::EventRef& event, void* data) {
                *static_cast<std::string*>(data) +=
                    event->GetKind() == kEventWindowActivated ? "+" : "-";
                return VxEvents::kNoErr;
            },
            {{kEventClassWindow, kEventWindowActivated},
             {kEventClassWindow, kEventWindowDeactivated}},
            &subject->log);
        ShowWindow(subject->window);
    }
    // Showing activates each window in turn here; the steps start from what showing left.
    VxEvents::RunEventLoopFor(0.05);
    // Cleared only after the loop has run, so that late events from showing the windows do not end
    // up in the steps. The dialog was shown last and is the active window at this point.
    for (Subject* subject : {&document, &other, &palette, &dialog})
        subject->log.clear();
    auto activate = [](Subject& subject) {
        QWidget* widget = WindowWidget(subject.window);
        widget->activateWindow();
        // Activation may come later than the request, so this waits in steps of 0.01 s, at most
        // 500 of them, and stops as soon as it has happened.
        for (int i = 0; i < 500 && QApplication::activeWindow() != widget; ++i)
            VxEvents::RunEventLoopFor(0.01);
        // A failure here leaves the lambda only; the step's log checks still run.
        ASSERT_EQ(QApplication::activeWindow(), widget);
    };
    // Each row gives the whole logs up to that step, not what the step added. In the third step
    // the document goes from + to ++ with no - between them, because the palette had not made it
    // inactive; the first - comes when the other document is activated.
    const struct
    {
        Subject* activated;
        const char* document;
        const char* other;
        const char* palette;
    } steps[] = {
        {&document, "+", "", ""},
        {&palette, "+", "", "+"},
        {&document, "++", "", "+-"}, // back from the palette: the keys come back, no deactivation
        {&palette, "++", "", "+-+"},
        {&other, "++-", "+", "+-+-"},
        {&palette, "++-", "+", "+-+-+"},
        {&dialog, "++-", "+-", "+-+-+-"},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        activate(*steps[i].activated);
        EXPECT_EQ(document.log, steps[i].document) << "document, step " << i;
        EXPECT_EQ(other.log, steps[i].other) << "other document, step " << i;
        EXPECT_EQ(palette.log, steps[i].palette) << "palette, step " << i;
    }
    // The dialog was active at the start, so it gets its - in the first step and its + in the
    // last.
    EXPECT_EQ(dialog.log, "-+");
    for (Subject* subject : {&document, &other, &palette, &dialog}) {
        // Removed before its window goes, so that closing the window adds nothing to its log.
        VxEvents::RemoveHandler(subject->handler);
        DisposeWindow(subject->window);
    }
}
