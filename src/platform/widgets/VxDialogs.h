#pragma once
// Alerts, the colour picker and the file dialog over Qt Widgets. Main thread only: callers on
// other threads hop to it first.
#include "platform/widgets/VxWindows.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VxWidgets {

struct AlertSpec
{
    std::wstring message;
    std::wstring explanation;
    int buttonCount = 1;
    // Empty texts take the toolkit's own OK, Cancel and the other button's default.
    std::wstring defaultText;
    std::wstring cancelText;
    std::wstring otherText;
};

// 0 the default button, 1 the cancel button (also Escape and the close box), 2 the other.
// The texts are shown as plain text whatever they contain.
int RunStandardAlert(const AlertSpec& spec);
// The alert on screen, if any, answers as if its button of that result had been clicked.
// False when no alert is open.
bool ClickAlertButton(int result);

// Runs the main event loop for the given time without delivering mouse or key input: it stays
// queued for later.
void RunEventLoopHoldingUserInput(double seconds);
// From any thread: the innermost RunEventLoopHoldingUserInput running now, if any, returns once
// the main loop takes this up, before its time is out.
void WakeEventLoopHoldingUserInput();

// rgb holds 16-bit channels; true (and rgb replaced) when the user chose a colour.
bool RunColorPicker(std::array<uint16_t, 3>& rgb, const std::wstring& prompt);
// The picker on screen, if any, takes the colour and closes (accept) or is cancelled.
bool AnswerColorPicker(bool accept, const std::array<uint16_t, 3>& rgb);

enum class FileDialogKind
{
    OpenFile,
    OpenFiles,
    Save,
    ChooseFolder,
    ChooseFile,
    ChooseFileOrFolder,
};

struct FileTypeEntry
{
    std::wstring name;
    // Without the dot; compared ignoring case.
    std::vector<std::wstring> extensions;
};

struct FileDialogSpec
{
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::wstring title;
    std::wstring message;
    std::wstring saveName;
    std::wstring startFolder;
    // Window-modal on this window when given.
    WindowRef parent = nullptr;
    std::vector<FileTypeEntry> types;
    int selectedType = 0;
    // Judged by the caller: whether an item is listed while the given type is selected.
    std::function<bool(const std::wstring& name, bool folder, bool package, int type)> listed;
    // The save name after the user picked another type.
    std::function<std::wstring(const std::wstring& name, int type)> renameForType;
    // Where the dialog was last (global, frame excluded); empty: the toolkit's choice.
    Rect bounds;
    // Shown centred below the dialog's own controls while it runs, then given back to its
    // window as it was.
    ControlRef extraControl = nullptr;
};

struct FileDialogResult
{
    // 0 none, 1 cancel, 2 open, 3 save, 4 choose.
    int action = 0;
    std::vector<std::wstring> paths;
    std::wstring folder;
    std::wstring saveName;
    int selectedType = 0;
    Rect bounds;
};

// Folders named like ".ldoc" are documents: listed as items, chosen and never entered.
bool IsPackageName(const std::wstring& name);
FileDialogResult RunFileDialog(const FileDialogSpec& spec);

// For tests: the open file dialog, if any, and operations on it as a user would do them.
struct FileDialogDriver
{
    static bool IsOpen();
    // The names listed in the current folder, sorted.
    static std::vector<std::wstring> ListedNames();
    static bool SelectType(int type);
    static std::wstring SaveName();
    static bool SetSaveName(const std::wstring& name);
    // Activates an item the way a double click does.
    static bool Activate(const std::wstring& name);
    static bool Accept();
    static bool Cancel();
    static bool IsWindowModal();
};

} // namespace VxWidgets
