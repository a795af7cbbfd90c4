/*
 * Converts pixels between byte-sample VxImage pictures and typed images, and can also lay a typed
 * view over a picture's own memory. Towards typed images, the source's colour model picks a
 * SourceKind once per call, each pixel is unpacked into a neutral SourcePixel, and ConvertPixel
 * writes it in the target's form. Towards VxImage, the model and the size are checked before the
 * first write, then inner rows are stored as saturated bytes. Unsupported models raise
 * PictureFormatError and unsuitable sizes raise ErrorException.
 */
#include "image/VxBaseImageIO.h"

#include "foundation/VxException.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// Serves as a template argument, so the branches on the source layout are settled at compile time
// and cost nothing per pixel.
enum class SourceKind
{
    kRgbExtra, // RGB with an extra byte, taken as alpha whatever its meaning
    kGray,
    kRgb,
    kCmyk
};

// Floats become bytes by truncation, saturated to 0..255; NaN gives 0.
unsigned char SaturateToByte(float f)
{
    // The negated test also catches NaN, for which every comparison is false; f <= 0.0f would let
    // NaN through to the cast, whose result is then undefined.
    if (!(f > 0.0f))
        return 0;
    if (f >= 255.0f)
        return 255;
    return static_cast<unsigned char>(f);
}

// Rounds halves up before saturating, so 99.5 gives 100 while 99.4 gives 99; negative and
// oversized values still end at 0 and 255.
unsigned char RoundToByte(float f)
{
    return SaturateToByte(f + 0.5f);
}

// These traits are false by default and true for the matching pixel template with any element
// type, which lets ConvertPixel treat a whole family in one branch.
template <typename T>
constexpr bool kIsIntensity = false;
template <typename E>
constexpr bool kIsIntensity<IntensityPix<E>> = true;
template <typename T>
constexpr bool kIsRgb = false;
template <typename E>
constexpr bool kIsRgb<RgbPix<E>> = true;

// One source pixel in every form a target may ask for.
struct SourcePixel
{
    // ConvertRows fills only the members belonging to its source kind; the others stay 0.
    int r = 0, g = 0, b = 0, a = 0; // RGB with or without extra byte
    int v = 0;                      // gray
    int c = 0, m = 0, y = 0, k = 0; // CMYK
};

// The gray test comes first and therefore applies to every target type; after it the target type
// decides. Pairs without a conversion, such as RGB into CMYK, store a value-initialised pixel
// instead of failing.
template <SourceKind K, typename P>
void ConvertPixel(P& t, const SourcePixel& s)
{
    using E = typename P::ElemType;
    if constexpr (K == SourceKind::kGray) {
        // A gray source fills every channel, alpha included.
        for (auto member : P::Channels())
            t.*member = static_cast<E>(s.v);
    } else if constexpr (kIsIntensity<P>) {
        if constexpr (std::is_floating_point_v<E>) {
            if constexpr (K == SourceKind::kCmyk) {
                // Equals (255 - colour) * (255 - k) / 255, so the result stays within 0..255:
                // colour 100 with k 51 gives 255 - 100 - 51 + 20 = 124.
                auto f = [&](int colour) {
                    return (255.0f - float(colour)) - float(s.k) +
                           float(colour) * float(s.k) / 255.0f;
                };
                t.v = VxLuminance(f(s.c), f(s.m), f(s.y));
            } else {
                t.v = VxLuminance(float(s.r), float(s.g), float(s.b));
            }
        } else if constexpr (K == SourceKind::kCmyk) {
            // The same formula in integers, where the product term loses its fraction; the
            // luminance is then truncated to a byte, whereas the RGB case below rounds it.
            auto f = [&](int colour) { return 255 - colour - s.k + (colour * s.k) / 255; };
            t.v = static_cast<E>(
                SaturateToByte(VxLuminance(float(f(s.c)), float(f(s.m)), float(f(s.y)))));
        } else {
            t.v = static_cast<E>(RoundToByte(VxLuminance(float(s.r), float(s.g), float(s.b))));
        }
    } else if constexpr (kIsRgb<P>) {
        if constexpr (K == SourceKind::kCmyk) {
            // Here ink and black are subtracted without the product term, so colour 100 with k 51
            // gives 104. The clamp is needed because heavy inks go negative: 200 with 100 would
            // give -45.
            auto f = [&](int colour) { return static_cast<E>(std::max(255 - colour - s.k, 0)); };
            t.r = f(s.c);
            t.g = f(s.m);
            t.b = f(s.y);
        } else {
            t.r = static_cast<E>(s.r);
            t.g = static_cast<E>(s.g);
            t.b = static_cast<E>(s.b);
        }
    } else if constexpr (std::is_same_v<P, RgbaPix<short>> || std::is_same_v<P, ArgbPix<short>>) {
        if constexpr (K == SourceKind::kCmyk) {
            t = P{};
        } else {
            t.r = static_cast<short>(s.r);
            t.g = static_cast<short>(s.g);
            t.b = static_cast<short>(s.b);
            // A plain RGB source has no extra byte to copy, so alpha is set to 1.
            t.a = static_cast<short>(K == SourceKind::kRgbExtra ? s.a : 1);
        }
    } else if constexpr (std::is_same_v<P, CmykaPix<short>>) {
        if constexpr (K == SourceKind::kCmyk)
            t = P{short(s.c), short(s.m), short(s.y), short(s.k), 1};
        else
            t = P{};
    } else {
        // Of the targets instantiated below, only the CmykPix types get here; their element type
        // may be short or float, hence the casts through E.
        if constexpr (K == SourceKind::kCmyk)
            t = P{E(s.c), E(s.m), E(s.y), E(s.k)};
        else
            t = P{};
    }
}

