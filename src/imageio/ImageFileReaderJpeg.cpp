#include "imageio/ImageFileReaderJpeg.h"

#include "foundation/VxException.h"
#include "foundation/VxFile.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jerror.h>

namespace {

constexpr size_t kSourceBufferSize = 4096;
// No ICC profile comes near this; the joined chunks never grow past it.
constexpr size_t kMaxProfileBytes = size_t(64) << 20;

struct FileSource
{
    jpeg_source_mgr pub;
    VxFile* file;
    JOCTET* buffer;
    boolean startOfFile;
};

struct JpegErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Everything one decompressor needs besides the library's own state. It outlives the
// function that calls setjmp, so nothing in it is lost by the jump. Plain data only: the
// marker processors run inside library frames.
struct JpegSession
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    bool created = false;
    // APP2: malloc'ed, so that collecting a chunk never throws inside the library.
    unsigned char* profile = nullptr;
    size_t profileLength = 0;
    // APP13
    bool resolutionSeen = false;
    float xResolution = 0.0f;
    float yResolution = 0.0f;
    // Header
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    J_COLOR_SPACE outColorSpace = JCS_UNKNOWN;
    int outComponents = 0;
    UINT8 densityUnit = 0;
    UINT16 xDensity = 0;
    UINT16 yDensity = 0;

    ~JpegSession() { std::free(profile); }
};

JpegSession* SessionOf(j_decompress_ptr cinfo)
{
    return static_cast<JpegSession*>(cinfo->client_data);
}

void fs_init_source(j_decompress_ptr cinfo)
{
    reinterpret_cast<FileSource*>(cinfo->src)->startOfFile = TRUE;
}

boolean fs_fill_input_buffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    int64_t n = src->file->Read(src->buffer, int64_t(kSourceBufferSize));
    if (n <= 0) {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = JOCTET(0xFF);
        src->buffer[1] = JOCTET(JPEG_EOI);
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = size_t(n);
    src->startOfFile = FALSE;
    return TRUE;
}

void fs_skip_input_data(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    size_t n = size_t(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        fs_fill_input_buffer(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void fs_term_source(j_decompress_ptr) {}

// One byte of marker data; the source never suspends, so a refill always brings data (an
// end-of-image marker at the worst).
int NextByte(j_decompress_ptr cinfo)
{
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0)
        src->fill_input_buffer(cinfo);
    --src->bytes_in_buffer;
    return GETJOCTET(*src->next_input_byte++);
}

// The bytes of a marker after its length field; a length below 2 is corrupt and counts as
// no data, so that no read goes past the marker.
long MarkerRemainder(j_decompress_ptr cinfo)
{
    const int hi = NextByte(cinfo);
    const int lo = NextByte(cinfo);
    const long length = (long(hi) << 8) | long(lo);
    return length >= 2 ? length - 2 : 0;
}

void SkipMarkerBytes(j_decompress_ptr cinfo, long count)
{
    if (count > 0)
        cinfo->src->skip_input_data(cinfo, count);
}

// Sets up the session's decompressor on the open file. Must be called inside the function
// that holds the jump buffer.
void CreateDecompressor(JpegSession* s, VxFile* file, bool collectProfile)
{
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = ImageFileReaderJpeg::ErrorFunction;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->cinfo.client_data = s;
    jpeg_fork_ref_src(&s->cinfo, file);
    jpeg_set_marker_processor(&s->cinfo, JPEG_APP0 + 13, get_interesting_app13);
    if (collectProfile)
        jpeg_set_marker_processor(&s->cinfo, JPEG_APP0 + 2, ImageFileReaderJpeg::ReadICCProfile);
}

// Reads the header. False when the library failed; the decompressor is gone either way.
bool ReadHeader(JpegSession* s, VxFile* file)
{
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    if (setjmp(s->error.jump)) {
        if (s->created)
            jpeg_destroy_decompress(&s->cinfo);
        s->created = false;
        return false;
    }
    CreateDecompressor(s, file, true);
    const int result = jpeg_read_header(&s->cinfo, TRUE);
    if (result != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&s->cinfo);
        s->created = false;
        return false;
    }
    s->width = s->cinfo.image_width;
    s->height = s->cinfo.image_height;
    s->outColorSpace = s->cinfo.out_color_space;
    s->outComponents = s->cinfo.out_color_space == JCS_GRAYSCALE ? 1
                       : s->cinfo.out_color_space == JCS_RGB     ? 3
                       : s->cinfo.out_color_space == JCS_CMYK    ? 4
                                                                 : 0;
    s->densityUnit = s->cinfo.density_unit;
    s->xDensity = s->cinfo.X_density;
    s->yDensity = s->cinfo.Y_density;
    jpeg_destroy_decompress(&s->cinfo);
    s->created = false;
    return true;
}

// Decodes every row into the image, whose size and samples per pixel must be what the
// decoder produces. False when the library failed or the stream disagrees with the image.
bool DecodeRows(JpegSession* s, VxFile* file, VxImage* image, bool complement)
{
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    if (setjmp(s->error.jump)) {
        if (s->created)
            jpeg_destroy_decompress(&s->cinfo);
        s->created = false;
        return false;
    }
    CreateDecompressor(s, file, false);
    if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&s->cinfo);
        s->created = false;
        return false;
    }
    jpeg_start_decompress(&s->cinfo);
    if (s->cinfo.output_width != JDIMENSION(image->GetWidth()) ||
        s->cinfo.output_height != JDIMENSION(image->GetHeight()) ||
        s->cinfo.output_components != image->GetSamplesPerPixel()) {
        jpeg_destroy_decompress(&s->cinfo);
        s->created = false;
        return false;
    }
    const size_t rowBytes = size_t(image->GetWidth()) * size_t(image->GetSamplesPerPixel());
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        const JDIMENSION y = s->cinfo.output_scanline;
        JSAMPROW row = image->GetRow(int32_t(y));
        if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1)
            break;
        if (complement)
            for (size_t i = 0; i < rowBytes; ++i)
                row[i] = JSAMPLE(255 - row[i]);
    }
    jpeg_finish_decompress(&s->cinfo);
    jpeg_destroy_decompress(&s->cinfo);
    s->created = false;
    return true;
}

} // namespace

