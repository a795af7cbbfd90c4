/*
 * Manages the pixel memory of images: rows of m_stride bytes, with an optional border around the
 * inner pixels, addressed from m_origin, where pixel (0, 0) starts. The allocating constructors
 * run SetLayout, then fix the stride, then call AllocateBuffer, and each step uses fields set by
 * the one before. Other constructors wrap existing memory or view a rectangle of a parent image
 * without copying pixels. The remaining methods clear or extend the border, copy single channels,
 * and switch the colour samples between straight and premultiplied alpha in place.
 */
#include "image/VxImage.h"

#include "foundation/VxException.h"
#include "foundation/VxMemoryPages.h"
#include "image/PixelFuncs.h"
#include "image/VxColorProfileManager.h"
#include "image/VxColorTransform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

namespace {

// Negative values fail too, so one test catches both bad sizes and overflow.
bool FitsInt32(int64_t v)
{
    return v >= 0 && v <= INT32_MAX;
}

} // namespace

void VxImage::SetLayout(const VxSize<long>& size, const ImageModel& model, int border)
{
    // The sums are widened to 64 bits so that they cannot overflow before being tested. No member
    // is written until every check has passed, so a throw leaves the old layout in place.
    if (!FitsInt32(size.width) || !FitsInt32(size.height) || border < 0 ||
        !FitsInt32(int64_t(size.width) + 2 * int64_t(border)) ||
        !FitsInt32(int64_t(size.height) + 2 * int64_t(border)))
        VxThrowOutOfMemory(__FILE__, __LINE__);
    unsigned short samples = 0;
    unsigned short bits = 0;
    if (!model.GetSampleInfo(&samples, &bits))
        throw PictureFormatError(VX_LOC, model, 0);
    m_width = static_cast<int32_t>(size.width);
    m_height = static_cast<int32_t>(size.height);
    m_border = border;
    m_samplesPerPixel = samples;
    m_bitsPerSample = bits;
    m_model = model;
}

ptrdiff_t VxImage::ByteOffset(int64_t x) const
{
    // Plain division would round towards zero and put column -1 of a one-bit image in byte 0. Here
    // it gives -((1 + 7) / 8) = -1, while column 9 gives byte 1.
    const int64_t bits = x * m_samplesPerPixel * m_bitsPerSample;
    // Floor division: one-bit images address whole bytes only.
    return static_cast<ptrdiff_t>(bits >= 0 ? bits / 8 : -((-bits + 7) / 8));
}

void VxImage::AllocateBuffer(bool zeroed)
{
    const int64_t rows = int64_t(m_height) + 2 * int64_t(m_border);
    // The 16 spare bytes pay for the alignment shift below, which is between 1 and 16 bytes.
    const int64_t bytes = rows * m_stride + 16;
    if (bytes > kVxMaxImageBytes)
        VxThrowOutOfMemory(__FILE__, __LINE__);
    m_rawBuffer = zeroed ? static_cast<unsigned char*>(std::calloc(static_cast<size_t>(bytes), 1))
                         : new (std::nothrow) unsigned char[static_cast<size_t>(bytes)];
    if (!m_rawBuffer)
        VxThrowOutOfMemory(__FILE__, __LINE__);
    AdviseLargePages(m_rawBuffer, static_cast<size_t>(bytes));
    // Remembers which allocator was used, because the destructor must pair calloc with free and
    // new[] with delete[].
    m_fromCalloc = zeroed;
    m_ownsBuffer = true;
    // Place the left border so that column 0 of every row lands on a 16-byte boundary.
    const int64_t leftBytes = m_model.GetWidthInBytes64(m_border);
    // If the raw buffer starts on a 16-byte boundary and the left border takes 6 bytes, misalign
    // is 6 and the start moves by 10, putting column 0 at byte 16. An address that already fits
    // still moves by a full 16.
    const uintptr_t misalign = (reinterpret_cast<uintptr_t>(m_rawBuffer) + leftBytes) % 16;
    m_alignedStart = m_rawBuffer + (16 - misalign);
    m_origin = m_alignedStart + ptrdiff_t(m_border) * m_stride + leftBytes;
}

