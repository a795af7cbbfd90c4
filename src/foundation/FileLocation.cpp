/*
 * Holds a path as text and offers both operations on that text and operations on the item it
 * names. Construction from a full path drops one trailing separator, which makes the root folder
 * the empty text. Disk operations first convert the text with GetPosixPath, whose empty result
 * means that no item is named. Depending on the method, failure comes back as false or null or is
 * raised as an ErrorException. The last part finds the user's folders, opens scratch folders
 * beneath them and makes up temporary names.
 */
#include "foundation/FileLocation.h"

#include "foundation/UIServices.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "platform/fs/VxFileTree.h"
#include "platform/fs/VxResources.h"
#include "platform/fs/VxScratchFolders.h"
#include "platform/fs/VxXdgFolders.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

const tstring FileLocation::ms_macSeparatorChar = L"/";
// Must stay below ms_macSeparatorChar: statics of one file are initialised in order of definition,
// and this one copies the other.
const tstring FileLocation::ms_pathSeparatorChar = FileLocation::ms_macSeparatorChar;

namespace {

const wchar_t kSep = L'/';
const wchar_t kScratchFolderName[] = L"vx20-tmp";
const wchar_t kUnsavedDocumentsFolderName[] = L"vx21-l";

[[noreturn]] void Raise(const tstring& location, int msgId, const wchar_t* name,
                        const tstring& value)
{
    ParamParser params;
    params.AddVar(name, value);
    throw ErrorException(location, msgId, params);
}

bool StatPath(const std::string& path, struct stat* st)
{
    return !path.empty() && stat(path.c_str(), st) == 0;
}

// Creates the folder and its missing ancestors, each with `mode`. True when it ends up a
// folder.
bool MakeFolders(const std::string& path, mode_t mode)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = path.rfind('/');
    // Ancestors are made first by recursion, and slash > 0 stops it at the root. For /a/b/c with
    // only /a present, /a/b is made and then /a/b/c.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), mode))
        return false;
    // EEXIST is accepted because another process may create the folder after the stat above; the
    // final stat then decides whether it really is a folder.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

tstring ToTString(const std::string& path)
{
    return VxCharConverter::PathToTString(path);
}

// Seconds since 1 January 2001, 00:00 GMT, the epoch the temporary names have always used.
double AbsoluteTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) - 978307200.0 + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction and text

FileLocation::FileLocation() : m_fullPath(L" ") {}

FileLocation::FileLocation(const tstring& fullPath) : m_fullPath(fullPath)
{
    // Only one separator goes: "/a/" becomes "/a", and "/" becomes the empty text that stands for
    // the root.
    RemoveLastSeparator(&m_fullPath);
}

FileLocation::FileLocation(const FileLocation& folder, const tstring& name)
    : m_fullPath(folder.m_fullPath)
{
    // Works for the root too: its empty text plus the separator gives "/name". The name itself is
    // appended unchanged.
    RemoveLastSeparator(&m_fullPath);
    m_fullPath += kSep;
    m_fullPath += name;
}

FileLocation::~FileLocation() = default;

void FileLocation::SetFullFileName(const tstring& fullPath)
{
    m_fullPath = fullPath;
    RemoveLastSeparator(&m_fullPath);
}

std::string FileLocation::GetPosixPath() const
{
    // A relative text, the default single space and the empty text all fail here. An embedded null
    // character is refused because the C file functions would stop at it and act on a shorter
    // path.
    if (m_fullPath.empty() || m_fullPath[0] != kSep || m_fullPath.find(L'\0') != tstring::npos)
        return std::string();
    return VxCharConverter::TStringToPath(m_fullPath);
}

void FileLocation::RemoveLastSeparator(tstring* path)
{
    if (path != nullptr && !path->empty() && path->back() == kSep)
        path->pop_back();
}

