#pragma once
// Pictures of layers retouched in an image editor of the user's choice. The document window
// owns one ExternalEditor: it writes the chosen objects' pictures out as working files,
// starts the editor on them, watches them, and reads a file back into its object each time
// the editor saves it. The editors offered are the installed applications that open TIFF
// files, in the user's preference order; the choice can be remembered in the preferences.

#include "foundation/FileList.h"
#include "foundation/FileLocation.h"
#include "platform/fs/VxDesktopEntries.h"
#include "platform/widgets/VxWindows.h"
#include "ui/UIWindow.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FunctorFileWatcher;
class GraphicalObject;
class VxDocument;
class VxSelectionOwner;

// The movable modal list of editors to choose from. Rows follow the order given; a row's
// item id is its position counted from 1, and 0 means that nothing was chosen.
class ExternalApplicationsDialogWnd : public DialogWindow
{
public:
    static constexpr int32_t kListID = 201;
    static constexpr int32_t kRememberBox = 202;
    static constexpr int32_t kOkButton = 203;

    explicit ExternalApplicationsDialogWnd(std::vector<VxFs::DesktopEntry> entries);

    void Create() override;
    // Lists the entries with nothing selected; OK and the check box stay off until a row is.
    void Show() override;
    void OnDialogCancel() override;

    // Selects the row of that id (0 clears the selection), as a click would.
    void SelectItem(int32_t id);
    // A double click on the row: OK with it.
    void ItemDoubleClicked(int32_t id);
    int32_t GetSelectedItem() const;
    int32_t GetChosenItem() const { return m_chosen; }
    bool GetRemember() const { return m_remember; }
    // The list box of the entries (see VxListBoxes.h); null before Create.
    VxWidgets::ControlRef GetList() const { return m_list; }

    VxEvents::OSStatus OKCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus CancelCmdCB(VxEvents::HICommand command);

private:
    void SelectionChanged();

    std::vector<VxFs::DesktopEntry> m_entries;
    VxWidgets::ControlRef m_list = nullptr;
    int32_t m_chosen = 0;
    bool m_remember = false;
};

class ExternalEditor
{
public:
    static constexpr const wchar_t* kPrefExternalApp = L"Pref_ExternalApp";
    static constexpr const wchar_t* kPrefExternalAppEntry = L"Pref_ExternalAppEntry";
    static constexpr const char* kMimeType = "image/tiff";

    // How the editor is chosen and started; tests replace them.
    struct Services
    {
        // Runs the choice dialog over the entries: the chosen item id (0 when cancelled) and
        // whether the choice is to be remembered.
        std::function<int32_t(const std::vector<VxFs::DesktopEntry>&, bool* remember)> choose;
        // Starts a program; false with the reason when it could not.
        std::function<bool(const std::vector<std::string>&, std::string*)> start;
    };
    static Services& GetServices();

    enum class Result
    {
        NothingToEdit,
        Cancelled,
        StartFailed,
        Opened
    };

    // changed runs after a working file was read back (the window refreshes and tells every
    // window that documents changed).
    explicit ExternalEditor(std::function<void()> changed);
    ~ExternalEditor();
    ExternalEditor(const ExternalEditor&) = delete;
    ExternalEditor& operator=(const ExternalEditor&) = delete;

    // The working files of the objects owner has chosen, written for view: every sub-layer
    // of a selected layer that holds sub-layers, the object of any other selected layer, and
    // the selected sub-layers of the owner's unselected layers.
    static std::vector<GraphicalObject*> ChosenObjects(VxSelectionOwner* owner, int view);

    // Writes the objects' working files, hands them to the editor and watches them. An
    // object handed over again stops watching its earlier file, which is deleted; files of
    // other objects stay watched. A failed start is reported and changes nothing watched.
    Result Edit(const std::vector<GraphicalObject*>& objects, VxDocument* document);

    // The watcher's callback: false for a file no longer handed over. Otherwise the object
    // reads it back, unless it cannot be read (the old picture stays; reported once until a
    // read succeeds again) or its picture has another size than the one handed over
    // (refused with an alert); after a read the document needs saving and changed runs.
    bool FileChangedCB(FileLocation& file);

    const FileList* GetWatchedFiles() const;
    GraphicalObject* GetObjectFor(const FileLocation& file) const;
    size_t GetWorkingFileCount() const { return m_working.size(); }

    // The installed editor to use: the remembered one while it is still installed, else the
    // user's choice; false when there is none or the choice was cancelled.
    static bool ChooseEditor(VxFs::DesktopEntry* entry);

private:
    // A reference on an object and on each container above it, below the document: a
    // picture saved after its layer left the document and the undo stack still reaches live
    // objects, the object itself and the layer it asks for.
    class ObjectHold
    {
    public:
        explicit ObjectHold(GraphicalObject* object);
        ~ObjectHold();
        ObjectHold(const ObjectHold&) = delete;
        ObjectHold& operator=(const ObjectHold&) = delete;

    private:
        std::vector<GraphicalObject*> m_chain;
    };

    struct WorkingFile
    {
        GraphicalObject* object = nullptr;
        std::shared_ptr<ObjectHold> hold;
        // Pixel size of the picture as handed over; 0 when it could not be read.
        uint32_t width = 0;
        uint32_t height = 0;
    };

    std::function<void()> m_changed;
    VxDocument* m_document = nullptr;
    std::map<FileLocation, WorkingFile, FileLocationLessWithPath> m_working;
    std::unique_ptr<FunctorFileWatcher> m_watcher;
    std::set<tstring> m_failedReads;
};
