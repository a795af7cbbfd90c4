// Rendering one byte image into another through a 2-D matrix: strong reductions by repeated
// 2:1 halving, then nearest or bilinear sampling of each destination row (or whole-row copies
// for integer translations), converted into the destination's model and copied or blended.

#include "foundation/VxException.h"
#include "image/VxColorProfileManager.h"
#include "image/VxColorTransform.h"
#include "image/VxFixedPoint.h"
#include "image/VxImage.h"
#include "image/VxImageRendering.h"
#include "image/PixelFuncs.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRenderBorder = 4;

// A copy of the image's pixels with the border the filters and samplers need.
std::unique_ptr<VxImage> CopyWithRenderBorder(const VxImage& image)
{
    // The new border holds no defined values yet, so whoever uses the copy must call FillPadding
    // before reading outside the inner pixels. Rows are copied one by one because the two strides
    // can differ.
    auto copy = std::make_unique<VxImage>(image.GetSize(), image.GetModel(), kRenderBorder);
    const size_t rowBytes =
        static_cast<size_t>(image.GetModel().GetWidthInBytes64(image.GetWidth()));
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        std::memcpy(copy->GetRow(y), image.GetRow(y), rowBytes);
    return copy;
}

// The [1 2 1] / 4 filter with upward rounding in each step.
inline unsigned char Filter121(unsigned l, unsigned c, unsigned r)
{
    // The outer two samples are averaged first, then the centre is averaged in. For 10, 20, 31 the
    // first step gives 21 and the second (21 + 20 + 1) >> 1 = 21. With all three at 255 the result
    // is still 255.
    return static_cast<unsigned char>(((((l + r + 1) >> 1) & 255) + c + 1) >> 1);
}

// One row of the width pass: output pixel x from source pixels 2x - 1, 2x and 2x + 1 (in
// points at source pixel -1). The pixel size is a constant so the byte loop unrolls.
template <int PS>
void HalveRow(const unsigned char* in, unsigned char* out, int32_t outWidth)
{
    // Reads go up to source pixel 2 * outWidth - 1. With outWidth = width / 2 + 1 and an even
    // width that is pixel width + 1, so the source needs at least two filled border columns on the
    // right and one on the left.
    for (int32_t x = 0; x < outWidth; ++x, in += 2 * PS, out += PS)
        for (int b = 0; b < PS; ++b)
            out[b] = Filter121(in[b], in[PS + b], in[2 * PS + b]);
}

// Premultiplied copy of a row of straight-alpha pixels (PS bytes, the alpha at ap).
template <int PS>
void PremultiplyRow(const unsigned char* in, unsigned char* out, int32_t n, int ap,
                    const unsigned char* table)
{
    for (int32_t x = 0; x < n; ++x, in += PS, out += PS) {
        // The table holds 256 entries for each alpha value, so one row pointer serves all samples
        // of the pixel.
        const unsigned char* row = table + in[ap] * 256;
        for (int b = 0; b < PS; ++b)
            out[b] = row[in[b]];
        // The loop above has also scaled the alpha by itself, so it is put back here. That relies
        // on in and out being different buffers.
        out[ap] = in[ap];
    }
}

// x snapped to the nearest whole number (halves away from zero) when within 1e-10 of it.
double Snap(double x)
{
    // Keeps rounding noise from moving a row's end by a pixel: 5.00000000001 would become 6 under
    // ceil and lose column 5, but snapped to 5 it keeps it.
    const double r = std::round(x);
    return std::fabs(x - r) < 1e-10 ? r : x;
}

VxPoint<double> Map(const VxMatrix3x3& m, double x, double y)
{
    m.Apply(x, y);
    return VxPoint<double>(x, y);
}

} // namespace