// Thus "/a/b/c" gives "/a/b", while "/a", "a" and "./a" all give the empty text.
tstring FileLocation::GetPath() const
{
    if (m_fullPath.empty())
        return tstring();
    // The last segment goes with the separator in front of it; a trailing separator belongs
    // to the last segment.
    tstring text = m_fullPath;
    RemoveLastSeparator(&text);
    size_t slash = text.rfind(kSep);
    if (slash == tstring::npos)
        return tstring();
    tstring folder = text.substr(0, slash);
    RemoveLastSeparator(&folder);
    if (folder == L".")
        folder.clear();
    return folder;
}

tstring FileLocation::GetName(bool withExtension) const
{
    size_t n = std::min(GetPath().size(), m_fullPath.size());
    tstring name = m_fullPath.substr(n);
    RemoveLastSeparator(&name);
    if (!name.empty() && name[0] == kSep)
        name.erase(0, 1);
    if (!withExtension) {
        size_t dot = name.rfind(L'.');
        if (dot != tstring::npos)
            name.erase(dot);
    }
    return name;
}

tstring FileLocation::GetExtension() const
{
    tstring name = GetName(true);
    size_t dot = name.rfind(L'.');
    return dot == tstring::npos ? tstring() : name.substr(dot + 1);
}

void FileLocation::SetFileName(const tstring& name)
{
    tstring folder = GetPath();
    if (!folder.empty() || (!m_fullPath.empty() && m_fullPath[0] == kSep))
        m_fullPath = folder + kSep + name; // an item of the root folder stays absolute
    else
        m_fullPath = name;
}

FileLocation FileLocation::GetParent() const
{
    return FileLocation(GetPath());
}

// Compares texts only; links are not resolved. The separator test keeps "/a/bc" out of "/a/b", and
// a folder does not contain itself. With the empty root text as folder, every absolute path
// passes.
bool FileLocation::IsContainedIn(const FileLocation& folder) const
{
    const tstring& f = folder.m_fullPath;
    return m_fullPath.size() > f.size() && m_fullPath.compare(0, f.size(), f) == 0 &&
           m_fullPath[f.size()] == kSep;
}

tstring FileLocation::GetRelativeTo(FileLocation base) const
{
    const tstring& t = m_fullPath;
    const tstring& b = base.m_fullPath;
    // lastSep ends at the last separator both texts share. Where one text ends exactly at a
    // separator of the other, or both end together, that end counts as shared too, so "/a" is a
    // whole common folder of "/a" and "/a/b".
    long lastSep = -1;
    if (!t.empty() && !b.empty()) {
        size_t i = 0;
        while (i < t.size() && i < b.size() && t[i] == b[i]) {
            if (t[i] == kSep)
                lastSep = static_cast<long>(i);
            ++i;
        }
        if (i == b.size() && i < t.size() && t[i] == kSep)
            lastSep = static_cast<long>(i);
        else if (i == t.size() && i < b.size() && b[i] == kSep)
            lastSep = static_cast<long>(i);
        else if (i == t.size() && i == b.size())
            lastSep = static_cast<long>(i);
    }
    // For equal texts or a whole prefix this can lie beyond the end of a text, hence the size
    // tests before each substr. For "/a/b/c" relative to "/a/d" it is 3: the rest "d" costs one
    // step up, and the result is "../b/c".
    size_t after = static_cast<size_t>(lastSep + 1);
    size_t upSteps = 0;
    if (after < b.size()) {
        tstring rest = b.substr(after);
        upSteps = static_cast<size_t>(std::count(rest.begin(), rest.end(), kSep)) + 1;
    }
    tstring result;
    for (size_t k = 0; k < upSteps; ++k)
        result += L"../";
    if (after < t.size())
        result += t.substr(after);
    RemoveLastSeparator(&result);
    return result;
}

// Tries numbered names until one is free; nothing is created, so the name is free only at the time
// of the test. For "/a/img.png" with counter 7 and width 3 it tries "/a/img007.png"; if that is
// free, the counter is left at 8 for the next call.
FileLocation FileLocation::GetNextAvailableFile(int* counter, int width) const
{
    int n = counter != nullptr ? *counter : 1;
    tstring stem = GetParent().GetFullName() + kSep + GetName(false);
    tstring extension = GetExtension();
    tstring suffix = extension.empty() ? tstring() : L"." + extension;
    FileLocation candidate;
    for (;; ++n) {
        tstring number = std::to_wstring(n);
        if (width > 0 && number.size() < static_cast<size_t>(width))
            number.insert(0, static_cast<size_t>(width) - number.size(), L'0');
        candidate = FileLocation(stem + number + suffix);
        // Stopping at INT_MAX keeps ++n from overflowing; the last candidate is then returned even
        // if it exists.
        if (!candidate.IsExisting() || n == INT_MAX)
            break;
    }
    if (counter != nullptr)
        *counter = n == INT_MAX ? n : n + 1;
    return candidate;
}

