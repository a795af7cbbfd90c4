/*
 * Turns desktop files and mimeapps.list files into a ranked list of applications and the argument
 * vectors that start them. Both kinds of file go through the same group reader. A desktop file
 * found below an applications folder becomes an entry only if its text parses and its Exec line
 * splits; the lookup then adds the id and path. For a MIME type, the list files are consulted
 * before the folders are scanned. No state is kept between calls, so each lookup walks the folders
 * and reads the files again.
 */
#include "platform/fs/VxDesktopEntries.h"

#include "platform/fs/VxXdgFolders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace VxFs {

namespace {

// The carriage return is in the set so that files with CRLF line ends parse too: getline leaves it
// at the end of the line.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A file that cannot be opened reads as empty text, which callers treat as nothing usable: the
// list reader skips it and ParseDesktopEntry finds no Type in it.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The keys of one group of a key file; localised keys ("Name[de]") are left out. The first
// occurrence of a key wins, as a repeated key is an error the reader may resolve either way.
std::map<std::string, std::string> ReadGroup(const std::string& text, const std::string& group)
{
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        if (trimmed[0] == '[') {
            // Any other header ends the group, so keys of later groups, such as the actions of a
            // desktop file, cannot override or fill in the wanted ones.
            inGroup = trimmed == "[" + group + "]";
            continue;
        }
        if (!inGroup)
            continue;
        // Only the first equals sign separates: "Exec=env A=1 app" gives the key Exec and the
        // value "env A=1 app".
        const size_t equals = trimmed.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(trimmed.substr(0, equals));
        if (key.find('[') != std::string::npos)
            continue;
        keys.emplace(key, Trim(trimmed.substr(equals + 1)));
    }
    return keys;
}

// The escapes of string values: \s, \n, \t, \r and \\.
std::string Unescape(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it stands.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // An unknown escape keeps its backslash. Exec depends on this: a \" in the file must
            // reach SplitExec whole, which then resolves it as its own quoting.
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

std::vector<std::string> SplitList(const std::string& value)
{
    std::vector<std::string> items;
    std::string item;
    for (char c : value) {
        if (c == ';') {
            if (!Trim(item).empty())
                items.push_back(Trim(item));
            item.clear();
        } else {
            item += c;
        }
    }
    // The closing semicolon is optional: "a;b" and "a;b;" both give a and b, and blank items are
    // dropped.
    if (!Trim(item).empty())
        items.push_back(Trim(item));
    return items;
}

bool IsExecutableInPath(const std::string& program)
{
    // A program with a slash is tested as a path, without a search through PATH.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = getenv("PATH");
    std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Unset and empty both select the fallback. Relative items are dropped, so a variable holding
// nothing but relative items gives an empty list, not the fallback.
std::vector<std::string> ListFromEnv(const char* name, const char* fallback)
{
    const char* value = getenv(name);
    std::istringstream items((value && *value) ? value : fallback);
    std::vector<std::string> folders;
    std::string item;
    while (std::getline(items, item, ':')) {
        if (!item.empty() && item[0] == '/')
            folders.push_back(item);
    }
    return folders;
}

// Every desktop file below one applications folder, by id.
std::map<std::string, std::string> EntriesIn(const std::string& folder)
{
    std::map<std::string, std::string> byId;
    // The error code overloads keep a missing or unreadable folder from throwing; the loop then
    // does not run and the map stays empty.
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() != ".desktop" || !it->is_regular_file(error))
            continue;
        // For example, kde/viewer.desktop below the folder gets the id kde-viewer.desktop. A file
        // really named kde-viewer.desktop beside it has the same id, and the first one met is
        // kept.
        std::string id = std::filesystem::relative(path, folder, error).string();
        std::replace(id.begin(), id.end(), '/', '-');
        byId.emplace(id, path.string());
    }
    return byId;
}

// Highest precedence first; EntriesForMimeType relies on this order. The files need not exist.
std::vector<std::string> MimeAppsLists()
{
    std::vector<std::string> files;
    const std::string configHome = ConfigHome();
    if (!configHome.empty())
        files.push_back(configHome + "/mimeapps.list");
    for (const std::string& folder : ListFromEnv("XDG_CONFIG_DIRS", "/etc/xdg"))
        files.push_back(folder + "/mimeapps.list");
    for (const std::string& folder : ApplicationFolders())
        files.push_back(folder + "/mimeapps.list");
    return files;
}

} // namespace