void VxImage::TransformTo(VxImage* destination, VxMatrix3x3 matrix, VxRect<long> rect,
                          int maxHalvings, bool nearest, bool copy)
{
    double sx = 0.0, sy = 0.0;
    matrix.GetScaleFactors(&sx, &sy);
    int64_t halvingsLeft = maxHalvings < 0 ? INT_MAX : maxHalvings;
    std::unique_ptr<VxImage> halved;
    VxImage* current = this;
    for (;;) {
        // The limit on halvings only applies above a scale of 0.08; at or below that the image is
        // halved regardless. Each halving doubles the scale of the axis it acts on, so 0.2 goes to
        // 0.4 and 0.8 and the loop ends after two rounds.
        const bool halve =
            (halvingsLeft > 0 && (sx <= 0.5 || sy <= 0.5)) || sx <= 0.08 || sy <= 0.08;
        if (!halve)
            break;
        const bool halveWidth = sx <= 0.5;
        const bool halveHeight = sy <= 0.5;
        // Doubling never lifts a scale of zero, so the loop would not end; such a matrix draws
        // nothing.
        if (sx == 0.0 || sy == 0.0)
            return;
        // The next image must be complete before halved is reassigned, because from the second
        // round on current points into the image that the assignment frees.
        std::unique_ptr<VxImage> next(current->Downsample(halveWidth, halveHeight, true));
        halved = std::move(next);
        current = halved.get();
        // The new pixel x' stands where source pixel 2x' did.
        matrix.Scale(halveWidth ? 2.0 : 1.0, halveHeight ? 2.0 : 1.0, true);
        matrix.GetScaleFactors(&sx, &sy);
        --halvingsLeft;
    }
    current->TransformToInner(destination, matrix, rect, nearest, copy);
}

