#pragma once

// Private scratch folders and the lock that tells a live one from a stale one.
//
// A scratch folder is a directory of this user with mode 0700, never reached through a
// symlink. The process that uses it keeps an flock on the file kOwnerLockName inside it for
// as long as it runs (the descriptor is close-on-exec, so programs started from ours do not
// keep it alive). The kernel drops the lock when the process ends however it ends, so a
// folder whose lock can be taken belongs to nobody.

#include <string>

namespace VxFs {

inline constexpr const char* kOwnerLockName = ".owner.lock";

// Creates `path` (absolute, UTF-8) with mode 0700 when it is missing (its parent must
// exist), and checks what is there: a symlink gives ELOOP, anything but a directory
// ENOTDIR, a directory of another user EPERM. A directory of ours with a wider mode is
// narrowed to 0700. Returns 0 or the errno value.
int MakePrivateFolder(const std::string& path);

// MakePrivateFolder, then takes the owner lock for this process when nobody holds it (once;
// later calls only check that the folder and its lock file are still the ones locked).
// Returns 0 or the errno value of MakePrivateFolder or of the lock file. A folder that
// another running process holds is usable (0) but stays that process's.
int OpenScratchFolder(const std::string& path);

enum class ScratchOwner
{
    kNobody,      // missing, or no running process holds the lock: stale
    kThisProcess, // locked by OpenScratchFolder of this process
    kOtherProcess // a running process holds the lock
};
ScratchOwner ScratchFolderOwner(const std::string& path);

// Deletes the folder with everything in it unless another running process holds its lock.
// A folder of this process is deleted too, and its lock released. Returns 0 when it was
// deleted or was not there, EBUSY when it was kept because it is in use, ELOOP or ENOTDIR
// (leaving it untouched) when `path` is a symlink or not a directory, or the errno value of
// the removal.
int DeleteScratchFolder(const std::string& path);

} // namespace VxFs
