/*
 * Connects libtiff to an open VxFile through callbacks that receive the VxTiffHandleState as their
 * handle. Read, write, seek and size requests go to state.file, while failures are noted in the
 * same state for the caller to look at after a libtiff call fails. The state is passed by address,
 * so it must stay in place while the handle is open.
 */
#include "imageio/VxTiffIO.h"

#include "foundation/VxException.h"
#include "foundation/VxFile.h"

#include <cxxabi.h>

#include <cstdarg>
#include <cstdio>

namespace {

VxTiffHandleState& State(thandle_t h)
{
    return *static_cast<VxTiffHandleState*>(h);
}

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size)
{
    VxTiffHandleState& s = State(h);
    if (size < 0)
        return -1;
    const int64_t n = s.file->Read(buffer, size);
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size)
{
    VxTiffHandleState& s = State(h);
    if (size < 0)
        return -1;
    // An exception must not cross the library's C frames: it becomes the library's failure.
    // A thread being cancelled (write is a cancellation point) must still unwind.
    try {
        s.file->Write(buffer, size);
        return size;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // The flag tells the caller that the file failed, as opposed to libtiff refusing the data.
        s.ioFailed = true;
        return -1;
    }
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    VxTiffHandleState& s = State(h);
    VxFile::SeekAnchor anchor = VxFile::kFromStart;
    if (whence == SEEK_CUR)
        anchor = VxFile::kFromCurrent;
    else if (whence == SEEK_END)
        anchor = VxFile::kFromEnd;
    // toff_t is unsigned, so a step back of 8 arrives as a huge number; the cast turns it into -8
    // again.
    const int64_t position = s.file->Seek(static_cast<int64_t>(offset), anchor);
    if (position < 0) {
        s.ioFailed = true;
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(position);
}

// Reports success without touching the file, which belongs to the caller.
int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t h)
{
    const int64_t length = State(h).file->GetLength();
    return length < 0 ? 0 : static_cast<toff_t>(length);
}

// Zero means that no mapping is available, so libtiff falls back on ReadProc.
int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int ErrorHandler(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* s = static_cast<VxTiffHandleState*>(userData);
    // Later errors are often consequences of the first, so only that one is kept, cut to 511
    // characters. Returning 1 keeps libtiff from calling its global handler as well.
    if (s && s->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        s->firstError = std::string(module ? module : "") + ": " + text;
    }
    return 1;
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list)
{
    // Warnings (unknown tags, odd but readable fields) say nothing the user can act on.
    return 1;
}

} // namespace

TIFF* VxTiffClientOpen(VxTiffHandleState& state, const char* name, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kVxTiffMaxSingleAlloc));
    TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, &state);
    TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, &state);
    TIFF* tif = TIFFClientOpenExt(name, mode, &state, ReadProc, WriteProc, SeekProc, CloseProc,
                                  SizeProc, MapProc, UnmapProc, options);
    // libtiff has copied the settings by now, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
}
