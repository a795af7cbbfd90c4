/*
 * Hands pictures of document objects to an outside program as TIFF working files and takes saved
 * changes back into the objects. ChosenObjects gathers the objects; Edit collects their files, has
 * ChooseEditor pick the program through the dialog or the preferences, starts it, and then builds
 * one watcher over the files in m_working. From then on the watcher calls FileChangedCB, which
 * looks the file up in m_working, checks its size, updates the object and reports the change.
 * Nothing is watched until an Edit has succeeded.
 */
#include "app/ExternalEditor.h"

#include "document/Element.h"
#include "document/VxDocument.h"
#include "document/GraphicalObject.h"
#include "document/VxLayer.h"
#include "document/VxSelection.h"
#include "foundation/FileWatcher.h"
#include "foundation/UIServices.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/fs/VxProgramStart.h"
#include "platform/widgets/VxListBoxes.h"
#include "platform/widgets/VxWindows.h"
#include "serialization/Preferences.h"

#include <algorithm>
#include <utility>
#include <tiffio.h>

using namespace VxEvents;

namespace {

constexpr uint32_t kCmdOk = FourCharCode("ok  ");
constexpr uint32_t kCmdCancel = FourCharCode("not!");

// Text to show; paths go through FileLocation, which keeps bytes that are not UTF-8.
tstring Wide(const std::string& text)
{
    return VxCharConverter::StringToTString(text.c_str());
}

// The pixel size of a TIFF file; false when it is not one that can be read.
bool ReadTiffSize(const FileLocation& file, uint32_t* width, uint32_t* height)
{
    // libtiff keeps these handlers for the whole process, so they are silenced for this probe
    // alone. Any return added before they are put back would leave them silenced for other TIFF
    // code.
    TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(file.GetPosixPath().c_str(), "r");
    // The chain skips both field reads when the open failed. A false result can still leave a
    // width without a height, so callers must not use either value then.
    bool ok = tiff && TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 &&
              TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, height) == 1;
    if (tiff)
        TIFFClose(tiff);
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    return ok;
}

bool InSelection(VxCubeSelection* selection, GraphicalObject* object)
{
    if (!selection)
        return false;
    for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i)
        if (selection->GetGraphicalObject(i) == object)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------

ExternalApplicationsDialogWnd::ExternalApplicationsDialogWnd(
    std::vector<VxFs::DesktopEntry> entries)
    : DialogWindow(L""), m_entries(std::move(entries))
{
    m_windowClass = VxWidgets::kMovableModalWindowClass;
    // The order here is top, left, bottom, right, which gives a window 261 wide and 223 high. The
    // control rectangles below start with left instead: the list ends at 241 and the buttons at
    // 203, each 20 short of the window's edge.
    m_bounds = VxQDRect{267, 422, 490, 683};
}

void ExternalApplicationsDialogWnd::Create()
{
    DialogWindow::Create();
    SetWindowTitle(L"External Applications");

    // Both handlers capture this, so the dialog has to outlive the list control that calls them.
    VxWidgets::ListBoxHandlers handlers;
    handlers.selectionChanged = [this] { SelectionChanged(); };
    handlers.rowDoubleClicked = [this](int32_t row) { ItemDoubleClicked(row); };
    m_list = VxWidgets::CreateListBoxControl(m_window, VxWidgets::Rect{20, 20, 241, 137},
                                             std::move(handlers));
    if (!m_list)
        return;
    VxWidgets::SetControlID(m_list, kVxControlSignature, kListID);

    VxWidgets::ControlSpec box;
    box.kind = VxWidgets::kControlCheckBox;
    box.bounds = VxWidgets::Rect{20, 145, 184, 163};
    box.title = L"Remember Application";
    if (!MakeControl(box, kRememberBox))
        return;
    // One spec serves both buttons, so the kind carries over from Cancel to OK. OK has an ID of
    // its own because EnableWinControl has to find it; Cancel is not looked up here and passes 0.
    VxWidgets::ControlSpec button;
    button.kind = VxWidgets::kControlPushButton;
    button.bounds = VxWidgets::Rect{89, 183, 159, 203};
    button.title = msgAndParams2tstring(MSG_CANCEL, nullptr);
    button.commandID = kCmdCancel;
    if (!MakeControl(button, 0))
        return;
    button.bounds = VxWidgets::Rect{171, 183, 241, 203};
    button.title = msgAndParams2tstring(MSG_OK, nullptr);
    button.commandID = kCmdOk;
    if (!MakeControl(button, kOkButton))
        return;
    RegisterCommand(kCmdOk,
                    new ProcessCommandMethodFunctor<ExternalApplicationsDialogWnd>(
                        this, &ExternalApplicationsDialogWnd::OKCmdCB),
                    nullptr);
    RegisterCommand(kCmdCancel,
                    new ProcessCommandMethodFunctor<ExternalApplicationsDialogWnd>(
                        this, &ExternalApplicationsDialogWnd::CancelCmdCB),
                    nullptr);
}

