/*
 * Builds Photoshop files in memory with PsdBuilder, writes them to a temporary folder and checks
 * what ImageFileReaderPsd makes of them. The PackBits decoder and the resources section are also
 * tested alone, the latter through ResourceParse. In a reader image 0 is the composite and the
 * layers follow from 1; SetImageNum chooses which one the model, rectangle, name and ReadWhole
 * refer to. Damage is tested at two moments: some files must be refused while opening, others must
 * open and fail only when the damaged image is rendered. LayeredDocument supplies equal layers in
 * different depths and compressions, so that one encoding can be checked against another.
 */
#include "AllocationPeak.h"
#include "PsdTestBuilder.h"
#include "RefusalSupport.h"

#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImageLimits.h"
#include "imageio/ImageFileReaderPsd.h"
#include "imageio/PSDElements.h"
#include "imageio/PSDImageResources.h"

using namespace readertest;

namespace {

// The parentheses matter: Bytes{n, v} would be a list of two bytes instead of n copies of v.
Bytes Fill(size_t n, uint8_t v)
{
    return Bytes(n, v);
}

// Open is for files that must be accepted and OpenError for those whose refusal is the result.
// Both write into the fixture's folder, so a test that keeps two readers gives their files
// different names.
class PsdTest : public ::testing::Test
{
protected:
    std::unique_ptr<ImageFileReaderPsd> Open(const PsdBuilder& builder,
                                             const std::string& name = "test.psd")
    {
        const FileLocation file = m_folder.Write(name, builder.Build());
        return std::make_unique<ImageFileReaderPsd>(SeqReaderCreationOptions{}, file, 0);
    }
    int32_t OpenError(const Bytes& bytes)
    {
        const FileLocation file = m_folder.Write("bad.psd", bytes);
        // Returns the id of the exception from the constructor, or 0 when the file opens.
        return ThrownId([&] { ImageFileReaderPsd reader(SeqReaderCreationOptions{}, file, 0); });
    }

    TempFolder m_folder;
};

// Parses only the resources section of a file made of the given blocks.
struct ResourceParse
{
    // Read is left to the test, because some sections must make it return false or throw. A given
    // length replaces the true one in the section header, so a section can claim more bytes than
    // the file has.
    explicit ResourceParse(const Bytes& blocks, std::optional<uint32_t> length = std::nullopt)
    {
        Bytes section;
        Put32(section, length.value_or(uint32_t(blocks.size())));
        Append(section, blocks);
        const FileLocation file = folder.Write("res.bin", section);
        handle = std::make_unique<VxFile>(file);
        handle->Open(VxFile::kReadMode);
        resources = std::make_unique<PSDImageResources>(*handle, 0);
    }
    // Members are destroyed in reverse order: the parser goes before the file it was given, and
    // the file before the folder it lies in. Changing the order of declaration would break that.
    TempFolder folder;
    std::unique_ptr<VxFile> handle;
    std::unique_ptr<PSDImageResources> resources;
};

} // namespace

