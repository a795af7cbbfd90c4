/*
 * Application start-up is tested here by running the application inside the test process, with the
 * display depth, the OpenGL extensions and the XML result dictated by the fixture. One group lets
 * a whole run start and quit at once, then checks its exit code, dialogs and registered tools. The
 * other works on an application that stays up and checks its tool windows, their menu items and
 * their keys. Replacement factories and callbacks are static, so they must be set before the
 * application starts.
 */
#include "AppTestSupport.h"

#include "app/AppMenuWindow.h"
#include "app/LenticularImageInfoWnd.h"
#include "app/PlayerControlsToolBarWnd.h"
#include "app/TimelineWnd.h"
#include "app/ViewPointControlsToolBarWnd.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxWindows.h"
#include "tools/ToolPalette.h"
#include "tools/ToolsPropertiesWnd.h"

#include <QKeyEvent>
#include <QWidget>

#include <cstdarg>
#include <set>

using namespace apptest;

namespace {

// For tests of the run itself: each call to RunApp builds a fresh application and destroys it on
// return.
class StartUpTest : public AppTest
{
protected:
    // Runs the application; the loop, once it runs, is asked to quit at once.
    int RunApp(bool* loopStarted)
    {
        *loopStarted = false;
        // The callback keeps the caller's pointer, so the flag must live for as long as the run.
        // Quitting from here makes Run return; a start that fails earlier never gets here and
        // leaves the flag false.
        TesselApplication::ms_onEventLoopStarted = [loopStarted] {
            *loopStarted = true;
            VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication);
        };
        TesselApplication app;
        return app.Run();
    }
};

// Each case spoils one condition of an otherwise good start, so the dialog it gets can be traced
// to that check. A display with too few colours ends with an OK dialog and result 0, while the
// other failures are reported as exceptions and give 1.
TEST_F(StartUpTest, EachCheckEndsStartUpWithItsOwnMessageAndNothingElse)
{
    struct Case
    {
        const char* name;
        int32_t depth;
        int xml;
        std::string extensions;
        int result;
        std::vector<std::pair<std::string, int>> dialogs;
    };
    const std::string all =
        "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_vertex_buffer_object";
    const Case cases[] = {
        {"16-bit display", 16, 0, all, 0, {{"OK", INVALID_DISPLAY_SETTINGS_ERR}}},
        {"no multitexture",
         24,
         0,
         "GL_ARB_texture_env_combine GL_ARB_vertex_buffer_object",
         1,
         {{"Exception", OPENGL_EXTENSION_ERR}}},
        {"no env combine",
         24,
         0,
         "GL_ARB_multitexture GL_ARB_vertex_buffer_object",
         1,
         {{"Exception", OPENGL_EXTENSION_ERR}}},
        {"no vertex buffers",
         24,
         0,
         "GL_ARB_multitexture GL_ARB_texture_env_combine",
         1,
         {{"Exception", OPENGL_EXTENSION_ERR}}},
        {"XML layer fails", 24, 3, all, 1, {{"Exception", CANT_INIT_XML_LIB_ERR}}},
    };
    // Where a preferences file would be written, nothing can be: a failed start must not try.
    Preferences::GetInstance().m_fileLocation = FileLocation();
    for (const Case& c : cases) {
        // The cases share one fixture, so the records of the case before must go first.
        m_calls.clear();
        m_tools.clear();
        m_depth = c.depth;
        m_xmlResult = c.xml;
        m_extensions = c.extensions;
        bool loopStarted = false;
        EXPECT_EQ(RunApp(&loopStarted), c.result) << c.name;
        EXPECT_FALSE(loopStarted) << c.name;
        EXPECT_TRUE(m_tools.empty()) << c.name << ": no tool is made after a failed check";
        std::vector<std::pair<std::string, int>> dialogs;
        for (const DialogCall& call : m_calls)
            dialogs.push_back({call.kind, call.messageId});
        // The whole list is compared, so a second dialog after the right one fails the case too.
        EXPECT_EQ(dialogs, c.dialogs) << c.name;
    }
}

