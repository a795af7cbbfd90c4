#pragma once

// An offscreen pixel buffer as the still and movie drawing services see one: bounds, a pixel
// format code, row bytes and a base address, with a lock that pins the pixels while a byte
// image reads them. The pixels are either the world's own or lent by a byte image.

#include "foundation/VxGeometry.h"

#include <cstdint>

struct VxGWorld
{
    // The drawable area, in the world's own coordinates.
    VxRect<long> portBounds;
    // The bounds of the pixel memory; the port may start below its top.
    VxRect<long> pixMapBounds;
    // A pixel-format code (24, 32, 'RGBA', 'cmyk'), 0 when only the pixel size is known.
    unsigned long pixelFormat = 0;
    int32_t pixelSize = 0;
    int32_t rowBytes = 0;
    unsigned char* baseAddr = nullptr;
    bool ownsPixels = false;
    int32_t lockCount = 0;
};

// A world over outside memory (nothing is copied, nothing is freed with the world). Null when
// the format has no byte layout or the memory cannot hold the bounds.
VxGWorld* NewGWorldFromPtr(unsigned long pixelFormat, const VxRect<long>& bounds,
                           unsigned char* baseAddr, int32_t rowBytes);
// A world with pixels of its own, cleared to 0; OUT_OF_MEM_ERR when they cannot be had.
VxGWorld* NewGWorld(unsigned long pixelFormat, const VxRect<long>& bounds);
void DisposeGWorld(VxGWorld* world);
void LockGWorldPixels(VxGWorld* world);
void UnlockGWorldPixels(VxGWorld* world);