void ExternalApplicationsDialogWnd::Show()
{
    // Rows follow the order of m_entries and are numbered from 1, so row n stands for m_entries[n
    // - 1]. ChooseEditor depends on this when it turns the row back into an entry.
    if (m_list) {
        std::vector<std::wstring> rows;
        for (const VxFs::DesktopEntry& entry : m_entries)
            rows.push_back(Wide(entry.name));
        VxWidgets::SetListBoxRows(m_list, rows);
    }
    // Cleared at each showing, so a modal loop that ends without OK leaves 0, which ChooseEditor
    // takes as no choice.
    m_chosen = 0;
    m_remember = false;
    EnableWinControl(kOkButton, false, true);
    EnableWinControl(kRememberBox, false, false);
    DialogWindow::Show();
}

void ExternalApplicationsDialogWnd::OnDialogCancel()
{
    CancelCmdCB(HICommand());
}

void ExternalApplicationsDialogWnd::SelectItem(int32_t id)
{
    if (m_list)
        VxWidgets::SetListBoxSelectedRow(m_list, id);
}

// Rows run from 1 to the row count, and anything outside that is ignored. The row is selected
// first because OKCmdCB takes its answer from the list's selection, not from this argument.
void ExternalApplicationsDialogWnd::ItemDoubleClicked(int32_t id)
{
    if (id <= 0 || !m_list || id > VxWidgets::CountListBoxRows(m_list))
        return;
    SelectItem(id);
    EnableWinControl(kOkButton, true, true);
    OKCmdCB(HICommand());
}

int32_t ExternalApplicationsDialogWnd::GetSelectedItem() const
{
    return m_list ? VxWidgets::GetListBoxSelectedRow(m_list) : 0;
}

// Keeps OK and the check box usable just while a row is selected; clearing the selection disables
// both again.
void ExternalApplicationsDialogWnd::SelectionChanged()
{
    const bool any = GetSelectedItem() != 0;
    EnableWinControl(kOkButton, any, true);
    EnableWinControl(kRememberBox, any, false);
}

// Stores the answer in members before ending the loop, since the caller reads it once
// RunWindowModalLoop returns. Remember stays false when no row is chosen, whatever the box shows.
OSStatus ExternalApplicationsDialogWnd::OKCmdCB(HICommand)
{
    m_chosen = GetSelectedItem();
    VxWidgets::ControlRef box = GetWinControlByID(kRememberBox);
    m_remember = m_chosen != 0 && box && VxWidgets::GetControlValue(box) != 0;
    QuitWindowModalLoop();
    Hide();
    return kNoErr;
}

OSStatus ExternalApplicationsDialogWnd::CancelCmdCB(HICommand)
{
    m_chosen = 0;
    m_remember = false;
    QuitWindowModalLoop();
    Hide();
    return kNoErr;
}

