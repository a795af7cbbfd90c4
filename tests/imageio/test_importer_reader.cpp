/*
 * Writes small pictures to a temporary folder, some with their bytes edited by hand, reads them
 * back through ImageFileReaderGI or CreateBestReader, and checks pixels, colour model, resolution
 * and error ids. Encode makes file bytes in memory, EditPng reworks them, and m_folder stores them
 * and hands out the FileLocation a reader opens. ReadWhole then delivers the picture, while
 * QtDecode gives a second decode of the same bytes to compare with. Opening a reader already
 * decodes the picture, so a missing or broken file has to fail in the constructor. The last test
 * covers starting and stopping through QtInit and QtClose instead.
 */
#include "AllocationPeak.h"
#include "ReaderTestSupport.h"
#include "RefusalSupport.h"

#include "image/VxColorProfile.h"
#include "image/VxImageLimits.h"
#include "imageio/ImageFileReaderGI.h"
#include "imageio/QtInit.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QImage>
#include <QImageReader>

#include <zlib.h>

using namespace readertest;

namespace {

// A failed save is recorded as a test failure but does not stop the caller, which then gets
// whatever bytes were written. The default quality of -1 leaves the choice to the format's own
// writer.
Bytes Encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return Bytes(data.begin(), data.end());
}

// Qt's own decode of the bytes, in the reader's pixel layout and as stored (not turned).
QImage QtDecode(const Bytes& bytes, bool alpha)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // Converting to the reader's layout lets callers compare bytes directly. QImage pads its rows
    // to a multiple of 4 bytes, so callers must step by constScanLine and not by width times 3.
    return reader.read().convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

// The PNG without chunks of the given type, with extra chunks right after its header.
Bytes EditPng(const Bytes& png, const std::string& drop, const Bytes& insert = {})
{
    // Built in one buffer of its final capacity (GCC 12 misreads growth from a fixed prefix).
    Bytes out;
    out.reserve(png.size() + insert.size());
    // The first 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 bytes of length, 4
    // of type, 13 of data and 4 of checksum. IHDR must stay first, so inserted chunks go after it.
    // The input must be at least this long.
    out.insert(out.end(), png.begin(), png.begin() + 33);
    out.insert(out.end(), insert.begin(), insert.end());
    // Each chunk takes 12 bytes besides its data, so the walk ends once no complete empty chunk
    // could follow. A pHYs chunk, with 9 data bytes, moves the position on by 21.
    for (size_t at = 33; at + 12 <= png.size();) {
        const size_t length = (size_t(png[at]) << 24) | (size_t(png[at + 1]) << 16) |
                              (size_t(png[at + 2]) << 8) | png[at + 3];
        // The type is the four characters after the length. Kept chunks are copied with their old
        // checksums, which stay valid because a checksum covers only its own chunk's type and
        // data.
        if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) != drop)
            out.insert(out.end(), png.begin() + long(at), png.begin() + long(at + 12 + length));
        at += 12 + length;
    }
    return out;
}

// A GIF of one white pixel.
const Bytes kGif = {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0,   0,
                    0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1,    0,    0x3B};

// EXIF data (big-endian) holding only an orientation.
Bytes ExifOrientation(uint16_t orientation)
{
    // Builds a TIFF header whose directory starts at offset 8, right behind the header itself. The
    // directory has one entry, tag 0x0112 with type 3 (a 16-bit number) and count 1, and ends with
    // a zero offset, meaning that no further directory follows.
    Bytes b;
    PutText(b, "MM");
    Put16(b, 42);
    Put32(b, 8);
    Put16(b, 1);
    Put16(b, 0x0112);
    Put16(b, 3);
    Put32(b, 1);
    // The entry's value field is 4 bytes wide and a 16-bit value sits at its front, so the two
    // zero bytes of padding have to come after the orientation.
    Put16(b, orientation);
    Put16(b, 0);
    Put32(b, 0);
    return b;
}

