// Before any test runs, HOME and the XDG folders point into a temporary folder and the profile
// manager reads no installed profiles from the machine.

#include "image/VxColorProfileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

class RenderingEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_root = fs::temp_directory_path() / ("vx-rendering-tests-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "icc");
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
        VxColorProfileManager::SetProfileFolders({(m_root / "icc").string()});
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

private:
    std::filesystem::path m_root;
};

::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new RenderingEnvironment);

} // namespace
