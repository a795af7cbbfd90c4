// A level's scratch store: rows written and read back across the files a large level spans,
// writes clipped to the store, and what was never written reading as transparent black; the
// same in tile order, with the last column and band of tiles cut short; and a store made over
// another, reading it until written and keeping what it read while the other changes.

#include "foundation/VxException.h"
#include "image/VxImage.h"
#include "rendering/VxTileStore.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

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

TEST(TileStore, RectanglesOfManyRowsReadBackWhateverTheirWidthAndTheStoreRows)
{
    // Narrow rows of a store of short rows are read many at a time, through more than one
    // read where the rectangle is tall; rows of a wide store one by one.
    struct Case
    {
        const char* name;
        long width, height;
        ImageModel model;
        VxRect<long> rect;
    };
    const Case cases[] = {
        {"narrow of short rows, many reads", 3000, 1600, ImageModel::ms_GRAY,
         VxRect<long>(1211, 3, 1723, 1530)},
        {"whole short rows", 3000, 1600, ImageModel::ms_GRAY, VxRect<long>(0, 700, 3000, 1100)},
        {"narrow of wide rows", 8192, 300, ImageModel::ms_ARGB, VxRect<long>(4000, 10, 4070, 290)},
        {"one column", 3000, 1600, ImageModel::ms_GRAY, VxRect<long>(2999, 0, 3000, 1600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VxTileStore store(VxSize<long>(c.width, c.height), c.model);
        const int bytes = static_cast<int>(c.model.GetWidthInBytes(1));
        VxImage whole(VxSize<long>(c.width, c.height), c.model, 0);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                for (int b = 0; b < bytes; ++b)
                    whole.GetPixel(x, y)[b] = Value(x, y, b);
        store.WriteWholeRows(whole, 0, c.height);
        const long w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
        // Into a target with a border, at an offset: what lies outside stays as it was.
        VxImage got(VxSize<long>(w + 3, h + 2), c.model, 4);
        got.Clear(0xEE);
        store.Read(c.rect, got, 3, 2);
        for (int32_t y = 0; y < h + 2; ++y)
            for (int32_t x = 0; x < w + 3; ++x)
                for (int b = 0; b < bytes; ++b) {
                    const unsigned char want =
                        x < 3 || y < 2 ? 0xEE : Value(c.rect.left + x - 3, c.rect.top + y - 2, b);
                    ASSERT_EQ(got.GetPixel(x, y)[b], want) << "pixel " << x << "," << y;
                }
    }
}

TEST(TileStore, WholeRowsGoStraightFromTheImageOrConvertedAndZeroToTheRight)
{
    // 4,000 rows of 16 KiB fit one file: rows 3,990 to 4,130 span two, and more rows than one
    // write takes.
    const long width = 4096, height = 4200, top = 3990, bottom = 4130, pictureWidth = 4093;
    struct Case
    {
        const char* name;
        ImageModel given;
    } cases[] = {{"same model", ImageModel::ms_ARGB}, {"converted from RGB", ImageModel::ms_RGB}};
    for (const Case& c : cases) {
        VxTileStore store(VxSize<long>(width, height), ImageModel::ms_ARGB);
        VxImage picture(VxSize<long>(pictureWidth, bottom + 5), c.given, 2);
        const int ps = c.given.GetWidthInBytes(1);
        // Only the rows around those written matter.
        for (int32_t y = int32_t(top - 1); y <= int32_t(bottom); ++y)
            for (int32_t x = 0; x < pictureWidth; ++x)
                for (int b = 0; b < ps; ++b)
                    picture.GetPixel(x, y)[b] = Value(x, y, b);
        store.WriteWholeRows(picture, top, bottom);
        const VxImage expected(picture, VxRect<long>(0, top, pictureWidth, bottom),
                               ImageModel::ms_ARGB, 0);
        VxImage got(VxSize<long>(width, bottom - top + 2), ImageModel::ms_ARGB, 0);
        got.Clear(0xEE);
        store.Read(VxRect<long>(0, top - 1, width, bottom + 1), got, 0, 0);
        long wrong = 0;
        for (int32_t y = 0; y < got.GetHeight(); ++y)
            for (int32_t x = 0; x < width; ++x) {
                const long sy = top - 1 + y;
                const bool inside = sy >= top && sy < bottom && x < pictureWidth;
                const unsigned char zero[4] = {};
                const unsigned char* want =
                    inside ? expected.GetPixel(x, static_cast<int32_t>(sy - top)) : zero;
                if (std::memcmp(got.GetPixel(x, y), want, 4) != 0 && wrong++ < 3)
                    ADD_FAILURE() << c.name << ": pixel " << x << "," << sy;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(TileStore, RowsWrittenPastThePageCacheInBandsFromTwoThreadsReadBackExactly)
{
    // Rows of 16,388 bytes: no row starts on a disk block, so every band begins and ends in a
    // block that its neighbour writes too, and 4,095 rows fill a file, so that bands cross
    // from one file into the next. Bands of 37 rows, alternately taken by two threads, and
    // once with a store wider than the picture (zeros to the right).
    struct Case
    {
        const char* name;
        long storeWidth;
    } cases[] = {{"as wide as the picture", 4097}, {"wider than the picture", 4100}};
    const long pictureWidth = 4097, height = 4300, top = 3900, bottom = 4200;
    VxImage picture(VxSize<long>(pictureWidth, height), ImageModel::ms_ARGB, 0);
    for (int32_t y = int32_t(top); y < bottom; ++y)
        for (int32_t x = 0; x < pictureWidth; ++x)
            for (int b = 0; b < 4; ++b)
                picture.GetPixel(x, y)[b] = Value(x, y, b);
    for (const Case& c : cases) {
        VxTileStore store(VxSize<long>(c.storeWidth, height), ImageModel::ms_ARGB, true);
        // A file system without direct writes is allowed; the rows must then still arrive.
        const bool direct = store.WritesRowsDirect();
        auto writeBands = [&](long first) {
            for (long y = top + first * 37; y < bottom; y += 2 * 37)
                store.WriteWholeRows(picture, y, std::min(y + 37, bottom));
            VxTileStore::ReleaseThreadBuffer();
        };
        std::thread other(writeBands, 1);
        writeBands(0);
        other.join();
        // Read whole, a row more on either side, and as a tile is read.
        VxImage got(VxSize<long>(c.storeWidth, bottom - top + 2), ImageModel::ms_ARGB, 0);
        store.Read(VxRect<long>(0, top - 1, c.storeWidth, bottom + 1), got, 0, 0);
        VxImage tile(VxSize<long>(510, 250), ImageModel::ms_ARGB, 0);
        store.Read(VxRect<long>(3587, 3950, 4097, 4200), tile, 0, 0);
        long wrong = 0;
        for (int32_t y = 0; y < got.GetHeight(); ++y) {
            const long sy = top - 1 + y;
            for (int32_t x = 0; x < c.storeWidth; ++x)
                for (int b = 0; b < 4; ++b) {
                    const bool inside = x < pictureWidth && sy >= top && sy < bottom;
                    const unsigned char want = inside ? Value(x, sy, b) : 0;
                    if (got.GetPixel(x, y)[b] != want && wrong++ < 3)
                        ADD_FAILURE()
                            << c.name << ": pixel " << x << "," << sy << ", direct " << direct;
                }
        }
        for (int32_t y = 0; y < tile.GetHeight(); ++y)
            if (std::memcmp(tile.GetRow(y), got.GetPixel(3587, 3950 - int32_t(top) + 1 + y),
                            510 * 4) != 0 &&
                wrong++ < 3)
                ADD_FAILURE() << c.name << ": tile row " << y;
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(TileStore, TileOrderHoldsWhatEveryKindOfWriteGaveAcrossCutTilesAndFiles)
{
    // Whole rows in bands of 37 from two threads (zeros right of a narrower picture), then a
    // patch over a corner where four tiles meet, a tall one over a tile's width and a run of
    // pixels across a tile's side; read back whole, tile by tile, and over a rectangle that
    // cuts tiles. 4,097 columns of 510-pixel tiles fill a file with seven bands, so the large
    // case spans two files.
    struct Case
    {
        const char* name;
        long width, height, pictureWidth;
        bool direct;
    } cases[] = {{"cut tiles, page cache", 1300, 1100, 1297, false},
                 {"cut tiles, past the page cache", 1300, 1100, 1300, true},
                 {"two files, past the page cache", 4097, 4300, 4090, true}};
    const long tw = 510, th = 510;
    for (const Case& c : cases) {
        VxTileStore store(VxSize<long>(c.width, c.height), ImageModel::ms_ARGB, c.direct,
                          VxSize<long>(tw, th));
        VxImage expected(VxSize<long>(c.width, c.height), ImageModel::ms_ARGB, 0);
        expected.Clear(0);
        VxImage picture(VxSize<long>(c.pictureWidth, c.height), ImageModel::ms_ARGB, 0);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.pictureWidth; ++x)
                for (int b = 0; b < 4; ++b)
                    picture.GetPixel(x, y)[b] = expected.GetPixel(x, y)[b] = Value(x, y, b);
        auto writeBands = [&](long first) {
            for (long y = first * 37; y < c.height; y += 2 * 37)
                store.WriteWholeRows(picture, y, std::min(y + 37, c.height));
            VxTileStore::ReleaseThreadBuffer();
        };
        std::thread other(writeBands, 1);
        writeBands(0);
        other.join();
        VxImage patch(VxSize<long>(30, 20), ImageModel::ms_ARGB, 0);
        patch.Clear(0x5A);
        store.Write(patch, VxRect<long>(0, 0, 30, 20), 500, 1010);
        for (int32_t y = 1010; y < 1030; ++y)
            for (int32_t x = 500; x < 530; ++x)
                std::memset(expected.GetPixel(x, y), 0x5A, 4);
        // A tall rectangle over a whole tile's width and into the next, out of the middle of
        // its image: a tile's rows follow one another and go out together, in the large case
        // across the first file's end.
        VxImage tall(VxSize<long>(tw + 40, 640), ImageModel::ms_ARGB, 0);
        for (int32_t y = 0; y < tall.GetHeight(); ++y)
            for (int32_t x = 0; x < tall.GetWidth(); ++x)
                for (int b = 0; b < 4; ++b)
                    tall.GetPixel(x, y)[b] = static_cast<unsigned char>(Value(x, y, b) ^ 0x81);
        const long tallTop = c.height > 7 * th ? 7 * th - 300 : c.height - 620;
        store.Write(tall, VxRect<long>(5, 3, tw + 28, 603), tw, tallTop);
        for (int32_t y = 3; y < 603; ++y)
            std::memcpy(expected.GetPixel(int32_t(tw), int32_t(tallTop) + y - 3),
                        tall.GetPixel(5, y), size_t(tw + 23) * 4);
        unsigned char run[25 * 4];
        std::memset(run, 0xC3, sizeof(run));
        store.WritePixels(run, 25, 1010, 7);
        for (int32_t x = 1010; x < 1035; ++x)
            std::memset(expected.GetPixel(x, 7), 0xC3, 4);

        auto expectHolds = [&](const VxRect<long>& r, const char* what) {
            VxImage got(VxSize<long>(r.right - r.left, r.bottom - r.top), ImageModel::ms_ARGB, 1);
            got.Clear(0xEE);
            store.Read(r, got, 0, 0);
            long wrong = 0;
            for (int32_t y = 0; y < got.GetHeight(); ++y)
                if (std::memcmp(got.GetRow(y),
                                expected.GetPixel(int32_t(r.left), int32_t(r.top) + y),
                                size_t(got.GetWidth()) * 4) != 0 &&
                    wrong++ < 3)
                    ADD_FAILURE() << c.name << ", " << what << " (" << r.left << "," << r.top
                                  << "): row " << r.top + y;
            EXPECT_EQ(wrong, 0) << c.name << ", " << what;
        };
        expectHolds(VxRect<long>(0, 0, c.width, c.height), "whole");
        for (long top = 0; top < c.height; top += th)
            for (long left = 0; left < c.width; left += tw)
                expectHolds(VxRect<long>(left, top, std::min(left + tw, c.width),
                                         std::min(top + th, c.height)),
                            "tile");
        expectHolds(VxRect<long>(333, 250, 1290, 1077), "across tiles");
    }
}

// A picture of the store's size whose pixels all differ from Value's by mark.
VxImage Marked(const VxSize<long>& size, unsigned char mark)
{
    VxImage image(size, ImageModel::ms_ARGB, 0);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x)
            for (int b = 0; b < 4; ++b)
                image.GetPixel(x, y)[b] = static_cast<unsigned char>(Value(x, y, b) ^ mark);
    return image;
}

// Puts all of part into image with its top-left pixel at (x, y).
void Paste(const VxImage& part, VxImage& image, int32_t x, int32_t y)
{
    for (int32_t row = 0; row < part.GetHeight(); ++row)
        std::memcpy(image.GetPixel(x, y + row), part.GetRow(row), size_t(part.GetWidth()) * 4);
}

// The rows of store's whole area that differ from expected's, at most a few reported.
long WrongRows(const VxTileStore& store, const VxImage& expected, const std::string& what)
{
    const VxSize<long>& size = store.GetSize();
    VxImage got(size, ImageModel::ms_ARGB, 1);
    got.Clear(0xEE);
    store.Read(VxRect<long>(0, 0, size.width, size.height), got, 0, 0);
    long wrong = 0;
    for (int32_t y = 0; y < size.height; ++y)
        if (std::memcmp(got.GetRow(y), expected.GetRow(y), size_t(size.width) * 4) != 0 &&
            wrong++ < 3)
            ADD_FAILURE() << what << ": row " << y;
    return wrong;
}

TEST(TileStoreOverlay, ReadsItsBaseUntilEachKindOfWriteGivesItPixelsOfItsOwn)
{
    // In tile order (cut tiles at the right and bottom) and in row order: the store over the
    // base reads as the base; after a patch across four tiles, a run of pixels and whole rows,
    // it holds those and the base's pixels around them, while the base is left as it was.
    // Tiles and rows a write covers whole take nothing from the base, the others the rest.
    for (const VxSize<long> tile : {VxSize<long>(64, 48), VxSize<long>(0, 0)}) {
        const std::string order = tile.width > 0 ? "tile order" : "row order";
        const VxSize<long> size(200, 150);
        auto base = boost::make_shared<VxTileStore>(size, ImageModel::ms_ARGB, false, tile);
        const VxImage picture = Marked(size, 0);
        base->Write(picture, VxRect<long>(0, 0, size.width, size.height), 0, 0);
        VxTileStore over(base);
        ASSERT_EQ(over.GetTileSize().width, tile.width);
        EXPECT_EQ(WrongRows(over, picture, order + ", before any write"), 0);

        VxImage expected = Marked(size, 0);
        const VxImage patch = Marked(VxSize<long>(90, 70), 0x33);
        over.Write(patch, VxRect<long>(0, 0, 90, 70), 40, 30);
        Paste(patch, expected, 40, 30);
        unsigned char run[20 * 4];
        std::memset(run, 0xC3, sizeof(run));
        over.WritePixels(run, 20, 150, 110);
        for (int32_t x = 150; x < 170; ++x)
            std::memset(expected.GetPixel(x, 110), 0xC3, 4);
        const VxImage rows = Marked(VxSize<long>(size.width, size.height), 0x5A);
        over.WriteWholeRows(rows, 96, 144);
        for (int32_t y = 96; y < 144; ++y)
            std::memcpy(expected.GetRow(y), rows.GetRow(y), size_t(size.width) * 4);

        EXPECT_EQ(WrongRows(over, expected, order + ", written"), 0);
        EXPECT_EQ(WrongRows(*base, picture, order + ", the base"), 0);
    }
}

TEST(TileStoreOverlay, AWriteToTheBaseLeavesTheStoresOverItAsTheyWere)
{
    // Two stores over one base, one of them written already where the base then changes;
    // a third made after the change reads the new pixels. A store gone before the base's
    // write is not told of it.
    const VxSize<long> size(200, 150), tile(64, 48);
    auto base = boost::make_shared<VxTileStore>(size, ImageModel::ms_ARGB, false, tile);
    const VxImage picture = Marked(size, 0);
    base->Write(picture, VxRect<long>(0, 0, size.width, size.height), 0, 0);
    VxTileStore first(base), second(base);
    auto gone = std::make_unique<VxTileStore>(base);
    gone.reset();
    VxImage firstExpected = Marked(size, 0);
    const VxImage own = Marked(VxSize<long>(30, 30), 0x11);
    first.Write(own, VxRect<long>(0, 0, 30, 30), 100, 60);
    Paste(own, firstExpected, 100, 60);

    const VxImage change = Marked(VxSize<long>(120, 80), 0x77);
    base->Write(change, VxRect<long>(0, 0, 120, 80), 70, 50);
    unsigned char run[10 * 4];
    std::memset(run, 0x99, sizeof(run));
    base->WritePixels(run, 10, 5, 5);
    base->WriteWholeRows(Marked(size, 0x44), 140, 150);
    VxImage changed = Marked(size, 0);
    Paste(change, changed, 70, 50);
    for (int32_t x = 5; x < 15; ++x)
        std::memset(changed.GetPixel(x, 5), 0x99, 4);
    const VxImage last = Marked(size, 0x44);
    for (int32_t y = 140; y < 150; ++y)
        std::memcpy(changed.GetRow(y), last.GetRow(y), size_t(size.width) * 4);

    EXPECT_EQ(WrongRows(first, firstExpected, "written before the change"), 0);
    EXPECT_EQ(WrongRows(second, picture, "not written"), 0);
    EXPECT_EQ(WrongRows(*base, changed, "the base"), 0);
    VxTileStore third(base);
    EXPECT_EQ(WrongRows(third, changed, "made after the change"), 0);
    EXPECT_THROW(VxTileStore(boost::shared_ptr<VxTileStore>()), ErrorException);
}

TEST(TileStoreOverlay, FirstWritesFromTwoThreadsToTheSameTilesKeepEachOthersPixels)
{
    // Two threads write alternate rows of the same tiles, none of them owned yet: each tile's
    // first write takes the base's pixels, and no later one may bring those back over rows
    // the other thread wrote.
    const VxSize<long> size(300, 200), tile(64, 48);
    for (int round = 0; round < 4; ++round) {
        auto base = boost::make_shared<VxTileStore>(size, ImageModel::ms_ARGB, false, tile);
        base->Write(Marked(size, 0), VxRect<long>(0, 0, size.width, size.height), 0, 0);
        VxTileStore over(base);
        const VxImage rows = Marked(size, 0x6C);
        VxImage expected = Marked(size, 0);
        auto writeRows = [&](long first) {
            for (long y = first; y < size.height; y += 2)
                over.WritePixels(rows.GetRow(int32_t(y)) + 4 * 10, 250, 10, y);
        };
        for (long y = 0; y < size.height; ++y)
            std::memcpy(expected.GetPixel(10, int32_t(y)), rows.GetPixel(10, int32_t(y)), 250 * 4);
        std::thread other(writeRows, 1);
        writeRows(0);
        other.join();
        EXPECT_EQ(WrongRows(over, expected, "round " + std::to_string(round)), 0);
    }
}

} // namespace