TEST(PsdPackBits, DecodesRunsAndStaysInsideBothBuffers)
{
    struct Case
    {
        const char* what;
        Bytes packed;
        int64_t rowLength;
        Bytes expected;
    };
    // A control byte n up to 127 copies n + 1 literals, and a negative one repeats the next byte 1
    // - n times. So 2 copies three bytes, 0xFE (-2) repeats 'z' three times, and 0x81 (-127) asks
    // for 128 copies, of which a row of 4 takes four.
    const std::vector<Case> cases = {
        {"literal and repeat", {2, 'a', 'b', 'c', 0xFE, 'z'}, 6, {'a', 'b', 'c', 'z', 'z', 'z'}},
        {"-128 is skipped", {0x80, 0, 'q'}, 1, {'q'}},
        {"repeat longer than the row", {0x81, 'x'}, 4, {'x', 'x', 'x', 'x'}},
        {"literal longer than the row", {5, 1, 2, 3, 4, 5, 6}, 3, {1, 2, 3}},
        {"literal longer than the input", {9, 7, 8}, 5, {7, 8, 0, 0, 0}},
        {"repeat without its byte", {0xFD}, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Eight zero bytes behind the row act as a guard: a run that is not cut at the row length
        // leaves its non-zero samples there.
        Bytes row(size_t(c.rowLength) + 8, 0);
        const int64_t produced = RLECompression::Uncompress(
            c.packed.data(), int64_t(c.packed.size()), c.rowLength, row.data());
        row.resize(size_t(c.rowLength) + 8);
        EXPECT_EQ(Bytes(row.begin(), row.begin() + c.rowLength), c.expected) << c.what;
        // The return value must be bounded by the row too, even when the packed run asked for
        // more.
        EXPECT_LE(produced, c.rowLength) << c.what;
        EXPECT_EQ(Bytes(row.begin() + c.rowLength, row.end()), Bytes(8, 0))
            << c.what << ": wrote past the row";
    }
}

TEST(PsdResources, ResolutionSizesAndNames)
{
    {
        ResourceParse p(Bytes{});
        ASSERT_TRUE(p.resources->Read());
        // Without a resolution block the resolution falls back to 72, and a missing profile is no
        // error.
        EXPECT_EQ(p.resources->GetXResolution(), 72.0);
        EXPECT_FALSE(p.resources->GetProfile());
    }
    {
        // The values are 16.16 fixed point: 0x00488000 is 72 + 0.5 and 0x012C8000 is 300 + 0.5.
        // The second block says 16, so the expectations also settle that the first of two blocks
        // counts.
        Bytes blocks = Resource(1005, "", ResolutionData(0x00488000, 0x012C8000));
        Append(blocks, Resource(1005, "", ResolutionData(0x00100000, 0x00100000)));
        ResourceParse p(blocks);
        ASSERT_TRUE(p.resources->Read());
        EXPECT_EQ(p.resources->GetXResolution(), 72.5);
        EXPECT_EQ(p.resources->GetYResolution(), 300.5);
    }
    {
        // Odd sizes are padded; names pad their length byte and characters to even.
        Bytes blocks = Resource(2000, "", Fill(13, 1));
        // The name "a" fills two bytes with its length byte and needs no padding, while "ab" takes
        // three and is padded to four. The blocks cover both cases.
        Append(blocks, Resource(2001, "a", Fill(14, 2)));
        Append(blocks, Resource(2002, "ab", Fill(1, 3)));
        Append(blocks, Resource(1011, "", Fill(7, 4)));
        Append(blocks, Resource(1005, "", ResolutionData(0x00960000, 0x00960000)));
        ResourceParse p(blocks);
        ASSERT_TRUE(p.resources->Read());
        ASSERT_EQ(p.resources->GetResourceCount(), 5);
        // 13 bytes were stored; the reported size includes the padding byte.
        EXPECT_EQ(p.resources->GetResource(0)->GetDataSize(), 14);
        EXPECT_EQ(p.resources->GetResource(2)->GetName(), "ab");
        // The resolution block comes last, so 150 is found only if each padded block before it was
        // stepped over by exactly the right distance.
        EXPECT_EQ(p.resources->GetXResolution(), 150.0);
    }
}

TEST(PsdResources, MalformedSectionsFail)
{
    {
        // A global angle block whose size says 8: the next signature test falls inside it.
        Bytes blocks = Resource(1037, "", Fill(8, 0));
        ResourceParse p(blocks);
        EXPECT_FALSE(p.resources->Read());
    }
    {
        Bytes data;
        Put16(data, 2);
        Append(data, Fill(8, 0));
        ResourceParse p(Resource(10000, "", data));
        // This block, which starts with the value 2, ends in a WarningException, unlike the other
        // malformed sections here, which make Read return false.
        EXPECT_THROW(p.resources->Read(), WarningException);
    }
    {
        // A size that runs past the section.
        ResourceParse p(Resource(2000, "", Fill(4, 0), 4000));
        // The block claims 4000 bytes but only 4 follow.
        EXPECT_FALSE(p.resources->Read());
    }
    {
        // A section longer than the file.
        ResourceParse p(Resource(2000, "", Fill(4, 0)), 100000);
        // The block itself is sound; only the length in the section header, 100000, is wrong.
        EXPECT_FALSE(p.resources->Read());
    }
}

TEST(PsdResources, TableGrowsBeyondFiveHundredTwelve)
{
    Bytes blocks;
    for (int i = 0; i < 700; ++i)
        Append(blocks, Resource(3000, "", Fill(2, uint8_t(i))));
    // The resolution is block 701, so it is found only if entries beyond the first 512 are kept
    // and searched.
    Append(blocks, Resource(1005, "", ResolutionData(0x012C0000, 0x012C0000)));
    ResourceParse p(blocks);
    ASSERT_TRUE(p.resources->Read());
    EXPECT_EQ(p.resources->GetResourceCount(), 701);
    EXPECT_EQ(p.resources->GetXResolution(), 300.0);
}

TEST_F(PsdTest, CompositeModelsAndSamples)
{
    struct Case
    {
        const char* what;
        uint16_t mode, channels, depth;
        Bytes planes; // channel after channel, 2 × 1 pixels
        ImageModel::ColorSpace space;
        int bytesPerPixel;
        Bytes expectedPixel0;
    };
    // Samples are stored plane by plane and come out pixel by pixel, so pixel 0 takes the first
    // sample of each plane. CMYK is inverted as 255 - v: 0, 10, 20, 255 become 255, 245, 235, 0.
    // At 16 bits 0x1234 is cut to 0x12.
    const std::vector<Case> cases = {
        {"rgb", 3, 3, 8, {10, 11, 20, 21, 30, 31}, ImageModel::kRGB, 3, {10, 20, 30}},
        {"rgb with a fourth channel as alpha",
         3,
         4,
         8,
         {10, 11, 20, 21, 30, 31, 40, 41},
         ImageModel::kRGB,
         4,
         {10, 20, 30, 40}},
        {"cmyk inverted",
         4,
         4,
         8,
         {0, 1, 10, 11, 20, 21, 255, 254},
         ImageModel::kCMYK,
         4,
         {255, 245, 235, 0}},
        {"16-bit gray keeps the high byte",
         1,
         1,
         16,
         {0x12, 0x34, 0xAB, 0xCD},
         ImageModel::kGray,
         1,
         {0x12}},
    };
    for (const Case& c : cases) {
        PsdBuilder b;
        b.mode = c.mode;
        b.channels = c.channels;
        b.depth = c.depth;
        b.width = 2;
        b.height = 1;
        b.composite = RawChannel(c.planes);
        auto reader = Open(b);
        const ImageModel model = reader->GetModel(0);
        EXPECT_EQ(model.GetColorSpace(), c.space) << c.what;
        EXPECT_EQ(model.GetWidthInBytes(1), c.bytesPerPixel) << c.what;
        auto image = ReadWhole(*reader);
        ASSERT_EQ(image->GetWidth(), 2) << c.what;
        const unsigned char* p = image->GetPixel(0, 0);
        EXPECT_EQ(Bytes(p, p + c.bytesPerPixel), c.expectedPixel0) << c.what;
    }
}

TEST_F(PsdTest, PackBitsCompositeAndResolutionAndProfile)
{
    PsdBuilder b;
    b.width = 3;
    b.height = 2;
    const Bytes planes = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
    Bytes composite;
    // Kind 1 is followed by the packed sizes of all six rows, three channels of two rows, and only
    // then by the rows. That is why the rows gather in a buffer of their own until the table is
    // complete.
    Put16(composite, 1);
    Bytes rows;
    for (int r = 0; r < 6; ++r) {
        const Bytes packed = PackBitsRow(planes.data() + r * 3, 3);
        Put16(composite, uint32_t(packed.size()));
        Append(rows, packed);
    }
    Append(composite, rows);
    b.composite = composite;
    const auto rgb = VxColorProfileManager::GetInstance()->GetDefaultRGBProfile();
    b.resources = Resource(1039, "", ProfileBytes(rgb));
    auto reader = Open(b);
    EXPECT_EQ(reader->GetResolution().width, 72.0);
    EXPECT_EQ(reader->GetModel(0).GetColorProfile(), rgb);
    auto image = ReadWhole(*reader);
    const unsigned char* p = image->GetPixel(2, 1);
    // Pixel (2, 1) is sample 1 * 3 + 2 = 5 of each plane, which gives 6, 16 and 26.
    EXPECT_EQ(Bytes(p, p + 3), (Bytes{6, 16, 26}));
}

TEST_F(PsdTest, ProfileOfAnotherColourSpaceIsNotAttached)
{
    PsdBuilder b;
    // A grey profile cannot describe RGB samples. The reader drops it and still opens the file as
    // RGB.
    b.resources = Resource(
        1039, "", ProfileBytes(VxColorProfileManager::GetInstance()->GetDefaultGRAYProfile()));
    auto reader = Open(b);
    EXPECT_EQ(reader->GetModel(0).GetColorSpace(), ImageModel::kRGB);
    EXPECT_FALSE(reader->GetModel(0).GetColorProfile());
    EXPECT_EQ(ReadWhole(*reader)->GetPixel(0, 0)[0], 0x80);
}

TEST_F(PsdTest, LayersImagesNamesAndSelection)
{
    PsdBuilder b;
    b.width = 4;
    b.height = 2;
    for (const char* name : {"", "abc", "abcd"}) {
        PsdLayerSpec l;
        l.bottom = 2;
        l.right = 4;
        l.name = name;
        // Each channel holds 40 + id, so transparency (-1) is 39 and red, green and blue are 40,
        // 41 and 42. A swapped channel shows at once.
        for (int16_t id : {-1, 0, 1, 2})
            l.channels.push_back({id, RawChannel(Fill(8, uint8_t(40 + id)))});
        b.layers.push_back(l);
    }
    b.layers[1].extraPadding = 12; // the next record starts after the extra data
    // The mask data adds to the variable part of the record ahead of the name, so the name of this
    // layer is found only if the mask is stepped over correctly.
    b.layers[2].maskLength = 20;
    // The sign of the count is a flag, and its absolute value is the number of layers: -3 still
    // means three, which with the composite makes four images.
    b.storedLayerCount = -3;
    auto reader = Open(b, "poster.psd");
    EXPECT_EQ(reader->GetNumberOfImages(), 4);
    // The composite has no name in the file and goes by the file name.
    EXPECT_EQ(reader->GetLayerName(), L"poster.psd");
    EXPECT_EQ(reader->GetModel(0).GetAlphaType(), ImageModel::kNoAlpha);

    // Image 0 is the composite, so image 2 is b.layers[1].
    reader->SetImageNum(2);
    EXPECT_EQ(reader->GetLayerName(), L"abc");
    reader->SetImageNum(3);
    EXPECT_EQ(reader->GetNameAtIndex(), L"abcd");
    const ImageModel layerModel = reader->GetModel(0);
    EXPECT_EQ(layerModel.GetColorSpace(), ImageModel::kRGB);
    EXPECT_EQ(layerModel.GetAlphaType(), ImageModel::kAlphaLast);
    auto image = ReadWhole(*reader);
    const unsigned char* p = image->GetPixel(3, 1);
    // Transparency comes first in the file but last in the pixel.
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{40, 41, 42, 39}));

    // The valid numbers are 0 to 3. A wrong image number throws, unlike a wrong frame number,
    // which only returns false.
    EXPECT_EQ(ThrownId([&] { reader->SetImageNum(4); }), LOGICAL_ERROR);
    EXPECT_EQ(ThrownId([&] { reader->SetImageNum(-1); }), LOGICAL_ERROR);

    VxImage target(VxSize<long>(4, 2), ImageModel::ms_RGBA, 0);
    SeqReaderVxImageOutput output(&target, false);
    Transformation t;
    VxRect<long> rect(0, 0, 4, 2);
    // Layers are images and not frames: there is no frame 1 even though the file has three layers.
    EXPECT_FALSE(reader->RenderFrame(1, &output, t, rect));
}

