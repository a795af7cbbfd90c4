#include "platform/fs/VxResources.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex s_folderMutex;
std::string s_overrideFolder;

std::string DefaultResourceFolder()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path base;
    if (!ec && exe.has_parent_path())
        base = exe.parent_path();
    else {
        // Without /proc (a restricted sandbox) the working folder is the best guess.
        base = fs::current_path(ec);
        if (ec)
            base = "/";
    }
    return (base / "resources").string();
}

} // namespace

std::string VxResourceFolder()
{
    {
        std::lock_guard<std::mutex> lock(s_folderMutex);
        if (!s_overrideFolder.empty())
            return s_overrideFolder;
    }
    // The executable does not move while the process runs, so the answer is computed once.
    static const std::string s_defaultFolder = DefaultResourceFolder();
    return s_defaultFolder;
}

void SetVxResourceFolder(const std::string& path)
{
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::lock_guard<std::mutex> lock(s_folderMutex);
    s_overrideFolder = folder;
}
