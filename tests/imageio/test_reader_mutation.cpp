// Thousands of seeded mutations of small TIFF, JPEG, PSD, PNG and BMP files go through the
// readers: each one either opens and renders or is refused with a VxException. Run under the
// sanitizers, this catches reads and writes outside buffers on hostile input.

#include "JpegTestWriter.h"
#include "PsdTestBuilder.h"

#include <QBuffer>
#include <QImage>

#include <random>

#include <tiffio.h>
#include <zlib.h>

using namespace readertest;

namespace {

// libtiff writes by path here, so the strips go to disk, the file is closed and then read back
// whole. A failed open gives empty bytes, which the test asserts against before it mutates
// anything.
Bytes SmallTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Eight rows at two a strip make four strips, so the strip offsets and byte counts are arrays
    // that a mutation can damage apart from the directory.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    uint8_t row[24];
    for (uint32_t y = 0; y < 8; ++y) {
        for (int i = 0; i < 24; ++i)
            row[i] = uint8_t(y * 24 + i);
        TIFFWriteScanline(tif, row, y, 0);
    }
    // Closing writes the directory, so the file is complete only after this and must not be read
    // back earlier.
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Encode(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(data.begin(), data.end());
}

// A PNG carrying every chunk the importer reads itself: resolution, EXIF orientation, gamma
// and chromaticities.
Bytes SmallPng()
{
    QImage image(6, 4, QImage::Format_RGBA8888);
    image.fill(QColor(10, 20, 30, 128));
    const Bytes png = Encode(image, "PNG");
    // A big-endian TIFF block with its directory at offset 8 and one entry: tag 0x0112, type 3
    // (16-bit), count 1, value 6. The value sits at the left of its four-byte field, hence the
    // zero half after it.
    Bytes exif;
    PutText(exif, "MM");
    Put16(exif, 42);
    Put32(exif, 8);
    Put16(exif, 1);
    Put16(exif, 0x0112);
    Put16(exif, 3);
    Put32(exif, 1);
    Put16(exif, 6);
    Put16(exif, 0);
    Put32(exif, 0);
    Bytes gamma, chromaticities;
    Put32(gamma, 45455);
    for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        Put32(chromaticities, v);
    // The first 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 length, 4 type, 13
    // data, 4 CRC. The extra chunks go straight after it because gAMA and cHRM must come before
    // the image data.
    Bytes out(png.begin(), png.begin() + 33);
    Append(out, PngChunk("eXIf", exif));
    Append(out, PngChunk("gAMA", gamma));
    Append(out, PngChunk("cHRM", chromaticities));
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

void Mutate(Bytes& bytes, std::mt19937& rng)
{
    const int edits = 1 + int(rng() % 4);
    // A cut at position 0 leaves nothing, and positions are taken modulo the current size, so an
    // empty file has to end the loop.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 6) {
        case 0:
            bytes[at] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            bytes[at] = 0xFF;
            break;
        case 2:
            bytes[at] = 0;
            break;
        case 3:
            bytes[at] = uint8_t(rng());
            break;
        case 4:
            bytes.resize(at);
            break;
        default:
            // Everything behind the inserted byte moves by one, so offsets and lengths stored in
            // the file no longer match.
            bytes.insert(bytes.begin() + long(at), uint8_t(rng()));
            break;
        }
    }
}

} // namespace

TEST(ReaderMutation, MutatedFilesOpenOrAreRefused)
{
    TempFolder folder;
    struct Format
    {
        const char* name;
        IMAGE_READERS_TYPES kind;
        Bytes bytes;
    };
    JpegSpec jpeg;
    jpeg.markers = {{JPEG_APP0 + 13, PhotoshopResolution(0x012C0000, 0x012C0000)},
                    {JPEG_APP0 + 2, IccChunk(1, 1, Bytes(40, 7))}};
    const std::vector<Format> formats = {
        {"m.tif", kReaderTiff, SmallTiff(folder.Path("base.tif"))},
        {"m.jpg", kReaderJpeg, WriteJpeg(jpeg)},
        {"m.psd", kReaderPsd, TwoLayerPsd()},
        {"m.png", kReaderImporter, SmallPng()},
        {"m.bmp", kReaderImporter, Encode(QImage(7, 3, QImage::Format_RGB888), "BMP")},
    };
    // The fixed seed repeats the same files on each run. One generator serves the formats in turn,
    // so changing their order or the round count changes the mutations of the later ones.
    std::mt19937 rng(20261214);
    int opened = 0, refused = 0;
    for (const Format& format : formats) {
        ASSERT_FALSE(format.bytes.empty()) << format.name;
        for (int i = 0; i < 1200; ++i) {
            Bytes bytes = format.bytes;
            Mutate(bytes, rng);
            const FileLocation file = folder.Write(format.name, bytes);
            try {
                IMAGE_READERS_TYPES kind = format.kind;
                std::unique_ptr<ImageFileReader> reader(
                    ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0, &kind));
                // A file counted here is counted as refused too if choosing one of its images
                // throws afterwards.
                ++opened;
                const int images = std::min(reader->GetNumberOfImages(), 4);
                for (int n = 0; n < images; ++n) {
                    reader->SetImageNum(n);
                    const VxRect<long>& r = reader->GetImageRect();
                    // A header may claim a picture far bigger than the file: memory, not
                    // safety, is what a render of it would test.
                    if (int64_t(r.right - r.left) * (r.bottom - r.top) > 1 << 20)
                        continue;
                    try {
                        ReadWhole(*reader);
                    } catch (const VxException&) {}
                }
            } catch (const VxException&) {
                ++refused;
            }
        }
    }
    // Without both checks, readers that refuse everything or accept everything would pass.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}
