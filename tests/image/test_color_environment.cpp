// Set-up shared by the colour tests of this executable: before any test runs, HOME and the
// XDG folders point into a temporary folder, and the profile manager's installed profiles
// come from a folder holding one profile of the tests' own, never from the machine.

#include "ColorTestUtil.h"
#include "image/VxColorProfileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

class ColorEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_root = fs::temp_directory_path() / ("vx-color-tests-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "icc");
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
        const std::vector<uint8_t> installed = ColorTest::DistinctRGB('I');
        std::ofstream(m_root / "icc" / "installed.icc", std::ios::binary)
            .write(reinterpret_cast<const char*>(installed.data()),
                   static_cast<std::streamsize>(installed.size()));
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

::testing::Environment* const s_colorEnvironment =
    ::testing::AddGlobalTestEnvironment(new ColorEnvironment);

} // namespace
