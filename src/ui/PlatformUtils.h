#pragma once
// Small services of the window framework for the layers above: the process-wide cursor with
// the identifier of the cursor set last, web addresses, command events, and the window's
// backing image (a "port") for code that reads pixels back.

#include "foundation/VxGeometry.h"
#include "foundation/tstring.h"
#include "platform/events/VxCommand.h"
#include "platform/widgets/VxImages.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWindows.h"

#include <boost/shared_ptr.hpp>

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

// An image over the window's backing image as last painted (RGBA, straight alpha). It does not
// own those pixels: they are kept for as long as the image lives. Empty for a window not yet
// painted.
boost::shared_ptr<VxImage> SetupVxImageForPort(VxWidgets::WindowRef port);

// A toolkit image that borrows the image's pixels, of the whole image or of the rectangle
// clipped to it. None when that area is empty or the image's layout has no toolkit form
// (alpha first, CMYK, one bit). Close it before the VxImage goes away.
void SetupCGImageForVxImage(const VxImage& image, VxWidgets::ImageRef& cgImage,
                            const VxRect<long>* rect = nullptr);
void CloseCGImageForVxImage(const VxImage& image, VxWidgets::ImageRef& cgImage);

// The busy cursor for as long as it lives, over work on the main thread that the user waits
// for with no progress window; the cursor shown before comes back when it goes.
class VxBusyCursor
{
public:
    VxBusyCursor() { VxWidgets::BeginBusyCursor(); }
    ~VxBusyCursor() { VxWidgets::EndBusyCursor(); }
    VxBusyCursor(const VxBusyCursor&) = delete;
    VxBusyCursor& operator=(const VxBusyCursor&) = delete;
};