void VxImage::SetNaturalStride()
{
    // A multiple of 16 bytes that holds whole pixels.
    const int64_t unit = 16 * m_samplesPerPixel / std::gcd(int(m_samplesPerPixel), 16);
    // Three samples give a unit of 48 bytes, so a 300-byte row gets a stride of 336; four samples
    // give a unit of 16. Staying a multiple of 16 carries the alignment of row 0 to all other
    // rows.
    const int64_t stride = VxRoundUp(GetRowLength(), unit);
    if (!FitsInt32(stride))
        VxThrowOutOfMemory(__FILE__, __LINE__);
    m_stride = static_cast<int32_t>(stride);
}

// The pixels start out uninitialised; Zeroed is the variant that hands back a cleared buffer.
VxImage::VxImage(const VxSize<long>& size, const ImageModel& model, int border)
{
    SetLayout(size, model, border);
    SetNaturalStride();
    AllocateBuffer();
}

std::unique_ptr<VxImage> VxImage::Zeroed(const VxSize<long>& size, const ImageModel& model,
                                         int border)
{
    std::unique_ptr<VxImage> image(new VxImage);
    image->SetLayout(size, model, border);
    image->SetNaturalStride();
    image->AllocateBuffer(true);
    return image;
}

VxImage::VxImage(const VxSize<long>& size, int stride, const ImageModel& model, int border)
{
    SetLayout(size, model, border);
    const int64_t rowLength = GetRowLength();
    if (!FitsInt32(rowLength))
        VxThrowOutOfMemory(__FILE__, __LINE__);
    // A stride too short for a row with its borders is raised to the row length, while a longer
    // one is kept as given.
    m_stride = std::max<int32_t>(stride, static_cast<int32_t>(rowLength));
    AllocateBuffer();
}

// Uses the caller's buffer in place, with pixel (0, 0) at its first byte. If own is true the
// buffer must come from new[], since it is released with delete[].
VxImage::VxImage(const VxSize<long>& size, int stride, const ImageModel& model,
                 unsigned char* buffer, bool own)
    : m_rawBuffer(buffer),
      m_alignedStart(buffer),
      m_origin(buffer),
      m_ownsBuffer(own),
      m_stride(stride),
      m_model(model)
{
    // The destructor does not run for an object whose constructor throws, so an owned buffer has
    // to be released here.
    if (!FitsInt32(size.width) || !FitsInt32(size.height)) {
        if (own)
            delete[] buffer;
        VxThrowOutOfMemory(__FILE__, __LINE__);
    }
    m_width = static_cast<int32_t>(size.width);
    m_height = static_cast<int32_t>(size.height);
    model.GetSampleInfo(&m_samplesPerPixel, &m_bitsPerSample);
}

VxImage::VxImage(const VxBaseImage<IntensityPix<unsigned char>>& typed)
    : m_width(typed.GetWidth()),
      m_height(typed.GetHeight()),
      m_stride(typed.GetStride()),
      m_border(typed.GetBorder()),
      m_samplesPerPixel(1),
      m_bitsPerSample(8),
      m_model(ImageModel::ms_GRAY)
{
    m_rawBuffer = m_alignedStart = reinterpret_cast<unsigned char*>(typed.GetAlignedStart());
    // At one byte per pixel, the left border is exactly m_border bytes wide.
    if (m_alignedStart)
        m_origin = m_alignedStart + ptrdiff_t(m_border) * m_stride + m_border;
}

