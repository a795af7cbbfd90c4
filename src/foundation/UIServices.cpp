/*
 * Carries dialog requests from the static functions to the one installed object, m_instance. An id
 * form goes to the matching Internal method, which builds both texts and calls the text form that
 * the implementation supplies; a text form goes there directly. With nothing installed, notices
 * are written to standard error and questions return their cancelled answer at once. The pointer
 * is read without a lock, so installation has to come before other threads ask for dialogs.
 */
#include "foundation/UIServices.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"

#include <cstdio>

// Null until SetUIServices is called, which is what selects the fallback in each static function
// below.
UIServices* UIServices::m_instance = nullptr;
bool UIServices::ms_alertDisplayed = false;

namespace {

// Without a user interface the only place left for a text is standard error.
void WriteToStandardError(const tstring& message, const tstring& explanation)
{
    // The texts are passed as arguments, not as the format, so a percent sign in a message prints
    // as it is. Each is converted to UTF-8 for the narrow stream.
    std::fprintf(stderr, "%s\n%s\n", VxCharConverter::TStringToString(message).c_str(),
                 VxCharConverter::TStringToString(explanation).c_str());
}

} // namespace

UIServices::~UIServices() = default;

// Ends in the static OKDlg, so the text goes to the installed object's _OKDlg, or to standard
// error when none is installed, and not necessarily to this object.
int UIServices::_ShowException(VxException& exception)
{
    // Tested before any text is built, so a silent exception costs no table lookup.
    if (exception.GetSeverity() == VxException::kNotShown)
        return 0;
    tstring message = exception.GetText();
    const tstring explanation = msgAndParams2tstring(CONTACT_VENDOR_MSG, nullptr);
    // The exception's own text wins; its id and parameters are looked up only when that text is
    // empty.
    if (message.empty())
        message = msgAndParams2tstring(exception.GetMessageId(), &exception.GetParams());
    UIServices::OKDlg(message, explanation);
    return 0;
}

// An implementation only has to supply _OKCancelDlg; overriding this method as well is needed only
// to change how the ids become texts.
bool UIServices::_OKCancelDlgInternal(int messageId, int explanationId,
                                      const ParamParser* messageParams,
                                      const ParamParser* explanationParams)
{
    const tstring explanation = msgAndParams2tstring(explanationId, explanationParams);
    const tstring message = msgAndParams2tstring(messageId, messageParams);
    return _OKCancelDlg(message, explanation);
}

// There is no static counterpart for this question: callers reach it through GetUIServices, and
// have to handle a null result themselves.
bool UIServices::_YesNoDlgInternal(int messageId, int explanationId,
                                   const ParamParser* messageParams,
                                   const ParamParser* explanationParams)
{
    const tstring explanation = msgAndParams2tstring(explanationId, explanationParams);
    const tstring message = msgAndParams2tstring(messageId, messageParams);
    return _YesNoDlg(message, explanation);
}

// The answer is passed on unchanged. Compare it with the enum names: Cancel is 1 and No is 2, so
// it cannot be read as a plain true or false.
YesNoCancelAnswer UIServices::_YesNoCancelDlgInternal(int messageId, int explanationId,
                                                      const ParamParser* messageParams,
                                                      const ParamParser* explanationParams)
{
    const tstring explanation = msgAndParams2tstring(explanationId, explanationParams);
    const tstring message = msgAndParams2tstring(messageId, messageParams);
    return _YesNoCancelDlg(message, explanation);
}

void UIServices::_OKDlgInternal(int messageId, int explanationId, const ParamParser* messageParams,
                                const ParamParser* explanationParams)
{
    const tstring explanation = msgAndParams2tstring(explanationId, explanationParams);
    const tstring message = msgAndParams2tstring(messageId, messageParams);
    _OKDlg(message, explanation);
}

// Only the two ids are turned into texts. The button count and the title pointers, null ones
// included, reach _GenericDlg as given.
int UIServices::_GenericDlgInternal(int messageId, int explanationId, int buttonCount,
                                    const ParamParser* messageParams,
                                    const ParamParser* explanationParams, tstring* button1,
                                    tstring* button2, tstring* button3)
{
    const tstring explanation = msgAndParams2tstring(explanationId, explanationParams);
    const tstring message = msgAndParams2tstring(messageId, messageParams);
    return _GenericDlg(message, explanation, buttonCount, button1, button2, button3);
}

