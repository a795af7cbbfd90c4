#pragma once
// The dialog service of the window framework: alerts with one to three buttons, finding a
// moved file or folder, choosing where to save, and the colour picker. Asked for from a
// worker thread, a dialog runs on the main thread; questions wait there for the answer, an
// error shown from a worker does not hold the worker up.

#include "foundation/UIServices.h"

#include <cstdint>

class UIServicesMac : public UIServices
{
public:
    int _ShowException(VxException& exception) override;
    bool _OKCancelDlg(tstring message, tstring explanation) override;
    bool _YesNoDlg(tstring message, tstring explanation) override;
    YesNoCancelAnswer _YesNoCancelDlg(tstring message, tstring explanation) override;
    void _OKDlg(tstring message, tstring explanation) override;
    bool _FindFileOrFolderDlg(int promptId, const ParamParser* promptParams, tstring* path,
                              bool chooseFolder, tstring* other) override;
    FileLocation* _SaveFileDlg(tstring suggestedName, FileLocation* startFolder, int dialogKind,
                               const void* fileTypes, int* chosenType) override;
    int _GenericDlg(tstring message, tstring explanation, int buttonCount, tstring* button1,
                    tstring* button2, tstring* button3) override;

    // The system colour picker with 16-bit channels; true (and the colour replaced) when the
    // user chose one.
    static bool PickColorDlg(uint16_t rgb[3]);

    // The dialog key of the find-a-moved-item dialog.
    static constexpr uint32_t kFindDialogKey = 1000;
};