void jpeg_fork_ref_src(j_decompress_ptr cinfo, VxFile* file)
{
    if (!cinfo->src) {
        auto* src = static_cast<FileSource*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(FileSource)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferSize));
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    src->pub.init_source = fs_init_source;
    src->pub.fill_input_buffer = fs_fill_input_buffer;
    src->pub.skip_input_data = fs_skip_input_data;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = fs_term_source;
    src->file = file;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
}

boolean get_interesting_app13(j_decompress_ptr cinfo)
{
    JpegSession* s = SessionOf(cinfo);
    long remaining = MarkerRemainder(cinfo);
    static const int kSignature[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
    int matched = 0;
    while (remaining > 0 && matched < 6) {
        const int c = NextByte(cinfo);
        --remaining;
        if (c == kSignature[matched])
            ++matched;
        else
            matched = c == '8' ? 1 : 0;
    }
    if (matched < 6 || remaining < 1)
        return (SkipMarkerBytes(cinfo, remaining), TRUE);
    const int nameLength = NextByte(cinfo);
    --remaining;
    // Name, its pad byte, the 4-byte size and the 16 bytes of the resource: a resource cut
    // off by the end of its marker is not believed.
    if (remaining < long(nameLength) + 5 + 16)
        return (SkipMarkerBytes(cinfo, remaining), TRUE);
    SkipMarkerBytes(cinfo, nameLength + 5);
    remaining -= nameLength + 5;
    auto fixed = [&]() {
        const int a = NextByte(cinfo), b = NextByte(cinfo), c = NextByte(cinfo),
                  d = NextByte(cinfo);
        return float(double((a << 8) | b) + double((c << 8) | d) * (1.0 / 65536.0));
    };
    s->resolutionSeen = true;
    s->xResolution = fixed();
    SkipMarkerBytes(cinfo, 4);
    s->yResolution = fixed();
    SkipMarkerBytes(cinfo, 4);
    remaining -= 16;
    SkipMarkerBytes(cinfo, remaining);
    return TRUE;
}

boolean ImageFileReaderJpeg::ReadICCProfile(jpeg_decompress_struct* cinfo)
{
    JpegSession* s = SessionOf(cinfo);
    long remaining = MarkerRemainder(cinfo);
    if (remaining < 15) {
        SkipMarkerBytes(cinfo, remaining);
        return TRUE;
    }
    static const char kIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R',
                                         'O', 'F', 'I', 'L', 'E', '\0'};
    bool match = true;
    for (char expected : kIdentifier)
        if (NextByte(cinfo) != static_cast<unsigned char>(expected))
            match = false;
    remaining -= 12;
    if (!match) {
        SkipMarkerBytes(cinfo, remaining);
        return TRUE;
    }
    SkipMarkerBytes(cinfo, 2);
    remaining -= 2;
    const size_t count = size_t(remaining);
    if (s->profileLength + count > kMaxProfileBytes)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    auto* grown = static_cast<unsigned char*>(std::realloc(s->profile, s->profileLength + count));
    if (!grown)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    s->profile = grown;
    for (size_t i = 0; i < count; ++i)
        s->profile[s->profileLength + i] = static_cast<unsigned char>(NextByte(cinfo));
    s->profileLength += count;
    return TRUE;
}

