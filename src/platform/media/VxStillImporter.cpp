#include "platform/media/VxStillImporter.h"

#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t LittleEndian32(const unsigned char* p)
{
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Metadata chunks are small; a larger one is not read.
constexpr uint32_t kMaxMetadataChunk = 1 << 20;

// The orientation tag of the first image directory of EXIF data; 1 when absent or unusable.
int32_t ExifOrientation(const std::vector<unsigned char>& exif)
{
    const unsigned char* d = exif.data();
    size_t n = exif.size();
    if (n >= 6 && std::memcmp(d, "Exif\0\0", 6) == 0) {
        d += 6;
        n -= 6;
    }
    if (n < 8)
        return 1;
    const bool little = d[0] == 'I' && d[1] == 'I';
    if (!little && !(d[0] == 'M' && d[1] == 'M'))
        return 1;
    auto u16 = [&](size_t o) -> uint32_t {
        return little ? uint32_t(d[o] | (d[o + 1] << 8)) : uint32_t((d[o] << 8) | d[o + 1]);
    };
    auto u32 = [&](size_t o) -> uint32_t {
        return little ? LittleEndian32(d + o) : BigEndian32(d + o);
    };
    if (u16(2) != 42)
        return 1;
    const uint64_t directory = u32(4);
    if (directory + 2 > n)
        return 1;
    const uint32_t entries = u16(size_t(directory));
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t e = directory + 2 + 12 * uint64_t(i);
        if (e + 12 > n)
            break;
        if (u16(size_t(e)) == 0x0112 && u16(size_t(e) + 2) == 3) {
            const uint32_t v = u16(size_t(e) + 8);
            return v >= 1 && v <= 8 ? int32_t(v) : 1;
        }
    }
    return 1;
}

struct FileFacts
{
    double xResolution = 0.0, yResolution = 0.0;
    int32_t orientation = 1;
    int32_t storedBitsPerPixel = 0;
    // PNG: whether the colour comes from an ICC profile or the sRGB mark, which the image
    // readers hand on as they are.
    bool pngColourManaged = false;
    double gamma = 0.0;
    bool hasChromaticities = false;
    double chromaticities[8] = {};
};

// Qt takes file names as text, and a path whose bytes are not UTF-8 would not survive the
// trip: the file is opened here and handed over as a device, its extension as the format hint.
bool OpenPictureDevice(const std::string& path, QFile& file)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QByteArray FormatHint(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return QByteArray();
    return QByteArray::fromStdString(path.substr(dot + 1)).toLower();
}

// The picture's own bytes say what it is; the name's extension counts only where they say
// nothing (a PNG named ".jpg" is still a PNG).
QByteArray PictureFormat(QFile& file, const std::string& path)
{
    const QByteArray byContent = QImageReader::imageFormat(&file);
    file.seek(0);
    return byContent.isEmpty() ? FormatHint(path) : byContent;
}

bool ReadAt(std::ifstream& in, int64_t offset, unsigned char* data, int64_t n)
{
    in.clear();
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(data), n);
    return in.gcount() == n;
}

void ReadPngFacts(std::ifstream& in, int64_t fileSize, FileFacts& facts)
{
    unsigned char ihdr[13];
    if (ReadAt(in, 16, ihdr, 13)) {
        static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
        const int type = ihdr[9] <= 6 ? ihdr[9] : 1;
        facts.storedBitsPerPixel = std::max(1, channels[type] * ihdr[8]);
    }
    bool haveGamma = false;
    int64_t offset = 8;
    while (offset + 8 <= fileSize) {
        unsigned char head[8];
        if (!ReadAt(in, offset, head, 8))
            return;
        const uint32_t length = BigEndian32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        const int64_t data = offset + 8;
        if (type == "IEND" || length > uint32_t(INT_MAX))
            return;
        std::vector<unsigned char> bytes;
        if ((type == "pHYs" || type == "eXIf" || type == "gAMA" || type == "cHRM") &&
            length <= kMaxMetadataChunk) {
            bytes.resize(length);
            if (!ReadAt(in, data, bytes.data(), length))
                return;
        }
        if (type == "pHYs" && length == 9 && bytes[8] == 1) {
            facts.xResolution = BigEndian32(bytes.data()) * 0.0254;
            facts.yResolution = BigEndian32(bytes.data() + 4) * 0.0254;
        } else if (type == "eXIf") {
            facts.orientation = ExifOrientation(bytes);
        } else if (type == "iCCP" || type == "sRGB") {
            facts.pngColourManaged = true;
        } else if (type == "gAMA" && length == 4 && !haveGamma) {
            haveGamma = true;
            facts.gamma = BigEndian32(bytes.data()) / 100000.0;
        } else if (type == "cHRM" && length == 32 && !facts.hasChromaticities) {
            facts.hasChromaticities = true;
            for (int i = 0; i < 8; ++i)
                facts.chromaticities[i] = BigEndian32(bytes.data() + 4 * i) / 100000.0;
        }
        offset = data + int64_t(length) + 4;
    }
}

