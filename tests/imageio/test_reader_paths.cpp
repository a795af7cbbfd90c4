// The TIFF and JPEG readers against libtiff's and libjpeg's own decodes of the same bytes: rows
// read straight into the target equal the strip-and-resampler path, pictures that record an
// orientation come in upright, the photometric tag is honoured, and headers that claim more
// than their files hold are refused before the picture is allocated.

#include "AllocationPeak.h"
#include "JpegTestWriter.h"
#include "TiffTestSupport.h"

#include "image/VxImage.h"
#include "image/VxImageLimits.h"
#include "imageio/ImageFileReaderJpeg.h"
#include "imageio/ImageFileReaderTiff.h"

#include <cstring>
#include <memory>

using namespace vxtest;
using readertest::Bytes;

namespace {

// Gives the tests files by short name: P turns a name into the path that libtiff and fopen take, L
// into the location that the readers take. Open leaves the choice of reader to the factory, so a
// test that casts the result to a concrete reader relies on the file's format being recognised.
class ReaderPathsTest : public FilesTest
{
protected:
    std::unique_ptr<ImageFileReader> Open(const std::string& name, uint32_t flags = 0)
    {
        SeqReaderCreationOptions options;
        options.flags = flags;
        return std::unique_ptr<ImageFileReader>(
            ImageFileReader::CreateBestReader(options, L(name), 0));
    }
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        FILE* f = std::fopen(P(name).c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return name;
    }
};

// The rows of a picture as libtiff's scanline interface delivers them.
std::vector<Bytes> LibtiffRows(const std::string& path)
{
    std::vector<Bytes> rows;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    if (!t)
        return rows;
    uint32_t height = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    for (uint32_t y = 0; y < height; ++y) {
        // The scanline interface ignores the orientation tag, so these are the rows as stored. The
        // orientation tests depend on that and turn them with Upright before comparing.
        rows.emplace_back(size_t(TIFFScanlineSize(t)));
        EXPECT_GE(TIFFReadScanline(t, rows.back().data(), y, 0), 0);
    }
    TIFFClose(t);
    return rows;
}

// The picture as libjpeg decodes it with its defaults (CMYK samples as stored).
std::vector<Bytes> LibjpegRows(const Bytes& bytes)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so only well-formed files may
    // be passed in. It has to be set before the decompressor is created, since creation can
    // already report errors.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // The memory source keeps a pointer to the bytes and does not copy them, so they must stay
    // alive until decoding is finished.
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::vector<Bytes> rows;
    // Each read call moves output_scanline on, which is what ends the loop. All rows have to be
    // taken before jpeg_finish_decompress, which treats an early stop as an error.
    while (cinfo.output_scanline < cinfo.output_height) {
        rows.emplace_back(size_t(cinfo.output_width) * size_t(cinfo.output_components));
        JSAMPROW row = rows.back().data();
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rows;
}

// Size and model are compared first, so that the row width computed from one picture also holds
// for the other. Rows are then compared one at a time over the model's byte width, so nothing
// depends on how either picture lays its rows out in memory.
bool SameInner(const VxImage& a, const VxImage& b)
{
    if (a.GetSize() != b.GetSize() || a.GetModel() != b.GetModel())
        return false;
    const size_t bytes = size_t(a.GetModel().GetWidthInBytes(a.GetWidth()));
    for (int y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y), b.GetRow(y), bytes) != 0)
            return false;
    return true;
}

// With complement set, a byte must equal 255 minus the reference: a sample libjpeg returns as 200
// has to be 55 in the picture. Only the row count is checked against the height, so each reference
// row must hold at least the picture's byte width.
bool RowsEqual(const VxImage& image, const std::vector<Bytes>& rows, bool complement = false)
{
    if (rows.size() != size_t(image.GetHeight()))
        return false;
    const size_t bytes = size_t(image.GetModel().GetWidthInBytes(image.GetWidth()));
    for (int y = 0; y < image.GetHeight(); ++y)
        for (size_t i = 0; i < bytes; ++i)
            if (image.GetRow(y)[i] != (complement ? 255 - rows[size_t(y)][i] : rows[size_t(y)][i]))
                return false;
    return true;
}