void VxImage::TransformToInner(VxImage* destination, VxMatrix3x3& matrix, VxRect<long> rect,
                               bool nearest, bool copy)
{
    VxMatrix3x3FP forward(matrix);
    VxMatrix3x3FP inverse(forward);
    // A matrix without an inverse gives no source position for a destination pixel, so the
    // destination stays untouched.
    if (!inverse.Inverse())
        return;

    // The inverse image of the origin is the offset from destination to source. If it is whole,
    // each row can be converted directly from the source pixels without sampling. The 1e9 bound
    // keeps the later casts to long in range.
    const VxPoint<double> t = Map(inverse, 0.0, 0.0);
    const bool integerTranslation = inverse.IsTranslationOnly() && std::isfinite(t.x) &&
                                    std::isfinite(t.y) && t.x == std::floor(t.x) &&
                                    t.y == std::floor(t.y) && std::fabs(t.x) < 1e9 &&
                                    std::fabs(t.y) < 1e9;

    // Sampling reads neighbours around the mapped position, so a narrow border is replaced by
    // working on a copy. The recursion goes one level deep, since the copy has the full border.
    // Whole-pixel moves read no neighbours and skip this.
    if (!integerTranslation && m_border < kRenderBorder) {
        std::unique_ptr<VxImage> bordered = CopyWithRenderBorder(*this);
        bordered->TransformToInner(destination, matrix, rect, nearest, copy);
        return;
    }

    FillPadding(false);

    VxRect<long> clipped;
    if (!clipped.Intersect(rect,
                           VxRect<long>(0, 0, destination->GetWidth(), destination->GetHeight())) ||
        clipped.left >= clipped.right || clipped.top >= clipped.bottom)
        return;

    ImageModel working = m_model;
    // For alpha types whose masked value is 4 (premultiplied), the bilinear sampler divides the
    // colours by the alpha and so writes straight alpha. The transform must be told that, hence
    // type 4 becomes 2 and 5 becomes 3. Nearest sampling copies bytes unchanged and keeps the
    // source's model.
    if (!nearest && (m_model.GetAlphaType() & 6) == 4)
        working.SetAlphaType(static_cast<ImageModel::AlphaType>(m_model.GetAlphaType() - 2));

    boost::shared_ptr<VxColorTransform> transform =
        VxColorProfileManager::GetInstance()->GetTransform(integerTranslation ? m_model : working,
                                                           destination->GetModel());

    RenderingData data;
    // An affine inverse moves by a constant step per pixel, which allows stepping; a projective
    // one must be evaluated at every pixel.
    data.mode = inverse.IsProjective() ? 2 : 3;
    data.pixelBytes = m_model.GetWidthInBytes(1);
    data.alphaPos = m_model.GetAlphaPosInt();
    data.bytesAfterAlpha = data.pixelBytes - 1 - data.alphaPos;
    data.model = m_model;
    data.errorMatrix = inverse.GetTReal2FPDiffMatrix();
    // With 1 in this corner the matrix of an affine inverse's errors is itself affine, so applying
    // it to a pixel position yields the x and y error there.
    data.errorMatrix.Set(2, 2, 1.0);

    // The limits are inclusive pixel positions and take in the border: width 10 and border 4 give
    // -4 to 13.
    const VxRect<double> bounds(-double(m_border), -double(m_border),
                                double(m_width) + m_border - 1, double(m_height) + m_border - 1);
    const int64_t lineWidth = int64_t(clipped.right - clipped.left);
    std::vector<unsigned char> line;
    if (!integerTranslation)
        line.resize(static_cast<size_t>((lineWidth + 10) * data.pixelBytes));
    const long tx = integerTranslation ? static_cast<long>(t.x) : 0;
    const long ty = integerTranslation ? static_cast<long>(t.y) : 0;

    for (long y = clipped.top; y < clipped.bottom; ++y) {
        // Finds the columns of this row that the source covers: both row ends are mapped into the
        // source, the segment is cut to the bordered area, and the cut ends are mapped back.
        VxPoint<double> p1 = Map(inverse, double(clipped.left), double(y));
        VxPoint<double> p2 = Map(inverse, double(clipped.right - 1), double(y));
        // A row that misses the source keeps its old destination pixels, even when copy is set.
        if (!bounds.IntersectSegment(p1, p2))
            continue;
        const VxPoint<double> q1 = Map(matrix, p1.x, p1.y);
        const VxPoint<double> q2 = Map(matrix, p2.x, p2.y);
        const double x1 = Snap(q1.x);
        const double x2 = Snap(q2.x);
        // A projective matrix can send an end to infinity, and converting such a value to an
        // integer is undefined.
        if (!std::isfinite(x1) || !std::isfinite(x2))
            continue;
        // Never outside the clipped rectangle, whatever the rounding of the mapping back.
        const int64_t xs = std::max<int64_t>(clipped.left, int64_t(std::ceil(std::min(x1, x2))));
        // A mirroring matrix swaps the ends, hence min and max. Ends of 7.6 and 2.3 give columns 3
        // to 7, five pixels.
        const int64_t xe =
            std::min<int64_t>(clipped.right - 1, int64_t(std::floor(std::max(x1, x2))));
        if (xe < xs)
            continue;
        const int count = static_cast<int>(xe - xs + 1);
        unsigned char* out =
            destination->GetPixel(static_cast<int32_t>(xs), static_cast<int32_t>(y));
        if (integerTranslation) {
            // Destination pixel x takes source pixel x + tx; the intermediate line is not used,
            // and was never allocated, on this path.
            transform->DoTransform(
                GetPixel(static_cast<int32_t>(xs + tx), static_cast<int32_t>(y + ty)), out, count,
                !copy);
        } else {
            // Only the row and its column range change from row to row; the samplers write from
            // the start of line, so pixel xs is at index 0.
            data.y = static_cast<int>(y);
            data.firstX = static_cast<int>(xs);
            data.lastX = static_cast<int>(xe);
            if (nearest)
                Transform1LineNearestPix(line.data(), forward, inverse, data);
            else
                Transform1LineLinearInterpolate(line.data(), forward, inverse, data);
            transform->DoTransform(line.data(), out, count, !copy);
        }
    }
}

