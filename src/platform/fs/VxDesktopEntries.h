#pragma once

// Installed applications as freedesktop desktop entries: the entries found in the
// "applications" folders of the XDG data folders, the ones that declare a MIME type in the
// order the user's mimeapps.list files prefer, and the argument vectors an entry's Exec line
// makes for a list of files. The environment is read anew on every call, so tests can point
// XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME and XDG_CONFIG_DIRS into a temporary folder.
// Nothing here starts a program (see VxProgramStart.h).

#include <optional>
#include <string>
#include <vector>

namespace VxFs {

struct DesktopEntry
{
    // The desktop-file id: the path below its "applications" folder, "/" turned into "-".
    std::string id;
    // The file it was read from.
    std::string path;
    // Name, untranslated.
    std::string name;
    std::string exec;
    std::vector<std::string> mimeTypes;
};

// The [Desktop Entry] group of a desktop file's text. None for anything but a visible,
// usable application: another Type, Hidden=true, no Name or no Exec, or an Exec line that
// cannot be split into arguments.
std::optional<DesktopEntry> ParseDesktopEntry(const std::string& text);

// The "applications" folders, the user's first: $XDG_DATA_HOME/applications, then each of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share) with /applications.
std::vector<std::string> ApplicationFolders();

// The entry of that id in the first folder that has it, as ParseDesktopEntry reads it; none
// when no folder has a usable one (an unusable entry in a user's folder hides the system's).
std::optional<DesktopEntry> FindDesktopEntry(const std::string& id);

// The applications declaring mimeType, each once: first the default and then the added
// associations of the mimeapps.list files in the order the convention gives them (config
// folders, then the applications folders), then every other entry declaring it, by folder
// and then by id. Associations removed in a list file that comes earlier are left out.
std::vector<DesktopEntry> EntriesForMimeType(const std::string& mimeType);

// The Exec line split into words with the convention's quoting (double quotes, inside which
// a backslash escapes " ` $ and \); none when a quote is left open.
std::optional<std::vector<std::string>> SplitExec(const std::string& exec);

// The argument vectors that open files with the entry: one per file when the line asks for
// a single file (%f, %u), one for all when it takes a list (%F, %U) or names none (the files
// then follow its own arguments). %i, %c and %k become the icon option (dropped, the entry
// keeps no icon), the name and the entry's file; %% a "%"; the deprecated codes vanish. A
// file is always one argument, whatever characters its name holds. Empty when the line
// cannot be split.
std::vector<std::vector<std::string>> ExpandExec(const DesktopEntry& entry,
                                                 const std::vector<std::string>& files);

} // namespace VxFs