// Test framework fixtures are built anew for each test, so every test has its own TempFolder
// object and file names need to differ only within a test, where a reused name replaces the
// earlier file.
class ImporterTest : public ::testing::Test
{
protected:
    // Path and Location must name the same file, since the picture is saved through one and opened
    // through the other. The location is returned even if the save failed.
    FileLocation SavePng(const std::string& name, const QImage& image)
    {
        EXPECT_TRUE(image.save(QString::fromStdString(m_folder.Path(name)), "PNG"));
        return m_folder.Location(name);
    }
    TempFolder m_folder;
};

} // namespace

TEST_F(ImporterTest, PngWithAlphaProfileAndResolution)
{
    QImage image(5, 3, QImage::Format_RGBA8888);
    image.fill(QColor(10, 20, 30, 40));
    image.setPixelColor(4, 2, QColor(200, 100, 50, 255));
    image.setDotsPerMeterX(11811); // 300 per inch
    image.setDotsPerMeterY(5906);  // 150 per inch
    image.setColorSpace(QColorSpace::SRgb);
    const FileLocation file = SavePng("alpha.png", image);

    // Starts at a value the test does not expect, so the check below passes only if
    // CreateBestReader stored its choice.
    IMAGE_READERS_TYPES kind = kReaderNotRecognised;
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0, &kind));
    EXPECT_EQ(kind, kReaderImporter);
    EXPECT_EQ(reader->GetImageRect(), VxRect<long>(0, 0, 5, 3));
    // PNG stores whole dots per metre, so the inch values come back slightly off: 11811 × 0.0254 =
    // 299.9994 and 5906 × 0.0254 = 150.0124. The two axes differ so that a swap would show.
    EXPECT_NEAR(reader->GetResolution().width, 300.0, 0.1);
    EXPECT_NEAR(reader->GetResolution().height, 150.0, 0.1);
    const ImageModel model = reader->GetModel(0);
    EXPECT_EQ(model.GetColorSpace(), ImageModel::kRGB);
    EXPECT_EQ(model.GetAlphaType(), ImageModel::kAlphaLast);
    ASSERT_TRUE(model.GetColorProfile());
    EXPECT_EQ(model.GetColorProfile()->GetColorSpace(), ImageModel::kRGB);

    // Overwrite: the transparent pixels replace the white of the new image.
    std::unique_ptr<VxImage> read(ReadWhole(*reader));
    const unsigned char* p = read->GetPixel(0, 0);
    // The colour comes back as 10, 20, 30 beside an alpha of 40, so the samples are not
    // premultiplied.
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{10, 20, 30, 40}));
    p = read->GetPixel(4, 2);
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{200, 100, 50, 255}));
}

TEST_F(ImporterTest, OpaquePictureReadsAsRgbAndBlendsWithoutOverwrite)
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(QColor(1, 2, 3));
    std::unique_ptr<ImageFileReaderGI> reader(
        new ImageFileReaderGI(SeqReaderCreationOptions{}, SavePng("rgb.png", image), 0));
    EXPECT_EQ(reader->GetModel(0), ImageModel::ms_RGB);

    QImage half(1, 1, QImage::Format_RGBA8888);
    // The source pixel is black with zero alpha. Blending it must leave the 77 of the target,
    // while copying its colour would give 0.
    half.fill(QColor(0, 0, 0, 0));
    ImageFileReaderGI clear(SeqReaderCreationOptions{}, SavePng("clear.png", half), 0);
    VxImage target(VxSize<long>(1, 1), ImageModel::ms_RGB, 0);
    target.Clear(77);
    // The false argument turns overwriting off, which is what makes the reader blend into the
    // target.
    SeqReaderVxImageOutput output(&target, false);
    ASSERT_TRUE(clear.GetNthFrame(0, &output, nullptr, nullptr));
    EXPECT_EQ(target.GetPixel(0, 0)[0], 77);
}

