#pragma once

// A private temporary folder per test, with HOME and the XDG folders pointing into it, so
// that no test reads or writes the real home folder.

#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "platform/fs/VxFileTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vxtest {

inline tstring T(const std::string& utf8)
{
    return VxCharConverter::StringToTString(utf8);
}

class ScopedEnv
{
public:
    explicit ScopedEnv(const char* name) : m_name(name)
    {
        if (const char* value = getenv(name))
            m_saved = value;
    }
    ~ScopedEnv()
    {
        if (m_saved)
            setenv(m_name.c_str(), m_saved->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    void Set(const std::string& value) const { setenv(m_name.c_str(), value.c_str(), 1); }
    void Unset() const { unsetenv(m_name.c_str()); }

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/vx-files-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_home = m_root + "/home";
        ASSERT_EQ(mkdir(m_home.c_str(), 0700), 0);
        m_home_.Set(m_home);
        m_config.Set(m_home + "/config");
        m_cache.Set(m_home + "/cache");
        m_data.Set(m_home + "/data");
    }

    void TearDown() override
    {
        // Releases this process's lock on the scratch folder of this test's cache folder.
        FileLocation::DeleteVxTemporaryDirectory();
        VxFs::RemoveTree(m_root);
    }

    // UTF-8 path below the test folder, and the same as a location.
    std::string P(const std::string& relative) const { return m_root + "/" + relative; }
    FileLocation L(const std::string& relative) const
    {
        return FileLocation(VxCharConverter::StringToTString(P(relative)));
    }

    static void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        ASSERT_TRUE(out.good()) << path;
    }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static bool Present(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    static void MakeDir(const std::string& path)
    {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    }
    static void Link(const std::string& target, const std::string& path)
    {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    std::string m_root;
    std::string m_home;
    ScopedEnv m_home_{"HOME"};
    ScopedEnv m_config{"XDG_CONFIG_HOME"};
    ScopedEnv m_cache{"XDG_CACHE_HOME"};
    ScopedEnv m_data{"XDG_DATA_HOME"};
};

// Runs `call`, expecting an ErrorException with `msgId`; returns the exception's parameter
// `name` ("" when no exception came).
template <class Call>
tstring ExpectError(Call call, int msgId, const wchar_t* name)
{
    try {
        call();
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), msgId);
        EXPECT_EQ(e.GetSeverity(), VxException::kError);
        // Bracketed: a parameter whose text is empty would otherwise give back the input.
        tstring text = e.GetParams().Parse(tstring(L"[#") + name + L"]");
        return text.substr(1, text.size() - 2);
    }
    ADD_FAILURE() << "no exception, expected message id " << msgId;
    return tstring();
}

} // namespace vxtest
