#pragma once
// What the reopen-documents window offers after a crash: the documents listed as open in the
// preferences whose packages hold an auto-save backup and that no window shows, with the
// names the list shows; and the reopening of the chosen ones from their backups.

#include "foundation/FileList.h"
#include "foundation/tstring.h"

#include <cstddef>
#include <vector>

class AppDocumentWindow;
class WindowManager;

class UnsavedDocsList
{
public:
    // Reads "Pref_OpenDocuments" (an empty one is added when it is missing or of another
    // kind), keeps the offers, and leaves the preference's list empty: a document not chosen
    // now is not offered again.
    void Collect(const std::vector<AppDocumentWindow*>& shown);

    const FileList& GetPackages() const { return m_packages; }
    const std::vector<tstring>& GetNames() const { return m_names; }

    // Opens the chosen entries (indices into the offers) from their backups without asking
    // and shows each in its window; a package that fails shows its error and the others still
    // open. The number opened.
    int Reopen(const std::vector<size_t>& chosen, WindowManager& manager);

private:
    FileList m_packages;
    std::vector<tstring> m_names;
};
