/*
 * Keeps a per-thread chain of running saves: construction makes a scope current and destruction
 * puts back the one before it, so scopes must end in reverse order on the thread that made them.
 * Meanwhile writers claim names and register actions. Commit runs those actions; a scope destroyed
 * without it drops them.
 */
#include "imageio/PackageSaveScope.h"

#include "imageio/VxFilePtr.h"

namespace {

thread_local PackageSaveScope* t_current = nullptr;

// Names the package itself uses.
bool IsReserved(const tstring& name)
{
    return name == L"PkgInfo" || name == L"ElementData.xml" || name == L"ElementBackup.xml" ||
           name == L"Backup" || name == L".InternalData";
}

} // namespace

PackageSaveScope::PackageSaveScope(const FileLocation& folder,
                                   std::vector<FileLocation> previousFolders)
    : m_folder(folder), m_previousFolders(std::move(previousFolders)), m_outer(t_current)
{
    t_current = this;
}

PackageSaveScope::~PackageSaveScope()
{
    t_current = m_outer;
}

PackageSaveScope* PackageSaveScope::Current()
{
    return t_current;
}

// With extension "png", "a/..photo.old.jpg" becomes "photo.old.png" and, when claimed again,
// "photo.old-2.png"; ".hidden" loses everything from its dot and becomes "file.png".
tstring PackageSaveScope::ClaimName(const tstring& desired, const tstring& extension)
{
    tstring leaf = desired.substr(
        desired.find_last_of(L'/') == tstring::npos ? 0 : desired.find_last_of(L'/') + 1);
    const size_t dot = leaf.find_last_of(L'.');
    if (dot != tstring::npos)
        leaf.erase(dot);
    tstring base;
    for (wchar_t c : leaf) {
        if (c >= 0x20 && c != 0x7F && c != L'\\' && !(c >= 0x80 && c < 0xA0) &&
            !(c >= 0xDC80 && c <= 0xDCFF))
            base += c;
    }
    base.erase(0, base.find_first_not_of(L". "));
    // Long enough for any real name, short enough that the file system takes it in UTF-8.
    if (base.size() > 60)
        base.resize(60);
    if (base.empty())
        base = L"file";
    const tstring suffix = extension.empty() ? tstring() : L"." + extension;
    tstring name = base + suffix;
    // The whole name is tested, so "Backup" without an extension becomes "Backup-2".
    for (int n = 2; m_claimed.count(name) || IsReserved(name); ++n)
        name = base + L"-" + std::to_wstring(n) + suffix;
    m_claimed.insert(name);
    return name;
}

FileLocation PackageSaveScope::FindPreviousCopy(const tstring& relative) const
{
    tstring checked;
    try {
        checked = VxSerialization::CheckedRelativePath(relative);
    } catch (VxException&) {
        return FileLocation();
    }
    if (checked.empty())
        return FileLocation();
    for (const FileLocation& folder : m_previousFolders) {
        const FileLocation copy(folder, checked);
        // Canonical paths are compared so that a link inside the folder cannot lead to a file
        // outside it.
        if (copy.IsExisting() && !copy.IsFolder() &&
            copy.GetCanonical().IsContainedIn(folder.GetCanonical()))
            return copy;
    }
    return FileLocation();
}

void PackageSaveScope::Commit()
{
    // An action must not call OnCommit, since growing the vector would invalidate this loop's
    // iterators.
    for (auto& action : m_onCommit)
        action();
    m_onCommit.clear();
}