VxImage* VxImage::Downsample(bool halveWidth, bool halveHeight, bool outsideTransparent)
{
    if (m_bitsPerSample != 8)
        throw PictureFormatError(VX_LOC, GetModel(), m_bitsPerSample);
    // A masked value of 2 marks straight alpha, and adding 2 gives the matching premultiplied
    // type.
    if ((m_model.GetAlphaType() & 6) == 2) {
        // The filter runs on premultiplied samples, so transparent colours carry no weight.
        // The copy is premultiplied as it is made (the same table as PremultiplyAlpha).
        ImageModel premultipliedModel = m_model;
        premultipliedModel.SetAlphaType(
            static_cast<ImageModel::AlphaType>(m_model.GetAlphaType() + 2));
        // Made with the render border at once so that DownsampleNoAlpha need not copy the image
        // again.
        auto premultiplied =
            std::make_unique<VxImage>(GetSize(), premultipliedModel, kRenderBorder);
        const unsigned char* table = PixelFuncs::GetNormalToPremultipliedTable();
        const int ps = m_model.GetWidthInBytes(1);
        const int ap = m_model.GetAlphaPosInt();
        for (int32_t y = 0; y < m_height; ++y) {
            const unsigned char* in = GetRow(y);
            unsigned char* out = premultiplied->GetRow(y);
            switch (ps) {
            case 2:
                PremultiplyRow<2>(in, out, m_width, ap, table);
                break;
            case 4:
                PremultiplyRow<4>(in, out, m_width, ap, table);
                break;
            default:
                PremultiplyRow<5>(in, out, m_width, ap, table);
                break;
            }
        }
        std::unique_ptr<VxImage> result(
            premultiplied->DownsampleNoAlpha(halveWidth, halveHeight, outsideTransparent));
        // The halved pixels are still premultiplied; this turns them back to the straight alpha
        // the caller's image had.
        result->UnPremultiplyAlpha();
        return result.release();
    }
    return DownsampleNoAlpha(halveWidth, halveHeight, outsideTransparent);
}

VxImage* VxImage::DownsampleNoAlpha(bool halveWidth, bool halveHeight, bool outsideTransparent)
{
    // The filters read up to two pixels past the edge. The copy has the border they need, so this
    // branch is not taken a second time.
    if (m_border < kRenderBorder) {
        std::unique_ptr<VxImage> bordered = CopyWithRenderBorder(*this);
        return bordered->Downsample(halveWidth, halveHeight, outsideTransparent);
    }
    FillPadding(!outsideTransparent);
    const int ps = m_model.GetWidthInBytes(1);

    std::unique_ptr<VxImage> intermediate;
    if (halveWidth) {
        // Output columns sit on source columns 0, 2, 4 and so on. Width 5 gives 3 columns, the
        // last on source pixel 4; width 4 also gives 3, the last centred on the first border
        // column.
        const int32_t w = m_width / 2 + 1;
        intermediate = std::make_unique<VxImage>(VxSize<long>(w, m_height), m_model, m_border);
        for (int32_t y = 0; y < m_height; ++y) {
            const unsigned char* in = GetPixel(-1, y);
            unsigned char* out = intermediate->GetRow(y);
            switch (ps) {
            case 1:
                HalveRow<1>(in, out, w);
                break;
            case 2:
                HalveRow<2>(in, out, w);
                break;
            case 3:
                HalveRow<3>(in, out, w);
                break;
            case 4:
                HalveRow<4>(in, out, w);
                break;
            default:
                HalveRow<5>(in, out, w);
                break;
            }
        }
    } else {
        // Copying an image that borrows its pixels gives another borrower, so the border fill
        // below then writes into the shared buffer.
        intermediate = std::make_unique<VxImage>(*this);
    }
    if (!halveHeight)
        return intermediate.release();

    // The width pass writes inner pixels only, so the border must be filled before the height pass
    // reads row -1 and the rows past the bottom.
    intermediate->FillPadding(true);
    const int32_t w = intermediate->GetWidth();
    // Height 4 gives 3 rows; the last reads rows 3, 4 and 5, of which 4 and 5 are border.
    const int32_t h = intermediate->GetHeight() / 2 + 1;
    auto result = std::make_unique<VxImage>(VxSize<long>(w, h), m_model, m_border);
    const size_t rowBytes = size_t(w) * size_t(ps);
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char* u = intermediate->GetRow(2 * y - 1);
        const unsigned char* c = intermediate->GetRow(2 * y);
        const unsigned char* d = intermediate->GetRow(2 * y + 1);
        unsigned char* out = result->GetRow(y);
        // Vertical neighbours are the same sample of the same column, so bytes can be filtered
        // without regard to pixel size. The result's border stays unset.
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = Filter121(u[i], c[i], d[i]);
    }
    return result.release();
}