TEST_F(PsdTest, LayerWithoutLayerInformationAndEmptyLayer)
{
    PsdBuilder b;
    // A file with no layer information at all must open with only the composite.
    b.noLayerInfo = true;
    auto reader = Open(b);
    EXPECT_EQ(reader->GetNumberOfImages(), 1);

    PsdBuilder e;
    PsdLayerSpec l; // bounds 0, 0, 0, 0
    l.channels.push_back({0, RawChannel({})});
    e.layers.push_back(l);
    auto empty = Open(e, "empty.psd");
    empty->SetImageNum(1);
    // A layer without area still counts as an image and can be selected; its rectangle is empty.
    EXPECT_EQ(empty->GetImageRect(), VxRect<long>(0, 0, 0, 0));
}

TEST_F(PsdTest, LayerBoundsAreClippedToTheCanvas)
{
    PsdBuilder b;
    b.width = 200;
    b.height = 100;
    PsdLayerSpec l;
    // The layer spans -10 to 90 across and 20 to 120 down on a canvas of 200 × 100, so ten columns
    // are cut on the left and twenty rows at the bottom.
    l.left = -10;
    l.top = 20;
    l.right = 90;
    l.bottom = 120;
    Bytes red(100 * 100, 0);
    for (int y = 0; y < 100; ++y)
        red[size_t(y) * 100 + 10] = 200; // layer column 10
    l.channels.push_back({0, RleChannel(red, 100)});
    l.channels.push_back({1, RawChannel(Fill(10000, 1))});
    l.channels.push_back({2, RawChannel(Fill(10000, 2))});
    b.layers.push_back(l);
    PsdLayerSpec outside;
    // This layer starts at column 300, beyond the canvas width of 200. Clipping leaves nothing,
    // and the result is the rectangle of all zeros, not one with its sides crossed.
    outside.left = 300;
    outside.right = 310;
    outside.top = 0;
    outside.bottom = 10;
    outside.channels.push_back({0, RawChannel(Fill(100, 9))});
    b.layers.push_back(outside);
    auto reader = Open(b);
    reader->SetImageNum(1);
    EXPECT_EQ(reader->GetImageRect(), VxRect<long>(0, 20, 90, 100));
    auto image = ReadWhole(*reader);
    // Layer column 10 lies on canvas column 0, so the marked column must be the first one read.
    // Without the offset it would show up at column 10.
    EXPECT_EQ(image->GetPixel(0, 0)[0], 200);
    EXPECT_EQ(image->GetPixel(1, 0)[0], 0);
    reader->SetImageNum(2);
    EXPECT_EQ(reader->GetImageRect(), VxRect<long>(0, 0, 0, 0));
}

TEST_F(PsdTest, CmykLayerKeepsTransparencyAndSkipsMasks)
{
    PsdBuilder b;
    b.mode = 4;
    b.channels = 4;
    b.width = 1;
    b.height = 1;
    PsdLayerSpec l;
    l.right = 1;
    l.bottom = 1;
    // The mask channel holds four samples where the layer has one pixel. It has to be skipped by
    // its stored length and must not be checked against the layer size.
    l.channels = {{-1, RawChannel({200})}, {0, RawChannel({0})},
                  {1, RawChannel({10})},   {2, RawChannel({20})},
                  {3, RawChannel({30})},   {-2, RawChannel({77, 77, 77, 77})}};
    b.layers.push_back(l);
    auto reader = Open(b);
    reader->SetImageNum(1);
    auto image = ReadWhole(*reader);
    ASSERT_EQ(image->GetModel().GetColorSpace(), ImageModel::kCMYK);
    const unsigned char* p = image->GetPixel(0, 0);
    // The inks are inverted, 30 becoming 225, but transparency keeps its stored 200.
    EXPECT_EQ(Bytes(p, p + 5), (Bytes{255, 245, 235, 225, 200}));
}

