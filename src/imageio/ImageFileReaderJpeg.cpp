#include "imageio/ImageFileReaderJpeg.h"

#include "foundation/VxException.h"
#include "foundation/VxFile.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"
#include "imageio/VxOrientation.h"

#include <algorithm>
#include <cmath>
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
    // Bytes taken from the file so far.
    int64_t totalRead;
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
    int orientation = 1;
    // What the scans must describe, and the bytes left for them after the header.
    int64_t blocks = 0;
    bool progressive = false;
    bool arithmetic = false;
    int64_t headerBytes = 0;
    // The decoder warned: the data ended early or was corrupt, and it made up what it lacked.
    bool damaged = false;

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
    src->totalRead += n;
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

// The orientation (tag 0x0112 of the first directory) of an APP1 "Exif" payload; 1 when the
// payload holds none or is malformed.
int ExifOrientation(const JOCTET* data, size_t length)
{
    if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const JOCTET* tiff = data + 6;
    const size_t size = length - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8
                      : uint32_t(tiff[at]) << 8 | uint32_t(tiff[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const uint32_t directory = u32(4);
    if (directory > size - 2)
        return 1;
    const uint32_t entries = u16(directory);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = size_t(directory) + 2 + size_t(i) * 12;
        if (entry + 12 > size)
            break;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3 && u32(entry + 4) >= 1)
            return VxNormaliseOrientation(int(u16(entry + 8)));
    }
    return 1;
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
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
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
    for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data) {
            s->orientation = ExifOrientation(m->data, m->data_length);
            if (s->orientation != 1)
                break;
        }
    // The header has laid out the components in blocks of 8 × 8 samples.
    for (int c = 0; c < s->cinfo.num_components; ++c)
        s->blocks += int64_t(s->cinfo.comp_info[c].width_in_blocks) *
                     int64_t(s->cinfo.comp_info[c].height_in_blocks);
    s->progressive = s->cinfo.progressive_mode != FALSE;
    s->arithmetic = s->cinfo.arith_code != FALSE;
    s->headerBytes = reinterpret_cast<FileSource*>(s->cinfo.src)->totalRead -
                     int64_t(s->cinfo.src->bytes_in_buffer);
    jpeg_destroy_decompress(&s->cinfo);
    s->created = false;
    return true;
}

// Where decoded rows go: rows region.top − dy to region.bottom − dy − 1 of the picture, each
// placed dx pixels into its row of the image, only the columns region.left to region.right − 1
// kept. The region lies inside both the image and the moved picture.
struct RowPlan
{
    VxImage* image = nullptr;
    long dx = 0;
    long dy = 0;
    VxRect<long> region;
    bool complement = false;
    // One decoded row, for rows that are skipped or kept only in part.
    unsigned char* rowBuffer = nullptr;
};

void Complement(unsigned char* p, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        p[i] = JSAMPLE(255 - p[i]);
}

// Decodes the rows of the plan. False when the library failed or the stream disagrees with
// the header read at opening (its size or its samples per pixel).
bool DecodeRows(JpegSession* s, VxFile* file, const RowPlan& plan, long width, long height,
                int components)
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
    if (s->cinfo.output_width != JDIMENSION(width) ||
        s->cinfo.output_height != JDIMENSION(height) || s->cinfo.output_components != components) {
        jpeg_destroy_decompress(&s->cinfo);
        s->created = false;
        return false;
    }
    const size_t rowBytes = size_t(width) * size_t(components);
    const JDIMENSION first = JDIMENSION(plan.region.top - plan.dy);
    const JDIMENSION end = JDIMENSION(plan.region.bottom - plan.dy);
    const bool wholeRows = plan.region.left == plan.dx && plan.region.right == plan.dx + width;
    const size_t keepOffset = size_t(plan.region.left - plan.dx) * size_t(components);
    const size_t keepBytes = size_t(plan.region.right - plan.region.left) * size_t(components);
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (s->cinfo.output_scanline < end) {
        const JDIMENSION y = s->cinfo.output_scanline;
        if (y < first || !wholeRows) {
            JSAMPROW row = plan.rowBuffer;
            if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1)
                break;
            if (y < first)
                continue;
            unsigned char* dst = plan.image->GetRow(int32_t(long(y) + plan.dy)) +
                                 size_t(plan.region.left) * size_t(components);
            std::memcpy(dst, plan.rowBuffer + keepOffset, keepBytes);
            if (plan.complement)
                Complement(dst, keepBytes);
            continue;
        }
        const int batch = int(std::min<JDIMENSION>(kBatch, end - y));
        for (int i = 0; i < batch; ++i)
            rows[i] = plan.image->GetRow(int32_t(long(y) + i + plan.dy)) +
                      size_t(plan.dx) * size_t(components);
        const JDIMENSION got = jpeg_read_scanlines(&s->cinfo, rows, JDIMENSION(batch));
        if (got == 0)
            break;
        if (plan.complement)
            for (JDIMENSION i = 0; i < got; ++i)
                Complement(rows[i], rowBytes);
    }
    // Rows below the region are not decoded at all.
    if (s->cinfo.output_scanline < s->cinfo.output_height)
        jpeg_abort_decompress(&s->cinfo);
    else
        jpeg_finish_decompress(&s->cinfo);
    s->damaged = s->error.pub.num_warnings > 0;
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
    src->totalRead = 0;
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
    const int64_t fileLength = handle.GetLength();
    try {
        handle.Close();
    } catch (const VxException&) {}
    if (!ok || session->outComponents == 0 || session->width == 0 || session->height == 0)
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
    VxCheckPictureSize(session->width, session->height, file);
    // Every Huffman-coded block costs at least two bits in a sequential scan (its DC code and
    // the end of its AC codes) and one in the first scan of a progressive file. A file too
    // short for that is a header claiming a picture its data cannot hold: it is refused
    // before anyone allocates that picture. Arithmetic coding has no such floor.
    if (!session->arithmetic) {
        const int64_t bitsPerBlock = session->progressive ? 1 : 2;
        const int64_t scanBytes = std::max<int64_t>(fileLength - session->headerBytes, 0);
        if (scanBytes * 8 < session->blocks * bitsPerBlock)
            throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
    }

    if (session->resolutionSeen)
        m_resolution = VxSize<double>(session->xResolution, session->yResolution);
    else if (session->densityUnit == 1)
        m_resolution = VxSize<double>(session->xDensity, session->yDensity);
    else if (session->densityUnit == 2)
        m_resolution = VxSize<double>(session->xDensity * 2.54, session->yDensity * 2.54);
    else
        // No unit: the densities give only the pixels' aspect, not a resolution.
        m_resolution = VxSize<double>(0.0, 0.0);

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

    m_fileWidth = long(session->width);
    m_fileHeight = long(session->height);
    m_orientation = session->orientation;
    long width = m_fileWidth, height = m_fileHeight;
    // From here on the picture is the upright one.
    if (VxOrientationSwapsAxes(m_orientation)) {
        std::swap(width, height);
        std::swap(m_resolution.width, m_resolution.height);
    }
    m_frameCount = 1;
    if (m_quarterTurns & 1)
        m_imageRect = VxRect<long>(0, 0, height, width);
    else
        m_imageRect = VxRect<long>(0, 0, width, height);
}

