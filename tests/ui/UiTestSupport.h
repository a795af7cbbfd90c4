#pragma once

// The window tests run under one QApplication on the offscreen platform, with their own
// resources folder (icons, descriptions), a fixed screen and preferences kept in memory.
// Exceptions shown through VxException::ShowException are recorded.

#include "foundation/CallbackFunctors.h"
#include "foundation/EventsTestSupport.h"
#include "platform/fs/VxResources.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxDescriptions.h"
#include "platform/widgets/VxMenus.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vxtest {

inline void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "vx_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* s_app = new QApplication(argc, argv);
    (void)s_app;
}

// The screen every window test sees: 1600 x 1000 with a 25-pixel panel on top.
inline VxWidgets::ScreenFacts TestScreen()
{
    VxWidgets::ScreenFacts facts;
    facts.depth = 24;
    facts.bounds = VxWidgets::Rect{0, 0, 1600, 1000};
    facts.available = VxWidgets::Rect{0, 25, 1600, 1000};
    return facts;
}

inline std::string TestResourceFolder()
{
    static std::string s_folder = [] {
        auto folder = std::filesystem::temp_directory_path() /
                      ("vx_ui_resources_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "icons");
        std::filesystem::create_directories(folder / "cursors");
        std::filesystem::create_directories(folder / "ui");
        QImage icon(24, 24, QImage::Format_RGBA8888);
        icon.fill(Qt::red);
        icon.save(QString::fromStdString((folder / "icons" / "Tst1.png").string()));
        QImage cursor(16, 16, QImage::Format_RGBA8888);
        cursor.fill(Qt::black);
        cursor.setText(QStringLiteral("HotSpot"), QStringLiteral("3,4"));
        cursor.save(QString::fromStdString((folder / "cursors" / "128.png").string()));
        return folder.string();
    }();
    return s_folder;
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A Window menu with the marker item, as the shipped description has it.
inline void LoadTestMenuBar()
{
    VxWidgets::MenuBar::Instance().Clear();
    auto window = std::make_unique<VxWidgets::Menu>(int16_t(134), L"Window");
    VxWidgets::MenuItemSpec minimize;
    minimize.text = L"Minimize";
    minimize.command = VxEvents::FourCharCode("mini");
    window->AppendItem(minimize);
    VxWidgets::MenuItemSpec marker;
    marker.separator = true;
    marker.command = VxWidgets::kHICommandWindowListSeparator;
    window->AppendItem(marker);
    VxWidgets::MenuBar::Instance().AddMenu(std::move(window));
}

// A command handler that counts the commands it processes.
struct CommandCounter : ProcessCommandBaseFunctor
{
    int* count;
    explicit CommandCounter(int* c) : count(c) {}
    VxEvents::OSStatus operator()(VxEvents::HICommand) override
    {
        ++*count;
        return VxEvents::kNoErr;
    }
};

class UiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureApplication();
        SetVxResourceFolder(TestResourceFolder());
        VxWidgets::SetScreenFactsProvider(&TestScreen);
        LoadTestMenuBar();
    }
    void TearDown() override
    {
        // Deletions still queued run now, while the objects' test is the one that made them.
        VxEvents::RunEventLoopFor(0.01);
        VxWidgets::MenuBar::Instance().Clear();
        VxWidgets::SetScreenFactsProvider(nullptr);
        SetVxResourceFolder("");
    }
    ShownExceptions m_shown;
};

} // namespace vxtest