// Converts inner rows from up to but not including to, without checking anything: the caller must
// have matched the sizes and clamped the range. An alphaPos of -1 means that there is no extra
// byte.
template <SourceKind K, typename P>
void ConvertRows(VxBaseImage<P>& target, const VxImage& source, int alphaPos, int32_t from,
                 int32_t to)
{
    // With the extra byte in front the colours occupy samples 1 to 3; with it behind, or absent,
    // they start at sample 0.
    const int colourPos = alphaPos == 0 ? 1 : 0;
    const int step = source.GetSamplesPerPixel();
    for (int32_t j = from; j < to; ++j) {
        P* t = target.GetInnerRow(j);
        const unsigned char* s = source.GetRow(j);
        for (int32_t i = 0; i < target.GetWidth(); ++i, s += step) {
            SourcePixel px;
            if constexpr (K == SourceKind::kGray) {
                px.v = s[0];
            } else if constexpr (K == SourceKind::kCmyk) {
                px.c = s[0];
                px.m = s[1];
                px.y = s[2];
                px.k = s[3];
            } else {
                px.r = s[colourPos];
                px.g = s[colourPos + 1];
                px.b = s[colourPos + 2];
                if constexpr (K == SourceKind::kRgbExtra)
                    px.a = s[alphaPos];
            }
            ConvertPixel<K>(t[i], px);
        }
    }
}

// A destination smaller than the source would be written past its rows.
void RequireRoom(const VxImage& destination, int32_t width, int32_t height)
{
    if (destination.GetWidth() < width || destination.GetHeight() < height)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
}

} // namespace

template <typename P>
void ConvertRowsToVxBaseImage(VxBaseImage<P>& target, const VxImage* source, int32_t from,
                              int32_t to)
{
    // ConvertRows takes its width from the target and uses the same row numbers in both images, so
    // a smaller source would be read past its pixels.
    if (target.GetWidth() != source->GetWidth() || target.GetHeight() != source->GetHeight())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // Clamping lets callers pass a range that overhangs the picture; an empty or reversed range
    // converts nothing, though the model is still checked.
    from = std::max(from, 0);
    to = std::min(to, target.GetHeight());
    const ImageModel& model = source->GetModel();
    // An extra byte is understood only beside RGB; the gray and CMYK cases below pass no position
    // for one.
    if (model.HasExtraByte() && model.GetColorSpace() != ImageModel::kRGB)
        throw PictureFormatError(VX_LOC, model, source->GetBitsPerSample());
    switch (model.GetColorSpace()) {
    case ImageModel::kGray:
        ConvertRows<SourceKind::kGray>(target, *source, -1, from, to);
        break;
    case ImageModel::kRGB:
        if (model.HasExtraByte())
            ConvertRows<SourceKind::kRgbExtra>(target, *source, model.GetAlphaPosInt(), from, to);
        else
            ConvertRows<SourceKind::kRgb>(target, *source, -1, from, to);
        break;
    case ImageModel::kCMYK:
        ConvertRows<SourceKind::kCmyk>(target, *source, -1, from, to);
        break;
    default:
        throw PictureFormatError(VX_LOC, model, source->GetBitsPerSample());
    }
}

