#include "ReaderTestSupport.h"

#include "image/VxColorProfile.h"
#include "imageio/ImageFileReaderGI.h"
#include "imageio/QtInit.h"

#include <QColorSpace>
#include <QImage>

using namespace readertest;

namespace {

class ImporterTest : public ::testing::Test
{
protected:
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

    IMAGE_READERS_TYPES kind = kReaderNotRecognised;
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0, &kind));
    EXPECT_EQ(kind, kReaderImporter);
    EXPECT_EQ(reader->GetImageRect(), VxRect<long>(0, 0, 5, 3));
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
    half.fill(QColor(0, 0, 0, 0));
    ImageFileReaderGI clear(SeqReaderCreationOptions{}, SavePng("clear.png", half), 0);
    VxImage target(VxSize<long>(1, 1), ImageModel::ms_RGB, 0);
    target.Clear(77);
    SeqReaderVxImageOutput output(&target, false);
    ASSERT_TRUE(clear.GetNthFrame(0, &output, nullptr, nullptr));
    EXPECT_EQ(target.GetPixel(0, 0)[0], 77);
}

TEST_F(ImporterTest, RowWidthLimitAndFailures)
{
    struct Case
    {
        int width;
        bool alpha;
        bool fits;
    };
    for (const Case& c : {Case{8191, true, true}, Case{8192, true, false}, Case{10922, false, true},
                          Case{10923, false, false}}) {
        QImage image(c.width, 1, c.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        image.fill(QColor(9, 9, 9, c.alpha ? 128 : 255));
        ImageFileReaderGI reader(SeqReaderCreationOptions{}, SavePng("wide.png", image), 0);
        const int32_t id = ThrownId([&] { ReadWhole(reader); });
        EXPECT_EQ(id, c.fits ? 0 : IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR) << c.width;
    }
    EXPECT_EQ(ThrownId([&] {
                  ImageFileReaderGI r(SeqReaderCreationOptions{}, m_folder.Location("none.png"), 0);
              }),
              CANT_FIND_FILE_ERR);
    const FileLocation broken =
        m_folder.Write("broken.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0});
    EXPECT_EQ(ThrownId([&] { ImageFileReaderGI r(SeqReaderCreationOptions{}, broken, 0); }),
              NOT_IMAGE_FILE_ERR);
}

TEST(MediaStartUp, StartsOnceAndStops)
{
    QtClose();
    EXPECT_FALSE(movieToolboxActive);
    EXPECT_EQ(QtInit(), 0);
    EXPECT_TRUE(movieToolboxActive);
    EXPECT_EQ(QtInit(), 0);
    QtClose();
    EXPECT_FALSE(movieToolboxActive);
}
