/*
 * Saves an image as a TIFF file by building it under a temporary name and moving it to the
 * destination once it is complete. The base class creates the temporary file, the TIFF class opens
 * it and hands it to libtiff through m_state, and WriteImage sets the tags, writes the rows,
 * closes the libtiff handle and calls Commit. A writer destroyed without a commit deletes its
 * temporary file. Failures in libtiff end in Fail, which adds the first message kept in m_state.
 * One writer saves one image.
 */
#include "imageio/ImageFileWriterTiff.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxColorTransform.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr OSType kTiffType = 0x54494646; // 'TIFF'

// The temporary file lies in the destination's own folder, so the move in Commit does not cross
// folders, and its name carries the destination's name.
FileLocation PartialLocation(const FileLocation& destination)
{
    const FileLocation folder = destination.GetParent();
    return FileLocation::CreateTemporaryFileLocation(&folder, L"partial",
                                                     L"." + destination.GetName(true) + L"-");
}

} // namespace

// ---- ImageFileWriter

ImageFileWriter::ImageFileWriter(const FileLocation& destination)
    : m_destination(destination), m_partial(PartialLocation(destination)), m_file(m_partial)
{
    // The error names the destination, since the caller has never seen the temporary path.
    if (!m_file.Create(kTiffType, FileLocation::kVxCreator))
        throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(destination));
}

// Runs after the derived destructor has closed its libtiff handle, which still writes through
// m_file. The file is closed before it is deleted, and each step has its own try block so that a
// failed close does not prevent the deletion and no VxException leaves the destructor.
ImageFileWriter::~ImageFileWriter()
{
    if (!m_committed) {
        try {
            m_file.Close();
        } catch (const VxException&) {
            // The unfinished file is deleted below; its loss is the point.
        }
        try {
            if (m_partial.IsExisting())
                m_partial.DeleteFile(true);
        } catch (const VxException&) {
            // Gone already: nothing is left to clean up.
        }
    }
}

void ImageFileWriter::Commit()
{
    m_file.Flush();
    m_file.Close();
    m_partial.MoveTo(m_destination);
    // Set last: if the flush, close or move throws, the destructor still removes the temporary
    // file.
    m_committed = true;
}

// ---- ImageFileWriterTiff

ImageFileWriterTiff::ImageFileWriterTiff(const FileLocation& destination)
    : ImageFileWriter(destination)
{
    // A failed open does not throw here; m_tiff stays null and WriteImage reports the failure.
    if (!m_file.Open(VxFile::kWriteMode))
        return;
    m_state.file = &m_file;
    const std::string name = destination.GetPosixPath();
    m_tiff = VxTiffClientOpen(m_state, name.c_str(), "w");
}

ImageFileWriterTiff::~ImageFileWriterTiff()
{
    if (m_tiff)
        TIFFClose(m_tiff);
}

// Takes the caller's file and line so that the exception points to the step that failed, not to
// this helper.
void ImageFileWriterTiff::Fail(const char* file, int line)
{
    ParamParser params;
    if (!m_state.firstError.empty())
        params.AddVar(L"DETAIL", VxCharConverter::StringToTString(m_state.firstError));
    throw ErrorException(MakeLocString(file, line), GENERAL_TIFF_ERR, params);
}

// Works once per writer: success leaves m_tiff null and m_committed true, so a second call with an
// image throws. A null image returns at once and leaves the writer usable.
void ImageFileWriterTiff::WriteImage(const VxImage* image)
{
    if (!image)
        return;
    if (!m_tiff || m_committed)
        Fail(__FILE__, __LINE__);

    // Alpha is written associated, after the colour. An ignored byte is no alpha: it goes
    // after the colour as an unspecified sample, and the colour stays as it is.
    ImageModel written = image->GetModel();
    if (written.HasAlpha())
        written.SetAlphaType(ImageModel::kPremultipliedLast);
    else if (written.HasExtraByte())
        written.SetAlphaType(ImageModel::kSkipLast);

    // The tags come before the rows because libtiff needs the layout and codec settled when the
    // first scanline arrives.
    WriteTiffHeaders(image->GetWidth(), image->GetHeight(), written, m_compression, m_resolution,
                     image->GetWidth());
    WriteRows(*image, written);

    const bool flushed = TIFFFlush(m_tiff) == 1;
    // TIFFClose can still write but returns no result, so ioFailed is tested only after it.
    // Clearing the pointer keeps the destructor from closing the handle twice, and the close has
    // to precede Commit, which closes the file beneath it.
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    if (!flushed || m_state.ioFailed)
        Fail(__FILE__, __LINE__);
    try {
        Commit();
    } catch (const VxException&) {
        Fail(__FILE__, __LINE__);
    }
}

void ImageFileWriterTiff::WriteRows(const VxImage& image, const ImageModel& written)
{
    const ImageModel& source = image.GetModel();
    boost::shared_ptr<VxColorTransform> transform;
    // An ignored byte ahead of the colour only moves behind it.
    const bool moveSkippedByte = source.GetAlphaType() == ImageModel::kSkipFirst;
    if (written != source && !moveSkippedByte)
        transform = VxColorProfileManager::GetInstance()->GetTransform(source, written);
    const int pixelBytes = written.GetWidthInBytes(1);

    const int width = image.GetWidth();
    const int64_t writtenBytes = written.GetWidthInBytes64(width);
    const int64_t length = std::max(source.GetWidthInBytes64(width), writtenBytes) + 10;
    // Rows pass through this buffer even when nothing is converted: libtiff's horizontal
    // predictor, set for LZW, differences a row in place and would otherwise alter the caller's
    // image.
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[size_t(length)]);
    if (!row)
        VxThrowOutOfMemory(__FILE__, __LINE__);

    for (int y = 0; y < image.GetHeight(); ++y) {
        const unsigned char* src = image.GetRow(y);
        if (moveSkippedByte) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = src + ptrdiff_t(x) * pixelBytes;
                unsigned char* q = row.get() + ptrdiff_t(x) * pixelBytes;
                // With 4-byte pixels, X R G B becomes R G B X: three bytes move to the front and
                // p[0] lands in q[3].
                std::memcpy(q, p + 1, size_t(pixelBytes - 1));
                q[pixelBytes - 1] = p[0];
            }
        } else if (transform)
            transform->DoTransform(src, row.get(), width, false);
        else
            std::memcpy(row.get(), src, size_t(writtenBytes));
        if (TIFFWriteScanline(m_tiff, row.get(), static_cast<uint32_t>(y), 0) < 0)
            Fail(__FILE__, __LINE__);
    }
}