// ---------------------------------------------------------------------------------------------

ExternalEditor::Services& ExternalEditor::GetServices()
{
    // Built on the first call and shared by the whole process. It is returned by reference, so
    // replacing choose or start through it affects each later Edit.
    static Services s_services{
        [](const std::vector<VxFs::DesktopEntry>& entries, bool* remember) {
            ExternalApplicationsDialogWnd dialog(entries);
            dialog.Create();
            dialog.Show();
            dialog.RunWindowModalLoop();
            *remember = dialog.GetRemember();
            return dialog.GetChosenItem();
        },
        &VxFs::StartProgram,
    };
    return s_services;
}

// Takes a reference on the object and on each container above it, stopping below the document, so
// that the object and the chain it sits in outlast the time the outside editor has the file.
ExternalEditor::ObjectHold::ObjectHold(GraphicalObject* object)
{
    // The document is no counted object: its element link decides when it goes.
    for (GraphicalObject* held = object; held && !dynamic_cast<VxDocument*>(held);
         held = held->GetContainer()) {
        held->AddRef();
        m_chain.push_back(held);
    }
}

// Releases in the order the references were taken, the object first and its outermost held
// container last.
ExternalEditor::ObjectHold::~ObjectHold()
{
    for (GraphicalObject* held : m_chain)
        held->Release();
}

ExternalEditor::ExternalEditor(std::function<void()> changed) : m_changed(std::move(changed)) {}

// The working files stay in their temporary folders: the user may still have them open.
ExternalEditor::~ExternalEditor() = default;

// Collects in two passes: first the layers selected in the owner, then selections made inside
// layers that are not themselves selected. The pointers returned carry no reference of their own;
// Edit takes the holds.
std::vector<GraphicalObject*> ExternalEditor::ChosenObjects(VxSelectionOwner* owner, int view)
{
    std::vector<GraphicalObject*> objects;
    if (!owner)
        return objects;
    VxCubeSelection* selection = owner->GetSelection();
    if (selection) {
        for (int i = 0; i < selection->GetNumberOfGraphicalObjects(); ++i) {
            auto* layer = dynamic_cast<VxLayer*>(selection->GetGraphicalObject(i));
            GraphicalObject* actual = layer ? layer->GetActualObject(view) : nullptr;
            if (!actual)
                continue;
            // A selected layer whose object can own a selection stands for its direct children,
            // whatever is selected inside it. With three children that resolve to objects, three
            // are added and the parent is not.
            if (dynamic_cast<VxSelectionOwner*>(actual)) {
                for (int j = 0; j < actual->GetNumberOfGraphicalObjects(); ++j) {
                    GraphicalObject* sub = actual->GetGraphicalObject(j);
                    if (GraphicalObject* object = sub ? sub->GetActualObject(view) : nullptr)
                        objects.push_back(object);
                }
            } else {
                objects.push_back(actual);
            }
        }
    }
    // Layers already handled above are skipped, or their selected children would be listed twice.
    // For an unselected layer with five children of which two are selected, at most those two are
    // added.
    for (int i = 0; i < owner->GetNumberOfGraphicalObjects(); ++i) {
        auto* layer = dynamic_cast<VxLayer*>(owner->GetGraphicalObject(i));
        if (!layer || InSelection(selection, layer))
            continue;
        auto* inner = dynamic_cast<VxSelectionOwner*>(layer->GetActualObject(view));
        VxCubeSelection* innerSelection = inner ? inner->GetSelection() : nullptr;
        if (!innerSelection)
            continue;
        for (int j = 0; j < innerSelection->GetNumberOfGraphicalObjects(); ++j) {
            auto* sub = dynamic_cast<VxLayer*>(innerSelection->GetGraphicalObject(j));
            if (GraphicalObject* object = sub ? sub->GetActualObject(view) : nullptr)
                objects.push_back(object);
        }
    }
    return objects;
}

