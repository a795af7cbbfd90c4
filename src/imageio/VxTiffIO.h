#pragma once

// libtiff over a VxFile: the library reads and writes through our handle's descriptor by
// client procedures, never by opening a path or a descriptor itself, and every handle has its
// own error sink, so that messages of one file never reach another thread's file and no
// message is lost on stderr. Allocation inside the library is capped.

#include <cstdint>
#include <string>

#include <tiffio.h>

class VxFile;

// The largest block libtiff may allocate at once for one handle: hostile headers that ask
// for more end in an error instead of an allocation.
inline constexpr int64_t kVxTiffMaxSingleAlloc = int64_t(512) << 20;

struct VxTiffHandleState
{
    VxFile* file = nullptr;
    // The library's first error text, and whether a write or seek of ours failed.
    std::string firstError;
    bool ioFailed = false;
};

// Opens libtiff on an open VxFile ("r" or "w"). Null on failure, with the text in
// state.firstError. The state must outlive the handle; closing the handle leaves the file
// open (its owner closes it).
TIFF* VxTiffClientOpen(VxTiffHandleState& state, const char* name, const char* mode);
