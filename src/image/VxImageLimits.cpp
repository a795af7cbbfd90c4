#include "image/VxImageLimits.h"

#include "foundation/FileLocation.h"
#include "foundation/VxException.h"

#include <sys/mman.h>

#include <atomic>

namespace {

std::atomic<int64_t> s_maxPicturePixels{kVxDefaultMaxPicturePixels};

} // namespace

void VxThrowOutOfMemory(const char* file, int line)
{
    throw ErrorException(MakeLocString(file, line), OUT_OF_MEM_ERR);
}

void VxAdviseHugePages(void* block, size_t bytes)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (bytes < 2 * kHugePage)
        return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    // Only advice: where huge pages are not to be had the block works as before.
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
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
    if (width <= 0 || height <= 0 || width > cap || height > cap || width > cap / height)
        throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR, FileParams(file));
}