std::optional<DesktopEntry> ParseDesktopEntry(const std::string& text)
{
    // The id and path stay empty here, as the text does not tell them; callers that know the file
    // fill them in.
    const std::map<std::string, std::string> keys = ReadGroup(text, "Desktop Entry");
    auto value = [&keys](const char* key) {
        auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };
    if (value("Type") != "Application" || value("Hidden") == "true")
        return std::nullopt;
    DesktopEntry entry;
    entry.name = Unescape(value("Name"));
    // Two layers of escaping apply, this one first: "a\\$b" in the file becomes "a\$b" here, and
    // SplitExec then makes a$b of it.
    entry.exec = Unescape(value("Exec"));
    if (entry.name.empty() || entry.exec.empty())
        return std::nullopt;
    // Split only as a check: the entry keeps the unsplit line, and ExpandExec splits it again.
    const std::optional<std::vector<std::string>> words = SplitExec(entry.exec);
    if (!words || words->empty())
        return std::nullopt;
    // TryExec names a program whose absence means the application is not installed, so the entry
    // counts as unusable.
    const std::string tryExec = Unescape(value("TryExec"));
    if (!tryExec.empty() && !IsExecutableInPath(tryExec))
        return std::nullopt;
    entry.mimeTypes = SplitList(value("MimeType"));
    return entry;
}

