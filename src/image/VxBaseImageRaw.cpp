// The raw file of a one-channel typed image: five big-endian signed 32-bit numbers (width,
// height, origin x, origin y, border) and then the whole bordered buffer as it lies in memory,
// row tails included; bytes for byte images, big-endian IEEE singles for float images. There
// is no magic number: a file is read back by the pixel type that wrote it, so the header is
// checked against the file's length before anything is allocated.

#include "image/VxBaseImage.h"

#include "foundation/FileLocation.h"
#include "foundation/VxException.h"
#include "foundation/VxFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kHeaderBytes = 20;
// Float samples are byte-swapped through a block of this many samples at a time.
constexpr int64_t kSwapChunk = int64_t(1) << 18;

void PutBigEndian(unsigned char* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u >> 24);
    p[1] = static_cast<unsigned char>(u >> 16);
    p[2] = static_cast<unsigned char>(u >> 8);
    p[3] = static_cast<unsigned char>(u);
}

int32_t GetBigEndian(const unsigned char* p)
{
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

[[noreturn]] void ThrowNotImage(const tstring& where, const VxFile& file)
{
    throw ErrorException(where, NOT_IMAGE_FILE_ERR, FileParams(file.GetLocation()));
}

// Reverses the byte order of each 32-bit word (file order to memory order and back).
void SwapWords(const unsigned char* from, unsigned char* to, int64_t words)
{
    for (int64_t i = 0; i < words; ++i, from += 4, to += 4) {
        to[0] = from[3];
        to[1] = from[2];
        to[2] = from[1];
        to[3] = from[0];
    }
}

template <typename P>
void WriteHeaderImpl(const VxBaseImage<P>& image, VxFile& file)
{
    unsigned char header[kHeaderBytes];
    PutBigEndian(header + 0, image.GetWidth());
    PutBigEndian(header + 4, image.GetHeight());
    PutBigEndian(header + 8, image.GetOriginX());
    PutBigEndian(header + 12, image.GetOriginY());
    PutBigEndian(header + 16, image.GetBorder());
    file.Write(header, kHeaderBytes);
}

template <typename P>
void ReadAndSetHeaderImpl(VxBaseImage<P>& image, VxFile& file)
{
    unsigned char header[kHeaderBytes];
    const int64_t start = file.Seek(0, VxFile::kFromCurrent);
    if (start < 0 || file.Read(header, kHeaderBytes) != kHeaderBytes)
        ThrowNotImage(VX_LOC, file);
    const int32_t width = GetBigEndian(header + 0);
    const int32_t height = GetBigEndian(header + 4);
    const int32_t originX = GetBigEndian(header + 8);
    const int32_t originY = GetBigEndian(header + 12);
    const int32_t border = GetBigEndian(header + 16);
    if (width < 0 || height < 0 || border < 0)
        ThrowNotImage(VX_LOC, file);
    const int64_t stride = VxRoundUp(int64_t(width) + 2 * int64_t(border), 16);
    const int64_t rows = int64_t(height) + 2 * int64_t(border);
    if (stride > INT32_MAX || rows > INT32_MAX ||
        stride * rows > (kVxMaxImageBytes - 16) / int64_t(sizeof(P)))
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR, FileParams(file.GetLocation()));
    // A header that does not match the data behind it is not one of our files (or a cut
    // one): refuse it before allocating anything it asks for.
    if (file.GetLength() - start != kHeaderBytes + stride * rows * int64_t(sizeof(P)))
        ThrowNotImage(VX_LOC, file);
    VxBaseImage<P> fresh(width, height, border);
    fresh.SetOrigin(originX, originY);
    image = fresh;
}

template <typename P>
void SaveImpl(const VxBaseImage<P>& image, const FileLocation& location)
{
    // Written beside the target and renamed over it, so a failed save leaves the old file.
    const FileLocation parent = location.GetParent();
    FileLocation temporary =
        FileLocation::CreateTemporaryFileLocation(&parent, tstring(), L".vxraw-");
    try {
        VxFile file(temporary);
        if (!file.Create(0, FileLocation::kVxCreator) || !file.Open(VxFile::kWriteMode))
            throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(location));
        WriteHeaderImpl(image, file);
        const auto* data = reinterpret_cast<const unsigned char*>(image.GetAlignedStart());
        const int64_t samples = image.GetSize();
        if constexpr (sizeof(P) == 1) {
            file.Write(data, samples);
        } else {
            std::vector<unsigned char> block(
                static_cast<size_t>(std::min(samples, kSwapChunk) * 4));
            for (int64_t done = 0; done < samples;) {
                const int64_t n = std::min(samples - done, kSwapChunk);
                SwapWords(data + done * 4, block.data(), n);
                file.Write(block.data(), n * 4);
                done += n;
            }
        }
        file.Flush();
        file.Close();
        temporary.MoveTo(location);
    } catch (...) {
        if (temporary.IsExisting()) {
            try {
                temporary.DeleteFile(true);
            } catch (const VxException&) {
                // The save's own error is the one to report.
            }
        }
        throw;
    }
}

template <typename P>
void LoadImpl(VxBaseImage<P>& image, const FileLocation& location)
{
    VxFile file(location);
    if (!file.Open(VxFile::kReadMode))
        throw ErrorException(VX_LOC,
                             location.IsExisting() ? CANT_OPEN_FILE_ERR : CANT_FIND_FILE_ERR,
                             FileParams(location));
    // Read into a new image, so that a failure leaves this one (and its sharers) as it was.
    VxBaseImage<P> loaded;
    ReadAndSetHeaderImpl(loaded, file);
    auto* data = reinterpret_cast<unsigned char*>(loaded.GetAlignedStart());
    const int64_t samples = loaded.GetSize();
    if constexpr (sizeof(P) == 1) {
        if (file.Read(data, samples) != samples)
            ThrowNotImage(VX_LOC, file);
    } else {
        std::vector<unsigned char> block(static_cast<size_t>(std::min(samples, kSwapChunk) * 4));
        for (int64_t done = 0; done < samples;) {
            const int64_t n = std::min(samples - done, kSwapChunk);
            if (file.Read(block.data(), n * 4) != n * 4)
                ThrowNotImage(VX_LOC, file);
            SwapWords(block.data(), data + done * 4, n);
            done += n;
        }
    }
    file.Close();
    image = loaded;
}

} // namespace

namespace VxBaseImageRaw {

void Save(const VxBaseImage<IntensityPix<unsigned char>>& image, const FileLocation& location)
{
    SaveImpl(image, location);
}

void Save(const VxBaseImage<IntensityPix<float>>& image, const FileLocation& location)
{
    SaveImpl(image, location);
}

void Load(VxBaseImage<IntensityPix<unsigned char>>& image, const FileLocation& location)
{
    LoadImpl(image, location);
}

void Load(VxBaseImage<IntensityPix<float>>& image, const FileLocation& location)
{
    LoadImpl(image, location);
}

void WriteHeader(const VxBaseImage<IntensityPix<unsigned char>>& image, VxFile& file)
{
    WriteHeaderImpl(image, file);
}

void WriteHeader(const VxBaseImage<IntensityPix<float>>& image, VxFile& file)
{
    WriteHeaderImpl(image, file);
}

void ReadAndSetHeader(VxBaseImage<IntensityPix<unsigned char>>& image, VxFile& file)
{
    ReadAndSetHeaderImpl(image, file);
}

void ReadAndSetHeader(VxBaseImage<IntensityPix<float>>& image, VxFile& file)
{
    ReadAndSetHeaderImpl(image, file);
}

} // namespace VxBaseImageRaw