// Each step runs only while ok is true, so the first refused tag skips the later ones and the
// check at the end throws. A zero height, real width or horizontal resolution leaves out its tags.
void ImageFileWriterTiff::WriteTiffHeaders(int width, int height, const ImageModel& model,
                                           TiffCompressionType compression,
                                           const VxSize<double>& resolution, long realWidth)
{
    if (!m_tiff)
        return;
    bool ok = TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) == 1;
    if (height != 0)
        ok = ok && TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) == 1;

    if (realWidth != 0) {
        // Declared with a variable count: libtiff 4.5 has no setter for a counted field of
        // fixed count 1 and would store garbage.
        static const TIFFFieldInfo xtiffFieldInfo[] = {
            {static_cast<ttag_t>(kRealWidthTag), TIFF_VARIABLE, TIFF_VARIABLE, TIFF_LONG,
             FIELD_CUSTOM, 0, 1, const_cast<char*>("RealWidth")},
        };
        // The private tag must be registered before it can be set; unlike TIFFSetField, this call
        // returns 0 on success.
        ok = ok && TIFFMergeFieldInfo(m_tiff, xtiffFieldInfo, 1) == 0;
        const uint32_t value = static_cast<uint32_t>(realWidth);
        ok = ok && TIFFSetField(m_tiff, kRealWidthTag, 1, &value) == 1;
    }
    if (resolution.width > 0.0) {
        ok = ok && TIFFSetField(m_tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
        ok = ok && TIFFSetField(m_tiff, TIFFTAG_XRESOLUTION, resolution.width) == 1;
        ok = ok && TIFFSetField(m_tiff, TIFFTAG_YRESOLUTION, resolution.height) == 1;
    }
    ok = ok && TIFFSetField(m_tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1;
    ok = ok && TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;

    unsigned short samples = 0, bits = 0;
    if (!model.GetSampleInfo(&samples, &bits))
        Fail(__FILE__, __LINE__);
    uint16_t photometric = PHOTOMETRIC_RGB;
    switch (model.GetColorSpace()) {
    case ImageModel::kOneBit:
        // One-bit rows hold 1 for black, so they are written unchanged as white-is-zero, which the
        // reader takes back without inverting.
        photometric = PHOTOMETRIC_MINISWHITE;
        break;
    case ImageModel::kGray:
        photometric = PHOTOMETRIC_MINISBLACK;
        break;
    case ImageModel::kCMYK:
        photometric = PHOTOMETRIC_SEPARATED;
        break;
    default:
        break;
    }
    ok = ok && TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, samples) == 1;
    ok = ok && TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, bits) == 1;
    ok = ok && TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, photometric) == 1;
    // SamplesPerPixel is already set here, and libtiff checks the number of extra samples against
    // it.
    if (model.HasExtraByte()) {
        const uint16_t extra = model.HasAlpha() ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNSPECIFIED;
        ok = ok && TIFFSetField(m_tiff, TIFFTAG_EXTRASAMPLES, 1, &extra) == 1;
    }
    if (const auto& profile = model.GetColorProfile()) {
        unsigned char* data = nullptr;
        long size = 0;
        profile->GetRawData(&data, &size);
        // Frees the profile bytes at the end of this block; libtiff keeps its own copy of them.
        std::unique_ptr<unsigned char[]> owned(data);
        if (data && size > 0)
            ok = ok &&
                 TIFFSetField(m_tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(size), data) == 1;
    }
    uint16_t tiffCompression = COMPRESSION_NONE;
    switch (compression) {
    case kTiffCompressionNone:
        tiffCompression = COMPRESSION_NONE;
        break;
    case kTiffCompressionCCITTRLE:
        tiffCompression = COMPRESSION_CCITTRLE;
        break;
    case kTiffCompressionDeflate:
        tiffCompression = COMPRESSION_ADOBE_DEFLATE;
        break;
    case kTiffCompressionLZW:
        tiffCompression = COMPRESSION_LZW;
        break;
    default:
        Fail(__FILE__, __LINE__);
    }
    // Has to precede the predictor, a tag libtiff accepts only after a codec that supports it is
    // chosen.
    ok = ok && TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, tiffCompression) == 1;
    if (tiffCompression == COMPRESSION_LZW)
        ok = ok && TIFFSetField(m_tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
    // With one row per strip, each row decodes on its own: for row 7 the reader computes a strip
    // start of 7 - 7 % 1 = 7 and has no earlier rows to decode and drop.
    ok = ok && TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP, 1u) == 1;

    ParamParser brand;
    brand.AddVar(L"APPNAME", VxException::ms_appName);
    brand.AddVar(L"COMPANYNAME", VxException::ms_companyName);
    const std::string description =
        VxCharConverter::TStringToString(msgAndParams2tstring(IMAGE_DESCRIPTION, &brand));
    ok = ok && TIFFSetField(m_tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str()) == 1;
    if (!ok)
        Fail(__FILE__, __LINE__);
}