// On false, chosen is left untouched, so the caller must not use it. The dialog is skipped when
// the preference is set and its entry is still among those offered.
bool ExternalEditor::ChooseEditor(VxFs::DesktopEntry* chosen)
{
    const std::vector<VxFs::DesktopEntry> entries = VxFs::EntriesForMimeType(kMimeType);
    Preferences& prefs = Preferences::GetInstance();
    if (prefs.GetFeatureValueT<int32_t>(kPrefExternalApp, 0) != 0) {
        const tstring remembered =
            prefs.GetFeatureValueT<FileLocation>(kPrefExternalAppEntry, FileLocation())
                .GetFullName();
        // An editor removed from the system since is asked for again.
        for (const VxFs::DesktopEntry& entry : entries) {
            if (!remembered.empty() && VxCharConverter::PathToTString(entry.path) == remembered) {
                *chosen = entry;
                return true;
            }
        }
    }
    bool remember = false;
    const int32_t id = GetServices().choose(entries, &remember);
    // The id is a row number from 1, with 0 for a cancelled dialog. With three entries, 1 gives
    // entries[0], 3 gives entries[2], and 4 is refused.
    if (id <= 0 || size_t(id) > entries.size())
        return false;
    *chosen = entries[size_t(id) - 1];
    if (remember) {
        prefs.SetFeatureValueT<int32_t>(kPrefExternalApp, 1);
        prefs.SetFeatureValueT<FileLocation>(kPrefExternalAppEntry,
                                             FileLocation(VxCharConverter::PathToTString(chosen->path)));
        prefs.Save();
    }
    return true;
}