TEST_F(ImporterTest, WideRowsReadAndFailures)
{
    // Rows far beyond 32 767 bytes: panoramas read whole.
    for (const auto& [width, alpha] : {std::pair{8192, true}, std::pair{12000, false}}) {
        QImage image(width, 2, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        image.fill(QColor(9, 9, 9, alpha ? 128 : 255));
        // The marked pixel is the last one of the last row, so a row cut short or a wrong row step
        // would miss it.
        image.setPixelColor(width - 1, 1, QColor(200, 1, 2, 255));
        ImageFileReaderGI reader(SeqReaderCreationOptions{}, SavePng("wide.png", image), 0);
        auto read = ReadWhole(reader);
        EXPECT_EQ(read->GetPixel(width - 1, 1)[0], 200) << width;
        EXPECT_EQ(read->GetPixel(0, 0)[0], 9) << width;
    }
    EXPECT_EQ(ThrownId([&] {
                  ImageFileReaderGI r(SeqReaderCreationOptions{}, m_folder.Location("none.png"), 0);
              }),
              CANT_FIND_FILE_ERR);
    // The signature is complete but only one byte follows, so the content looks like a PNG and has
    // no readable header. This must be told apart from the missing file above by its error id.
    const FileLocation broken =
        m_folder.Write("broken.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0});
    EXPECT_EQ(ThrownId([&] { ImageFileReaderGI r(SeqReaderCreationOptions{}, broken, 0); }),
              NOT_IMAGE_FILE_ERR);
}

TEST_F(ImporterTest, PixelsStayAsStoredAndTheModelCarriesTheFilesColours)
{
    QImage image(3, 1, QImage::Format_RGB888);
    image.setPixelColor(0, 0, QColor(20, 60, 100));
    image.setPixelColor(1, 0, QColor(128, 128, 128));
    image.setPixelColor(2, 0, QColor(250, 200, 5));
    // An empty colour space keeps the encoder from describing the colours, so the chunks inserted
    // below are the file's only colour information.
    image.setColorSpace(QColorSpace());
    const Bytes plain = EditPng(Encode(image, "PNG"), "pHYs");

    // A gAMA chunk holds the exponent times 100000: 100000 stands for 1.0 and 45455 for 0.45455,
    // about 1/2.2.
    Bytes linear, adobe;
    Put32(linear, 100000);
    Put32(adobe, 45455);
    // The cHRM values use the same scale and come in the order white, red, green, blue, each as x
    // then y. The first pair is therefore a white point of 0.3127, 0.3290.
    Bytes adobePrimaries;
    for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 21000u, 71000u, 15000u, 6000u})
        Put32(adobePrimaries, v);
    Bytes colourChunks = PngChunk("gAMA", adobe);
    Append(colourChunks, PngChunk("cHRM", adobePrimaries));
    // Setting a colour space only labels the picture and leaves its samples alone, so this case
    // holds the same stored numbers as the others.
    QImage tagged = image;
    tagged.setColorSpace(QColorSpace::AdobeRgb);

    struct Case
    {
        const char* what;
        Bytes file;
        QColorSpace expected; // what the model's profile must describe
    };
    const std::vector<Case> cases = {
        {"gamma 1.0", EditPng(plain, "", PngChunk("gAMA", linear)),
         QColorSpace(QColorSpace::Primaries::SRgb, 1.0f)},
        {"gamma 1/2.2 and Adobe RGB chromaticities", EditPng(plain, "", colourChunks),
         QColorSpace(QColorSpace::Primaries::AdobeRgb, 2.2f)},
        {"ICC profile", Encode(tagged, "PNG"), QColorSpace(QColorSpace::AdobeRgb)},
    };
    for (const Case& c : cases) {
        const FileLocation file = m_folder.Write("colour.png", c.file);
        ImageFileReaderGI reader(SeqReaderCreationOptions{}, file, 0);
        const ImageModel model = reader.GetModel(0);
        ASSERT_TRUE(model.GetColorProfile()) << c.what;
        auto read = ReadWhole(reader);
        // QtDecode asks for no colour conversion, so the reference holds stored samples too. A
        // reader that converted to sRGB while decoding would differ here.
        const QImage reference = QtDecode(c.file, false);
        for (int x = 0; x < 3; ++x) {
            const unsigned char* p = read->GetPixel(x, 0);
            const unsigned char* q = reference.constScanLine(0) + 3 * x;
            EXPECT_EQ(Bytes(p, p + 3), Bytes(q, q + 3)) << c.what << " " << x;
        }
        // The attached profile maps colours as the file's description does.
        const Bytes icc = ProfileBytes(model.GetColorProfile());
        // Two profiles can describe the same colours with different bytes, so the profile is
        // parsed and judged by what it does to three sample colours. The tolerance of 2 absorbs
        // the rounding of its curves and matrices.
        const QColorSpace attached = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size())));
        ASSERT_TRUE(attached.isValid()) << c.what;
        const QColorTransform ours = attached.transformationToColorSpace(QColorSpace::SRgb);
        const QColorTransform theirs = c.expected.transformationToColorSpace(QColorSpace::SRgb);
        for (QRgb rgb : {qRgb(20, 60, 100), qRgb(128, 128, 128), qRgb(250, 200, 5)}) {
            const QRgb a = ours.map(rgb), b = theirs.map(rgb);
            EXPECT_NEAR(qRed(a), qRed(b), 2) << c.what;
            EXPECT_NEAR(qGreen(a), qGreen(b), 2) << c.what;
            EXPECT_NEAR(qBlue(a), qBlue(b), 2) << c.what;
        }
    }
}

