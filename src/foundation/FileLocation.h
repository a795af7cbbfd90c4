#pragma once

// The name of a file or folder: one absolute POSIX path held as text, with the path algebra
// the program needs (name, extension, parent, containment, relative paths), existence,
// creation and deletion, the user's folders and the program's scratch folders.
//
// The text is the plain path, "/" separated, without a trailing "/"; the root folder is the
// empty text, so that joining a folder, "/" and a name works for it too. A location that
// names nothing yet holds one blank (" "). Comparison is exact: no case folding and no
// normalisation; GetCanonical gives the form in which two names of one item are equal.

#include "foundation/tstring.h"

#include <cstdint>
#include <memory>
#include <string>

// Four-character file type or creator code. Accepted and ignored: file names, not codes,
// tell file kinds apart on this platform.
using OSType = uint32_t;

class FileSearchInfo;
class ParamParser;

class FileLocation
{
public:
    static const tstring ms_macSeparatorChar;
    static const tstring ms_pathSeparatorChar;

    // Folder type codes of GetMacFolder.
    static constexpr OSType kPreferencesFolderType = 0x70726566; // 'pref'
    static constexpr OSType kDesktopFolderType = 0x6465736B;     // 'desk'
    static constexpr OSType kDocumentsFolderType = 0x646F6373;   // 'docs'
    static constexpr OSType kCurrentUserFolderType = 0x63757372; // 'cusr'
    static constexpr OSType kTemporaryFolderType = 0x74656D70;   // 'temp'
    static constexpr int16_t kUserDomain = -32763;
    static constexpr int16_t kOnAppropriateDisk = -32767;
    static constexpr OSType kVxCreator = 0x56587464; // 'VXtd'

    FileLocation();
    // One trailing "/" is removed.
    explicit FileLocation(const tstring& fullPath);
    // The folder's path without one trailing "/", then "/" and the name.
    FileLocation(const FileLocation& folder, const tstring& name);
    FileLocation(const FileLocation& other) = default;
    FileLocation& operator=(const FileLocation& other) = default;
    virtual ~FileLocation();

    const tstring& GetFullName() const { return m_fullPath; }
    void SetFullFileName(const tstring& fullPath);

    // The path as the operating system takes it (UTF-8). Empty when the text cannot name an
    // item: not absolute (" " included), or holding a U+0000.
    std::string GetPosixPath() const;

    // ---- path algebra (texts compared character by character, case-sensitively)
    static void RemoveLastSeparator(tstring* path);
    // The containing folder's text; empty for a name without any "/" and for an item of the
    // root folder.
    tstring GetPath() const;
    tstring GetName(bool withExtension = true) const;
    // The text after the last "." of the name, in its stored case.
    tstring GetExtension() const;
    void SetFileName(const tstring& name);
    FileLocation GetParent() const;
    // Strictly inside: a location is not contained in itself, and /a/bc is not in /a/b.
    bool IsContainedIn(const FileLocation& folder) const;
    // This path relative to `base`, with ".." steps; never ends with "/".
    tstring GetRelativeTo(FileLocation base) const;
    // The first of name<n>.ext, name<n+1>.ext, ... that does not exist, n from *counter (1
    // without one), written with at least `width` digits; *counter becomes the next n.
    FileLocation GetNextAvailableFile(int* counter, int width) const;

    bool operator==(const FileLocation& other) const { return m_fullPath == other.m_fullPath; }
    bool operator!=(const FileLocation& other) const { return m_fullPath != other.m_fullPath; }

    // The identity of the item: symlinks, "." and ".." resolved. For an item that does not
    // exist yet, the canonical folder joined with the name; a text that names nothing at all
    // comes back unchanged.
    FileLocation GetCanonical() const;

    // ---- existence and the items themselves
    bool IsExisting() const;
    bool IsFolder() const;

