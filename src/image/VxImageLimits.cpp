/*
 * Keeps the largest allowed picture size in one process-wide atomic and raises the exceptions for
 * a picture size or an image allocation that cannot be met. The size check reads the cap once, so
 * a concurrent change cannot split its decision.
 */
#include "image/VxImageLimits.h"

#include "foundation/FileLocation.h"
#include "foundation/VxException.h"

#include <atomic>

namespace {

std::atomic<int64_t> s_maxPicturePixels{kVxDefaultMaxPicturePixels};

} // namespace

void VxThrowOutOfMemory(const char* file, int line)
{
    throw ErrorException(MakeLocString(file, line), OUT_OF_MEM_ERR);
}

int64_t VxGetMaxPicturePixels()
{
    return s_maxPicturePixels.load(std::memory_order_relaxed);
}

void VxSetMaxPicturePixels(int64_t pixels)
{
    s_maxPicturePixels.store(pixels >= 1 ? pixels : kVxDefaultMaxPicturePixels,
                             std::memory_order_relaxed);
}

void VxCheckPictureSize(int64_t width, int64_t height, const FileLocation& file)
{
    // Each side is bounded first so that the product cannot overflow.
    const int64_t cap = VxGetMaxPicturePixels();
    // Dividing keeps the product test exact: with a cap of 10 and a height of 3, width 3 passes
    // and 4 is refused.
    if (width <= 0 || height <= 0 || width > cap || height > cap || width > cap / height)
        throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR, FileParams(file));
}
