#pragma once

// The dialog service for code below the user interface: showing an error, asking a question,
// letting the user pick a file, without depending on the windowing layer. One implementation
// is installed at start-up (the window framework's); everything else calls the statics,
// which forward to it. The id forms build their texts from the strings tables.

#include "foundation/tstring.h"

class FileLocation;
class ParamParser;
class VxException;

// The answer of a yes-no-cancel question, the same for every caller.
enum class YesNoCancelAnswer : int
{
    Yes = 0,
    Cancel = 1,
    No = 2
};

class UIServices
{
public:
    UIServices() = default;
    UIServices(const UIServices&) = delete;
    UIServices& operator=(const UIServices&) = delete;
    // Virtual: the installed implementation is deleted through this class.
    virtual ~UIServices();

    // Severity 0 shows nothing; otherwise the exception's text (or the text of its id with
    // its parameters) with the contact-vendor explanation, through OKDlg. Returns 0.
    virtual int _ShowException(VxException& exception);

    // The id forms: the explanation text is built first, then the message (-1 gives a single
    // blank); then the text form of the same dialog is called on this object.
    virtual bool _OKCancelDlgInternal(int messageId, int explanationId,
                                      const ParamParser* messageParams,
                                      const ParamParser* explanationParams);
    virtual bool _OKCancelDlg(tstring message, tstring explanation) = 0;
    virtual bool _YesNoDlgInternal(int messageId, int explanationId,
                                   const ParamParser* messageParams,
                                   const ParamParser* explanationParams);
    virtual bool _YesNoDlg(tstring message, tstring explanation) = 0;
    virtual YesNoCancelAnswer _YesNoCancelDlgInternal(int messageId, int explanationId,
                                                      const ParamParser* messageParams,
                                                      const ParamParser* explanationParams);
    virtual YesNoCancelAnswer _YesNoCancelDlg(tstring message, tstring explanation) = 0;
    virtual void _OKDlgInternal(int messageId, int explanationId, const ParamParser* messageParams,
                                const ParamParser* explanationParams);
    virtual void _OKDlg(tstring message, tstring explanation) = 0;
    // True when the user chose an item that exists; its full path is then stored in *path.
    // The dialog starts at *path when that place exists.
    virtual bool _FindFileOrFolderDlg(int promptId, const ParamParser* promptParams, tstring* path,
                                      bool chooseFolder, tstring* other) = 0;
    // A new location owned by the caller, or null when cancelled.
    virtual FileLocation* _SaveFileDlg(tstring suggestedName, FileLocation* startFolder,
                                       int dialogKind, const void* fileTypes, int* chosenType) = 0;
    virtual int _GenericDlgInternal(int messageId, int explanationId, int buttonCount,
                                    const ParamParser* messageParams,
                                    const ParamParser* explanationParams, tstring* button1,
                                    tstring* button2, tstring* button3);
    // The index of the chosen button, 0 for the first; null titles take the defaults.
    virtual int _GenericDlg(tstring message, tstring explanation, int buttonCount, tstring* button1,
                            tstring* button2, tstring* button3) = 0;

    // Installs implementation, deleting the one installed before; owns it from then on.
    static UIServices* SetUIServices(UIServices* implementation);
    static UIServices* GetUIServices() { return m_instance; }

    // Before an implementation is installed (start-up, tools without a user interface), the
    // informative forms write their texts to standard error and the questions get the answer
    // of a cancelled dialog: false, Cancel, no location, button -1.
    static int ShowException(VxException& exception);
    static bool OKCancelDlg(int messageId, int explanationId, const ParamParser* messageParams,
                            const ParamParser* explanationParams);
    static YesNoCancelAnswer YesNoCancelDlg(int messageId, int explanationId,
                                            const ParamParser* messageParams,
                                            const ParamParser* explanationParams);
    static void OKDlg(int messageId, int explanationId, const ParamParser* messageParams,
                      const ParamParser* explanationParams);
    static bool FindFileOrFolderDlg(int promptId, const ParamParser* promptParams, tstring* path,
                                    bool chooseFolder, tstring* other);
    static int GenericDlg(int messageId, int explanationId, int buttonCount,
                          const ParamParser* messageParams, const ParamParser* explanationParams,
                          tstring* button1, tstring* button2, tstring* button3);
    static void OKDlg(const tstring& message, const tstring& explanation);
    static FileLocation* SaveFileDlg(const tstring& suggestedName, FileLocation* startFolder,
                                     int dialogKind, const void* fileTypes, int* chosenType);
    static int GenericDlg(const tstring& message, const tstring& explanation, int buttonCount,
                          tstring* button1, tstring* button2, tstring* button3);

    // The installed implementation; written during start-up only.
    static UIServices* m_instance;
    // True while the implementation runs an alert: windows then ignore cursor changes.
    static bool ms_alertDisplayed;
};
