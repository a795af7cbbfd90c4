/*
 * Tests VxBaseImage, the image template over a pixel type: its memory layout, its origin, the
 * sharing of one counted buffer between copies, sampling and failed requests. Copying or assigning
 * an image shares the pixels and raises the count, whereas Clone and Create give an image pixels
 * of its own. Coordinates count from a movable origin and may reach into the border, which belongs
 * to the same buffer. The last test also covers VxImage and checks how large buffers are backed by
 * the system.
 */
#include "ImageTestUtil.h"

#include "image/VxBaseImage.h"
#include "image/VxImage.h"

#include "foundation/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using ByteImage = VxBaseImage<IntensityPix<unsigned char>>;
using FloatImage = VxBaseImage<IntensityPix<float>>;

TEST(TypedImage, PixelTypeCodes)
{
    // The code depends on the channel layout alone: bytes, shorts and floats of one layout share
    // it.
    EXPECT_EQ(VxBaseImage<IntensityPix<unsigned char>>().GetPixelType(), 0);
    EXPECT_EQ(VxBaseImage<IntensityPix<short>>().GetPixelType(), 0);
    EXPECT_EQ(VxBaseImage<IntensityPix<long>>().GetPixelType(), 0);
    EXPECT_EQ(VxBaseImage<IntensityPix<float>>().GetPixelType(), 0);
    EXPECT_EQ(VxBaseImage<RgbPix<unsigned char>>().GetPixelType(), 1);
    EXPECT_EQ(VxBaseImage<RgbPix<short>>().GetPixelType(), 1);
    EXPECT_EQ(VxBaseImage<RgbPix<float>>().GetPixelType(), 1);
    EXPECT_EQ(VxBaseImage<RgbaPix<short>>().GetPixelType(), 3);
    EXPECT_EQ(VxBaseImage<ArgbPix<short>>().GetPixelType(), 4);
    EXPECT_EQ(VxBaseImage<CmykPix<short>>().GetPixelType(), 6);
    EXPECT_EQ(VxBaseImage<CmykPix<float>>().GetPixelType(), 6);
    EXPECT_EQ(VxBaseImage<CmykaPix<short>>().GetPixelType(), 7);
}

// Takes the expected stride in pixels, not bytes. It is the width with both borders, rounded up to
// a multiple of 16: 15 + 2 = 17 gives 32, and 3 + 128 = 131 gives 144.
template <typename P>
void CheckLayout(int32_t w, int32_t h, int32_t b, int32_t stride)
{
    SCOPED_TRACE(testing::Message() << w << "x" << h << " border " << b << " pixel " << sizeof(P));
    VxBaseImage<P> image(w, h, b);
    EXPECT_EQ(image.GetStride(), stride);
    // The size counts pixels as well, border rows included: 15 by 2 with border 1 has 32 · 4 =
    // 128.
    EXPECT_EQ(image.GetSize(), int64_t(stride) * (h + 2 * b));
    EXPECT_EQ(image.GetRefCount(), 1);
    const P zero{};
    for (int32_t y = -b; y < h + b; ++y) {
        // A stride of 16 pixels is a multiple of 16 bytes for any pixel size, so an aligned first
        // row makes the later rows aligned too.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&image.Pixel(-b, y)) % 16, 0u) << "row " << y;
        for (int32_t x = -b; x < w + b; ++x)
            ASSERT_EQ(image.Pixel(x, y), zero) << x << "," << y;
    }
}

TEST(TypedImage, StrideSizeAndZeroedBuffer)
{
    CheckLayout<IntensityPix<unsigned char>>(1, 1, 0, 16);
    CheckLayout<IntensityPix<unsigned char>>(16, 2, 0, 16);
    CheckLayout<IntensityPix<unsigned char>>(15, 2, 1, 32);
    CheckLayout<IntensityPix<float>>(17, 3, 0, 32);
    CheckLayout<IntensityPix<long>>(3, 3, 64, 144);
    CheckLayout<RgbPix<unsigned char>>(5, 2, 1, 16);
    CheckLayout<RgbPix<float>>(5, 2, 6, 32);
    CheckLayout<CmykaPix<short>>(7, 1, 3, 16);
    // An empty image has no rows to visit, yet its reference count must still be 1.
    CheckLayout<IntensityPix<short>>(0, 0, 0, 0);
}

