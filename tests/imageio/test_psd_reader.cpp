#include "PsdTestBuilder.h"

#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "imageio/ImageFileReaderPsd.h"
#include "imageio/PSDElements.h"
#include "imageio/PSDImageResources.h"

using namespace readertest;

namespace {

Bytes Fill(size_t n, uint8_t v)
{
    return Bytes(n, v);
}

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
        return ThrownId([&] { ImageFileReaderPsd reader(SeqReaderCreationOptions{}, file, 0); });
    }

    TempFolder m_folder;
};

// Parses only the resources section of a file made of the given blocks.
struct ResourceParse
{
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
    const std::vector<Case> cases = {
        {"literal and repeat", {2, 'a', 'b', 'c', 0xFE, 'z'}, 6, {'a', 'b', 'c', 'z', 'z', 'z'}},
        {"-128 is skipped", {0x80, 0, 'q'}, 1, {'q'}},
        {"repeat longer than the row", {0x81, 'x'}, 4, {'x', 'x', 'x', 'x'}},
        {"literal longer than the row", {5, 1, 2, 3, 4, 5, 6}, 3, {1, 2, 3}},
        {"literal longer than the input", {9, 7, 8}, 5, {7, 8, 0, 0, 0}},
        {"repeat without its byte", {0xFD}, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes row(size_t(c.rowLength) + 8, 0);
        const int64_t produced = RLECompression::Uncompress(
            c.packed.data(), int64_t(c.packed.size()), c.rowLength, row.data());
        row.resize(size_t(c.rowLength) + 8);
        EXPECT_EQ(Bytes(row.begin(), row.begin() + c.rowLength), c.expected) << c.what;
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
        EXPECT_EQ(p.resources->GetXResolution(), 72.0);
        EXPECT_FALSE(p.resources->GetProfile());
    }
    {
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
        Append(blocks, Resource(2001, "a", Fill(14, 2)));
        Append(blocks, Resource(2002, "ab", Fill(1, 3)));
        Append(blocks, Resource(1011, "", Fill(7, 4)));
        Append(blocks, Resource(1005, "", ResolutionData(0x00960000, 0x00960000)));
        ResourceParse p(blocks);
        ASSERT_TRUE(p.resources->Read());
        ASSERT_EQ(p.resources->GetResourceCount(), 5);
        EXPECT_EQ(p.resources->GetResource(0)->GetDataSize(), 14);
        EXPECT_EQ(p.resources->GetResource(2)->GetName(), "ab");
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
        EXPECT_THROW(p.resources->Read(), WarningException);
    }
    {
        // A size that runs past the section.
        ResourceParse p(Resource(2000, "", Fill(4, 0), 4000));
        EXPECT_FALSE(p.resources->Read());
    }
    {
        // A section longer than the file.
        ResourceParse p(Resource(2000, "", Fill(4, 0)), 100000);
        EXPECT_FALSE(p.resources->Read());
    }
}

TEST(PsdResources, TableGrowsBeyondFiveHundredTwelve)
{
    Bytes blocks;
    for (int i = 0; i < 700; ++i)
        Append(blocks, Resource(3000, "", Fill(2, uint8_t(i))));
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
    EXPECT_EQ(Bytes(p, p + 3), (Bytes{6, 16, 26}));
}

TEST_F(PsdTest, ProfileOfAnotherColourSpaceIsNotAttached)
{
    PsdBuilder b;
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
        for (int16_t id : {-1, 0, 1, 2})
            l.channels.push_back({id, RawChannel(Fill(8, uint8_t(40 + id)))});
        b.layers.push_back(l);
    }
    b.layers[1].extraPadding = 12; // the next record starts after the extra data
    b.layers[2].maskLength = 20;
    b.storedLayerCount = -3;
    auto reader = Open(b, "poster.psd");
    EXPECT_EQ(reader->GetNumberOfImages(), 4);
    EXPECT_EQ(reader->GetLayerName(), L"poster.psd");
    EXPECT_EQ(reader->GetModel(0).GetAlphaType(), ImageModel::kNoAlpha);

    reader->SetImageNum(2);
    EXPECT_EQ(reader->GetLayerName(), L"abc");
    reader->SetImageNum(3);
    EXPECT_EQ(reader->GetNameAtIndex(), L"abcd");
    const ImageModel layerModel = reader->GetModel(0);
    EXPECT_EQ(layerModel.GetColorSpace(), ImageModel::kRGB);
    EXPECT_EQ(layerModel.GetAlphaType(), ImageModel::kAlphaLast);
    auto image = ReadWhole(*reader);
    const unsigned char* p = image->GetPixel(3, 1);
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{40, 41, 42, 39}));

    EXPECT_EQ(ThrownId([&] { reader->SetImageNum(4); }), LOGICAL_ERROR);
    EXPECT_EQ(ThrownId([&] { reader->SetImageNum(-1); }), LOGICAL_ERROR);

    VxImage target(VxSize<long>(4, 2), ImageModel::ms_RGBA, 0);
    SeqReaderVxImageOutput output(&target, false);
    Transformation t;
    VxRect<long> rect(0, 0, 4, 2);
    EXPECT_FALSE(reader->RenderFrame(1, &output, t, rect));
}

TEST_F(PsdTest, LayerWithoutLayerInformationAndEmptyLayer)
{
    PsdBuilder b;
    b.noLayerInfo = true;
    auto reader = Open(b);
    EXPECT_EQ(reader->GetNumberOfImages(), 1);

    PsdBuilder e;
    PsdLayerSpec l; // bounds 0, 0, 0, 0
    l.channels.push_back({0, RawChannel({})});
    e.layers.push_back(l);
    auto empty = Open(e, "empty.psd");
    empty->SetImageNum(1);
    EXPECT_EQ(empty->GetImageRect(), VxRect<long>(0, 0, 0, 0));
}