// Renders into a target larger than the picture, the picture moved and only part of it
// asked for, the rest of the target left at 0x5A.
std::unique_ptr<VxImage> RenderPart(ImageFileReader& reader, long width, long height)
{
    auto target =
        std::make_unique<VxImage>(VxSize<long>(width + 9, height + 7), reader.GetModel(0), 0);
    // Both paths start from the same fill, so a pixel that only one of them writes outside the
    // requested part shows up when the two targets are compared.
    target->Clear(0x5A);
    SeqReaderVxImageOutput out(target.get(), false);
    Transformation moved(1, 1, 5, 3);
    // The part leaves out two columns on each side and one row at the top and bottom. For 23 × 17
    // the moved picture covers columns 5 to 28 and rows 3 to 20, right and bottom excluded, and
    // the part is 7 to 26 by 4 to 19.
    VxRect<long> part(7, 4, 5 + width - 2, 3 + height - 1);
    EXPECT_TRUE(reader.GetNthFrame(0, &out, &moved, &part));
    return target;
}

// Where the stored pixel (x, y) of a w × h picture lands in the upright picture, from what
// each orientation says of the stored rows and columns.
struct Placement
{
    int orientation;
    bool swaps;
    // The stored pixel (0, 0): left or right, top or bottom of the upright picture.
    bool originRight, originBottom;
    // Along a stored row the upright position moves by (xx, xy); down a column by (yx, yy).
    int xx, xy, yx, yy;
};

// Each step pair has one non-zero member: the stored row runs along the upright row when swaps is
// false and along the upright column when it is true. Orientation 6, for example, starts at the
// top right, goes down along a stored row and left from one stored row to the next.
const Placement kPlacements[] = {
    {1, false, false, false, 1, 0, 0, 1}, {2, false, true, false, -1, 0, 0, 1},
    {3, false, true, true, -1, 0, 0, -1}, {4, false, false, true, 1, 0, 0, -1},
    {5, true, false, false, 0, 1, 1, 0},  {6, true, true, false, 0, 1, -1, 0},
    {7, true, true, true, 0, -1, -1, 0},  {8, true, false, true, 0, -1, 1, 0},
};

// The upright picture of stored rows with pixelBytes bytes a pixel.
std::vector<Bytes> Upright(const Placement& p, const std::vector<Bytes>& stored, long w, long h,
                           int pixelBytes)
{
    const long uw = p.swaps ? h : w, uh = p.swaps ? w : h;
    std::vector<Bytes> out(size_t(uh), Bytes(size_t(uw) * size_t(pixelBytes)));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            // Starts at the corner where stored pixel (0, 0) lands and adds the steps. With
            // orientation 6 and a 7 × 4 picture the upright size is 4 × 7, and stored (5, 1) gives
            // u = 3 + 0 - 1 = 2 and v = 0 + 5 + 0 = 5.
            const long u = (p.originRight ? uw - 1 : 0) + p.xx * x + p.yx * y;
            const long v = (p.originBottom ? uh - 1 : 0) + p.xy * x + p.yy * y;
            std::memcpy(&out[size_t(v)][size_t(u) * size_t(pixelBytes)],
                        &stored[size_t(y)][size_t(x) * size_t(pixelBytes)], size_t(pixelBytes));
        }
    return out;
}

// Builds the body of an APP1 marker: the Exif identifier with its two zero bytes, then a
// big-endian TIFF block. Offsets count from the "MM", so the directory offset of 8 points just
// behind the TIFF header.
Bytes ExifOrientation(uint16_t orientation)
{
    Bytes b;
    readertest::PutText(b, "Exif");
    b.push_back(0);
    b.push_back(0);
    readertest::PutText(b, "MM");
    readertest::Put16(b, 42);
    readertest::Put32(b, 8);
    readertest::Put16(b, 2);
    // A tag before it, then the orientation itself.
    readertest::Put16(b, 0x010F);
    readertest::Put16(b, 2);
    // Four characters including the closing zero fit in the entry's value field, so the text
    // stands there directly and no offset is needed. A fifth would have to be stored elsewhere in
    // the block.
    readertest::Put32(b, 4);
    readertest::PutText(b, "Cam");
    b.push_back(0);
    readertest::Put16(b, 0x0112);
    readertest::Put16(b, 3);
    readertest::Put32(b, 1);
    readertest::Put16(b, orientation);
    // Fills the rest of the four-byte value field, as a 16-bit value takes only its left half in
    // big-endian order. The 32-bit zero after it says that no further directory follows.
    readertest::Put16(b, 0);
    readertest::Put32(b, 0);
    return b;
}

// A linear congruential generator modulo 2^32, so the same seed gives the same bytes on each run.
// The output is taken from bits 23 to 30 because the low bits of such a generator repeat after
// short periods.
Bytes Noise(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(seed >> 23);
    }
    return b;
}

} // namespace