// Orders by wchar_t value, which can differ from FileLocationLessWithPath for characters above
// U+FFFF, so a sorted sequence must be searched with the same ordering that sorted it.
bool operator<(const FileLocation& a, const FileLocation& b)
{
    return a.GetFullName() < b.GetFullName();
}

FileLocation FileLocation::GetCanonical() const
{
    std::string path = GetPosixPath();
    if (path.empty())
        return *this;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        FileLocation canonical(ToTString(resolved));
        free(resolved);
        return canonical;
    }
    // realpath fails for an item that is not there, so its nearest resolvable ancestor is resolved
    // by recursion and the remaining names are put back: with "/link" leading to "/real",
    // "/link/x/new" becomes "/real/x/new" though x is missing.
    tstring folder = GetPath();
    tstring name = GetName(true);
    if (folder.empty() || name.empty() || name == L"." || name == L"..")
        return *this;
    FileLocation parent(folder);
    FileLocation canonicalParent = parent.GetCanonical();
    // An unchanged parent that does not exist means that nothing above could be resolved, so the
    // text stays as it is.
    if (canonicalParent == parent && !parent.IsExisting())
        return *this;
    return FileLocation(canonicalParent, name);
}

// ---------------------------------------------------------------------------------------
// Items on disk

bool FileLocation::IsExisting() const
{
    struct stat st;
    return StatPath(GetPosixPath(), &st);
}

bool FileLocation::IsFolder() const
{
    struct stat st;
    return StatPath(GetPosixPath(), &st) && S_ISDIR(st.st_mode);
}

bool FileLocation::CreateFile(OSType /*type*/, bool askBeforeReplace, OSType /*creator*/)
{
    ParamParser params;
    params.AddVar(L"FILE", GetName(true));
    std::string path = GetPosixPath();
    if (path.empty())
        return false;
    FileLocation parent = GetParent();
    if (!parent.GetFullName().empty() && !parent.IsFolder())
        return false;
    struct stat st;
    // lstat sees the link itself, so even a dangling link, which IsExisting misses, is asked about
    // and removed; O_EXCL would otherwise fail on it.
    if (lstat(path.c_str(), &st) == 0) {
        if (askBeforeReplace &&
            !UIServices::OKCancelDlg(FILE_EXISTS_ERR, REPLACE_QUESTION_MSG, &params, nullptr))
            return false;
        DeleteFile(true);
    }
    // O_EXCL: whatever appeared in the meantime, a link included, is not written through.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, params);
    if (close(fd) != 0)
        throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, params);
    return true;
}

bool FileLocation::CreateFolder(OSType type, OSType creator, bool createParents)
{
    std::string path = GetPosixPath();
    if (path.empty())
        return false;
    FileLocation parent = GetParent();
    // The root folder is the empty text, which names nothing, yet it is always there.
    bool parentThere = parent.GetFullName().empty() || parent.IsFolder();
    if (!parentThere) {
        if (!createParents || !parent.CreateFolder(type, creator, true) || !parent.IsFolder())
            return false;
    }
    if (mkdir(path.c_str(), 0777) == 0)
        return true;
    // errno is read before IsFolder, whose stat may overwrite it. An existing folder, or a link to
    // one, counts as success.
    return errno == EEXIST && IsFolder();
}

bool FileLocation::DeleteFile(bool /*force*/)
{
    // Without Finder locks there is nothing that only a forced deletion could remove.
    int result = VxFs::RemoveTree(GetPosixPath());
    if (result == ENOENT || result == EINVAL)
        Raise(VX_LOC, CANT_FIND_FOLDER_ERR, L"FOLDER", GetName(true));
    return result == 0;
}

