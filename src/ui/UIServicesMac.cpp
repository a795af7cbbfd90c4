/*
 * Shows alerts, file dialogs and the colour picker on the main thread for callers on any thread.
 * The message dialogs funnel through _GenericDlg, which, like the file dialogs and the picker,
 * runs its work in OnMainThread and holds a worker until the user has answered. While an alert or
 * the picker is up, an AlertModalState keeps its place in the modal list. _ShowException differs:
 * from a worker it posts its notice and returns without waiting.
 */
#include "ui/UIServicesMac.h"

#include "foundation/FileLocation.h"
#include "foundation/MacCommandManager.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/events/VxEvents.h"
#include "platform/widgets/VxDialogs.h"
#include "ui/NavDialog.h"
#include "ui/PlatformUtils.h"

#include <array>
#include <future>
#include <memory>

namespace {

// Runs fn on the main thread and hands back its answer; from a worker the call waits.
template <typename Fn>
auto OnMainThread(Fn fn) -> decltype(fn())
{
    using R = decltype(fn());
    // A main thread that posted the task and then waited for it would block the very loop meant to
    // run it.
    if (VxEvents::IsMainThread())
        return fn();
    // packaged_task can only be moved; the shared_ptr makes the posted lambda copyable and keeps
    // the task alive until its last holder lets go.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> answer = task->get_future();
    if (!VxEvents::RunOnMainThread([task]() { (*task)(); })) {
        // No event loop to show it on: the answer of a cancelled dialog.
        if constexpr (!std::is_void_v<R>)
            return R{};
        else
            return;
    }
    // get() also rethrows on the calling thread whatever fn threw.
    return answer.get();
}

// While an alert is up, ordinary command maps take no part in menu enabling.
class AlertModalState : public MacCommandManager
{
public:
    explicit AlertModalState(bool alert) : m_alert(alert)
    {
        AddHandlerToModalList();
        if (m_alert)
            UIServices::ms_alertDisplayed = true;
        VxSetThemeCursor(0);
    }
    // Undoes the constructor's steps in reverse order, also when a dialog is left by an exception.
    ~AlertModalState() override
    {
        if (m_alert)
            UIServices::ms_alertDisplayed = false;
        RemoveHandlerFromModalList();
    }

private:
    bool m_alert;
};

int RunAlert(const tstring& message, const tstring& explanation, int buttonCount,
             const tstring* defaultText, const tstring* cancelText, const tstring* otherText)
{
    VxWidgets::AlertSpec spec;
    spec.message = message;
    spec.explanation = explanation;
    spec.buttonCount = buttonCount;
    // A null text leaves the default the AlertSpec came with for that button.
    if (defaultText)
        spec.defaultText = *defaultText;
    if (cancelText)
        spec.cancelText = *cancelText;
    if (otherText)
        spec.otherText = *otherText;
    // A named local, so the modal state lasts until RunStandardAlert has returned.
    AlertModalState modal(true);
    return VxWidgets::RunStandardAlert(spec);
}

} // namespace

int UIServicesMac::_ShowException(VxException& exception)
{
    if (VxEvents::IsMainThread())
        return UIServices::_ShowException(exception);
    if (exception.GetSeverity() == VxException::kNotShown)
        return 0;
    // The texts are built here and captured by value, because the exception may be gone by the
    // time the main thread runs the notice.
    tstring message = exception.GetText();
    if (message.empty())
        message = msgAndParams2tstring(exception.GetMessageId(), &exception.GetParams());
    const tstring explanation = msgAndParams2tstring(CONTACT_VENDOR_MSG, nullptr);
    // The worker goes on; the notice waits on the main thread for the user.
    // The service installed when the notice runs, not this one: it may have been replaced.
    VxEvents::RunOnMainThread([message, explanation]() {
        if (UIServices* services = UIServices::GetUIServices())
            services->_OKDlg(message, explanation);
    });
    return 0;
}

int UIServicesMac::_GenericDlg(tstring message, tstring explanation, int buttonCount,
                               tstring* button1, tstring* button2, tstring* button3)
{
    // Capturing by reference works because a worker stays in this call until the dialog has
    // finished with the arguments.
    return OnMainThread(
        [&]() { return RunAlert(message, explanation, buttonCount, button1, button2, button3); });
}

void UIServicesMac::_OKDlg(tstring message, tstring explanation)
{
    _GenericDlg(message, explanation, 1, nullptr, nullptr, nullptr);
}

