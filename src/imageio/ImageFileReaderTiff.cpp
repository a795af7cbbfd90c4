#include "imageio/ImageFileReaderTiff.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"

#include <algorithm>
#include <cmath>

namespace {

template <typename T>
std::optional<T> GetTag(TIFF* tif, uint32_t tag)
{
    T value{};
    if (TIFFGetField(tif, tag, &value) == 1)
        return value;
    return std::nullopt;
}

} // namespace

ImageModel ImageFileReaderTiff::TiffParams2ImageModel(std::optional<uint16_t> spp,
                                                      std::optional<uint16_t> bps,
                                                      std::optional<uint16_t> photometric)
{
    using CS = ImageModel::ColorSpace;
    using AT = ImageModel::AlphaType;
    auto model = [](CS cs, AT at) { return ImageModel(cs, at); };
    const bool eightOrAbsent = !bps || *bps == 8;
    if (!spp)
        return ImageModel();
    switch (*spp) {
    case 1:
        if (bps && *bps == 1)
            return model(ImageModel::kOneBit, ImageModel::kNoAlpha);
        if (bps && *bps == 8 && (!photometric || *photometric == PHOTOMETRIC_MINISBLACK))
            return model(ImageModel::kGray, ImageModel::kNoAlpha);
        break;
    case 2:
        if (eightOrAbsent)
            return model(ImageModel::kGray, ImageModel::kPremultipliedLast);
        break;
    case 3:
        if (eightOrAbsent && (!photometric || *photometric == PHOTOMETRIC_RGB))
            return model(ImageModel::kRGB, ImageModel::kNoAlpha);
        break;
    case 4:
        if (eightOrAbsent && photometric && *photometric == PHOTOMETRIC_RGB)
            return model(ImageModel::kRGB, ImageModel::kPremultipliedLast);
        if (eightOrAbsent && photometric && *photometric == PHOTOMETRIC_SEPARATED)
            return model(ImageModel::kCMYK, ImageModel::kNoAlpha);
        break;
    case 5:
        if (eightOrAbsent && photometric && *photometric == PHOTOMETRIC_SEPARATED)
            return model(ImageModel::kCMYK, ImageModel::kPremultipliedLast);
        break;
    default:
        break;
    }
    return ImageModel();
}

ImageFileReaderTiff::ImageFileReaderTiff(SeqReaderCreationOptions options, const FileLocation& file,
                                         int imageIndex)
    : ImageFileReader(options, file, imageIndex), m_fileHandle(file)
{
    const ParamParser params = FileParams(file);
    if (!file.IsExisting())
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);
    if (!m_fileHandle.Open(VxFile::kReadMode))
        throw ErrorException(VX_LOC, CANT_OPEN_FILE_ERR, params);
    m_state = std::make_unique<VxTiffHandleState>();
    m_state->file = &m_fileHandle;
    m_tiff = VxTiffClientOpen(*m_state, "stam", "r");
    if (!m_tiff)
        throw ErrorException(VX_LOC, CANT_OPEN_FILE_ERR, params);

    uint32_t width = 0, height = 0;
    try {
        ReadTiffHeaders(&width, &height);
    } catch (...) {
        Close();
        throw;
    }
    if (m_quarterTurns & 1)
        m_imageRect = VxRect<long>(0, 0, height, width);
    else
        m_imageRect = VxRect<long>(0, 0, width, height);
    m_frameCount = 1;
}

ImageFileReaderTiff::~ImageFileReaderTiff()
{
    Close();
}

void ImageFileReaderTiff::Close()
{
    if (m_tiff) {
        TIFFClose(m_tiff);
        m_tiff = nullptr;
    }
    // A read-only handle has nothing to lose at its close.
    try {
        m_fileHandle.Close();
    } catch (const VxException&) {}
}

