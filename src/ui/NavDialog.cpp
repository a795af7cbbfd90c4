/*
 * Runs the platform's file dialog and turns a list of name extensions into its filtering and
 * naming rules. The setters only store values; DoModal gathers them into one spec, runs the
 * dialog, copies the outcome into the members the getters read, and then saves placement and
 * folder in the preferences under names built from the dialog key. The static name functions keep
 * no state, so the dialog's callbacks and outside callers apply the same extension rules. Type
 * list, starting folder and extra control must be set before the run that is to use them.
 */
#include "ui/NavDialog.h"

#include "foundation/FileLocation.h"
#include "foundation/MacCommandManager.h"
#include "foundation/VxGeometry.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxCharConverter.h"
#include "platform/fs/VxResources.h"
#include "platform/widgets/VxDescriptions.h"
#include "platform/widgets/VxDialogs.h"
#include "ui/MacWindow.h"
#include "serialization/Preferences.h"

#include <cwctype>

namespace {

tstring Lower(tstring s)
{
    // Each character maps to exactly one, by the current C locale, so the length never changes.
    for (auto& c : s)
        c = wchar_t(std::towlower(wint_t(c)));
    return s;
}

// The text after the last "." of a name; empty when there is none (a leading dot of a hidden
// file is no extension).
tstring ExtensionOf(const tstring& name)
{
    // Only the last dot counts: "a.tar.gz" gives "gz", while "name." gives an empty text, just as
    // a name without a dot does.
    const size_t dot = name.rfind(L'.');
    if (dot == tstring::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

tstring WithoutExtension(const tstring& name)
{
    const size_t dot = name.rfind(L'.');
    if (dot == tstring::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

bool HasExtensions(const PopupTypeAndExtensions& entry)
{
    // An extension list ends with an empty string, so one that starts with it counts as having
    // none. Callers check this before they read extensions[0].
    return entry.extensions && !entry.extensions[0].empty();
}

tstring EntryName(const PopupTypeAndExtensions& entry)
{
    // A name id of -1 stands for an entry shown as a single blank; 0 is not available for that
    // because it ends the type list.
    return entry.nameId == -1 ? tstring(L" ") : msgAndParams2tstring(entry.nameId, nullptr);
}

// Keeps ordinary command maps out of menu enabling while the dialog runs.
class ModalMarker : public MacCommandManager
{
public:
    ModalMarker() { AddHandlerToModalList(); }
    ~ModalMarker() override { RemoveHandlerFromModalList(); }
};

} // namespace

NavDialog::NavDialog(uint32_t dialogKey, VxWidgets::WindowRef parent)
    : m_dialogKey(dialogKey), m_parent(parent)
{}

void NavDialog::SetTypesAndExtensions(const PopupTypeAndExtensions* list, int selected)
{
    // Replaces the earlier list. Entries are copied, but their extension arrays are only pointed
    // to, so the caller must keep those alive for later runs. A null list leaves no types. The
    // selection is range-checked in DoModal, not here.
    m_types.clear();
    for (const PopupTypeAndExtensions* entry = list; entry && entry->nameId != 0; ++entry)
        m_types.push_back(*entry);
    m_selected = selected;
}

void NavDialog::SetStartingDir(const tstring* folder)
{
    // Null clears the folder, and DoModal then falls back to the one remembered in the
    // preferences.
    m_startingDir = folder ? *folder : tstring();
}

bool NavDialog::IsListed(const tstring& name, bool folder, bool package,
                         const PopupTypeAndExtensions& entry)
{
    // A package is a folder too, but it goes on to the extension test below like a file.
    if (folder && !package)
        return true;
    if (!entry.extensions)
        return false;
    const tstring ext = Lower(ExtensionOf(name));
    if (ext.empty())
        return false;
    for (const tstring* e = entry.extensions; !e->empty(); ++e)
        if (Lower(*e) == ext)
            return true;
    return false;
}

tstring NavDialog::ChangeExtensionByType(const tstring& name, const PopupTypeAndExtensions& entry)
{
    if (!HasExtensions(entry))
        return name;
    // With "jpg" as first extension, "photo.old.tif" becomes "photo.old.jpg" and ".hidden" becomes
    // ".hidden.jpg".
    return WithoutExtension(name) + L"." + entry.extensions[0];
}

tstring NavDialog::SaveNameForType(const tstring& name, const PopupTypeAndExtensions& entry)
{
    if (!HasExtensions(entry))
        return name;
    // IsListed reads only the extensions, so the middle field can be null. Passing false for
    // folder and package makes it judge the extension alone.
    const PopupTypeAndExtensions bare{entry.nameId, nullptr, entry.extensions};
    if (IsListed(name, false, false, bare))
        return name;
    // Appending keeps a dotted name whole: "report.v2" with "pdf" becomes "report.v2.pdf", where
    // ChangeExtensionByType would give "report.pdf".
    return name + L"." + entry.extensions[0];
}

tstring NavDialog::PreferenceName(const wchar_t* what) const
{
    // Key 7 and "Folder" give "Pref_Nav_7_Folder". Changing this format would lose the places
    // already stored.
    return L"Pref_Nav_" + std::to_wstring(m_dialogKey) + L"_" + what;
}

NavDialog::~NavDialog()
{
    // The extra control was looked up in this window, so only the window is disposed of here.
    if (m_extraWindow)
        VxWidgets::DisposeWindow(m_extraWindow);
}

void NavDialog::SetExtraControl(const tstring& interfaceName, int32_t controlID)
{
    m_extraName = interfaceName;
    m_extraID = controlID;
}

VxWidgets::ControlRef NavDialog::CreateExtraControl()
{
    ParamParser params;
    params.AddVar(L"ERR", tstring(L" "));
    params.AddVar(L"WINDOW_NAME", m_extraName);
    // The window is kept even when the control lookup below throws, so a later attempt reuses it
    // instead of building a second one.
    if (!m_extraWindow) {
        VxEvents::OSStatus status = 0;
        m_extraWindow = VxWidgets::CreateWindowFromDescription(
            VxResourceFolder() + "/ui/" + VxCharConverter::TStringToString(m_extraName) + ".xml",
            m_extraName, nullptr, &status);
        if (!m_extraWindow)
            throw ErrorException(L"NavDialog::CreateExtraControl", CANT_CREATE_WINDOW_ERR, params);
    }
    VxWidgets::ControlRef control =
        VxWidgets::GetControlByID(m_extraWindow, kVxControlSignature, m_extraID);
    if (!control)
        throw ErrorException(L"NavDialog::CreateExtraControl", CANT_CREATE_WINDOW_ERR, params);
    return control;
}

int NavDialog::DoModal(NavDialogType kind, uint32_t, uint32_t, const tstring* title,
                       const tstring* message, const tstring* saveName)
{
    // Results of the previous run are cleared first, so a refused kind or an exception cannot
    // leave old paths behind.
    m_result = kNavUserActionNone;
    m_paths.clear();
    m_saveFolder.clear();
    m_saveName.clear();

    // Indexed by NavDialogType, as is the title table below: both must keep the order of the enum
    // and grow with it.
    static constexpr VxWidgets::FileDialogKind kinds[] = {
        VxWidgets::FileDialogKind::OpenFile,   VxWidgets::FileDialogKind::OpenFiles,
        VxWidgets::FileDialogKind::Save,       VxWidgets::FileDialogKind::ChooseFolder,
        VxWidgets::FileDialogKind::ChooseFile, VxWidgets::FileDialogKind::ChooseFileOrFolder,
    };
    // The leading :: picks the global message ids rather than the class's enumerators of the same
    // names.
    static constexpr int titles[] = {::GET_FILE,      ::GET_FILES,   ::SAVE_AS,
                                     ::CHOOSE_FOLDER, ::CHOOSE_FILE, ::CHOOSE_FILE_FOLDER};
    if (int(kind) < 0 || int(kind) > CHOOSE_FILE_FOLDER)
        return m_result;

    VxWidgets::FileDialogSpec spec;
    spec.kind = kinds[kind];
    spec.title = title ? *title : msgAndParams2tstring(titles[kind], nullptr);
    spec.message = message ? *message : tstring();
    spec.saveName = saveName ? *saveName : tstring();
    spec.parent = m_parent;
    // An index outside the list falls back to the first entry: with three types, 3 becomes 0.
    if (m_selected < 0 || m_selected >= int(m_types.size()))
        m_selected = 0;
    spec.selectedType = m_selected;
    for (const auto& entry : m_types) {
        VxWidgets::FileTypeEntry e;
        e.name = EntryName(entry);
        for (const tstring* x = entry.extensions; x && !x->empty(); ++x)
            e.extensions.push_back(*x);
        spec.types.push_back(std::move(e));
    }
    // A choose-file dialog lists every file; so does one without a type list.
    if (!m_types.empty() && kind != CHOOSE_FILE && kind != CHOOSE_FOLDER) {
        // The callback owns a copy of the list. Its type index fits because spec.types was filled
        // from m_types in the same order.
        const auto types = m_types;
        spec.listed = [types](const std::wstring& name, bool folder, bool package, int type) {
            return IsListed(name, folder, package, types[size_t(type)]);
        };
    }
    if (kind == SAVE_AS && !m_types.empty()) {
        const auto types = m_types;
        spec.renameForType = [types](const std::wstring& name, int type) {
            return ChangeExtensionByType(name, types[size_t(type)]);
        };
    }

    Preferences& prefs = Preferences::GetInstance();
    const FileLocation lastFolder =
        prefs.GetFeatureValueT<FileLocation>(PreferenceName(L"Folder"), FileLocation());
    spec.startFolder = !m_startingDir.empty() ? m_startingDir : lastFolder.GetFullName();
    const VxRect<int> placed =
        prefs.GetFeatureValueT<VxRect<int>>(PreferenceName(L"Bounds"), VxRect<int>());
    spec.bounds = VxWidgets::Rect{placed.left, placed.top, placed.right, placed.bottom};

    // A control that cannot be made is reported and the dialog runs without it.
    if (!m_extraName.empty() && !m_extraControl) {
        try {
            // On failure m_extraControl stays null, so the next run tries again; once made, it is
            // reused.
            m_extraControl = CreateExtraControl();
        } catch (VxException& e) {
            VxException::ShowException(e);
        }
    }
    spec.extraControl = m_extraControl;

    VxWidgets::FileDialogResult result;
    {
        // The inner scope takes the marker off the modal list as soon as the dialog returns, or if
        // it throws.
        ModalMarker modal;
        result = VxWidgets::RunFileDialog(spec);
    }
    m_result = result.action;
    // Kept as the starting selection of the next run as well.
    m_selected = result.selectedType;
    m_paths = result.paths;
    m_saveFolder = result.folder;
    m_saveName = result.saveName;

    if (result.bounds.Width() > 0 && result.bounds.Height() > 0)
        prefs.SetFeatureValueT<VxRect<int>>(PreferenceName(L"Bounds"),
                                            VxRect<int>(result.bounds.left, result.bounds.top,
                                                        result.bounds.right, result.bounds.bottom));
    // Stored whatever the user's action was; an empty folder leaves the remembered one in place,
    // as empty bounds do above.
    if (!result.folder.empty())
        prefs.SetFeatureValueT<FileLocation>(PreferenceName(L"Folder"),
                                             FileLocation(result.folder));
    return m_result;
}
