#pragma once

// Size arithmetic shared by the byte and typed images. Every size is worked out in 64 bits and
// checked before anything is allocated, so a hostile header or a runaway caller ends in an
// error instead of a short buffer.

#include <cstddef>
#include <cstdint>
#include <limits>

class FileLocation;

// The largest pixel block either kind of image allocates. It lies below what the address
// sanitizer and the kernel will hand out in one piece, so a request beyond it fails the same
// way in every build instead of aborting one of them.
inline constexpr int64_t kVxMaxImageBytes = int64_t(1) << 40;

// Rounds v up to a multiple of m (m > 0, v >= 0); the caller keeps v far below the 64-bit limit.
constexpr int64_t VxRoundUp(int64_t v, int64_t m)
{
    return (v + m - 1) / m * m;
}

// Throws OUT_OF_MEM_ERR (with the caller's location) when an image block cannot be met.
[[noreturn]] void VxThrowOutOfMemory(const char* file, int line);

// The largest picture a file may describe, in pixels (a setting; one gigapixel by default).
// Readers check a header's size against it before they allocate anything for the picture.
inline constexpr int64_t kVxDefaultMaxPicturePixels = int64_t(1) << 30;
int64_t VxGetMaxPicturePixels();
// Values below one pixel restore the default.
void VxSetMaxPicturePixels(int64_t pixels);

// Throws IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR naming the file when a width or height is not
// positive or their product exceeds the largest picture.
void VxCheckPictureSize(int64_t width, int64_t height, const FileLocation& file);
