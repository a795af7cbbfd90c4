#include "ui/PlatformUtils.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxCharConverter.h"
#include "platform/widgets/VxInput.h"

namespace {

tstring s_cursorID;
// The one image cursor we own, by the key the platform gave it; 0 when none.
uint64_t s_ownedCursor = 0;

void ReleaseOwnedCursor()
{
    if (s_ownedCursor)
        VxWidgets::ReleaseImageCursor(s_ownedCursor);
    s_ownedCursor = 0;
}

} // namespace

void VxSetThemeCursor(int32_t themeCursor)
{
    s_cursorID = L"ThemeCursor:" + std::to_wstring(themeCursor);
    ReleaseOwnedCursor();
    VxWidgets::ShowThemeCursor(themeCursor);
}

void VxSetResourceCursor(int32_t resourceID)
{
    ReleaseOwnedCursor();
    if (!VxWidgets::ShowResourceCursor(resourceID)) {
        VxSetThemeCursor(0);
        return;
    }
    s_cursorID = L"ResourceCursor:" + std::to_wstring(resourceID);
}

void VxSetCursor(const tstring& name, const uint8_t* rgba, int32_t width, int32_t height,
                 int32_t hotX, int32_t hotY)
{
    ReleaseOwnedCursor();
    s_cursorID = name;
    s_ownedCursor = VxWidgets::ShowImageCursor(rgba, width, height, hotX, hotY);
}

tstring VxGetCurCursorID()
{
    if (s_ownedCursor && VxWidgets::GetShownImageCursor() != s_ownedCursor)
        return tstring();
    return s_cursorID;
}

bool OpenURL(const tstring& url)
{
    tstring text;
    for (wchar_t c : url) {
        if (c == L' ')
            text += L"%20";
        else
            text += c;
    }
    // Only a web page may be opened: no file, no scheme handler of another program, and no
    // control characters that an opener could read as a second argument.
    if (text.rfind(L"https://", 0) != 0 || text.size() <= 8)
        return false;
    for (wchar_t c : text)
        if (c < 0x21 || c == 0x7F)
            return false;
    return VxWidgets::LaunchURL(VxCharConverter::TStringToString(text));
}

VxEvents::EventRef CreateCommandEvent(uint32_t commandID)
{
    VxEvents::HICommand command;
    command.attributes = VxEvents::kCommandFromMenu;
    command.commandID = commandID;
    VxEvents::EventRef event =
        VxEvents::CreateCommandEvent(VxEvents::kEventCommandProcess, command);
    if (!event)
        throw ErrorException(L"CreateCommandEvent", CANT_CREATE_EVENT_ERR);
    return event;
}
