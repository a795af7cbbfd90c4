#pragma once

// The byte image: interleaved 8-bit samples (1-bit for one-bit images) laid out by an
// ImageModel, with a border of padding pixels on every side so that filters and resampling
// may read past the edges, and rows placed so that column 0 of every row starts on a 16-byte
// boundary. An image owns its buffer or borrows one: a view of part of another image, an
// outside buffer, or the pixels of a typed image.

#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"
#include "image/VxBaseImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class VxMatrix3x3;
class VxMatrix3x3FP;

class VxImage
{
public:
    // Rendering through a matrix and halving (VxImageResample.cpp, VxImageSampler.cpp; the
    // per-row state is in image/VxImageRendering.h).
    struct RenderingData;
    // Renders this image into the rectangle of the destination through the matrix (source
    // pixels to destination pixels), halving first while a scale is at most 0.5 (at most
    // maxHalvings times; negative: no limit). Overwrites this image's border.
    void TransformTo(VxImage* destination, VxMatrix3x3 matrix, VxRect<long> rect, int maxHalvings,
                     bool nearest, bool copy);
    void TransformToInner(VxImage* destination, VxMatrix3x3& matrix, VxRect<long> rect,
                          bool nearest, bool copy);
    // New images (the caller deletes them) of width / 2 + 1 and/or height / 2 + 1.
    VxImage* Downsample(bool halveWidth, bool halveHeight, bool outsideTransparent);
    VxImage* DownsampleNoAlpha(bool halveWidth, bool halveHeight, bool outsideTransparent);
    void Transform1LineNearestPix(unsigned char* line, VxMatrix3x3FP& forward,
                                  VxMatrix3x3FP& inverse, RenderingData& data);
    void Transform1LineLinearInterpolate(unsigned char* line, VxMatrix3x3FP& forward,
                                         VxMatrix3x3FP& inverse, RenderingData& data);
    static void InterpolatePixelsfp(RenderingData& data, unsigned char* out);

    // An owned image with the natural stride; the pixels are not initialised.
    VxImage(const VxSize<long>& size, const ImageModel& model, int border);
    // An owned image with the natural stride whose pixels and border are all zero. The block
    // comes zeroed from the allocator: pages of a fresh one are not touched until written, so
    // a large image that stays mostly zero costs little memory and no clearing.
    static std::unique_ptr<VxImage> Zeroed(const VxSize<long>& size, const ImageModel& model,
                                           int border);
    // An owned image with the given stride, or the row length when that is shorter.
    VxImage(const VxSize<long>& size, int stride, const ImageModel& model, int border);
    // Wraps an outside buffer (border 0); with own set the image frees it with delete[].
    VxImage(const VxSize<long>& size, int stride, const ImageModel& model, unsigned char* buffer,
            bool own);
    // A gray view of a typed byte image's pixels (border included); origin at its top-left
    // inner pixel whatever the typed image's origin. Borrows.
    explicit VxImage(const VxBaseImage<IntensityPix<unsigned char>>& typed);
    // An owning source gives a new buffer with a copy of every row, border included; a
    // borrowing source gives another borrower of the same pixels.
    VxImage(const VxImage& other);
    // Takes over other's pixels, owned or borrowed, and its layout; other is left an empty
    // image of no size that owns nothing.
    VxImage(VxImage&& other) noexcept;
    // A view of a rectangle of the parent, which may reach into the parent's border but not
    // beyond it. Borrows.
    VxImage(VxImage& parent, const VxRect<long>& rect);
    // A new image of the rectangle of source, in the given model and border, its pixels
    // colour-converted from the source's. Where the rectangle reaches outside the source the
    // pixels are 0; the border is not initialised unless that happens.
    VxImage(const VxImage& source, const VxRect<long>& rect, const ImageModel& model, int border);
    // Two images freeing one buffer would be the result of a member-wise assignment.
    VxImage& operator=(const VxImage&) = delete;
    virtual ~VxImage();

    // Sets every byte of the bordered rows. A view clears only its own part of its parent's
    // rows.
    void Clear(unsigned char value);
    // Sets the border bytes, leaving the inner pixels alone.
    void ClearPadding(unsigned char value);
    // Replicates the edge pixels into the border. Unless keepAlpha is set, the extra byte of
    // every border pixel becomes 0 so that the outside reads as transparent.
    void FillPadding(bool keepAlpha);
    // Copies one sample of each pixel of src into another sample of this image, over the
    // overlap of the two extents.
    void CopyChannel(VxImage* src, int srcChannel, int dstChannel);
    // Straight alpha to premultiplied and back, inner pixels only; other models are left as
    // they are.
    void PremultiplyAlpha();
    void UnPremultiplyAlpha();

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    VxSize<long> GetSize() const { return VxSize<long>(m_width, m_height); }
    int32_t GetStride() const { return m_stride; }
    int32_t GetBorder() const { return m_border; }
    uint16_t GetSamplesPerPixel() const { return m_samplesPerPixel; }
    uint16_t GetBitsPerSample() const { return m_bitsPerSample; }
    const ImageModel& GetModel() const { return m_model; }
    bool OwnsBuffer() const { return m_ownsBuffer; }
    unsigned char* GetRawBuffer() const { return m_rawBuffer; }
    // Pixel (-border, -border).
    unsigned char* GetAlignedStart() const { return m_alignedStart; }
    // Pixel (0, 0).
    unsigned char* GetOrigin() const { return m_origin; }
    // Pixel (0, y).
    unsigned char* GetRow(int32_t y) const { return m_origin + ptrdiff_t(y) * m_stride; }
    // Pixel (x, y) of an 8-bit model.
    unsigned char* GetPixel(int32_t x, int32_t y) const
    {
        return m_origin + ptrdiff_t(y) * m_stride + ptrdiff_t(x) * m_samplesPerPixel;
    }
    // Bytes of one row of width + 2 × border pixels.
    int64_t GetRowLength() const
    {
        return m_model.GetWidthInBytes64(int64_t(m_width) + 2 * int64_t(m_border));
    }

private:
    VxImage() = default;
    void SetLayout(const VxSize<long>& size, const ImageModel& model, int border);
    void SetNaturalStride();
    void AllocateBuffer(bool zeroed = false);
    // Bytes from a row's column 0 to its column x (negative to the left).
    ptrdiff_t ByteOffset(int64_t x) const;

    unsigned char* m_rawBuffer = nullptr;
    unsigned char* m_alignedStart = nullptr;
    unsigned char* m_origin = nullptr;
    bool m_ownsBuffer = false;
    // The owned block came from calloc and goes back with free.
    bool m_fromCalloc = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    int32_t m_border = 0;
    uint16_t m_samplesPerPixel = 0;
    uint16_t m_bitsPerSample = 0;
    ImageModel m_model;
    // Set for a view of a rectangle, whose stride runs on into its parent's other pixels.
    bool m_isRectView = false;
};
