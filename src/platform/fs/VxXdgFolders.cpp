/*
 * Works out the user's folders from the environment, the password database and the text of
 * user-dirs.dirs. The base folders go through BaseFolder; the desktop and documents folders go
 * through UserDir, which finds its file by way of ConfigHome and hands the text to
 * ParseUserDirsEntry. Both fall back on HomeFolder. Nothing is cached, and an empty string is the
 * failure value passed up through each step.
 */
#include "platform/fs/VxXdgFolders.h"

#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace VxFs {

namespace {

// Stops at one character so that the root survives: "/home/u//" becomes "/home/u", "///" becomes
// "/".
std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A variable counts only when it holds an absolute path; an empty or relative value is as
// good as unset.
std::string AbsoluteEnv(const char* name)
{
    const char* value = getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::string();
    return WithoutTrailingSlashes(value);
}

std::string BaseFolder(const char* variable, const char* homeRelativeDefault)
{
    std::string folder = AbsoluteEnv(variable);
    if (!folder.empty())
        return folder;
    std::string home = HomeFolder();
    if (home.empty())
        return std::string();
    // A home of "/" is dropped before joining, giving "/.config" and not "//.config".
    return (home == "/" ? std::string() : home) + "/" + homeRelativeDefault;
}

std::string UserDir(const char* key, const char* homeRelativeFallback)
{
    std::string home = HomeFolder();
    if (home.empty())
        return std::string();
    std::string config = ConfigHome();
    if (!config.empty()) {
        // A file that cannot be opened is no error: the lookup goes on to the fallback, as it does
        // for a key without a usable entry.
        std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
        if (in) {
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            std::string entry = ParseUserDirsEntry(text, key, home);
            if (!entry.empty())
                return entry;
        }
    }
    if (homeRelativeFallback == nullptr)
        return home;
    return (home == "/" ? std::string() : home) + "/" + homeRelativeFallback;
}

} // namespace

std::string HomeFolder()
{
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a return of 0 with `found` null, so both are tested. pw_dir
    // points into `buffer` and must be copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::string();
    return WithoutTrailingSlashes(found->pw_dir);
}

std::string ConfigHome()
{
    return BaseFolder("XDG_CONFIG_HOME", ".config");
}

std::string CacheHome()
{
    return BaseFolder("XDG_CACHE_HOME", ".cache");
}

std::string DataHome()
{
    return BaseFolder("XDG_DATA_HOME", ".local/share");
}

std::string DesktopFolder()
{
    return UserDir("XDG_DESKTOP_DIR", "Desktop");
}

std::string DocumentsFolder()
{
    return UserDir("XDG_DOCUMENTS_DIR", nullptr);
}

std::string ParseUserDirsEntry(const std::string& fileText, const std::string& key,
                               const std::string& home)
{
    std::istringstream lines(fileText);
    std::string line;
    std::string result;
    // The last entry of a key wins, as the shell that the file is written for would have it.
    while (std::getline(lines, line)) {
        size_t i = line.find_first_not_of(" \t");
        // This matches only a prefix; a longer key is stopped below, where "=" must follow. A "#"
        // line fails here.
        if (i == std::string::npos || line.compare(i, key.size(), key) != 0)
            continue;
        i += key.size();
        i = line.find_first_not_of(" \t", i);
        if (i == std::string::npos || line[i] != '=')
            continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line[i] != '"')
            continue;
        ++i;
        std::string value;
        bool relative = false;
        if (line.compare(i, 5, "$HOME") == 0) {
            i += 5;
            relative = true;
        } else if (i >= line.size() || line[i] != '/')
            continue;
        bool closed = false;
        for (; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                closed = true;
                break;
            }
            // An escaped character is taken literally, so \" adds a quote to the value and does
            // not end it.
            if (c == '\\' && i + 1 < line.size())
                c = line[++i];
            value += c;
        }
        // An unclosed value is dropped and leaves an earlier result standing; text after the
        // closing quote is ignored.
        if (!closed)
            continue;
        if (relative) {
            // "$HOME" alone, or "$HOME/", names the home folder itself; "$HOMEx" is no entry.
            if (!value.empty() && value[0] != '/')
                continue;
            // With home "/home/u", "$HOME/Desk" gives "/home/u/Desk". With home "/", "$HOME" alone
            // gives an empty string, which is turned back into "/".
            value = (home == "/" ? std::string() : home) + value;
            if (value.empty())
                value.push_back('/');
        }
        result = WithoutTrailingSlashes(value);
    }
    return result;
}

} // namespace VxFs