TEST_F(ImporterTest, ResolutionIsZeroWhenTheFileGivesNone)
{
    QImage image(4, 2, QImage::Format_RGB888);
    image.fill(QColor(1, 2, 3));
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    Bytes bmpWithout = Encode(image, "BMP");
    // In a BMP the horizontal and vertical pixels per metre are two 4-byte fields at offsets 38
    // and 42. Zero in both means that no resolution is given, and the rest of the file stays as
    // encoded.
    std::fill(bmpWithout.begin() + 38, bmpWithout.begin() + 46, 0);
    struct Case
    {
        const char* name;
        Bytes file;
        double resolution;
    };
    const std::vector<Case> cases = {
        {"with.png", Encode(image, "PNG"), 300.0},
        {"without.png", EditPng(Encode(image, "PNG"), "pHYs"), 0.0},
        {"with.bmp", Encode(image, "BMP"), 300.0},
        {"without.bmp", bmpWithout, 0.0},
        {"any.gif", kGif, 0.0},
    };
    for (const Case& c : cases) {
        ImageFileReaderGI reader(SeqReaderCreationOptions{}, m_folder.Write(c.name, c.file), 0);
        EXPECT_NEAR(reader.GetResolution().width, c.resolution, 0.01) << c.name;
        EXPECT_NEAR(reader.GetResolution().height, c.resolution, 0.01) << c.name;
    }
}

TEST_F(ImporterTest, EveryOrientationComesInUpright)
{
    QImage upright(3, 2, QImage::Format_RGB888);
    // Red takes 10, 50 or 90 by column and green 20 or 120 by row. All six pixels differ, so no
    // wrong turn or mirroring can pass unnoticed.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            upright.setPixelColor(x, y, QColor(40 * x + 10, 100 * y + 20, 7));
    // What a camera stores for each orientation: the upright picture undone.
    const std::vector<QImage> stored = {
        upright,
        upright.mirrored(true, false),
        upright.mirrored(true, true),
        upright.mirrored(false, true),
        upright.transformed(QTransform(0, 1, 1, 0, 0, 0)),
        upright.transformed(QTransform().rotate(-90)),
        upright.transformed(QTransform(0, -1, -1, 0, 0, 0)),
        upright.transformed(QTransform().rotate(90)),
    };
    for (int o = 1; o <= 8; ++o) {
        const Bytes png = EditPng(Encode(stored[size_t(o - 1)], "PNG"), "",
                                  PngChunk("eXIf", ExifOrientation(uint16_t(o))));
        ImageFileReaderGI reader(SeqReaderCreationOptions{}, m_folder.Write("turned.png", png), 0);
        // The reported size must already be the upright one, also for orientations 5 to 8, where
        // the stored width and height are exchanged.
        EXPECT_EQ(reader.GetImageRect(), VxRect<long>(0, 0, 3, 2)) << o;
        auto read = ReadWhole(reader);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const QColor c = upright.pixelColor(x, y);
                const unsigned char* p = read->GetPixel(x, y);
                EXPECT_EQ(Bytes(p, p + 3), (Bytes{uint8_t(c.red()), uint8_t(c.green()), 7}))
                    << "orientation " << o << " at " << x << "," << y;
            }
    }
}

