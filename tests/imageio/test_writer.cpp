/*
 * Saves images of known bytes as TIFF files, then checks them by their raw tags through ReadTags
 * and by their pixels through the image reader. Pattern makes the image, ReadBack loads the file
 * and SameRows compares the two. The writer's settings are fields to be set before WriteImage, and
 * its own block makes sure it is destroyed before the file is looked at. Failing writes must leave
 * an existing file as it was.
 */
#include "TiffTestSupport.h"
#include "image/ImageTestUtil.h"

#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageFileWriterTiff.h"

#include <cstring>
#include <filesystem>
#include <memory>

using namespace vxtest;

namespace {

class WriterTest : public FilesTest
{
protected:
    // Bytes follow i * 13 + y * 7 + 1, cut to 8 bits: byte 20 of row 2 is 275 - 256 = 19.
    // Neighbouring bytes and rows differ, so a shifted or repeated row shows up in the comparison.
    static std::unique_ptr<VxImage> Pattern(const ImageModel& model, long w, long h, int border = 2)
    {
        auto image = std::make_unique<VxImage>(VxSize<long>(w, h), model, border);
        image->Clear(0xEE);
        const int bytes = model.GetWidthInBytes(int(w));
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < bytes; ++i)
                image->GetRow(y)[i] = static_cast<unsigned char>(i * 13 + y * 7 + 1);
        return image;
    }
    // The image outlives the reader, which is deleted on return. It has no border, unlike the
    // source, so compare by rows.
    std::unique_ptr<VxImage> ReadBack(const std::string& name)
    {
        std::unique_ptr<ImageFileReader> reader(ImageFileReader::CreateBestReader({}, L(name), 0));
        return std::unique_ptr<VxImage>(reader->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
    }
};

// Takes the row length from a alone and does not compare the models, so b must have the same pixel
// layout and callers check the model themselves.
bool SameRows(const VxImage& a, const VxImage& b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is bit 5 of byte 1. A row of
    // 37 pixels leaves three bits unused, which a plain byte compare would trip over.
    if (a.GetModel().GetColorSpace() == ImageModel::kOneBit) {
        // Bits past the last pixel of a row are not part of the picture.
        for (int y = 0; y < a.GetHeight(); ++y)
            for (int x = 0; x < a.GetWidth(); ++x)
                if (((a.GetRow(y)[x >> 3] ^ b.GetRow(y)[x >> 3]) >> (7 - (x & 7))) & 1)
                    return false;
        return true;
    }
    const int bytes = a.GetModel().GetWidthInBytes(a.GetWidth());
    for (int y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y), b.GetRow(y), size_t(bytes)) != 0)
            return false;
    return true;
}

} // namespace