// ---- direct rows equal the general path

TEST_F(ReaderPathsTest, TiffDirectRowsEqualStripsAndLibtiff)
{
    struct Case
    {
        const char* name;
        uint16_t spp;
        uint16_t photometric;
        std::optional<uint16_t> extra;
        uint16_t compression;
        uint32_t rowsPerStrip;
    };
    // The strip heights cover different divisions of the 17 rows: one row each, 7 + 7 + 3, a
    // single strip when the tag exceeds the height, four strips of 4 and a last one of 1, and five
    // of 3 with a last one of 2.
    const Case cases[] = {
        {"gray, a row a strip", 1, PHOTOMETRIC_MINISBLACK, {}, COMPRESSION_NONE, 1},
        {"rgb, a row a strip", 3, PHOTOMETRIC_RGB, {}, COMPRESSION_NONE, 1},
        {"rgb lzw, many rows a strip", 3, PHOTOMETRIC_RGB, {}, COMPRESSION_LZW, 7},
        {"rgb, one strip", 3, PHOTOMETRIC_RGB, {}, COMPRESSION_NONE, 1000},
        {"rgba", 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, COMPRESSION_LZW, 4},
        {"cmyk", 4, PHOTOMETRIC_SEPARATED, {}, COMPRESSION_ADOBE_DEFLATE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec spec;
        spec.width = 23;
        spec.height = 17;
        spec.spp = c.spp;
        spec.photometric = c.photometric;
        spec.extra = c.extra;
        spec.compression = c.compression;
        spec.rowsPerStrip = c.rowsPerStrip;
        WriteTiff(P("p.tif"), spec);

        auto direct = Open("p.tif");
        auto general = Open("p.tif");
        // The cast is unchecked and holds only because the factory gives a TIFF file the TIFF
        // reader. Two readers on one file let the path be switched off in one, so that any
        // difference comes from the path and not from the data.
        auto* strips = static_cast<ImageFileReaderTiff*>(general.get());
        strips->SetDirectRowsAllowed(false);
        // Strips of five rows, so that the general path crosses strip seams.
        strips->SetStripBytes(direct->GetModel(0).GetWidthInBytes64(23) * 5);

        std::unique_ptr<VxImage> fast(direct->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
        // The counter runs on over the reader's life, so only the difference counts. It must be
        // 17, the picture's height: rows decoded twice where the 5 + 5 + 5 + 2 strips meet would
        // raise it, even if the pixels came out right.
        const int64_t rowsBefore = strips->GetRowsRead();
        std::unique_ptr<VxImage> slow(general->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
        EXPECT_EQ(strips->GetRowsRead() - rowsBefore, 17);
        EXPECT_TRUE(SameInner(*fast, *slow));
        // Agreement of the two paths alone would miss a mistake they share, so the direct result
        // is also held against libtiff's rows.
        EXPECT_TRUE(RowsEqual(*fast, LibtiffRows(P("p.tif"))));

        // Moved into a larger target, part of the picture only.
        auto fastPart = RenderPart(*direct, 23, 17);
        // The readers have already delivered the whole picture, so this also checks that a second
        // read from the same reader starts afresh.
        auto slowPart = RenderPart(*general, 23, 17);
        EXPECT_TRUE(SameInner(*fastPart, *slowPart));
    }
}

TEST_F(ReaderPathsTest, JpegDirectRowsEqualWholeDecodeAndLibjpeg)
{
    for (const int components : {1, 3, 4}) {
        SCOPED_TRACE(components);
        readertest::JpegSpec spec;
        // Neither 37 nor 29 is a multiple of 8, so the blocks at the right and bottom edges are
        // only partly picture and their surplus must be dropped.
        spec.width = 37;
        spec.height = 29;
        spec.components = components;
        spec.pixels = Noise(size_t(37 * 29 * components), uint32_t(components));
        const Bytes bytes = readertest::WriteJpeg(spec);
        Write("p.jpg", bytes);

        auto direct = Open("p.jpg");
        auto general = Open("p.jpg");
        static_cast<ImageFileReaderJpeg*>(general.get())->SetDirectRowsAllowed(false);
        std::unique_ptr<VxImage> fast(direct->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
        std::unique_ptr<VxImage> slow(general->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
        EXPECT_TRUE(SameInner(*fast, *slow));
        // Four components are compared as complements, because the reference keeps CMYK samples as
        // stored while the reader delivers them inverted.
        EXPECT_TRUE(RowsEqual(*fast, LibjpegRows(bytes), components == 4));

        auto fastPart = RenderPart(*direct, 37, 29);
        auto slowPart = RenderPart(*general, 37, 29);
        EXPECT_TRUE(SameInner(*fastPart, *slowPart));
    }
}

// ---- orientation

TEST_F(ReaderPathsTest, TiffOrientationsComeInUpright)
{
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.orientation);
        TiffSpec spec;
        spec.width = 7;
        spec.height = 4;
        // Four rows at three a strip make strips of 3 and 1, so orientations that run from the
        // bottom up also cross a strip seam.
        spec.rowsPerStrip = 3;
        spec.orientation = p.orientation;
        WriteTiff(P("o.tif"), spec);
        auto reader = Open("o.tif");
        // The upright size has to be known before any pixels are read. The sides differ, so a
        // missing swap for orientations 5 to 8 fails here.
        EXPECT_EQ(reader->GetImageRect(),
                  p.swaps ? VxRect<long>(0, 0, 4, 7) : VxRect<long>(0, 0, 7, 4));
        std::unique_ptr<VxImage> image(reader->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
        EXPECT_TRUE(RowsEqual(*image, Upright(p, LibtiffRows(P("o.tif")), 7, 4, 3)));
    }
}

TEST_F(ReaderPathsTest, JpegExifOrientationsComeInUpright)
{
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.orientation);
        readertest::JpegSpec spec;
        spec.width = 24;
        spec.height = 16;
        spec.pixels = Noise(24 * 16 * 3, 99);
        spec.markers = {{JPEG_APP0 + 1, ExifOrientation(uint16_t(p.orientation))}};
        const Bytes bytes = readertest::WriteJpeg(spec);
        Write("o.jpg", bytes);
        auto reader = Open("o.jpg");
        EXPECT_EQ(reader->GetImageRect(),
                  p.swaps ? VxRect<long>(0, 0, 16, 24) : VxRect<long>(0, 0, 24, 16));
        std::unique_ptr<VxImage> image(reader->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
        // libjpeg does not act on the Exif orientation, so its rows are in stored order and are
        // turned here to give the expected picture.
        EXPECT_TRUE(RowsEqual(*image, Upright(p, LibjpegRows(bytes), 24, 16, 3)));
    }
}

// ---- the photometric tag

TEST_F(ReaderPathsTest, TiffPhotometricOfBilevelAndTwoSampleFiles)
{
    // Our one-bit pictures hold 1 for black; libtiff's RGBA reading is the reference for
    // what the file shows.
    struct Case
    {
        const char* name;
        uint16_t spp, bps, photometric;
        std::optional<uint16_t> extra;
        std::vector<uint16_t> colormap;
    };
    // A TIFF colour map holds all reds, then all greens, then all blues. With two colours, entries
    // 0, 2 and 4 make colour 0 and entries 1, 3 and 5 colour 1, so filling the odd ones makes
    // colour 1 white.
    std::vector<uint16_t> blackWhite(6, 0), whiteBlack(6, 0), grayMap(3 * 256);
    // Red, green and blue of a palette of two colours.
    const std::vector<uint16_t> twoColours = {0xFFFF, 0x1200, 0x3400, 0x8000, 0x0000, 0xF0F0};
    blackWhite[1] = blackWhite[3] = blackWhite[5] = 0xFFFF;
    whiteBlack[0] = whiteBlack[2] = whiteBlack[4] = 0xFFFF;
    for (size_t i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 8 bits over 16, 255 becoming 65535, and the high byte gives
        // the value back exactly. The three channels follow different curves, so a mixed-up
        // channel is noticed: index 40 gives 40, 215 and 24.
        grayMap[i] = uint16_t(i * 257);
        grayMap[256 + i] = uint16_t((255 - i) * 257);
        grayMap[512 + i] = uint16_t((i * 7 & 255) * 257);
    }
    const Case cases[] = {
        {"bilevel white is zero", 1, 1, PHOTOMETRIC_MINISWHITE, {}, {}},
        {"bilevel black is zero", 1, 1, PHOTOMETRIC_MINISBLACK, {}, {}},
        {"palette black then white", 1, 1, PHOTOMETRIC_PALETTE, {}, blackWhite},
        {"palette white then black", 1, 1, PHOTOMETRIC_PALETTE, {}, whiteBlack},
        {"palette of two colours", 1, 1, PHOTOMETRIC_PALETTE, {}, twoColours},
        {"gray and alpha, white is zero", 2, 8, PHOTOMETRIC_MINISWHITE, EXTRASAMPLE_UNASSALPHA, {}},
        {"gray and alpha", 2, 8, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, {}},
        {"palette and alpha", 2, 8, PHOTOMETRIC_PALETTE, EXTRASAMPLE_UNASSALPHA, grayMap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec spec;
        spec.width = 16;
        spec.height = 5;
        spec.spp = c.spp;
        spec.bps = c.bps;
        spec.photometric = c.photometric;
        spec.extra = c.extra;
        spec.colormap = c.colormap;
        WriteTiff(P("m.tif"), spec);

        std::vector<uint32_t> rgba(16 * 5);
        TIFF* t = TIFFOpen(P("m.tif").c_str(), "r");
        ASSERT_NE(t, nullptr);
        // The top-left orientation puts the first row first. The plain TIFFReadRGBAImage starts at
        // the bottom, and the row index used below would not fit.
        ASSERT_EQ(TIFFReadRGBAImageOriented(t, 16, 5, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
        TIFFClose(t);

        auto reader = Open("m.tif");
        std::unique_ptr<VxImage> image(reader->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0));
        const ImageModel& model = image->GetModel();
        bool same = true;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t want = rgba[size_t(y) * 16 + size_t(x)];
                const int r = int(TIFFGetR(want)), g = int(TIFFGetG(want)), b = int(TIFFGetB(want)),
                          a = int(TIFFGetA(want));
                if (model.GetColorSpace() == ImageModel::kOneBit) {
                    // Pixels are packed from the high bit down: x = 10 is in byte 1, shifted right
                    // by 5.
                    const bool black = (image->GetRow(y)[x >> 3] >> (7 - (x & 7))) & 1;
                    // Red alone is enough for black and white. Neither colour of the two-colour
                    // palette has red 0, so a reader that turned that file into one bit would fail
                    // at the first set bit.
                    same &= black == (r == 0);
                    continue;
                }
                const unsigned char* p = image->GetPixel(x, y);
                if (model.GetColorSpace() == ImageModel::kGray) {
                    ASSERT_EQ(model.GetAlphaType(), ImageModel::kAlphaLast);
                    same &= p[0] == r && p[1] == a;
                } else if (!model.HasAlpha()) {
                    ASSERT_EQ(model.GetColorSpace(), ImageModel::kRGB);
                    same &= p[0] == r && p[1] == g && p[2] == b;
                } else {
                    ASSERT_EQ(model.GetColorSpace(), ImageModel::kRGB);
                    ASSERT_EQ(model.GetAlphaType(), ImageModel::kAlphaLast);
                    // libtiff's palette reading leaves the alpha sample out.
                    same &= p[0] == r && p[1] == g && p[2] == b &&
                            p[3] == spec.sample(uint32_t(x), uint32_t(y), 1);
                }
            }
        EXPECT_TRUE(same);
    }
}

// ---- hostile headers

TEST_F(ReaderPathsTest, HeadersClaimingMoreThanTheFileHoldsAreRefusedBeforeAllocation)
{
    // A JPEG of 4 KB whose frame header claims 30000 × 30000.
    readertest::JpegSpec small;
    small.width = 64;
    small.height = 64;
    small.pixels = Noise(64 * 64 * 3, 5);
    Bytes jpeg = readertest::WriteJpeg(small);
    // FF C0 opens the baseline frame header. Two length bytes and one precision byte follow, then
    // the height at +5 and the width at +7, high byte first: 30000 is 0x75, 0x30. The loop bound
    // keeps the last patched byte, i + 8, inside the file.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 30000 >> 8;
            jpeg[i + 6] = 30000 & 0xFF;
            jpeg[i + 7] = 30000 >> 8;
            jpeg[i + 8] = 30000 & 0xFF;
            break;
        }
    jpeg.resize(4096, 0);

    // A TIFF of 134 bytes: one directory of ten entries claiming 30000 × 30000 RGB in one
    // strip that lies past the end of the file.
    Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 10};
    // Each entry takes 12 bytes and has a count of 1. Type 3 is 16 bits wide and belongs in the
    // left half of the big-endian value field, so 8 is written as 0x00080000; type 4 fills the
    // field.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        readertest::Put16(tiff, tag);
        readertest::Put16(tiff, type);
        readertest::Put32(tiff, 1);
        readertest::Put32(tiff, type == 3 ? value << 16 : value);
    };
    entry(256, 4, 30000);
    entry(257, 4, 30000);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 2);
    entry(273, 4, 4096);
    entry(277, 3, 3);
    entry(278, 4, 30000);
    // The product is 2,700,000,000, which fits in 32 unsigned bits but not in signed ones, hence
    // the u suffixes.
    entry(279, 4, 30000u * 30000u * 3u);
    entry(284, 3, 1);
    readertest::Put32(tiff, 0);
    // Eight header bytes, a two-byte count, ten entries of 12 bytes and the four-byte end of the
    // chain. The patches below and the strip offset of 134 rely on this layout.
    ASSERT_EQ(tiff.size(), 134u);

    // The same picture LZW-compressed into 100 bytes of the file: no codec expands that far.
    Bytes lzw = tiff;
    // Entry n starts at 10 + 12n and its value 8 bytes further on. Entry 3 is the compression, and
    // its 16-bit value has its low byte at +1.
    lzw[10 + 3 * 12 + 8 + 1] = COMPRESSION_LZW;
    // Entry 5 is the strip offset. Its old value 4096 has bytes only in the low half, so setting
    // the last two gives 134, where the LZW data is appended. Entry 8, the byte count, becomes
    // 100.
    lzw[10 + 5 * 12 + 10] = 0;
    lzw[10 + 5 * 12 + 11] = 134;
    lzw[10 + 8 * 12 + 8] = lzw[10 + 8 * 12 + 9] = lzw[10 + 8 * 12 + 10] = 0;
    lzw[10 + 8 * 12 + 11] = 100;
    const Bytes lzwData = Noise(100, 3);
    lzw.insert(lzw.end(), lzwData.begin(), lzwData.end());

    // A JPEG claiming 60000 × 60000, past the largest picture whatever its data.
    Bytes huge = readertest::WriteJpeg(small);
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 60000 >> 8;
            huge[i + 6] = huge[i + 8] = 60000 & 0xFF;
            break;
        }

    struct Case
    {
        const char* name;
        const Bytes& bytes;
        int32_t error;
        int64_t rowBytes;
    };
    const Case cases[] = {
        {"claims.jpg", jpeg, NOT_IMAGE_FILE_ERR, 30000 * 3},
        {"claims.tif", tiff, NOT_IMAGE_FILE_ERR, 30000 * 3},
        {"claims-lzw.tif", lzw, NOT_IMAGE_FILE_ERR, 30000 * 3},
        {"huge.jpg", huge, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR, 60000 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the measurement starts, so that creating the file does not count towards
        // the peak.
        Write(c.name, c.bytes);
        tstring named;
        const int64_t peak = allocationpeak::PeakAllocatedDuring([&] {
            named = ExpectError(
                [&] {
                    // Opening and reading are both inside, so the refusal may come from either.
                    // The delete frees the picture if one is returned after all.
                    auto reader = Open(c.name);
                    delete reader->AllocateAndReadVxImage(0, 1, 1, 0, 0, 0);
                },
                c.error, L"FILE");
        });
        EXPECT_EQ(named, L(c.name).GetFullName());
        // The allowance is four times the file, two rows and 1 MB. For claims.jpg that is 16384 +
        // 180000 + 1048576 bytes, about 1.2 MB, where the claimed picture would need 2.7 GB.
        EXPECT_LE(peak, 4 * int64_t(c.bytes.size()) + 2 * c.rowBytes + (int64_t(1) << 20));
    }
}

TEST_F(ReaderPathsTest, LargestPictureSettingIsCheckedAtOpening)
{
    TiffSpec spec;
    spec.width = 40;
    spec.height = 30;
    WriteTiff(P("p.tif"), spec);
    readertest::JpegSpec jpeg;
    jpeg.width = 48;
    jpeg.height = 32;
    Write("p.jpg", readertest::WriteJpeg(jpeg));
    // One pixel less than the TIFF's 1200, so this checks the exact edge; the JPEG has 1536. Only
    // Open is called below, so the refusal cannot come from a later read.
    VxSetMaxPicturePixels(40 * 30 - 1);
    for (const char* name : {"p.tif", "p.jpg"}) {
        SCOPED_TRACE(name);
        const tstring file =
            ExpectError([&] { Open(name); }, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR, L"FILE");
        EXPECT_EQ(file, L(name).GetFullName());
    }
    // The setting is not tied to a reader and would stay in force for whatever runs next. Zero
    // lifts the limit of 1199, as the same TIFF then opens.
    VxSetMaxPicturePixels(0);
    EXPECT_NO_THROW(Open("p.tif"));
}
