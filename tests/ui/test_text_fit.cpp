/*
 * Starts an Application on the project's own resources and checks the font and measured text of
 * the controls in the windows it builds. Both tests set the resource folder and the screen facts
 * provider first, run the Application inside an inner block, walk windows and then their controls,
 * and restore the two process-wide settings only after that block has destroyed the Application.
 */
#include "ShowcaseWindows.h"
#include "UiTestSupport.h"

#include "platform/widgets/VxWindows.h"
#include "ui/ProgressBarWnd.h"

#include <QApplication>
#include <QFont>
#include <QWidget>

using namespace vxtest;
using namespace VxWidgets;

namespace {

// With the shipped interface font, every text of every window built in code fits inside its
// control's rectangle.
TEST(TextFit, EveryControlTextFitsItsRectangle)
{
    EnsureApplication();
    SetVxResourceFolder(std::string(VX_PROJECT_SOURCE_DIR) + "/resources");
    SetScreenFactsProvider(&TestScreen);
    {
        Application app;
        app.Initialize();
        ASSERT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Sans"))
            << "the shipped font is the one measured";
        int checked = 0;
        for (MacWindow* window : BuildWindowsInCode()) {
            for (ControlRef control : GetWindowControls(window->GetWinRef())) {
                // Untitled controls have no text to measure, and they stay out of the count
                // checked at the end.
                if (GetControlTitle(control).empty())
                    continue;
                ++checked;
                Rect bounds = GetControlBounds(control);
                ControlTextFit fit = MeasureControlText(control);
                EXPECT_LE(fit.width, bounds.Width())
                    << "\"" << QString::fromStdWString(GetControlTitle(control)).toStdString()
                    << "\" in " << typeid(*window).name();
                // A text can pass the width check and still fail here, when it needs more lines
                // than its control has room for.
                EXPECT_LE(fit.lines, fit.room)
                    << "\"" << QString::fromStdWString(GetControlTitle(control)).toStdString()
                    << "\" in " << typeid(*window).name() << ": its lines are cut";
            }
        }
        // Windows by description that come with the framework.
        ProgressBarWnd progress;
        progress.Create();
        for (ControlRef control : GetWindowControls(progress.GetWinRef())) {
            if (GetControlTitle(control).empty())
                continue;
            ++checked;
            EXPECT_LE(MeasureControlText(control).width, GetControlBounds(control).Width())
                << "\"" << QString::fromStdWString(GetControlTitle(control)).toStdString()
                << "\" in the progress window";
        }
        // Guards against an empty pass: if the control lists came back empty, the loops would
        // succeed without measuring anything.
        EXPECT_GT(checked, 10);
        app.Close();
    }
    SetScreenFactsProvider(nullptr);
    SetVxResourceFolder("");
}

// A desktop's theme sets fonts of its own for some kinds of widget (KDE's for menus and tool
// buttons, for one); the shipped font still reaches every control.
TEST(TextFit, TheShippedFontWinsOverTheDesktopsFontsForKindsOfWidget)
{
    EnsureApplication();
    SetVxResourceFolder(std::string(VX_PROJECT_SOURCE_DIR) + "/resources");
    SetScreenFactsProvider(&TestScreen);
    QFont desktop(QStringLiteral("DejaVu Sans Mono"));
    desktop.setPixelSize(20);
    // A font set for a widget class takes precedence over the plain application font, so these are
    // in place before Initialize has to prevail over them.
    for (const char* kind : {"QPushButton", "QLabel", "QCheckBox", "QMenu"})
        QApplication::setFont(desktop, kind);
    {
        Application app;
        app.Initialize();
        for (MacWindow* window : BuildWindowsInCode())
            for (ControlRef control : GetWindowControls(window->GetWinRef())) {
                const QFont font = ControlWidget(control)->font();
                EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"))
                    << QString::fromStdWString(GetControlTitle(control)).toStdString();
                // pixelSize() is -1 for a font sized in points, so this asks only that the
                // desktop's 20 is gone.
                EXPECT_NE(font.pixelSize(), 20);
            }
        app.Close();
    }
    SetScreenFactsProvider(nullptr);
    SetVxResourceFolder("");
}

} // namespace
