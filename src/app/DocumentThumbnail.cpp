/*
 * Makes the preview picture of a document and attaches it to the document. Attach uses the
 * replacement renderer if one is set and Render otherwise; a false result from either leads to the
 * warning. Render takes the picture size from the bounding cube, finds a pixel buffer the context
 * accepts, draws offscreen and stores the result. The replacement renderer and the warned flag are
 * shared by the whole process.
 */
#include "app/DocumentThumbnail.h"

#include "document/LenticularImage.h"
#include "foundation/UIServices.h"
#include "image/ImageModel.h"
#include "image/VxImage.h"
#include "rendering/VxOpenGLContext.h"

#include <cmath>

namespace DocumentThumbnail {

namespace {

// The static is built on first use and stays empty until a renderer is set; Attach tests for that.
std::function<bool(LenticularImage&)>& Renderer()
{
    static std::function<bool(LenticularImage&)> s_renderer;
    return s_renderer;
}

bool s_warned = false;

// A save without a new thumbnail still saves; the user hears about it once, not at every
// auto-save.
void WarnOnce()
{
    if (s_warned)
        return;
    s_warned = true;
    UIServices::OKDlg(L"The document's preview picture could not be made; it is saved without "
                      L"a new one.",
                      L" ");
}

bool Render(LenticularImage& document)
{
    VxSize<long> size;
    if (!SizeForCube(document.GetRelativeBoundingCube(0), size))
        return false;
    VxOpenGLContext context(false);
    context.SetCurrent();
    long side = ChooseBufferSide([&](long s) { return context.SetPBuffer(VxSize<long>(s, s)); });
    if (side == 0)
        return false;
    context.SetModeBit(1, true);
    context.SetModeBit(2, true);
    VxImage thumbnail(size, ImageModel::ms_RGBA, 4);
    document.DrawOffscreen(&context, VxSize<long>(side - 2, side - 2), thumbnail, nullptr, -1,
                           document.GetCameraMovementForView(-1),
                           document.m_settings.GetViewingDistance(), nullptr, nullptr);
    document.m_thumbnail.SetImageInfo(&thumbnail, FileLocation(L"thumbnail.tif"), 0, 0,
                                      VxSize<double>(72, 72), -1, 0);
    return true;
}

} // namespace

bool SizeForCube(const VxCube<double>& cube, VxSize<long>& size)
{
    double width = cube.right - cube.left;
    double height = cube.bottom - cube.top;
    // Written as a negation so that a width that is not a number fails too.
    if (!(width > 0) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    // A cube 4 wide and 3 high gives 3 * 300 / 4 = 225. The clamp comes before the conversion
    // because long may not hold a huge value.
    double h = std::trunc(height * double(kWidth) / width);
    size = VxSize<long>(kWidth, long(std::clamp(h, 1.0, double(kMaxHeight))));
    return true;
}

long ChooseBufferSide(const std::function<bool(long side)>& trySide)
{
    // Tries 2048, 1024, 512, 256, 128 and 64 in turn and stops at the first accepted side.
    for (long side = kFirstBufferSide; side >= kSmallestBufferSide; side /= 2)
        if (trySide(side))
            return side;
    return 0;
}

bool Attach(LenticularImage& document)
{
    bool made = Renderer() ? Renderer()(document) : Render(document);
    if (!made)
        WarnOnce();
    return made;
}

void SetRendererForTesting(std::function<bool(LenticularImage&)> renderer)
{
    Renderer() = std::move(renderer);
}

void ResetWarningForTesting()
{
    s_warned = false;
}

} // namespace DocumentThumbnail
