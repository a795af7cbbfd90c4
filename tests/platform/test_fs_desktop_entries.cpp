// Installed applications read from desktop entries, and programs started from them.

#include "platform/fs/VxDesktopEntries.h"
#include "platform/fs/VxProgramStart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Private XDG data and config folders for one test; the environment is restored afterwards.
class XdgSandbox
{
public:
    XdgSandbox()
    {
        for (const char* name : kNames) {
            const char* v = getenv(name);
            m_saved.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
        std::string pattern = (fs::temp_directory_path() / "vx-apps-XXXXXX").string();
        m_root = mkdtemp(pattern.data());
        fs::create_directories(m_root + "/home/applications");
        fs::create_directories(m_root + "/system/applications");
        fs::create_directories(m_root + "/config");
        setenv("XDG_DATA_HOME", (m_root + "/home").c_str(), 1);
        setenv("XDG_DATA_DIRS", (m_root + "/system").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_root + "/etc").c_str(), 1);
    }
    ~XdgSandbox()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i])
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
        fs::remove_all(m_root);
    }
    const std::string& Root() const { return m_root; }
    void Write(const std::string& relative, const std::string& text) const
    {
        fs::create_directories(fs::path(m_root + "/" + relative).parent_path());
        std::ofstream(m_root + "/" + relative) << text;
    }
    void App(const std::string& where, const std::string& id, const std::string& mime) const
    {
        Write(where + "/applications/" + id, "[Desktop Entry]\nType=Application\nName=" + id +
                                                 "\nExec=prog-" + id + " %f\nMimeType=" + mime +
                                                 ";\n");
    }

private:
    static constexpr const char* kNames[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                             "XDG_CONFIG_DIRS"};
    std::vector<std::optional<std::string>> m_saved;
    std::string m_root;
};

std::vector<std::string> Ids(const std::vector<VxFs::DesktopEntry>& entries)
{
    std::vector<std::string> ids;
    for (const auto& entry : entries)
        ids.push_back(entry.id);
    return ids;
}

} // namespace

TEST(DesktopEntries, ParsesOnlyUsableApplications)
{
    struct Case
    {
        const char* text;
        bool usable;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Ed\nExec=ed %f\n", true},
        {"# comment\n[Other]\nName=X\n[Desktop Entry]\nName = Ed\nType=Application\nExec=ed\n",
         true},
        {"[Desktop Entry]\nType=Link\nName=Ed\nExec=ed\n", false},
        {"[Desktop Entry]\nType=Application\nName=Ed\nExec=ed\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nName=Ed\n", false},
        {"[Desktop Entry]\nType=Application\nExec=ed\n", false},
        {"[Desktop Entry]\nType=Application\nName=Ed\nExec=\"ed %f\n", false},
        {"[Desktop Entry]\nType=Application\nName=Ed\nExec=ed\nTryExec=/no/such/program\n", false},
        // Keys of another group do not count for the entry.
        {"[Desktop Action x]\nType=Application\nName=Ed\nExec=ed\n[Desktop Entry]\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VxFs::ParseDesktopEntry(c.text).has_value(), c.usable) << c.text;

    auto entry = VxFs::ParseDesktopEntry("[Desktop Entry]\nType=Application\nName=Photo\\sEd\n"
                                         "Name[de]=Foto\nExec=ed\nMimeType=image/tiff;image/png\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Photo Ed");
    EXPECT_EQ(entry->mimeTypes, (std::vector<std::string>{"image/tiff", "image/png"}));
}

TEST(DesktopEntries, ExecLinesBecomeArgumentVectors)
{
    const std::vector<std::string> files = {"/t/a b.tif", "/t/$(rm -rf ~);'x'.tif"};
    struct Case
    {
        const char* exec;
        std::vector<std::vector<std::string>> commands;
    };
    const Case cases[] = {
        {"ed %f", {{"ed", files[0]}, {"ed", files[1]}}},
        {"ed %u --x", {{"ed", files[0], "--x"}, {"ed", files[1], "--x"}}},
        {"ed %F", {{"ed", files[0], files[1]}}},
        {"ed -n %U", {{"ed", "-n", files[0], files[1]}}},
        {"ed", {{"ed", files[0], files[1]}}},
        {"\"/opt/my ed/bin\" --title=%c %i %k %F",
         {{"/opt/my ed/bin", "--title=Ed", "/e.desktop", files[0], files[1]}}},
        {"ed \"a \\\"q\\\" \\$x\" 100%% %d %F", {{"ed", "a \"q\" $x", "100%", files[0], files[1]}}},
        {"ed --file=%f", {{"ed", "--file=" + files[0]}, {"ed", "--file=" + files[1]}}},
        {"ed \"open", {}},
    };
    for (const Case& c : cases) {
        VxFs::DesktopEntry entry{"e.desktop", "/e.desktop", "Ed", c.exec, {}};
        EXPECT_EQ(VxFs::ExpandExec(entry, files), c.commands) << c.exec;
    }
}

TEST(DesktopEntries, MimeTypeEntriesInPreferenceOrder)
{
    XdgSandbox xdg;
    xdg.App("system", "gimpish.desktop", "image/tiff");
    xdg.App("system", "viewer.desktop", "image/tiff");
    xdg.App("system", "added.desktop", "image/png");
    xdg.App("system", "removed.desktop", "image/tiff");
    xdg.App("system", "kde/paint.desktop", "image/tiff");
    xdg.App("system", "png-only.desktop", "image/png");
    // The user's copy of an entry hides the system's, even when it no longer declares tiff.
    xdg.App("home", "viewer.desktop", "image/png");
    xdg.Write("config/mimeapps.list", "[Default Applications]\nimage/tiff=gone.desktop;"
                                      "kde-paint.desktop\n[Removed Associations]\n"
                                      "image/tiff=removed.desktop;\n");
    xdg.Write("system/applications/mimeapps.list", "[Added Associations]\n"
                                                   "image/tiff=added.desktop;removed.desktop\n");

    EXPECT_EQ(Ids(VxFs::EntriesForMimeType("image/tiff")),
              (std::vector<std::string>{"kde-paint.desktop", "added.desktop", "gimpish.desktop"}));
    auto paint = VxFs::FindDesktopEntry("kde-paint.desktop");
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->path, xdg.Root() + "/system/applications/kde/paint.desktop");
    EXPECT_FALSE(VxFs::FindDesktopEntry("gone.desktop"));
}

TEST(ProgramStart, RunsDetachedWithTheArgumentsWholeAndReportsFailures)
{
    XdgSandbox sandbox;
    const std::string out = sandbox.Root() + "/args";
    const std::string odd = "a b;$(touch " + sandbox.Root() + "/pwned)'\"*";
    std::string error;
    ASSERT_TRUE(VxFs::StartProgram({"/bin/sh", "-c",
                                    "printf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                                    out, odd, ""},
                                   &error))
        << error;
    for (int i = 0; i < 12000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::string line1, line2;
    std::getline(in, line1);
    std::getline(in, line2);
    EXPECT_EQ(line1, odd);
    EXPECT_EQ(line2, "");
    EXPECT_FALSE(fs::exists(sandbox.Root() + "/pwned"));

    const std::string script = sandbox.Root() + "/not-executable";
    std::ofstream(script) << "#!/bin/sh\n";
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{}, {"vx-no-such-program-here"}, {script}}) {
        error.clear();
        EXPECT_FALSE(VxFs::StartProgram(argv, &error));
        EXPECT_FALSE(error.empty());
    }
}
