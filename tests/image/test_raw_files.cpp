/*
 * Checks the raw file format by saving images, inspecting the bytes and loading them again. A file
 * holds five big-endian 32-bit numbers (width, height, origin x, origin y, border) and then the
 * whole rows with their borders and padding, so its length follows from the header and the pixel
 * type. Load depends on this: a file whose length disagrees is refused and the image stays as it
 * was. Each test works in a temporary folder of its own.
 */
#include "ImageTestUtil.h"

#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "image/VxBaseImage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using ByteImage = VxBaseImage<IntensityPix<unsigned char>>;
using FloatImage = VxBaseImage<IntensityPix<float>>;
using Bytes = std::vector<unsigned char>;

class RawFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vxrawXXXXXX").string();
        // mkdtemp writes the chosen name over the six X in place, so m_dir can only be set
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    FileLocation Location(const char* name) const
    {
        return FileLocation(VxCharConverter::StringToTString((m_dir / name).string()));
    }
    Bytes Read(const char* name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const char* name, const Bytes& bytes) const
    {
        std::ofstream out(m_dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    size_t EntryCount() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(m_dir), {}));
    }

    std::filesystem::path m_dir;
};

// The cast to unsigned comes before the shift, so a negative number is stored as its two's
// complement: -3 becomes FF FF FF FD.
Bytes Header(int32_t w, int32_t h, int32_t ox, int32_t oy, int32_t b)
{
    Bytes out;
    for (int32_t v : {w, h, ox, oy, b})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> shift));
    return out;
}

TEST_F(RawFiles, TwoByOneByteImageIsThirtySixBytes)
{
    ByteImage image(2, 1, 0);
    image.Pixel(0, 0).v = 0xAB;
    image.Pixel(1, 0).v = 0xCD;
    image.Save(Location("a.dat"));
    Bytes expected = Header(2, 1, 0, 0, 0);
    expected.push_back(0xAB);
    expected.push_back(0xCD);
    // A row is padded to 16 samples: 20 header bytes, 2 pixels and 14 zeros make 36.
    expected.resize(36, 0);
    EXPECT_EQ(Read("a.dat"), expected);
    EXPECT_EQ(EntryCount(), 1u) << "nothing left beside the file";
}

TEST_F(RawFiles, NegativeOriginRoundTrips)
{
    ByteImage image(4, 3, 2);
    // The origin moves the coordinates the other way: with -3, 5 the picture starts at x 3, y -5
    // and, being 4 x 3, ends before 7, -2.
    image.SetOrigin(-3, 5);
    image.Pixel(2, -6).v = 9; // a border pixel
    image.Save(Location("o.dat"));
    const Bytes bytes = Read("o.dat");
    // A row takes 4 + 2 · 2 = 8 samples, padded to 16, and there are 3 + 2 · 2 = 7 rows.
    ASSERT_EQ(bytes.size(), 20u + 16u * 7u);
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 16),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFD, 0x00, 0x00, 0x00, 0x05}));

    ByteImage back;
    back.Load(Location("o.dat"));
    EXPECT_EQ(back.GetWidth(), 4);
    EXPECT_EQ(back.GetHeight(), 3);
    EXPECT_EQ(back.GetBorder(), 2);
    EXPECT_EQ(back.GetStride(), 16);
    EXPECT_EQ(back.GetMinX(), 3);
    EXPECT_EQ(back.GetMinY(), -5);
    EXPECT_EQ(back.GetEndX(), 7);
    EXPECT_EQ(back.GetEndY(), -2);
    EXPECT_EQ(back.Pixel(2, -6).v, 9);
}

TEST_F(RawFiles, FloatBitPatternsSurvive)
{
    FloatImage image(3, 1, 0);
    // The NaN carries payload bits and doesn't equal itself, so the loaded samples are compared as
    // bits.
    const float values[] = {1.0f, std::numeric_limits<float>::infinity(),
                            std::bit_cast<float>(0x7FC01234u)};
    for (int x = 0; x < 3; ++x)
        image.Pixel(x, 0).v = values[x];
    image.Pixel(15, 0).v = -0.0f; // a row-tail sample is stored too
    image.Save(Location("f.dat"));
    const Bytes bytes = Read("f.dat");
    ASSERT_EQ(bytes.size(), 20u + 16u * 4u);
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 24), (Bytes{0x3F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), (Bytes{0x7F, 0x80, 0x00, 0x00}));
    // Sample 15 starts at byte 20 + 15 · 4 = 80, and -0.0 has just its sign bit set.
    EXPECT_EQ(Bytes(bytes.begin() + 80, bytes.begin() + 84), (Bytes{0x80, 0x00, 0x00, 0x00}));

    FloatImage back;
    back.Load(Location("f.dat"));
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(std::bit_cast<uint32_t>(back.Pixel(x, 0).v),
                  std::bit_cast<uint32_t>(image.Pixel(x, 0).v))
            << x;
}