TEST_F(WriterTest, RoundTripsWithTags)
{
    struct Case
    {
        const char* name;
        ImageModel model;
        TiffCompressionType compression;
        uint16_t spp, bps, photometric, compressionTag;
        std::optional<uint16_t> extra, predictor;
    };
    // RGB with alpha and CMYK both have four 8-bit samples; the photometric and extra-sample tags
    // tell them apart. The one-bit row asks for no compression, because the writer's default
    // brings in a predictor that refuses 1-bit samples.
    const Case cases[] = {
        {"gray.tif",
         ImageModel(ImageModel::kGray, ImageModel::kNoAlpha),
         kTiffCompressionLZW,
         1,
         8,
         1,
         5,
         {},
         2},
        {"rgb.tif", ImageModel::ms_RGB, kTiffCompressionDeflate, 3, 8, 2, 8, {}, {}},
        {"rgba.tif", ImageModel(ImageModel::kRGB, ImageModel::kPremultipliedLast),
         kTiffCompressionLZW, 4, 8, 2, 5, EXTRASAMPLE_ASSOCALPHA, 2},
        {"cmyk.tif", ImageModel::ms_CMYK, kTiffCompressionNone, 4, 8, 5, 1, {}, {}},
        {"onebit.tif",
         ImageModel(ImageModel::kOneBit, ImageModel::kNoAlpha),
         kTiffCompressionNone,
         1,
         1,
         0,
         1,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Pattern(c.model, 37, 11);
        {
            ImageFileWriterTiff writer(L(c.name));
            writer.m_compression = c.compression;
            writer.WriteImage(image.get());
        }
        const TiffTags tags = ReadTags(P(c.name));
        EXPECT_EQ(tags.width, 37u);
        EXPECT_EQ(tags.height, 11u);
        EXPECT_EQ(tags.realWidth, 37u);
        EXPECT_EQ(tags.spp, c.spp);
        EXPECT_EQ(tags.bps, c.bps);
        EXPECT_EQ(tags.photometric, c.photometric);
        EXPECT_EQ(tags.compression, c.compressionTag);
        EXPECT_EQ(tags.predictor, c.predictor);
        EXPECT_EQ(tags.extra, c.extra);
        EXPECT_EQ(tags.rowsPerStrip, 1u);
        EXPECT_EQ(tags.orientation, ORIENTATION_TOPLEFT);
        EXPECT_EQ(tags.planar, PLANARCONFIG_CONTIG);
        // No resolution was set, so the tags are left out, not written as zero.
        EXPECT_FALSE(tags.xres.has_value());
        EXPECT_FALSE(tags.resUnit.has_value());
        EXPECT_FALSE(tags.description.empty());
        EXPECT_EQ(tags.directories, 1);

        auto back = ReadBack(c.name);
        EXPECT_EQ(back->GetModel().GetColorSpace(), c.model.GetColorSpace());
        EXPECT_EQ(back->GetModel().GetAlphaType(), c.model.GetAlphaType());
        EXPECT_TRUE(SameRows(*image, *back));
    }
}

TEST_F(WriterTest, AlphaIsWrittenPremultipliedLastAndAnIgnoredByteAsItIs)
{
    // Alpha first becomes associated alpha after the colour.
    auto argb = std::make_unique<VxImage>(VxSize<long>(2, 1), ImageModel::ms_ARGB, 0);
    // The colour of the first pixel is multiplied by 128 / 255: 200 gives 100.4, 100 gives 50.2
    // and 50 gives 25.1, with a tolerance of 1 for rounding. The second is opaque and keeps its
    // values.
    const unsigned char px[8] = {128, 200, 100, 50, 255, 10, 20, 30};
    std::memcpy(argb->GetRow(0), px, 8);
    {
        ImageFileWriterTiff writer(L("argb.tif"));
        writer.WriteImage(argb.get());
    }
    EXPECT_EQ(ReadTags(P("argb.tif")).extra, EXTRASAMPLE_ASSOCALPHA);
    auto back = ReadBack("argb.tif");
    ASSERT_EQ(back->GetModel().GetAlphaType(), ImageModel::kPremultipliedLast);
    const unsigned char* p = back->GetRow(0);
    EXPECT_NEAR(p[0], 100, 1);
    EXPECT_NEAR(p[1], 50, 1);
    EXPECT_NEAR(p[2], 25, 1);
    EXPECT_EQ(p[3], 128);
    EXPECT_EQ(p[4], 10);
    EXPECT_EQ(p[7], 255);

    // An ignored byte is no alpha: the colour is written as it is and the byte after it, as a
    // sample of no stated meaning, first or last in the image alike.
    for (const auto alphaType : {ImageModel::kSkipFirst, ImageModel::kSkipLast}) {
        SCOPED_TRACE(alphaType);
        const ImageModel model(ImageModel::kRGB, alphaType);
        auto skip = std::make_unique<VxImage>(VxSize<long>(3, 2), model, 0);
        // Byte 0 of a pixel is 3, which is the ignored byte for kSkipFirst. Taken as alpha it
        // would nearly blacken the colour, 85 becoming 1, so a wrong premultiplication cannot be
        // missed.
        for (int y = 0; y < 2; ++y)
            for (int i = 0; i < 12; ++i)
                skip->GetRow(y)[i] = static_cast<unsigned char>(i % 4 == 0 ? 3 : 40 * y + 9 * i);
        {
            ImageFileWriterTiff writer(L("skip.tif"));
            writer.WriteImage(skip.get());
        }
        const TiffTags tags = ReadTags(P("skip.tif"));
        EXPECT_EQ(tags.spp, 4);
        EXPECT_EQ(tags.extra, EXTRASAMPLE_UNSPECIFIED);
        auto read = ReadBack("skip.tif");
        ASSERT_EQ(read->GetModel().GetAlphaType(), ImageModel::kSkipLast);
        const int colour = alphaType == ImageModel::kSkipFirst ? 1 : 0;
        const int ignored = alphaType == ImageModel::kSkipFirst ? 0 : 3;
        bool same = true;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const unsigned char* p = skip->GetRow(y) + 4 * x;
                const unsigned char* q = read->GetRow(y) + 4 * x;
                same &= q[0] == p[colour] && q[1] == p[colour + 1] && q[2] == p[colour + 2] &&
                        q[3] == p[ignored];
            }
        EXPECT_TRUE(same);
    }
}