void FileLocation::GetFileCreatorAndType(OSType* creator, OSType* type) const
{
    struct stat st;
    if (!StatPath(GetPosixPath(), &st))
        Raise(VX_LOC, CANT_FIND_FILE_ERR, L"FILE", GetName(true));
    if (creator != nullptr)
        *creator = 0;
    if (type != nullptr)
        *type = 0;
}

void FileLocation::MoveTo(const FileLocation& destination) const
{
    std::string from = GetPosixPath();
    std::string to = destination.GetPosixPath();
    // rename replaces an existing file at the destination and fails across file systems; there is
    // no fallback to copying.
    if (from.empty() || to.empty() || rename(from.c_str(), to.c_str()) != 0)
        Raise(VX_LOC, CANT_CREATE_FILE_ERR, L"FILE", destination.GetName(true));
    // The rename is only durable once the folder that holds the new entry is on disk.
    std::string folder = destination.GetParent().GetPosixPath();
    if (folder.empty())
        folder = "/";
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = fd >= 0 && fsync(fd) == 0;
    // Closed before Raise, which throws and would leak the descriptor. By then the rename has
    // taken place, so an error from here does not mean that the source is still there.
    if (fd >= 0)
        close(fd);
    if (!synced)
        Raise(VX_LOC, CANT_CREATE_FILE_ERR, L"FILE", destination.GetName(true));
}

// ---------------------------------------------------------------------------------------
// The user's folders

FileLocation FileLocation::GetMacFolder(int16_t /*domain*/, OSType folderType, bool create)
{
    std::string path;
    int nameId = 0;
    switch (folderType) {
    case kPreferencesFolderType:
        path = VxFs::ConfigHome();
        break;
    case kDesktopFolderType:
        path = VxFs::DesktopFolder();
        nameId = DESKTOP_FOLDER_MSG;
        break;
    case kDocumentsFolderType:
        path = VxFs::DocumentsFolder();
        nameId = DOCUMENT_FOLDER_MSG;
        break;
    case kCurrentUserFolderType:
        path = VxFs::HomeFolder();
        nameId = CUR_USER_FOLDER_MSG;
        break;
    case kTemporaryFolderType:
        path = VxFs::CacheHome();
        nameId = TEMPORARY_FOLDER_MSG;
        break;
    // An unknown type leaves path empty, so it ends in the same error as a missing folder, even
    // with create set.
    default:
        break;
    }
    struct stat st;
    bool there = !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // The base folders are created private, as the base-directory convention asks.
    if (!there && create && !path.empty())
        there = MakeFolders(path, 0700);
    if (!there)
        Raise(VX_LOC, CANT_FIND_FOLDER_ERR, L"FOLDER",
              nameId != 0 ? loadLocalizedString(nameId) : tstring());
    return FileLocation(ToTString(path));
}

FileLocation FileLocation::GetPreferencesFolder()
{
    return GetMacFolder(kUserDomain, kPreferencesFolderType, true);
}

FileLocation FileLocation::GetDesktopFolder(bool create)
{
    return GetMacFolder(kUserDomain, kDesktopFolderType, create);
}

FileLocation FileLocation::GetTemporaryDirectory()
{
    return GetMacFolder(kOnAppropriateDisk, kTemporaryFolderType, true);
}

std::unique_ptr<FileLocation> FileLocation::GetBundleResourceDir()
{
    auto folder = std::make_unique<FileLocation>(ToTString(VxResourceFolder()));
    if (!folder->IsFolder())
        return nullptr;
    return folder;
}

std::unique_ptr<FileLocation> FileLocation::GetExecutableFile()
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return nullptr;
    buffer[length] = '\0';
    auto file = std::make_unique<FileLocation>(ToTString(buffer));
    // Linux appends " (deleted)" to the link text once the executable has been removed, so the
    // name read may not exist.
    if (!file->IsExisting())
        return nullptr;
    return file;
}

// ---------------------------------------------------------------------------------------
// Scratch folders