    // Creates an empty file, replacing an existing item (after asking, when `askBeforeReplace`
    // is set). False when the parent folder is missing or the user declines; raises
    // CANT_CREATE_FILE_ERR when the system refuses. A symlink in its place is replaced, never
    // followed.
    bool CreateFile(OSType type, bool askBeforeReplace, OSType creator);
    // True when the folder was made or is already there.
    bool CreateFolder(OSType type, OSType creator, bool createParents);
    // Deletes the item, a folder with everything in it. Symlinks inside the tree are removed
    // as links: nothing outside the tree is touched. Raises CANT_FIND_FOLDER_ERR when
    // nothing is there; false when the item could not be removed entirely.
    bool DeleteFile(bool force);
    // Always 0 codes, after checking that the item exists (CANT_FIND_FILE_ERR otherwise).
    void GetFileCreatorAndType(OSType* creator, OSType* type) const;
    // Renames this item onto `destination`, replacing a file there in one step, and makes the
    // change durable. This is the last step of every save: the new content is written beside
    // the old file and only then moved over it. Raises CANT_CREATE_FILE_ERR.
    void MoveTo(const FileLocation& destination) const;

    // ---- the user's folders (XDG); each raises CANT_FIND_FOLDER_ERR when it cannot be had
    static FileLocation GetMacFolder(int16_t domain, OSType folderType, bool create);
    static FileLocation GetPreferencesFolder();
    static FileLocation GetDesktopFolder(bool create);
    static FileLocation GetTemporaryDirectory();
    // Null when not available.
    static std::unique_ptr<FileLocation> GetBundleResourceDir();
    static std::unique_ptr<FileLocation> GetExecutableFile();

    // ---- scratch folders: private to the user (0700), never reached through a symlink, and
    // owned by the running process through a lock inside them. Both raise
    // CANT_CREATE_FOLDER_ERR when the folder cannot be made private.
    // "vx20-tmp" in the cache folder: temporary files.
    static FileLocation GetVxTemporaryDirectory();
    // "vx21-l" in the data folder: packages of documents not saved yet, which survive a
    // restart.
    static FileLocation GetVxUnsavedDocumentsDirectory();
    // Deletes "vx20-tmp" with everything in it unless another running process owns it (at
    // start-up, a folder left by a run that ended abnormally; at exit, our own). True when it
    // is gone.
    static bool DeleteVxTemporaryDirectory();
    // True when a running process other than this one owns the scratch folder.
    static bool IsScratchFolderInUse(const FileLocation& folder);

    // A fresh name in `folder` (the scratch folder "vx20-tmp" when null): the prefix ("vxTmp"
    // when empty), the current time and, when the time text repeats, "-" and a counter, then
    // "." and the extension when there is one. Nothing is created; no two calls of one run
    // return the same name, whatever threads they come from.
    static FileLocation CreateTemporaryFileLocation(const FileLocation* folder,
                                                    const tstring& extension = tstring(),
                                                    const tstring& prefix = tstring());

    // ---- search for moved files
    // Makes this location name an existing file if it can: it exists already, or a file of
    // its name lies in one of the search folders, or the user points at it. May change the
    // path and append to the criteria's folders.
    bool SearchForFile(FileSearchInfo& criteria);
    // For a name read from a stored file: only its last component is kept ("." and ".." are
    // no name), and it is looked for only inside the search folders, never where the stored
    // text points. Without success the location holds the bare name.
    bool FindStoredName(const tstring& storedName, FileSearchInfo& criteria);
    // Removes "<segment>/../" steps from a path text in place.
    static void MakeCanonical(tstring* path);
    // The last "/"-separated component of a text; empty for "", "." and "..".
    static tstring PlainNameComponent(const tstring& text);

private:
    tstring m_fullPath;
};

// Order of the full paths by character code, a proper prefix first.
bool operator<(const FileLocation& a, const FileLocation& b);

// The parameters of an error about one file: "FILE", its full path.
ParamParser FileParams(const FileLocation& file);
// The same for an error about a folder: "FOLDER".
ParamParser FolderParams(const FileLocation& folder);
