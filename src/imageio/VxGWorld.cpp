/*
 * Makes, locks and frees offscreen pixel buffers. Both creators need a format whose sample layout
 * ImageModel knows and bounds that are not inverted, with sides that fit 32 bits. NewGWorld
 * allocates the rows itself and passes them to NewGWorldFromPtr, which fills in the fields for
 * both. The ownsPixels flag, set only afterwards, decides whether DisposeGWorld frees the memory.
 */
#include "imageio/VxGWorld.h"

#include "foundation/VxException.h"
#include "image/ImageModel.h"
#include "image/VxImageLimits.h"

#include <new>

namespace {

int64_t RowLength(unsigned long pixelFormat, const VxRect<long>& bounds)
{
    const ImageModel model(pixelFormat);
    return model.GetWidthInBytes64(int64_t(bounds.right) - bounds.left);
}

bool ValidBounds(const VxRect<long>& bounds)
{
    return bounds.right >= bounds.left && bounds.bottom >= bounds.top &&
           int64_t(bounds.right) - bounds.left <= INT32_MAX &&
           int64_t(bounds.bottom) - bounds.top <= INT32_MAX;
}

} // namespace

VxGWorld* NewGWorldFromPtr(unsigned long pixelFormat, const VxRect<long>& bounds,
                           unsigned char* baseAddr, int32_t rowBytes)
{
    const ImageModel model(pixelFormat);
    unsigned short samples = 0, bits = 0;
    if (!model.GetSampleInfo(&samples, &bits) || !ValidBounds(bounds) || baseAddr == nullptr ||
        rowBytes < RowLength(pixelFormat, bounds))
        return nullptr;
    auto* world = new VxGWorld;
    world->portBounds = bounds;
    world->pixMapBounds = bounds;
    world->pixelFormat = pixelFormat;
    world->pixelSize = samples * bits;
    world->rowBytes = rowBytes;
    world->baseAddr = baseAddr;
    return world;
}

VxGWorld* NewGWorld(unsigned long pixelFormat, const VxRect<long>& bounds)
{
    const ImageModel model(pixelFormat);
    unsigned short samples = 0, bits = 0;
    if (!model.GetSampleInfo(&samples, &bits) || !ValidBounds(bounds))
        return nullptr;
    const int64_t row = VxRoundUp(RowLength(pixelFormat, bounds), 16);
    const int64_t height = int64_t(bounds.bottom) - bounds.top;
    // Dividing the limit by the height avoids computing a product that could overflow. An empty
    // world skips the division, as its height may be 0.
    if (row > INT32_MAX || (height > 0 && row > kVxMaxImageBytes / height))
        VxThrowOutOfMemory(__FILE__, __LINE__);
    // The trailing parentheses zero the pixels. The extra byte keeps the block non-empty when the
    // bounds are.
    auto* pixels = new (std::nothrow) unsigned char[size_t(row * height) + 1]();
    if (!pixels)
        VxThrowOutOfMemory(__FILE__, __LINE__);
    // Every condition NewGWorldFromPtr tests has been met by now, so world is not null here.
    VxGWorld* world = NewGWorldFromPtr(pixelFormat, bounds, pixels, static_cast<int32_t>(row));
    world->ownsPixels = true;
    return world;
}

void DisposeGWorld(VxGWorld* world)
{
    if (!world)
        return;
    if (world->ownsPixels)
        delete[] world->baseAddr;
    delete world;
}

void LockGWorldPixels(VxGWorld* world)
{
    if (world)
        ++world->lockCount;
}

void UnlockGWorldPixels(VxGWorld* world)
{
    // A surplus unlock is ignored, so the count cannot go negative and cancel a later lock.
    if (world && world->lockCount > 0)
        --world->lockCount;
}
