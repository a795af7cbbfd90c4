#pragma once

// Size arithmetic shared by the byte and typed images. Every size is worked out in 64 bits and
// checked before anything is allocated, so a hostile header or a runaway caller ends in an
// error instead of a short buffer.

#include <cstddef>
#include <cstdint>
#include <limits>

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
