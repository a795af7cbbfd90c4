#include "imageio/ImageFileReaderTiff.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"
#include "imageio/VxOrientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

ImageModel ImageFileReaderTiff::TiffParams2ImageModel(std::optional<uint16_t> sppTag,
                                                      std::optional<uint16_t> bpsTag,
                                                      std::optional<uint16_t> photometric)
{
    using CS = ImageModel::ColorSpace;
    using AT = ImageModel::AlphaType;
    auto model = [](CS cs, AT at) { return ImageModel(cs, at); };
    // An absent SamplesPerPixel or BitsPerSample means 1, as TIFF defines them.
    const uint16_t spp = sppTag.value_or(1);
    const uint16_t bps = bpsTag.value_or(1);
    const bool eight = bps == 8;
    switch (spp) {
    case 1:
        if (bps == 1)
            return model(ImageModel::kOneBit, ImageModel::kNoAlpha);
        if (eight && (!photometric || *photometric == PHOTOMETRIC_MINISBLACK))
            return model(ImageModel::kGray, ImageModel::kNoAlpha);
        break;
    case 2:
        if (eight && (!photometric || *photometric == PHOTOMETRIC_MINISBLACK ||
                      *photometric == PHOTOMETRIC_MINISWHITE))
            return model(ImageModel::kGray, ImageModel::kPremultipliedLast);
        // Palette and alpha are read as the palette's colours with the alpha.
        if (eight && photometric && *photometric == PHOTOMETRIC_PALETTE)
            return model(ImageModel::kRGB, ImageModel::kPremultipliedLast);
        break;
    case 3:
        if (eight && (!photometric || *photometric == PHOTOMETRIC_RGB))
            return model(ImageModel::kRGB, ImageModel::kNoAlpha);
        break;
    case 4:
        if (eight && photometric && *photometric == PHOTOMETRIC_RGB)
            return model(ImageModel::kRGB, ImageModel::kPremultipliedLast);
        if (eight && photometric && *photometric == PHOTOMETRIC_SEPARATED)
            return model(ImageModel::kCMYK, ImageModel::kNoAlpha);
        break;
    case 5:
        if (eight && photometric && *photometric == PHOTOMETRIC_SEPARATED)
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
    // From here on the picture is the upright one.
    if (VxOrientationSwapsAxes(m_orientation))
        std::swap(width, height);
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
    const auto w = GetTag<uint32_t>(m_tiff, TIFFTAG_IMAGEWIDTH);
    const auto h = GetTag<uint32_t>(m_tiff, TIFFTAG_IMAGELENGTH);
    // Rows are read one by one from strips in pixel order: tiles and separate planes would
    // need another read path, so they are refused rather than read as garbage.
    if (!w || !h || *w == 0 || *h == 0 || *w > uint32_t(INT32_MAX) || *h > uint32_t(INT32_MAX) ||
        TIFFIsTiled(m_tiff))
        throw UnsupportedFormatError(m_file, "tiled or empty TIFF pictures");

    // Before anything is allocated for the picture itself.
    VxCheckPictureSize(*w, *h, m_file);

    // TIFFGetField (unlike its defaulted sister) answers only for fields the file set.
    const auto spp = GetTag<uint16_t>(m_tiff, TIFFTAG_SAMPLESPERPIXEL);
    const auto bps = GetTag<uint16_t>(m_tiff, TIFFTAG_BITSPERSAMPLE);
    const auto photometric = GetTag<uint16_t>(m_tiff, TIFFTAG_PHOTOMETRIC);
    m_model = TiffParams2ImageModel(spp, bps, photometric);
    if (m_model.GetColorSpace() == ImageModel::kNoSpace)
        throw UnsupportedFormatError(
            m_file, "this combination of samples, bits and photometric interpretation");

    m_conversion = RowConversion::kNone;
    if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(m_tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green ||
            !blue)
            throw UnsupportedFormatError(m_file, "a palette picture without a colour map");
        const size_t entries = size_t(1) << bps.value_or(1);
        auto grey = [&](size_t i, uint16_t level) {
            return red[i] == level && green[i] == level && blue[i] == level;
        };
        const bool blackAndWhite = entries == 2 && ((grey(0, 0) && grey(1, 0xFFFF)) ||
                                                    (grey(0, 0xFFFF) && grey(1, 0)));
        if (m_model.GetColorSpace() == ImageModel::kOneBit && blackAndWhite) {
            // Ours hold 1 for black.
            if (grey(1, 0xFFFF))
                m_conversion = RowConversion::kInvertBits;
        } else {
            m_palette.resize(entries * 3);
            for (size_t i = 0; i < entries; ++i) {
                m_palette[3 * i] = static_cast<unsigned char>(red[i] >> 8);
                m_palette[3 * i + 1] = static_cast<unsigned char>(green[i] >> 8);
                m_palette[3 * i + 2] = static_cast<unsigned char>(blue[i] >> 8);
            }
            if (m_model.GetColorSpace() == ImageModel::kOneBit) {
                m_model = ImageModel(ImageModel::kRGB, ImageModel::kNoAlpha);
                m_conversion = RowConversion::kPaletteBits;
            } else {
                m_conversion = RowConversion::kPaletteAlpha;
            }
        }
    } else if (m_model.GetColorSpace() == ImageModel::kOneBit &&
               photometric == PHOTOMETRIC_MINISBLACK) {
        m_conversion = RowConversion::kInvertBits;
    } else if (m_model.GetColorSpace() == ImageModel::kGray &&
               photometric == PHOTOMETRIC_MINISWHITE) {
        m_conversion = RowConversion::kInvertGray;
    }

    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(m_tiff, TIFFTAG_ORIENTATION, &orientation) == 1)
        m_orientation = VxNormaliseOrientation(orientation);

    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (planar != PLANARCONFIG_CONTIG && spp && *spp > 1)
        throw UnsupportedFormatError(m_file, "separate colour planes");

    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(m_tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extraCount > 0 &&
        extra && m_model.HasAlpha()) {
        if (extra[0] == EXTRASAMPLE_UNASSALPHA)
            m_model.SetAlphaType(ImageModel::kAlphaLast);
        // A sample of no stated meaning is carried along, not taken for transparency.
        else if (extra[0] == EXTRASAMPLE_UNSPECIFIED)
            m_model.SetAlphaType(ImageModel::kSkipLast);
    }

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

    m_fileRowBytes = static_cast<int64_t>(TIFFScanlineSize64(m_tiff));
    // The library's row must fit the model's: a longer one would overrun the rows it is read
    // into.
    const int64_t expandedRowBytes = m_conversion == RowConversion::kPaletteAlpha ? 2 * int64_t(*w)
                                     : m_conversion == RowConversion::kPaletteBits
                                         ? (int64_t(*w) + 7) / 8
                                         : -1;
    if (m_fileRowBytes <= 0 ||
        (expandedRowBytes >= 0 ? m_fileRowBytes != expandedRowBytes
                               : m_fileRowBytes > m_model.GetWidthInBytes64(*w)))
        throw UnsupportedFormatError(m_file, "this row layout");
    CheckDataCanFill(*h);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
    m_compressed = compression != COMPRESSION_NONE;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    m_rowsPerFileStrip = std::clamp<uint32_t>(rowsPerStrip, 1, *h);
    m_fileWidth = long(*w);
    *width = *w;
    *height = *h;
}