// A target that already has the right size keeps its buffer, border and origin, so images sharing
// its pixels see the new content and bigBorder has no effect. Only inner pixels are written; the
// border is not filled from the source.
template <typename P>
void ConvertToVxBaseImage(VxBaseImage<P>& target, const VxImage* source, bool bigBorder)
{
    // The assignment drops the target's share of its old pixels, leaving other holders untouched.
    // It precedes the model check, so a PictureFormatError can leave the target resized and
    // zeroed.
    if (target.GetWidth() != source->GetWidth() || target.GetHeight() != source->GetHeight())
        target = VxBaseImage<P>(source->GetWidth(), source->GetHeight(),
                                bigBorder ? 64 : source->GetBorder());
    ConvertRowsToVxBaseImage(target, source, 0, target.GetHeight());
}

template void ConvertRowsToVxBaseImage(VxBaseImage<RgbPix<short>>&, const VxImage*, int32_t,
                                       int32_t);

// The template bodies live in this source file, so a further pixel type needs its own
// instantiation here before other files can link to it.
template void ConvertToVxBaseImage(VxBaseImage<IntensityPix<unsigned char>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<IntensityPix<short>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<IntensityPix<float>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<RgbPix<unsigned char>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<RgbPix<short>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<RgbPix<float>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<RgbaPix<short>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<ArgbPix<short>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<CmykPix<short>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<CmykPix<float>>&, const VxImage*, bool);
template void ConvertToVxBaseImage(VxBaseImage<CmykaPix<short>>&, const VxImage*, bool);

VxBaseImage<RgbPix<short>> ConvertVxImageToShortRgbImg(const VxImage* source)
{
    // The image already has the source's size, so the conversion below writes straight into this
    // buffer and keeps its border of 64.
    VxBaseImage<RgbPix<short>> image(source->GetWidth(), source->GetHeight(), 64);
    ConvertToVxBaseImage(image, source, true);
    return image;
}

void VxBaseImageIO::ConvertFromByteRgbImg(VxImage* destination,
                                          const VxBaseImage<RgbPix<unsigned char>>& source)
{
    const ImageModel& model = destination->GetModel();
    // Gray is recognised by comparing the whole model, not just its colour space; whatever differs
    // from ms_GRAY must be RGB to pass.
    const bool gray = model == ImageModel::ms_GRAY;
    if (!gray && model.GetColorSpace() != ImageModel::kRGB)
        throw PictureFormatError(VX_LOC, model, destination->GetBitsPerSample());
    RequireRoom(*destination, source.GetWidth(), source.GetHeight());
    const int step = gray ? 1 : (model.HasExtraByte() ? 4 : 3);
    // An extra byte in front shifts the colours by one: with step 4 the first pixel writes bytes 1
    // to 3 and the second 5 to 7. The extra byte itself keeps its old value.
    const int offset = model.HasExtraByte() && !model.IsExtraByteLast() ? 1 : 0;
    for (int32_t j = 0; j < source.GetHeight(); ++j) {
        const RgbPix<unsigned char>* s = source.GetInnerRow(j);
        unsigned char* d = destination->GetRow(j) + offset;
        for (int32_t i = 0; i < source.GetWidth(); ++i, d += step) {
            if (gray) {
                d[0] = RoundToByte(VxLuminance(s[i].r, s[i].g, s[i].b));
            } else {
                d[0] = s[i].r;
                d[1] = s[i].g;
                d[2] = s[i].b;
            }
        }
    }
}