void ImageFileReaderJpeg::ErrorFunction(jpeg_common_struct* cinfo)
{
    // No C++ exception may cross the library's frames: back to the caller's setjmp, which
    // raises NOT_IMAGE_FILE_ERR once the library is left.
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

ImageFileReaderJpeg::ImageFileReaderJpeg(SeqReaderCreationOptions options, const FileLocation& file,
                                         int imageIndex)
    : ImageFileReader(options, file, imageIndex)
{
    const ParamParser params = FileParams(file);
    if (!file.IsExisting())
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);
    VxFile handle(file);
    if (!handle.Open(VxFile::kReadMode))
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);

    auto session = std::make_unique<JpegSession>();
    const bool ok = ReadHeader(session.get(), &handle);
    try {
        handle.Close();
    } catch (const VxException&) {}
    if (!ok || session->outComponents == 0 || session->width == 0 || session->height == 0)
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);

    if (session->resolutionSeen)
        m_resolution = VxSize<double>(session->xResolution, session->yResolution);
    else if (session->densityUnit == 0 && session->xDensity == 1 && session->yDensity == 1)
        m_resolution = VxSize<double>(72.0, 72.0);
    else
        // Dots per centimetre and other aspect pairs are taken as they stand.
        m_resolution = VxSize<double>(session->xDensity, session->yDensity);

    switch (session->outColorSpace) {
    case JCS_GRAYSCALE:
        m_model = ImageModel(ImageModel::kGray, ImageModel::kNoAlpha);
        break;
    case JCS_RGB:
        m_model = ImageModel::ms_RGB;
        break;
    default:
        m_model = ImageModel::ms_CMYK;
        break;
    }
    if (session->profileLength > 0) {
        VxColorProfile profile(session->profile, long(session->profileLength));
        std::free(session->profile);
        session->profile = nullptr;
        session->profileLength = 0;
        // A profile of another colour space than the decoded samples would make the model's
        // rows wider or narrower than the decoded ones: it is dropped.
        if (profile.IsValid() && profile.GetColorSpace() == m_model.GetColorSpace()) {
            const boost::shared_ptr<VxColorProfile> shared =
                VxColorProfileManager::GetInstance()->AddProfile(profile);
            if (shared)
                m_model.SetColorProfile(shared);
        }
    }

    m_frameCount = 1;
    if (m_quarterTurns & 1)
        m_imageRect = VxRect<long>(0, 0, long(session->height), long(session->width));
    else
        m_imageRect = VxRect<long>(0, 0, long(session->width), long(session->height));
}

ImageFileReaderJpeg::~ImageFileReaderJpeg() = default;

SeqReaderOutput* ImageFileReaderJpeg::CreateCoverContext(SeqReaderOutput* target)
{
    return CoverForVxImageRendering(target);
}

bool ImageFileReaderJpeg::RenderFrame(long frame, SeqReaderOutput* target,
                                      Transformation& transformation, VxRect<long>& destination)
{
    const ParamParser params = FileParams(m_file);
    if (frame != 0 || !target)
        return false;
    auto* imageTarget = dynamic_cast<SeqReaderVxImageOutput*>(target);
    if (!imageTarget || !imageTarget->GetImage())
        return false;

    try {
        VxFile handle(m_file);
        if (!handle.Open(VxFile::kReadMode))
            throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);
        const long w = m_imageRect.right - m_imageRect.left;
        const long h = m_imageRect.bottom - m_imageRect.top;
        const long W = (m_quarterTurns & 1) ? h : w;
        const long H = (m_quarterTurns & 1) ? w : h;
        VxImage picture(VxSize<long>(W, H), m_model, 4);

        auto session = std::make_unique<JpegSession>();
        const bool ok = DecodeRows(session.get(), &handle, &picture,
                                   m_model.GetColorSpace() == ImageModel::kCMYK);
        try {
            handle.Close();
        } catch (const VxException&) {}
        if (!ok)
            throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
        picture.FillPadding(true);

        VxMatrix3x3 matrix = transformation.GetMatrix();
        if (m_quarterTurns & 2) {
            matrix.Scale(-1.0, -1.0, true);
            matrix.Translate(-double(w - 1), -double(h - 1), true);
        }
        if (m_quarterTurns & 1) {
            matrix.Translate(double(w) - 1.0, 0.0, true);
            matrix.RotateDeg(-90.0, true);
        }
        picture.TransformTo(imageTarget->GetImage(), matrix, destination, m_halvingLimit,
                            m_nearestPixel, m_overwrite);
    } catch (const VxException& e) {
        if (e.GetMessageId() == OUT_OF_MEM_ERR)
            throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR);
        throw;
    }
    m_frameDrawn = true;
    return true;
}