namespace {

// The most bytes of rows that one byte of a strip can decode to with each codec; 0 where no
// bound is known.
int64_t LargestExpansion(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // two bytes repeat one byte 128 times
    case COMPRESSION_LZW:
        // A 9- to 12-bit code stands for at most 4096 bytes.
        return 4096 * 8 / 9 + 1;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    default:
        return 0;
    }
}

} // namespace

// A header may claim a picture far larger than the file can hold. Such a file is refused
// here, before the caller allocates the picture, from what its strips can deliver: data lying
// past the end of the file counts for nothing.
void ImageFileReaderTiff::CheckDataCanFill(uint32_t height)
{
    const int64_t fileLength = m_fileHandle.GetLength();
    const uint32_t strips = TIFFNumberOfStrips(m_tiff);
    int64_t available = 0;
    for (uint32_t s = 0; s < strips; ++s) {
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(m_tiff, s, &err);
        const uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(m_tiff, s, &err);
        if (err || offset >= uint64_t(fileLength))
            continue;
        available += int64_t(std::min<uint64_t>(count, uint64_t(fileLength) - offset));
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
    const int64_t expansion = LargestExpansion(compression);
    const int64_t needed = m_fileRowBytes * int64_t(height);
    const bool cannotFill =
        available == 0 || (expansion > 0 && available < (needed + expansion - 1) / expansion);
    if (cannotFill)
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, FileParams(m_file));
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
            throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR, FileParams(m_file));
        throw;
    }
    m_frameDrawn = true;
    return true;
}