TEST(TypedImage, OriginMovesCoordinatesNotPixels)
{
    ByteImage image(10, 5, 1);
    image.Pixel(3, 2).v = 42;
    image.SetOrigin(3, 2);
    // The limits shift by the origin: columns run from 0 - 3 to 10 - 3 = 7, with the end
    // exclusive.
    EXPECT_EQ(image.GetMinX(), -3);
    EXPECT_EQ(image.GetMinY(), -2);
    EXPECT_EQ(image.GetEndX(), 7);
    EXPECT_EQ(image.GetEndY(), 3);
    EXPECT_EQ(image.Pixel(0, 0).v, 42);
    // GetInnerRow counts from the top left inner pixel whatever the origin is, so the marked pixel
    // stays at row 2, index 3.
    EXPECT_EQ(image.GetInnerRow(2)[3].v, 42);
}

TEST(TypedImage, SharingAndReleasing)
{
    auto a = std::make_unique<ByteImage>(4, 4, 1);
    a->Pixel(1, 1).v = 7;
    auto b = std::make_unique<ByteImage>(*a);
    ByteImage c;
    c = *b;
    // The three holders are a, b and c; c held no pixels before the assignment.
    EXPECT_EQ(c.GetRefCount(), 3);
    EXPECT_EQ(c.GetAlignedStart(), a->GetAlignedStart());

    c = c;
    EXPECT_EQ(c.GetRefCount(), 3) << "self-assignment changes nothing";

    a.reset();
    b.reset();
    EXPECT_EQ(c.GetRefCount(), 1);
    EXPECT_EQ(c.Pixel(1, 1).v, 7);

    ByteImage d = c;
    // Create keeps the dimensions but leaves the shared buffer, so the count of c falls from 2
    // back to 1.
    d.Create();
    EXPECT_EQ(c.GetRefCount(), 1);
    EXPECT_EQ(d.GetRefCount(), 1);
    EXPECT_EQ(d.Pixel(1, 1).v, 0) << "re-created pixels are new and zeroed";
    EXPECT_EQ(c.Pixel(1, 1).v, 7) << "the other holder keeps the old pixels";

    // Assigning an image that shares our own buffer must not free it on the way.
    ByteImage e = c;
    // The temporary raises the count to 3. When it is gone, c and e remain, which gives 2.
    e = ByteImage(c);
    EXPECT_EQ(e.Pixel(1, 1).v, 7);
    EXPECT_EQ(c.GetRefCount(), 2);

    e.DetachFromBuf();
    EXPECT_FALSE(e.HasBuffer());
    EXPECT_EQ(e.GetWidth(), 0);
    ByteImage f = e;
    EXPECT_EQ(f.GetRefCount(), 0) << "a released image has nothing to share";
    EXPECT_FALSE(f.HasBuffer());
    EXPECT_EQ(c.GetRefCount(), 1);
}

