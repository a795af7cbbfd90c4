/*
 * Encodes small movies with libavcodec into a temporary folder, opens them through
 * ImageFileReaderMovie, and compares the decoded pixels with values computed from the samples that
 * went in. WriteMedia turns a MovieRecipe into a file, and Frame renders one frame of an open
 * reader into a new RGB image, so most tests are a recipe, a reader and a few pixel checks. Other
 * tests hand the reader text, sound, oversized pictures or hand-made single-picture files and
 * check the error id or the memory used. The largest-picture setting outlives the call that sets
 * it, so a test that changes it puts 0 back before its expectations run.
 */
#include "AllocationPeak.h"
#include "ReaderTestSupport.h"
#include "RefusalSupport.h"

#include "image/VxImageLimits.h"

#include "imageio/ImageFileReaderMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>

using namespace readertest;

namespace {

// The defaults describe a clip that most tests use unchanged: 25 frames of flat grey whose
// brightness identifies the frame. A test overrides only the fields it is about.
struct MovieRecipe
{
    int frames = 25;
    const char* format = nullptr; // chosen from the name when null
    AVCodecID codec = AV_CODEC_ID_MPEG4;
    int bFrames = 0;
    int width = 32, height = 16;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    // Display rotation, counter-clockwise degrees as the container stores it.
    int rotation = 0;
    // The samples of frame i at (x, y): Y, U, V.
    std::function<void(int i, int x, int y, uint8_t yuv[3])> pixel = [](int i, int, int,
                                                                        uint8_t yuv[3]) {
        // Luma climbs by 8 a frame, so frame 0 holds 20 and frame 24 holds 212. That stays inside
        // the limited range of 16 to 235, and with chroma at 128 the picture is neutral grey.
        yuv[0] = uint8_t(20 + 8 * i);
        yuv[1] = yuv[2] = 128;
    };
};

// Writes a movie of recipe.frames pictures with libavcodec in 4:2:0 (4:4:4 for lossless
// codecs), or a sound-only file when frames is 0.
bool WriteMedia(const std::string& path, const MovieRecipe& recipe)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, recipe.format, path.c_str()) < 0)
        return false;
    // A count of 0 switches the whole function to PCM sound; the codec, size and pixel fields of
    // the recipe then have no effect on the samples.
    const bool video = recipe.frames > 0;
    const AVCodec* codec = avcodec_find_encoder(video ? recipe.codec : AV_CODEC_ID_PCM_S16LE);
    if (!codec) {
        avformat_free_context(out);
        return false;
    }
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    const bool full = recipe.codec == AV_CODEC_ID_FFV1;
    if (video) {
        enc->width = recipe.width;
        enc->height = recipe.height;
        // FFV1 gets full-resolution chroma, so each pixel keeps its own U and V and the samples
        // survive encoding exactly. The other codecs here are lossy and take 4:2:0.
        enc->pix_fmt = full ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, 25};
        enc->framerate = AVRational{25, 1};
        // At most five frames lie between key frames, so most frames of a 25-frame clip can only
        // be reached by decoding forward from an earlier one.
        enc->gop_size = 5;
        enc->max_b_frames = recipe.bFrames;
        // Together with the QSCALE flag this fixes the quantiser at 2 instead of aiming at a bit
        // rate, which keeps decoded values close enough for the narrow tolerances of the tests.
        enc->global_quality = FF_QP2LAMBDA * 2;
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->colorspace = recipe.matrix;
        enc->color_range = recipe.range;
    } else {
        enc->sample_rate = 8000;
        enc->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&enc->ch_layout, 1);
        enc->time_base = AVRational{1, 8000};
    }
    // The flag has to be set before avcodec_open2, because that is when the encoder decides
    // whether its headers go into extradata or into the packets.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after opening, since only then does the context hold the extradata
    // that the container header needs.
    bool ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
              avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
    // This is only a proposal: avformat_write_header may choose another time base for the stream,
    // which is why drain rescales each packet's timestamps.
    stream->time_base = enc->time_base;
    if (ok && recipe.rotation != 0) {
        // A display matrix is nine 32-bit integers, hence 9 * 4 bytes. It must be attached before
        // the header is written for the container to store the rotation.
        uint8_t* matrix = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * 4);
        ok = matrix != nullptr;
        if (ok)
            av_display_rotation_set(reinterpret_cast<int32_t*>(matrix), recipe.rotation);
    }
    // The && chain stops at the first failure, so no header is written to a file that could not be
    // opened or for an encoder that did not start.
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Takes every packet the encoder has ready and stops when it wants more input or has ended.
    // With B-frames one sent frame may give no packet and a later one several, so it runs after
    // each send and again after the flush.
    auto drain = [&]() {
        while (avcodec_receive_packet(enc, packet) == 0) {
            // Without durations an edit list would leave the last frame out.
            if (video && packet->duration == 0)
                packet->duration = 1;
            // The duration above is set in encoder units, so it must come before this conversion
            // to the stream's units.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    if (ok) {
        // Sound is ten blocks of 800 samples, which is 8000 samples or one second at 8000 Hz.
        const int count = video ? recipe.frames : 10;
        for (int i = 0; i < count; ++i) {
            if (video) {
                frame->format = enc->pix_fmt;
                frame->width = enc->width;
                frame->height = enc->height;
            } else {
                frame->format = enc->sample_fmt;
                frame->nb_samples = 800;
                av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
            }
            // The buffer is sized from the format and from the dimensions or sample count, so
            // those fields must be filled in first.
            av_frame_get_buffer(frame, 0);
            if (video) {
                const int shift = full ? 0 : 1;
                for (int y = 0; y < recipe.height; ++y)
                    for (int x = 0; x < recipe.width; ++x) {
                        uint8_t yuv[3];
                        recipe.pixel(i, x, y, yuv);
                        frame->data[0][y * frame->linesize[0] + x] = yuv[0];
                        // In 4:2:0 only pixels with even x and y supply chroma: the pixel at (2,
                        // 2) fills chroma sample (1, 1), while (3, 2) gives luma alone. With shift
                        // 0 every pixel passes.
                        if (x % (1 << shift) == 0 && y % (1 << shift) == 0)
                            for (int p = 1; p < 3; ++p)
                                frame->data[p][(y >> shift) * frame->linesize[p] + (x >> shift)] =
                                    yuv[p];
                    }
                frame->pts = i;
            } else {
                std::memset(frame->data[0], 0, 800 * 2);
                frame->pts = i * 800;
            }
            avcodec_send_frame(enc, frame);
            drain();
            // Unreferencing also resets the fields of the frame, so the next pass sets them again
            // and gets a new buffer while the encoder may still hold the old one.
            av_frame_unref(frame);
        }
        // A null frame starts the flush. Without it the frames that the encoder holds back for
        // reordering would be missing from the end of the file.
        avcodec_send_frame(enc, nullptr);
        drain();
        ok = av_write_trailer(out) >= 0;
    }
    // Success and failure after the encoder setup both come through here. The free functions
    // accept null, and the I/O context is closed before the format context that points to it is
    // freed.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

bool WriteMedia(const std::string& path, int frames)
{
    MovieRecipe recipe;
    recipe.frames = frames;
    return WriteMedia(path, recipe);
}

// Frame f of the reader at scale 1 into a new RGB image of its size.
std::unique_ptr<VxImage> Frame(ImageFileReader& reader, long f)
{
    const VxRect<long>& r = reader.GetImageRect();
    // The target takes its size from the reader's rectangle, so a rotated movie gets an image with
    // width and height already exchanged.
    auto target = std::make_unique<VxImage>(VxSize<long>(r.right - r.left, r.bottom - r.top),
                                            ImageModel::ms_RGB, 0);
    target->Clear(0);
    SeqReaderVxImageOutput output(target.get(), false);
    // The expectation is not fatal: after a failed render the caller still receives the cleared
    // image, and its own pixel checks fail as well.
    EXPECT_TRUE(reader.GetNthFrame(f, &output, nullptr, nullptr)) << f;
    return target;
}

class MovieTest : public ::testing::Test
{
protected:
    TempFolder m_folder;
};

} // namespace

