/*
 * Builds JPEG files from a JpegSpec, adds or damages markers, and checks what ImageFileReaderJpeg
 * makes of them. WriteJpeg turns the spec into bytes, Open stores them in the temporary folder and
 * constructs the reader, and ReadWhole decodes the pixels. Resolution, size and colour model are
 * available right after opening, whereas damage to the scan is known only once a frame has been
 * read. Errors arrive as exceptions, whose ids ThrownId hands back for comparison.
 */
#include "JpegTestWriter.h"

#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "imageio/ImageFileReaderJpeg.h"

using namespace readertest;

namespace {

class JpegTest : public ::testing::Test
{
protected:
    // Writes before it opens, and lets an exception from the constructor reach the caller. Calls
    // that leave out the name share test.jpg, so a test that keeps several readers open gives them
    // different names.
    std::unique_ptr<ImageFileReaderJpeg> Open(const Bytes& bytes,
                                              const std::string& name = "test.jpg")
    {
        return std::make_unique<ImageFileReaderJpeg>(SeqReaderCreationOptions{},
                                                     m_folder.Write(name, bytes), 0);
    }
    TempFolder m_folder;
};

} // namespace

TEST_F(JpegTest, ResolutionComesFromPhotoshopThenJfifInInches)
{
    struct Case
    {
        const char* what;
        JpegSpec spec;
        double x, y;
    };
    JpegSpec both;
    // Photoshop resolutions are fixed-point numbers with 16 fraction bits: 0x012C8000 is 300 +
    // 0x8000 / 65536 = 300.5. The half shows that the fraction is kept.
    both.markers = {{JPEG_APP0 + 13, PhotoshopResolution(0x012C8000, 0x012C8000)}};
    JpegSpec stray;
    stray.markers = {{JPEG_APP0 + 13, PhotoshopResolution(0x00960000, 0x00C80000, "88BI")}};
    JpegSpec none;
    none.jfif = false;
    JpegSpec unitless;
    unitless.densityUnit = 0;
    unitless.xDensity = 1;
    unitless.yDensity = 1;
    // Copies the unitless spec, so the unit stays 0 and only the vertical density changes.
    JpegSpec aspect = unitless;
    aspect.yDensity = 2;
    JpegSpec dpi;
    dpi.xDensity = 300;
    dpi.yDensity = 150;
    JpegSpec dpcm;
    // Unit 2 means dots per centimetre, so 118 becomes 118 × 2.54 = 299.72 per inch.
    dpcm.densityUnit = 2;
    dpcm.xDensity = 118;
    dpcm.yDensity = 40;
    // Without a unit the densities are only the pixels' aspect: the file gives no resolution.
    const std::vector<Case> cases = {
        {"APP13 over JFIF 72", both, 300.5, 300.5},
        {"signature after a stray 8", stray, 150.0, 200.0},
        {"no JFIF and no APP13", none, 0.0, 0.0},
        {"JFIF 1:1 without unit", unitless, 0.0, 0.0},
        {"JFIF 1:2 without unit", aspect, 0.0, 0.0},
        {"JFIF dots per inch", dpi, 300.0, 150.0},
        {"JFIF dots per centimetre", dpcm, 118 * 2.54, 40 * 2.54},
    };
    for (const Case& c : cases) {
        auto reader = Open(WriteJpeg(c.spec));
        EXPECT_DOUBLE_EQ(reader->GetResolution().width, c.x) << c.what;
        EXPECT_DOUBLE_EQ(reader->GetResolution().height, c.y) << c.what;
        EXPECT_EQ(reader->GetImageRect(), VxRect<long>(0, 0, 16, 16)) << c.what;
    }
}

TEST_F(JpegTest, IccProfileIsJoinedFromChunksInFileOrder)
{
    const auto rgb = VxColorProfileManager::GetInstance()->GetDefaultRGBProfile();
    const Bytes profile = ProfileBytes(rgb);
    const size_t third = profile.size() / 3;
    JpegSpec spec;
    // The chunks are numbered 1, 1, 1, 7, 3 on purpose. Sorting them by number would put the last
    // third of the profile before the middle one, so only joining in file order restores it.
    spec.markers = {
        {JPEG_APP0 + 2, IccChunk(1, 3, Bytes(profile.begin(), profile.begin() + third))},
        {JPEG_APP0 + 2, IccChunk(1, 3, {})},                          // no data: adds nothing
        {JPEG_APP0 + 2, IccChunk(1, 1, {1, 2, 3, 4}, "NOT_PROFILE")}, // skipped whole
        {JPEG_APP0 + 2,
         IccChunk(7, 3, Bytes(profile.begin() + third, profile.begin() + 2 * third))},
        {JPEG_APP0 + 2, IccChunk(3, 3, Bytes(profile.begin() + 2 * third, profile.end()))},
    };
    auto reader = Open(WriteJpeg(spec));
    // Must compare equal to the manager's own default profile, from whose bytes the chunks were
    // cut.
    EXPECT_EQ(reader->GetModel(0).GetColorProfile(), rgb);
    EXPECT_EQ(reader->GetModel(0).GetColorSpace(), ImageModel::kRGB);
}

TEST_F(JpegTest, ProfileOfAnotherColourSpaceIsDropped)
{
    JpegSpec spec;
    // A gray profile cannot describe the three components of this file. The picture must still
    // open, as plain RGB without the profile.
    spec.markers = {
        {JPEG_APP0 + 2,
         IccChunk(1, 1,
                  ProfileBytes(VxColorProfileManager::GetInstance()->GetDefaultGRAYProfile()))}};
    auto reader = Open(WriteJpeg(spec));
    EXPECT_EQ(reader->GetModel(0), ImageModel::ms_RGB);
    auto image = ReadWhole(*reader);
    EXPECT_NEAR(image->GetPixel(15, 15)[0], 100, 2);
}