// The resampler works on whole bytes only. One-bit pictures (the program's own masks) are
// read at their size, moved by whole pixels and turned by quarter turns or mirrored, into
// one-bit targets: their bits are copied.
void ImageFileReaderTiff::CopyOneBitStrip(const VxImage& strip, int64_t firstRow, int64_t rows,
                                          const VxMatrix3x3& matrix,
                                          const VxRect<long>& destination, VxImage* target)
{
    auto whole = [](double v) { return v == std::floor(v) && std::fabs(v) < 1e9; };
    bool integral =
        target->GetModel().GetColorSpace() == ImageModel::kOneBit && !matrix.IsProjective();
    for (int r = 0; r < 2 && integral; ++r)
        for (int c = 0; c < 3 && integral; ++c)
            integral = whole(matrix.Get(r, c)) && (c == 2 || std::fabs(matrix.Get(r, c)) <= 1.0);
    if (!integral)
        throw UnsupportedFormatError(m_file, "rendering through a rotation or fractional scale");
    const long a = long(matrix.Get(0, 0)), b = long(matrix.Get(0, 1)), c = long(matrix.Get(0, 2));
    const long d = long(matrix.Get(1, 0)), e = long(matrix.Get(1, 1)), f = long(matrix.Get(1, 2));
    const long left = std::max<long>(destination.left, 0);
    const long right = std::min<long>(destination.right, target->GetWidth());
    const long top = std::max<long>(destination.top, 0);
    const long bottom = std::min<long>(destination.bottom, target->GetHeight());
    for (int64_t r = 0; r < rows; ++r) {
        const unsigned char* src = strip.GetRow(static_cast<int32_t>(r));
        const long y = long(firstRow + r);
        for (long x = 0; x < strip.GetWidth(); ++x) {
            const long tx = a * x + b * y + c;
            const long ty = d * x + e * y + f;
            if (tx < left || tx >= right || ty < top || ty >= bottom)
                continue;
            const bool bit = (src[x >> 3] >> (7 - (x & 7))) & 1;
            unsigned char* dst = target->GetRow(static_cast<int32_t>(ty));
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (tx & 7));
            if (bit)
                dst[tx >> 3] |= mask;
            else
                dst[tx >> 3] &= static_cast<unsigned char>(~mask);
        }
    }
}

void ImageFileReaderTiff::FailRow()
{
    ParamParser params = FileParams(m_file);
    if (!m_state->firstError.empty())
        params.AddVar(L"DETAIL", VxCharConverter::StringToTString(m_state->firstError));
    throw ErrorException(VX_LOC, GENERAL_TIFF_ERR, params);
}

