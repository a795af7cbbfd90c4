/*
 * Turns the stored list of open documents into reopening offers, then opens those the user picks.
 * Collect filters the list, fills the packages and their display names side by side, and empties
 * the preference; Reopen takes indices into those same offers, so it has to follow the Collect
 * that made them.
 */
#include "app/UnsavedDocsList.h"

#include "app/AppDocumentWindow.h"
#include "document/ElementManager.h"
#include "document/LenticularImage.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "serialization/Preferences.h"
#include "ui/WindowManager.h"

namespace {

const wchar_t kPrefOpenDocuments[] = L"Pref_OpenDocuments";

bool IsShown(const FileLocation& package, const std::vector<AppDocumentWindow*>& shown)
{
    // Both sides are compared in canonical form, so two spellings of one path still count as the
    // same package.
    const FileLocation wanted = package.GetCanonical();
    for (AppDocumentWindow* window : shown)
        if (LenticularImage* document = window->GetSavedDocument())
            if (document->GetPackage().GetCanonical() == wanted)
                return true;
    return false;
}

// Resets the backup question when the reopening ends, however it ends.
struct OpenBackupsWithoutAsking
{
    // Set for the whole loop in Reopen and cleared by the destructor, so even an exception that
    // Reopen does not catch cannot leave it on.
    OpenBackupsWithoutAsking() { ElementManager::GetInstance()->SetBackupXmlParams(true); }
    ~OpenBackupsWithoutAsking() { ElementManager::GetInstance()->SetBackupXmlParams(false); }
};

} // namespace

void UnsavedDocsList::Collect(const std::vector<AppDocumentWindow*>& shown)
{
    m_packages = FileList();
    m_names.clear();
    FeatureT<FileList>* listed =
        Preferences::GetInstance().GetFileListFeature(kPrefOpenDocuments, true);
    const FileList entries = listed->m_data;
    // Never-saved documents live in the unsaved-documents folder under generated names.
    const FileLocation unsaved = FileLocation::GetVxUnsavedDocumentsDirectory();
    int untitled = 1;
    for (size_t i = 0; i < entries.GetNumOfFiles(); ++i) {
        FileLocation package = entries.GetNthFile(i);
        if (!ElementManager::PackageContainsBackupXmlFile(package) || IsShown(package, shown))
            continue;
        m_packages.AddFile(package);
        // The counter moves only for documents in the unsaved folder: offers saved, unsaved,
        // saved, unsaved end in -1 and -2 with no gap.
        if (package.IsContainedIn(unsaved))
            m_names.push_back(msgAndParams2tstring(UNTITLED_STR, nullptr) + L"-" +
                              std::to_wstring(untitled++));
        else
            m_names.push_back(package.GetName(true));
    }
    listed->m_data = FileList();
}

int UnsavedDocsList::Reopen(const std::vector<size_t>& chosen, WindowManager& manager)
{
    OpenBackupsWithoutAsking backups;
    int opened = 0;
    for (size_t index : chosen) {
        // An index beyond the offers is skipped and not counted.
        if (index >= m_packages.GetNumOfFiles())
            continue;
        try {
            ElementLink link(m_packages.GetNthFile(index));
            if (auto* document = dynamic_cast<LenticularImage*>(link.Link(true))) {
                manager.SetActiveDocument(document);
                // Reached only after the window call returns, so a package that throws on the way
                // is not counted.
                ++opened;
            }
        } catch (VxException& e) {
            VxException::ShowException(e);
        }
    }
    return opened;
}
