// The render colour model of the shared context: conversion of images for upload and of
// read-backs out of the render profile, with the two CMYK separation passes.

#include "rendering/VxSharedOpenGLContext.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxColorTransform.h"
#include "image/VxImage.h"
#include "rendering/VxGL.h"

#include <cstring>
#include <memory>

namespace {

// Gives the smallest power of two that is not below v: 300 gives 512, 256 stays 256. Zero and
// negative values never enter the loop and give 1.
long NextPowerOfTwo(long v)
{
    long p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// A power of two has one bit set, so clearing the lowest set bit leaves zero: 8 & 7 is 0, but 12 &
// 11 is 8. The test for v > 0 keeps out zero, which would otherwise pass.
bool IsPowerOfTwo(long v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

void ClearAll(VxImage& image)
{
    image.Clear(0);
}

// Converts the rows and columns both images have.
void ConvertRows(VxImage* source, VxImage* target)
{
    // One transform, looked up from both models, serves all the rows. Where the target is larger,
    // its pixels right of and below the common area keep what they held, so a new target has to be
    // cleared first.
    auto transform =
        VxColorProfileManager::GetInstance()->GetTransform(source->GetModel(), target->GetModel());
    const int w = std::min(source->GetWidth(), target->GetWidth());
    const int h = std::min(source->GetHeight(), target->GetHeight());
    for (int y = 0; y < h; ++y)
        transform->DoTransform(source->GetRow(y), target->GetRow(y), w, false);
}

// Chooses the model an image is converted to before upload. Setting the profile can change the
// colour space too, which is why later steps compare the result with the source model.
// PrepareImageForLoading and PreparePartForLoading both rely on this choice, so they agree on what
// a prepared image looks like.
ImageModel ModelForLoading(const ImageModel& model, bool alphaOnly,
                          const boost::shared_ptr<VxColorProfile>& renderProfile)
{
    ImageModel result = model;
    const int alphaPos = model.GetAlphaPosInt();
    // Plain gray wanted as alpha only keeps its own profile, so no colour conversion alters its
    // values.
    if (model.GetColorSpace() == ImageModel::kGray && alphaPos == -1 && alphaOnly)
        return result;
    result.SetColorProfile(renderProfile);
    // A CMYK result keeps its alpha where it was: CMYK2RenderModel later finds it by position and
    // moves it to channel 0.
    if (result.GetColorSpace() == ImageModel::kCMYK)
        return result;
    if (alphaPos == 0) {
        result.SetAlphaType(ImageModel::kAlphaLast);
    } else if (alphaPos == -1) {
        // An image without alpha gains one only when the profile has turned it from another space,
        // such as gray, into RGB. An RGB source without alpha stays without.
        if (result.GetColorSpace() != model.GetColorSpace() &&
            result.GetColorSpace() == ImageModel::kRGB)
            result.SetAlphaType(ImageModel::kAlphaLast);
    } else if (model.GetAlphaType() == ImageModel::kPremultipliedLast) {
        result.SetAlphaType(ImageModel::kAlphaLast);
    }
    return result;
}

// Copies the ink channels of one separation pass into the colour channels of an RGB or ARGB image.
// Mode 1 carries cyan, magenta and yellow, mode 2 carries black in the red channel, and other
// modes leave render untouched. With alpha first, cyan is channel 1 and black channel 4, so mode 2
// copies channel 4 to channel 1. With alpha last, black is channel 3 and still goes to channel 1,
// because the render image has its alpha first.
void CMYK2RenderModel(VxImage* cmyk, VxImage* render, int renderMode)
{
    const int alphaPos = cmyk->GetModel().GetAlphaPosInt();
    const int c = alphaPos == 0 ? 1 : 0; // index of cyan
    const bool hasAlpha = alphaPos >= 0;
    const int r = hasAlpha ? 1 : 0; // index of red in the render image
    if (renderMode == 1) {
        render->CopyChannel(cmyk, c, r);
        render->CopyChannel(cmyk, c + 1, r + 1);
        render->CopyChannel(cmyk, c + 2, r + 2);
    } else if (renderMode == 2) {
        render->CopyChannel(cmyk, c + 3, r);
    } else {
        return;
    }
    if (hasAlpha)
        render->CopyChannel(cmyk, alphaPos, 0);
}

} // namespace

void VxSharedOpenGLContext::SetRenderModel(boost::shared_ptr<VxColorProfile> profile, int mode)
{
    m_renderProfile = profile;
    m_renderMode = mode;
    // Four inks do not fit the three colour channels of one pass, so a CMYK profile is kept only
    // with a separation mode. A null profile, or CMYK with mode 0, falls through to the default
    // RGB profile; the mode stays stored as given.
    if (profile && (profile->GetColorSpace() != ImageModel::kCMYK || mode != 0))
        return;
    m_renderProfile = VxColorProfileManager::GetInstance()->GetDefaultRGBProfile();
}

ImageModel VxSharedOpenGLContext::GetModelForLoadingByProfileOnly(const ImageModel& model,
                                                                  bool alphaOnly) const
{
    return ModelForLoading(model, alphaOnly, m_renderProfile);
}

VxImage* VxSharedOpenGLContext::PrepareImageForLoading(VxImage* source, VxImage* destination,
                                                       bool alphaOnly)
{
    return PrepareImageForLoading(source, destination, alphaOnly, m_renderProfile, m_renderMode);
}

// Works in two stages. The first picks an image in the target model: the source as it is, the
// destination, or a new one filled by ConvertRows. The second runs only for CMYK and replaces that
// image with an RGB or ARGB one holding the inks of the requested pass. A null source throws.
VxImage* VxSharedOpenGLContext::PrepareImageForLoading(
    VxImage* source, VxImage* destination, bool alphaOnly,
    const boost::shared_ptr<VxColorProfile>& renderProfile, int renderMode)
{
    if (!source)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const VxSize<long> texSize(NextPowerOfTwo(source->GetWidth()),
                               NextPowerOfTwo(source->GetHeight()));
    // Only a border of exactly one pixel is carried over. A source with a wider border fails the
    // direct-use test below and is converted into an image without one.
    const int keepBorder = source->GetBorder() == 1 ? 1 : 0;
    const ImageModel target = ModelForLoading(source->GetModel(), alphaOnly, renderProfile);
    const int pixelSize = target.GetWidthInBytes(1);
    // Checked before fitsRows, which divides by the pixel size.
    if (pixelSize <= 0)
        throw PictureFormatError(VX_LOC, source->GetModel(), source->GetBitsPerSample());

    // GL counts a row length in pixels, so the stride must be a whole number of them and have room
    // for the width and both borders. With 3-byte pixels, a stride of 12 suits a width of 4, while
    // a stride of 16 is refused for any width.
    auto fitsRows = [&](const VxImage* image, long width) {
        return image->GetStride() % pixelSize == 0 &&
               image->GetStride() / pixelSize >= width + 2 * keepBorder;
    };
    VxImage* inHand = nullptr;
    // Owns a newly created image until the return, so an exception during conversion frees it.
    std::unique_ptr<VxImage> made;
    if (source->GetModel() == target && IsPowerOfTwo(source->GetWidth()) &&
        IsPowerOfTwo(source->GetHeight()) && source->GetBorder() <= 1 &&
        fitsRows(source, texSize.width)) {
        inHand = source;
    } else {
        VxImage* into = nullptr;
        if (destination && destination->GetModel() == target && destination->GetSize() == texSize &&
            destination->GetBorder() == keepBorder && fitsRows(destination, source->GetWidth())) {
            into = destination;
        } else {
            made.reset(new VxImage(texSize, target, keepBorder));
            // The area beyond the source is part of the texture: transparent black, never
            // whatever the allocation held. Where there is none (no border, the source as
            // large as the texture, rows without padding) the conversion writes every byte.
            if (keepBorder != 0 || texSize != source->GetSize() ||
                made->GetStride() != pixelSize * made->GetWidth())
                ClearAll(*made);
            into = made.get();
        }
        ConvertRows(source, into);
        inHand = into;
    }

    // The image in hand still has its ink channels here and cannot be returned as it is.
    // HasExtraByte decides whether the render image gets an alpha channel.
    if (inHand->GetModel().GetColorSpace() == ImageModel::kCMYK) {
        const ImageModel renderModel =
            inHand->GetModel().HasExtraByte() ? ImageModel::ms_ARGB : ImageModel::ms_RGB;
        VxImage* render = nullptr;
        std::unique_ptr<VxImage> madeRender;
        if (destination && destination != inHand && destination->GetModel() == renderModel) {
            render = destination;
        } else {
            madeRender.reset(new VxImage(inHand->GetSize(), renderModel, inHand->GetBorder()));
            // Mode 2 writes only one colour channel, so the other two must already hold zero.
            ClearAll(*madeRender);
            render = madeRender.get();
        }
        CMYK2RenderModel(inHand, render, renderMode);
        // This frees a converted CMYK image made in the first stage, so it must come after the
        // channels have been copied out of it. When the destination was used for the render image,
        // made ends up empty.
        made.reset(madeRender.release());
        inHand = render;
    }
    // Ownership passes to the caller, who can tell a new image by its being neither source nor
    // destination.
    made.release();
    return inHand;
}

bool VxSharedOpenGLContext::PreparePartForLoading(VxImage* source, VxImage* prepared,
                                                  const VxRect<long>& rect, bool alphaOnly) const
{
    if (!source || !prepared)
        return false;
    const ImageModel target = ModelForLoading(source->GetModel(), alphaOnly, m_renderProfile);
    const int keepBorder = source->GetBorder() == 1 ? 1 : 0;
    // These tests repeat the model, size and border that PrepareImageForLoading gives a new image;
    // a change to one has to be made in both.
    if (target.GetColorSpace() == ImageModel::kCMYK || !(prepared->GetModel() == target) ||
        prepared->GetWidth() != NextPowerOfTwo(source->GetWidth()) ||
        prepared->GetHeight() != NextPowerOfTwo(source->GetHeight()) ||
        prepared->GetBorder() != keepBorder)
        return false;
    // Clips the rectangle to the source. For a 100 by 50 source, (90, -5, 120, 60) becomes (90, 0,
    // 100, 50), ten columns wide.
    const VxRect<long> r(std::max(rect.left, 0L), std::max(rect.top, 0L),
                         std::min<long>(rect.right, source->GetWidth()),
                         std::min<long>(rect.bottom, source->GetHeight()));
    // A change wholly outside the source leaves nothing to redo, which counts as success.
    if (r.left >= r.right || r.top >= r.bottom)
        return true;
    const int w = static_cast<int>(r.right - r.left);
    // A whole preparation converts row y to row y from the first column, pixel by pixel: the
    // part's pixels are those it gives.
    auto transform =
        VxColorProfileManager::GetInstance()->GetTransform(source->GetModel(), target);
    for (long y = r.top; y < r.bottom; ++y)
        transform->DoTransform(
            source->GetPixel(static_cast<int32_t>(r.left), static_cast<int32_t>(y)),
            prepared->GetPixel(static_cast<int32_t>(r.left), static_cast<int32_t>(y)), w, false);
    return true;
}

void VxSharedOpenGLContext::ConvertCMYK2RenderModel(VxImage* cmyk, VxImage* render)
{
    CMYK2RenderModel(cmyk, render, m_renderMode);
}

// The reverse of CMYK2RenderModel: it writes only the inks of the current pass and leaves the
// other channels of cmyk as they were, so the caller must have initialised them. Alpha is copied
// only when render has it in channel 0 and cmyk has one at all.
void VxSharedOpenGLContext::ConvertRenderModel2CMYK(VxImage* render, VxImage* cmyk)
{
    const bool hasAlpha = render->GetModel().GetAlphaPosInt() == 0;
    const int r = hasAlpha ? 1 : 0;
    const int c = cmyk->GetModel().GetAlphaPosInt() == 0 ? 1 : 0;
    if (m_renderMode == 1) {
        cmyk->CopyChannel(render, r, c);
        cmyk->CopyChannel(render, r + 1, c + 1);
        cmyk->CopyChannel(render, r + 2, c + 2);
    } else if (m_renderMode == 2) {
        cmyk->CopyChannel(render, r, c + 3);
    } else {
        return;
    }
    if (hasAlpha && cmyk->GetModel().GetAlphaPosInt() >= 0)
        cmyk->CopyChannel(render, 0, cmyk->GetModel().GetAlphaPosInt());
}

// Reads the viewport, turns its rows the right way up, rebuilds the render profile's own colour
// space from the RGB read-back, and last converts to the target profile. An empty viewport throws.
boost::shared_ptr<VxImage>
VxSharedOpenGLContext::GetContextImage(boost::shared_ptr<VxColorProfile> target,
                                       boost::shared_ptr<VxColorProfile> extra, bool withAlpha,
                                       bool powerOfTwo)
{
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    const long w = vp[2], h = vp[3];
    if (w <= 0 || h <= 0)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // With powerOfTwo, a 300 by 200 viewport gives a 512 by 256 image. The pixels sit at its top
    // left, and the later loops cover only w by h, so the padding keeps the zeros from Clear.
    const VxSize<long> size(powerOfTwo ? NextPowerOfTwo(w) : w, powerOfTwo ? NextPowerOfTwo(h) : h);

    const ImageModel::ColorSpace space =
        m_renderProfile ? m_renderProfile->GetColorSpace() : ImageModel::kRGB;
    ImageModel readModel;
    bool alpha = withAlpha;
    switch (space) {
    case ImageModel::kRGB:
        readModel = ImageModel(ImageModel::kRGB,
                               withAlpha ? ImageModel::kAlphaFirst : ImageModel::kNoAlpha);
        readModel.SetColorProfile(m_renderProfile);
        break;
    case ImageModel::kCMYK:
        // The colour channels hold ink values here, so the RGB profile is only a label for the
        // read-back; the inks are copied out by channel, without a colour transform.
        readModel = withAlpha ? ImageModel::ms_ARGB : ImageModel::ms_RGB;
        readModel.SetColorProfile(VxColorProfileManager::GetInstance()->GetDefaultRGBProfile());
        break;
    case ImageModel::kGray:
        readModel = ImageModel(ImageModel::kRGB, ImageModel::kAlphaFirst);
        // Gray is read with four channels whatever the caller asked for; withAlpha decides later
        // whether the alpha is kept.
        alpha = true;
        break;
    default:
        throw PictureFormatError(VX_LOC, ImageModel(space, ImageModel::kNoAlpha), 8);
    }
    const GLenum format = alpha ? GL_BGRA : GL_RGB;
    // With this packed type, BGRA lies in memory as A, R, G, B on a little-endian machine, which
    // matches the alpha-first read model.
    const GLenum type = alpha ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_BYTE;
    const int pixelBytes = alpha ? 4 : 3;

    boost::shared_ptr<VxImage> current(new VxImage(size, readModel, 0));
    current->Clear(0);
    std::vector<unsigned char> rows(static_cast<size_t>(w) * h * pixelBytes);
    // Packs the rows without gaps, as the offsets below assume. With GL's default alignment of 4,
    // a row of five RGB pixels would take 16 bytes instead of 15.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(vp[0], vp[1], static_cast<GLsizei>(w), static_cast<GLsizei>(h), format, type,
                 rows.data());
    // GL gives the lowest row first; images run top row first.
    for (long y = 0; y < h; ++y)
        std::memcpy(current->GetRow(static_cast<int32_t>(y)),
                    &rows[static_cast<size_t>(h - 1 - y) * w * pixelBytes],
                    static_cast<size_t>(w) * pixelBytes);

    if (space == ImageModel::kGray) {
        ImageModel grayModel(ImageModel::kGray,
                             withAlpha ? ImageModel::kAlphaLast : ImageModel::kNoAlpha);
        grayModel.SetColorProfile(m_renderProfile);
        boost::shared_ptr<VxImage> gray(new VxImage(size, grayModel, 0));
        gray->Clear(0);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                const unsigned char* s =
                    current->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
                unsigned char* d = gray->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
                // Channel 1 of the read-back is red, which stands for the gray value; channel 0 is
                // alpha and moves behind it.
                d[0] = s[1];
                if (withAlpha)
                    d[1] = s[0];
            }
        current = gray;
    } else if (space == ImageModel::kCMYK) {
        ImageModel cmykModel(ImageModel::kCMYK,
                             withAlpha ? ImageModel::kAlphaFirst : ImageModel::kNoAlpha);
        cmykModel.SetColorProfile(m_renderProfile);
        boost::shared_ptr<VxImage> cmyk(new VxImage(size, cmykModel, 0));
        // The channels the pass does not write hold 0, not whatever the allocation held.
        cmyk->Clear(0);
        VxImage area(*current, VxRect<long>(0, 0, w, h));
        ConvertRenderModel2CMYK(&area, cmyk.get());
        current = cmyk;
    }

    // Profiles are compared by pointer, so a separate object with equal contents still goes
    // through the transform. An extra profile forces the transform even when the target is the
    // render profile.
    if (target != m_renderProfile || extra) {
        ImageModel targetModel = current->GetModel();
        targetModel.SetColorProfile(target);
        boost::shared_ptr<VxImage> converted(new VxImage(size, targetModel, 0));
        converted->Clear(0);
        auto transform = VxColorProfileManager::GetInstance()->GetTransform(current->GetModel(),
                                                                            targetModel, extra);
        for (long y = 0; y < h; ++y)
            transform->DoTransform(current->GetRow(static_cast<int32_t>(y)),
                                   converted->GetRow(static_cast<int32_t>(y)), static_cast<int>(w),
                                   false);
        current = converted;
    }
    return current;
}
