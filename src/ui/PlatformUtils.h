#pragma once
// Small services of the window framework for the layers above: the process-wide cursor with
// the identifier of the cursor set last, web addresses, command events, and the window's
// backing image (a "port") for code that reads pixels back.

#include "foundation/tstring.h"
#include "platform/events/VxCommand.h"
#include "platform/widgets/VxWindows.h"

#include <memory>

class VxImage;

void VxSetThemeCursor(int32_t themeCursor);
void VxSetResourceCursor(int32_t resourceID);
// The image is RGBA, 8 bits a sample, top row first; the hot spot is in its pixels from the
// top left. A new cursor is made on every call: callers compare VxGetCurCursorID first.
void VxSetCursor(const tstring& name, const uint8_t* rgba, int32_t width, int32_t height,
                 int32_t hotX, int32_t hotY);
// Empty when something other than these functions changed the cursor since.
tstring VxGetCurCursorID();

// Opens only https addresses, with blanks written as %20, through the desktop's opener; false
// when nothing was opened.
bool OpenURL(const tstring& url);

// A process-command event of a menu command (origin 1) with no menu and item 0. Throws
// CANT_CREATE_EVENT_ERR when it cannot be made.
VxEvents::EventRef CreateCommandEvent(uint32_t commandID);

// Pixels live in the window's backing image and never move, so locking has nothing to do.
inline bool LockGWorldPixels(VxWidgets::WindowRef)
{
    return true;
}
inline void UnlockGWorldPixels(VxWidgets::WindowRef) {}
