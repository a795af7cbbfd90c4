#pragma once

// Writes small JPEG files with libjpeg, with whatever markers a test wants.

#include "ReaderTestSupport.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace readertest {

struct JpegSpec
{
    int width = 16;
    int height = 16;
    // 1 gray, 3 RGB, 4 CMYK.
    int components = 3;
    bool jfif = true;
    uint8_t densityUnit = 1;
    uint16_t xDensity = 72;
    uint16_t yDensity = 72;
    // Marker code (JPEG_APP0 + n) and payload, written after the frame header.
    std::vector<std::pair<int, Bytes>> markers;
    // width × height × components samples; empty: a constant 100 in every sample.
    Bytes pixels;
};

inline Bytes WriteJpeg(const JpegSpec& spec)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(spec.width);
    cinfo.image_height = JDIMENSION(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                           : spec.components == 3 ? JCS_RGB
                                                  : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_JFIF_header = spec.jfif ? TRUE : FALSE;
    cinfo.density_unit = spec.densityUnit;
    cinfo.X_density = spec.xDensity;
    cinfo.Y_density = spec.yDensity;
    jpeg_start_compress(&cinfo, TRUE);
    for (const auto& m : spec.markers)
        jpeg_write_marker(&cinfo, m.first, m.second.data(), unsigned(m.second.size()));
    Bytes pixels = spec.pixels;
    if (pixels.empty())
        pixels.assign(size_t(spec.width) * spec.height * spec.components, 100);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels.data() + size_t(cinfo.next_scanline) * spec.width * spec.components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// An APP13 payload holding a resolution resource (16.16 values, pixels per inch).
inline Bytes PhotoshopResolution(uint32_t hFixed, uint32_t vFixed, const std::string& before = "")
{
    Bytes b;
    PutText(b, "Photoshop 3.0");
    b.push_back(0);
    PutText(b, before);
    PutText(b, "8BIM");
    Put16(b, 0x03ED);
    b.push_back(0);
    b.push_back(0);
    Put32(b, 16);
    Put32(b, hFixed);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, vFixed);
    Put16(b, 1);
    Put16(b, 1);
    return b;
}

inline Bytes IccChunk(uint8_t sequence, uint8_t count, const Bytes& data,
                      const char* identifier = "ICC_PROFILE")
{
    Bytes b;
    PutText(b, identifier);
    b.push_back(0);
    b.push_back(sequence);
    b.push_back(count);
    Append(b, data);
    return b;
}

// A JPEG of a square of busy pixels, side by side; its first half is a file cut short.
inline Bytes BusyJpeg(int side)
{
    JpegSpec spec;
    spec.width = side;
    spec.height = side;
    spec.pixels.resize(size_t(side) * size_t(side) * 3);
    for (size_t i = 0; i < spec.pixels.size(); ++i)
        spec.pixels[i] = uint8_t(i * 37 / 5);
    return WriteJpeg(spec);
}

} // namespace readertest