TEST_F(ImporterTest, FormatsOfThePlatformReadersAndLargePictures)
{
    QImage image(5, 3, QImage::Format_RGBA8888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixelColor(x, y, QColor(50 * x, 80 * y, 33, 255));
    struct Case
    {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"lossless.webp", Encode(image, "WEBP", 100)},
        {"picture.bmp", Encode(image.convertToFormat(QImage::Format_RGB888), "BMP")},
        {"picture.ppm", Encode(image.convertToFormat(QImage::Format_RGB888), "PPM")},
        // A name whose bytes are not UTF-8 reaches the platform readers unchanged.
        {"caf\xe9-\xff.png", Encode(image.convertToFormat(QImage::Format_RGB888), "PNG")},
        {"picture-\xe9.bmp", Encode(image.convertToFormat(QImage::Format_RGB888), "BMP")},
        // Named for another format: the content decides.
        {"webp-named.jpg", Encode(image, "WEBP", 100)},
        {"png-named.jpg", Encode(image.convertToFormat(QImage::Format_RGB888), "PNG")},
        {"bmp-named.png", Encode(image.convertToFormat(QImage::Format_RGB888), "BMP")},
    };
    for (const Case& c : cases) {
        IMAGE_READERS_TYPES kind = kReaderNotRecognised;
        std::unique_ptr<ImageFileReader> reader(ImageFileReader::CreateBestReader(
            SeqReaderCreationOptions{}, m_folder.Write(c.name, c.file), 0, &kind));
        EXPECT_EQ(kind, kReaderImporter) << c.name;
        auto read = ReadWhole(*reader);
        // The reference is decoded from the bytes in memory, so neither the name nor its suffix
        // can influence it.
        const QImage reference = QtDecode(c.file, false);
        // Stops the test on a wrong width, before the loop reads pixels that might not exist.
        ASSERT_EQ(read->GetWidth(), 5) << c.name;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const unsigned char* p = read->GetPixel(x, y);
                // A row of 5 RGB pixels is 15 bytes but occupies 16 in the QImage, so each row
                // start is looked up afresh.
                const unsigned char* q = reference.constScanLine(y) + 3 * x;
                EXPECT_EQ(Bytes(p, p + 3), Bytes(q, q + 3)) << c.name << " " << x << "," << y;
            }
    }

    // Above the platform readers' own 128 MiB limit (8-bit RGB decodes at 4 bytes a pixel).
    QImage big(8192, 4100, QImage::Format_RGB32);
    big.fill(QColor(70, 80, 90));
    big.setPixelColor(8191, 4099, QColor(255, 0, 0));
    ASSERT_TRUE(big.save(QString::fromStdString(m_folder.Path("big.png")), "PNG"));
    // Frees the source picture before the reader decodes its own copy, so that the two are not
    // held in memory together.
    big = QImage();
    ImageFileReaderGI reader(SeqReaderCreationOptions{}, m_folder.Location("big.png"), 0);
    EXPECT_EQ(reader.GetImageRect(), VxRect<long>(0, 0, 8192, 4100));
    VxImage corner(VxSize<long>(1, 1), ImageModel::ms_RGB, 0);
    SeqReaderVxImageOutput output(&corner, false);
    // The shift moves pixel (8191, 4099) to (0, 0), so a 1 × 1 target is enough to check the far
    // corner without allocating a second full picture.
    Transformation shift(1.0f, 1.0f, -8191.0f, -4099.0f);
    ASSERT_TRUE(reader.GetNthFrame(0, &output, &shift, nullptr));
    EXPECT_EQ(Bytes(corner.GetPixel(0, 0), corner.GetPixel(0, 0) + 3), (Bytes{255, 0, 0}));
}

TEST_F(ImporterTest, PictureIsDecodedOnceWhenOpened)
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(QColor(11, 22, 33));
    const FileLocation file = SavePng("once.png", image);
    ImageFileReaderGI reader(SeqReaderCreationOptions{}, file, 0);
    // What the reader renders is what it decoded at opening, whatever the file holds now.
    image.fill(QColor(99, 99, 99));
    SavePng("once.png", image);
    // Reading twice also shows that rendering does not use up the decoded picture. Index 1 is
    // green: 22 comes from the first file, 99 would come from the second.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ReadWhole(reader)->GetPixel(1, 1)[1], 22) << i;
}