TEST_F(PsdTest, LayerWithoutTransparencyIsOpaqueNotUncleared)
{
    PsdBuilder b;
    b.width = 2;
    b.height = 1;
    PsdLayerSpec l;
    l.right = 2;
    l.bottom = 1;
    // Four channels, but none is the transparency: the masks give the layer no alpha. Green
    // is missing and must come out cleared.
    l.channels = {{0, RawChannel({5, 6})},
                  {2, RawChannel({7, 8})},
                  {-2, RawChannel({1, 1})},
                  {-3, RawChannel({})}};
    b.layers.push_back(l);
    auto reader = Open(b);
    reader->SetImageNum(1);
    auto image = ReadWhole(*reader);
    // Counting four channels is not enough to decide on alpha; the model must stay plain RGB.
    ASSERT_EQ(image->GetModel(), ImageModel::ms_RGB);
    const unsigned char* p = image->GetPixel(1, 0);
    EXPECT_EQ(Bytes(p, p + 3), (Bytes{6, 0, 8}));
}

TEST_F(PsdTest, FileCutInsideTheCompositeStillRendersLayers)
{
    PsdBuilder b;
    b.width = 2;
    b.height = 2;
    PsdLayerSpec l;
    l.right = 2;
    l.bottom = 2;
    l.channels = {
        {0, RawChannel(Fill(4, 1))}, {1, RawChannel(Fill(4, 2))}, {2, RawChannel(Fill(4, 3))}};
    b.layers.push_back(l);
    Bytes bytes = b.Build();
    // The composite is the last section of the file, so cutting five bytes leaves the layers whole
    // and the composite short.
    bytes.resize(bytes.size() - 5);
    const FileLocation file = m_folder.Write("cut.psd", bytes);
    ImageFileReaderPsd reader(SeqReaderCreationOptions{}, file, 0);
    // Opening succeeds and only rendering the composite fails. The same reader must still deliver
    // the layer after that failure.
    EXPECT_EQ(ThrownId([&] { ReadWhole(reader); }), NOT_IMAGE_FILE_ERR);
    reader.SetImageNum(1);
    EXPECT_EQ(ReadWhole(reader)->GetPixel(1, 1)[2], 3);
}

TEST_F(PsdTest, ZipCompositeIsUnsupportedAndUnknownCompressionsAreRefused)
{
    struct Case
    {
        uint16_t kind;
        int32_t id;
        const wchar_t* format;
        // Layers are read in every kind but the unknown; a stream of one byte is damaged.
        int32_t layerId;
    };
    for (const Case& c :
         {Case{2, UNSUPPORTED_FORMAT_ERR, L"ZIP-compressed image data", NOT_IMAGE_FILE_ERR},
          Case{3, UNSUPPORTED_FORMAT_ERR, L"ZIP-compressed image data", NOT_IMAGE_FILE_ERR},
          Case{5, NOT_IMAGE_FILE_ERR, L"", NOT_IMAGE_FILE_ERR}}) {
        PsdBuilder b;
        Bytes composite;
        // The compression kind takes the first two bytes of the image data. Opening accepts any
        // value here, and the refusal comes with the render.
        Put16(composite, c.kind);
        Append(composite, Fill(24, 0x55));
        b.composite = composite;
        auto reader = Open(b, "composite.psd");
        const Refusal r = Refused([&] { ReadWhole(*reader); });
        EXPECT_EQ(r.id, c.id) << c.kind;
        EXPECT_EQ(r.file, m_folder.Location("composite.psd").GetFullName()) << c.kind;
        // Kinds 2 and 3 are valid but not read in a composite, so the refusal names the format.
        // Kind 5 is treated as damage and names none.
        EXPECT_EQ(r.format, c.format) << c.kind;

        // The same in a layer, through a direct render too.
        PsdBuilder lb;
        PsdLayerSpec l;
        l.right = 1;
        l.bottom = 1;
        Bytes zip;
        Put16(zip, c.kind);
        // One byte is too short to be a zlib stream, so kinds 2 and 3 fail here as damaged data,
        // not as unsupported.
        zip.push_back(0x78);
        l.channels = {{0, zip}};
        lb.layers.push_back(l);
        auto layered = Open(lb, "layer.psd");
        layered->SetImageNum(1);
        EXPECT_EQ(Refused([&] { ReadWhole(*layered); }).id, c.layerId) << c.kind;
        VxImage target(VxSize<long>(1, 1), ImageModel::ms_RGB, 0);
        SeqReaderVxImageOutput output(&target, false);
        // GetNthFrame is called without ReadWhole around it, and the error must reach the caller
        // here too.
        EXPECT_EQ(Refused([&] { layered->GetNthFrame(0, &output, nullptr, nullptr); }).id,
                  c.layerId)
            << c.kind;
    }
}

namespace {

// Modes 1 and 4 are grey and CMYK; every other value is taken as RGB. Transparency is not counted.
int ColourChannels(uint16_t mode)
{
    return mode == 1 ? 1 : mode == 4 ? 4 : 3;
}

// A 7 × 5 document of two offset layers, one reaching past the canvas, whose samples change
// along every row and between channels and layers. At 16 bits each sample gets a low byte of
// its own, which the reader must drop and which carries through the differences of
// prediction.
PsdBuilder LayeredDocument(uint16_t mode, uint16_t depth, uint16_t compression)
{
    PsdBuilder b;
    b.mode = mode;
    b.channels = uint16_t(ColourChannels(mode));
    b.depth = depth;
    b.width = 7;
    b.height = 5;
    // At 16 bits the layers go into a tagged block instead of the ordinary layer section, so these
    // documents also cover that path.
    b.layersInBlock = depth == 16;
    for (int i = 0; i < 2; ++i) {
        PsdLayerSpec l;
        l.name = i == 0 ? "back" : "front";
        // The first layer runs from (0, -1) to (7, 5), with one row above the canvas. The second
        // runs from (1, 0) to (6, 5).
        l.left = i;
        l.top = i - 1;
        l.right = 7 - i;
        l.bottom = 5;
        const int w = l.right - l.left, h = l.bottom - l.top;
        // The loop begins at -1, so each layer also has a transparency channel in front of its
        // colours.
        for (int id = -1; id < ColourChannels(mode); ++id) {
            Bytes samples;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // This byte is the same at either depth and wraps at 256. At 16 bits it
                    // becomes the high byte, and for x = 1 with the rest 0 the sample is 37
                    // followed by 91 + 90 = 181. Dropping the low byte must therefore give the
                    // 8-bit document.
                    samples.push_back(uint8_t(x * 37 + y * 53 + id * 71 + i * 19));
                    if (depth == 16)
                        samples.push_back(uint8_t(x * 91 + y * 13 + 0x5A));
                }
            l.channels.push_back(
                {int16_t(id), EncodeChannel(samples, size_t(w), depth / 8, compression)});
        }
        b.layers.push_back(l);
    }
    return b;
}

} // namespace

