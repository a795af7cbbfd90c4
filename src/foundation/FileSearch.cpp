// Finding a file again after the document that names it has moved.

#include "foundation/FileList.h"
#include "foundation/FileLocation.h"
#include "foundation/UIServices.h"
#include "foundation/VxException.h"

namespace {

// The candidate must stay inside the folder once symlinks and ".." are resolved: a name
// found in a search folder may be a link, and what it points at is not in the folder.
bool LiesInside(const FileLocation& candidate, const tstring& folder)
{
    return candidate.GetCanonical().IsContainedIn(FileLocation(folder).GetCanonical());
}

} // namespace

tstring FileLocation::PlainNameComponent(const tstring& text)
{
    tstring name = text;
    RemoveLastSeparator(&name);
    size_t slash = name.rfind(L'/');
    if (slash != tstring::npos)
        name.erase(0, slash + 1);
    if (name == L"." || name == L"..")
        name.clear();
    return name;
}

void FileLocation::MakeCanonical(tstring* path)
{
    if (path == nullptr)
        return;
    for (;;) {
        size_t up = path->find(L"../");
        if (up == tstring::npos || up < 2)
            return;
        size_t slash = path->rfind(L'/', up - 2);
        size_t from = slash == tstring::npos ? 0 : slash;
        // Up to and including the "..", so that the "/" after it stays.
        path->erase(from, up + 2 - from);
    }
}

bool FileLocation::SearchForFile(FileSearchInfo& criteria)
{
    if (IsExisting())
        return true;

    const tstring name = PlainNameComponent(GetName(true));
    if (name.empty())
        return false;

    for (const tstring& folder : criteria.GetSearchFolders()) {
        tstring path = folder;
        RemoveLastSeparator(&path);
        path += L'/';
        path += name;
        MakeCanonical(&path);
        FileLocation candidate(path);
        if (candidate.IsExisting() && LiesInside(candidate, folder)) {
            m_fullPath = candidate.m_fullPath;
            return true;
        }
    }

    if (criteria.GetSearchType() < FileSearchInfo::kAskForFile)
        return false;

    tstring startFolder = GetPath();
    if (startFolder.empty() && !criteria.GetSearchFolders().empty())
        startFolder = criteria.GetSearchFolders().front();
    MakeCanonical(&startFolder);

    ParamParser params;
    params.AddVar(L"FILENAME", name);
    params.AddVar(L"FILEDIR", startFolder);

    FileLocation candidate;
    tstring chosenFolder;
    tstring answer = startFolder;
    tstring unused;
    if (criteria.GetSearchType() == FileSearchInfo::kAskForFolder) {
        if (!UIServices::FindFileOrFolderDlg(FIND_DIR_FOR_FILE_MSG, &params, &answer, true,
                                             &unused))
            return false;
        chosenFolder = answer;
        RemoveLastSeparator(&chosenFolder);
        candidate = FileLocation(chosenFolder + L"/" + name);
    } else if (criteria.GetSearchType() == FileSearchInfo::kAskForFile) {
        // The user points at the file itself, whatever its name now is; its folder is where
        // the next files of the same document are looked for.
        if (!UIServices::FindFileOrFolderDlg(FIND_FILE_MSG, &params, &answer, false, &unused))
            return false;
        candidate = FileLocation(answer);
        chosenFolder = candidate.GetPath();
    }

    if (!candidate.IsExisting())
        return false;
    m_fullPath = candidate.m_fullPath;
    criteria.AddSearchFolder(chosenFolder);
    return true;
}

bool FileLocation::FindStoredName(const tstring& storedName, FileSearchInfo& criteria)
{
    tstring name = PlainNameComponent(storedName);
    // A stored text with no usable name names nothing, and nothing is looked for.
    m_fullPath = name.empty() ? tstring(L" ") : name;
    if (name.empty())
        return false;
    return SearchForFile(criteria);
}