TEST_F(RawFiles, SaveReplacesAndLoadDetaches)
{
    // The old file is longer than the new one, so any part of it left over would show in the
    // length.
    Write("r.dat", Bytes(5000, 0x55));
    ByteImage small(1, 1, 0);
    small.Save(Location("r.dat"));
    EXPECT_EQ(Read("r.dat").size(), 36u);

    ByteImage big(100, 100, 64);
    EXPECT_EQ(big.GetStride(), 240);
    big.Save(Location("big.dat"));
    EXPECT_EQ(Read("big.dat").size(), 20u + 240u * 228u);

    ByteImage target(2, 2, 0);
    target.Pixel(1, 1).v = 77;
    // sharer uses the same memory as target. Load must give target new memory and leave the old
    // pixels to sharer, which brings both counts to 1.
    ByteImage sharer = target;
    target.Load(Location("big.dat"));
    EXPECT_EQ(target.GetWidth(), 100);
    EXPECT_EQ(target.GetRefCount(), 1);
    EXPECT_EQ(sharer.GetRefCount(), 1);
    EXPECT_EQ(sharer.GetWidth(), 2);
    EXPECT_EQ(sharer.Pixel(1, 1).v, 77);
}

TEST_F(RawFiles, HostileOrDamagedFilesAreRefused)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        int32_t id;
    };
    auto withData = [](Bytes header, size_t dataBytes) {
        header.resize(header.size() + dataBytes, 0);
        return header;
    };
    // 2 x 1 needs exactly 16 data bytes, so 15 and 17 miss by one. INT32_MAX rows plus two border
    // rows, or INT32_MAX columns rounded up to a multiple of 16, pass 32 bits and give
    // OUT_OF_MEM_ERR. The 10 GB case can be counted and fails on the file's length instead.
    const Case cases[] = {
        {"empty file", Bytes(), NOT_IMAGE_FILE_ERR},
        {"header cut short", Bytes(12, 0), NOT_IMAGE_FILE_ERR},
        {"negative width", withData(Header(-2, 1, 0, 0, 0), 16), NOT_IMAGE_FILE_ERR},
        {"negative height", withData(Header(2, -1, 0, 0, 0), 16), NOT_IMAGE_FILE_ERR},
        {"negative border", withData(Header(2, 1, 0, 0, -1), 16), NOT_IMAGE_FILE_ERR},
        {"data one byte short", withData(Header(2, 1, 0, 0, 0), 15), NOT_IMAGE_FILE_ERR},
        {"one byte too many", withData(Header(2, 1, 0, 0, 0), 17), NOT_IMAGE_FILE_ERR},
        {"header only", Header(2, 1, 0, 0, 0), NOT_IMAGE_FILE_ERR},
        {"10 GB claimed", withData(Header(100000, 100000, 0, 0, 0), 16), NOT_IMAGE_FILE_ERR},
        {"rows past 32 bits", withData(Header(1, INT32_MAX, 0, 0, 1), 16), OUT_OF_MEM_ERR},
        {"stride past 32 bits", withData(Header(INT32_MAX, 1, 0, 0, 0), 16), OUT_OF_MEM_ERR},
        {"beyond the allocation limit", withData(Header(1 << 30, 1 << 30, 0, 0, 0), 16),
         OUT_OF_MEM_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.dat", c.bytes);
        ByteImage image(3, 3, 0);
        image.Pixel(2, 2).v = 8;
        EXPECT_EQ(ThrownId([&] { image.Load(Location("bad.dat")); }), c.id);
        EXPECT_EQ(image.GetWidth(), 3) << "a refused load leaves the image as it was";
        EXPECT_EQ(image.Pixel(2, 2).v, 8);
    }

    // The file doesn't record its pixel type. Two floats take 20 + 64 = 84 bytes, where a byte
    // image of that size takes 36.
    FloatImage floats(2, 1, 0);
    floats.Save(Location("float.dat"));
    ByteImage bytes;
    EXPECT_EQ(ThrownId([&] { bytes.Load(Location("float.dat")); }), NOT_IMAGE_FILE_ERR)
        << "a float file read as bytes disagrees with its length";
}

TEST_F(RawFiles, FileErrorsAreReported)
{
    ByteImage image(2, 2, 0);
    EXPECT_EQ(ThrownId([&] { image.Load(Location("missing.dat")); }), CANT_FIND_FILE_ERR);
    EXPECT_EQ(ThrownId([&] { image.Save(Location("no-such-folder/x.dat")); }),
              CANT_CREATE_FILE_ERR);
    // Neither failed call may leave a file or folder behind.
    EXPECT_EQ(EntryCount(), 0u);
}

} // namespace
