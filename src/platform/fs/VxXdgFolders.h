#pragma once

// The user's folders as the freedesktop base-directory and user-dirs conventions place them.
// Every path is UTF-8, absolute and without a trailing "/"; an empty result means the folder
// cannot be named at all (no usable home folder). Nothing here creates anything: the
// environment is read anew on every call, so tests can point HOME and the XDG variables
// into a temporary folder.

#include <string>

namespace VxFs {

// $HOME when it is an absolute path, else the password database's entry for this user.
std::string HomeFolder();

// $XDG_CONFIG_HOME, $XDG_CACHE_HOME, $XDG_DATA_HOME when set to an absolute path (a relative
// value is ignored, as the convention asks), else ~/.config, ~/.cache, ~/.local/share.
std::string ConfigHome();
std::string CacheHome();
std::string DataHome();

// XDG_DESKTOP_DIR and XDG_DOCUMENTS_DIR from user-dirs.dirs in the config folder; without an
// entry, the Desktop falls back to ~/Desktop and the documents folder to the home folder, as
// the reference lookup does.
std::string DesktopFolder();
std::string DocumentsFolder();

// The value of `key` (such as "XDG_DESKTOP_DIR") in the text of a user-dirs.dirs file:
// "$HOME/..." expanded with `home`, an absolute path as it stands, anything else ignored.
// Empty when the key has no usable entry.
std::string ParseUserDirsEntry(const std::string& fileText, const std::string& key,
                               const std::string& home);

} // namespace VxFs