VxImage::VxImage(const VxImage& other)
    : m_rawBuffer(other.m_rawBuffer),
      m_alignedStart(other.m_alignedStart),
      m_origin(other.m_origin),
      m_ownsBuffer(other.m_ownsBuffer),
      m_width(other.m_width),
      m_height(other.m_height),
      m_stride(other.m_stride),
      m_border(other.m_border),
      m_samplesPerPixel(other.m_samplesPerPixel),
      m_bitsPerSample(other.m_bitsPerSample),
      m_model(other.m_model),
      m_isRectView(other.m_isRectView)
{
    // A copy of an image that does not own its memory shares the same pixels, so that memory must
    // outlive both.
    if (!other.m_ownsBuffer)
        return;
    // Replaces the three pointers copied above with a fresh buffer of the same stride. The
    // alignment shift may differ between the two buffers, so the copy runs from m_alignedStart
    // rather than from the raw start.
    AllocateBuffer();
    const int64_t rows = int64_t(m_height) + 2 * int64_t(m_border);
    std::memcpy(m_alignedStart, other.m_alignedStart, static_cast<size_t>(rows * m_stride));
}

// The source is left empty and without ownership, so its destructor frees nothing. The allocator
// flag travels with the buffer, so the new owner releases it the right way.
VxImage::VxImage(VxImage&& other) noexcept
    : m_rawBuffer(std::exchange(other.m_rawBuffer, nullptr)),
      m_alignedStart(std::exchange(other.m_alignedStart, nullptr)),
      m_origin(std::exchange(other.m_origin, nullptr)),
      m_ownsBuffer(std::exchange(other.m_ownsBuffer, false)),
      m_fromCalloc(std::exchange(other.m_fromCalloc, false)),
      m_width(std::exchange(other.m_width, 0)),
      m_height(std::exchange(other.m_height, 0)),
      m_stride(std::exchange(other.m_stride, 0)),
      m_border(std::exchange(other.m_border, 0)),
      m_samplesPerPixel(other.m_samplesPerPixel),
      m_bitsPerSample(other.m_bitsPerSample),
      m_model(other.m_model),
      m_isRectView(std::exchange(other.m_isRectView, false))
{}

// The view reads and writes the parent's own pixels and never frees them, so the parent's buffer
// must outlive it.
VxImage::VxImage(VxImage& parent, const VxRect<long>& rect)
    : m_rawBuffer(parent.m_rawBuffer),
      m_ownsBuffer(false),
      m_stride(parent.m_stride),
      m_border(0),
      m_samplesPerPixel(parent.m_samplesPerPixel),
      m_bitsPerSample(parent.m_bitsPerSample),
      m_model(parent.m_model),
      m_isRectView(true)
{
    // A view beyond the parent's border would read and write outside its buffer.
    const int64_t b = parent.m_border;
    // The rectangle may reach into the parent's border: with a width of 10 and a border of 2, left
    // may be -2 and right may be 12.
    if (rect.left < -b || rect.top < -b || rect.right > parent.m_width + b ||
        rect.bottom > parent.m_height + b || rect.right < rect.left || rect.bottom < rect.top)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    m_width = static_cast<int32_t>(rect.right - rect.left);
    m_height = static_cast<int32_t>(rect.bottom - rect.top);
    // Sharing the parent's stride makes each step down the view land on the parent's next row. In
    // a one-bit image, left must be a multiple of 8 for the view to start exactly on that pixel.
    m_origin = m_alignedStart =
        parent.m_origin + ptrdiff_t(rect.top) * m_stride + parent.ByteOffset(rect.left);
}

VxImage::VxImage(const VxImage& source, const VxRect<long>& rect, const ImageModel& model,
                 int border)
{
    SetLayout(VxSize<long>(rect.right - rect.left, rect.bottom - rect.top), model, border);
    SetNaturalStride();
    AllocateBuffer();
    // Pixels outside the source receive nothing from the loop below, so the buffer is zeroed
    // first. This must precede the early return, so that a rectangle wholly outside the source
    // gives an all-zero image. A rectangle inside the source leaves the border uninitialised.
    if (rect.left < 0 || rect.top < 0 || rect.right > source.m_width ||
        rect.bottom > source.m_height)
        Clear(0);
    const long left = std::max<long>(rect.left, 0);
    const long top = std::max<long>(rect.top, 0);
    const long right = std::min<long>(rect.right, source.m_width);
    const long bottom = std::min<long>(rect.bottom, source.m_height);
    if (left >= right || top >= bottom)
        return;
    const boost::shared_ptr<VxColorTransform> transform =
        VxColorProfileManager::GetInstance()->GetTransform(source.m_model, m_model);
    // The target column is measured from the unclipped rectangle: with rect.left at -3, copying
    // starts at source column 0 and lands in column 3.
    for (long y = top; y < bottom; ++y)
        transform->DoTransform(
            source.GetPixel(static_cast<int32_t>(left), static_cast<int32_t>(y)),
            GetPixel(static_cast<int32_t>(left - rect.left), static_cast<int32_t>(y - rect.top)),
            static_cast<int>(right - left), false);
}