void ImageFileReaderTiff::ConvertRow(unsigned char* row) const
{
    const long width = m_fileWidth;
    switch (m_conversion) {
    case RowConversion::kNone:
        break;
    case RowConversion::kInvertBits:
        for (int64_t i = 0; i < m_fileRowBytes; ++i)
            row[i] = static_cast<unsigned char>(~row[i]);
        break;
    case RowConversion::kInvertGray: {
        // Premultiplied gray holds alpha × level: white-is-zero stores alpha × (1 − level).
        const bool premultiplied = m_model.GetAlphaType() == ImageModel::kPremultipliedLast;
        for (long x = 0; x < width; ++x) {
            unsigned char& v = row[2 * x];
            const unsigned char top = premultiplied ? row[2 * x + 1] : 255;
            v = static_cast<unsigned char>(v > top ? 0 : top - v);
        }
        break;
    }
    case RowConversion::kPaletteBits:
        // In place from the right: each bit becomes 3 bytes, written past every byte of
        // bits still to be read.
        for (long x = width - 1; x >= 0; --x) {
            const size_t entry = size_t((row[x >> 3] >> (7 - (x & 7))) & 1) * 3;
            row[3 * x] = m_palette[entry];
            row[3 * x + 1] = m_palette[entry + 1];
            row[3 * x + 2] = m_palette[entry + 2];
        }
        break;
    case RowConversion::kPaletteAlpha:
        // In place from the right: each 2-byte pixel becomes 4 bytes.
        for (long x = width - 1; x >= 0; --x) {
            const unsigned char index = row[2 * x];
            const unsigned char alpha = row[2 * x + 1];
            const size_t entry = size_t(index) * 3 < m_palette.size() ? size_t(index) * 3 : 0;
            row[4 * x] = m_palette[entry];
            row[4 * x + 1] = m_palette[entry + 1];
            row[4 * x + 2] = m_palette[entry + 2];
            row[4 * x + 3] = alpha;
        }
        break;
    }
}

void ImageFileReaderTiff::ReadRow(uint32_t y, unsigned char* dst)
{
    // A compressed strip decodes only from its start onwards: rows before y in its strip that
    // the library has not just delivered are decoded into a scratch row and dropped.
    if (m_compressed && y != m_nextRow) {
        const uint32_t stripStart = y - y % m_rowsPerFileStrip;
        uint32_t from = m_nextRow > stripStart && m_nextRow < y ? m_nextRow : stripStart;
        if (from < y)
            m_skipBuffer.resize(size_t(m_fileRowBytes));
        for (; from < y; ++from)
            if (TIFFReadScanline(m_tiff, m_skipBuffer.data(), from, 0) < 0)
                FailRow();
    }
    if (TIFFReadScanline(m_tiff, dst, y, 0) < 0)
        FailRow();
    m_nextRow = y + 1;
    ++m_rowsRead;
    ConvertRow(dst);
}

bool ImageFileReaderTiff::WritesWholeImage(const Transformation& transformation,
                                           const ImageModel& targetModel) const
{
    long dx = 0, dy = 0;
    return m_directRowsAllowed && m_orientation == 1 && m_quarterTurns == 0 &&
           targetModel == m_model && m_model.GetColorSpace() != ImageModel::kOneBit &&
           WholeMove(transformation.GetMatrix(), &dx, &dy) && dx == 0 && dy == 0;
}

