/*
 * WriteTiff turns a TiffSpec into a file with one directory, and ReadTags copies the tags of a
 * file's first directory into a TiffTags and counts the directories. The two share nothing but the
 * file at the given path. WriteTiff sets the tags before any pixel data, because libtiff fixes the
 * layout at the first write, and then takes one of three routes: constant tiles, separate planes,
 * or interleaved rows. Failures surface as GoogleTest failures, not as exceptions or return
 * values.
 */
#pragma once

// Fixtures for the image-file tests: TIFF files written with libtiff directly, so that the
// reader is tested against files it did not write, and reading tags back from any TIFF.

#include "foundation/FilesTestSupport.h"

#include <tiffio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vxtest {

// An empty optional leaves its tag out of the file, so a test can check what a reader does without
// it. Compression and planar configuration are always written.
struct TiffSpec
{
    uint32_t width = 8;
    uint32_t height = 6;
    std::optional<uint16_t> spp = 3;
    std::optional<uint16_t> bps = 8;
    std::optional<uint16_t> photometric = PHOTOMETRIC_RGB;
    std::optional<uint16_t> extra; // ExtraSamples, first value
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint32_t rowsPerStrip = 1;
    // Tiled output takes neither rowsPerStrip nor sample into account.
    bool tiled = false;
    // Goes into both the X and the Y resolution; while it is empty, resUnit is not written either.
    std::optional<float> xres;
    uint16_t resUnit = RESUNIT_INCH;
    std::optional<uint16_t> orientation;
    // Red, then green, then blue entries of a palette file; empty: all black.
    std::vector<uint16_t> colormap;
    // The byte of sample s of pixel (x, y); by default a pattern that differs everywhere.
    std::function<uint8_t(uint32_t x, uint32_t y, uint32_t s)> sample = [](uint32_t x, uint32_t y,
                                                                           uint32_t s) {
        // The cast wraps modulo 256: sample 2 of pixel (7, 5) is 49 + 155 + 100 = 304, stored as
        // 48.
        return static_cast<uint8_t>(x * 7 + y * 31 + s * 50);
    };
};

inline void WriteTiff(const std::string& path, const TiffSpec& spec)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // A failed ASSERT returns from this function only; the calling test runs on.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
    if (spec.spp)
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, *spec.spp);
    if (spec.bps)
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, *spec.bps);
    if (spec.photometric)
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, *spec.photometric);
    if (spec.extra) {
        const uint16_t v = *spec.extra;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &v);
    }
    if (spec.xres) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, *spec.xres);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, *spec.xres);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, spec.resUnit);
    }
    if (spec.orientation)
        TIFFSetField(t, TIFFTAG_ORIENTATION, *spec.orientation);
    TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, spec.planar);
    // One sample of one bit is what TIFF assumes when these tags are absent, so the buffer sizes
    // below agree with libtiff's.
    const uint32_t spp = spec.spp.value_or(1);
    const uint32_t bps = spec.bps.value_or(1);
    if (spec.photometric == PHOTOMETRIC_PALETTE) {
        // libtiff reads 2^bps entries through each of the three pointers: at 8 bits 256 each, 768
        // in all. The resize guarantees that length, padding a short map with black.
        const size_t entries = size_t(1) << bps;
        std::vector<uint16_t> map = spec.colormap;
        map.resize(3 * entries, 0);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + entries,
                     map.data() + 2 * entries);
    }
    if (spec.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        // At 8 bits and 3 samples a tile takes 16 * 16 * 3 = 768 bytes.
        std::vector<uint8_t> tile(size_t(16 * 16 * spp * bps / 8), 0x55);
        for (uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i)
            ASSERT_GE(TIFFWriteEncodedTile(t, i, tile.data(), tsize_t(tile.size())), 0);
        TIFFClose(t);
        return;
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
    if (spec.planar == PLANARCONFIG_SEPARATE) {
        std::vector<uint8_t> row(spec.width * bps / 8 + 1);
        // One whole plane after another, with y starting again at 0 for each sample, so that
        // strips are filled in sequence.
        for (uint32_t s = 0; s < spp; ++s)
            for (uint32_t y = 0; y < spec.height; ++y) {
                for (uint32_t x = 0; x < spec.width; ++x)
                    row[x] = spec.sample(x, y, s);
                ASSERT_GE(TIFFWriteScanline(t, row.data(), y, uint16_t(s)), 0);
            }
        TIFFClose(t);
        return;
    }
    // The scanline size follows from the tags set above, so it has to be asked for after them.
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)) + 1);
    for (uint32_t y = 0; y < spec.height; ++y) {
        // At other depths the row is filled byte by byte, and sample receives the byte's index as
        // x and 0 as s. With 16-bit samples, x = 0 and x = 1 are the two bytes of the first one.
        if (bps == 8)
            for (uint32_t x = 0; x < spec.width; ++x)
                for (uint32_t s = 0; s < spp; ++s)
                    row[size_t(x) * spp + s] = spec.sample(x, y, s);
        else
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = spec.sample(uint32_t(i), y, 0);
        ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
    }
    // Closing flushes the last strip and writes the directory; until then the file cannot be read
    // back.
    TIFFClose(t);
}

// Tag values read back with libtiff itself.
struct TiffTags
{
    // A plain number stays 0 when its tag is absent; the optionals below stay empty.
    uint32_t width = 0, height = 0, realWidth = 0, rowsPerStrip = 0;
    uint16_t spp = 0, bps = 0, photometric = 0, compression = 0, planar = 0, orientation = 0;
    std::optional<uint16_t> predictor, resUnit, extra;
    std::optional<float> xres, yres;
    uint32_t iccSize = 0;
    std::string description;
    int directories = 0;
};

inline TiffTags ReadTags(const std::string& path)
{
    TiffTags tags;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The caller then gets
    // the defaults, with directories at 0.
    EXPECT_NE(t, nullptr) << path;
    if (!t)
        return tags;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tags.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &tags.height);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &tags.spp);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &tags.bps);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &tags.photometric);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &tags.compression);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &tags.planar);
    TIFFGetField(t, TIFFTAG_ORIENTATION, &tags.orientation);
    uint16_t v16 = 0;
    // v16 is reused, so a value counts only when the call reports success.
    if (TIFFGetField(t, TIFFTAG_PREDICTOR, &v16) == 1)
        tags.predictor = v16;
    if (TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &v16) == 1)
        tags.resUnit = v16;
    float f = 0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &f) == 1)
        tags.xres = f;
    if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &f) == 1)
        tags.yres = f;
    uint16_t count = 0;
    uint16_t* values = nullptr;
    // The array belongs to libtiff, so its first value is copied out before the file is closed.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &values) == 1 && count > 0)
        tags.extra = values[0];
    void* icc = nullptr;
    TIFFGetField(t, TIFFTAG_ICCPROFILE, &tags.iccSize, &icc);
    const char* text = nullptr;
    if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text)
        tags.description = text;
    // An unregistered tag comes back as an anonymous field with a count.
    uint32_t n = 0;
    uint32_t* rw = nullptr;
    if (TIFFGetField(t, 35000, &n, &rw) == 1 && n == 1 && rw)
        tags.realWidth = rw[0];
    // Opening has already read the first directory, so the count starts at 1. Each
    // TIFFReadDirectory replaces the current directory, which is why this comes after all the tag
    // reads.
    do
        ++tags.directories;
    while (TIFFReadDirectory(t));
    TIFFClose(t);
    return tags;
}

} // namespace vxtest
