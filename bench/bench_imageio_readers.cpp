// Decoding speed of the JPEG, PNG and PSD readers: a 24-megapixel JPEG, a 24-megapixel PNG
// (through the platform importer) and a 10-layer PSD, read at full size; the JPEG and the PNG
// also decoded by libjpeg and libpng alone into a fresh buffer of their own, the references.
// Prints megapixels per second.

#include "foundation/VxCharConverter.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the low 16 bits, high byte first, whatever the byte order of the host: 0x0102 becomes 1,
// 2. PSD stores its numbers this way round.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// The process id keeps benchmarks running at the same time apart. Within one process the same name
// gives the same path, so a later benchmark rewrites the file that an earlier one removed.
std::string TempPath(const char* name)
{
    return std::string("/tmp/vx-bench-") + std::to_string(getpid()) + "-" + name;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete when
// the function returns.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Encodes row by row, so only one uncompressed row is in memory at a time.
std::string MakeJpeg(int w, int h)
{
    const std::string path = TempPath("big.jpg");
    FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal libjpeg error, so no call below returns an
    // error to check. It must be set before the compressor is created, and err must live as long
    // as cinfo.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also reset the
    // quality, so the quality comes after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    // jpeg_write_scanlines advances next_scanline, which drives both the loop and the pattern. The
    // inner loop counts samples, three per pixel.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < w * 3; ++x)
            row[size_t(x)] = uint8_t((x * 7 + int(cinfo.next_scanline) * 3) & 0xFF);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    // Finishing flushes the last data to f, so the file may be closed only afterwards.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return path;
}

// An RGB PSD of the given size with `layers` full-canvas layers of PackBits channels.
std::string MakePsd(int w, int h, int layers)
{
    // Blocks whose length comes before their content are built in buffers of their own, then
    // appended once their size is known. The header takes the height before the width.
    Bytes b;
    for (char c : std::string("8BPS"))
        b.push_back(uint8_t(c));
    Put16(b, 1);
    Put32(b, 0);
    Put16(b, 0);
    Put16(b, 3);
    Put32(b, uint32_t(h));
    Put32(b, uint32_t(w));
    Put16(b, 8);
    Put16(b, 3);
    Put32(b, 0);
    Put32(b, 0);
    // One encoded channel serves every channel of every layer: the compression code, a table of
    // row lengths, then the rows.
    Bytes channel;
    Put16(channel, 1);
    Bytes packedRow;
    // Each run is a literal: a byte holding n - 1, then n bytes. A width of 2000 gives 15 runs of
    // 128 and one of 80, so 16 + 2000 = 2016 bytes per row.
    for (int x = 0; x < w; x += 128) {
        const int n = std::min(128, w - x);
        packedRow.push_back(uint8_t(n - 1));
        for (int i = 0; i < n; ++i)
            packedRow.push_back(uint8_t((x + i) & 0xFF));
    }
    // The lengths of all rows come before the first row's data. Each has 16 bits, so a packed row
    // must not exceed 65535 bytes.
    for (int y = 0; y < h; ++y)
        Put16(channel, uint32_t(packedRow.size()));
    for (int y = 0; y < h; ++y)
        channel.insert(channel.end(), packedRow.begin(), packedRow.end());
    Bytes info;
    Put16(info, uint16_t(layers));
    for (int l = 0; l < layers; ++l) {
        // The rectangle is top, left, bottom, right, here the whole canvas.
        Put32(info, 0);
        Put32(info, 0);
        Put32(info, uint32_t(h));
        Put32(info, uint32_t(w));
        Put16(info, 4);
        // Channel -1 is the transparency, written as 0xFFFF, followed by red, green and blue. The
        // length includes the two-byte compression code, which is already part of the channel
        // buffer.
        for (int c : {-1, 0, 1, 2}) {
            Put16(info, uint16_t(c));
            Put32(info, uint32_t(channel.size()));
        }
        for (char c : std::string("8BIMnorm"))
            info.push_back(uint8_t(c));
        info.insert(info.end(), {255, 0, 0, 0});
        // The 12 bytes of extra data are an empty mask, empty blending ranges and an empty name
        // padded to four bytes. This length must change with them.
        Put32(info, 12);
        Put32(info, 0);
        Put32(info, 0);
        info.insert(info.end(), {0, 0, 0, 0});
    }
    // The channel data follows all the layer records, in the same order. With 10 layers that is 40
    // copies of about 3 MB each.
    for (int l = 0; l < layers * 4; ++l)
        info.insert(info.end(), channel.begin(), channel.end());
    Bytes section;
    Put32(section, uint32_t(info.size()));
    section.insert(section.end(), info.begin(), info.end());
    // An empty global mask block, counted in the length of the whole section.
    Put32(section, 0);
    Put32(b, uint32_t(section.size()));
    b.insert(b.end(), section.begin(), section.end());
    // The merged picture comes last, uncompressed and plain grey: 9000000 bytes for 2000 × 1500.
    Put16(b, 0);
    b.resize(b.size() + size_t(w) * h * 3, 0x80);
    const std::string path = TempPath("layers.psd");
    WriteFile(path, b);
    return path;
}

// Creates one reader before the loop and reuses it, so creating it is not timed. Without allImages
// only image 0 is read.
void ReadAll(benchmark::State& state, const std::string& path, bool allImages)
{
    const FileLocation file(VxCharConverter::StringToTString(path.c_str()));
    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions{}, file, 0));
    double pixels = 0;
    for (auto _ : state) {
        const int images = allImages ? reader->GetNumberOfImages() : 1;
        for (int n = 0; n < images; ++n) {
            // Selected on every pass, because the previous iteration leaves the reader on the last
            // image.
            reader->SetImageNum(n);
            std::unique_ptr<VxImage> image(
                reader->AllocateAndReadVxImage(0, 1.0, 1.0, 0.0, 0.0, 0));
            // Counted from the images actually returned, so the rate stays right for any number or
            // size of images. Each image is freed before the next is read, and that time is
            // included.
            pixels += double(image->GetWidth()) * image->GetHeight();
            benchmark::DoNotOptimize(image->GetOrigin());
        }
    }
    state.counters["MPix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_Jpeg24Megapixels(benchmark::State& state)
{
    const std::string path = MakeJpeg(6000, 4000);
    ReadAll(state, path, false);
    std::remove(path.c_str());
}
BENCHMARK(BM_Jpeg24Megapixels)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a program using libjpeg alone does to hold the picture.
void BM_Jpeg24MegapixelsLibjpeg(benchmark::State& state)
{
    const std::string path = MakeJpeg(6000, 4000);
    double pixels = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        // The output size is settled by jpeg_start_decompress, so it is read only after that call.
        const size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
        // A plain new[] leaves the 72000000 bytes unset, where a vector would first fill them with
        // zeros and add a pass over the memory.
        std::unique_ptr<unsigned char[]> picture(
            new unsigned char[rowBytes * size_t(cinfo.output_height)]);
        // Up to 16 rows are offered per call, but libjpeg may deliver fewer. The next turn
        // therefore starts from output_scanline and not from y + n.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            const JDIMENSION y = cinfo.output_scanline;
            const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - y);
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = picture.get() + rowBytes * (y + i);
            jpeg_read_scanlines(&cinfo, rows, n);
        }
        pixels += double(cinfo.output_width) * cinfo.output_height;
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        benchmark::DoNotOptimize(picture.get());
    }
    state.counters["MPix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_Jpeg24MegapixelsLibjpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

// A photo-like RGB PNG: gradients with a little noise, so that it compresses as photos do.
std::string MakePng(int w, int h)
{
    const std::string path = TempPath("big.png");
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(size_t(w) * 3);
    // A fixed start value makes the noise, and so the file, the same on every run.
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * 3; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // Only the top three bits of the noise are added, 0 to 7. The middle pixel's second
            // sample is 127 + 127 + 40 = 294 plus noise, which wraps to 38 to 45.
            row[size_t(x)] = uint8_t(((x / 3) * 255 / w + y * 255 / h + (x % 3) * 40 +
                                      int(noise >> 29)) & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
}

void BM_Png24Megapixels(benchmark::State& state)
{
    const std::string path = MakePng(6000, 4000);
    ReadAll(state, path, false);
    std::remove(path.c_str());
}
BENCHMARK(BM_Png24Megapixels)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a program using libpng alone does to hold the picture.
void BM_Png24MegapixelsLibpng(benchmark::State& state)
{
    const std::string path = MakePng(6000, 4000);
    double pixels = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_read_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info);
        const png_uint_32 h = png_get_image_height(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        std::unique_ptr<unsigned char[]> picture(new unsigned char[rowBytes * h]);
        // The file is not interlaced, so a single pass over the rows gives the finished picture.
        for (png_uint_32 y = 0; y < h; ++y)
            png_read_row(png, picture.get() + rowBytes * y, nullptr);
        // Reads on to the end of the PNG data, so the whole file is part of the measured work.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        pixels += double(w) * h;
        benchmark::DoNotOptimize(picture.get());
    }
    state.counters["MPix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_Png24MegapixelsLibpng)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Psd10Layers(benchmark::State& state)
{
    const std::string path = MakePsd(2000, 1500, 10);
    // All images are read here, so the rate covers the sum of their pixels: 3 megapixels for each
    // full-canvas layer.
    ReadAll(state, path, true);
    std::remove(path.c_str());
}
BENCHMARK(BM_Psd10Layers)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
