// A level's scratch store: rows written and read back across the files a large level spans,
// writes clipped to the store, and what was never written reading as transparent black.

#include "image/VxImage.h"
#include "rendering/VxTileStore.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

unsigned char Value(long x, long y, int b)
{
    return static_cast<unsigned char>((x * 7 + y * 13 + b * 31) % 251 + 1);
}

TEST(TileStore, RowsAcrossTheFilesOfALargeLevelReadBackAndTheRestIsZero)
{
    // 16 KiB rows: more than 4,096 rows do not fit one file, so rows 4,090 to 4,105 lie in two.
    const long width = 4096, height = 4200, top = 4090, rows = 16;
    VxTileStore store(VxSize<long>(width, height), ImageModel::ms_ARGB);
    VxImage band(VxSize<long>(width, rows), ImageModel::ms_ARGB, 0);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int b = 0; b < 4; ++b)
                band.GetPixel(x, y)[b] = Value(x, top + y, b);
    store.Write(band, VxRect<long>(0, 0, width, rows), 0, top);
    // A row written pixel by pixel in the second file, partly outside the store.
    const unsigned char pixels[3 * 4] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7};
    store.WritePixels(pixels, 3, width - 2, 4150);
    store.WritePixels(pixels, 3, 0, height); // below the store: dropped

    // Read a few rows more on either side, at an offset into a larger target.
    VxImage got(VxSize<long>(40, rows + 4), ImageModel::ms_ARGB, 0);
    got.Clear(0xEE);
    store.Read(VxRect<long>(100, top - 2, 136, top + rows + 2), got, 4, 0);
    for (int32_t y = 0; y < rows + 4; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const long sy = top - 2 + y, sx = 100 + x - 4;
            for (int b = 0; b < 4; ++b) {
                const unsigned char want = x < 4                            ? 0xEE
                                           : (sy >= top && sy < top + rows) ? Value(sx, sy, b)
                                                                            : 0;
                ASSERT_EQ(got.GetPixel(x, y)[b], want) << "pixel " << x << "," << y;
            }
        }
    VxImage edge(VxSize<long>(3, 1), ImageModel::ms_ARGB, 0);
    edge.Clear(0xEE);
    store.Read(VxRect<long>(width - 3, 4150, width, 4151), edge, 0, 0);
    const unsigned char expected[3 * 4] = {0, 0, 0, 0, 9, 9, 9, 9, 8, 8, 8, 8};
    EXPECT_EQ(std::memcmp(edge.GetRow(0), expected, sizeof(expected)), 0);
}

} // namespace