TEST_F(WriterTest, ResolutionTags)
{
    auto image = Pattern(ImageModel::ms_RGB, 4, 4);
    {
        ImageFileWriterTiff writer(L("r.tif"));
        writer.m_resolution = VxSize<double>(300, 0);
        writer.WriteImage(image.get());
    }
    const TiffTags tags = ReadTags(P("r.tif"));
    ASSERT_TRUE(tags.xres && tags.yres && tags.resUnit);
    EXPECT_FLOAT_EQ(*tags.xres, 300.0f);
    EXPECT_FLOAT_EQ(*tags.yres, 0.0f);
    EXPECT_EQ(*tags.resUnit, RESUNIT_INCH);
    std::unique_ptr<ImageFileReader> reader(ImageFileReader::CreateBestReader({}, L("r.tif"), 0));
    // The file holds 0 for the vertical axis, and the reader reports the horizontal 300 for it.
    EXPECT_DOUBLE_EQ(reader->GetResolution().height, 300.0);
}

TEST_F(WriterTest, FailuresAreReportedAndTheOldFileSurvives)
{
    WriteText(P("keep.tif"), "old content");
    auto onebit = Pattern(ImageModel(ImageModel::kOneBit, ImageModel::kNoAlpha), 16, 4);
    {
        // The horizontal predictor takes only 8- and 16-bit samples.
        ImageFileWriterTiff writer(L("keep.tif"));
        // m_compression is left at its default here, which is what brings in the predictor; the
        // one-bit round trip above asks for no compression and succeeds.
        EXPECT_EQ(ThrownId([&] { writer.WriteImage(onebit.get()); }), GENERAL_TIFF_ERR);
    }
    EXPECT_EQ(ReadText(P("keep.tif")), "old content");

    {
        ImageFileWriterTiff writer(L("keep.tif"));
        // A null image is ignored without an exception, and the file already there is not emptied.
        writer.WriteImage(static_cast<const VxImage*>(nullptr));
    }
    EXPECT_EQ(ReadText(P("keep.tif")), "old content");

    ExpectError([&] { ImageFileWriterTiff writer(L("no/such/folder/x.tif")); },
                CANT_CREATE_FILE_ERR, L"FILE");

    // No partial file is left behind in any of these cases.
    int entries = 0;
    // keep.tif is the one entry expected besides home; a temporary file left by a failed write
    // would raise the count.
    for (const auto& e : std::filesystem::directory_iterator(m_root))
        entries += e.path().filename() != "home";
    EXPECT_EQ(entries, 1);
}

TEST_F(WriterTest, ProfileIsEmbedded)
{
    ImageModel model = ImageModel::ms_RGB;
    // Set before Pattern gives the model to the image, as the image is all that the writer gets.
    model.SetDefaultProfileForColorSpace();
    // The profile ships with the program: without it the build is broken, not the test.
    ASSERT_TRUE(model.GetColorProfile()) << "no default RGB profile in the resources";
    auto image = Pattern(model, 5, 3);
    {
        ImageFileWriterTiff writer(L("icc.tif"));
        writer.WriteImage(image.get());
    }
    // Looks at the file itself, so that a profile supplied by the reader could not pass for an
    // embedded one.
    EXPECT_GT(ReadTags(P("icc.tif")).iccSize, 100u);
    auto back = ReadBack("icc.tif");
    EXPECT_EQ(back->GetModel().GetColorProfile(), model.GetColorProfile());
    EXPECT_TRUE(SameRows(*image, *back));
}
