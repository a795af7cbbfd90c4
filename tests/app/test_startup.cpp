#include "AppTestSupport.h"

#include "foundation/VxMessageIds.h"

#include <cstdarg>
#include <set>

using namespace apptest;

namespace {

class StartUpTest : public AppTest
{
protected:
    // Runs the application; the loop, once it runs, is asked to quit at once.
    int RunApp(bool* loopStarted)
    {
        *loopStarted = false;
        TesselApplication::ms_onEventLoopStarted = [loopStarted] {
            *loopStarted = true;
            VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication);
        };
        TesselApplication app;
        return app.Run();
    }
};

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
    ASSERT_EQ(m_tools.size(), 19u);
    for (size_t i = 0; i < 19; ++i) {
        uint32_t id = m_tools[i].id;
        std::string code{char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
        EXPECT_EQ(code, order[i]) << i;
        EXPECT_EQ(m_tools[i].withPanel, withoutPanel.count(code) == 0) << code;
    }
    // The preferences are written at quit.
    EXPECT_TRUE(Preferences::GetDefaultLocation().IsExisting());
}

TEST_F(StartUpTest, ToolsTheToolsLayerCannotMakeAreReportedNotInvented)
{
    SetAppToolRegistrar([this](const AppToolEntry& tool) {
        m_tools.push_back(tool);
        return tool.id != VxEvents::FourCharCode("fAlg");
    });
    TesselApplication app;
    EXPECT_EQ(app.CreateTools(), std::vector<uint32_t>{VxEvents::FourCharCode("fAlg")});
    EXPECT_EQ(m_tools.size(), 19u);

    SetAppToolRegistrar(nullptr);
    EXPECT_EQ(app.CreateTools().size(), 19u) << "without the tools layer every tool is missing";
}

TEST(TIFFErrorText, IsCutAt500BytesBetweenCharacters)
{
    auto format = [](const char* module, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        tstring text = AmbrelApplication::FormatTIFFError(module, fmt, args);
        va_end(args);
        return VxCharConverter::TStringToString(text);
    };
    EXPECT_EQ(format("TIFFReadDirectory", "Bad value %d", 7), "TIFFReadDirectory: Bad value 7.\n");
    EXPECT_EQ(format(nullptr, "no module"), "no module.\n");
    EXPECT_EQ(format("", "%s", "empty module"), "empty module.\n");

    std::string longText(700, 'x');
    EXPECT_EQ(format(nullptr, "%s", longText.c_str()), std::string(500, 'x'));

    // "é" is two bytes: with 499 bytes before it the limit falls inside it, so it goes whole.
    std::string accented = std::string(499, 'a') + "\xC3\xA9" + "tail";
    std::string cut = format(nullptr, "%s", accented.c_str());
    EXPECT_EQ(cut, std::string(499, 'a'));
    // A three-byte character ending exactly at the limit stays.
    std::string euro = std::string(497, 'b') + "\xE2\x82\xAC" + "more";
    EXPECT_EQ(format(nullptr, "%s", euro.c_str()), std::string(497, 'b') + "\xE2\x82\xAC");
}

} // namespace