TEST_F(ImporterTest, HostileHeadersAreRefusedBeforeThePictureIsAllocated)
{
    QImage small(8, 8, QImage::Format_RGB888);
    small.fill(QColor(5, 5, 5));
    // The header of a PNG rewritten to claim another size, its checksum made good.
    auto claim = [&](uint32_t w, uint32_t h) {
        Bytes png = Encode(small, "PNG");
        // The 13 data bytes of IHDR start after the signature, the length and the type, at 8 + 4 +
        // 4 = 16. Width and height are its first 8 bytes, highest byte first, so 30000 (0x7530)
        // becomes 0, 0, 0x75, 0x30.
        Bytes ihdr(png.begin() + 16, png.begin() + 29);
        ihdr[0] = uint8_t(w >> 24), ihdr[1] = uint8_t(w >> 16), ihdr[2] = uint8_t(w >> 8),
        ihdr[3] = uint8_t(w);
        ihdr[4] = uint8_t(h >> 24), ihdr[5] = uint8_t(h >> 16), ihdr[6] = uint8_t(h >> 8),
        ihdr[7] = uint8_t(h);
        const Bytes chunk = PngChunk("IHDR", ihdr);
        // The new chunk has the same 25 bytes as the old one, so it replaces bytes 8 to 32 exactly
        // and the following chunks keep their places.
        std::copy(chunk.begin(), chunk.end(), png.begin() + 8);
        return png;
    };
    Bytes bmp = Encode(small, "BMP");
    // BMP numbers have the lowest byte first, so 0x30, 0x75 is 0x7530. The upper two bytes of each
    // field are already zero because the encoded picture is only 8 × 8.
    bmp[18] = 0x30, bmp[19] = 0x75, bmp[22] = 0x30, bmp[23] = 0x75; // 30000 × 30000
    Bytes gif = kGif;
    // Only the logical screen grows; the single frame inside still says 1 × 1.
    gif[6] = 0x30, gif[7] = 0x75, gif[8] = 0x30, gif[9] = 0x75; // a 30000² screen
    struct Case
    {
        const char* name;
        Bytes file;
        int32_t id;
        int64_t rowBytes; // of the claimed picture
    };
    const std::vector<Case> cases = {
        {"claims.png", claim(30000, 30000), NOT_IMAGE_FILE_ERR, 30000 * 4},
        {"beyond.png", claim(40000, 40000), IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR, 40000 * 4},
        {"claims.bmp", bmp, NOT_IMAGE_FILE_ERR, 30000 * 4},
        {"claims.gif", gif, NOT_IMAGE_FILE_ERR, 30000 * 4},
    };
    for (const Case& c : cases) {
        const FileLocation file = m_folder.Write(c.name, c.file);
        Refusal r;
        const int64_t peak = allocationpeak::PeakAllocatedDuring([&] {
            // Opening and reading both lie inside the measured call, so a refusal at either point
            // counts and its memory is included.
            r = Refused([&] {
                ReadWhole(*std::unique_ptr<ImageFileReader>(
                    ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0)));
            });
        });
        EXPECT_EQ(r.id, c.id) << c.name;
        EXPECT_EQ(r.file, file.GetFullName()) << c.name;
        // The allowance is four times the file size, two rows of the claimed picture and 1 MiB.
        // For claims.png the rows come to 240000 bytes, against 3.6 GB for 30000 × 30000 pixels at
        // 4 bytes, so allocating the picture first would break the limit by far.
        EXPECT_LE(peak, 4 * int64_t(c.file.size()) + 2 * c.rowBytes + (1 << 20)) << c.name;
    }
}

TEST(MediaStartUp, StartsOnceAndStops)
{
    // Closing first gives a known stopped state, whatever ran earlier in the same process.
    QtClose();
    EXPECT_FALSE(movieToolboxActive);
    EXPECT_EQ(QtInit(), 0);
    EXPECT_TRUE(movieToolboxActive);
    EXPECT_EQ(QtInit(), 0);
    // One close is enough after two starts, so the starts are not counted.
    QtClose();
    EXPECT_FALSE(movieToolboxActive);
}
