/*
 * Checks the application object from start-up to shutdown: how commands become enabled and
 * processed, how errors escaping start-up end a run, how requests from the desktop arrive as
 * events, and how icons load. A test subclass passes calls on to the real methods and keeps
 * records in public fields that the tests read afterwards. Tests either call Initialize and Close
 * themselves around direct checks, or let Run do both. A run that starts without error needs
 * something inside it to end the event loop: a zero-delay timer or the handler of an incoming
 * event.
 */
#include "TestWindows.h"
#include "UiTestSupport.h"

#include "foundation/VxCommandUI.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxApplication.h"
#include "ui/Application.h"
#include "ui/WindowManager.h"

#include <QKeyEvent>
#include <QTimer>

#include <stdexcept>

using namespace vxtest;
using VxEvents::FourCharCode;

namespace {

constexpr uint32_t kCmdQuit = FourCharCode("quit");
constexpr uint32_t kCmdClose = FourCharCode("clos");

// An application whose steps can fail on request and that counts its Close calls.
class TestApplication : public Application
{
public:
    void Initialize() override
    {
        Application::Initialize();
        if (m_throwInInitialize)
            m_throwInInitialize();
        // Queued rather than called, since the zero-delay timer fires when the event loop turns. A
        // thrower above leaves the method first, so no quit is queued then.
        if (m_quitAtOnce)
            QTimer::singleShot(0, [] { VxWidgets::QuitApplicationEventLoop(); });
    }
    void Close() override
    {
        ++m_closes;
        Application::Close();
    }
    VxEvents::OSStatus HandleAEEvents(const VxEvents::EventRef& event,
                                      const VxEvents::EventRef& reply) override
    {
        // Logged before any decision, so events the base does not handle are in the record too.
        m_appleEvents.push_back(event->GetKind());
        // The session request is refused while no loop runs, so it is queued to arrive during the
        // loop.
        if (m_logOutAtOnce && event->GetKind() == VxWidgets::kAEOpenApplication)
            QTimer::singleShot(0, [] { VxWidgets::HandleSessionCommitRequest(); });
        if (event->GetKind() == VxWidgets::kAEOpenDocuments)
            event->GetParameter(VxEvents::kParamDirectObject, VxWidgets::kTypeFileList, m_files);
        // Opening documents ends a run started with files. A quit request ends the loop only in
        // the logout test; elsewhere it is just logged and passed on.
        if (event->GetKind() == VxWidgets::kAEOpenDocuments ||
            (m_logOutAtOnce && event->GetKind() == VxWidgets::kAEQuitApplication))
            VxWidgets::QuitApplicationEventLoop();
        return Application::HandleAEEvents(event, reply);
    }

