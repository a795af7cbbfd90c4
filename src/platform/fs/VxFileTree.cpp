#include "platform/fs/VxFileTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace VxFs {

namespace {

int RemoveEntryAt(int dirFd, const char* name);

bool IsDotOrDotDot(const char* name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// Unlinking a non-directory; an entry already gone counts as removed.
int UnlinkAt(int dirFd, const char* name, int flags)
{
    if (unlinkat(dirFd, name, flags) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

int RemoveEntryAt(int dirFd, const char* name)
{
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return UnlinkAt(dirFd, name, 0);

    int sub = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
        // Replaced by a link or a file since the stat: remove whatever is there now, as an
        // entry of its own.
        if (errno == ELOOP || errno == ENOTDIR)
            return UnlinkAt(dirFd, name, 0);
        return errno == ENOENT ? 0 : errno;
    }
    int first = RemoveTreeContents(sub);
    close(sub);
    int self = UnlinkAt(dirFd, name, AT_REMOVEDIR);
    return first != 0 ? first : self;
}

} // namespace

int RemoveTreeContents(int dirFd)
{
    // The names are collected before anything is removed: removing entries while a directory
    // stream is open over the same directory may skip some of them.
    int listFd = dup(dirFd);
    if (listFd < 0)
        return errno;
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        int error = errno;
        close(listFd);
        return error;
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (!IsDotOrDotDot(entry->d_name))
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    int first = errno;
    closedir(dir);

    for (const std::string& name : names) {
        int error = RemoveEntryAt(dirFd, name.c_str());
        if (first == 0)
            first = error;
    }
    return first;
}

int RemoveTree(const std::string& path)
{
    std::string item = path;
    while (item.size() > 1 && item.back() == '/')
        item.pop_back();
    if (item.empty() || item[0] != '/' || item == "/")
        return EINVAL;

    size_t slash = item.rfind('/');
    std::string parent = slash == 0 ? std::string("/") : item.substr(0, slash);
    std::string name = item.substr(slash + 1);
    if (IsDotOrDotDot(name.c_str()))
        return EINVAL;

    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno;
    struct stat st;
    int result;
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        result = errno;
    else {
        result = RemoveEntryAt(parentFd, name.c_str());
        // An entry that vanished inside the tree is no failure, but the item itself must be
        // gone for the removal to count.
        if (result == 0 && fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            result = EBUSY;
    }
    close(parentFd);
    return result;
}

} // namespace VxFs
