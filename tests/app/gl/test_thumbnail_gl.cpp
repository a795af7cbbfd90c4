// The save thumbnail drawn by Mesa: a document with one picture of four coloured quarters,
// rendered at the centre view into the 300-pixel-wide preview.

#include "AppTestSupport.h"

#include "foundation/FileList.h"
#include "image/VxImage.h"

#include <tiffio.h>

#include <array>

using namespace apptest;

namespace {

using Rgb = std::array<uint8_t, 3>;

// Upper left red, upper right green, lower left blue, lower right white: a flip or a swap
// of the read-back shows as a wrong quarter.
void WriteQuarters(const fs::path& path, uint32_t width, uint32_t height, float dpi)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpi);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const Rgb quarters[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb& c = quarters[y < height / 2 ? 0 : 1][x < width / 2 ? 0 : 1];
            for (int i = 0; i < 3; ++i)
                row[x * 3 + size_t(i)] = c[size_t(i)];
        }
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    TIFFClose(tiff);
}

Rgb At(const VxImage& image, int x, int y)
{
    const unsigned char* p = image.GetPixel(x, y);
    return {p[0], p[1], p[2]};
}

// Within a margin of the colour: the render goes through the document's colour handling.
bool Near(const Rgb& a, const Rgb& b)
{
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 40)
            return false;
    return true;
}

std::string Text(const Rgb& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

class ThumbnailGLTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The real renderer, not the counting stand-in.
        DocumentThumbnail::SetRendererForTesting(nullptr);
        UIServices::SetUIServices(new ScriptedDialogs(&m_calls));
    }
};

TEST_F(ThumbnailGLTest, TheCentreViewIsDrawnUprightAtThePreviewSize)
{
    struct Case
    {
        const char* name;
        uint32_t width, height;
        long thumbWidth, thumbHeight;
    };
    // 4 x 2 and 2 x 3 inches at 10 dpi: the picture fills the canvas.
    const Case cases[] = {{"wide", 40, 20, 300, 150}, {"tall", 20, 30, 300, 450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path picture = m_root / (std::string(c.name) + ".tif");
        WriteQuarters(picture, c.width, c.height, 10);
        TElementLink<LenticularImage> link;
        LenticularImage* document = NewDocument(link);
        document->SetDimensions(c.width / 10.0, c.height / 10.0, 0.5);
        document->SetNumberOfViews(3);
        ASSERT_TRUE(document->Add2DLayers(FileList({picture.wstring()}, false)));

        ASSERT_TRUE(DocumentThumbnail::Attach(*document));
        boost::shared_ptr<const VxImage> thumbnail = document->m_thumbnail.GetConstRef();
        ASSERT_TRUE(thumbnail);
        ASSERT_EQ(thumbnail->GetWidth(), c.thumbWidth);
        ASSERT_EQ(thumbnail->GetHeight(), c.thumbHeight);

        const int w = int(c.thumbWidth), h = int(c.thumbHeight);
        const std::pair<std::array<int, 2>, Rgb> probes[] = {
            {{w / 4, h / 4}, {255, 0, 0}},
            {{3 * w / 4, h / 4}, {0, 255, 0}},
            {{w / 4, 3 * h / 4}, {0, 0, 255}},
            {{3 * w / 4, 3 * h / 4}, {255, 255, 255}},
        };
        for (const auto& [point, colour] : probes) {
            const Rgb seen = At(*thumbnail, point[0], point[1]);
            EXPECT_TRUE(Near(seen, colour))
                << point[0] << "," << point[1] << ": " << Text(seen) << " for " << Text(colour);
        }
        EXPECT_TRUE(Calls("OK").empty()) << "a drawn thumbnail warns of nothing";
        link.UnLink();
    }
}

} // namespace
