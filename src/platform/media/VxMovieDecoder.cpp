#include "platform/media/VxMovieDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Frames bigger than this are refused before anything is allocated for them.
constexpr int64_t kMaxFramePixels = int64_t(1) << 28;

struct PacketDeleter
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

int64_t PacketTime(const AVPacket& packet)
{
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

} // namespace

struct VxMovieDecoder::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;

    ~Impl()
    {
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

std::unique_ptr<VxMovieDecoder> VxMovieDecoder::Open(const std::string& utf8Path)
{
    std::unique_ptr<VxMovieDecoder> movie(new VxMovieDecoder);
    movie->m_impl = std::make_unique<Impl>();
    Impl& d = *movie->m_impl;
    // Only local files: no protocol other than "file" may be chosen from the name.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&d.format, utf8Path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    if (avformat_find_stream_info(d.format, nullptr) < 0)
        return nullptr;

    // A file of sound only is a movie without frames; a file with neither decodable pictures
    // nor sound (a guess made from the name alone, say) is no movie at all.
    const bool hasSound =
        av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return hasSound ? std::move(movie) : nullptr;
    const AVCodecParameters* par = d.format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder || par->width <= 0 || par->height <= 0 ||
        int64_t(par->width) * par->height > kMaxFramePixels)
        return hasSound ? std::move(movie) : nullptr;
    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec || avcodec_parameters_to_context(d.codec, par) < 0 ||
        avcodec_open2(d.codec, decoder, nullptr) < 0)
        return nullptr;
    movie->m_videoStream = stream;
    movie->m_width = par->width;
    movie->m_height = par->height;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    movie->m_depth = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? 32 : 24;

    // The frame list: every packet of the stream is one frame; their presentation times,
    // sorted, give the frames in display order.
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet)
        return nullptr;
    while (av_read_frame(d.format, packet.get()) >= 0) {
        if (packet->stream_index == stream && PacketTime(*packet) != AV_NOPTS_VALUE)
            movie->m_frameTimes.push_back(PacketTime(*packet));
        av_packet_unref(packet.get());
    }
    std::sort(movie->m_frameTimes.begin(), movie->m_frameTimes.end());
    movie->m_frameTimes.erase(std::unique(movie->m_frameTimes.begin(), movie->m_frameTimes.end()),
                              movie->m_frameTimes.end());
    return movie;
}

VxMovieDecoder::~VxMovieDecoder() = default;

bool VxMovieDecoder::DecodeFrame(int64_t n, unsigned char* rows, int64_t stride)
{
    if (m_videoStream < 0 || n < 0 || n >= int64_t(m_frameTimes.size()))
        return false;
    Impl& d = *m_impl;
    const int64_t target = m_frameTimes[size_t(n)];
    if (av_seek_frame(d.format, m_videoStream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(d.format, m_videoStream, m_frameTimes.front(), AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(d.codec);

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    bool draining = false;
    for (;;) {
        int got = avcodec_receive_frame(d.codec, frame.get());
        if (got == 0) {
            const int64_t t = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                  ? frame->best_effort_timestamp
                                  : frame->pts;
            if (t == AV_NOPTS_VALUE || t >= target)
                break;
            av_frame_unref(frame.get());
            continue;
        }
        if (got == AVERROR_EOF || (got != AVERROR(EAGAIN)))
            return false;
        if (draining)
            return false;
        const int read = av_read_frame(d.format, packet.get());
        if (read < 0) {
            draining = true;
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (packet->stream_index == m_videoStream)
            avcodec_send_packet(d.codec, packet.get());
        av_packet_unref(packet.get());
    }
    if (frame->width != m_width || frame->height != m_height)
        return false;

    const AVPixelFormat out = m_depth == 32 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    d.scaler = sws_getCachedContext(d.scaler, frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), m_width, m_height,
                                    out, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!d.scaler)
        return false;
    uint8_t* planes[4] = {rows, nullptr, nullptr, nullptr};
    int strides[4] = {int(stride), 0, 0, 0};
    return sws_scale(d.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) ==
           m_height;
}