TEST_F(PsdTest, LayersOfEveryDepthAndCompressionMatchTheSameLayersRawAtEightBits)
{
    struct Case
    {
        const char* what;
        uint16_t mode, depth, compression;
    };
    const std::vector<Case> cases = {
        {"rgb, 16 bits, raw", 3, 16, 0},
        {"rgb, 16 bits, packed", 3, 16, 1},
        {"grey, 16 bits, packed", 1, 16, 1},
        {"cmyk, 16 bits, raw", 4, 16, 0},
        {"rgb, 8 bits, zip", 3, 8, 2},
        {"rgb, 8 bits, zip with prediction", 3, 8, 3},
        {"rgb, 16 bits, zip with prediction", 3, 16, 3},
        {"grey, 16 bits, zip", 1, 16, 2},
        {"cmyk, 16 bits, zip with prediction", 4, 16, 3},
    };
    for (const Case& c : cases) {
        // The raw 8-bit document serves as the reference, so no expected pixels have to be written
        // out. The two files need separate names because both readers are open together.
        auto expected = Open(LayeredDocument(c.mode, 8, 0), "expected.psd");
        auto reader = Open(LayeredDocument(c.mode, c.depth, c.compression), "read.psd");
        ASSERT_EQ(reader->GetNumberOfImages(), 3) << c.what;
        EXPECT_TRUE(reader->GetLeftOutLayers().empty()) << c.what;
        for (int image = 0; image < 3; ++image) {
            expected->SetImageNum(image);
            reader->SetImageNum(image);
            // Image 0 is named after its file, and the two files are named differently, so only
            // layer names are compared.
            if (image > 0) {
                EXPECT_EQ(reader->GetLayerName(), expected->GetLayerName()) << c.what;
            }
            EXPECT_EQ(reader->GetImageRect(), expected->GetImageRect()) << c.what;
            auto want = ReadWhole(*expected);
            auto got = ReadWhole(*reader);
            ASSERT_EQ(got->GetModel(), want->GetModel()) << c.what << " " << image;
            ASSERT_EQ(got->GetWidth(), want->GetWidth()) << c.what << " " << image;
            ASSERT_EQ(got->GetHeight(), want->GetHeight()) << c.what << " " << image;
            // Only the bytes that hold samples are compared, not whatever may follow them in a
            // row.
            const size_t rowBytes = size_t(want->GetWidth() * want->GetSamplesPerPixel());
            for (int32_t y = 0; y < want->GetHeight(); ++y)
                EXPECT_EQ(Bytes(got->GetRow(y), got->GetRow(y) + rowBytes),
                          Bytes(want->GetRow(y), want->GetRow(y) + rowBytes))
                    << c.what << ", image " << image << ", row " << y;
        }
    }
}

TEST_F(PsdTest, UnreadableLayersOfSixteenBitFilesAreLeftOutAndNamed)
{
    // Four pixels of two bytes each, all 0x40, so a sample reads as 0x4040 and comes out as 0x40.
    const Bytes samples(2 * 2 * 2, 0x40);
    const Bytes zip = EncodeChannel(samples, 2, 2, 2);
    // One 16-bit sample is missing. The stream is a valid one, so only comparing its output with
    // the layer size finds the damage.
    const Bytes shortZip = EncodeChannel(Bytes(samples.size() - 2, 0x40), 2, 2, 2);
    // One byte too many must count as damage just like one too few, here with prediction (kind 3).
    const Bytes longZip = EncodeChannel(Bytes(samples.size() + 1, 0x40), 2, 2, 3);
    Bytes brokenZip = zip;
    // A zlib stream ends in a four-byte checksum, and the third byte from the end lies inside it.
    // The data still inflates to the right length, so the checksum has to be tested.
    brokenZip[brokenZip.size() - 3] ^= 0xFF; // the checksum no longer matches
    Bytes unknownKind = RawChannel(samples);
    // Byte 1 is the low byte of the compression kind.
    unknownKind[1] = 7;
    Bytes rowsPastTheData;
    // The table promises two packed rows of 400 bytes, but only 8 bytes follow.
    Put16(rowsPastTheData, 1);
    Put16(rowsPastTheData, 400);
    Put16(rowsPastTheData, 400);
    rowsPastTheData.resize(rowsPastTheData.size() + 8, 0x81);
    struct Case
    {
        const char* what;
        std::function<void(PsdLayerSpec&)> damage;
        std::vector<tstring> leftOut;
    };
    const std::vector<Case> cases = {
        {"unknown compression",
         [&](PsdLayerSpec& l) { l.channels[1].second = unknownKind; },
         {L"ground"}},
        {"packed rows past the data",
         [&](PsdLayerSpec& l) { l.channels[1].second = rowsPastTheData; },
         {L"ground"}},
        {"zlib stream short of the layer",
         [&](PsdLayerSpec& l) { l.channels[1].second = shortZip; },
         {L"ground"}},
        {"zlib stream longer than the layer",
         [&](PsdLayerSpec& l) { l.channels[3].second = longZip; },
         {L"ground"}},
        {"damaged zlib stream",
         [&](PsdLayerSpec& l) { l.channels[2].second = brokenZip; },
         {L"ground"}},
        // The records after a damaged one cannot be found: every layer is left out, those
        // read named, and the damaged one by its place when its name could not be read.
        {"damaged record", [](PsdLayerSpec& l) { l.extraLength = 100000; }, {L"sky", L"layer 2"}},
    };
    for (const Case& c : cases) {
        PsdBuilder b;
        b.depth = 16;
        b.width = 2;
        b.height = 2;
        b.layersInBlock = true;
        for (const char* name : {"sky", "ground", "tree"}) {
            PsdLayerSpec l;
            l.name = name;
            l.right = 2;
            l.bottom = 2;
            // Red is compressed and the other channels raw, so the undamaged layers of the same
            // file go through both kinds of decoding.
            for (int16_t id : {-1, 0, 1, 2})
                l.channels.push_back({id, id == 0 ? zip : RawChannel(samples)});
            b.layers.push_back(l);
        }
        // Only the middle layer is damaged, so a failure that spreads to a neighbour would show in
        // the names or in the count.
        c.damage(b.layers[1]);
        auto reader = Open(b, "damaged.psd");
        // The list is complete as soon as the file is open, before any layer is selected or
        // rendered.
        EXPECT_EQ(reader->GetLeftOutLayers(), c.leftOut) << c.what;
        EXPECT_EQ(ReadWhole(*reader)->GetPixel(1, 1)[0], 0x80) << c.what;
        // One name means that only "ground" was dropped: the composite, "sky" and "tree" remain,
        // three images. Two names mean that the records broke off and only the composite is left.
        const bool recordsRead = c.leftOut.size() == 1;
        ASSERT_EQ(reader->GetNumberOfImages(), recordsRead ? 3 : 1) << c.what;
        if (recordsRead) {
            // The numbers close up over the layer left out, so "tree" moves from image 3 to image
            // 2.
            reader->SetImageNum(2);
            EXPECT_EQ(reader->GetLayerName(), L"tree") << c.what;
            EXPECT_EQ(ReadWhole(*reader)->GetPixel(1, 1)[0], 0x40) << c.what;
        }
    }
    // The warning names the file and each layer left out.
    PsdBuilder b16 = LayeredDocument(3, 16, 1);
    // Each layer gets an unknown compression kind in one channel. One bad channel is enough to
    // drop the whole layer.
    b16.layers[0].channels[1].second[1] = 9;
    b16.layers[1].channels[2].second[1] = 9;
    auto both = Open(b16, "both.psd");
    EXPECT_EQ(both->GetNumberOfImages(), 1);
    const VxException warning = both->LeftOutLayersWarning();
    EXPECT_EQ(warning.GetMessageId(), LAYERS_LEFT_OUT_MSG);
    EXPECT_EQ(warning.GetParams().Parse(L"#FILE"), m_folder.Location("both.psd").GetFullName());
    // The names are quoted, separated by commas and listed in file order.
    EXPECT_EQ(warning.GetParams().Parse(L"#LAYERS"), L"\"back\", \"front\"");

    // At 8 bits the same damaged stream fails the layer's render, as any damaged layer data.
    PsdBuilder b;
    PsdLayerSpec l;
    l.right = 2;
    l.bottom = 2;
    l.channels = {{0, EncodeChannel(Bytes(4, 1), 2, 1, 2)}};
    l.channels[0].second[l.channels[0].second.size() - 1] ^= 0xFF;
    b.layers.push_back(l);
    auto reader = Open(b, "eight.psd");
    // At 8 bits the damaged layer is still counted, and its failure waits until it is rendered.
    // This differs from the 16-bit layers above, which are dropped on opening.
    ASSERT_EQ(reader->GetNumberOfImages(), 2);
    reader->SetImageNum(1);
    EXPECT_EQ(Refused([&] { ReadWhole(*reader); }).id, NOT_IMAGE_FILE_ERR);
}