TEST_F(JpegTest, ModelsAndSamplesOfGrayRgbAndCmyk)
{
    JpegSpec gray;
    gray.components = 1;
    JpegSpec cmyk;
    cmyk.components = 4;
    // All samples are written as 0 and expected back as 253 or more, so CMYK values are inverted
    // on the way from the spec to the image. The margin allows for lossy compression.
    cmyk.pixels.assign(16 * 16 * 4, 0);
    auto g = Open(WriteJpeg(gray), "g.jpg");
    EXPECT_EQ(g->GetModel(0), ImageModel(ImageModel::kGray, ImageModel::kNoAlpha));
    EXPECT_NEAR(ReadWhole(*g)->GetPixel(3, 3)[0], 100, 2);
    auto c = Open(WriteJpeg(cmyk), "c.jpg");
    EXPECT_EQ(c->GetModel(0), ImageModel::ms_CMYK);
    auto image = ReadWhole(*c);
    for (int s = 0; s < 4; ++s)
        EXPECT_GE(image->GetPixel(5, 5)[s], 253) << s;
    auto rgb = Open(WriteJpeg(JpegSpec{}), "rgb.jpg");
    EXPECT_EQ(rgb->GetModel(0), ImageModel::ms_RGB);
    VxImage target(VxSize<long>(16, 16), ImageModel::ms_RGB, 0);
    SeqReaderVxImageOutput output(&target, false);
    Transformation t;
    VxRect<long> rect(0, 0, 16, 16);
    // The file has one frame, number 0. Asking for frame 1, or passing no output, must return
    // false and not throw.
    EXPECT_FALSE(rgb->RenderFrame(1, &output, t, rect));
    EXPECT_FALSE(rgb->RenderFrame(0, nullptr, t, rect));
}

TEST_F(JpegTest, EmptyMissingAndCorruptFilesAreReported)
{
    EXPECT_EQ(ThrownId([&] { Open({}); }), NOT_IMAGE_FILE_ERR);
    // The start marker is followed by an APP0 marker that ends halfway through its length field.
    EXPECT_EQ(ThrownId([&] { Open({0xFF, 0xD8, 0xFF, 0xE0, 0x00}); }), NOT_IMAGE_FILE_ERR);
    EXPECT_EQ(ThrownId([&] {
                  Open({'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
              }),
              NOT_IMAGE_FILE_ERR);
    EXPECT_EQ(ThrownId([&] {
                  ImageFileReaderJpeg r(SeqReaderCreationOptions{},
                                        m_folder.Location("missing.jpg"), 0);
              }),
              CANT_FIND_FILE_ERR);
    // Markers whose lengths lie: too short for their own length field, or an APP13 resource
    // cut off by the end of its marker.
    Bytes good = WriteJpeg(JpegSpec{});
    // A marker's length counts its own two bytes, so 1 and 0 are impossible. The third marker is
    // 12 bytes long and fits, but its resource name claims 5 characters where only 3 bytes remain.
    for (const Bytes& marker :
         {Bytes{0xFF, 0xED, 0x00, 0x01}, Bytes{0xFF, 0xE2, 0x00, 0x00},
          Bytes{0xFF, 0xED, 0x00, 0x0C, '8', 'B', 'I', 'M', 0x03, 0xED, 5, 1, 2, 3}}) {
        Bytes bad = good;
        // Offset 2 is directly behind the start marker, so the reader meets the bad marker before
        // any good one.
        bad.insert(bad.begin() + 2, marker.begin(), marker.end());
        const int32_t id = ThrownId([&] {
            auto r = Open(bad, "lying.jpg");
            ReadWhole(*r);
        });
        // Reading on and refusing the file are both accepted; any other error id is not.
        EXPECT_TRUE(id == 0 || id == NOT_IMAGE_FILE_ERR) << id;
    }
}

TEST_F(JpegTest, TruncatedScanStillDecodes)
{
    JpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.pixels.resize(64 * 64 * 3);
    // A fixed seed gives the same noise in each run. Noise compresses badly, so the scan makes up
    // most of the file and cutting off the last third lands inside it.
    uint32_t seed = 7;
    for (auto& p : spec.pixels) {
        seed = seed * 1103515245u + 12345u;
        p = uint8_t(seed >> 24);
    }
    Bytes bytes = WriteJpeg(spec);
    auto whole = Open(bytes, "whole.jpg");
    ReadWhole(*whole);
    // Asked only after ReadWhole, because the answer concerns the last frame read. This undamaged
    // file is the control for the cut one below.
    EXPECT_FALSE(whole->WasLastFrameDamaged());

    bytes.resize(bytes.size() * 2 / 3);
    auto reader = Open(bytes);
    auto image = ReadWhole(*reader);
    EXPECT_EQ(image->GetWidth(), 64);
    // The picture comes in, but its caller learns that it is not whole.
    EXPECT_TRUE(reader->WasLastFrameDamaged());
}

TEST_F(JpegTest, CreateBestReaderPicksTheJpegReader)
{
    // The name says TIFF while the content is JPEG, so the choice has to rest on the content.
    const FileLocation file = m_folder.Write("photo.tif", WriteJpeg(JpegSpec{}));
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0));
    EXPECT_NE(dynamic_cast<ImageFileReaderJpeg*>(reader.get()), nullptr);
}
