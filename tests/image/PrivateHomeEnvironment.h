#pragma once

// Set-up for test executables that touch colour profiles or user folders: before any test runs,
// HOME and the XDG folders point into a temporary folder of this process, and the profile
// manager's installed profiles come from an "icc" folder there (empty unless a subclass fills
// it), never from the machine. The folder is removed after the last test.

#include "image/VxColorProfileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace vxtest {

class PrivateHomeEnvironment : public ::testing::Environment
{
public:
    // prefix names the temporary folder, so that concurrent executables never share one.
    explicit PrivateHomeEnvironment(std::string prefix) : m_prefix(std::move(prefix)) {}

    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_root = fs::temp_directory_path() / (m_prefix + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "icc");
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
        FillProfileFolder(m_root / "icc");
        VxColorProfileManager::SetProfileFolders({(m_root / "icc").string()});
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

protected:
    // Puts the profiles that count as installed into folder.
    virtual void FillProfileFolder(const std::filesystem::path& /*folder*/) {}

private:
    std::string m_prefix;
    std::filesystem::path m_root;
};

} // namespace vxtest