TEST_F(PsdTest, HostileHeadersAndSizesAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(PsdBuilder&)> change;
    };
    // Each case changes one thing in an otherwise valid file, so the refusal can be traced to that
    // change.
    const std::vector<Case> cases = {
        {"no channels", [](PsdBuilder& b) { b.channels = 0; }},
        {"57 channels", [](PsdBuilder& b) { b.channels = 57; }},
        {"fewer channels than colours", [](PsdBuilder& b) { b.channels = 2; }},
        {"zero width", [](PsdBuilder& b) { b.width = 0; }},
        {"huge height",
         [](PsdBuilder& b) {
             b.height = 0x7FFFFFFF;
             b.composite = {0, 0};
         }},
        {"depth 7", [](PsdBuilder& b) { b.depth = 7; }},
        {"colour mode 5", [](PsdBuilder& b) { b.mode = 5; }},
        {"enormous layer",
         [](PsdBuilder& b) {
             PsdLayerSpec l;
             // The width is 0x40000000 + 0x40000000 = 2147483648, one more than a signed 32-bit
             // integer can hold. The difference has to be formed in a wider type or checked
             // beforehand.
             l.left = -0x40000000;
             l.right = 0x40000000;
             l.bottom = 1;
             b.layers.push_back(l);
         }},
        {"layer channel length past the file",
         [](PsdBuilder& b) {
             PsdLayerSpec l;
             l.right = 1;
             l.bottom = 1;
             l.channels = {{0, RawChannel({1})}};
             // The record claims a million bytes for a channel that stores a single sample. Left
             // unchecked, the position of everything behind it would be wrong.
             l.firstChannelLength = 1000000;
             b.layers.push_back(l);
         }},
        {"layer count the section cannot hold", [](PsdBuilder& b) { b.storedLayerCount = 30000; }},
        {"extra data past the section",
         [](PsdBuilder& b) {
             PsdLayerSpec l;
             l.extraLength = 100000;
             b.layers.push_back(l);
         }},
    };
    for (const Case& c : cases) {
        PsdBuilder b;
        c.change(b);
        EXPECT_EQ(OpenError(b.Build()), NOT_IMAGE_FILE_ERR) << c.what;
    }
    // An empty file is reported as not being an image, while a missing one has an id of its own,
    // tested last.
    EXPECT_EQ(OpenError({}), NOT_IMAGE_FILE_ERR);
    Bytes badSignature = PsdBuilder().Build();
    // The signature is the first four bytes, and a change to the last of them must be enough for a
    // refusal.
    badSignature[3] = 'X';
    EXPECT_EQ(OpenError(badSignature), NOT_IMAGE_FILE_ERR);
    EXPECT_EQ(ThrownId([&] {
                  ImageFileReaderPsd r(SeqReaderCreationOptions{}, m_folder.Location("none.psd"),
                                       0);
              }),
              CANT_FIND_FILE_ERR);
}