namespace {

FileLocation OpenScratch(const FileLocation& base, const wchar_t* name)
{
    FileLocation folder(base, name);
    if (VxFs::OpenScratchFolder(folder.GetPosixPath()) != 0)
        Raise(VX_LOC, CANT_CREATE_FOLDER_ERR, L"FOLDER", folder.GetFullName());
    return folder;
}

FileLocation DataHomeFolder()
{
    std::string path = VxFs::DataHome();
    if (path.empty() || !MakeFolders(path, 0700))
        Raise(VX_LOC, CANT_FIND_FOLDER_ERR, L"FOLDER", ToTString(path));
    return FileLocation(ToTString(path));
}

} // namespace

FileLocation FileLocation::GetVxTemporaryDirectory()
{
    return OpenScratch(GetTemporaryDirectory(), kScratchFolderName);
}

FileLocation FileLocation::GetVxUnsavedDocumentsDirectory()
{
    // Kept under the data folder and not the cache, so DeleteVxTemporaryDirectory does not touch
    // it.
    return OpenScratch(DataHomeFolder(), kUnsavedDocumentsFolderName);
}

bool FileLocation::DeleteVxTemporaryDirectory()
{
    // GetVxTemporaryDirectory would not do here, as it opens the folder and can raise. Without a
    // cache folder there is nothing to delete, which counts as success.
    std::string cache = VxFs::CacheHome();
    if (cache.empty())
        return true;
    return VxFs::DeleteScratchFolder(cache + "/" +
                                     VxCharConverter::TStringToString(kScratchFolderName)) == 0;
}

bool FileLocation::IsScratchFolderInUse(const FileLocation& folder)
{
    return VxFs::ScratchFolderOwner(folder.GetPosixPath()) == VxFs::ScratchOwner::kOtherProcess;
}

FileLocation FileLocation::CreateTemporaryFileLocation(const FileLocation* folder,
                                                       const tstring& extension,
                                                       const tstring& prefix)
{
    // Shared by every thread. The clock is never allowed to go back, and each prefix keeps
    // its own last text and counter: otherwise a time text could come again with its counter
    // reset (after a clock step back, or after a name with another prefix) and repeat an
    // earlier name.
    struct LastName
    {
        tstring text;
        unsigned long counter = 0;
    };
    // Never destroyed: a worker thread may still ask for a name while the process exits.
    static std::mutex& s_mutex = *new std::mutex;
    static std::map<tstring, LastName>& s_last = *new std::map<tstring, LastName>;
    static double s_lastTime = 0.0;

    // Only a name is made: the file is not created, and the disk is not searched for an equal
    // name.
    FileLocation target = folder != nullptr ? *folder : GetVxTemporaryDirectory();
    tstring name = prefix.empty() ? tstring(L"vxTmp") : prefix;
    {
        std::lock_guard<std::mutex> guard(s_mutex);
        double now = std::max(AbsoluteTimeNow(), s_lastTime);
        s_lastTime = now;
        // The g conversion with 12 significant digits, in the "C" form whatever the locale.
        char digits[64];
        // With nine digits before the point, 12 significant digits leave milliseconds:
        // 757382400.123456 becomes "757382400.123".
        auto written =
            std::to_chars(digits, digits + sizeof(digits), now, std::chars_format::general, 12);
        // Looked up while name is still the bare prefix; after the next line the key would differ
        // at every new time.
        LastName& last = s_last[name];
        name += ToTString(std::string(digits, written.ptr));
        // last.text holds the name without its counter, so calls within one millisecond give
        // "vxTmp757382400.123", then the same with "-1" and "-2" behind it.
        if (name != last.text) {
            last.text = name;
            last.counter = 0;
        } else
            name += L"-" + std::to_wstring(++last.counter);
    }
    if (!extension.empty())
        name += L"." + extension;
    return FileLocation(target, name);
}

ParamParser FileParams(const FileLocation& file)
{
    ParamParser params;
    params.AddVar(L"FILE", file.GetFullName());
    return params;
}

ParamParser FolderParams(const FileLocation& folder)
{
    ParamParser params;
    params.AddVar(L"FOLDER", folder.GetFullName());
    return params;
}