// m_working and the watcher are changed only after every command has started, so a cancelled or
// failed call leaves the files of earlier calls watched as before.
ExternalEditor::Result ExternalEditor::Edit(const std::vector<GraphicalObject*>& objects,
                                            VxDocument* document)
{
    // Written before the editor is chosen: a cancelled choice leaves them where they are.
    std::vector<std::pair<FileLocation, WorkingFile>> handed;
    for (GraphicalObject* object : objects) {
        const FileList files = object->GetWorkingFiles();
        for (size_t i = 0; i < files.GetNumOfFiles(); ++i) {
            WorkingFile working;
            working.object = object;
            // Copies of the WorkingFile share this one hold, so moving it through the vector into
            // m_working takes no further references. The last copy to go releases the chain.
            working.hold = std::make_shared<ObjectHold>(object);
            // Zero marks an unknown size and turns off the size check in FileChangedCB for this
            // file.
            if (!ReadTiffSize(files[i], &working.width, &working.height))
                working.width = working.height = 0;
            handed.emplace_back(files[i], working);
        }
    }
    if (handed.empty())
        return Result::NothingToEdit;

    VxFs::DesktopEntry entry;
    if (!ChooseEditor(&entry))
        return Result::Cancelled;

    std::vector<std::string> paths;
    for (const auto& file : handed)
        paths.push_back(file.first.GetPosixPath());
    const std::vector<std::vector<std::string>> commands = VxFs::ExpandExec(entry, paths);
    // This text is shown when no command could be built; otherwise start is given the string to
    // fill with its own reason.
    std::string error = commands.empty() ? "its command line cannot be read" : std::string();
    bool started = !commands.empty();
    for (const std::vector<std::string>& argv : commands)
        if (!GetServices().start(argv, &error)) {
            started = false;
            break;
        }
    if (!started) {
        UIServices::OKDlg(L"The application \u201C" + Wide(entry.name) +
                              L"\u201D could not be started.",
                          Wide(error));
        return Result::StartFailed;
    }

    // Files of objects handed over again are replaced; the rest stay watched.
    FileList watched;
    FileList stale;
    for (auto it = m_working.begin(); it != m_working.end();) {
        // Comparing addresses is enough because the hold in the old entry keeps its object alive,
        // so a different object cannot have taken the same address.
        const bool again = std::any_of(handed.begin(), handed.end(), [&](const auto& file) {
            return file.second.object == it->second.object;
        });
        if (again) {
            stale.AddFile(it->first);
            // Forgetting the earlier failure lets a new one for the same name be reported again.
            m_failedReads.erase(it->first.GetFullName());
            it = m_working.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [file, working] : m_working)
        watched.AddFile(file);
    for (const auto& [file, working] : handed) {
        watched.AddFile(file);
        m_working[file] = working;
    }
    m_document = document;
    // The watcher gets its list when it is built, so it is replaced as a whole, with the remaining
    // earlier files and the new ones together.
    m_watcher = std::make_unique<FunctorFileWatcher>(
        watched,
        new FileChangedMethodFunctor<ExternalEditor>(this, &ExternalEditor::FileChangedCB));
    // Deleted last, when their entries have left m_working and the old watcher is gone, so the
    // deletion is not taken for a save by the editor.
    for (size_t i = 0; i < stale.GetNumOfFiles(); ++i) {
        FileLocation file = stale[i];
        if (file.IsExisting())
            file.DeleteFile(true);
    }
    return Result::Opened;
}

// Returns false just for a file that is not in m_working. A refused or unreadable picture still
// returns true, as it has been dealt with here.
bool ExternalEditor::FileChangedCB(FileLocation& file)
{
    auto it = m_working.find(file);
    if (it == m_working.end())
        return false;
    WorkingFile& working = it->second;
    const tstring& name = file.GetFullName();

    uint32_t width = 0, height = 0;
    bool readable = ReadTiffSize(file, &width, &height);
    // The recorded size is kept after a refusal: a file handed over at 800 by 600 and saved at 800
    // by 601 is turned down, and saving it again at 800 by 600 is accepted.
    if (readable && working.width != 0 && (width != working.width || height != working.height)) {
        UIServices::OKDlg(L"The picture \u201C" + file.GetName() +
                              L"\u201D was not taken back: its size has changed.",
                          L"It was " + std::to_wstring(working.width) + L" \u00D7 " +
                              std::to_wstring(working.height) + L" pixels and is now " +
                              std::to_wstring(width) + L" \u00D7 " + std::to_wstring(height) +
                              L". Change the picture without resizing it.");
        return true;
    }
    tstring reason;
    // A failure while updating is turned into the same unreadable case as a file libtiff cannot
    // open, but with the exception's text as the reason; for the latter the reason stays empty.
    if (readable) {
        try {
            working.object->UpdateWorkingFile(file);
        } catch (VxException& e) {
            readable = false;
            reason = e.GetText();
        } catch (std::exception& e) {
            readable = false;
            reason = Wide(e.what());
        }
    }
    if (!readable) {
        // An editor that keeps saving a broken file is told about once, not at every save.
        if (m_failedReads.insert(name).second)
            UIServices::OKDlg(L"The picture \u201C" + file.GetName() +
                                  L"\u201D could not be read back; the layer keeps its picture.",
                              reason);
        return true;
    }
    // A good read ends the silence, so the next failure of this file brings up the message again.
    m_failedReads.erase(name);
    // The cast also gives null for a null document, in which case nothing is marked for saving.
    if (auto* element = dynamic_cast<Element*>(m_document))
        element->SetNeedsSave(true);
    if (m_changed)
        m_changed();
    return true;
}

// Null until the first Edit that opens something. Do not keep the pointer across a later Edit,
// which replaces the watcher it came from.
const FileList* ExternalEditor::GetWatchedFiles() const
{
    return m_watcher ? &m_watcher->GetFiles() : nullptr;
}

// Null for a file that is not being worked on. The caller gets no reference of its own; the hold
// in m_working lasts until the entry is replaced or this editor goes.
GraphicalObject* ExternalEditor::GetObjectFor(const FileLocation& file) const
{
    auto it = m_working.find(file);
    return it == m_working.end() ? nullptr : it->second.object;
}