TEST_F(PsdTest, FilesOfUnsupportedKindsNameTheFileAndWhat)
{
    Bytes lr16;
    PutText(lr16, "8BIMLr16");
    Put32(lr16, 4);
    Put32(lr16, 0);
    Bytes lr32 = lr16;
    // The key follows the four signature bytes, so offset 4 turns the Lr16 block into an Lr32
    // block of the same length.
    std::copy_n("Lr32", 4, lr32.begin() + 4);
    struct Case
    {
        const wchar_t* format;
        std::function<void(PsdBuilder&)> change;
    };
    const std::vector<Case> cases = {
        {L"32 bits per sample", [](PsdBuilder& b) { b.depth = 32; }},
        {L"indexed colour mode", [](PsdBuilder& b) { b.mode = 2; }},
        {L"Lab colour mode", [](PsdBuilder& b) { b.mode = 9; }},
        {L"multichannel colour mode", [](PsdBuilder& b) { b.mode = 7; }},
        {L"duotone colour mode", [](PsdBuilder& b) { b.mode = 8; }},
        {L"bitmap colour mode",
         [](PsdBuilder& b) {
             b.mode = 0;
             b.depth = 1;
             b.channels = 1;
         }},
        {L"layers of 32 bits per sample",
         [&](PsdBuilder& b) {
             // The header depth of 16 is one the reader supports, so the refusal can only come
             // from the key of the layers block.
             b.depth = 16;
             b.taggedBlocks = lr32;
         }},
    };
    for (const Case& c : cases) {
        PsdBuilder b;
        c.change(b);
        const FileLocation file = m_folder.Write("kind.psd", b.Build());
        const Refusal r =
            Refused([&] { ImageFileReaderPsd reader(SeqReaderCreationOptions{}, file, 0); });
        // These files are well formed, so the id must differ from that of a damaged file, and the
        // text must say which feature is not supported.
        EXPECT_EQ(r.id, UNSUPPORTED_FORMAT_ERR) << c.format;
        EXPECT_EQ(r.file, file.GetFullName()) << c.format;
        EXPECT_EQ(r.format, c.format);
    }
    // Other tagged blocks are stepped over.
    PsdBuilder b;
    b.depth = 16;
    Bytes other;
    PutText(other, "8BIMPatt");
    Put32(other, 4);
    Put32(other, 0);
    Append(other, lr16);
    // The first block is 4 + 4 + 4 + 4 = 16 bytes long, so index 16 is the first byte of the
    // second block's signature.
    other[16] = 'X'; // a damaged signature ends the walk before the layers block
    b.taggedBlocks = other;
    // The id 0 means that nothing was thrown: the file opens in spite of the broken block chain.
    EXPECT_EQ(OpenError(b.Build()), 0);
}

TEST_F(PsdTest, OnlyTheRealTransparencyOfTheCompositeIsAlpha)
{
    // Three pixels of a 4-channel RGB composite: the fourth channel 255, 128, 0; red and
    // green stored as written over white.
    const Bytes planes = {10, 191, 255, 20, 255, 255, 30, 30, 30, 255, 128, 0};
    PsdLayerSpec layer;
    layer.right = 1;
    layer.bottom = 1;
    layer.channels = {{0, RawChannel({1})}, {1, RawChannel({1})}, {2, RawChannel({1})}};
    struct Case
    {
        const char* what;
        std::function<void(PsdBuilder&)> change;
        bool alpha;
        Bytes reds;
    };
    // A fourth channel is alpha in a flat file that names no extra channels, or when a negative
    // layer count marks merged transparency. A channel name in the resources, or layers without
    // that mark, make it an ordinary extra channel that is left out.
    const std::vector<Case> cases = {
        {"flat picture of a writer without channel names",
         [](PsdBuilder&) {},
         true,
         {10, 191, 255}},
        {"saved selection named in the resources",
         [](PsdBuilder& b) {
             b.resources = Resource(1006, "", {8, 'A', 'l', 'p', 'h', 'a', ' ', '1'});
         },
         false,
         {10, 191, 255}},
        {"spot channel named in unicode",
         [](PsdBuilder& b) { b.resources = Resource(1045, "", Bytes(12, 0)); },
         false,
         {10, 191, 255}},
        {"layered file without merged transparency",
         [&](PsdBuilder& b) { b.layers.push_back(layer); },
         false,
         {10, 191, 255}},
        {"merged transparency has its white matte removed",
         [&](PsdBuilder& b) {
             b.layers.push_back(layer);
             // The negative count is what tells this case from the one before it; the layer itself
             // is the same.
             b.storedLayerCount = -1;
         },
         true,
         {10, 127, 0}},
    };
    for (const Case& c : cases) {
        PsdBuilder b;
        b.channels = 4;
        b.width = 3;
        b.height = 1;
        b.composite = RawChannel(planes);
        c.change(b);
        auto reader = Open(b);
        EXPECT_EQ(reader->GetModel(0).HasExtraByte(), c.alpha) << c.what;
        auto image = ReadWhole(*reader);
        const int bpp = c.alpha ? 4 : 3;
        ASSERT_EQ(image->GetModel().GetWidthInBytes(1), bpp) << c.what;
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(image->GetPixel(x, 0)[0], c.reds[size_t(x)]) << c.what << " " << x;
            // Green is 255 in the last two pixels. White removal keeps it at alpha 128, since (255
            // - 127) * 255 / 128 is 255, and clears it at alpha 0. A last red of 0 identifies the
            // case with the matte removed.
            const int green = x == 0 ? 20 : x == 2 && c.reds[2] == 0 ? 0 : 255;
            EXPECT_EQ(image->GetPixel(x, 0)[1], green) << c.what << " " << x;
            if (c.alpha) {
                // The alpha plane is the fourth of three samples each, so it starts at index 9.
                EXPECT_EQ(image->GetPixel(x, 0)[3], planes[size_t(9 + x)]) << c.what;
            }
        }
    }
}

TEST_F(PsdTest, LayerWithInvertedBoundsIsEmpty)
{
    PsdBuilder b;
    PsdLayerSpec inverted;
    // Right lies left of left, a width of -2, and the height is 0. This must count as empty and
    // not turn into a huge unsigned size.
    inverted.left = 3;
    inverted.right = 1;
    inverted.top = 2;
    inverted.bottom = 2;
    inverted.channels = {{0, RawChannel({})}};
    b.layers.push_back(inverted);
    PsdLayerSpec next;
    next.right = 1;
    next.bottom = 1;
    next.channels = {{0, RawChannel({77})}, {1, RawChannel({1})}, {2, RawChannel({1})}};
    b.layers.push_back(next);
    auto reader = Open(b);
    ASSERT_EQ(reader->GetNumberOfImages(), 3);
    reader->SetImageNum(1);
    EXPECT_EQ(reader->GetImageRect(), VxRect<long>(0, 0, 0, 0));
    VxImage target(VxSize<long>(2, 2), ImageModel::ms_RGB, 0);
    // The fill value shows that rendering an empty layer succeeds without touching the target.
    target.Clear(9);
    SeqReaderVxImageOutput output(&target, false);
    EXPECT_TRUE(reader->GetNthFrame(0, &output, nullptr, nullptr));
    EXPECT_EQ(target.GetPixel(0, 0)[0], 9);
    // The layers after it are where they belong.
    reader->SetImageNum(2);
    // The value 77 is read only if the empty layer's channel data was stepped over by its stored
    // length.
    EXPECT_EQ(ReadWhole(*reader)->GetPixel(0, 0)[0], 77);
}