void ImageFileReaderTiff::ReadTiffHeaders(uint32_t* width, uint32_t* height)
{
    const ParamParser params = FileParams(m_file);
    const auto w = GetTag<uint32_t>(m_tiff, TIFFTAG_IMAGEWIDTH);
    const auto h = GetTag<uint32_t>(m_tiff, TIFFTAG_IMAGELENGTH);
    // Rows are read one by one from strips in pixel order: tiles and separate planes would
    // need another read path, so they are refused rather than read as garbage.
    if (!w || !h || *w == 0 || *h == 0 || *w > uint32_t(INT32_MAX) || *h > uint32_t(INT32_MAX) ||
        TIFFIsTiled(m_tiff))
        throw ErrorException(VX_LOC, UNSUPPORTED_FORMAT_ERR, params);

    std::optional<uint16_t> spp, bps, photometric;
    // The library fills in defaults for these; only what the file holds counts here.
    // TIFFGetField (unlike its defaulted sister) answers only for fields the file set.
    spp = GetTag<uint16_t>(m_tiff, TIFFTAG_SAMPLESPERPIXEL);
    bps = GetTag<uint16_t>(m_tiff, TIFFTAG_BITSPERSAMPLE);
    photometric = GetTag<uint16_t>(m_tiff, TIFFTAG_PHOTOMETRIC);
    m_model = TiffParams2ImageModel(spp, bps, photometric);
    if (m_model.GetColorSpace() == ImageModel::kNoSpace)
        throw ErrorException(VX_LOC, UNSUPPORTED_FORMAT_ERR, params);

    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (planar != PLANARCONFIG_CONTIG && spp && *spp > 1)
        throw ErrorException(VX_LOC, UNSUPPORTED_FORMAT_ERR, params);

    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(m_tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extraCount > 0 &&
        extra && extra[0] == EXTRASAMPLE_UNASSALPHA && m_model.HasAlpha())
        m_model.SetAlphaType(ImageModel::kAlphaLast);

    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(m_tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1 && icc && iccSize > 0) {
        VxColorProfile profile(icc, static_cast<long>(iccSize));
        boost::shared_ptr<VxColorProfile> shared =
            VxColorProfileManager::GetInstance()->AddProfile(profile);
        // A profile of another colour space would change how many samples the model
        // expects per pixel while the rows keep theirs: such a profile is ignored.
        if (shared && shared->GetColorSpace() == m_model.GetColorSpace())
            m_model.SetColorProfile(shared);
    }

    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    double resolution = 0.0;
    float xres = 0.0f;
    if (TIFFGetField(m_tiff, TIFFTAG_XRESOLUTION, &xres) == 1 && std::isfinite(xres) &&
        xres > 0.0f) {
        resolution = xres;
        if (unit == RESUNIT_CENTIMETER)
            resolution *= 2.54;
    }
    m_resolution = VxSize<double>(resolution, resolution);
    *width = *w;
    *height = *h;
}

SeqReaderOutput* ImageFileReaderTiff::CreateCoverContext(SeqReaderOutput* target)
{
    return CoverForVxImageRendering(target);
}

bool ImageFileReaderTiff::RenderFrame(long frame, SeqReaderOutput* target,
                                      Transformation& transformation, VxRect<long>& destination)
{
    if (!m_tiff || frame != 0 || !target)
        return false;
    auto* imageTarget = dynamic_cast<SeqReaderVxImageOutput*>(target);
    if (!imageTarget || !imageTarget->GetImage())
        return false;

    double sx = 0.0, sy = 0.0;
    transformation.GetMatrix().GetScaleFactors(&sx, &sy);
    if (sy == 0.0)
        return true;

    try {
        Render(imageTarget->GetImage(), transformation, destination);
    } catch (const VxException& e) {
        if (e.GetMessageId() == OUT_OF_MEM_ERR)
            throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR);
        throw;
    }
    m_frameDrawn = true;
    return true;
}

// The resampler works on whole bytes only. One-bit pictures (the program's own masks) are
// read at their size, moved by whole pixels, into one-bit targets: their bits are copied.
void ImageFileReaderTiff::CopyOneBitStrip(const VxImage& strip, int64_t rows,
                                          const VxMatrix3x3& matrix,
                                          const VxRect<long>& destination, VxImage* target)
{
    const double dx = matrix.Get(0, 2);
    const double dy = matrix.Get(1, 2);
    if (target->GetModel().GetColorSpace() != ImageModel::kOneBit || matrix.Get(0, 0) != 1.0 ||
        matrix.Get(1, 1) != 1.0 || matrix.Get(0, 1) != 0.0 || matrix.Get(1, 0) != 0.0 ||
        dx != std::floor(dx) || dy != std::floor(dy) || matrix.IsProjective())
        throw ErrorException(VX_LOC, UNSUPPORTED_FORMAT_ERR, FileParams(m_file));
    const long left = std::max<long>(destination.left, 0);
    const long right = std::min<long>(destination.right, target->GetWidth());
    const long top = std::max<long>(destination.top, 0);
    const long bottom = std::min<long>(destination.bottom, target->GetHeight());
    for (int64_t r = 0; r < rows; ++r) {
        const long ty = static_cast<long>(r + static_cast<int64_t>(dy));
        if (ty < top || ty >= bottom)
            continue;
        const unsigned char* src = strip.GetRow(static_cast<int32_t>(r));
        unsigned char* dst = target->GetRow(static_cast<int32_t>(ty));
        for (long x = 0; x < strip.GetWidth(); ++x) {
            const long tx = x + static_cast<long>(dx);
            if (tx < left || tx >= right)
                continue;
            const bool bit = (src[x >> 3] >> (7 - (x & 7))) & 1;
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (tx & 7));
            if (bit)
                dst[tx >> 3] |= mask;
            else
                dst[tx >> 3] &= static_cast<unsigned char>(~mask);
        }
    }
}

