#include "ReaderTestSupport.h"

#include "imageio/ImageFileReaderMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace readertest;

namespace {

// Writes a movie of `frames` pictures (frame i a flat grey of 20 + 8 i) with libavcodec, or
// a sound-only file when frames is 0.
bool WriteMedia(const std::string& path, int frames)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0)
        return false;
    const bool video = frames > 0;
    const AVCodec* codec = avcodec_find_encoder(video ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_PCM_S16LE);
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (video) {
        enc->width = 32;
        enc->height = 16;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, 25};
        enc->gop_size = 5;
        enc->max_b_frames = 0;
        enc->global_quality = FF_QP2LAMBDA * 2;
        enc->flags |= AV_CODEC_FLAG_QSCALE;
    } else {
        enc->sample_rate = 8000;
        enc->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&enc->ch_layout, 1);
        enc->time_base = AVRational{1, 8000};
    }
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
              avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
    stream->time_base = enc->time_base;
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(out, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&]() {
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    if (ok) {
        const int count = video ? frames : 10;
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
            av_frame_get_buffer(frame, 0);
            if (video) {
                for (int p = 0; p < 3; ++p) {
                    const int h = p == 0 ? 16 : 8;
                    for (int y = 0; y < h; ++y)
                        std::memset(frame->data[p] + y * frame->linesize[p],
                                    p == 0 ? 20 + 8 * i : 128, size_t(p == 0 ? 32 : 16));
                }
                frame->pts = i;
            } else {
                std::memset(frame->data[0], 0, 800 * 2);
                frame->pts = i * 800;
            }
            avcodec_send_frame(enc, frame);
            drain();
            av_frame_unref(frame);
        }
        avcodec_send_frame(enc, nullptr);
        drain();
        ok = av_write_trailer(out) >= 0;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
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
        const VxSize<double> r = ImageFileReaderMovie::ResolveResolution(c.described, c.h, c.v);
        EXPECT_EQ(r.width, c.x) << c.h << " " << c.v;
        EXPECT_EQ(r.height, c.y) << c.h << " " << c.v;
    }
}