TEST_F(StartUpTest, AFullColourDisplayStartsAndRegistersTheNineteenToolsInPaletteOrder)
{
    m_depth = 24; // what a virtual X server reports
    bool loopStarted = false;
    EXPECT_EQ(RunApp(&loopStarted), 0);
    EXPECT_TRUE(loopStarted);
    EXPECT_TRUE(m_calls.empty());

    const char* const order[] = {"aRcb", "hAnd", "zmIN", "zmOT", "lRot", "mVrs", "oPct",
                                 "PxSl", "crsM", "fMbB", "fAlg", "adPx", "rmPx", "nIfT",
                                 "DpMv", "DpPl", "DpRo", "DpBr", "DpPP"};
    const std::set<std::string> withoutPanel = {"hAnd", "zmIN", "zmOT", "fAlg"};
    // An ASSERT, because the loop below indexes the tools up to 18.
    ASSERT_EQ(m_tools.size(), 19u);
    for (size_t i = 0; i < 19; ++i) {
        uint32_t id = m_tools[i].id;
        // The identifier holds its four characters from the high byte down: 0x61526362 reads as
        // 61, 52, 63, 62, which is "aRcb".
        std::string code{char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
        EXPECT_EQ(code, order[i]) << i;
        EXPECT_EQ(m_tools[i].withPanel, withoutPanel.count(code) == 0) << code;
    }
    // The preferences are written at quit.
    EXPECT_TRUE(Preferences::GetDefaultLocation().IsExisting());
}

TEST_F(StartUpTest, ToolsTheToolsLayerCannotMakeAreReportedNotInvented)
{
    // The registrar records each tool it is offered but turns one down. CreateTools must return
    // that identifier and still offer the others, hence 19 records with one reported missing.
    SetAppToolRegistrar([this](const AppToolEntry& tool) {
        m_tools.push_back(tool);
        return tool.id != VxEvents::FourCharCode("fAlg");
    });
    TesselApplication app;
    EXPECT_EQ(app.CreateTools(), std::vector<uint32_t>{VxEvents::FourCharCode("fAlg")});
    EXPECT_EQ(m_tools.size(), 19u);

    // With no registrar there is nobody to make a tool, so the result lists each of the 19 as
    // missing and does not pass for success.
    SetAppToolRegistrar(nullptr);
    EXPECT_EQ(app.CreateTools().size(), 19u) << "without the tools layer every tool is missing";
}

TEST(TIFFErrorText, IsCutAt500BytesBetweenCharacters)
{
    // FormatTIFFError takes a va_list, as a libtiff error handler receives it, so this variadic
    // wrapper is needed to call it with plain arguments. The result is turned back into bytes
    // because the limit counts bytes.
    auto format = [](const char* module, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        tstring text = AmbrelApplication::FormatTIFFError(module, fmt, args);
        va_end(args);
        return VxCharConverter::TStringToString(text);
    };
    // The module name goes in front with a colon, and a null or empty one is left out together
    // with its colon. A full stop and a newline close the text.
    EXPECT_EQ(format("TIFFReadDirectory", "Bad value %d", 7), "TIFFReadDirectory: Bad value 7.\n");
    EXPECT_EQ(format(nullptr, "no module"), "no module.\n");
    EXPECT_EQ(format("", "%s", "empty module"), "empty module.\n");

    std::string longText(700, 'x');
    // The limit covers the finished text: with 700 characters the closing full stop and newline
    // are cut off as well.
    EXPECT_EQ(format(nullptr, "%s", longText.c_str()), std::string(500, 'x'));

    // "é" is two bytes: with 499 bytes before it the limit falls inside it, so it goes whole.
    std::string accented = std::string(499, 'a') + "\xC3\xA9" + "tail";
    std::string cut = format(nullptr, "%s", accented.c_str());
    EXPECT_EQ(cut, std::string(499, 'a'));
    // A three-byte character ending exactly at the limit stays.
    std::string euro = std::string(497, 'b') + "\xE2\x82\xAC" + "more";
    EXPECT_EQ(format(nullptr, "%s", euro.c_str()), std::string(497, 'b') + "\xE2\x82\xAC");
}

// A stand-in for the Layers window, which its own layer builds.
class LayersStandIn : public ToolWindow
{
public:
    LayersStandIn() : ToolWindow(L"")
    {
        m_title = L"Layers";
        m_bounds = VxQDRect{0, 0, 100, 100};
    }
    // Needs no document, so its menu item is expected to be enabled from the start.
    bool CanBeVisible() override { return true; }
    // Being brought up to date is what opens this window; the check keeps a visible one from being
    // shown again.
    void UpdateToolWindowDisplay() override
    {
        if (!isVisible())
            Show();
    }
    VxRect<int> GetDefaultBounds() override { return VxRect<int>(800, 100, 900, 200); }
    // This virtual key code is the one that appears as F6 beside "Layers" in the expected menu.
    uint16_t GetVirtualKey() override { return 0x61; }
};

class StartUpWindowsTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which starts the application and with it the making of
        // the tool windows.
        TesselApplication::ms_makeLayersWindow = [] { return std::make_unique<LayersStandIn>(); };
        RunningAppTest::SetUp();
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the application goes first, while the factory it was started
        // with is still in place.
        RunningAppTest::TearDown();
        TesselApplication::ms_makeLayersWindow = nullptr;
    }

    struct Item
    {
        std::wstring text;
        std::wstring key;
        bool enabled;
    };
    // The tool-window items of the Window menu, in menu order, after enabling ran.
    std::vector<Item> WindowItems()
    {
        std::vector<Item> items;
        VxWidgets::Menu* menu = WindowManager::GetWindowMenuRef();
        if (!menu)
            return items;
        // Enabling is worked out on request, so without this call the items could show an outdated
        // state.
        menu->UpdateEnabling();
        // Menu positions count from 1 up to and including the item count. The command filter
        // leaves out items that do not belong to a tool window.
        for (uint16_t i = 1; i <= menu->CountItems(); ++i)
            if (menu->GetItemCommand(i) == WindowManager::kCmdToolWindowItem)
                items.push_back(
                    {menu->GetItemText(i), menu->GetItemShortcutText(i), menu->IsItemEnabled(i)});
        return items;
    }

    // Presses a plain function key in the application's window, as the keyboard would.
    void PressKey(Qt::Key key)
    {
        QWidget* widget = VxWidgets::WindowWidget(m_app->GetAppMenuWindow()->GetWinRef());
        // A failed ASSERT leaves just this helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_NE(widget, nullptr);
        widget->activateWindow();
        // Qt sends a ShortcutOverride before the key press of a real keyboard, giving the focused
        // widget the chance to claim the key, so both are sent in that order.
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &override);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        // Gives work that the key press put in the queue time to run before the test looks at the
        // windows.
        VxEvents::RunEventLoopFor(0.02);
    }
};

