#pragma once
// The one file dialog: open one or several files, save, or choose a file, a folder or either.
// Files are judged by their names' extensions (type codes are accepted and ignored); document
// packages are listed as items and chosen whole. Where each dialog key last was (folder and
// placement) is kept in the preferences.

#include "foundation/VxExtensionList.h"
#include "foundation/tstring.h"
#include "platform/widgets/VxWindows.h"

#include <vector>

class NavDialog
{
public:
    enum NavDialogType
    {
        GET_FILE = 0,
        GET_FILES = 1,
        SAVE_AS = 2,
        CHOOSE_FOLDER = 3,
        CHOOSE_FILE = 4,
        CHOOSE_FILE_FOLDER = 5,
    };
    // The user's action of the last run.
    enum Result
    {
        kNavUserActionNone = 0,
        kNavUserActionCancel = 1,
        kNavUserActionOpen = 2,
        kNavUserActionSaveAs = 3,
        kNavUserActionChoose = 4,
    };

    // A parent makes the dialog a sheet on it (modal to that window only).
    NavDialog(uint32_t dialogKey, VxWidgets::WindowRef parent);
    virtual ~NavDialog();
    NavDialog(const NavDialog&) = delete;
    NavDialog& operator=(const NavDialog&) = delete;

    // One more control shown in the dialog: the control with the ID ('VXtd', controlID) of the
    // window described under interfaceName. It is made on the first run and kept, with its
    // value, until the dialog object goes.
    void SetExtraControl(const tstring& interfaceName, int32_t controlID);
    VxWidgets::ControlRef GetExtraControl() const { return m_extraControl; }

    // The list ends with an entry whose name id is 0; an empty list means none.
    void SetTypesAndExtensions(const PopupTypeAndExtensions* list, int selected);
    void SetStartingDir(const tstring* folder);
    // File type and creator codes are accepted and ignored.
    int DoModal(NavDialogType kind, uint32_t fileType, uint32_t creator, const tstring* title,
                const tstring* message, const tstring* saveName);

    int GetResult() const { return m_result; }
    int GetSelectedType() const { return m_selected; }
    // The chosen items of the last run (one for every kind but GET_FILES).
    const std::vector<tstring>& GetChosenPaths() const { return m_paths; }
    // For SAVE_AS: the folder and the name the user saves under.
    const tstring& GetSaveFolder() const { return m_saveFolder; }
    const tstring& GetSaveName() const { return m_saveName; }

    // Whether an item is listed while the given entry is selected: plain folders always;
    // files and packages when their extension (ignoring case) is among the entry's; an
    // entry without extensions lists no file.
    static bool IsListed(const tstring& name, bool folder, bool package,
                         const PopupTypeAndExtensions& entry);
    // The save name with its last extension replaced by the entry's first one (added when it
    // has none); unchanged for an entry without extensions.
    static tstring ChangeExtensionByType(const tstring& name, const PopupTypeAndExtensions& entry);
    // The name to save under once the user chose the entry: kept when its extension is one of
    // the entry's, else the entry's first extension appended to the whole name.
    static tstring SaveNameForType(const tstring& name, const PopupTypeAndExtensions& entry);

protected:
    // The extra control from its description; throws CANT_CREATE_WINDOW_ERR ("ERR",
    // "WINDOW_NAME") when the file, its window or the control is missing.
    virtual VxWidgets::ControlRef CreateExtraControl();

private:
    tstring PreferenceName(const wchar_t* what) const;

    uint32_t m_dialogKey;
    VxWidgets::WindowRef m_parent;
    std::vector<PopupTypeAndExtensions> m_types;
    int m_selected = 0;
    tstring m_startingDir;
    int m_result = kNavUserActionNone;
    std::vector<tstring> m_paths;
    tstring m_saveFolder;
    tstring m_saveName;
    tstring m_extraName;
    int32_t m_extraID = 0;
    VxWidgets::WindowRef m_extraWindow = nullptr;
    VxWidgets::ControlRef m_extraControl = nullptr;
};
