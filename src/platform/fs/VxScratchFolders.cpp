#include "platform/fs/VxScratchFolders.h"

#include "platform/fs/VxFileTree.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VxFs {

namespace {

struct HeldLock
{
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};

// Locks this process holds, by folder path. The mutex also keeps two threads of this
// process from creating, locking or deleting the same folder at once.
std::mutex s_mutex;
std::map<std::string, HeldLock> s_held;

// The folder opened without following a final symlink, checked to be a directory of ours
// with mode 0700. Returns the descriptor, or -errno.
int OpenPrivateFolder(const std::string& path, bool create)
{
    if (path.empty() || path[0] != '/')
        return -EINVAL;
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return -errno;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat st;
        // O_NOFOLLOW with O_DIRECTORY reports a symlink as ENOTDIR on some kernels.
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            error = ELOOP;
        return -error;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        return -error;
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        return -EPERM;
    }
    if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        int error = errno;
        close(fd);
        return -error;
    }
    return fd;
}

bool SameFile(const struct stat& st, const HeldLock& held)
{
    return st.st_dev == held.dev && st.st_ino == held.ino;
}

// True when `held` still locks the lock file inside the folder open as `dirFd`.
bool StillHeld(int dirFd, const HeldLock& held)
{
    struct stat st;
    return fstatat(dirFd, kOwnerLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, held);
}

void DropHeld(const std::string& path)
{
    auto it = s_held.find(path);
    if (it != s_held.end()) {
        close(it->second.fd);
        s_held.erase(it);
    }
}

std::string Normalised(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Whether a running process holds the lock of the folder open as `dirFd`. On return,
// *lockFd is the lock file's descriptor when this call took the lock (the caller closes it),
// else -1.
bool LockedByOther(int dirFd, int* lockFd)
{
    *lockFd = -1;
    int fd = openat(dirFd, kOwnerLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false; // a folder never locked, or by a run that died before locking it
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return true;
    }
    *lockFd = fd;
    return false;
}

} // namespace

int MakePrivateFolder(const std::string& path)
{
    int fd = OpenPrivateFolder(Normalised(path), true);
    if (fd < 0)
        return -fd;
    close(fd);
    return 0;
}

int OpenScratchFolder(const std::string& rawPath)
{
    const std::string path = Normalised(rawPath);
    std::lock_guard<std::mutex> guard(s_mutex);
    int dirFd = OpenPrivateFolder(path, true);
    if (dirFd < 0)
        return -dirFd;

    auto it = s_held.find(path);
    if (it != s_held.end()) {
        if (StillHeld(dirFd, it->second)) {
            close(dirFd);
            return 0;
        }
        // Deleted and made anew behind our back: our lock is on a file that is gone.
        DropHeld(path);
    }

    int fd = openat(dirFd, kOwnerLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    close(dirFd);
    if (fd < 0)
        return error;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno == EWOULDBLOCK ? 0 : errno;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = errno;
        close(fd);
        return error;
    }
    s_held[path] = HeldLock{fd, st.st_dev, st.st_ino};
    return 0;
}

ScratchOwner ScratchFolderOwner(const std::string& rawPath)
{
    const std::string path = Normalised(rawPath);
    std::lock_guard<std::mutex> guard(s_mutex);
    int dirFd = OpenPrivateFolder(path, false);
    if (dirFd < 0)
        return ScratchOwner::kNobody;
    ScratchOwner owner = ScratchOwner::kNobody;
    auto it = s_held.find(path);
    if (it != s_held.end() && StillHeld(dirFd, it->second))
        owner = ScratchOwner::kThisProcess;
    else {
        int lockFd;
        if (LockedByOther(dirFd, &lockFd))
            owner = ScratchOwner::kOtherProcess;
        if (lockFd >= 0)
            close(lockFd);
    }
    close(dirFd);
    return owner;
}

int DeleteScratchFolder(const std::string& rawPath)
{
    const std::string path = Normalised(rawPath);
    if (path.empty() || path[0] != '/')
        return EINVAL;
    std::lock_guard<std::mutex> guard(s_mutex);

    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return errno;

    int lockFd = -1;
    auto it = s_held.find(path);
    bool ours = it != s_held.end() && StillHeld(dirFd, it->second);
    if (!ours && LockedByOther(dirFd, &lockFd)) {
        close(dirFd);
        return EBUSY;
    }
    close(dirFd);

    // The lock (ours, or the one just taken from nobody) is held while the tree goes, so a
    // process starting meanwhile sees the folder as in use rather than as stale.
    int result = RemoveTree(path);
    if (lockFd >= 0)
        close(lockFd);
    if (result == 0 || result == ENOENT) {
        DropHeld(path);
        return 0;
    }
    return result;
}

} // namespace VxFs
