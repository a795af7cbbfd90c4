#include "ShowcaseWindows.h"
#include "UiTestSupport.h"

#include "platform/widgets/VxDescriptions.h"
#include "platform/widgets/VxWindows.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>

#include <cstdlib>

using namespace vxtest;
using namespace VxWidgets;

namespace {

// Real windows on an X server: run by scripts/xvfb-screenshot.sh, which sets VX_SHOWCASE_OUT
// to the screenshot's path; skipped otherwise.
TEST(XvfbShowcase, RealWindowsKeepTheirGeometryAndMenuState)
{
    const char* out = std::getenv("VX_SHOWCASE_OUT");
    if (!out)
        GTEST_SKIP() << "run through scripts/xvfb-screenshot.sh";
    EnsureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const std::string resources = std::string(VX_PROJECT_SOURCE_DIR) + "/resources";
    SetVxResourceFolder(resources);
    MenuBar::Instance().Clear();
    ASSERT_EQ(LoadMenuBarDescription(resources + "/ui/mainNoExp.xml", L"MenuBar"), 0);
    ASSERT_EQ(LoadMenuDescription(resources + "/ui/mainNoExp.xml", L"UnitsTypesMenu"), 0);

    Application app;
    app.Initialize();
    std::vector<MacWindow*> windows = BuildWindowsInCode();
    auto* doc = static_cast<DocWindow*>(windows[0]);
    AttachMenuBar(doc->GetWinRef());
    doc->UpdateWindowTitle();
    doc->SetModified(true);
    for (MacWindow* w : windows)
        w->Show();
    PumpUntil([&] { return IsWindowVisible(doc->GetWinRef()); });
    VxEvents::RunEventLoopFor(0.5);

    // Control rectangles on screen, as asked.
    EXPECT_EQ(GetControlBounds(doc->GetWinControlByID(11)), (Rect{100, 68, 170, 90}));
    EXPECT_EQ(GetControlBounds(windows[1]->GetWinControlByID(21)), (Rect{42, 12, 74, 44}));
    EXPECT_EQ(doc->GetWindowBounds(kWindowContentRgn).Width(), 700);
    EXPECT_EQ(doc->GetWindowBounds(kWindowContentRgn).Height(), 460);

    // The Window menu: the two tool windows' items above the marker, enabled as the state says.
    Menu* menu = WindowManager::GetWindowMenuRef();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->CountItems(), 3);
    EXPECT_EQ(menu->GetItemText(1), L"Player Controls");
    EXPECT_EQ(menu->GetItemShortcutText(1), L"F4");
    EXPECT_EQ(menu->GetItemText(2), L"Lenticular Image Info");
    EXPECT_EQ(menu->GetItemShortcutText(2), L"F7");
    menu->UpdateEnabling();
    EXPECT_FALSE(menu->IsItemEnabled(1)) << "no document window is active yet";
    EXPECT_TRUE(menu->IsItemEnabled(2));
    app.GetWindowManager()->SetActiveDocWindow(doc);
    menu->UpdateEnabling();
    EXPECT_TRUE(menu->IsItemEnabled(1));
    EXPECT_TRUE(menu->IsItemChecked(1));

    // A real move of the info window, ended 12 pixels from the screen's right edge, snaps to
    // the edge once the move has settled.
    QWidget* info = WindowWidget(windows[2]->GetWinRef());
    QProcess move;
    move.start(QStringLiteral("xdotool"),
               {QStringLiteral("windowmove"), QString::number(info->winId()),
                QString::number(1600 - 240 - 12), QStringLiteral("500")});
    EXPECT_TRUE(move.waitForFinished(10000));
    EXPECT_TRUE(PumpUntil(
        [&] { return windows[2]->GetWindowBounds(kWindowContentRgn).right == 1600; }, 3.0))
        << windows[2]->GetWindowBounds(kWindowContentRgn).right;
    EXPECT_EQ(windows[2]->GetWindowBounds(kWindowContentRgn).Width(), 240);

    // The program's own move is no drag: the window stays where it was put.
    MoveWindowStructure(windows[2]->GetWinRef(), 1600 - 240 - 12, 600);
    VxEvents::RunEventLoopFor(0.6);
    EXPECT_EQ(windows[2]->GetWindowBounds(kWindowContentRgn).right, 1600 - 12);

    // The menu open over the document window, then the picture.
    Rect content = doc->GetWindowBounds(kWindowContentRgn);
    menu->GetQMenu()->popup(QPoint(content.left + 40, content.top));
    VxEvents::RunEventLoopFor(0.8);
    QProcess shot;
    shot.start(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(out)});
    EXPECT_TRUE(shot.waitForFinished(20000));
    EXPECT_EQ(shot.exitCode(), 0);
    menu->GetQMenu()->hide();
    app.Close();
    MenuBar::Instance().Clear();
    SetVxResourceFolder("");
}

} // namespace
