#pragma once

// Removal of whole file trees without ever leaving the tree. Each level is opened relative
// to the descriptor of the level above with O_NOFOLLOW, so a symlink found anywhere in the
// tree (or swapped in while the removal runs) is removed as a link and never entered.

#include <string>

namespace VxFs {

// Removes the item at `path` (absolute, UTF-8) and, when it is a directory, everything in it,
// entries before the directory that holds them. `path` itself, when it is a symlink, is
// removed as the link. Returns 0, ENOENT when nothing is at `path`, EINVAL for a relative
// path or the root, or the errno of the first entry that could not be removed (the removal
// goes on with the other entries, and an entry that vanishes meanwhile is no failure).
int RemoveTree(const std::string& path);

// The same for everything inside the directory open as `dirFd`; the directory stays.
int RemoveTreeContents(int dirFd);

} // namespace VxFs