    // Empty means no failure: an empty std::function tests false.
    std::function<void()> m_throwInInitialize;
    bool m_quitAtOnce = false;
    bool m_logOutAtOnce = false;
    int m_closes = 0;
    std::vector<uint32_t> m_appleEvents;
    std::vector<std::wstring> m_files;
};

// A menu with the application's commands and one command nobody registers, for each default.
struct CommandMenu
{
    // Borrowed: the menu bar owns the menu once MakeCommandMenu has handed it over.
    VxWidgets::Menu* menu;
    uint16_t quit, close, on, off, plain;
};

CommandMenu MakeCommandMenu()
{
    auto menu = std::make_unique<VxWidgets::Menu>(int16_t(129), L"File");
    // The raw pointer is taken before the move below and stays good, because moving a unique_ptr
    // leaves the object where it is. The appends must also come before that move.
    CommandMenu m{menu.get(), 0, 0, 0, 0, 0};
    auto add = [&](const wchar_t* text, uint32_t command, int32_t defaultUI) {
        VxWidgets::MenuItemSpec spec;
        spec.text = text;
        spec.command = command;
        // 1 enables and 0 disables a command nobody registers; -1 gives no default, so the item
        // keeps its present state.
        spec.defaultUI = defaultUI;
        return menu->AppendItem(spec);
    };
    m.quit = add(L"Quit", kCmdQuit, -1);
    m.close = add(L"Close", kCmdClose, -1);
    m.on = add(L"On", FourCharCode("dfu1"), 1);
    m.off = add(L"Off", FourCharCode("dfu0"), 0);
    m.plain = add(L"Plain", FourCharCode("dfuN"), -1);
    VxWidgets::MenuBar::Instance().AddMenu(std::move(menu));
    return m;
}

class ApplicationTest : public UiTest
{};

TEST_F(ApplicationTest, MenuEnablingFollowsTheChain)
{
    TestApplication app;
    app.Initialize();
    CommandMenu m = MakeCommandMenu();
    // Start from the opposite of each expected state, so the walk must set every one.
    m.menu->SetItemEnabled(m.quit, false);
    m.menu->SetItemEnabled(m.close, true);
    m.menu->SetItemEnabled(m.on, false);
    m.menu->SetItemEnabled(m.off, true);
    m.menu->SetItemEnabled(m.plain, false);

    WindowLog log;
    auto* tool = new TestToolWindow(&log, L"Palette", VxRect<int>(10, 40, 110, 240));
    tool->Create();
    tool->Show();
    tool->Activate();
    m.menu->UpdateEnabling();
    EXPECT_TRUE(m.menu->IsItemEnabled(m.quit));
    EXPECT_FALSE(m.menu->IsItemEnabled(m.close)) << "only a tool window is open";
    EXPECT_TRUE(m.menu->IsItemEnabled(m.on));
    EXPECT_FALSE(m.menu->IsItemEnabled(m.off));
    EXPECT_FALSE(m.menu->IsItemEnabled(m.plain)) << "no default: the state stays";

    auto* doc = new TestDocWindow(&log);
    doc->Create();
    // The document window was not shown or activated, so it is made the active one by hand for the
    // walk to find.
    WindowManager::GetInstance()->SetActiveDocWindow(doc);
    m.menu->UpdateEnabling();
    EXPECT_TRUE(m.menu->IsItemEnabled(m.close));
    EXPECT_TRUE(m.menu->IsItemEnabled(m.quit));

    // A key before any menu opened runs the same walk.
    doc->Close();
    PumpUntil([&] { return log.deletions == 1; });
    // Qt sends ShortcutOverride ahead of the key press itself. It goes to the tool window, as the
    // document window is gone; Close was last seen enabled, so finding it disabled proves that the
    // walk ran.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(VxWidgets::WindowWidget(tool->GetWinRef()), &shortcut);
    EXPECT_FALSE(m.menu->IsItemEnabled(m.close));
    app.Close();
}

TEST_F(ApplicationTest, ADisabledCommandIsNeverProcessed)
{
    TestApplication app;
    app.Initialize();
    CommandMenu m = MakeCommandMenu();
    int processed = 0;
    // This command's default is 0, so an enabled item can only come from the registration. The
    // null third argument leaves it without an enabling callback, unlike Close below.
    app.RegisterCommand(FourCharCode("dfu0"), new CommandCounter(&processed), nullptr);
    app.RegisterCommand(
        kCmdClose, new CommandCounter(&processed),
        new SetCommandUIMethodFunctor<Application>(&app, &Application::CloseCmdUICB));
    m.menu->UpdateEnabling();
    // Registered with a process callback: enabled whatever the default says.
    EXPECT_TRUE(m.menu->IsItemEnabled(m.off));
    m.menu->ChooseItem(m.off);
    EXPECT_EQ(processed, 1);
    // Close without a document window is disabled; choosing it does nothing.
    EXPECT_FALSE(m.menu->IsItemEnabled(m.close));
    m.menu->ChooseItem(m.close);
    EXPECT_EQ(processed, 1);
    app.Close();
}

TEST_F(ApplicationTest, RunShowsEscapingErrorsAndAlwaysCloses)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        std::vector<int32_t> shown;
        int result;
    } cases[] = {
        {"user cancel", [] { throw ErrorException(L"test", USER_CANCELED_ERR); }, {}, 0},
        {"error",
         [] { throw ErrorException(L"test", CANT_OPEN_FILE_ERR); },
         {CANT_OPEN_FILE_ERR},
         1},
        {"foreign exception", [] { throw std::runtime_error("boom"); }, {MISC_ERR}, 1},
        {"no error", nullptr, {}, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so the ids shown by one case do not count towards the next.
        ShownExceptions shown;
        TestApplication app;
        app.m_throwInInitialize = c.thrower;
        // Takes effect only in the case without an error; the others throw before the timer is
        // set.
        app.m_quitAtOnce = true;
        EXPECT_EQ(app.Run(), c.result) << c.name;
        EXPECT_EQ(app.m_closes, 1) << c.name;
        EXPECT_EQ(shown.ids(), c.shown) << c.name;
        // Run has closed the application by the time it returns, and the window manager went with
        // it.
        EXPECT_EQ(app.GetWindowManager(), nullptr) << c.name;
    }
}