TEST_F(StartUpWindowsTest, TheToolWindowsOpenWithTheirWindowMenuItems)
{
    // Without a document only the windows that have something to show are up.
    const std::pair<ToolWindow*, bool> shown[] = {
        {m_app->GetPropertiesWindow(), true}, {m_app->GetToolPalette(), true},
        {m_app->GetInfoWindow(), true},       {m_app->GetLayersWindow(), true},
        {m_app->GetPlayerControls(), false},  {m_app->GetViewPointControls(), false},
        {m_app->GetTimelineWindow(), false},
    };
    for (const auto& [window, visible] : shown) {
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->isVisible(), visible)
            << VxCharConverter::TStringToString(window->GetTitle());
    }

    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Properties", L""},
        {L"Toolbar", L""},
        {L"Player Controls", L"F4"},
        {L"View Point Controls", L""},
        {L"Timeline", L"F5"},
        {L"Layers", L"F6"},
        {L"Lenticular Image Info", L"F7"}};
    std::vector<std::pair<std::wstring, std::wstring>> items;
    for (const Item& item : WindowItems())
        items.push_back({item.text, item.key});
    // Names, shortcuts and order are compared at once, so a missing, extra or moved item shows up
    // here.
    EXPECT_EQ(items, expected);
    for (const Item& item : WindowItems())
        EXPECT_EQ(item.enabled, item.text != L"Player Controls" && item.text != L"Timeline" &&
                                    item.text != L"View Point Controls")
            << VxCharConverter::TStringToString(item.text) << ": enabled while it can show";
}

// F7 is the shortcut the Window menu shows for the info window. The first press hides it, the
// update in between must respect that choice, and the second press brings it back.
TEST_F(StartUpWindowsTest, AWindowKeyHidesAndShowsItsWindowAndAHiddenWindowStaysHidden)
{
    LenticularImageInfoWnd* info = m_app->GetInfoWindow();
    ASSERT_TRUE(info->isVisible());
    PressKey(Qt::Key_F7);
    EXPECT_FALSE(info->isVisible());
    // What the user hid stays hidden when the windows are brought up to date.
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_FALSE(info->isVisible());
    PressKey(Qt::Key_F7);
    EXPECT_TRUE(info->isVisible());

    // F4 with no document window: the player has nothing to play and stays away.
    PressKey(Qt::Key_F4);
    EXPECT_FALSE(m_app->GetPlayerControls()->isVisible());
}

TEST_F(StartUpWindowsTest, HelpTagsShowAfterHalfASecond)
{
    // The delay is in milliseconds.
    EXPECT_EQ(VxWidgets::GetHelpTagDelay(), 500);
}

// The visibility of the application window depends on whether a document window exists, not on the
// latest one opened or closed. Two are opened for that reason: closing the first must change
// nothing, closing the last must bring the window back.
TEST_F(StartUpWindowsTest, TheApplicationWindowStandsAsideWhileDocumentWindowsAreOpen)
{
    AppMenuWindow* menuWindow = m_app->GetAppMenuWindow();
    ASSERT_TRUE(menuWindow->isVisible());
    TElementLink<LenticularImage> l1, l2;
    AddWindow(NewDocument(l1));
    EXPECT_FALSE(menuWindow->isVisible());
    AddWindow(NewDocument(l2));
    EXPECT_FALSE(menuWindow->isVisible());

    m_windows.erase(m_windows.begin());
    EXPECT_FALSE(menuWindow->isVisible()) << "one document window is still open";
    m_windows.clear();
    EXPECT_TRUE(menuWindow->isVisible()) << "the menus need a window again";
}

} // namespace