UIServices* UIServices::SetUIServices(UIServices* implementation)
{
    // Installing the current object again must change nothing; without this test it would be
    // deleted and then kept. Passing null deletes the installed object and brings back the
    // fallbacks. Pointers obtained earlier from GetUIServices are invalid after a replacement.
    if (m_instance != implementation) {
        delete m_instance;
        m_instance = implementation;
    }
    return m_instance;
}

int UIServices::ShowException(VxException& exception)
{
    if (m_instance)
        return m_instance->_ShowException(exception);
    // Repeats the choices of _ShowException, as there is no object to call it on: the same silent
    // severity, and the same preference for the exception's own text over that of its id.
    if (exception.GetSeverity() == VxException::kNotShown)
        return 0;
    const tstring message =
        exception.GetText().empty()
            ? msgAndParams2tstring(exception.GetMessageId(), &exception.GetParams())
            : exception.GetText();
    WriteToStandardError(message, msgAndParams2tstring(CONTACT_VENDOR_MSG, nullptr));
    return 0;
}

bool UIServices::OKCancelDlg(int messageId, int explanationId, const ParamParser* messageParams,
                             const ParamParser* explanationParams)
{
    // False is also what a cancelled dialog gives, so code that asks before acting does not act
    // when nobody can answer.
    if (!m_instance)
        return false;
    return m_instance->_OKCancelDlgInternal(messageId, explanationId, messageParams,
                                            explanationParams);
}

YesNoCancelAnswer UIServices::YesNoCancelDlg(int messageId, int explanationId,
                                             const ParamParser* messageParams,
                                             const ParamParser* explanationParams)
{
    if (!m_instance)
        return YesNoCancelAnswer::Cancel;
    return m_instance->_YesNoCancelDlgInternal(messageId, explanationId, messageParams,
                                               explanationParams);
}

void UIServices::OKDlg(int messageId, int explanationId, const ParamParser* messageParams,
                       const ParamParser* explanationParams)
{
    if (!m_instance) {
        // The ids are resolved even without a user interface, so that standard error receives the
        // readable texts and not the numbers.
        WriteToStandardError(msgAndParams2tstring(messageId, messageParams),
                             msgAndParams2tstring(explanationId, explanationParams));
        return;
    }
    m_instance->_OKDlgInternal(messageId, explanationId, messageParams, explanationParams);
}

// Unlike the other id forms, this one builds no text here: the implementation receives the prompt
// id with its parameters. Without an implementation *path keeps its value, so callers must test
// the result before using it.
bool UIServices::FindFileOrFolderDlg(int promptId, const ParamParser* promptParams, tstring* path,
                                     bool chooseFolder, tstring* other)
{
    if (!m_instance)
        return false;
    return m_instance->_FindFileOrFolderDlg(promptId, promptParams, path, chooseFolder, other);
}

int UIServices::GenericDlg(int messageId, int explanationId, int buttonCount,
                           const ParamParser* messageParams, const ParamParser* explanationParams,
                           tstring* button1, tstring* button2, tstring* button3)
{
    // Button indexes start at 0, so -1 cannot be mistaken for a choice. Callers that switch on the
    // index need a case for it.
    if (!m_instance)
        return -1;
    return m_instance->_GenericDlgInternal(messageId, explanationId, buttonCount, messageParams,
                                           explanationParams, button1, button2, button3);
}

// Also the last step of _ShowException, which has its texts ready and needs no ids.
void UIServices::OKDlg(const tstring& message, const tstring& explanation)
{
    if (!m_instance) {
        WriteToStandardError(message, explanation);
        return;
    }
    m_instance->_OKDlg(message, explanation);
}

FileLocation* UIServices::SaveFileDlg(const tstring& suggestedName, FileLocation* startFolder,
                                      int dialogKind, const void* fileTypes, int* chosenType)
{
    // Null stands for a cancelled dialog as well as for a missing implementation, and *chosenType
    // is not written here. A caller has to check the location before it reads the type.
    if (!m_instance)
        return nullptr;
    return m_instance->_SaveFileDlg(suggestedName, startFolder, dialogKind, fileTypes, chosenType);
}

// The texts are ready, so _GenericDlgInternal is skipped and an override of that method does not
// see this call.
int UIServices::GenericDlg(const tstring& message, const tstring& explanation, int buttonCount,
                           tstring* button1, tstring* button2, tstring* button3)
{
    if (!m_instance)
        return -1;
    return m_instance->_GenericDlg(message, explanation, buttonCount, button1, button2, button3);
}