TEST_F(ApplicationTest, StartUpDeliversOpenThenTheFilesAndQuitReachesTheApplication)
{
    TestApplication app;
    // No quit flag is needed: handling the open-documents event ends the loop.
    EXPECT_EQ(app.Run({L"/tmp/a.ldoc", L"/tmp/b c.tif"}), 0);
    ASSERT_EQ(app.m_appleEvents.size(), 2u);
    EXPECT_EQ(app.m_appleEvents[0], VxWidgets::kAEOpenApplication);
    EXPECT_EQ(app.m_appleEvents[1], VxWidgets::kAEOpenDocuments);
    EXPECT_EQ(app.m_files, (std::vector<std::wstring>{L"/tmp/a.ldoc", L"/tmp/b c.tif"}));

    // The Quit command, which no handler takes, becomes the quit request.
    app.Initialize();
    VxEvents::HICommand quit;
    quit.commandID = kCmdQuit;
    // The log is read straight afterwards without running a loop, so the request must be delivered
    // within this call.
    VxEvents::ProcessCommand(quit);
    EXPECT_EQ(app.m_appleEvents.back(), VxWidgets::kAEQuitApplication);
    EXPECT_EQ(VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication),
              VxWidgets::kAEEventNotHandledErr)
        << "the base answers not handled for quit";
    app.Close();
}

TEST_F(ApplicationTest, DesktopLogoutBecomesTheQuitRequest)
{
    EXPECT_FALSE(VxWidgets::HandleSessionCommitRequest()) << "no loop runs";
    TestApplication app;
    // The open event queues the session request, which comes back as the quit event, whose handler
    // ends the loop. That gives exactly the two logged events.
    app.m_logOutAtOnce = true;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.m_appleEvents, (std::vector<uint32_t>{VxWidgets::kAEOpenApplication,
                                                        VxWidgets::kAEQuitApplication}));
    EXPECT_EQ(app.m_closes, 1);
    EXPECT_FALSE(VxWidgets::HandleSessionCommitRequest()) << "the loop has ended";
}

TEST_F(ApplicationTest, EditUpdateReachesTheFieldsWindowOnce)
{
    TestApplication app;
    app.Initialize();
    WindowLog log;
    auto* window = new TestDocWindow(&log);
    window->Create();
    VxWidgets::ControlRef field = nullptr;
    ASSERT_TRUE(
        window->CreateWinEditTextControl(VxRect<long>(10, 10, 200, 32), L"12", false, 5, &field));
    PostEditUpdate(field);
    PumpUntil([&] { return log.edits > 0; });
    // The first notice has arrived; a little more loop time would let a second one show up.
    VxEvents::RunEventLoopFor(0.02);
    EXPECT_EQ(log.edits, 1);
    app.Close();
}

// A field's last keys post their notice, then Return closes its dialog at once: the notice
// arrives after the field's window went and must not reach it.
TEST_F(ApplicationTest, AnEditUpdateOutlivingItsWindowIsDropped)
{
    TestApplication app;
    app.Initialize();
    WindowLog log;
    auto* window = new TestDocWindow(&log);
    window->Create();
    VxWidgets::ControlRef field = nullptr;
    ASSERT_TRUE(
        window->CreateWinEditTextControl(VxRect<long>(10, 10, 200, 32), L"1", false, 5, &field));
    PostEditUpdate(field);
    // Deleted while the notice is still queued; the loop below then gives it time to arrive.
    delete window;
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(log.edits, 0);
    app.Close();
}

TEST_F(ApplicationTest, AnIconIsLoadedOnce)
{
    TestApplication app;
    const uint32_t id = FourCharCode("Tst1");
    EXPECT_EQ(app.GetIconRegistry().GetIconRef(id), nullptr) << "looked up before registering";
    const VxIcon* first = app.AddAndRegisterIcon(id);
    // The second request must return the same pointer without raising the load count.
    const VxIcon* second = app.AddAndRegisterIcon(id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(app.GetIconRegistry().LoadCount(), 1);
    EXPECT_EQ(first->width, 24);
    EXPECT_EQ(app.AddAndRegisterIcon(FourCharCode("None")), nullptr);
    // An id that is not four letters or digits never names a file.
    EXPECT_EQ(app.AddAndRegisterIcon(FourCharCode("../x")), nullptr);
}

TEST_F(ApplicationTest, NoIconsFolderStopsConstruction)
{
    // Set before the object is built, because the check belongs to the constructor. The failed
    // construction must also leave no instance registered.
    SetVxResourceFolder("/nonexistent-vx-resources");
    try {
        TestApplication app;
        FAIL() << "constructed without resources";
    } catch (VxException& e) {
        EXPECT_EQ(e.GetMessageId(), MISC_ERR);
    }
    EXPECT_EQ(Application::GetInstance(), nullptr);
}

} // namespace