bool UIServicesMac::_OKCancelDlg(tstring message, tstring explanation)
{
    // Button 0 is the first one, here the confirming answer; the null texts keep the alert's
    // defaults.
    return _GenericDlg(message, explanation, 2, nullptr, nullptr, nullptr) == 0;
}

bool UIServicesMac::_YesNoDlg(tstring message, tstring explanation)
{
    tstring yes = msgAndParams2tstring(MSG_YES, nullptr);
    tstring no = msgAndParams2tstring(MSG_NO, nullptr);
    return _GenericDlg(message, explanation, 2, &yes, &no, nullptr) == 0;
}

YesNoCancelAnswer UIServicesMac::_YesNoCancelDlg(tstring message, tstring explanation)
{
    tstring yes = msgAndParams2tstring(MSG_YES, nullptr);
    tstring cancel = msgAndParams2tstring(MSG_CANCEL, nullptr);
    tstring no = msgAndParams2tstring(MSG_NO, nullptr);
    // The button order is the answer's order: 0 Yes, 1 Cancel, 2 No.
    return YesNoCancelAnswer(_GenericDlg(message, explanation, 3, &yes, &cancel, &no));
}

bool UIServicesMac::_FindFileOrFolderDlg(int promptId, const ParamParser* promptParams,
                                         tstring* path, bool chooseFolder, tstring*)
{
    return OnMainThread([&]() {
        const tstring prompt = msgAndParams2tstring(promptId, promptParams);
        NavDialog dialog(kFindDialogKey, nullptr);
        // path works both ways: if it exists it sets where the dialog starts, and a choice
        // overwrites it.
        if (path && FileLocation(*path).IsExisting())
            dialog.SetStartingDir(path);
        const int result =
            dialog.DoModal(chooseFolder ? NavDialog::CHOOSE_FOLDER : NavDialog::CHOOSE_FILE, 0, 0,
                           nullptr, &prompt, nullptr);
        if (result != NavDialog::kNavUserActionChoose || dialog.GetChosenPaths().empty())
            return false;
        const tstring chosen = dialog.GetChosenPaths().front();
        // Written before the existence test below, so path can change even when the result is
        // false.
        if (path)
            *path = chosen;
        return FileLocation(chosen).IsExisting();
    });
}

FileLocation* UIServicesMac::_SaveFileDlg(tstring suggestedName, FileLocation* startFolder,
                                          int dialogKind, const void* fileTypes, int* chosenType)
{
    return OnMainThread([&]() -> FileLocation* {
        const auto* types = static_cast<const PopupTypeAndExtensions*>(fileTypes);
        // A nameId of 0 in the first entry means an empty table; the result is then null, as after
        // a cancel, but no dialog appears.
        if (!types || types[0].nameId == 0)
            return nullptr;
        NavDialog dialog(uint32_t(dialogKind), nullptr);
        dialog.SetTypesAndExtensions(types, chosenType ? *chosenType : 0);
        if (startFolder && startFolder->IsExisting()) {
            const tstring folder = startFolder->GetFullName();
            dialog.SetStartingDir(&folder);
        }
        const int result = dialog.DoModal(NavDialog::SAVE_AS, 0, VxEvents::FourCharCode("****"),
                                          nullptr, nullptr, &suggestedName);
        if (result != NavDialog::kNavUserActionSaveAs)
            return nullptr;
        // The index refers to the caller's table: it picks the entry that shapes the file name and
        // goes back through chosenType, which also supplied the initial selection.
        const int chosen = dialog.GetSelectedType();
        const tstring name = NavDialog::SaveNameForType(dialog.GetSaveName(), types[chosen]);
        if (chosenType)
            *chosenType = chosen;
        // The caller owns the returned object and must delete it.
        return new FileLocation(FileLocation(dialog.GetSaveFolder()), name);
    });
}

bool UIServicesMac::PickColorDlg(uint16_t rgb[3])
{
    return OnMainThread([&]() {
        // The picker works on a copy, so rgb keeps its values when the user cancels.
        std::array<uint16_t, 3> colour{rgb[0], rgb[1], rgb[2]};
        bool chosen = false;
        {
            // Passing false leaves ms_alertDisplayed alone: the picker joins the modal list
            // without counting as an alert.
            AlertModalState modal(false);
            chosen = VxWidgets::RunColorPicker(colour, L"Please select color");
        }
        if (chosen)
            std::copy(colour.begin(), colour.end(), rgb);
        return chosen;
    });
}
