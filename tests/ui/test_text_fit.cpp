#include "ShowcaseWindows.h"
#include "UiTestSupport.h"

#include "platform/widgets/VxWindows.h"
#include "ui/ProgressBarWnd.h"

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
                if (GetControlTitle(control).empty())
                    continue;
                ++checked;
                Rect bounds = GetControlBounds(control);
                EXPECT_LE(GetControlTextWidth(control), bounds.Width())
                    << "\"" << QString::fromStdWString(GetControlTitle(control)).toStdString()
                    << "\" in " << typeid(*window).name();
            }
        }
        // Windows by description that come with the framework.
        ProgressBarWnd progress;
        progress.Create();
        for (ControlRef control : GetWindowControls(progress.GetWinRef())) {
            if (GetControlTitle(control).empty())
                continue;
            ++checked;
            EXPECT_LE(GetControlTextWidth(control), GetControlBounds(control).Width())
                << "\"" << QString::fromStdWString(GetControlTitle(control)).toStdString()
                << "\" in the progress window";
        }
        EXPECT_GT(checked, 10);
        app.Close();
    }
    SetScreenFactsProvider(nullptr);
    SetVxResourceFolder("");
}

} // namespace