TEST_F(MovieTest, FramesAreCountedAndDecodedInOrder)
{
    ASSERT_TRUE(WriteMedia(m_folder.Path("clip.avi"), 25));
    IMAGE_READERS_TYPES kind = kReaderNotRecognised;
    std::unique_ptr<ImageFileReader> reader(ImageFileReader::CreateBestReader(
        SeqReaderCreationOptions{}, m_folder.Location("clip.avi"), 0, &kind));
    EXPECT_EQ(kind, kReaderMovie);
    ASSERT_NE(dynamic_cast<ImageFileReaderMovie*>(reader.get()), nullptr);
    EXPECT_EQ(reader->GetFrameCount(), 25);
    EXPECT_EQ(reader->GetImageRect(), VxRect<long>(0, 0, 32, 16));
    EXPECT_EQ(reader->GetModel(0), ImageModel::ms_RGB);
    EXPECT_EQ(reader->GetResolution().width, 72.0);

    // Out of order on purpose: every frame is found by seeking and decoding forward.
    for (int f : {24, 0, 1, 12, 7}) {
        VxImage target(VxSize<long>(32, 16), ImageModel::ms_RGB, 0);
        target.Clear(0);
        SeqReaderVxImageOutput output(&target, false);
        ASSERT_TRUE(reader->GetNthFrame(f, &output, nullptr, nullptr)) << f;
        // Video luma is limited range: 16 is black and 235 white.
        EXPECT_NEAR(target.GetPixel(16, 8)[1], (20 + 8 * f - 16) * 255.0 / 219.0, 3.0) << f;
    }
    VxImage target(VxSize<long>(32, 16), ImageModel::ms_RGB, 0);
    SeqReaderVxImageOutput output(&target, false);
    // Frames run from 0 to 24, so 25 is the first index past the end. It is answered with false,
    // not with an exception.
    EXPECT_FALSE(reader->GetNthFrame(25, &output, nullptr, nullptr));
}