TEST(TypedImage, SharedCountIsSafeAcrossThreads)
{
    ByteImage image(8, 8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&image] {
            for (int i = 0; i < 20000; ++i) {
                // Each pass raises the count twice and lowers it twice, over 160000 passes in all.
                // A lost update would leave a final count other than 1, or free the pixels while
                // they are in use.
                ByteImage copy(image);
                ByteImage other;
                other = copy;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(image.GetRefCount(), 1);
}

TEST(TypedImage, CloneAndCopyPixelBuffer)
{
    ByteImage src(6, 4, 2);
    src.SetOrigin(5, 5);
    for (int32_t y = src.GetMinY() - 2; y < src.GetEndY() + 2; ++y)
        for (int32_t x = src.GetMinX() - 2; x < src.GetEndX() + 2; ++x)
            src.Pixel(x, y).v = static_cast<unsigned char>(x * 7 + y * 3 + 100);

    ByteImage clone = src.Clone();
    EXPECT_EQ(clone.GetOriginX(), 5);
    EXPECT_EQ(clone.GetOriginY(), 5);
    EXPECT_NE(clone.GetAlignedStart(), src.GetAlignedStart());
    EXPECT_EQ(clone.Pixel(src.GetMinX() - 2, src.GetMinY() - 2).v,
              src.Pixel(src.GetMinX() - 2, src.GetMinY() - 2).v)
        << "border included";
    clone.Pixel(0, 0).v = 1;
    EXPECT_NE(src.Pixel(0, 0).v, 1);

    // The borders differ, 4 against 2, so the same coordinates lie at different offsets in the two
    // buffers. Only the inner pixels are copied, and the border of the target keeps its zeros.
    ByteImage wide(6, 4, 4);
    wide.SetOrigin(5, 5);
    wide.CopyPixelBuffer(src);
    for (int32_t y = src.GetMinY() - 2; y < src.GetEndY() + 2; ++y)
        for (int32_t x = src.GetMinX() - 2; x < src.GetEndX() + 2; ++x) {
            const bool inner =
                x >= src.GetMinX() && x < src.GetEndX() && y >= src.GetMinY() && y < src.GetEndY();
            EXPECT_EQ(wide.Pixel(x, y).v, inner ? src.Pixel(x, y).v : 0) << x << "," << y;
        }
}

TEST(TypedImage, BilinearSample)
{
    FloatImage image(6, 6, 2);
    image.Pixel(2, 3).v = 1;
    image.Pixel(3, 3).v = 10;
    image.Pixel(2, 4).v = 100;
    image.Pixel(3, 4).v = 1000;
    // The fractions 0.25 and 0.5 give the left column 0.75 · 0.5 = 0.375 for each row and the
    // right column 0.25 · 0.5 = 0.125.
    EXPECT_FLOAT_EQ(image.InterpolateUnsafe(2.25f, 3.5f),
                    0.375f * 1 + 0.125f * 10 + 0.375f * 100 + 0.125f * 1000);
    image.Pixel(0, 0).v = 4;
    image.Pixel(-1, 0).v = 8;
    // Column -1 lies in the border and counts like any other: half of 8 and half of 4 make 6.
    EXPECT_FLOAT_EQ(image.InterpolateUnsafe(-0.5f, 0.0f), 6.0f);
    EXPECT_FLOAT_EQ(image.InterpolateUnsafe(3.0f, 4.0f), 1000.0f);
}

TEST(TypedImage, RequestsThatCannotBeMet)
{
    EXPECT_EQ(ThrownId([] { (void)FloatImage(1 << 20, 1 << 20, 0); }), OUT_OF_MEM_ERR);
    // The width still fits, but adding the border on both sides exceeds the range of int32_t.
    EXPECT_EQ(ThrownId([] { (void)ByteImage(INT32_MAX, 1, 1); }), OUT_OF_MEM_ERR);
    EXPECT_EQ(ThrownId([] { (void)ByteImage(-1, 4, 0); }), OUT_OF_MEM_ERR);
    EXPECT_EQ(ThrownId([] { (void)ByteImage(4, 4, -1); }), OUT_OF_MEM_ERR);

    // A failed construction leaves the target of the assignment as it was.
    FloatImage kept(2, 2, 0);
    kept.Pixel(1, 1).v = 3;
    // The right side throws before the assignment starts, so kept is not touched.
    EXPECT_EQ(ThrownId([&] { kept = FloatImage(1 << 20, 1 << 20, 0); }), OUT_OF_MEM_ERR);
    EXPECT_EQ(kept.Pixel(1, 1).v, 3);
}

TEST(TypedImage, FillSetsTheWholeBorderedBuffer)
{
    VxBaseImage<RgbPix<short>> image(3, 2, 1);
    image.Fill(RgbPix<short>{1, 2, 3});
    for (int y = -1; y < 3; ++y)
        for (int x = -1; x < 4; ++x)
            EXPECT_EQ(image.Pixel(x, y), (RgbPix<short>{1, 2, 3}));
}

// Picture-sized buffers, typed or not, zeroed or not, are backed by large pages where the
// system has them.
TEST(ImageBuffers, PictureSizedBuffersAskForLargePages)
{
    // Without support in the kernel the test is skipped rather than failed.
    if (!memtest::KernelHasLargePages())
        GTEST_SKIP() << "the kernel has no large anonymous pages";
    // A pixel 8 MiB into the buffer lies in a whole large page of any 12 MB buffer.
    constexpr ptrdiff_t kInside = ptrdiff_t(8) << 20;
    const VxBaseImage<IntensityPix<unsigned char>> labels(4000, 3000, 64);
    const VxBaseImage<RgbPix<short>> colours(2000, 1000, 2);
    const VxImage gray(VxSize<long>(4000, 3000), ImageModel::ms_GRAY, 0);
    const std::unique_ptr<VxImage> zeroed =
        VxImage::Zeroed(VxSize<long>(4000, 3000), ImageModel::ms_GRAY, 4);
    // The cast to bytes comes before the offset is added, because a typed image returns a pointer
    // to pixels, and the same number would then move several times as far for RgbPix<short>.
    EXPECT_TRUE(memtest::AskedLargePages(
        reinterpret_cast<const unsigned char*>(labels.GetAlignedStart()) + kInside));
    EXPECT_TRUE(memtest::AskedLargePages(
        reinterpret_cast<const unsigned char*>(colours.GetAlignedStart()) + kInside));
    EXPECT_TRUE(memtest::AskedLargePages(gray.GetAlignedStart() + kInside));
    EXPECT_TRUE(memtest::AskedLargePages(zeroed->GetAlignedStart() + kInside));
}

} // namespace
