#pragma once

// Typed images: the pixel containers of the algorithms. A bordered, zero-initialised buffer
// whose rows start on 16-byte boundaries, a movable origin, and pixels shared between copies
// through a reference count (Clone() is the only deep copy).

#include "foundation/VxMemoryPages.h"
#include "image/VxImageLimits.h"
#include "image/VxPixelTypes.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

class FileLocation;
class VxFile;

// The polymorphic base of every typed image; holds no data.
class VxBaseImageHandle
{
public:
    virtual int32_t GetPixelType() const = 0;
    virtual ~VxBaseImageHandle() = default;
    virtual void Create() = 0;
    virtual void DetachFromBuf() = 0;
};

template <typename P>
class VxBaseImage;

// The two pixel types that have a raw file form.
template <typename P>
concept VxRawStorablePixel =
    std::is_same_v<P, IntensityPix<unsigned char>> || std::is_same_v<P, IntensityPix<float>>;

// The raw file form of the one-channel byte and float images (VxBaseImageRaw.cpp).
namespace VxBaseImageRaw {
void Save(const VxBaseImage<IntensityPix<unsigned char>>& image, const FileLocation& location);
void Save(const VxBaseImage<IntensityPix<float>>& image, const FileLocation& location);
void Load(VxBaseImage<IntensityPix<unsigned char>>& image, const FileLocation& location);
void Load(VxBaseImage<IntensityPix<float>>& image, const FileLocation& location);
void WriteHeader(const VxBaseImage<IntensityPix<unsigned char>>& image, VxFile& file);
void WriteHeader(const VxBaseImage<IntensityPix<float>>& image, VxFile& file);
void ReadAndSetHeader(VxBaseImage<IntensityPix<unsigned char>>& image, VxFile& file);
void ReadAndSetHeader(VxBaseImage<IntensityPix<float>>& image, VxFile& file);
} // namespace VxBaseImageRaw

// Sharing counts are atomic so that images sharing one buffer may be copied and released on
// different threads; writing the same pixels from two threads is still the callers' affair.
using VxImageRefCount = std::atomic<int32_t>;

template <typename P>
class VxBaseImage : public VxBaseImageHandle
{
public:
    using PixelType = P;

    // An image without pixels that holds a count of its own.
    VxBaseImage() : m_refCount(new VxImageRefCount(1)) {}

    // A zeroed image of the given size with origin (0, 0).
    VxBaseImage(int32_t width, int32_t height, int32_t border)
        : m_width(width), m_height(height), m_border(border)
    {
        try {
            Create();
        } catch (...) {
            ReleaseShare(); // no destructor runs for an object that was never built
            throw;
        }
        SetOrigin(0, 0);
    }

    VxBaseImage(const VxBaseImage& other) { CopyFrom(other); }

    VxBaseImage& operator=(const VxBaseImage& other)
    {
        if (this != &other) {
            // Take the new share first: when other shares our buffer, releasing ours first
            // could free it.
            if (other.m_refCount)
                other.m_refCount->fetch_add(1, std::memory_order_relaxed);
            VxImageRefCount* keep = other.m_refCount;
            ReleaseShare();
            CopyFields(other);
            m_refCount = keep;
        }
        return *this;
    }

    ~VxBaseImage() override { ReleaseShare(); }

    int32_t GetPixelType() const override { return P::kTypeCode; }

    // (Re)allocates a zeroed buffer for the stored width, height and border, leaving this
    // image's share of its previous buffer. The stored origin is kept and now points into the
    // new pixels. When the buffer cannot be had the image is left empty, with a count and no
    // buffer, and OUT_OF_MEM_ERR is thrown.
    void Create() override
    {
        const int64_t rows = int64_t(m_height) + 2 * int64_t(m_border);
        const int64_t stride = VxRoundUp(int64_t(m_width) + 2 * int64_t(m_border), 16);
        bool ok = m_width >= 0 && m_height >= 0 && m_border >= 0 && stride <= INT32_MAX &&
                  rows <= INT32_MAX;
        const int64_t size = ok ? stride * rows : 0;
        ok = ok && size <= (kVxMaxImageBytes - 16) / int64_t(sizeof(P));

        ReleaseShare();
        m_refCount = new VxImageRefCount(1);
        if (ok) {
            const size_t bytes = static_cast<size_t>(size) * sizeof(P) + 16;
            m_buffer = static_cast<unsigned char*>(std::calloc(bytes, 1));
            AdviseLargePages(m_buffer, bytes);
        }
        if (!m_buffer) {
            ClearGeometry();
            VxThrowOutOfMemory(__FILE__, __LINE__);
        }
        m_stride = static_cast<int32_t>(stride);
        m_size = size;
        const uintptr_t misalign = reinterpret_cast<uintptr_t>(m_buffer) % 16;
        m_alignedStart = reinterpret_cast<P*>(m_buffer + (misalign ? 16 - misalign : 0));
        SetOrigin(m_originX, m_originY);
    }