TEST_F(MovieTest, SoundOnlyHasNoFramesAndTextIsNoMovie)
{
    ASSERT_TRUE(WriteMedia(m_folder.Path("sound.wav"), 0));
    ImageFileReaderMovie sound(SeqReaderCreationOptions{}, m_folder.Location("sound.wav"), 0);
    EXPECT_EQ(sound.GetFrameCount(), 0);
    VxImage target(VxSize<long>(4, 4), ImageModel::ms_RGB, 0);
    SeqReaderVxImageOutput output(&target, false);
    EXPECT_FALSE(sound.GetNthFrame(0, &output, nullptr, nullptr));

    // The .tiff name does not match the contents; the reader has to refuse on the bytes, and with
    // a different id than for a missing file.
    const FileLocation text =
        m_folder.Write("notes.tiff", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
    EXPECT_EQ(ThrownId([&] { ImageFileReaderMovie m(SeqReaderCreationOptions{}, text, 0); }),
              NOT_IMAGE_FILE_ERR);
    EXPECT_EQ(ThrownId([&] {
                  ImageFileReaderMovie m(SeqReaderCreationOptions{}, m_folder.Location("none.avi"),
                                         0);
              }),
              CANT_FIND_FILE_ERR);
}

TEST_F(MovieTest, LargestPictureSettingIsChecked)
{
    ASSERT_TRUE(WriteMedia(m_folder.Path("clip.avi"), 2));
    // One pixel less than the 512 of the clip, so the smallest possible excess is already refused.
    VxSetMaxPicturePixels(32 * 16 - 1);
    const Refusal r = Refused([&] {
        ImageFileReaderMovie m(SeqReaderCreationOptions{}, m_folder.Location("clip.avi"), 0);
    });
    // The setting is put back before the expectations, and the same file must then open normally
    // below.
    VxSetMaxPicturePixels(0);
    EXPECT_EQ(r.id, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR);
    EXPECT_EQ(r.file, m_folder.Location("clip.avi").GetFullName());
    ImageFileReaderMovie fits(SeqReaderCreationOptions{}, m_folder.Location("clip.avi"), 0);
    EXPECT_EQ(fits.GetFrameCount(), 2);
}

TEST_F(MovieTest, PicturesAboveTheSettingAreRefusedBeforeTheyAreDecoded)
{
    MovieRecipe recipe;
    recipe.frames = 1;
    // 2048 × 2048 is 4194304 pixels, four times the limit of 1 << 20 set below.
    recipe.width = recipe.height = 2048;
    ASSERT_TRUE(WriteMedia(m_folder.Path("large.avi"), recipe));
    const FileLocation file = m_folder.Location("large.avi");
    // Opening at the end makes tellg return the file size, which the memory bound below is built
    // on.
    std::ifstream in(m_folder.Path("large.avi"), std::ios::binary | std::ios::ate);
    const int64_t size = int64_t(in.tellg());
    VxSetMaxPicturePixels(1 << 20);
    Refusal r;
    const int64_t peak = allocationpeak::PeakAllocatedDuring(
        [&] { r = Refused([&] { ImageFileReaderMovie m(SeqReaderCreationOptions{}, file, 0); }); });
    VxSetMaxPicturePixels(0);
    EXPECT_EQ(r.id, IMAGE_SIZE_TOO_LARGE_DISPLAY_ERROR);
    EXPECT_EQ(r.file, file.GetFullName());
    // The allowance is four times the file, two RGB rows (12288 bytes) and 1 MiB. One decoded
    // 4:2:0 picture alone would need 6291456 bytes, so decoding before the size check shows up in
    // the peak.
    EXPECT_LE(peak, 4 * size + 2 * 2048 * 3 + (1 << 20));
}

TEST(MovieResolution, FallbacksOfTheDescription)
{
    struct Case
    {
        bool described;
        double h, v, x, y;
    };
    for (const Case& c :
         {Case{false, 300, 300, 72, 72}, Case{true, 0.5, 300, 72, 72}, Case{true, 0, 0, 72, 72},
          Case{true, 300, 1, 72, 72}, Case{true, 1, 300, 1, 300}, Case{true, 150, 200, 150, 200}}) {
        // The fallback replaces both axes at once: 0.5 × 300 becomes 72 × 72, not 72 × 300. The
        // pairs 300 × 1 and 1 × 300 differ on purpose, as only the second is kept.
        const VxSize<double> r = ImageFileReaderMovie::ResolveResolution(c.described, c.h, c.v);
        EXPECT_EQ(r.width, c.x) << c.h << " " << c.v;
        EXPECT_EQ(r.height, c.y) << c.h << " " << c.v;
    }
}

TEST_F(MovieTest, ProgramStreamsWithBidirectionalFramesLandOnTheFrameAskedFor)
{
    struct Case
    {
        const char* name;
        AVCodecID codec;
        int bFrames;
    };
    // With two B-frames the packets are stored in another order than the frames are shown, so a
    // reader that counts packets would return the wrong picture. The .vob case has none and tests
    // the container alone.
    for (const Case& c : {Case{"program.mpg", AV_CODEC_ID_MPEG2VIDEO, 2},
                          Case{"program.vob", AV_CODEC_ID_MPEG2VIDEO, 0},
                          Case{"bidirectional.avi", AV_CODEC_ID_MPEG4, 2},
                          Case{"bidirectional.mp4", AV_CODEC_ID_MPEG4, 2}}) {
        MovieRecipe recipe;
        recipe.codec = c.codec;
        recipe.bFrames = c.bFrames;
        ASSERT_TRUE(WriteMedia(m_folder.Path(c.name), recipe)) << c.name;
        ImageFileReaderMovie reader(SeqReaderCreationOptions{}, m_folder.Location(c.name), 0);
        EXPECT_EQ(reader.GetFrameCount(), 25) << c.name;
        // A wrong count has been reported already; the frame requests below assume 25, so the loop
        // moves on to the next container.
        if (reader.GetFrameCount() != 25)
            continue;
        // The order mixes single steps, a jump to the last frame, jumps back, one step back from
        // 12 to 11 and a return to the start, so state left by one request can spoil the next.
        for (int f : {0, 1, 2, 24, 3, 12, 11, 0}) {
            std::unique_ptr<VxImage> image;
            // An exception becomes a non-zero id here, and the fatal assertion ends the test
            // before the null image would be dereferenced.
            ASSERT_EQ(ThrownId([&] { image = Frame(reader, f); }), 0) << c.name << " frame " << f;
            EXPECT_NEAR(image->GetPixel(16, 8)[1], (20 + 8 * f - 16) * 255.0 / 219.0, 3.0)
                << c.name << " frame " << f;
        }
    }
}

TEST_F(MovieTest, ColourMatrixAndRangeOfTheStreamAreUsed)
{
    // A saturated colour, where the matrices differ most.
    const uint8_t y = 90, u = 70, v = 200;
    struct Case
    {
        const char* what;
        AVColorSpace matrix;
        AVColorRange range;
        double kr, kb;
    };
    for (const Case& c :
         {Case{"bt709 limited", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0.2126, 0.0722},
          Case{"bt601 limited", AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 0.299, 0.114},
          Case{"bt709 full", AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 0.2126, 0.0722}}) {
        MovieRecipe recipe;
        recipe.frames = 2;
        recipe.codec = AV_CODEC_ID_FFV1;
        recipe.matrix = c.matrix;
        recipe.range = c.range;
        recipe.pixel = [&](int, int, int, uint8_t yuv[3]) {
            yuv[0] = y;
            yuv[1] = u;
            yuv[2] = v;
        };
        ASSERT_TRUE(WriteMedia(m_folder.Path("colour.mkv"), recipe)) << c.what;
        ImageFileReaderMovie reader(SeqReaderCreationOptions{}, m_folder.Location("colour.mkv"), 0);
        auto image = Frame(reader, 0);
        const bool full = c.range == AVCOL_RANGE_JPEG;
        // Limited range maps luma 16 to 235 onto 0 to 255, so 90 becomes 86.2; full range leaves
        // it at 90. Chroma spans 224 steps in the first case and 255 in the second.
        const double l = full ? y : (y - 16) * 255.0 / 219.0;
        const double pb = full ? (u - 128) / 255.0 : (u - 128) / 224.0;
        const double pr = full ? (v - 128) / 255.0 : (v - 128) / 224.0;
        const double kg = 1.0 - c.kr - c.kb;
        // For limited range this gives 215.2 with the BT.709 weights and 201.1 with BT.601, far
        // more than the tolerance of 2.5, so using the wrong matrix fails.
        const double r = l + 255.0 * 2.0 * (1.0 - c.kr) * pr;
        const double b = l + 255.0 * 2.0 * (1.0 - c.kb) * pb;
        // Green is solved from the luma equation and needs red and blue before clamping. For
        // BT.709 limited blue is -36.4, and clamping it to 0 first would shift green.
        const double g = (l - c.kr * r - c.kb * b) / kg;
        const double expected[3] = {r, g, b};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(image->GetPixel(5, 5)[k], std::clamp(expected[k], 0.0, 255.0), 2.5)
                << c.what << " sample " << k;
    }
}

TEST_F(MovieTest, RotatedMoviesComeInUpright)
{
    // Stored 32 × 16: dark left half, bright right half, and a bright top-left corner block.
    MovieRecipe recipe;
    recipe.frames = 3;
    recipe.pixel = [](int, int x, int y, uint8_t yuv[3]) {
        yuv[0] = x >= 16 || (x < 8 && y < 8) ? 200 : 40;
        yuv[1] = yuv[2] = 128;
    };
    struct Case
    {
        int rotation; // counter-clockwise, as stored
        long width, height;
        // Upright positions of the stored corner block and of a stored right-half pixel.
        int cornerX, cornerY, rightX, rightY;
    };
    // For -90 the stored picture is turned clockwise: the block around (4, 4) moves to about (12,
    // 4) and the right-half pixel (28, 12) to about (4, 28). For 90 both move the other way round.
    for (const Case& c : {Case{0, 32, 16, 4, 4, 28, 12}, Case{-90, 16, 32, 12, 4, 4, 28},
                          Case{180, 32, 16, 28, 12, 4, 4}, Case{90, 16, 32, 4, 28, 12, 4}}) {
        recipe.rotation = c.rotation;
        ASSERT_TRUE(WriteMedia(m_folder.Path("turned.mp4"), recipe)) << c.rotation;
        ImageFileReaderMovie reader(SeqReaderCreationOptions{}, m_folder.Location("turned.mp4"), 0);
        EXPECT_EQ(reader.GetImageRect(), VxRect<long>(0, 0, c.width, c.height)) << c.rotation;
        auto image = Frame(reader, 1);
        ASSERT_EQ(image->GetWidth(), c.width);
        EXPECT_GT(image->GetPixel(c.cornerX, c.cornerY)[1], 150) << c.rotation;
        EXPECT_GT(image->GetPixel(c.rightX, c.rightY)[1], 150) << c.rotation;
        // The stored dark bottom-left stays dark wherever it went.
        int dark = 0;
        for (int yy = 0; yy < c.height; ++yy)
            for (int xx = 0; xx < c.width; ++xx)
                dark += image->GetPixel(xx, yy)[1] < 100;
        // The dark part is the 16 × 16 left half less the 8 × 8 corner, 192 pixels. The margin of
        // 24 allows for edges blurred by the lossy codec.
        EXPECT_NEAR(dark, 16 * 16 - 64, 24) << c.rotation;
    }
}

TEST_F(MovieTest, SinglePictureFilesOfTheMovieReaderRead)
{
    // TGA and PAM have no reader of their own: the movie decoders take them as one frame.
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20};
    Append(tga, Bytes{30, 20, 10, 60, 50, 40}); // blue, green, red; top row first
    Bytes pam;
    PutText(pam, "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
    Append(pam, Bytes{10, 20, 30, 40, 50, 60});
    for (const auto& [name, bytes] :
         {std::pair{"picture.tga", tga}, std::pair{"picture.pam", pam}}) {
        IMAGE_READERS_TYPES kind = kReaderNotRecognised;
        std::unique_ptr<ImageFileReader> reader(ImageFileReader::CreateBestReader(
            SeqReaderCreationOptions{}, m_folder.Write(name, bytes), 0, &kind));
        EXPECT_EQ(kind, kReaderMovie) << name;
        ASSERT_EQ(reader->GetFrameCount(), 1) << name;
        ASSERT_EQ(reader->GetImageRect(), VxRect<long>(0, 0, 2, 1)) << name;
        // The second pass asks for the only frame again, after the decoder has already delivered
        // it once.
        for (int pass = 0; pass < 2; ++pass) {
            auto image = Frame(*reader, 0);
            // Both pixels lie next to each other in the row, so six bytes cover them. The TGA
            // samples 30, 20, 10 must come out reordered as 10, 20, 30.
            EXPECT_EQ(Bytes(image->GetPixel(0, 0), image->GetPixel(0, 0) + 6),
                      (Bytes{10, 20, 30, 40, 50, 60}))
                << name << " pass " << pass;
        }
    }
}
