/*
 * Wraps the port area of an offscreen world in a new VxImage on the same memory, so the world must
 * outlive the image.
 */
#include "imageio/VxViewGWorld.h"

#include "image/VxImage.h"
#include "imageio/VxGWorld.h"

VxImage* VxViewGWorld(VxGWorld* world)
{
    if (!world || !world->baseAddr)
        return nullptr;
    const long width = world->portBounds.right - world->portBounds.left;
    const long height = world->portBounds.bottom - world->portBounds.top;
    // Without a format code the pixel size stands in for it, as 24 and 32 are codes themselves.
    const ImageModel model(world->pixelFormat != 0 ? world->pixelFormat
                                                   : static_cast<unsigned long>(world->pixelSize));
    if (model.GetColorSpace() == ImageModel::kNoSpace || width <= 0 || height <= 0)
        return nullptr;
    // With 64 row bytes, a port starting 10 rows down begins at byte 640.
    unsigned char* first = world->baseAddr + ptrdiff_t(world->rowBytes) *
                                                 (world->portBounds.top - world->pixMapBounds.top);
    return new VxImage(VxSize<long>(width, height), world->rowBytes, model, first, false);
}
