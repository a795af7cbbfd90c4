/*
 * Keeps the current cursor and its identifier, opens web addresses, builds command events, and
 * passes pixels between windows, VxImage and toolkit images without copying them in this code. The
 * three cursor setters share one identifier and one owned image cursor, which each of them
 * releases before it shows another. The image functions lend pixels: a window image carries its
 * grabbed pixels with it, while a toolkit image depends on the VxImage staying alive until it is
 * closed.
 */
#include "ui/PlatformUtils.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxCharConverter.h"
#include "image/VxImage.h"
#include "platform/widgets/VxInput.h"

#include <algorithm>

#include <boost/make_shared.hpp>

namespace {

// What VxGetCurCursorID reports: "ThemeCursor:" or "ResourceCursor:" with a number, or the name
// given to VxSetCursor.
tstring s_cursorID;
// The one image cursor we own, by the key the platform gave it; 0 when none.
uint64_t s_ownedCursor = 0;

void ReleaseOwnedCursor()
{
    if (s_ownedCursor)
        VxWidgets::ReleaseImageCursor(s_ownedCursor);
    // Zeroing the key makes a second call harmless, which VxSetResourceCursor relies on when it
    // falls back to a theme cursor.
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
        // The fallback records its own identifier, "ThemeCursor:0", so the failed resource is
        // never reported as current.
        VxSetThemeCursor(0);
        return;
    }
    s_cursorID = L"ResourceCursor:" + std::to_wstring(resourceID);
}

void VxSetCursor(const tstring& name, const uint8_t* rgba, int32_t width, int32_t height,
                 int32_t hotX, int32_t hotY)
{
    // Must come before the new key is stored, or it would release the cursor just made.
    ReleaseOwnedCursor();
    s_cursorID = name;
    s_ownedCursor = VxWidgets::ShowImageCursor(rgba, width, height, hotX, hotY);
}

tstring VxGetCurCursorID()
{
    // The shown cursor is compared only while an image cursor is owned; otherwise the recorded
    // identifier is returned as it is.
    if (s_ownedCursor && VxWidgets::GetShownImageCursor() != s_ownedCursor)
        return tstring();
    return s_cursorID;
}

bool OpenURL(const tstring& url)
{
    // Blanks are replaced before the checks because the last one refuses everything below 0x21,
    // which includes the blank (0x20): "a b" passes as "a%20b".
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
    // The prefix has 8 characters, so by now at least one follows it. The prefix test is
    // case-sensitive.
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

namespace {

// Keeps the grabbed pixels alive beside the image that borrows them.
struct PortPixels
{
    // Declared before the image so that it is destroyed after it: members go in reverse order, and
    // the image points into these pixels.
    VxWidgets::PortImage port;
    std::unique_ptr<VxImage> image;
};

// The layout may be set even when the result is false, as for gray with alpha, so read it only on
// true.
bool LayoutOf(const ImageModel& model, VxWidgets::PixelLayout& layout)
{
    const ImageModel::AlphaType alpha = model.GetAlphaType();
    switch (model.GetColorSpace()) {
    case ImageModel::kGray:
        layout = VxWidgets::PixelLayout::Gray;
        return alpha == ImageModel::kNoAlpha;
    case ImageModel::kRGB:
        switch (alpha) {
        case ImageModel::kNoAlpha:
            layout = VxWidgets::PixelLayout::RGB;
            return true;
        case ImageModel::kAlphaLast:
            layout = VxWidgets::PixelLayout::RGBA;
            return true;
        case ImageModel::kPremultipliedLast:
            layout = VxWidgets::PixelLayout::RGBAPremultiplied;
            return true;
        case ImageModel::kSkipLast:
            layout = VxWidgets::PixelLayout::RGBX;
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

} // namespace

boost::shared_ptr<VxImage> SetupVxImageForPort(VxWidgets::WindowRef port)
{
    if (!port)
        return boost::shared_ptr<VxImage>();
    auto holder = boost::make_shared<PortPixels>();
    // The pixels are stored in their final place before the image takes their address.
    holder->port = VxWidgets::GrabWindowPort(port);
    VxWidgets::PortImage& pixels = holder->port;
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.pixels.empty())
        return boost::shared_ptr<VxImage>();
    holder->image = std::make_unique<VxImage>(
        VxSize<long>(pixels.width, pixels.height), pixels.rowBytes,
        ImageModel(ImageModel::kRGB, ImageModel::kAlphaLast), pixels.pixels.data(), false);
    // The returned pointer shares ownership of the holder but points at the image, so the last
    // copy to go frees both.
    return boost::shared_ptr<VxImage>(holder, holder->image.get());
}

void SetupCGImageForVxImage(const VxImage& image, VxWidgets::ImageRef& cgImage,
                            const VxRect<long>* rect)
{
    // Set first, so that every early return leaves the caller with no image.
    cgImage = nullptr;
    // For an image 100 wide, a rectangle from -10 to 30 is clipped to 0 to 30; one wholly outside
    // ends up empty and is refused below.
    VxRect<long> area(0, 0, image.GetWidth(), image.GetHeight());
    if (rect) {
        area.left = std::max(0L, rect->left);
        area.top = std::max(0L, rect->top);
        area.right = std::min(long(image.GetWidth()), rect->right);
        area.bottom = std::min(long(image.GetHeight()), rect->bottom);
    }
    if (area.right <= area.left || area.bottom <= area.top)
        return;
    VxWidgets::PixelLayout layout;
    if (image.GetBitsPerSample() != 8 || !LayoutOf(image.GetModel(), layout))
        return;
    // Samples are one byte here, so left 10 with 4 samples a pixel starts 40 bytes into the row.
    const uint8_t* first =
        image.GetRow(int32_t(area.top)) + ptrdiff_t(area.left) * image.GetSamplesPerPixel();
    // The stride stays that of the whole image, so each step down skips the pixels outside the
    // area.
    cgImage = VxWidgets::CreateImageOverPixels(first, int32_t(area.right - area.left),
                                               int32_t(area.bottom - area.top), image.GetStride(),
                                               layout);
}

void CloseCGImageForVxImage(const VxImage&, VxWidgets::ImageRef& cgImage)
{
    // Releases only the toolkit image; the VxImage keeps its pixels.
    VxWidgets::ReleaseImage(cgImage);
    cgImage = nullptr;
}