ImageFileReaderJpeg::~ImageFileReaderJpeg() = default;

SeqReaderOutput* ImageFileReaderJpeg::CreateCoverContext(SeqReaderOutput* target)
{
    return CoverForVxImageRendering(target);
}

bool ImageFileReaderJpeg::WritesWholeImage(const Transformation& transformation,
                                           const ImageModel& targetModel) const
{
    long dx = 0, dy = 0;
    return m_directRowsAllowed && m_orientation == 1 && m_quarterTurns == 0 &&
           targetModel == m_model && WholeMove(transformation.GetMatrix(), &dx, &dy) && dx == 0 &&
           dy == 0;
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
    VxImage* targetImage = imageTarget->GetImage();
    m_lastFrameDamaged = false;

    try {
        VxFile handle(m_file);
        if (!handle.Open(VxFile::kReadMode))
            throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, params);
        const long W = m_fileWidth;
        const long H = m_fileHeight;
        const int components = m_model.GetWidthInBytes(1);
        const bool cmyk = m_model.GetColorSpace() == ImageModel::kCMYK;
        std::vector<unsigned char> rowBuffer(size_t(W) * size_t(components));
        auto decode = [&](const RowPlan& plan) {
            auto session = std::make_unique<JpegSession>();
            const bool ok = DecodeRows(session.get(), &handle, plan, W, H, components);
            try {
                handle.Close();
            } catch (const VxException&) {}
            if (!ok)
                throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
            m_lastFrameDamaged = session->damaged;
        };

        const VxMatrix3x3 base = transformation.GetMatrix();
        long dx = 0, dy = 0;
        VxRect<long> region;
        const bool direct =
            m_directRowsAllowed && m_orientation == 1 && m_quarterTurns == 0 &&
            targetImage->GetModel() == m_model && WholeMove(base, &dx, &dy) &&
            region.Intersect(destination,
                             VxRect<long>(0, 0, targetImage->GetWidth(), targetImage->GetHeight()));
        if (direct && (region.left >= region.right || region.top >= region.bottom)) {
            m_frameDrawn = true;
            return true;
        }
        // Where the region reaches past the picture the resampler decides what is drawn.
        if (direct && region.left >= dx && region.top >= dy && region.right <= dx + W &&
            region.bottom <= dy + H) {
            RowPlan plan;
            plan.image = targetImage;
            plan.dx = dx;
            plan.dy = dy;
            plan.region = region;
            plan.complement = cmyk;
            plan.rowBuffer = rowBuffer.data();
            decode(plan);
        } else {
            VxImage picture(VxSize<long>(W, H), m_model, 4);
            RowPlan plan;
            plan.image = &picture;
            plan.region = VxRect<long>(0, 0, W, H);
            plan.complement = cmyk;
            plan.rowBuffer = rowBuffer.data();
            decode(plan);
            picture.FillPadding(true);

            const long w = m_imageRect.right - m_imageRect.left;
            const long h = m_imageRect.bottom - m_imageRect.top;
            VxMatrix3x3 matrix = base;
            if (m_quarterTurns & 2) {
                matrix.Scale(-1.0, -1.0, true);
                matrix.Translate(-double(w - 1), -double(h - 1), true);
            }
            if (m_quarterTurns & 1) {
                matrix.Translate(double(w) - 1.0, 0.0, true);
                matrix.RotateDeg(-90.0, true);
            }
            VxComposeOrientation(matrix, m_orientation, W, H);
            picture.TransformTo(targetImage, matrix, destination, m_halvingLimit, m_nearestPixel,
                                m_overwrite);
        }
    } catch (const VxException& e) {
        if (e.GetMessageId() == OUT_OF_MEM_ERR)
            throw ErrorException(VX_LOC, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR, FileParams(m_file));
        throw;
    }
    m_frameDrawn = true;
    return true;
}