void ReadBmpFacts(std::ifstream& in, FileFacts& facts)
{
    unsigned char header[46];
    // Pixels per metre of the BITMAPINFOHEADER and its successors; 0 says nothing.
    if (!ReadAt(in, 0, header, 46) || LittleEndian32(header + 14) < 40)
        return;
    const int32_t x = int32_t(LittleEndian32(header + 38));
    const int32_t y = int32_t(LittleEndian32(header + 42));
    if (x > 0 && y > 0) {
        facts.xResolution = x * 0.0254;
        facts.yResolution = y * 0.0254;
    }
}

void ReadWebpFacts(std::ifstream& in, int64_t fileSize, FileFacts& facts)
{
    int64_t offset = 12;
    while (offset + 8 <= fileSize) {
        unsigned char head[8];
        if (!ReadAt(in, offset, head, 8))
            return;
        const uint32_t length = LittleEndian32(head + 4);
        if (std::memcmp(head, "EXIF", 4) == 0 && length <= kMaxMetadataChunk) {
            std::vector<unsigned char> exif(length);
            if (ReadAt(in, offset + 8, exif.data(), length))
                facts.orientation = ExifOrientation(exif);
            return;
        }
        offset += 8 + int64_t(length) + (length & 1);
    }
}

// The most pixels one byte of a file of the format can yield, from the best case of its
// compression; 0 when unknown.
double PixelsPerByte(const std::string& format, int32_t storedBitsPerPixel)
{
    if (format == "png")
        return 1032.0 * 8.0 / std::max(storedBitsPerPixel, 1);
    if (format == "gif")
        return 2731.0; // a 12-bit LZW code stands for at most 4096 pixels
    if (format == "bmp" || format == "tga")
        return 128.0; // run lengths of at most 255 pixels in two bytes
    if (format == "pbm" || format == "pgm" || format == "ppm" || format == "xbm" || format == "xpm")
        return 8.0;
    if (format == "ico" || format == "cur")
        return 1032.0 * 8.0;
    if (format == "webp")
        return 16384.0;
    return 0.0;
}

// Turns stored pixels upright: out(u, v) takes in(x, y) as the orientation says.
QImage Upright(const QImage& stored, int32_t orientation)
{
    if (orientation <= 1 || orientation > 8)
        return stored;
    const int w = stored.width(), h = stored.height();
    const bool swap = orientation >= 5;
    QImage out(swap ? h : w, swap ? w : h, stored.format());
    if (out.isNull())
        return out;
    const int bpp = stored.depth() / 8;
    for (int v = 0; v < out.height(); ++v) {
        unsigned char* row = out.scanLine(v);
        for (int u = 0; u < out.width(); ++u) {
            int x = u, y = v;
            switch (orientation) {
            case 2:
                x = w - 1 - u;
                break;
            case 3:
                x = w - 1 - u;
                y = h - 1 - v;
                break;
            case 4:
                y = h - 1 - v;
                break;
            case 5:
                x = v;
                y = u;
                break;
            case 6:
                x = v;
                y = h - 1 - u;
                break;
            case 7:
                x = w - 1 - v;
                y = h - 1 - u;
                break;
            default: // 8
                x = w - 1 - v;
                y = u;
                break;
            }
            std::memcpy(row + ptrdiff_t(u) * bpp, stored.constScanLine(y) + ptrdiff_t(x) * bpp,
                        size_t(bpp));
        }
    }
    return out;
}

} // namespace

struct VxStillImporter::Decoded
{
    QImage image;
};

