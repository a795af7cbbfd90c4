// Writes the fuzzers' seed inputs into <corpus folder>/<target>/seed-*: small files of each
// kind the readers take, made here with libtiff, libjpeg, Qt's writers, libavcodec and our
// own document writer, so that no file from elsewhere is kept.
//
//   vx_fuzz_seeds <corpus folder> [target]   (only that target's seeds when given)

#include "FuzzDocument.h"
#include "FuzzEntries.h"

#include "JpegTestWriter.h"
#include "PsdTestBuilder.h"
#include "TiffTestSupport.h"

#include "document/ElementManager.h"
#include "document/LenticularImage.h"
#include "document/VxEffect.h"
#include "document/VxLayer.h"
#include "foundation/FileList.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "serialization/ObjectFactory.h"
#include "serialization/SelfSerializable.h"

#include <QColorSpace>
#include <QImage>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

using namespace readertest;
namespace fs = std::filesystem;

namespace {

// Set once by main, as an absolute path, before a writer runs; SeedPath reads it.
fs::path s_corpus;

// Gives <corpus>/<target>/seed-<name>, for example <corpus>/tiff/seed-bilevel.tif, and makes the
// folder first, since the libraries that take the path create the file but not its folders.
fs::path SeedPath(const char* target, const std::string& name)
{
    fs::create_directories(s_corpus / target);
    return s_corpus / target / ("seed-" + name);
}

// For the writers that build their bytes in memory. An older seed of the same name is replaced, so
// a rerun leaves no mix of old and new bytes.
void Save(const char* target, const std::string& name, const Bytes& bytes)
{
    std::ofstream out(SeedPath(target, name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each seed names only what differs from TiffSpec's defaults, so a change to those defaults
// changes these files too.
void WriteTiffSeeds()
{
    using vxtest::TiffSpec;
    struct Seed
    {
        const char* name;
        TiffSpec spec;
    };
    std::vector<Seed> seeds(6);
    seeds[0].name = "rgb-packbits.tif";
    seeds[0].spec.compression = COMPRESSION_PACKBITS;
    seeds[0].spec.rowsPerStrip = 2;
    seeds[0].spec.xres = 300.0f;
    seeds[1].name = "rgba-lzw.tif";
    seeds[1].spec.spp = 4;
    seeds[1].spec.extra = EXTRASAMPLE_UNASSALPHA;
    seeds[1].spec.compression = COMPRESSION_LZW;
    seeds[2].name = "gray16-deflate.tif";
    seeds[2].spec.spp = 1;
    seeds[2].spec.bps = 16;
    seeds[2].spec.photometric = PHOTOMETRIC_MINISBLACK;
    seeds[2].spec.compression = COMPRESSION_ADOBE_DEFLATE;
    seeds[3].name = "bilevel.tif";
    seeds[3].spec.spp = 1;
    seeds[3].spec.bps = 1;
    seeds[3].spec.photometric = PHOTOMETRIC_MINISWHITE;
    seeds[4].name = "palette4.tif";
    seeds[4].spec.spp = 1;
    seeds[4].spec.bps = 4;
    seeds[4].spec.photometric = PHOTOMETRIC_PALETTE;
    seeds[5].name = "planar-tiled.tif";
    // TIFF tile sides are multiples of 16 and neither 20 nor 18 is one, so the tiles at the right
    // and bottom edges are partly padding that the reader has to cut off.
    seeds[5].spec.tiled = true;
    seeds[5].spec.width = 20;
    seeds[5].spec.height = 18;
    for (const Seed& seed : seeds)
        vxtest::WriteTiff(SeedPath("tiff", seed.name).string(), seed.spec);
    // Separate planes store each sample in strips of its own instead of side by side in a pixel.
    TiffSpec planar;
    planar.planar = PLANARCONFIG_SEPARATE;
    planar.compression = COMPRESSION_PACKBITS;
    vxtest::WriteTiff(SeedPath("tiff", "rgb-planar.tif").string(), planar);
}

void WriteJpegSeeds()
{
    JpegSpec rgb;
    // APP13 is the marker for Photoshop's resources and APP2 the one for ICC profiles. The profile
    // bytes are 40 sevens, less than the 128-byte header of a real profile, so the reader meets
    // profile data it cannot use.
    rgb.markers = {{JPEG_APP0 + 13, PhotoshopResolution(0x012C0000, 0x012C0000)},
                   {JPEG_APP0 + 2, IccChunk(1, 1, Bytes(40, 7))}};
    Save("jpeg", "rgb.jpg", WriteJpeg(rgb));
    JpegSpec gray;
    gray.components = 1;
    // 9 by 7 is no multiple of the 8 by 8 block: the picture takes two blocks side by side, both
    // padded.
    gray.width = 9;
    gray.height = 7;
    // JFIF's unit 2 is dots per centimetre; 1 would be dots per inch.
    gray.densityUnit = 2;
    Save("jpeg", "gray-dpcm.jpg", WriteJpeg(gray));
    JpegSpec cmyk;
    cmyk.components = 4;
    // JFIF covers only grey and YCbCr pictures, so a four-component file goes without its header.
    cmyk.jfif = false;
    Save("jpeg", "cmyk.jpg", WriteJpeg(cmyk));
}

void WritePsdSeeds()
{
    Save("psd", "layers.psd", TwoLayerPsd());

    PsdBuilder flat;
    flat.noLayerInfo = true;
    Save("psd", "composite-only.psd", flat.Build());

    // Layers of 16-bit samples in their layer block, and zlib-compressed layers with and
    // without prediction, at both depths.
    struct Layered
    {
        // The compression numbers are the PSD format's own: 1 is PackBits, 2 is zip, 3 is zip with
        // prediction.
        const char* name;
        uint16_t depth, compression;
    };
    for (const Layered& seed :
         {Layered{"layers-16bit-packed.psd", 16, 1}, Layered{"layers-zip.psd", 8, 2},
          Layered{"layers-zip-predicted.psd", 8, 3},
          Layered{"layers-16bit-zip-predicted.psd", 16, 3}}) {
        PsdBuilder b;
        b.depth = seed.depth;
        b.width = 6;
        b.height = 4;
        b.layersInBlock = seed.depth == 16;
        for (int i = 0; i < 2; ++i) {
            PsdLayerSpec l;
            // Both layers are 5 wide on a canvas 6 wide: the first spans columns 0 to 4 and the
            // second 1 to 5, so they overlap and each leaves one column uncovered.
            l.left = i;
            l.right = 5 + i;
            l.bottom = 4;
            const size_t w = size_t(l.right - l.left);
            Bytes samples;
            // One channel is 5 × 4 samples, 20 bytes at 8 bits and 40 at 16. The bytes climb by 29
            // and wrap at 256: the second layer starts 50, 79, 108 and its ninth byte is 282 - 256
            // = 26.
            for (size_t k = 0; k < w * 4 * size_t(seed.depth / 8); ++k)
                samples.push_back(uint8_t(k * 29 + size_t(i) * 50));
            // Channel -1 is the layer's transparency and 0 to 2 are its colours. All four carry
            // the same samples, each encoded on its own.
            for (int16_t id : {-1, 0, 1, 2})
                l.channels.push_back(
                    {id, EncodeChannel(samples, w, seed.depth / 8, seed.compression)});
            b.layers.push_back(l);
        }
        Save("psd", seed.name, b.Build());
    }
}

void WriteImporterSeeds()
{
    // All pixels but the last are partly transparent. The resolutions differ by axis: 11811 dots
    // per metre is about 300 per inch, 5906 about 150.
    QImage rgba(5, 3, QImage::Format_RGBA8888);
    rgba.fill(QColor(10, 20, 30, 40));
    rgba.setPixelColor(4, 2, QColor(200, 100, 50, 255));
    rgba.setDotsPerMeterX(11811);
    rgba.setDotsPerMeterY(5906);
    rgba.setColorSpace(QColorSpace::SRgb);
    QImage indexed = rgba.convertToFormat(QImage::Format_Indexed8);
    QImage rgb = rgba.convertToFormat(QImage::Format_RGB888);
    const struct
    {
        // The format is passed to save by name. The file's extension is for people only, since
        // VxFuzzImporter writes its input as input.png whatever it holds.
        const char* name;
        const QImage& image;
        const char* format;
    } seeds[] = {{"rgba.png", rgba, "PNG"},
                 {"indexed.png", indexed, "PNG"},
                 {"rgb.bmp", rgb, "BMP"},
                 {"indexed.gif", indexed, "GIF"},
                 {"rgb.ppm", rgb, "PPM"}};
    // save returns false when Qt has no writer for the format, and Qt's own GIF plugin only reads.
    // That seed is then reported and the rest still get written.
    for (const auto& seed : seeds)
        if (!seed.image.save(QString::fromStdString(SeedPath("importer", seed.name).string()),
                             seed.format))
            std::cerr << "no " << seed.format << " writer: " << seed.name << " left out\n";
}

// Three flat grey pictures of 32 × 16 in MPEG-4 part 2.
bool WriteMovie(const std::string& path)
{
    // With no format given, libavformat picks the container from the path's extension, so the same
    // code writes AVI and MP4.
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0)
        return false;
    // A missing encoder does not return here: it makes ok false below, every later step is skipped
    // and the frees at the end still run.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = 32;
    enc->height = 16;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 25};
    // A key frame comes at least every second picture, so the seed can hold both key and predicted
    // pictures. Without B-frames the packets leave in display order.
    enc->gop_size = 2;
    enc->max_b_frames = 0;
    // Must be set before the encoder opens. It puts the codec's header into the stream parameters,
    // where MP4 wants it, instead of into the packets.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied only after the encoder is open, because opening fills in the
    // header data they carry.
    bool ok = codec && avcodec_open2(enc, codec, nullptr) >= 0 &&
              avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
    // Only a wish: avformat_write_header may choose another time base, which is why drain rescales
    // each packet. Were it to pick 1/12800, time 1 in units of 1/25 would become 512.
    stream->time_base = enc->time_base;
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Takes packets until the encoder wants more input or has ended. av_interleaved_write_frame
    // takes over the packet's data and leaves it blank, so one packet serves all rounds.
    auto drain = [&]() {
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    for (int i = 0; ok && i < 3; ++i) {
        // av_frame_get_buffer needs the format and size, and av_frame_unref at the end of each
        // round clears them, so they are set anew every time.
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        // Plane 0 is brightness, 16 rows of 32 bytes with the values 40, 100 and 160 for the three
        // pictures. The two colour planes have half the size each way and hold 128, which is no
        // colour. Rows are filled one by one because linesize may be wider than the picture.
        for (int p = 0; ok && p < 3; ++p)
            for (int y = 0; y < (p == 0 ? 16 : 8); ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], p == 0 ? 40 + 60 * i : 128,
                            size_t(p == 0 ? 32 : 16));
        frame->pts = i;
        ok = ok && avcodec_send_frame(enc, frame) >= 0;
        drain();
        av_frame_unref(frame);
    }
    // A null frame tells the encoder that no more follow, so drain gets the packets it still held.
    // The trailer must come after the last of them.
    if (ok) {
        avcodec_send_frame(enc, nullptr);
        drain();
        ok = av_write_trailer(out) >= 0;
    }
    // Reached on success and on failure. The file is closed before the format context is freed,
    // since that context holds its handle; pb is null when the file was never opened.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

void WriteMovieSeeds()
{
    for (const char* name : {"mpeg4.avi", "mpeg4.mp4"})
        if (!WriteMovie(SeedPath("movie", name).string()))
            std::cerr << "cannot write " << name << "\n";
}

// One document per stored class, holding one new object of it: the seeds show the fuzzer
// each class's fields.
void WriteXmlSeeds()
{
    // Registers the classes; before it the factory would not list them all.
    VxFuzzStartUp();
    auto& factory = VxSerialization::ObjectFactory::GetGlobalObjectFactory();
    for (const std::string& name : factory.GetRegisteredNames()) {
        // This class is the holder itself, so it gets no seed of its own.
        if (name == "VxFuzzDocument")
            continue;
        VxFuzzDocument document;
        VxSerialization::Serializable* object = factory.CreateObject(name.c_str());
        if (!object)
            continue;
        // The document owns the object from here and deletes it at the end of the round, also when
        // saving fails.
        document.items.push_back(object);
        // Anything but letters and digits becomes a dash: "A::B" gives "A--B.xml".
        std::string fileName;
        for (const char c : name)
            fileName += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        fileName += ".xml";
        FileLocation file(
            VxCharConverter::StringToTString(SeedPath("xml", fileName).string().c_str()));
        // Root, version and object key are the ones VxFuzzXml loads with, so a seed gets past them
        // to the class's fields.
        try {
            DocumentXMLSerializable(file).SaveDocument(
                kVxFuzzDocumentRoot, 1, kVxFuzzDocumentObject, document, nullptr, nullptr);
        } catch (const VxException& e) {
            std::cerr << "a new " << name << " cannot be written (message " << e.GetMessageId()
                      << "): left out\n";
            // A failed save may have left part of a file, which must not stay as a seed. The error
            // code keeps a failed removal from throwing.
            std::error_code ec;
            fs::remove(SeedPath("xml", fileName), ec);
        }
    }
}

FileLocation Location(const fs::path& path)
{
    return FileLocation(VxCharConverter::StringToTString(path.string().c_str()));
}

// Small pictures in the importer's formats, for the documents to place.
FileList Pictures(const fs::path& folder, int count)
{
    std::vector<tstring> paths;
    for (int n = 0; n < count; ++n) {
        QImage image(16, 12, QImage::Format_RGB32);
        // Every pixel and picture differs in colour. With three pictures red peaks at 40 × 2 + 5 ×
        // 15 = 155; from the sixth picture on it would pass 255 and wrap.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                image.setPixel(x, y, qRgb(40 * n + 5 * x, 9 * y, 200 - 30 * n));
        const fs::path file = folder / ("picture" + std::to_string(n) + ".png");
        image.save(QString::fromStdString(file.string()));
        paths.push_back(Location(file).GetFullName());
    }
    return FileList(paths, true);
}

// Saves the document as the program does and keeps its package's files as one seed, the
// document text in the clear so that the fuzzer changes XML rather than cipher.
void SavePackageSeed(const std::string& name, const fs::path& scratch, LenticularImage* document)
{
    // The package is first saved in full, then its document text is replaced by a plain copy, and
    // only then are the files gathered.
    const fs::path package = scratch / (name + ".ldoc");
    FileLocation location = Location(package);
    ElementLink link(document, &location);
    ElementManager::GetInstance()->SaveElement(*document, false);
    {
        // The block ends the serializer before its file is moved.
        ElementSerializer serializer(document, false);
        OSType type = 0;
        serializer.SaveSelf(Location(scratch / "plain.xml"), L"AmbrelElement",
                            "ElementSerializer", &type, nullptr, nullptr);
    }
    // Both paths lie in the scratch folder, so the rename stays on one file system. It replaces
    // the text SaveElement wrote.
    fs::rename(scratch / "plain.xml", package / "Contents/ElementData.xml");
    // Directory order is unspecified. The map sorts by path, so the packed order is the same on
    // every run.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(package)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Paths are relative to the package and joined by "/", such as Contents/ElementData.xml,
        // which is the form IsPlainPath accepts when the target unpacks them.
        files[fs::relative(entry.path(), package).generic_string()] =
            std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    link.UnLink();
    // Unpack stops after kMaxPackageFiles files, so in a larger package the last paths in sort
    // order would be ignored.
    Save("package", name,
         VxFuzzPackFiles(std::vector<std::pair<std::string, std::vector<uint8_t>>>(
             files.begin(), files.end())));
}

void WritePackageSeeds()
{
    VxFuzzStartUp();
    const fs::path scratch = fs::temp_directory_path() / "vx-package-seeds";
    // Leftovers of a stopped run would otherwise be gathered into the new seeds, as
    // SavePackageSeed takes every file it finds in the package.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    // One try covers all three documents: when one fails, those after it are not written either.
    try {
        {
            auto* document = new LenticularImage();
            document->SetDimensions(4, 3, 1);
            // The samples stay within a byte: the largest is 7 × 15 + 11 × 11 + 2 = 228. The
            // picture is a local that outlasts SavePackageSeed, and the layer's rectangle covers
            // all of it.
            VxImage picture(VxSize<long>(16, 12), ImageModel::ms_RGB, 0);
            for (int32_t y = 0; y < 12; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    for (int s = 0; s < 3; ++s)
                        picture.GetPixel(x, y)[s] = static_cast<unsigned char>(7 * x + 11 * y + s);
            std::vector<VxImage*> images{&picture};
            document->Add2DTo3DLayer(images, {VxRect<long>(0, 0, 16, 12)},
                                     VxSize<double>(72, 72), L"depth");
            SavePackageSeed("2d-to-3d", scratch, document);
        }
        {
            auto* document = new LenticularImage();
            document->SetDimensions(4, 3, 1);
            document->AddFlipLayer(Pictures(scratch, 3));
            SavePackageSeed("flip", scratch, document);
        }
        {
            auto* document = new LenticularImage();
            document->SetDimensions(4, 3, 1);
            document->Add2DLayers(Pictures(scratch, 1));
            auto* layer = dynamic_cast<VxLayer*>(document->GetGraphicalObject(0));
            // The casts give both list entries the one type that the loop needs.
            for (VxEffect* effect : {static_cast<VxEffect*>(new VxZoomEffect()),
                                     static_cast<VxEffect*>(new VxOpacityEffect())}) {
                // The document is set before Initialize, which gets the number of views from that
                // same document, and the layer receives the effect only once it is initialized.
                effect->SetDocument(document);
                effect->Initialize(document->GetNumberOfViews());
                layer->SetFirstEffect(effect);
            }
            SavePackageSeed("effects", scratch, document);
        }
    } catch (const VxException& e) {
        std::cerr << "a package seed cannot be written (message " << e.GetMessageId() << ")\n";
    }
    // Also reached after a VxException, so the scratch files go either way.
    fs::remove_all(scratch);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: vx_fuzz_seeds <corpus folder> [target]\n";
        return 2;
    }
    // Our file locations are absolute paths.
    s_corpus = fs::absolute(argv[1]);
    // Empty means every target. A name that matches no entry writes nothing, and the result is
    // still 0.
    const std::string only = argc == 3 ? argv[2] : "";
    // These names must match VxFuzzTargets, because the replay test looks for its inputs in the
    // folder named after each target.
    const std::pair<const char*, void (*)()> writers[] = {
        {"tiff", WriteTiffSeeds},         {"jpeg", WriteJpegSeeds},   {"psd", WritePsdSeeds},
        {"importer", WriteImporterSeeds}, {"movie", WriteMovieSeeds}, {"xml", WriteXmlSeeds},
        {"package", WritePackageSeeds},
    };
    for (const auto& [target, write] : writers)
        if (only.empty() || only == target)
            write();
    // Seeds that were left out are reported on the error stream only and do not change the exit
    // code.
    return 0;
}
