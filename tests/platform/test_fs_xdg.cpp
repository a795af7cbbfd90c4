// Where the XDG conventions put the user's folders.

#include "platform/fs/VxXdgFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Puts an environment variable back as it was when the scope ends. An unset variable leaves the
// optional empty, and the destructor then unsets it again instead of leaving an empty string
// behind. The name is kept as a bare pointer, so it must outlive the object, as a string literal
// does.
class SavedEnv
{
public:
    explicit SavedEnv(const char* name) : m_name(name)
    {
        // The value is copied at once, because a later setenv may change or free the text getenv
        // points to.
        if (const char* v = getenv(name))
            m_value = v;
    }
    ~SavedEnv()
    {
        if (m_value)
            setenv(m_name, m_value->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_value;
};

TEST(XdgFolders, BaseFoldersFromTheEnvironmentOrUnderHome)
{
    SavedEnv home("HOME"), config("XDG_CONFIG_HOME"), cache("XDG_CACHE_HOME"),
        data("XDG_DATA_HOME");
    setenv("HOME", "/h/user/", 1);
    unsetenv("XDG_CONFIG_HOME");
    // An empty value and a relative one both count as not set, so the defaults under HOME are
    // expected below. HOME's trailing slash is dropped first, which gives /h/user/.cache without a
    // doubled slash.
    setenv("XDG_CACHE_HOME", "", 1);
    setenv("XDG_DATA_HOME", "not/absolute", 1);
    EXPECT_EQ(VxFs::HomeFolder(), "/h/user");
    EXPECT_EQ(VxFs::ConfigHome(), "/h/user/.config");
    EXPECT_EQ(VxFs::CacheHome(), "/h/user/.cache");
    EXPECT_EQ(VxFs::DataHome(), "/h/user/.local/share");

    setenv("XDG_CONFIG_HOME", "/x/conf/", 1);
    setenv("XDG_CACHE_HOME", "/x/cache", 1);
    setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(VxFs::ConfigHome(), "/x/conf");
    EXPECT_EQ(VxFs::CacheHome(), "/x/cache");
    EXPECT_EQ(VxFs::DataHome(), "/x/data");

    // Without a usable HOME, the password database names the home folder.
    setenv("HOME", "relative", 1);
    // The real folder depends on the account running the test, so only its shape is checked.
    EXPECT_FALSE(VxFs::HomeFolder().empty());
    EXPECT_EQ(VxFs::HomeFolder()[0], '/');
}

TEST(XdgFolders, UserDirsEntries)
{
    const std::string home = "/h/u";
    struct Case
    {
        const char* text;
        const char* desktop;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/h/u/Desktop"},
        {"  XDG_DESKTOP_DIR = \"$HOME/Bureau\"", "/h/u/Bureau"},
        {"XDG_DESKTOP_DIR=\"/data/desk/\"\n", "/data/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", "/h/u"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", "/h/u/My \"Desk\""},
        {"# XDG_DESKTOP_DIR=\"$HOME/commented\"\n", ""},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", ""}, // neither $HOME nor absolute
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/desk\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/unclosed\n", ""},
        {"XDG_DESKTOP_DIRECTORY=\"/other\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"/docs\"\n", ""},
        {"XDG_DESKTOP_DIR=\"/first\"\nXDG_DESKTOP_DIR=\"/second\"\n", "/second"},
    };
    // An empty expectation means the text holds no usable entry.
    for (const Case& c : cases)
        EXPECT_EQ(VxFs::ParseUserDirsEntry(c.text, "XDG_DESKTOP_DIR", home), c.desktop) << c.text;
}

} // namespace
