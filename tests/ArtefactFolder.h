#pragma once

// Where tests keep the pictures they make for a person to look at: a folder under the system's
// temporary folder, made on first use. Never the checkout, which may be read-only.

#include <filesystem>
#include <string>

namespace vxtest {

inline std::filesystem::path ArtefactFolder()
{
    static const std::filesystem::path s_folder = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / "vx-test-artefacts";
        std::filesystem::create_directories(folder);
        return folder;
    }();
    return s_folder;
}

// The folder's path for a file name, as text for the picture writers.
inline std::string ArtefactPath(const std::string& name)
{
    return (ArtefactFolder() / name).string();
}

} // namespace vxtest