std::vector<std::string> ApplicationFolders()
{
    std::vector<std::string> folders;
    const std::string dataHome = DataHome();
    if (!dataHome.empty())
        folders.push_back(dataHome + "/applications");
    for (const std::string& folder : ListFromEnv("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(folder + "/applications");
    return folders;
}

std::optional<DesktopEntry> FindDesktopEntry(const std::string& id)
{
    for (const std::string& folder : ApplicationFolders()) {
        // The whole folder is listed because an id cannot be turned back into one path: a "-" in
        // it may stand for a "/" or for itself.
        const std::map<std::string, std::string> entries = EntriesIn(folder);
        auto it = entries.find(id);
        if (it == entries.end())
            continue;
        std::optional<DesktopEntry> entry = ParseDesktopEntry(ReadWholeFile(it->second));
        if (entry) {
            entry->id = id;
            entry->path = it->second;
        }
        // Returned even when parsing failed, so the search stops at the first folder that has the
        // id.
        return entry;
    }
    return std::nullopt;
}

std::vector<DesktopEntry> EntriesForMimeType(const std::string& mimeType)
{
    std::vector<DesktopEntry> result;
    std::set<std::string> taken;
    std::set<std::string> removed;
    // Adds an entry once, unless it is already taken or removed so far. The entry need not declare
    // the MIME type itself: the association in the list file is enough.
    auto take = [&](const std::string& id) {
        if (taken.count(id) || removed.count(id))
            return;
        std::optional<DesktopEntry> entry = FindDesktopEntry(id);
        if (!entry)
            return;
        taken.insert(id);
        result.push_back(*entry);
    };

    struct ListFile
    {
        std::vector<std::string> defaults, added, removed;
    };
    std::vector<ListFile> lists;
    for (const std::string& file : MimeAppsLists()) {
        const std::string text = ReadWholeFile(file);
        if (text.empty())
            continue;
        auto items = [&](const char* group) {
            const auto keys = ReadGroup(text, group);
            auto it = keys.find(mimeType);
            return it == keys.end() ? std::vector<std::string>() : SplitList(it->second);
        };
        lists.push_back({items("Default Applications"), items("Added Associations"),
                         items("Removed Associations")});
    }
    // A default is honoured unless a list the user reads first removed it.
    for (const ListFile& list : lists) {
        // Defaults are taken before the same list's removals are added, so a list that names an id
        // in both groups still gets it as a default, while a removal in list 1 blocks a default in
        // list 2.
        for (const std::string& id : list.defaults)
            take(id);
        removed.insert(list.removed.begin(), list.removed.end());
    }
    // The second pass starts without removals, or a later list could cancel an earlier one's
    // addition: with a added in list 1 and removed in list 2, a must stay. After this pass the set
    // holds the removals of every list, which the folder scan below then respects.
    removed.clear();
    for (const ListFile& list : lists) {
        for (const std::string& id : list.added)
            take(id);
        removed.insert(list.removed.begin(), list.removed.end());
    }

    // Each id is recorded before the other tests, so a user's entry that is unusable or lacks the
    // type still hides the system entry of the same id.
    std::set<std::string> seenIds;
    for (const std::string& folder : ApplicationFolders()) {
        for (const auto& [id, path] : EntriesIn(folder)) {
            // An id shadowed by an earlier folder is not looked at again.
            if (!seenIds.insert(id).second || taken.count(id) || removed.count(id))
                continue;
            std::optional<DesktopEntry> entry = ParseDesktopEntry(ReadWholeFile(path));
            if (!entry || std::find(entry->mimeTypes.begin(), entry->mimeTypes.end(), mimeType) ==
                              entry->mimeTypes.end())
                continue;
            entry->id = id;
            entry->path = path;
            taken.insert(id);
            result.push_back(*entry);
        }
    }
    return result;
}

std::optional<std::vector<std::string>> SplitExec(const std::string& exec)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted argument from no argument: "" sets it without adding a character, and
    // so still yields an empty word.
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
                // Before any other character the backslash is kept as an ordinary one, as it is
                // everywhere outside quotes.
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == '"') {
            // A quote does not start a new word: a"b c"d is the single word ab cd.
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.push_back(word);
    return words;
}

std::vector<std::vector<std::string>> ExpandExec(const DesktopEntry& entry,
                                                 const std::vector<std::string>& files)
{
    const std::optional<std::vector<std::string>> words = SplitExec(entry.exec);
    if (!words || words->empty())
        return {};

    bool perFile = false;
    bool takesList = false;
    for (const std::string& word : *words) {
        // The character after a percent sign is consumed with it, so "%%f" is a literal percent
        // sign followed by f and does not ask for a file.
        for (size_t i = 0; i + 1 < word.size(); ++i) {
            if (word[i] != '%')
                continue;
            const char code = word[++i];
            perFile = perFile || code == 'f' || code == 'u';
            takesList = takesList || code == 'F' || code == 'U';
        }
    }

    // One vector for the given files (a single one when perFile).
    auto expand = [&](const std::vector<std::string>& these) {
        std::vector<std::string> argv;
        for (const std::string& word : *words) {
            if (word == "%f" || word == "%u" || word == "%F" || word == "%U") {
                // Each file becomes an argument of its own, and with no files the word leaves
                // none.
                argv.insert(argv.end(), these.begin(), these.end());
                continue;
            }
            // A word that is only a code expanding to nothing (the icon, a deprecated code)
            // leaves no empty argument behind.
            if (word.size() == 2 && word[0] == '%' &&
                std::string("%ck").find(word[1]) == std::string::npos)
                continue;
            // Codes inside a longer word are replaced in place: "--open=%f" with /tmp/a b becomes
            // the one argument "--open=/tmp/a b". The result is not split again, so spaces in
            // names do no harm.
            std::string out;
            for (size_t i = 0; i < word.size(); ++i) {
                if (word[i] != '%' || i + 1 == word.size()) {
                    out += word[i];
                    continue;
                }
                switch (word[++i]) {
                case '%':
                    out += '%';
                    break;
                case 'c':
                    out += entry.name;
                    break;
                case 'k':
                    out += entry.path;
                    break;
                case 'f':
                case 'u':
                    if (!these.empty())
                        out += these.front();
                    break;
                default:
                    break; // deprecated or unknown codes vanish
                }
            }
            argv.push_back(out);
        }
        if (!perFile && !takesList)
            argv.insert(argv.end(), these.begin(), these.end());
        return argv;
    };

    std::vector<std::vector<std::string>> commands;
    // With files a and b, "app %f" gives two commands, app a and app b, while "app %F" gives one,
    // app a b. A line with both kinds of code gives one command.
    if (perFile && !takesList) {
        for (const std::string& file : files)
            commands.push_back(expand({file}));
        // Without files the program is still started once, with no file argument.
        if (files.empty())
            commands.push_back(expand({}));
    } else {
        commands.push_back(expand(files));
    }
    return commands;
}

} // namespace VxFs
