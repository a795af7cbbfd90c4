#pragma once

// One save of a document package's folder, as the file-backed objects see it while they write
// their files: every file gets a fresh, plain, unique name inside the folder being written, and
// a file whose scratch copy is gone is taken from the package's previous content. The names
// only become the objects' own once the new folder is in place (Commit); a failed save leaves
// them as they were, matching the old package.

#include "foundation/FileLocation.h"
#include "foundation/tstring.h"

#include <functional>
#include <set>
#include <vector>

class PackageSaveScope
{
public:
    // previousFolders: where the last saves put the files, looked in first to last.
    PackageSaveScope(const FileLocation& folder, std::vector<FileLocation> previousFolders);
    PackageSaveScope(const PackageSaveScope&) = delete;
    PackageSaveScope& operator=(const PackageSaveScope&) = delete;
    ~PackageSaveScope();

    // The scope of the save running on this thread, or null.
    static PackageSaveScope* Current();

    // A name for a file of this save: the last component of `desired`, stripped of control
    // characters and leading dots, with `extension`; "-2", "-3", ... before the extension
    // when an earlier file of this save has it.
    tstring ClaimName(const tstring& desired, const tstring& extension);

    // The earlier copy of a file stored as `relative`, inside one of the previous folders;
    // a blank location when there is none.
    FileLocation FindPreviousCopy(const tstring& relative) const;

    // Runs the actions registered with OnCommit, in order.
    void OnCommit(std::function<void()> action) { m_onCommit.push_back(std::move(action)); }
    void Commit();

    const FileLocation& GetFolder() const { return m_folder; }

private:
    FileLocation m_folder;
    std::vector<FileLocation> m_previousFolders;
    std::set<tstring> m_claimed;
    std::vector<std::function<void()>> m_onCommit;
    PackageSaveScope* m_outer;
};