VxImage::~VxImage()
{
    // The raw pointer is released, not m_alignedStart, which AllocateBuffer shifted away from the
    // address the allocator returned.
    if (m_ownsBuffer && m_fromCalloc)
        std::free(m_rawBuffer);
    else if (m_ownsBuffer)
        delete[] m_rawBuffer;
}

void VxImage::Clear(unsigned char value)
{
    if (!m_alignedStart)
        return;
    const int64_t rows = int64_t(m_height) + 2 * int64_t(m_border);
    if (!m_isRectView) {
        std::memset(m_alignedStart, value, static_cast<size_t>(rows * m_stride));
        return;
    }
    // In a view, the bytes between the row length and the stride belong to the parent's
    // neighbouring pixels, so each row is cleared separately and no further than its own length.
    const size_t rowBytes = static_cast<size_t>(std::min<int64_t>(m_stride, GetRowLength()));
    for (int64_t r = 0; r < rows; ++r)
        std::memset(m_alignedStart + r * m_stride, value, rowBytes);
}

void VxImage::ClearPadding(unsigned char value)
{
    if (!m_alignedStart)
        return;
    // The left border takes whole bytes, as AllocateBuffer placed it.
    const ptrdiff_t leftBytes = m_model.GetWidthInBytes64(m_border);
    const ptrdiff_t innerBytes = m_model.GetWidthInBytes64(m_width);
    // Clamped at zero, because a negative count would turn into a huge size in the cast below.
    const ptrdiff_t rightBytes = std::max<ptrdiff_t>(0, GetRowLength() - leftBytes - innerBytes);
    for (int32_t y = 0; y < m_height; ++y) {
        unsigned char* row = GetRow(y);
        std::memset(row - leftBytes, value, static_cast<size_t>(leftBytes));
        std::memset(row + innerBytes, value, static_cast<size_t>(rightBytes));
    }
    const size_t rowBytes =
        static_cast<size_t>(m_isRectView ? std::min<int64_t>(m_stride, GetRowLength()) : m_stride);
    // These rows start leftBytes before column 0, so they take in the corners that the loop above
    // does not reach.
    for (int32_t y = 1; y <= m_border; ++y) {
        std::memset(GetRow(-y) - leftBytes, value, rowBytes);
        std::memset(GetRow(m_height - 1 + y) - leftBytes, value, rowBytes);
    }
}