std::unique_ptr<VxStillImporter> VxStillImporter::Open(const std::string& utf8Path, int imageIndex)
{
    if (imageIndex < 0)
        return nullptr;
    QFile file;
    if (!OpenPictureDevice(utf8Path, file))
        return nullptr;
    QImageReader reader(&file, PictureFormat(file, utf8Path));
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return nullptr;
    if (imageIndex > 0 && !reader.jumpToImage(imageIndex))
        return nullptr;

    std::unique_ptr<VxStillImporter> importer(new VxStillImporter);
    importer->m_path = utf8Path;
    importer->m_imageIndex = imageIndex;
    importer->m_format = reader.format().toLower().toStdString();

    std::ifstream in(utf8Path, std::ios::binary);
    in.seekg(0, std::ios::end);
    importer->m_fileSize = std::max<int64_t>(int64_t(in.tellg()), 0);
    FileFacts facts;
    if (importer->m_format == "png")
        ReadPngFacts(in, importer->m_fileSize, facts);
    else if (importer->m_format == "bmp")
        ReadBmpFacts(in, facts);
    else if (importer->m_format == "webp")
        ReadWebpFacts(in, importer->m_fileSize, facts);
    importer->m_storedBitsPerPixel = facts.storedBitsPerPixel;

    VxStillInfo& info = importer->m_info;
    info.xResolution = facts.xResolution;
    info.yResolution = facts.yResolution;
    info.orientation = facts.orientation;
    if (!facts.pngColourManaged) {
        info.gamma = facts.gamma;
        info.hasChromaticities = facts.hasChromaticities;
        std::copy(facts.chromaticities, facts.chromaticities + 8, info.chromaticities);
    }
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        info.width = size.width();
        info.height = size.height();
    } else {
        // A reader that cannot tell the size without decoding: the picture is decoded now,
        // within the readers' own allocation limit, and only once.
        if (!importer->Decode(int64_t(QImageReader::allocationLimit()) << 20))
            return nullptr;
        return importer;
    }
    if (info.orientation >= 5)
        std::swap(info.width, info.height);
    return importer;
}

VxStillImporter::~VxStillImporter() = default;

bool VxStillImporter::CouldFill() const
{
    const double perByte = PixelsPerByte(m_format, m_storedBitsPerPixel);
    if (perByte <= 0.0)
        return true;
    // A little room for the smallest files, whose headers outweigh their pixels.
    return double(m_info.width) * double(m_info.height) <= perByte * double(m_fileSize) + 4096.0;
}

bool VxStillImporter::Decode(int64_t maxBytes)
{
    if (m_decoded)
        return true;
    QFile file;
    if (!OpenPictureDevice(m_path, file))
        return false;
    QImageReader reader(&file, QByteArray::fromStdString(m_format));
    reader.setAutoTransform(false);
    if (m_imageIndex > 0 && !reader.jumpToImage(m_imageIndex))
        return false;
    // The readers refuse pictures above their own limit (128 MiB by default); ours is the
    // largest-picture setting, which the caller hands in.
    const int64_t megabytes =
        std::min<int64_t>((std::max<int64_t>(maxBytes, 0) >> 20) + 1, INT_MAX);
    QImageReader::setAllocationLimit(int(megabytes));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return false;

    const bool alpha = image.hasAlphaChannel();
    const QColorSpace space = image.colorSpace();
    image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    image = Upright(image, m_info.orientation);
    if (image.isNull())
        return false;
    if (m_info.width != 0 && (image.width() != m_info.width || image.height() != m_info.height))
        return false;
    m_info.width = image.width();
    m_info.height = image.height();
    m_info.depth = alpha ? 32 : 24;
    // A PNG's gamma and chromaticities are handed on as they are, not as the readers' guess
    // at a profile for them.
    if (space.isValid() && m_info.gamma == 0.0 && !m_info.hasChromaticities) {
        const QByteArray icc = space.iccProfile();
        m_info.iccProfile.assign(reinterpret_cast<const unsigned char*>(icc.constData()),
                                 reinterpret_cast<const unsigned char*>(icc.constData()) +
                                     icc.size());
    }
    m_decoded = std::make_unique<Decoded>();
    m_decoded->image = std::move(image);
    return true;
}

bool VxStillImporter::ReadPixels(unsigned char* rows, int64_t stride) const
{
    if (!m_decoded)
        return false;
    const QImage& image = m_decoded->image;
    const size_t rowBytes = size_t(m_info.width) * size_t(m_info.depth / 8);
    for (int32_t y = 0; y < m_info.height; ++y)
        std::memcpy(rows + y * stride, image.constScanLine(y), rowBytes);
    return true;
}

bool VxMediaLibrariesAvailable()
{
    // Built against one major version of each library: another one loaded at run time would
    // not match the structures compiled in.
    if (AV_VERSION_MAJOR(avformat_version()) != LIBAVFORMAT_VERSION_MAJOR ||
        AV_VERSION_MAJOR(avcodec_version()) != LIBAVCODEC_VERSION_MAJOR)
        return false;
    void* opaque = nullptr;
    if (!av_demuxer_iterate(&opaque))
        return false;
    return !QImageReader::supportedImageFormats().isEmpty();
}