// Every source type may go to gray, but RGB and CMYK destinations accept only the float type of
// their own colour space. A larger destination keeps its pixels beyond the source's width and
// height.
template <typename P>
void VxBaseImageIO2::ConvertFromVxBaseImageT(VxImage* destination, const VxBaseImage<P>& source)
{
    const ImageModel& model = destination->GetModel();
    const ImageModel::ColorSpace space = model.GetColorSpace();
    const bool supported = space == ImageModel::kGray ||
                           (space == ImageModel::kRGB && std::is_same_v<P, RgbPix<float>>) ||
                           (space == ImageModel::kCMYK && std::is_same_v<P, CmykPix<float>>);
    if (!supported)
        throw PictureFormatError(VX_LOC, model, destination->GetBitsPerSample());
    RequireRoom(*destination, source.GetWidth(), source.GetHeight());
    const int step = destination->GetSamplesPerPixel();
    const int offset = model.HasExtraByte() && !model.IsExtraByteLast() ? 1 : 0;
    for (int32_t j = 0; j < source.GetHeight(); ++j) {
        const P* s = source.GetInnerRow(j);
        unsigned char* d = destination->GetRow(j) + offset;
        for (int32_t i = 0; i < source.GetWidth(); ++i, d += step) {
            const P& p = s[i];
            if constexpr (std::is_same_v<P, IntensityPix<float>>) {
                // Intensities and RGB luminance are rounded, while the colour channels below are
                // truncated: 99.7 becomes 100 here but 99 there.
                d[0] = RoundToByte(p.v);
            } else if constexpr (std::is_same_v<P, RgbPix<float>>) {
                if (space == ImageModel::kGray) {
                    d[0] = RoundToByte(VxLuminance(p.r, p.g, p.b));
                } else {
                    d[0] = SaturateToByte(p.r);
                    d[1] = SaturateToByte(p.g);
                    d[2] = SaturateToByte(p.b);
                }
            } else {
                if (space == ImageModel::kGray) {
                    // Black is cut to a whole byte value once per pixel, before it enters the
                    // formula for all three inks.
                    const float k8 = SaturateToByte(p.k);
                    auto f = [&](float colour) {
                        // Saturating each channel keeps out-of-range float inks from pushing the
                        // luminance beyond what real colours give.
                        return float(SaturateToByte(255.0f - colour - k8 + colour * k8 / 255.0f));
                    };
                    d[0] = SaturateToByte(VxLuminance(f(p.c), f(p.m), f(p.y)));
                } else {
                    d[0] = SaturateToByte(p.c);
                    d[1] = SaturateToByte(p.m);
                    d[2] = SaturateToByte(p.y);
                    d[3] = SaturateToByte(p.k);
                }
            }
        }
    }
}

template void VxBaseImageIO2::ConvertFromVxBaseImageT(VxImage*,
                                                      const VxBaseImage<IntensityPix<float>>&);
template void VxBaseImageIO2::ConvertFromVxBaseImageT(VxImage*, const VxBaseImage<RgbPix<float>>&);
template void VxBaseImageIO2::ConvertFromVxBaseImageT(VxImage*, const VxBaseImage<CmykPix<float>>&);

// Makes view a window on the image's own memory, border included: writes through it change the
// image, and the image's buffer must outlive the view and its copies. The view's former pixels are
// released and its origin becomes (0, 0).
void GetVxImageBuffer(VxBaseImage<IntensityPix<unsigned char>>& view, VxImage* image)
{
    // With one byte per pixel, a stride counted in bytes and one counted in pixels are the same
    // number, which the view's addressing depends on.
    if (image->GetSamplesPerPixel() != 1 || image->GetBitsPerSample() != 8)
        throw PictureFormatError(VX_LOC, image->GetModel(), image->GetBitsPerSample());
    view.BorrowPixels(reinterpret_cast<IntensityPix<unsigned char>*>(image->GetAlignedStart()),
                      image->GetWidth(), image->GetHeight(), image->GetBorder(),
                      image->GetStride());
}