// Repeats the edge pixels outwards through the border. Unless keepAlpha is set, the alpha of the
// border pixels then becomes 0, while their colour stays that of the edge.
void VxImage::FillPadding(bool keepAlpha)
{
    if (!m_alignedStart || m_width <= 0 || m_height <= 0 || m_border <= 0)
        return;
    if (m_bitsPerSample != 8)
        throw PictureFormatError(VX_LOC, GetModel(), m_bitsPerSample);
    const int32_t pixelBytes = m_samplesPerPixel;
    for (int32_t y = 0; y < m_height; ++y) {
        const unsigned char* first = GetPixel(0, y);
        const unsigned char* last = GetPixel(m_width - 1, y);
        for (int32_t i = 1; i <= m_border; ++i) {
            std::memcpy(GetPixel(-i, y), first, pixelBytes);
            std::memcpy(GetPixel(m_width - 1 + i, y), last, pixelBytes);
        }
    }
    const size_t rowBytes =
        static_cast<size_t>(m_isRectView ? std::min<int64_t>(m_stride, GetRowLength()) : m_stride);
    // The side borders must already be filled, because whole rows are copied from the first and
    // last inner rows and the corners take their values from those sides.
    for (int32_t i = 1; i <= m_border; ++i) {
        std::memcpy(GetPixel(-m_border, -i), GetPixel(-m_border, 0), rowBytes);
        std::memcpy(GetPixel(-m_border, m_height - 1 + i), GetPixel(-m_border, m_height - 1),
                    rowBytes);
    }
    const int alphaPos = m_model.GetAlphaPosInt();
    if (keepAlpha || alphaPos < 0)
        return;
    // Runs after all the copying, which would otherwise bring the edge pixels' alpha back into the
    // border. The column range excludes x1.
    auto clearAlpha = [&](int32_t x0, int32_t x1, int32_t y) {
        for (int32_t x = x0; x < x1; ++x)
            GetPixel(x, y)[alphaPos] = 0;
    };
    for (int32_t i = 1; i <= m_border; ++i) {
        clearAlpha(-m_border, m_width + m_border, -i);
        clearAlpha(-m_border, m_width + m_border, m_height - 1 + i);
    }
    for (int32_t y = 0; y < m_height; ++y) {
        clearAlpha(-m_border, 0, y);
        clearAlpha(m_width, m_width + m_border, y);
    }
}

// Channel numbers are used as byte offsets within a pixel, so both images need 8-bit samples. Only
// the area common to both, counted from pixel (0, 0), is written.
void VxImage::CopyChannel(VxImage* src, int srcChannel, int dstChannel)
{
    const int32_t w = std::min(m_width, src->m_width);
    const int32_t h = std::min(m_height, src->m_height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            GetPixel(x, y)[dstChannel] = src->GetPixel(x, y)[srcChannel];
}

namespace {

// Applies a 256 × 256 table, indexed by alpha then colour, to the colour samples of every
// inner pixel.
void ApplyAlphaTable(VxImage& image, const unsigned char* table)
{
    const int alphaPos = image.GetModel().GetAlphaPosInt();
    const int samples = image.GetSamplesPerPixel();
    // Alpha is either the first or the last sample, so the colours are contiguous: of four
    // samples, they are 1 to 3 or 0 to 2.
    const int firstColour = alphaPos == 0 ? 1 : 0;
    const int colours = samples - 1;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        unsigned char* p = image.GetRow(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x, p += samples) {
            // Alpha picks one 256-byte row for the whole pixel: alpha 128 and colour 200 read
            // entry 128 × 256 + 200 = 32968. Alpha itself is not changed.
            const unsigned char* row = table + p[alphaPos] * 256;
            for (int c = firstColour; c < firstColour + colours; ++c)
                p[c] = row[p[c]];
        }
    }
}

} // namespace

void VxImage::PremultiplyAlpha()
{
    const int32_t alpha = m_model.GetAlphaType();
    // Images without alpha or already premultiplied return here, so a second call does not scale
    // the colours twice.
    if (alpha != ImageModel::kAlphaFirst && alpha != ImageModel::kAlphaLast)
        return;
    if (m_bitsPerSample == 8 && m_origin)
        ApplyAlphaTable(*this, PixelFuncs::GetNormalToPremultipliedTable());
    // Relies on each premultiplied enumerator lying two above its straight counterpart; reordering
    // AlphaType would break this and the reverse step in UnPremultiplyAlpha.
    m_model.SetAlphaType(static_cast<ImageModel::AlphaType>(alpha + 2));
}

// Not an exact inverse of PremultiplyAlpha: at low alpha many colours share one 8-bit
// premultiplied value, and at alpha 0 the colour is lost.
void VxImage::UnPremultiplyAlpha()
{
    const int32_t alpha = m_model.GetAlphaType();
    if (alpha != ImageModel::kPremultipliedFirst && alpha != ImageModel::kPremultipliedLast)
        return;
    if (m_bitsPerSample == 8 && m_origin)
        ApplyAlphaTable(*this, PixelFuncs::GetPremultipliedToNormalTable());
    m_model.SetAlphaType(static_cast<ImageModel::AlphaType>(alpha - 2));
}
