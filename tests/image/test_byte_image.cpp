/*
 * Checks the memory layout, ownership and byte operations of VxImage, whose inner pixels may be
 * surrounded by a border. Most tests fill an image with values computed from x and y, run one
 * operation and read the bytes back through GetPixel, which also reaches the border by coordinates
 * from -border up to size + border - 1. Other tests follow one buffer through copies, views and
 * moves, comparing addresses to tell whether images share pixels. Refused arguments are compared
 * by the error id that ThrownId returns.
 */
#include "ImageTestUtil.h"

#include "image/VxImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

bool Aligned16(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

const ImageModel kOneBit(ImageModel::kOneBit, ImageModel::kNoAlpha);
const ImageModel kGrayAlpha(ImageModel::kGray, ImageModel::kAlphaLast);

// The stride is the row length, borders included, rounded up to a multiple of both 16 and the
// bytes of a pixel. RGB strides therefore step by 48: 17 pixels take 51 bytes and get 96. CMYKA
// has 5 bytes per pixel and steps by 80, so 90 bytes become 160.
TEST(ByteImage, StrideTable)
{
    struct Case
    {
        const char* name;
        ImageModel model;
        long width;
        int border;
        int64_t rowLength;
        int32_t stride;
    };
    const Case cases[] = {
        {"RGB w10 b0", ImageModel::ms_RGB, 10, 0, 30, 48},
        {"RGB w16 b0", ImageModel::ms_RGB, 16, 0, 48, 48},
        {"RGB w17 b0", ImageModel::ms_RGB, 17, 0, 51, 96},
        {"RGBA w10 b4", ImageModel::ms_RGBA, 10, 4, 72, 80},
        {"ARGB w1 b0", ImageModel::ms_ARGB, 1, 0, 4, 16},
        {"CMYK w5 b2", ImageModel::ms_CMYK, 5, 2, 36, 48},
        {"CMYKA w3 b0", ImageModel::ms_CMYKA, 3, 0, 15, 80},
        {"CMYKA w16 b1", ImageModel::ms_CMYKA, 16, 1, 90, 160},
        {"gray w1 b0", ImageModel::ms_GRAY, 1, 0, 1, 16},
        {"gray w0 b0", ImageModel::ms_GRAY, 0, 0, 0, 0},
        {"gray w16 b0", ImageModel::ms_GRAY, 16, 0, 16, 16},
        {"gray w7 b64", ImageModel::ms_GRAY, 7, 64, 135, 144},
        {"gray+alpha w7 b1", kGrayAlpha, 7, 1, 18, 32},
        {"one-bit w100 b0", kOneBit, 100, 0, 13, 16},
        {"one-bit w9 b3", kOneBit, 9, 3, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long height = 3;
        VxImage image(VxSize<long>(c.width, height), c.model, c.border);
        EXPECT_EQ(image.GetRowLength(), c.rowLength);
        EXPECT_EQ(image.GetStride(), c.stride);
        EXPECT_EQ(image.GetBorder(), c.border);
        EXPECT_TRUE(image.OwnsBuffer());
        const ptrdiff_t lead = image.GetAlignedStart() - image.GetRawBuffer();
        EXPECT_GE(lead, 1);
        EXPECT_LE(lead, 16);
        const int64_t leftBytes = c.model.GetWidthInBytes(c.border);
        // The origin is the first inner pixel. RGBA with border 4 and stride 80 has it 4 * 80 + 16
        // = 336 bytes past the aligned start.
        EXPECT_EQ(image.GetOrigin(),
                  image.GetAlignedStart() + int64_t(c.border) * c.stride + leftBytes);
        // GetRow points at the first inner pixel of a row, and that address is the aligned one,
        // not the start of the left border. CMYK with border 2 has 8 bytes on the left, so its
        // GetAlignedStart lies 8 bytes off a boundary.
        for (int y = -c.border; y < height + c.border; ++y)
            EXPECT_TRUE(Aligned16(image.GetRow(y))) << "row " << y;
    }
}

TEST(ByteImage, ConstructorsAndRefusals)
{
    // A stride given by the caller is kept if the row fits, without rounding to 16. One that is
    // too small is raised to the bare row length, here 10 * 3 = 30.
    VxImage wide(VxSize<long>(10, 2), 100, ImageModel::ms_RGB, 0);
    EXPECT_EQ(wide.GetStride(), 100);
    VxImage narrow(VxSize<long>(10, 2), 10, ImageModel::ms_RGB, 0);
    EXPECT_EQ(narrow.GetStride(), 30);

    // The image only borrows these four rows of 64 bytes, so the vector has to outlive it.
    std::vector<unsigned char> outside(4 * 64);
    VxImage wrapped(VxSize<long>(4, 4), 64, ImageModel::ms_GRAY, outside.data(), false);
    EXPECT_EQ(wrapped.GetOrigin(), outside.data());
    EXPECT_EQ(wrapped.GetBorder(), 0);
    EXPECT_FALSE(wrapped.OwnsBuffer());

    EXPECT_EQ(ThrownId([] { (void)VxImage(VxSize<long>(4, 4), ImageModel(), 0); }),
              PICTURE_FORMAT_UNSUPPORTED_ERR);
    EXPECT_EQ(ThrownId([] { (void)VxImage(VxSize<long>(-1, 4), ImageModel::ms_GRAY, 0); }),
              OUT_OF_MEM_ERR);
    EXPECT_EQ(ThrownId([] { (void)VxImage(VxSize<long>(4, 4), ImageModel::ms_GRAY, -2); }),
              OUT_OF_MEM_ERR);
    // Sizes whose bytes overflow 32 bits, or the allocation limit, are refused before any
    // allocation.
    EXPECT_EQ(ThrownId([] { (void)VxImage(VxSize<long>(1L << 31, 1), ImageModel::ms_GRAY, 0); }),
              OUT_OF_MEM_ERR);
    // The width fits 32 bits, but 2^29 pixels of 5 bytes make a row of 2684354560 bytes, more than
    // a signed 32-bit stride holds.
    EXPECT_EQ(ThrownId([] { (void)VxImage(VxSize<long>(1L << 29, 1), ImageModel::ms_CMYKA, 0); }),
              OUT_OF_MEM_ERR);
    // A row is only 4 MiB here; the product with 2^22 rows is what is too large.
    EXPECT_EQ(
        ThrownId([] { (void)VxImage(VxSize<long>(1L << 20, 1L << 22), ImageModel::ms_RGBA, 0); }),
        OUT_OF_MEM_ERR);
}

TEST(ByteImage, CopiesAndViews)
{
    VxImage parent(VxSize<long>(8, 8), ImageModel::ms_RGB, 2);
    for (int y = -2; y < 10; ++y)
        for (int x = -2; x < 10; ++x)
            for (int c = 0; c < 3; ++c)
                parent.GetPixel(x, y)[c] = static_cast<unsigned char>(x * 16 + y + c);

    // Copying an owning image duplicates its pixels, border included, so writing to the copy
    // leaves the parent's 3 * 16 + 3 = 51 in place.
    VxImage copy(parent);
    EXPECT_TRUE(copy.OwnsBuffer());
    EXPECT_NE(copy.GetRawBuffer(), parent.GetRawBuffer());
    EXPECT_EQ(copy.GetPixel(-2, -2)[0], parent.GetPixel(-2, -2)[0]);
    EXPECT_EQ(copy.GetPixel(9, 9)[2], parent.GetPixel(9, 9)[2]);
    copy.GetPixel(3, 3)[0] = 200;
    EXPECT_NE(parent.GetPixel(3, 3)[0], 200);

    // The rectangle's right and bottom are exclusive: columns 2 to 4 and rows 3 to 6. The view
    // points into the parent's buffer, so the parent has to outlive it.
    VxImage view(parent, VxRect<long>(2, 3, 5, 7));
    EXPECT_EQ(view.GetWidth(), 3);
    EXPECT_EQ(view.GetHeight(), 4);
    EXPECT_EQ(view.GetBorder(), 0);
    EXPECT_FALSE(view.OwnsBuffer());
    EXPECT_EQ(view.GetPixel(0, 0), parent.GetPixel(2, 3));
    VxImage viewCopy(view);
    viewCopy.GetPixel(1, 1)[1] = 77;
    EXPECT_EQ(parent.GetPixel(3, 4)[1], 77) << "a copy of a view writes through";

    // A move hands the pixels over, owned or borrowed, and leaves an empty image.
    VxImage moved(std::move(copy));
    EXPECT_TRUE(moved.OwnsBuffer());
    EXPECT_EQ(moved.GetPixel(3, 3)[0], 200);
    EXPECT_EQ(moved.GetBorder(), 2);
    // The moved-from image must have let go of the buffer, or both destructors would free the same
    // block.
    EXPECT_FALSE(copy.OwnsBuffer());
    EXPECT_EQ(copy.GetRawBuffer(), nullptr);
    EXPECT_EQ(copy.GetWidth(), 0);
    VxImage movedView(std::move(viewCopy));
    EXPECT_FALSE(movedView.OwnsBuffer());
    EXPECT_EQ(movedView.GetPixel(1, 1), parent.GetPixel(3, 4));

    // A view may cover the parent's border. This one spans all 12 x 12 pixels, while the -3 and 11
    // below each go one pixel too far.
    VxImage intoBorder(parent, VxRect<long>(-2, -2, 10, 10));
    EXPECT_EQ(intoBorder.GetPixel(0, 0), parent.GetPixel(-2, -2));
    EXPECT_EQ(ThrownId([&] { (void)VxImage(parent, VxRect<long>(-3, 0, 2, 2)); }), LOGICAL_ERROR);
    EXPECT_EQ(ThrownId([&] { (void)VxImage(parent, VxRect<long>(0, 0, 11, 2)); }), LOGICAL_ERROR);

    // Clearing a view leaves the parent's pixels beside it alone.
    const unsigned char beside = parent.GetPixel(5, 3)[0];
    // The view ends at parent column 4, so columns 5 and 1 are its neighbours. They hold 83 and 19
    // in row 3, which a clear of whole rows would wipe out.
    view.Clear(0);
    EXPECT_EQ(parent.GetPixel(2, 3)[0], 0);
    EXPECT_EQ(parent.GetPixel(4, 6)[2], 0);
    EXPECT_EQ(parent.GetPixel(5, 3)[0], beside);
    EXPECT_NE(parent.GetPixel(1, 3)[0], 0);
}

// A zeroed image holds zero bytes from its first row of border to its last, whatever the
// allocator gave before; it is laid out as the ordinary one is, and its pixels go back the
// way they were taken however it was passed on (the sanitizers' build checks that).
TEST(ByteImage, ZeroedImages)
{
    struct Case
    {
        const char* name;
        VxSize<long> size;
        const ImageModel& model;
        int border;
    };
    // The large one goes past the size from which pixel blocks are backed by huge pages.
    const Case cases[] = {{"small gray", VxSize<long>(5, 3), ImageModel::ms_GRAY, 4},
                          {"rgb, no border", VxSize<long>(7, 2), ImageModel::ms_RGB, 0},
                          {"large gray", VxSize<long>(2500, 2100), ImageModel::ms_GRAY, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A block of the same size used and given back first, so that an allocator handing it
        // out again unzeroed would show.
        {
            // The inner scope destroys this image before Zeroed runs, which is what returns its
            // block to the allocator.
            VxImage used(c.size, c.model, c.border);
            used.Clear(0xA5);
        }
        std::unique_ptr<VxImage> zeroed = VxImage::Zeroed(c.size, c.model, c.border);
        const VxImage plain(c.size, c.model, c.border);
        ASSERT_TRUE(zeroed->OwnsBuffer());
        EXPECT_EQ(zeroed->GetSize(), c.size);
        EXPECT_EQ(zeroed->GetBorder(), c.border);
        EXPECT_EQ(zeroed->GetStride(), plain.GetStride());
        EXPECT_TRUE(Aligned16(zeroed->GetRow(0)));
        const int32_t rowBytes = int32_t(zeroed->GetRowLength());
        size_t nonZero = 0;
        for (int32_t y = -c.border; y < int32_t(c.size.height) + c.border; ++y) {
            // Stepping back over the left border reaches the first byte of the row. The bytes
            // between the row length and the stride are not examined.
            const unsigned char* row = zeroed->GetRow(y) - c.model.GetWidthInBytes64(c.border);
            for (int32_t x = 0; x < rowBytes; ++x)
                nonZero += row[x] != 0;
        }
        EXPECT_EQ(nonZero, 0u);

        zeroed->GetPixel(1, 1)[0] = 9;
        VxImage copy(*zeroed);
        EXPECT_TRUE(copy.OwnsBuffer());
        EXPECT_NE(copy.GetRawBuffer(), zeroed->GetRawBuffer());
        EXPECT_EQ(copy.GetPixel(1, 1)[0], 9);
        VxImage moved(std::move(*zeroed));
        EXPECT_TRUE(moved.OwnsBuffer());
        EXPECT_EQ(moved.GetPixel(1, 1)[0], 9);
        EXPECT_EQ(zeroed->GetRawBuffer(), nullptr);
        // The emptied image is destroyed while moved still holds the pixels, so the read below
        // would fail if that destructor freed them.
        zeroed.reset();
        auto movedAgain = std::make_unique<VxImage>(std::move(moved));
        EXPECT_EQ(movedAgain->GetPixel(1, 1)[0], 9);
    }
}

TEST(ByteImage, PaddingOperations)
{
    VxImage image(VxSize<long>(3, 2), ImageModel::ms_RGBA, 2);
    image.Clear(9);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            unsigned char* p = image.GetPixel(x, y);
            p[0] = static_cast<unsigned char>(10 * x + y);
            p[1] = 100;
            p[2] = 50;
            p[3] = static_cast<unsigned char>(200 + x);
        }

    image.ClearPadding(5);
    for (int y = -2; y < 4; ++y)
        for (int x = -2; x < 5; ++x) {
            const bool inner = x >= 0 && x < 3 && y >= 0 && y < 2;
            EXPECT_EQ(image.GetPixel(x, y)[1], inner ? 100 : 5) << x << "," << y;
        }

    for (bool keepAlpha : {false, true}) {
        SCOPED_TRACE(keepAlpha ? "keep alpha" : "transparent outside");
        // Each border pixel takes the colour of the nearest inner pixel, and its alpha too when
        // keepAlpha is set; otherwise its alpha becomes 0. The true pass runs second, so it has to
        // replace the zeros left by the first.
        image.FillPadding(keepAlpha);
        for (int y = -2; y < 4; ++y)
            for (int x = -2; x < 5; ++x) {
                // Clamping finds the nearest inner pixel: border pixel (4, 3) maps to (2, 1) and
                // must hold 10 * 2 + 1 = 21.
                const int nx = std::clamp(x, 0, 2);
                const int ny = std::clamp(y, 0, 1);
                const bool inner = nx == x && ny == y;
                const unsigned char* p = image.GetPixel(x, y);
                EXPECT_EQ(p[0], 10 * nx + ny) << x << "," << y;
                EXPECT_EQ(p[3], inner || keepAlpha ? 200 + nx : 0) << x << "," << y;
            }
    }

    VxImage rgb(VxSize<long>(2, 2), ImageModel::ms_RGB, 1);
    rgb.Clear(0);
    rgb.GetPixel(1, 1)[0] = 42;
    rgb.FillPadding(false);
    EXPECT_EQ(rgb.GetPixel(2, 2)[0], 42);
    EXPECT_EQ(rgb.GetPixel(2, 2)[1], 0);
}

TEST(ByteImage, CopyChannelOverTheOverlap)
{
    VxImage gray(VxSize<long>(3, 3), ImageModel::ms_GRAY, 0);
    VxImage rgb(VxSize<long>(2, 4), ImageModel::ms_RGB, 0);
    rgb.Clear(1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            gray.GetPixel(x, y)[0] = static_cast<unsigned char>(x + 10 * y);
    // Only the area present in both images is copied, 2 columns by 3 rows. Pixel (1, 2) receives 1
    // + 10 * 2 = 21 in its second channel.
    rgb.CopyChannel(&gray, 0, ImageModel::ms_GREEN);
    EXPECT_EQ(rgb.GetPixel(1, 2)[1], 21);
    EXPECT_EQ(rgb.GetPixel(1, 2)[0], 1);
    EXPECT_EQ(rgb.GetPixel(1, 3)[1], 1) << "row 3 is outside the gray image";
}

TEST(ByteImage, Premultiplication)
{
    VxImage image(VxSize<long>(2, 1), ImageModel::ms_ARGB, 1);
    image.Clear(255);
    const unsigned char pixels[2][4] = {{128, 255, 100, 0}, {255, 10, 20, 30}};
    std::memcpy(image.GetPixel(0, 0), pixels[0], 4);
    std::memcpy(image.GetPixel(1, 0), pixels[1], 4);
    image.PremultiplyAlpha();
    EXPECT_EQ(image.GetModel().GetAlphaType(), ImageModel::kPremultipliedFirst);
    EXPECT_EQ(image.GetPixel(0, 0)[0], 128);
    EXPECT_EQ(image.GetPixel(0, 0)[1], 128);
    EXPECT_EQ(image.GetPixel(0, 0)[2], 50);
    EXPECT_EQ(image.GetPixel(-1, 0)[1], 255) << "the border is left alone";
    // The alpha type stored in the model is what stops a second scaling, which would take 128 down
    // to about 64.
    image.PremultiplyAlpha();
    EXPECT_EQ(image.GetPixel(0, 0)[1], 128) << "already premultiplied: nothing changes";
    image.UnPremultiplyAlpha();
    EXPECT_EQ(image.GetModel().GetAlphaType(), ImageModel::kAlphaFirst);
    // The channel that held 100 is not compared: it was stored as 50, and 50 * 255 / 128 is about
    // 99.6, so its return depends on rounding.
    EXPECT_EQ(image.GetPixel(0, 0)[1], 255);
    EXPECT_EQ(std::memcmp(image.GetPixel(1, 0), pixels[1], 4), 0)
        << "alpha 255 round-trips exactly";

    VxImage skip(VxSize<long>(1, 1), ImageModel(ImageModel::kRGB, ImageModel::kSkipLast), 0);
    // The fourth byte is 0, so taking it for alpha would turn the colours black.
    const unsigned char s[4] = {200, 100, 50, 0};
    std::memcpy(skip.GetPixel(0, 0), s, 4);
    skip.PremultiplyAlpha();
    EXPECT_EQ(skip.GetModel().GetAlphaType(), ImageModel::kSkipLast);
    EXPECT_EQ(std::memcmp(skip.GetPixel(0, 0), s, 4), 0);
}

TEST(ByteImage, ConvertingConstructorClipsToTheSource)
{
    VxImage source(VxSize<long>(4, 3), ImageModel::ms_GRAY, 1);
    // Clear fills the border as well. The loop overwrites the inner pixels, so a 200 in a result
    // can only come from the source's border.
    source.Clear(200);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            source.GetPixel(x, y)[0] = static_cast<unsigned char>(1 + x + 10 * y);

    VxImage inside(source, VxRect<long>(1, 1, 3, 3), ImageModel::ms_GRAY, 0);
    EXPECT_EQ(inside.GetWidth(), 2);
    EXPECT_EQ(inside.GetPixel(0, 0)[0], 12);
    EXPECT_EQ(inside.GetPixel(1, 1)[0], 23);

    // The rectangle begins one pixel outside the source. Those pixels become 0, not the border's
    // 200, and pixel (1, 1) shows source (0, 0).
    VxImage partly(source, VxRect<long>(-1, -1, 3, 2), ImageModel::ms_GRAY, 2);
    for (int y = -2; y < 5; ++y)
        for (int x = -2; x < 6; ++x) {
            const int sx = x - 1, sy = y - 1; // the source pixel this one shows
            const bool covered = x >= 0 && x < 4 && y >= 0 && y < 3 && sx >= 0 && sy >= 0;
            EXPECT_EQ(partly.GetPixel(x, y)[0], covered ? 1 + sx + 10 * sy : 0) << x << "," << y;
        }

    // A rectangle that misses the source gives zeros, whereas a view leaving its parent is
    // refused.
    VxImage outside(source, VxRect<long>(10, 10, 13, 12), ImageModel::ms_GRAY, 1);
    for (int y = -1; y < 3; ++y)
        for (int x = -1; x < 4; ++x)
            EXPECT_EQ(outside.GetPixel(x, y)[0], 0);
}

TEST(ByteImage, GrayViewOfTypedImage)
{
    VxBaseImage<IntensityPix<unsigned char>> typed(5, 3, 2);
    // Typed coordinates (0, 0) now mean inner pixel (2, 1), which puts the top-left inner pixel at
    // (-2, -1). The view shares this memory, so the typed image has to outlive it.
    typed.SetOrigin(2, 1);
    VxImage view(typed);
    EXPECT_EQ(view.GetModel(), ImageModel::ms_GRAY);
    EXPECT_EQ(view.GetStride(), typed.GetStride());
    EXPECT_EQ(view.GetBorder(), 2);
    EXPECT_FALSE(view.OwnsBuffer());
    // The byte view's origin is the top-left inner pixel whatever the typed origin.
    view.GetPixel(0, 0)[0] = 9;
    EXPECT_EQ(typed.Pixel(-2, -1).v, 9);
}

} // namespace