    // Gives up this image's share of its pixels; the last holder frees them. The image is
    // left empty (no count, no pixels, zero size) so that nothing can reach the old pixels
    // through it.
    void DetachFromBuf() override
    {
        ReleaseShare();
        ClearGeometry();
    }

    // Moves the coordinate origin to inner pixel (x, y); pixels stay where they are.
    void SetOrigin(int32_t x, int32_t y)
    {
        m_originX = x;
        m_originY = y;
        m_minX = -x;
        m_minY = -y;
        m_endX = m_width - x;
        m_endY = m_height - y;
        m_originPix = m_alignedStart ? m_alignedStart + (ptrdiff_t(m_border) + y) * m_stride +
                                           (ptrdiff_t(m_border) + x)
                                     : nullptr;
    }

    // A new image of this one's size, border and origin with its own zeroed pixels.
    VxBaseImage CloneProperties() const
    {
        VxBaseImage copy(m_width, m_height, m_border);
        copy.SetOrigin(m_originX, m_originY);
        return copy;
    }

    // A deep copy: same size, border, origin and pixels, border included.
    VxBaseImage Clone() const
    {
        VxBaseImage copy = CloneProperties();
        copy.CopyPixelBuffer(*this);
        return copy;
    }

    // Copies the pixels of an image of the same width, height and origin. With equal borders
    // the whole bordered buffer is copied; otherwise only the inner pixels.
    void CopyPixelBuffer(const VxBaseImage& src)
    {
        if (!m_alignedStart || !src.m_alignedStart)
            return;
        if (src.m_border == m_border) {
            std::memcpy(m_alignedStart, src.m_alignedStart,
                        static_cast<size_t>(m_size) * sizeof(P));
            return;
        }
        for (int32_t y = src.m_minY; y < src.m_endY; ++y)
            std::memcpy(&Pixel(src.m_minX, y), &src.Pixel(src.m_minX, y),
                        static_cast<size_t>(m_width) * sizeof(P));
    }

    // Sets every pixel of the bordered buffer.
    void Fill(const P& value)
    {
        for (int64_t i = 0; i < m_size; ++i)
            m_alignedStart[i] = value;
    }

    // Bilinear sample at origin coordinates, without bounds checks: all four neighbours must
    // lie in the bordered area.
    float InterpolateUnsafe(float x, float y) const requires std::is_same_v<P, IntensityPix<float>>
    {
        const int32_t ix = static_cast<int32_t>(x);
        const int32_t iy = static_cast<int32_t>(y);
        const float fx = x - static_cast<float>(ix);
        const float fy = y - static_cast<float>(iy);
        const int32_t sx = fx < 0 ? -1 : 1;
        const int32_t sy = fy < 0 ? -1 : 1;
        const float wx = static_cast<float>(sx) * fx;
        const float wy = static_cast<float>(sy) * fy;
        const float top = (1 - wx) * Pixel(ix, iy).v + wx * Pixel(ix + sx, iy).v;
        const float bottom = (1 - wx) * Pixel(ix, iy + sy).v + wx * Pixel(ix + sx, iy + sy).v;
        return (1 - wy) * top + wy * bottom;
    }

    // The raw file form (one-channel byte and float images only).
    void Save(const FileLocation& location) const requires VxRawStorablePixel<P>
    {
        VxBaseImageRaw::Save(*this, location);
    }
    void Load(const FileLocation& location) requires VxRawStorablePixel<P>
    {
        VxBaseImageRaw::Load(*this, location);
    }
    void WriteHeader(VxFile& file) const requires VxRawStorablePixel<P>
    {
        VxBaseImageRaw::WriteHeader(*this, file);
    }
    // Turns this image into a fresh zeroed image of the stored size and origin.
    void ReadAndSetHeader(VxFile& file) requires VxRawStorablePixel<P>
    {
        VxBaseImageRaw::ReadAndSetHeader(*this, file);
    }