bool ImageFileReaderTiff::RenderDirect(VxImage* target, const VxMatrix3x3& matrix,
                                       const VxRect<long>& destination)
{
    long dx = 0, dy = 0;
    if (!m_directRowsAllowed || m_orientation != 1 || m_quarterTurns != 0 ||
        target->GetModel() != m_model || m_model.GetColorSpace() == ImageModel::kOneBit ||
        (m_model.HasAlpha() && !m_overwrite) || !WholeMove(matrix, &dx, &dy))
        return false;
    const long W = m_imageRect.right - m_imageRect.left;
    const long H = m_imageRect.bottom - m_imageRect.top;
    VxRect<long> region;
    if (!region.Intersect(destination, VxRect<long>(0, 0, target->GetWidth(), target->GetHeight())))
        return true;
    if (region.left >= region.right || region.top >= region.bottom)
        return true;
    // Where the region reaches past the picture the resampler decides what is drawn.
    if (region.left < dx || region.top < dy || region.right > dx + W || region.bottom > dy + H)
        return false;

    const int pixelBytes = m_model.GetWidthInBytes(1);
    const bool wholeRows = region.left == dx && region.right == dx + W;
    const bool inPlace = m_conversion != RowConversion::kPaletteAlpha;
    if (!wholeRows || !inPlace)
        m_rowBuffer.resize(size_t(std::max(m_fileRowBytes, m_model.GetWidthInBytes64(W))));
    for (long ty = region.top; ty < region.bottom; ++ty) {
        unsigned char* row = target->GetRow(static_cast<int32_t>(ty));
        const uint32_t y = static_cast<uint32_t>(ty - dy);
        if (wholeRows && inPlace) {
            ReadRow(y, row + ptrdiff_t(dx) * pixelBytes);
            continue;
        }
        ReadRow(y, m_rowBuffer.data());
        std::memcpy(row + ptrdiff_t(region.left) * pixelBytes,
                    m_rowBuffer.data() + ptrdiff_t(region.left - dx) * pixelBytes,
                    size_t(region.right - region.left) * size_t(pixelBytes));
    }
    return true;
}

void ImageFileReaderTiff::Render(VxImage* targetImage, Transformation& transformation,
                                 VxRect<long>& destination)
{
    const VxMatrix3x3 base = transformation.GetMatrix();
    if (RenderDirect(targetImage, base, destination))
        return;

    // w × h: the picture as the caller sees it; W × H: as the file stores it.
    const long w = m_imageRect.right - m_imageRect.left;
    const long h = m_imageRect.bottom - m_imageRect.top;
    const bool swapped = ((m_quarterTurns & 1) != 0) != VxOrientationSwapsAxes(m_orientation);
    const long W = swapped ? h : w;
    const long H = swapped ? w : h;

    // The resampler path in every case: this platform has no second drawing service for
    // strips, and the resampler composites by alpha itself when the overwrite flag is off.
    const int border = m_model.GetColorSpace() == ImageModel::kOneBit ? 0 : 4;

    const int64_t rowBytes = m_model.GetWidthInBytes64(W);
    const int64_t rowsPerStrip = rowBytes > 0 ? std::min<int64_t>(m_stripBytes / rowBytes, H) : 0;
    if (rowsPerStrip <= 0)
        throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR, FileParams(m_file));

    // One strip image serves every strip; only a shorter last strip needs its own, so that the
    // resampler sees its replicated edge below it rather than rows of an earlier strip.
    std::unique_ptr<VxImage> strip;
    VxMatrix3x3 picture = base;
    if (m_quarterTurns & 2) {
        picture.Scale(-1.0, -1.0, true);
        picture.Translate(-double(w), -double(h), true);
    }
    if (m_quarterTurns & 1) {
        picture.Translate(double(w) - 1.0, 0.0, true);
        picture.RotateDeg(-90.0, true);
    }
    VxComposeOrientation(picture, m_orientation, W, H);

    for (int64_t y = 0; y < H; y += rowsPerStrip) {
        const int64_t n = std::min<int64_t>(rowsPerStrip, H - y);
        VxMatrix3x3 m = picture;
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

        if (!strip || strip->GetHeight() != n) {
            strip.reset();
            strip = std::make_unique<VxImage>(VxSize<long>(W, long(n)), m_model, border);
        }
        for (int64_t r = 0; r < n; ++r)
            ReadRow(static_cast<uint32_t>(y + r), strip->GetRow(static_cast<int32_t>(r)));
        if (m_model.GetColorSpace() == ImageModel::kOneBit)
            CopyOneBitStrip(*strip, y, n, picture, dst, targetImage);
        else
            strip->TransformTo(targetImage, m, dst, m_halvingLimit, m_nearestPixel, m_overwrite);
    }
}
