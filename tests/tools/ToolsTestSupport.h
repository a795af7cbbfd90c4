#pragma once

// Tools of the tests: a stand-in tool that records what the manager asks of it, the nineteen
// tools the application registers (as stand-ins), and a fixture with an application object
// over the shipped resources that ends the tool manager after every test.

#include "ui/UiTestSupport.h"

#include "foundation/tstring.h"
#include "platform/fs/VxResources.h"
#include "serialization/Preferences.h"
#include "tools/Tool.h"
#include "tools/ToolManager.h"
#include "ui/Application.h"
#include "ui/ControlsPanel.h"
#include "ui/VxPane.h"
#include "ui/WindowManager.h"

#include <memory>
#include <string>
#include <vector>

namespace vxtest {

struct ToolLog
{
    std::vector<std::string> calls;
    int destroyed = 0;
};

// Overrides note the call and then run the base class where there is something to run. The log is
// borrowed and must outlive the tool, because the destructor writes to it; a null log turns
// recording off.
class StandInTool : public Tool
{
public:
    // The array reference takes exactly four characters and the terminator. Id "hAnd" gives the
    // name "Tool hAnd" and log lines such as "hAnd activate".
    StandInTool(ToolLog* log, const char (&id)[5], uint32_t icon, long group, bool panel = false)
        : m_log(log), m_panel(panel)
    {
        m_toolID = VxEvents::FourCharCode(id);
        m_iconID = icon;
        m_paletteGroup = group;
        m_name = L"Tool ";
        for (int i = 0; i < 4; ++i)
            m_name += wchar_t(id[i]);
        m_tag = std::string(id, 4);
    }
    ~StandInTool() override
    {
        if (m_log)
            ++m_log->destroyed;
    }
    bool CanBeActivated() override { return activatable; }
    void Activate() override
    {
        // Noted before the base class runs, so this entry precedes whatever the base call causes
        // to be logged.
        Note("activate");
        Tool::Activate();
    }
    void Deactivate() override
    {
        Note("deactivate");
        Tool::Deactivate();
    }
    bool DoClick(const VxWidgets::Point&, VxPane*, bool contextual) override
    {
        Note(contextual ? "contextual click" : "click");
        // The answer is the test's choice, so both a click the tool uses up and one it passes on
        // can be played.
        return consumeClicks;
    }
    void NotifyChange() override {}
    void Regenerate() override { Note("regenerate"); }
    std::shared_ptr<ControlsPanel> CreatePropertiesPanel(UIContainer* container,
                                                         const VxRect<long>& bounds,
                                                         int32_t controlId) override
    {
        // A tool without a panel returns null and leaves panelId alone, so a panelId still at 0
        // shows that no panel was built.
        if (!m_panel)
            return nullptr;
        panelId = controlId;
        auto panel = std::make_shared<ControlsPanel>(container, bounds, controlId);
        panel->Create();
        return panel;
    }

    bool activatable = true;
    bool consumeClicks = true;
    int32_t panelId = 0;

private:
    void Note(const std::string& what)
    {
        if (m_log)
            m_log->calls.push_back(m_tag + " " + what);
    }
    ToolLog* m_log;
    bool m_panel;
    std::string m_tag;
};

struct ToolRow
{
    const char* id;
    uint32_t icon;
    long group;
    bool panel;
};

// The tools the application registers, in its order.
inline const std::vector<ToolRow>& ApplicationTools()
{
    static const std::vector<ToolRow> rows = {
        {"aRcb", 10020, 0, true},  {"hAnd", 10023, 0, false}, {"zmIN", 10008, 0, false},
        {"zmOT", 10009, 0, false}, {"lRot", 10010, 0, true},  {"mVrs", 10000, 0, true},
        {"oPct", 10043, 0, true},  {"PxSl", 10016, 4, true},  {"crsM", 10003, 2, true},
        {"fMbB", 10030, 2, true},  {"fAlg", 10025, 2, false}, {"adPx", 10032, 3, true},
        {"rmPx", 10031, 3, true},  {"nIfT", 10024, 3, true},  {"DpMv", 10036, 5, true},
        {"DpPl", 10035, 5, true},  {"DpRo", 10033, 5, true},  {"DpBr", 10037, 5, true},
        {"DpPP", 10034, 5, true},
    };
    return rows;
}

inline StandInTool* MakeStandIn(ToolLog* log, const ToolRow& row)
{
    // The row holds a pointer, but the constructor wants an array of five, so the characters are
    // copied over and terminated. The new tool belongs to the caller until it is handed on.
    char id[5] = {row.id[0], row.id[1], row.id[2], row.id[3], 0};
    return new StandInTool(log, id, row.icon, row.group, row.panel);
}

// A pane that only counts its refreshes.
class CountingPane : public VxPane
{
public:
    CountingPane() : VxPane(nullptr, 0, 0, 0) {}
    void RefreshPane() override { ++refreshes; }
    void RedrawPane() override { ++redraws; }
    int refreshes = 0;
    int redraws = 0;
};

// Gives each test its own application and window manager, with no preference features switched on.
// Derived fixtures call this SetUp first and this TearDown last.
class ToolsTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The resource folder is set before the application object is built, so that the shipped
        // resources can be found from then on.
        SetVxResourceFolder(VX_PROJECT_SOURCE_DIR "/resources");
        Preferences::GetInstance().m_features.RemoveAllFeatures();
        m_app = std::make_unique<Application>();
        m_windows = new WindowManager;
    }
    void TearDown() override
    {
        // The quit path's order: tools and panels first, then windows and the application.
        ToolManager::Shutdown();
        // Deleted by hand because the window manager is a plain pointer and has to go before the
        // application.
        delete m_windows;
        m_app.reset();
        // The key state set for testing outlives a test, so a Space left held is released here.
        VxWidgets::SetKeyDownForTesting(Qt::Key_Space, false);
        UiTest::TearDown();
    }
    std::unique_ptr<Application> m_app;
    WindowManager* m_windows = nullptr;
    ToolLog m_log;
};

} // namespace vxtest