TEST_F(PsdTest, LayerBoundsAreClippedToTheCanvas)
{
    PsdBuilder b;
    b.width = 200;
    b.height = 100;
    PsdLayerSpec l;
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
    l.channels = {{-1, RawChannel({200})}, {0, RawChannel({0})},
                  {1, RawChannel({10})},   {2, RawChannel({20})},
                  {3, RawChannel({30})},   {-2, RawChannel({77, 77, 77, 77})}};
    b.layers.push_back(l);
    auto reader = Open(b);
    reader->SetImageNum(1);
    auto image = ReadWhole(*reader);
    ASSERT_EQ(image->GetModel().GetColorSpace(), ImageModel::kCMYK);
    const unsigned char* p = image->GetPixel(0, 0);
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
    // Four channels make the model RGBA, but none is the transparency; green is missing.
    l.channels = {{0, RawChannel({5, 6})},
                  {2, RawChannel({7, 8})},
                  {-2, RawChannel({1, 1})},
                  {-3, RawChannel({})}};
    b.layers.push_back(l);
    auto reader = Open(b);
    reader->SetImageNum(1);
    auto image = ReadWhole(*reader);
    ASSERT_EQ(image->GetModel().GetWidthInBytes(1), 4);
    const unsigned char* p = image->GetPixel(1, 0);
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{6, 0, 8, 255}));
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
    bytes.resize(bytes.size() - 5);
    const FileLocation file = m_folder.Write("cut.psd", bytes);
    ImageFileReaderPsd reader(SeqReaderCreationOptions{}, file, 0);
    EXPECT_EQ(ThrownId([&] { ReadWhole(reader); }), NOT_IMAGE_FILE_ERR);
    reader.SetImageNum(1);
    EXPECT_EQ(ReadWhole(reader)->GetPixel(1, 1)[2], 3);
}

TEST_F(PsdTest, ZipAndUnknownCompressionsAreRefused)
{
    for (uint16_t kind : {2, 3, 5}) {
        PsdBuilder b;
        Bytes composite;
        Put16(composite, kind);
        Append(composite, Fill(24, 0x55));
        b.composite = composite;
        auto reader = Open(b);
        EXPECT_EQ(ThrownId([&] { ReadWhole(*reader); }), NOT_IMAGE_FILE_ERR) << kind;
    }
    PsdBuilder b;
    PsdLayerSpec l;
    l.right = 1;
    l.bottom = 1;
    Bytes zip;
    Put16(zip, 2);
    zip.push_back(0x78);
    l.channels = {{0, zip}};
    b.layers.push_back(l);
    auto reader = Open(b);
    reader->SetImageNum(1);
    EXPECT_EQ(ThrownId([&] { ReadWhole(*reader); }), NOT_IMAGE_FILE_ERR);
}

TEST_F(PsdTest, HostileHeadersAndSizesAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(PsdBuilder&)> change;
    };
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
        {"depth 32", [](PsdBuilder& b) { b.depth = 32; }},
        {"indexed mode", [](PsdBuilder& b) { b.mode = 2; }},
        {"lab mode", [](PsdBuilder& b) { b.mode = 9; }},
        {"bitmap mode",
         [](PsdBuilder& b) {
             b.mode = 0;
             b.depth = 1;
             b.channels = 1;
         }},
        {"inverted layer bounds",
         [](PsdBuilder& b) {
             PsdLayerSpec l;
             l.left = 5;
             l.right = 1;
             b.layers.push_back(l);
         }},
        {"enormous layer",
         [](PsdBuilder& b) {
             PsdLayerSpec l;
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
    EXPECT_EQ(OpenError({}), NOT_IMAGE_FILE_ERR);
    Bytes badSignature = PsdBuilder().Build();
    badSignature[3] = 'X';
    EXPECT_EQ(OpenError(badSignature), NOT_IMAGE_FILE_ERR);
    EXPECT_EQ(ThrownId([&] {
                  ImageFileReaderPsd r(SeqReaderCreationOptions{}, m_folder.Location("none.psd"),
                                       0);
              }),
              CANT_FIND_FILE_ERR);
}

TEST_F(PsdTest, ChannelDataShorterThanItsBoundsFailsTheRender)
{
    PsdBuilder b;
    PsdLayerSpec l;
    l.right = 4;
    l.bottom = 2;
    l.channels = {{0, RawChannel(Fill(3, 1))}};
    b.layers.push_back(l);
    // PackBits row counts that point past the channel.
    PsdLayerSpec r = l;
    Bytes rle;
    Put16(rle, 1);
    Put16(rle, 60000);
    Put16(rle, 60000);
    rle.push_back(0);
    r.channels = {{0, rle}};
    b.layers.push_back(r);
    auto reader = Open(b);
    for (int i : {1, 2}) {
        reader->SetImageNum(i);
        EXPECT_EQ(ThrownId([&] { ReadWhole(*reader); }), NOT_IMAGE_FILE_ERR) << i;
    }
}

TEST_F(PsdTest, CreateBestReaderPicksThePsdReader)
{
    PsdBuilder b;
    const FileLocation file = m_folder.Write("picture.bin", b.Build());
    IMAGE_READERS_TYPES kind = kReaderNotRecognised;
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0, &kind));
    EXPECT_EQ(kind, kReaderPsd);
    EXPECT_NE(dynamic_cast<ImageFileReaderPsd*>(reader.get()), nullptr);
}
