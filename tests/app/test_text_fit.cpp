// Every text of every window the program builds fits its control: the start-up windows with
// the panels of the real tools, the document and layering windows, and each dialog, measured
// in the shipped interface font.

#include "LayeringWindowSupport.h"

#include "app/AppPreferencesWnd.h"
#include "app/AppTools.h"
#include "app/DocumentSettingsDlg.h"
#include "app/ExternalEditor.h"
#include "app/ReopenDocumentsWnd.h"
#include "app/SplashScreenWnd.h"
#include "platform/widgets/VxWindows.h"
#include "tools/ModifySelectionDialogs.h"
#include "ui/ProgressBarWnd.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QWidget>

#include <set>
#include <sstream>

using namespace apptest;

namespace {

class TextFitTest : public LayeringTest
{
protected:
    void SetUp() override
    {
        // The real tools, so that their panels stand in the Properties window.
        m_makeTool = MakeAppTool;
        LayeringTest::SetUp();
        // The stand-ins the layering tests put in place of four of them give way again.
        for (const AppToolEntry& entry : g_appTools)
            if (entry.id == kHand || entry.id == kArcball || entry.id == kSeparationTool ||
                entry.id == kDepthTool)
                MakeAppTool(entry);
    }

    // A package as a crash leaves it, so that the reopen window has something to offer.
    void ListCrashedDocument()
    {
        TElementLink<LenticularImage> link;
        LenticularImage* document = NewDocument(link, m_root / "docs" / "Crashed.ldoc");
        ElementManager::GetInstance()->SaveElement(*document, false);
        ElementManager::GetInstance()->SaveElement(*document, true);
        const fs::path package = fs::path(document->GetPackage().GetPosixPath());
        const fs::path copy = m_root / "crash-copy";
        fs::copy(package, copy, fs::copy_options::recursive);
        link.UnLink();
        fs::remove_all(package);
        fs::rename(copy, package);
        FileList list;
        list.AddFile(FileLocation(package.wstring()));
        Preferences::GetInstance().SetFeatureValueT<FileList>(L"Pref_OpenDocuments", list);
    }
};

std::string Narrow(const tstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

TEST_F(TextFitTest, EveryTextOfEveryWindowFitsItsControl)
{
    ASSERT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Sans"))
        << "the shipped font is the one measured";

    // The document and layering windows, the latter in both its modes.
    MattingWindow* layering = OpenLayering();
    ASSERT_NE(layering, nullptr);
    Run(layering, "vuDF");

    // Each dialog, as its command builds it.
    LenticularImageSettingsWnd settings;
    settings.Create();
    settings.SetDocument(m_document);
    AppPreferencesWnd preferences;
    preferences.Create();
    VxFs::DesktopEntry editor;
    editor.id = "editor.desktop";
    editor.name = "Picture Editor";
    ExternalApplicationsDialogWnd editors({editor});
    editors.Create();
    ModifySelectionDialogWnd expand(ModifySelectionDialogWnd::kExpand);
    expand.Create();
    ModifySelectionDialogWnd contract(ModifySelectionDialogWnd::kContract);
    contract.Create();
    SetSmoothSizeDialogWnd smooth;
    smooth.Create();
    ProgressBarWnd progress;
    progress.Create();
    SplashScreenWnd about;
    about.Create();
    about.Show();
    ListCrashedDocument();
    auto* reopen = new UnsavedDocsWnd(); // it frees itself when it closes
    reopen->Create();
    ASSERT_TRUE(reopen->isVisible()) << "the crashed document is offered";

    std::set<std::string> seen;
    int checked = 0;
    for (VxWidgets::WindowRef window : VxWidgets::AllWindows()) {
        const std::string title = Narrow(VxWidgets::GetWindowTitle(window));
        for (VxWidgets::ControlRef control : VxWidgets::GetWindowControls(window)) {
            const tstring text = VxWidgets::GetControlTitle(control);
            if (text.empty())
                continue;
            ++checked;
            const VxWidgets::Rect bounds = VxWidgets::GetControlBounds(control);
            const VxWidgets::ControlTextFit fit = VxWidgets::MeasureControlText(control);
            std::ostringstream what;
            what << "\"" << Narrow(text) << "\" in \"" << title << "\" (" << bounds.Width() << " x "
                 << bounds.Height() << " at "
                 << VxWidgets::ControlWidget(control)->font().pixelSize() << " px)";
            if (!seen.insert(what.str()).second)
                continue;
            EXPECT_LE(fit.width, bounds.Width()) << what.str();
            EXPECT_LE(fit.lines, fit.room) << what.str() << ": its lines are cut";
        }
    }
    EXPECT_GT(checked, 100);
    reopen->Close();
}

// The two windows whose texts were cut, photographed on a real X server: run by
// scripts/xvfb-text-fit.sh, which sets VX_TEXT_FIT_SHOTS to the folder of the pictures (and
// runs the test above there too, in the font engine of X); skipped otherwise.
TEST_F(TextFitTest, DocumentSettingsAndUnsavedDocumentsOnScreen)
{
    const char* out = std::getenv("VX_TEXT_FIT_SHOTS");
    if (!out || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server and VX_TEXT_FIT_SHOTS";
    auto shoot = [out](MacWindow& window, const std::string& name) {
        VxEvents::RunEventLoopFor(0.5);
        const VxWidgets::Rect frame = window.GetWindowBounds(VxWidgets::kWindowStructureRgn);
        QProcess shot;
        shot.start(QStringLiteral("import"),
                   {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                    QStringLiteral("%1x%2+%3+%4")
                        .arg(frame.Width())
                        .arg(frame.Height())
                        .arg(frame.left)
                        .arg(frame.top),
                    QString::fromStdString(std::string(out) + "/" + name)});
        return shot.waitForFinished(20000) && shot.exitCode() == 0;
    };
    TElementLink<LenticularImage> link;
    LenticularImage* document = NewDocument(link);
    document->SetDimensions(8, 10, 0.5);
    LenticularImageSettingsWnd settings;
    settings.Create();
    settings.SetDocument(document);
    settings.Show();
    EXPECT_TRUE(shoot(settings, "document-settings-xvfb.png"));
    settings.Hide();
    ListCrashedDocument();
    auto* reopen = new UnsavedDocsWnd(); // it frees itself when it closes
    reopen->Create();
    ASSERT_TRUE(reopen->isVisible());
    EXPECT_TRUE(shoot(*reopen, "unsaved-documents-xvfb.png"));
    reopen->Close();
    link.UnLink();
}

} // namespace
