/*
 * Shows real dialogs on an X server, operates them and saves screenshots of them. Dialog calls
 * block the main thread, so each test first registers a callback with WhenDialogOpens, which acts
 * once the dialog is up and returns false to be tried again. The progress test adds a worker
 * thread that runs the operation while the main thread stays in the modal loop; the two coordinate
 * through atomics. Global UI services, the current progress display and the resource folder are
 * set at the start and reset at the end.
 */
#include "DialogTestSupport.h"
#include "TaskThread.h"
#include "UiTestSupport.h"

#include "foundation/VxExtensionList.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxThread.h"
#include "ui/NavDialog.h"
#include "ui/ProgressBarWnd.h"
#include "ui/UIServicesMac.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>

#include <atomic>
#include <thread>

#include <cstdlib>
#include <filesystem>

using namespace vxtest;
namespace fs = std::filesystem;

namespace {

// Captures the whole screen with the external import program. It blocks without processing events,
// so callers run the event loop beforehand to let the dialog paint. A missing program, a timeout
// after 20 seconds or a nonzero exit code gives false.
bool Screenshot(const std::string& path)
{
    QProcess shot;
    shot.start(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"), QString::fromStdString(path)});
    return shot.waitForFinished(20000) && shot.exitCode() == 0;
}

// Real dialogs on an X server: run by scripts/xvfb-dialogs.sh, which sets VX_DIALOGS_OUT to
// the folder of the screenshots; skipped otherwise.
TEST(XvfbDialogs, AnAlertAndTheFileDialogOnScreen)
{
    const char* out = std::getenv("VX_DIALOGS_OUT");
    if (!out)
        GTEST_SKIP() << "run through scripts/xvfb-dialogs.sh";
    EnsureApplication();
    // Another Qt platform, such as offscreen, would put nothing on the X server to capture.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    UIServices::SetUIServices(new UIServicesMac);

    bool alertShot = false;
    // Registered before the alert is opened, because the call that opens it does not return until
    // a button has been clicked.
    WhenDialogOpens([&]() {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return false;
        VxEvents::RunEventLoopFor(0.5);
        alertShot = Screenshot(std::string(out) + "/alert-xvfb.png");
        // Clicking button 2 ends the alert, and the call below must translate it to No.
        VxWidgets::ClickAlertButton(2);
        return true;
    });
    EXPECT_EQ(UIServices::GetUIServices()->_YesNoCancelDlg(
                  L"Save changes to \"<b>picture</b>.ldoc\" before closing?",
                  L"Your changes are lost if you don't save them."),
              YesNoCancelAnswer::No);
    EXPECT_TRUE(alertShot);

    // The process id in the name keeps simultaneous runs out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("vx_xvfb_nav_" + std::to_string(getpid()));
    // The document is a directory with content of its own. The dialog must let it be chosen like a
    // file instead of opening it as a folder.
    fs::create_directories(folder / "Holiday.ldoc" / "Contents");
    fs::create_directories(folder / "Pictures");
    WriteFile((folder / "beach.tif").string(), "x");
    WriteFile((folder / "notes.txt").string(), "x");
    // The extension list ends with an empty string and the type list below with an entry of zero
    // and null pointers; neither carries a count.
    static const tstring docExt[] = {L"ldoc", L""};
    static const PopupTypeAndExtensions docs[] = {{10098, nullptr, docExt}, {0, nullptr, nullptr}};
    bool dialogShot = false;
    WhenDialogOpens([&]() {
        if (!VxWidgets::FileDialogDriver::IsOpen())
            return false;
        VxWidgets::FileDialogDriver::ListedNames();
        VxEvents::RunEventLoopFor(0.8);
        dialogShot = Screenshot(std::string(out) + "/file-dialog-xvfb.png");
        // The folder is read in the background: until the name is listed, try again.
        if (!VxWidgets::FileDialogDriver::Activate(L"Holiday.ldoc"))
            return false;
        return true;
    });
    NavDialog open(1001, nullptr);
    open.SetTypesAndExtensions(docs, 0);
    const tstring start = folder.wstring();
    open.SetStartingDir(&start);
    EXPECT_EQ(open.DoModal(NavDialog::GET_FILE, 0, 0, nullptr, nullptr, nullptr),
              NavDialog::kNavUserActionOpen);
    ASSERT_EQ(open.GetChosenPaths().size(), 1u);
    EXPECT_EQ(open.GetChosenPaths()[0], (folder / "Holiday.ldoc").wstring());
    EXPECT_TRUE(dialogShot);
    fs::remove_all(folder);
    UIServices::SetUIServices(nullptr);
}

// The progress window on screen, and a real click during the hidden first phase of an
// operation, which must wait until the operation is over.
TEST(XvfbDialogs, TheProgressWindowAndInputHeldWhileHidden)
{
    const char* out = std::getenv("VX_DIALOGS_OUT");
    if (!out)
        GTEST_SKIP() << "run through scripts/xvfb-dialogs.sh";
    EnsureApplication();
    SetVxResourceFolder(std::string(VX_PROJECT_SOURCE_DIR) + "/resources");
    auto window = std::make_shared<ProgressBarWnd>();
    window->Create();
    window->SetTimings(1.0, 0.05);
    ProgressDisplay::ms_curDisplay = window;

    VxWidgets::WindowRef other = VxWidgets::CreateNewWindow(
        VxWidgets::kDocumentWindowClass, 0, VxWidgets::Rect{100, 600, 300, 700}, nullptr);
    VxWidgets::ShowWindow(other);
    VxWidgets::ControlSpec spec;
    spec.kind = VxWidgets::kControlPushButton;
    spec.bounds = VxWidgets::Rect{10, 10, 150, 40};
    spec.title = L"Another edit";
    VxWidgets::ControlRef button = VxWidgets::CreateControl(other, spec);
    // Raised by the button's signal and read by the worker thread, hence atomic.
    std::atomic<int> clicks{0};
    QObject::connect(static_cast<QPushButton*>(VxWidgets::ControlWidget(button)),
                     &QPushButton::clicked, [&]() { ++clicks; });
    VxEvents::RunEventLoopFor(0.5);
    // The button is 140 by 30, so its centre is 70, 15. It is converted to screen coordinates for
    // xdotool here, on the main thread, because widgets must not be used from the worker.
    const QPoint centre = VxWidgets::ControlWidget(button)->mapToGlobal(QPoint(70, 15));

    // The start value of -1 separates a worker that never got as far as recording from one that
    // counted no clicks.
    std::atomic<int> clicksWhileHidden{-1};
    std::atomic<bool> shotTaken{false};
    bool shot = false;
    WhenDialogOpens([&]() {
        if (!window->IsShown())
            return false;
        VxEvents::RunEventLoopFor(0.4);
        shot = Screenshot(std::string(out) + "/progress-xvfb.png");
        shotTaken = true;
        return true;
    });
    // The order matters: the click is made after Start but before the progress update, while the
    // progress window is expected to be still hidden.
    TaskThread thread([&]() {
        ProgressUpdater task;
        task.SetMessage(L"Fine matting");
        task.Start(L"matting", 1.0, false, false);
        QProcess click;
        click.start(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(centre.x()),
                     QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
        click.waitForFinished(10000);
        // xdotool has ended, but its click may still be on the way through the X server. Without
        // this pause a count of 0 could simply mean that it had not arrived.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clicksWhileHidden = clicks.load();
        task.UpdateProgress(42.57, true);
        // Keeps the operation running until the screenshot exists, since ending it earlier could
        // take the window away. The limit of 5000 rounds of at least a millisecond stops a missing
        // screenshot from hanging the test.
        for (int i = 0; i < 5000 && !shotTaken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        task.End();
    });
    thread.Start();
    // Keeps the main thread handling events while the worker runs, which the screenshot callback
    // depends on.
    ProgressDisplay::RunModal(thread);
    thread.WaitForEnd();
    // Gives the held click time to reach the button, so the total becomes 1 although the count
    // during the hidden phase was 0.
    VxEvents::RunEventLoopFor(0.3);
    EXPECT_TRUE(shot);
    EXPECT_EQ(clicksWhileHidden.load(), 0);
    EXPECT_EQ(clicks.load(), 1) << "the held click arrives after the operation";
    VxWidgets::DisposeWindow(other);
    ProgressDisplay::ms_curDisplay.reset();
    SetVxResourceFolder("");
}

} // namespace