void ImageFileReaderTiff::Render(VxImage* targetImage, Transformation& transformation,
                                 VxRect<long>& destination)
{
    const long w = m_imageRect.right - m_imageRect.left;
    const long h = m_imageRect.bottom - m_imageRect.top;
    const long W = (m_quarterTurns & 1) ? h : w;
    const long H = (m_quarterTurns & 1) ? w : h;

    // The resampler path in every case: this platform has no second drawing service for
    // strips, and the resampler composites by alpha itself when the overwrite flag is off.
    const int border = m_model.GetColorSpace() == ImageModel::kOneBit ? 0 : 4;

    const int64_t rowBytes = m_model.GetWidthInBytes64(W);
    const int64_t rowsPerStrip = rowBytes > 0 ? std::min<int64_t>(m_stripBytes / rowBytes, H) : 0;
    if (rowsPerStrip <= 0)
        throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR);
    // The library checks each row's length against its own idea of the layout; a row larger
    // than ours would overrun the strip image.
    if (TIFFScanlineSize64(m_tiff) > static_cast<uint64_t>(rowBytes) ||
        TIFFScanlineSize64(m_tiff) == 0)
        throw ErrorException(VX_LOC, UNSUPPORTED_FORMAT_ERR, FileParams(m_file));

    std::unique_ptr<VxImage> strip;
    const VxMatrix3x3 base = transformation.GetMatrix();

    for (int64_t y = 0; y < H; y += rowsPerStrip) {
        const int64_t n = std::min<int64_t>(rowsPerStrip, H - y);
        VxMatrix3x3 m = base;
        if (m_quarterTurns & 2) {
            m.Scale(-1.0, -1.0, true);
            m.Translate(-double(w), -double(h), true);
        }
        if (m_quarterTurns & 1) {
            m.Translate(double(w) - 1.0, 0.0, true);
            m.RotateDeg(-90.0, true);
        }
        m.Translate(0.0, double(y), true);

        VxRect<double> mapped(0.0, 0.0, double(W - 1), double(n));
        m.Apply(mapped);
        VxRect<long> dst(VxConvertElement<long>(std::floor(mapped.left)),
                         VxConvertElement<long>(std::floor(mapped.top)),
                         VxConvertElement<long>(std::ceil(mapped.right + 1.0)),
                         VxConvertElement<long>(std::ceil(mapped.bottom + 1.0)));
        dst.left = std::max(dst.left, destination.left);
        dst.top = std::max(dst.top, destination.top);
        dst.right = std::min(dst.right, destination.right);
        dst.bottom = std::min(dst.bottom, destination.bottom);
        if (dst.left > dst.right || dst.top > dst.bottom)
            continue;

        // One strip image serves every strip; only a shorter last strip needs its own, so that
        // the resampler sees no stale rows below it.
        if (!strip || strip->GetHeight() != n) {
            strip.reset();
            strip = std::make_unique<VxImage>(VxSize<long>(W, n), m_model, border);
        }
        for (int64_t r = 0; r < n; ++r) {
            if (TIFFReadScanline(m_tiff, strip->GetRow(static_cast<int32_t>(r)),
                                 static_cast<uint32_t>(y + r), 0) < 0) {
                ParamParser params = FileParams(m_file);
                if (!m_state->firstError.empty())
                    params.AddVar(L"DETAIL", VxCharConverter::StringToTString(m_state->firstError));
                throw ErrorException(VX_LOC, GENERAL_TIFF_ERR, params);
            }
            ++m_rowsRead;
        }
        if (m_model.GetColorSpace() == ImageModel::kOneBit)
            CopyOneBitStrip(*strip, n, m, dst, targetImage);
        else
            strip->TransformTo(targetImage, m, dst, m_halvingLimit, m_nearestPixel, m_overwrite);
    }
}