    // Pixels in origin coordinates; the bordered area reaches border pixels beyond the inner
    // ones on every side.
    P& Pixel(int32_t x, int32_t y) { return m_originPix[ptrdiff_t(y) * m_stride + x]; }
    const P& Pixel(int32_t x, int32_t y) const { return m_originPix[ptrdiff_t(y) * m_stride + x]; }
    P& operator()(int32_t x, int32_t y) { return Pixel(x, y); }
    const P& operator()(int32_t x, int32_t y) const { return Pixel(x, y); }
    // Pixel (0, y) in origin coordinates.
    P* GetRow(int32_t y) { return m_originPix + ptrdiff_t(y) * m_stride; }
    const P* GetRow(int32_t y) const { return m_originPix + ptrdiff_t(y) * m_stride; }
    // The first inner pixel of the j-th inner row, counting from the top inner row.
    P* GetInnerRow(int32_t j) { return &Pixel(m_minX, m_minY + j); }
    const P* GetInnerRow(int32_t j) const { return &Pixel(m_minX, m_minY + j); }

    P* GetAlignedStart() const { return m_alignedStart; }
    P* GetOriginPix() const { return m_originPix; }
    bool HasBuffer() const { return m_alignedStart != nullptr; }
    // The number of images sharing the pixels; 0 for an image without a count.
    int32_t GetRefCount() const { return m_refCount ? m_refCount->load() : 0; }

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetOriginX() const { return m_originX; }
    int32_t GetOriginY() const { return m_originY; }
    int32_t GetMinX() const { return m_minX; }
    int32_t GetMinY() const { return m_minY; }
    int32_t GetEndX() const { return m_endX; }
    int32_t GetEndY() const { return m_endY; }
    int32_t GetBorder() const { return m_border; }
    // Pixels from one row to the next, a multiple of 16 for every buffer made by Create().
    int32_t GetStride() const { return m_stride; }
    // Pixels in the bordered buffer: stride × (height + 2 × border).
    int64_t GetSize() const { return m_size; }

    // Makes this image a borrower of pixels it does not own: a fresh count of its own and no
    // block to free, so releasing it and its copies leaves the pixels alone.
    void BorrowPixels(P* alignedStart, int32_t width, int32_t height, int32_t border,
                      int32_t stride)
    {
        ReleaseShare();
        m_refCount = new VxImageRefCount(1);
        m_alignedStart = alignedStart;
        m_width = width;
        m_height = height;
        m_border = border;
        m_stride = stride;
        m_size = int64_t(stride) * (int64_t(height) + 2 * int64_t(border));
        SetOrigin(0, 0);
    }

private:
    void CopyFrom(const VxBaseImage& other)
    {
        CopyFields(other);
        m_refCount = other.m_refCount;
        if (m_refCount)
            m_refCount->fetch_add(1, std::memory_order_relaxed);
    }

    void CopyFields(const VxBaseImage& other)
    {
        if (!other.m_refCount) {
            // A released image has nothing to share.
            ClearGeometry();
            return;
        }
        m_buffer = other.m_buffer;
        m_alignedStart = other.m_alignedStart;
        m_originPix = other.m_originPix;
        m_width = other.m_width;
        m_height = other.m_height;
        m_originX = other.m_originX;
        m_originY = other.m_originY;
        m_minX = other.m_minX;
        m_minY = other.m_minY;
        m_endX = other.m_endX;
        m_endY = other.m_endY;
        m_border = other.m_border;
        m_size = other.m_size;
        m_stride = other.m_stride;
    }

    void ReleaseShare()
    {
        if (m_refCount && m_refCount->fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::free(m_buffer);
            delete m_refCount;
        }
        m_refCount = nullptr;
        m_buffer = nullptr;
        m_alignedStart = nullptr;
        m_originPix = nullptr;
    }

    void ClearGeometry()
    {
        m_buffer = nullptr;
        m_alignedStart = nullptr;
        m_originPix = nullptr;
        m_width = m_height = 0;
        m_originX = m_originY = m_minX = m_minY = m_endX = m_endY = 0;
        m_border = 0;
        m_size = 0;
        m_stride = 0;
    }

    VxImageRefCount* m_refCount = nullptr;
    unsigned char* m_buffer = nullptr; // the block to free; null for borrowed pixels
    P* m_alignedStart = nullptr;
    P* m_originPix = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_originX = 0;
    int32_t m_originY = 0;
    int32_t m_minX = 0;
    int32_t m_minY = 0;
    int32_t m_endX = 0;
    int32_t m_endY = 0;
    int32_t m_border = 0;
    int64_t m_size = 0;
    int32_t m_stride = 0;
};
