/*
 * Checks that image files are recognised by content, opened with the right colour model and
 * rendered correctly, mostly on small TIFF files made on the spot. A test writes a file from a
 * TiffSpec, lets the factory pick a reader, renders with GetNthFrame into an adapter around an
 * image, and compares pixels with spec.sample. A reader keeps its last rectangle, drawn flag and
 * row count after a render, so the order of renders within a test matters.
 */
#include "TiffTestSupport.h"
#include "image/ImageTestUtil.h"

#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageFileReaderTiff.h"

#include <cmath>
#include <memory>

using namespace vxtest;

namespace {

class ReaderTest : public FilesTest
{
protected:
    std::string Tiff(const std::string& name, const TiffSpec& spec)
    {
        WriteTiff(P(name), spec);
        return name;
    }
    // No kind is passed, so the factory has to detect it. An exception from the factory passes
    // through, which the tests for refused files rely on.
    std::unique_ptr<ImageFileReader> Open(const std::string& name, uint32_t flags = 0)
    {
        SeqReaderCreationOptions options;
        options.flags = flags;
        return std::unique_ptr<ImageFileReader>(
            ImageFileReader::CreateBestReader(options, L(name), 0));
    }
};

// Counts the hooks so that a render that must not start can be seen not to.
class CountingTarget : public SeqReaderVxImageOutput
{
public:
    explicit CountingTarget(VxImage* image) : SeqReaderVxImageOutput(image, false) {}
    void PreRenderFunc(ImageFileReader*) override { ++pre; }
    void PostRenderFunc(ImageFileReader*) override { ++post; }
    int pre = 0;
    int post = 0;
};

} // namespace

// No extension here matches its content, so choosing by name would fail. PNG data goes to
// kReaderImporter, and plain text falls through to kReaderMovie even as .tiff.
TEST_F(ReaderTest, ReaderKindFollowsContentNotName)
{
    struct Case
    {
        const char* name;
        // Built with an explicit length where the data holds zero bytes: from the bare literal,
        // the "II*" header would stop after three of its eight bytes.
        std::string bytes;
        IMAGE_READERS_TYPES kind;
    };
    const Case cases[] = {
        {"intel.jpg", std::string("II*\0\x08\0\0\0", 8), kReaderTiff},
        {"motorola.png", std::string("MM\0*\0\0\0\x08", 8), kReaderTiff},
        {"photo.tif", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), kReaderJpeg},
        {"layers.dat", std::string("8BPS\0\x01", 6), kReaderPsd},
        {"picture.psd", std::string("\x89PNG\r\n\x1A\n\0\0", 10), kReaderImporter},
        {"notes.tiff", std::string("just some text\n"), kReaderMovie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(P(c.name), c.bytes);
        EXPECT_EQ(ImageFileReader::DetectReaderKind(L(c.name)), c.kind);
        // The kind is reported before the reader is made, also when these stubs fail to open.
        IMAGE_READERS_TYPES kind = kReaderNotRecognised;
        try {
            delete ImageFileReader::CreateBestReader({}, L(c.name), 0, &kind);
        } catch (const VxException&) {}
        EXPECT_EQ(kind, c.kind);
    }
}

// The last argument works both ways: in the test above it comes in as kReaderNotRecognised and
// receives the detected kind, while a kind set beforehand is taken as it is.
TEST_F(ReaderTest, GivenKindSkipsDetectionAndMissingFilesAreReported)
{
    IMAGE_READERS_TYPES seven = static_cast<IMAGE_READERS_TYPES>(7);
    // Kind 7 is refused without the file being looked at: it does not even exist.
    ExpectError([&] { delete ImageFileReader::CreateBestReader({}, L("missing.tif"), 0, &seven); },
                NOT_IMAGE_FILE_ERR, L"FILE");
    ExpectError([&] { delete ImageFileReader::CreateBestReader({}, L("missing.tif"), 0); },
                CANT_FIND_FILE_ERR, L"FILE");
    IMAGE_READERS_TYPES tiff = kReaderTiff;
    ExpectError([&] { delete ImageFileReader::CreateBestReader({}, L("missing.tif"), 0, &tiff); },
                CANT_FIND_FILE_ERR, L"FILE");
    WriteText(P("text.tif"), "not a tiff at all");
    // Detection would send this text to the movie reader. With the TIFF kind forced, the file is
    // found but cannot be opened.
    ExpectError([&] { delete ImageFileReader::CreateBestReader({}, L("text.tif"), 0, &tiff); },
                CANT_OPEN_FILE_ERR, L"FILE");
}