TEST_F(PsdTest, HostileSizesAreRefusedBeforeTheirBuffers)
{
    // A layer or composite claiming far more than its data could fill: the refusal comes
    // before anything of the claimed size is allocated.
    auto rleRows = [](int rows, uint16_t count) {
        Bytes b;
        Put16(b, 1);
        for (int r = 0; r < rows; ++r)
            Put16(b, count);
        b.resize(b.size() + 64, 0x81);
        return b;
    };
    struct Case
    {
        const char* what;
        std::function<void(PsdBuilder&)> change;
        int image;
        // Used to allow two rows of working memory in the bound below; the full claimed picture
        // would be far larger.
        int64_t rowBytes; // of the claimed picture
    };
    const std::vector<Case> cases = {
        {"raw composite of 30000 × 30000",
         [](PsdBuilder& b) {
             b.width = b.height = 30000;
             b.composite = RawChannel(Bytes(100, 1));
         },
         0, 30000 * 3},
        {"PackBits composite whose rows cannot fill it",
         [&](PsdBuilder& b) {
             b.width = b.height = 3000;
             // Four packed bytes can hold at most two runs of 128 samples, so no row of 3000 can
             // be filled. The table also asks for 9000 * 4 = 36000 bytes where 64 follow.
             b.composite = rleRows(3 * 3000, 4);
         },
         0, 3000 * 3},
        {"PackBits layer whose row table runs past its data",
         [&](PsdBuilder& b) {
             PsdLayerSpec l;
             l.right = 20000;
             l.bottom = 200;
             // The first channel holds one packed row for a layer of 200, and the table of the
             // second asks for 200 * 400 = 80000 bytes.
             l.channels = {{-1, RleChannel(Bytes(20000, 1), 20000)}, {0, rleRows(200, 400)}};
             b.layers.push_back(l);
         },
         1, 20000 * 4},
        {"zlib layer whose stream could not fill it",
         [](PsdBuilder& b) {
             PsdLayerSpec l;
             l.right = 30000;
             l.bottom = 30000;
             l.channels = {{0, EncodeChannel(Bytes(64, 1), 64, 1, 2)}};
             b.layers.push_back(l);
         },
         1, 30000 * 3},
        {"zlib layer whose stream gives a row short of it",
         [](PsdBuilder& b) {
             PsdLayerSpec l;
             l.right = 4000;
             l.bottom = 1001;
             // The stream is valid but yields 1000 rows where 1001 are needed. The whole picture
             // would take 4000 * 1001 * 3 = 12012000 bytes, which the memory bound does not leave
             // room for.
             l.channels = {{0, EncodeChannel(Bytes(4000 * 1000, 0), 4000, 1, 3)}};
             b.layers.push_back(l);
         },
         1, 4000 * 3},
        {"raw layer of 30000 × 30000",
         [](PsdBuilder& b) {
             PsdLayerSpec l;
             l.right = 30000;
             l.bottom = 30000;
             l.channels = {{0, RawChannel(Bytes(64, 1))}};
             b.layers.push_back(l);
         },
         1, 30000 * 3},
    };
    for (const Case& c : cases) {
        PsdBuilder b;
        c.change(b);
        const Bytes bytes = b.Build();
        const FileLocation file = m_folder.Write("hostile.psd", bytes);
        Refusal r;
        // Opening, selecting and rendering are all measured, since the refusal may come in any of
        // the three.
        const int64_t peak = allocationpeak::PeakAllocatedDuring([&] {
            r = Refused([&] {
                ImageFileReaderPsd reader(SeqReaderCreationOptions{}, file, 0);
                reader.SetImageNum(c.image);
                ReadWhole(reader);
            });
        });
        EXPECT_EQ(r.id, NOT_IMAGE_FILE_ERR) << c.what;
        EXPECT_EQ(r.file, file.GetFullName()) << c.what;
        // The peak may reach four times the file size, two rows of the claimed picture and 1 MiB.
        // The bound grows with the real data and the row length, but not with the claimed height.
        EXPECT_LE(peak, 4 * int64_t(bytes.size()) + 2 * c.rowBytes + (1 << 20)) << c.what;
    }

    // The largest-picture setting is checked on the canvas.
    VxSetMaxPicturePixels(100);
    PsdBuilder b;
    b.width = 20;
    b.height = 10;
    const FileLocation file = m_folder.Write("big.psd", b.Build());
    const Refusal r =
        Refused([&] { ImageFileReaderPsd reader(SeqReaderCreationOptions{}, file, 0); });
    VxSetMaxPicturePixels(0);
    EXPECT_EQ(r.id, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR);
    EXPECT_EQ(r.file, file.GetFullName());
}

TEST_F(PsdTest, ChannelDataShorterThanItsBoundsFailsTheRender)
{
    PsdBuilder b;
    PsdLayerSpec l;
    l.right = 4;
    l.bottom = 2;
    // The layer needs 4 * 2 = 8 samples and stores 3.
    l.channels = {{0, RawChannel(Fill(3, 1))}};
    b.layers.push_back(l);
    // PackBits row counts that point past the channel.
    PsdLayerSpec r = l;
    Bytes rle;
    Put16(rle, 1);
    // Two rows claim 60000 packed bytes each, while a single byte follows the table.
    Put16(rle, 60000);
    Put16(rle, 60000);
    rle.push_back(0);
    r.channels = {{0, rle}};
    b.layers.push_back(r);
    // Both layers are accepted on opening. Their short data is an error of the render, so each one
    // fails by itself when selected.
    auto reader = Open(b);
    for (int i : {1, 2}) {
        reader->SetImageNum(i);
        EXPECT_EQ(ThrownId([&] { ReadWhole(*reader); }), NOT_IMAGE_FILE_ERR) << i;
    }
}

TEST_F(PsdTest, CreateBestReaderPicksThePsdReader)
{
    PsdBuilder b;
    // The extension says nothing about the format, so the reader has to be chosen by the contents
    // of the file.
    const FileLocation file = m_folder.Write("picture.bin", b.Build());
    IMAGE_READERS_TYPES kind = kReaderNotRecognised;
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0, &kind));
    EXPECT_EQ(kind, kReaderPsd);
    EXPECT_NE(dynamic_cast<ImageFileReaderPsd*>(reader.get()), nullptr);
}
