#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/VxExtensionList.h"
#include "ui/NavDialog.h"
#include "ui/UIServicesMac.h"

#include <QGuiApplication>
#include <QProcess>

#include <cstdlib>
#include <filesystem>

using namespace vxtest;
namespace fs = std::filesystem;

namespace {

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
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    UIServices::SetUIServices(new UIServicesMac);

    bool alertShot = false;
    WhenDialogOpens([&]() {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return false;
        VxEvents::RunEventLoopFor(0.5);
        alertShot = Screenshot(std::string(out) + "/alert-xvfb.png");
        VxWidgets::ClickAlertButton(2);
        return true;
    });
    EXPECT_EQ(UIServices::GetUIServices()->_YesNoCancelDlg(
                  L"Save changes to \"<b>picture</b>.ldoc\" before closing?",
                  L"Your changes are lost if you don't save them."),
              YesNoCancelAnswer::No);
    EXPECT_TRUE(alertShot);

    const fs::path folder = fs::temp_directory_path() / ("vx_xvfb_nav_" + std::to_string(getpid()));
    fs::create_directories(folder / "Holiday.ldoc" / "Contents");
    fs::create_directories(folder / "Pictures");
    WriteFile((folder / "beach.tif").string(), "x");
    WriteFile((folder / "notes.txt").string(), "x");
    static const tstring docExt[] = {L"ldoc", L""};
    static const PopupTypeAndExtensions docs[] = {{10098, nullptr, docExt}, {0, nullptr, nullptr}};
    bool dialogShot = false;
    WhenDialogOpens([&]() {
        if (!VxWidgets::FileDialogDriver::IsOpen())
            return false;
        VxWidgets::FileDialogDriver::ListedNames();
        VxEvents::RunEventLoopFor(0.8);
        dialogShot = Screenshot(std::string(out) + "/file-dialog-xvfb.png");
        VxWidgets::FileDialogDriver::Activate(L"Holiday.ldoc");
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

} // namespace