// The arguments are two scales, then two offsets: x = 1 * 2 + 10 = 12 and y = 1 * 3 + 20 = 23. The
// floating-point and fixed-point matrices have to agree on this.
TEST(Transformation, MatrixAndFixedMatrixMapAlike)
{
    const Transformation t(2, 3, 10, 20);
    VxPoint<double> p = t.GetMatrix() * VxPoint<double>(1, 1);
    EXPECT_DOUBLE_EQ(p.x, 12.0);
    EXPECT_DOUBLE_EQ(p.y, 23.0);
    VxFixed x = X2Fix(1.0), y = X2Fix(1.0);
    TransformFixedPoint(t.GetTransformationQTMatrix(), &x, &y);
    EXPECT_EQ(x, X2Fix(12.0));
    EXPECT_EQ(y, X2Fix(23.0));
    EXPECT_TRUE(Transformation(t.GetMatrix()) == t);

    // A NaN is unequal to itself, so a transformation holding one equals nothing, not even itself.
    // Comparing bytes instead of numbers would break this.
    const Transformation n(1, 1, std::nanf(""), 0);
    EXPECT_FALSE(n == n);
    EXPECT_FALSE(n == Transformation(1, 1, 0, 0));
}

// Valid frames run from 0 to GetFrameCount() - 1, so both -1 and the count itself are refused,
// with a false return and before PreRenderFunc is called.
TEST_F(ReaderTest, GetNthFrameRefusesBadFramesWithoutCallingHooks)
{
    auto reader = Open(Tiff("a.tif", {}));
    VxImage image(VxSize<long>(8, 6), ImageModel::ms_RGB, 0);
    CountingTarget target(&image);
    EXPECT_FALSE(reader->GetNthFrame(-1, &target, nullptr, nullptr));
    EXPECT_FALSE(reader->GetNthFrame(reader->GetFrameCount(), &target, nullptr, nullptr));
    EXPECT_FALSE(reader->GetNthFrame(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(target.pre + target.post, 0);
    EXPECT_EQ(reader->GetLastRect(), VxRect<long>(-1, -1, -1, -1));

    EXPECT_TRUE(reader->GetNthFrame(0, &target, nullptr, nullptr));
    EXPECT_EQ(target.pre, 1);
    EXPECT_EQ(target.post, 1);
    // With no rectangle given, these wide limits are recorded in its place.
    EXPECT_EQ(reader->GetLastRect(), VxRect<long>(-32000, -32000, 32000, 32000));
    EXPECT_TRUE(reader->IsFrameDrawn());
}

TEST_F(ReaderTest, AllocateAndReadSizesBorderAndPixels)
{
    TiffSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.rowsPerStrip = 16;
    auto reader = Open(Tiff("big.tif", spec));
    std::unique_ptr<VxImage> image(reader->AllocateAndReadVxImage(0, 1.0, 1.0, 0, 0, 4));
    ASSERT_EQ(image->GetSize(), VxSize<long>(640, 480));
    EXPECT_EQ(image->GetBorder(), 4);
    bool borderWhite = true, pixelsRight = true;
    // The loops take in the border: x from -4 to 643 and y from -4 to 483. White there also shows
    // that no row ran past its end.
    for (int y = -4; y < 484; ++y)
        for (int x = -4; x < 644; ++x)
            for (int s = 0; s < 3; ++s) {
                const uint8_t v = image->GetPixel(x, y)[s];
                if (x < 0 || y < 0 || x >= 640 || y >= 480)
                    borderWhite &= v == 255;
                else
                    pixelsRight &= v == spec.sample(x, y, s);
            }
    EXPECT_TRUE(borderWhite);
    EXPECT_TRUE(pixelsRight);

    // Odd sizes show the rounding: 641 * 0.5 = 320.5 gives 321 and 481 * 0.5 = 240.5 gives 241.
    spec.width = 641;
    spec.height = 481;
    auto odd = Open(Tiff("odd.tif", spec));
    std::unique_ptr<VxImage> half(odd->AllocateAndReadVxImage(0, 0.5, 0.5, 0, 0, 0));
    EXPECT_EQ(half->GetSize(), VxSize<long>(321, 241));
}

// ---- the TIFF reader

TEST(TiffModel, TagsToModelTable)
{
    using O = std::optional<uint16_t>;
    // An empty optional stands for a tag that is absent from the file, which is not the same as a
    // tag with the value 0.
    struct Case
    {
        O spp, bps, photometric;
        ImageModel::ColorSpace space;
        ImageModel::AlphaType alpha;
    };
    const O none;
    // kNoSpace marks a refused combination. One sample more than the colour needs is taken as
    // premultiplied alpha: photometric 5 gives plain CMYK with 4 samples and CMYK with alpha with
    // 5, while a sixth is refused.
    const Case cases[] = {
        {1, 1, none, ImageModel::kOneBit, ImageModel::kNoAlpha},
        {1, 1, 0, ImageModel::kOneBit, ImageModel::kNoAlpha},
        {1, 8, 1, ImageModel::kGray, ImageModel::kNoAlpha},
        {1, 8, none, ImageModel::kGray, ImageModel::kNoAlpha},
        {1, 8, 0, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        // Absent SamplesPerPixel and BitsPerSample are 1.
        {none, none, none, ImageModel::kOneBit, ImageModel::kNoAlpha},
        {none, 8, 1, ImageModel::kGray, ImageModel::kNoAlpha},
        {2, none, none, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {3, none, none, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {2, 8, none, ImageModel::kGray, ImageModel::kPremultipliedLast},
        {2, 8, 0, ImageModel::kGray, ImageModel::kPremultipliedLast},
        {2, 8, 3, ImageModel::kRGB, ImageModel::kPremultipliedLast},
        {2, 8, 2, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {3, 8, 2, ImageModel::kRGB, ImageModel::kNoAlpha},
        {3, 16, 2, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {1, 8, 3, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {4, 8, 2, ImageModel::kRGB, ImageModel::kPremultipliedLast},
        {4, 8, none, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {4, 8, 5, ImageModel::kCMYK, ImageModel::kNoAlpha},
        {5, 8, 5, ImageModel::kCMYK, ImageModel::kPremultipliedLast},
        {5, 8, 2, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {6, 8, 5, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {0, 8, 2, ImageModel::kNoSpace, ImageModel::kNoAlpha},
        {none, 8, 2, ImageModel::kNoSpace, ImageModel::kNoAlpha},
    };
    for (const Case& c : cases) {
        const ImageModel m =
            ImageFileReaderTiff::TiffParams2ImageModel(c.spp, c.bps, c.photometric);
        EXPECT_EQ(m.GetColorSpace(), c.space)
            << c.spp.value_or(99) << " " << c.bps.value_or(99) << " " << c.photometric.value_or(99);
        // The kNoAlpha in the refused rows is a filler and is not compared.
        if (c.space != ImageModel::kNoSpace) {
            EXPECT_EQ(m.GetAlphaType(), c.alpha);
        }
    }
}

// Here ExtraSamples counts as well: the table above takes a fourth sample as premultiplied, but a
// file marked EXTRASAMPLE_UNASSALPHA opens as kAlphaLast.
TEST_F(ReaderTest, FilesOpenWithTheirModelOrAreRefused)
{
    struct Case
    {
        const char* name;
        TiffSpec spec;
        int32_t error; // 0: opens
        ImageModel::ColorSpace space;
        ImageModel::AlphaType alpha;
    };
    auto spec = [](uint16_t spp, uint16_t bps, std::optional<uint16_t> photometric,
                   std::optional<uint16_t> extra) {
        TiffSpec s;
        s.spp = spp;
        s.bps = bps;
        s.photometric = photometric;
        s.extra = extra;
        return s;
    };
    // These two specs have the samples, depth and photometric of rgb.tif, which opens, so the
    // refusal comes from the tiles and the separate planes.
    TiffSpec tiled = spec(3, 8, 2, {});
    tiled.tiled = true;
    tiled.width = 40;
    TiffSpec planar = spec(3, 8, 2, {});
    planar.planar = PLANARCONFIG_SEPARATE;
    const Case cases[] = {
        {"rgb.tif", spec(3, 8, 2, {}), 0, ImageModel::kRGB, ImageModel::kNoAlpha},
        {"assoc.tif", spec(4, 8, 2, EXTRASAMPLE_ASSOCALPHA), 0, ImageModel::kRGB,
         ImageModel::kPremultipliedLast},
        {"unassoc.tif", spec(4, 8, 2, EXTRASAMPLE_UNASSALPHA), 0, ImageModel::kRGB,
         ImageModel::kAlphaLast},
        {"gray-a.tif", spec(2, 8, 1, EXTRASAMPLE_UNASSALPHA), 0, ImageModel::kGray,
         ImageModel::kAlphaLast},
        {"cmyk.tif", spec(4, 8, 5, {}), 0, ImageModel::kCMYK, ImageModel::kNoAlpha},
        {"onebit.tif", spec(1, 1, 0, {}), 0, ImageModel::kOneBit, ImageModel::kNoAlpha},
        {"sixteen.tif", spec(3, 16, 2, {}), UNSUPPORTED_FORMAT_ERR, {}, {}},
        {"palette.tif", spec(1, 8, 3, {}), UNSUPPORTED_FORMAT_ERR, {}, {}},
        {"tiled.tif", tiled, UNSUPPORTED_FORMAT_ERR, {}, {}},
        {"planar.tif", planar, UNSUPPORTED_FORMAT_ERR, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tiff(c.name, c.spec);
        if (c.error) {
            ExpectError([&] { Open(c.name); }, c.error, L"FILE");
            continue;
        }
        auto reader = Open(c.name);
        EXPECT_EQ(reader->GetModel(0).GetColorSpace(), c.space);
        EXPECT_EQ(reader->GetModel(0).GetAlphaType(), c.alpha);
        EXPECT_EQ(reader->GetImageRect(), VxRect<long>(0, 0, c.spec.width, c.spec.height));
        EXPECT_EQ(reader->GetFrameCount(), 1);
    }
}

TEST_F(ReaderTest, ResolutionInInchesBothAxes)
{
    // 118.11 dots per centimetre times 2.54 is 299.9994 per inch, hence the tolerance. The spec
    // sets xres alone, yet both axes must report it.
    TiffSpec cm;
    cm.xres = 118.11f;
    cm.resUnit = RESUNIT_CENTIMETER;
    auto a = Open(Tiff("cm.tif", cm));
    EXPECT_NEAR(a->GetResolution().width, 300.0, 0.01);
    EXPECT_NEAR(a->GetResolution().height, 300.0, 0.01);
    auto b = Open(Tiff("none.tif", {}));
    EXPECT_EQ(b->GetResolution(), VxSize<double>(0, 0));
}

TEST_F(ReaderTest, OnlyStripsReachingTheDestinationAreRead)
{
    TiffSpec spec;
    spec.width = 20;
    spec.height = 100;
    auto opened = Open(Tiff("tall.tif", spec));
    // The strip settings and the row counter belong to the TIFF reader. The cast holds because
    // detection picks that kind for this file.
    auto* reader = static_cast<ImageFileReaderTiff*>(opened.get());
    reader->SetDirectRowsAllowed(false);
    reader->SetStripBytes(20 * 3 * 10); // ten rows a strip

    VxImage target(VxSize<long>(20, 100), ImageModel::ms_RGB, 0);
    target.Clear(0);
    SeqReaderVxImageOutput out(&target, false);
    VxRect<long> topTenth(0, 0, 20, 10);
    Transformation identity;
    ASSERT_TRUE(reader->GetNthFrame(0, &out, &identity, &topTenth));
    // The first strip, and the second, whose first mapped row touches the rectangle's edge.
    EXPECT_EQ(reader->GetRowsRead(), 20);
    bool right = true;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            right &= target.GetPixel(x, y)[1] == spec.sample(x, y, 1);
    EXPECT_TRUE(right);
    EXPECT_EQ(target.GetPixel(5, 50)[0], 0);

    // A whole render reads every row once, across strips of which the last is shorter.
    reader->SetStripBytes(20 * 3 * 30);
    VxImage whole(VxSize<long>(20, 100), ImageModel::ms_RGB, 0);
    SeqReaderVxImageOutput all(&whole, false);
    ASSERT_TRUE(reader->GetNthFrame(0, &all, &identity, nullptr));
    // The counter is not reset between renders: 20 rows from the first one plus 100 from this one.
    EXPECT_EQ(reader->GetRowsRead(), 120);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 20; ++x)
            right &= whole.GetPixel(x, y)[2] == spec.sample(x, y, 2);
    EXPECT_TRUE(right);
}

// The division drops the part row, so budgets from 52,425,000 to 52,433,999 bytes give 5825.
// Changing kStripBytes by a full row or more fails here.
TEST_F(ReaderTest, StripRowCountForAWidePicture)
{
    // 3000 RGB pixels are 9000 bytes a row: 5825 rows fit in the strip budget.
    EXPECT_EQ(ImageFileReaderTiff::kStripBytes / ImageModel::ms_RGB.GetWidthInBytes64(3000), 5825);
}

TEST_F(ReaderTest, ZeroVerticalScaleDrawsNothingAndAdaptersDoNotWait)
{
    auto reader = Open(Tiff("a.tif", {}));
    VxImage image(VxSize<long>(8, 6), ImageModel::ms_RGB, 0);
    image.Clear(9);
    SeqReaderVxImageOutput out(&image, false);
    Transformation flat(1, 0, 0, 0);
    // A true return does not mean that something was drawn. IsFrameDrawn tells that, and the 9 put
    // in by Clear is still there.
    EXPECT_TRUE(reader->GetNthFrame(0, &out, &flat, nullptr));
    EXPECT_FALSE(reader->IsFrameDrawn());
    EXPECT_EQ(image.GetPixel(3, 3)[0], 9);

    // The fixed-point adapter sees an unmarked frame after the render and skips it.
    OroImage oro(8, 6);
    SeqReaderFixedPtImageOutput<OroImage> fixed(&oro);
    EXPECT_TRUE(reader->GetNthFrame(0, &fixed, &flat, nullptr));
    EXPECT_EQ(oro.At(3, 3), 0);
    Transformation identity;
    EXPECT_TRUE(reader->GetNthFrame(0, &fixed, &identity, nullptr));
    EXPECT_NE(oro.At(3, 3), 0);

    OroImage3Channels three(8, 6);
    SeqReaderOroImage3ChannelsOutput channels(&three, false);
    EXPECT_TRUE(reader->GetNthFrame(0, &channels, &identity, nullptr));
    // The default spec matches the {} that a.tif was written from. Samples are stored shifted up
    // by six bits: 255 would become 255 * 64 = 16320.
    TiffSpec spec;
    EXPECT_EQ(three.m_channels[2]->At(3, 4), spec.sample(3, 4, 2) << 6);
}

// 64 rows at 8 a strip make 8 strips, and offsets[4] is the start of the fifth, at row 32. The
// strips before it stay intact.
TEST_F(ReaderTest, UnreadableRowFailsTheRender)
{
    TiffSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.compression = COMPRESSION_ADOBE_DEFLATE;
    spec.rowsPerStrip = 8;
    Tiff("broken.tif", spec);
    {
        // Overwrite the middle of the compressed data with garbage.
        TIFF* t = TIFFOpen(P("broken.tif").c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint64_t* offsets = nullptr;
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets), 1);
        // Copied out before TIFFClose, since libtiff owns the array and frees it with the handle.
        const uint64_t where = offsets[4];
        TIFFClose(t);
        // Mode r+b changes bytes in place; a w mode would empty the file first.
        FILE* f = fopen(P("broken.tif").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        fseek(f, long(where), SEEK_SET);
        const char junk[16] = {'\xFF', '\x00', '\x13', '\x37', '\x42', '\x7F', '\x01', '\x02',
                               '\xFE', '\xED', '\xFA', '\xCE', '\x00', '\x00', '\x00', '\x00'};
        fwrite(junk, 1, sizeof junk, f);
        fclose(f);
    }
    // Opening still works, because the directory and its tags are undamaged; the damage shows once
    // rows are decoded.
    auto reader = Open("broken.tif");
    VxImage image(VxSize<long>(64, 64), ImageModel::ms_RGB, 0);
    SeqReaderVxImageOutput out(&image, false);
    EXPECT_EQ(ThrownId([&] { reader->GetNthFrame(0, &out, nullptr, nullptr); }), GENERAL_TIFF_ERR);
    // The frame stays marked as drawn although the render threw, so the flag alone does not prove
    // a complete picture.
    EXPECT_TRUE(reader->IsFrameDrawn());
    EXPECT_EQ(ThrownId([&] { delete reader->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0); }),
              GENERAL_TIFF_ERR);
}
