#include "platform/media/VxMovieDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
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

} // namespace

struct VxMovieDecoder::Impl
{
    std::string path;
    // The most pixels a decoder may allocate a picture for.
    int64_t maxPixels = INT_MAX;
    // The size a container's header gives for a picture above maxPixels.
    std::pair<int32_t, int32_t> tooLarge{0, 0};
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    // The decoder was handed the end of the stream.
    bool draining = false;
    // Sequential streams: the index of the frame last handed out, -1 after a rewind.
    int64_t cursor = -1;
    // Stored pixels of a turned movie before they are turned upright.
    std::vector<unsigned char> stored;

    ~Impl()
    {
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool OpenInput()
    {
        // Only local files: no protocol other than "file" may be chosen from the name.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
            return false;
        // Finding the streams decodes a few pictures: a container whose header already
        // gives a picture larger than allowed is not searched further, and no decoder may
        // allocate more than allowed.
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* par = format->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
                int64_t(par->width) * par->height > maxPixels) {
                tooLarge = {par->width, par->height};
                return true;
            }
        }
        std::vector<AVDictionary*> perStream(format->nb_streams, nullptr);
        for (AVDictionary*& d : perStream)
            av_dict_set_int(&d, "max_pixels", maxPixels, 0);
        const int found = avformat_find_stream_info(format, perStream.data());
        for (AVDictionary*& d : perStream)
            av_dict_free(&d);
        return found >= 0;
    }

    // Back to the first frame. Seeking to the start is not trusted: some demuxers (single
    // pictures) report success and then read nothing, so the file is opened anew.
    bool Rewind()
    {
        avformat_close_input(&format);
        avcodec_flush_buffers(codec);
        draining = false;
        cursor = -1;
        return OpenInput();
    }

    // The next frame in presentation order; false at the end of the stream or on an error.
    bool NextFrame(int stream, AVFrame* frame)
    {
        for (;;) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0)
                return true;
            if (got != AVERROR(EAGAIN) || draining)
                return false;
            if (av_read_frame(format, packet.get()) < 0) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet.get());
            av_packet_unref(packet.get());
        }
    }
};

namespace {

int64_t FrameTime(const AVFrame& frame)
{
    // The packets' own times first: they are what the frame list holds.
    return frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
}

// Clockwise quarter turns that bring the stream's pictures upright.
int DisplayQuarterTurns(const AVStream* stream)
{
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(degrees))
        return 0;
    // The matrix turns counter-clockwise.
    const long turns = std::lround(-degrees / 90.0);
    return int(((turns % 4) + 4) % 4);
}

} // namespace

std::unique_ptr<VxMovieDecoder> VxMovieDecoder::Open(const std::string& utf8Path, int64_t maxPixels)
{
    std::unique_ptr<VxMovieDecoder> movie(new VxMovieDecoder);
    movie->m_impl = std::make_unique<Impl>();
    Impl& d = *movie->m_impl;
    d.path = utf8Path;
    d.maxPixels = std::clamp<int64_t>(std::min(maxPixels, kMaxFramePixels), 1, INT_MAX);
    if (!d.packet || !d.OpenInput())
        return nullptr;
    if (d.tooLarge.first > 0) {
        movie->m_width = d.tooLarge.first;
        movie->m_height = d.tooLarge.second;
        return movie;
    }

    // A file of sound only is a movie without frames; a file with neither decodable pictures
    // nor sound (a guess made from the name alone, say) is no movie at all.
    const bool hasSound =
        av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return hasSound ? std::move(movie) : nullptr;
    const AVCodecParameters* par = d.format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder || par->width <= 0 || par->height <= 0)
        return hasSound ? std::move(movie) : nullptr;
    movie->m_storedWidth = par->width;
    movie->m_storedHeight = par->height;
    movie->m_quarterTurns = DisplayQuarterTurns(d.format->streams[stream]);
    movie->m_width = movie->m_quarterTurns & 1 ? par->height : par->width;
    movie->m_height = movie->m_quarterTurns & 1 ? par->width : par->height;
    // Too large to decode: the size is told, the pictures are not read.
    if (int64_t(par->width) * par->height > d.maxPixels)
        return movie;
    d.codec = avcodec_alloc_context3(decoder);
    AVDictionary* codecOptions = nullptr;
    av_dict_set_int(&codecOptions, "max_pixels", d.maxPixels, 0);
    const bool opened = d.codec && avcodec_parameters_to_context(d.codec, par) >= 0 &&
                        avcodec_open2(d.codec, decoder, &codecOptions) >= 0;
    av_dict_free(&codecOptions);
    if (!opened)
        return nullptr;
    movie->m_videoStream = stream;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    movie->m_depth = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? 32 : 24;

    // The frame list: every packet of the stream is one frame (the demuxers' parsers split
    // streams into frames). Their presentation times, sorted, give the frames in display
    // order; a stream where some packet has none (program streams) is read sequentially.
    int64_t packets = 0;
    bool timed = true;
    while (av_read_frame(d.format, d.packet.get()) >= 0) {
        // Packets that an edit list leaves out are never shown.
        if (d.packet->stream_index == stream && !(d.packet->flags & AV_PKT_FLAG_DISCARD)) {
            ++packets;
            if (d.packet->pts != AV_NOPTS_VALUE)
                movie->m_frameTimes.push_back(d.packet->pts);
            else
                timed = false;
        }
        av_packet_unref(d.packet.get());
    }
    std::sort(movie->m_frameTimes.begin(), movie->m_frameTimes.end());
    const bool unique = std::adjacent_find(movie->m_frameTimes.begin(),
                                           movie->m_frameTimes.end()) == movie->m_frameTimes.end();
    movie->m_sequential = !timed || !unique;
    if (movie->m_sequential) {
        movie->m_frameTimes.resize(size_t(packets));
        for (int64_t i = 0; i < packets; ++i)
            movie->m_frameTimes[size_t(i)] = i;
    }
    if (!d.Rewind())
        return nullptr;
    return movie;
}

VxMovieDecoder::~VxMovieDecoder() = default;

bool VxMovieDecoder::DecodeFrame(int64_t n, unsigned char* rows, int64_t stride)
{
    if (m_videoStream < 0 || n < 0 || n >= int64_t(m_frameTimes.size()))
        return false;
    Impl& d = *m_impl;
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!frame)
        return false;

    if (m_sequential) {
        // Frames are counted from the start; going on from the last one is the common case.
        if ((d.cursor < 0 || n <= d.cursor) && !d.Rewind())
            return false;
        while (d.cursor < n) {
            av_frame_unref(frame.get());
            if (!d.NextFrame(m_videoStream, frame.get()))
                return false;
            ++d.cursor;
        }
    } else {
        const int64_t target = m_frameTimes[size_t(n)];
        bool found = false;
        if (av_seek_frame(d.format, m_videoStream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(d.codec);
            d.draining = false;
            bool first = true;
            while (d.NextFrame(m_videoStream, frame.get())) {
                const int64_t t = FrameTime(*frame);
                // A seek that landed past the frame (imprecise demuxers) is not used.
                if (first && t != AV_NOPTS_VALUE && t > target)
                    break;
                first = false;
                if (t == AV_NOPTS_VALUE || t >= target) {
                    found = true;
                    break;
                }
                av_frame_unref(frame.get());
            }
        }
        if (!found) {
            av_frame_unref(frame.get());
            if (!d.Rewind())
                return false;
            while (!found && d.NextFrame(m_videoStream, frame.get())) {
                const int64_t t = FrameTime(*frame);
                found = t == AV_NOPTS_VALUE || t >= target;
                if (!found)
                    av_frame_unref(frame.get());
            }
            if (!found)
                return false;
        }
        d.cursor = -1;
    }
    if (frame->width != m_storedWidth || frame->height != m_storedHeight)
        return false;

    const AVPixelFormat out = m_depth == 32 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    const AVPixelFormat in = static_cast<AVPixelFormat>(frame->format);
    d.scaler = sws_getCachedContext(
        d.scaler, frame->width, frame->height, in, frame->width, frame->height, out,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!d.scaler)
        return false;
    // The matrix and range the stream signals; BT.601 where it signals none. Pictures stored
    // as RGB or gray have no matrix: the converter's own handling of them stays.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(in);
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
        const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG ||
                               in == AV_PIX_FMT_YUVJ420P || in == AV_PIX_FMT_YUVJ422P ||
                               in == AV_PIX_FMT_YUVJ444P;
        const int matrix = frame->colorspace != AVCOL_SPC_UNSPECIFIED &&
                                   frame->colorspace != AVCOL_SPC_RGB &&
                                   frame->colorspace < AVCOL_SPC_NB
                               ? int(frame->colorspace)
                               : SWS_CS_DEFAULT;
        sws_setColorspaceDetails(d.scaler, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }

    const int bpp = m_depth / 8;
    const int64_t storedStride = int64_t(m_storedWidth) * bpp;
    unsigned char* target = rows;
    int64_t targetStride = stride;
    if (m_quarterTurns != 0) {
        d.stored.resize(size_t(storedStride * m_storedHeight));
        target = d.stored.data();
        targetStride = storedStride;
    }
    uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    int strides[4] = {int(targetStride), 0, 0, 0};
    if (sws_scale(d.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) !=
        m_storedHeight)
        return false;
    if (m_quarterTurns == 0)
        return true;

    // Upright pixel (u, v) from stored pixel (x, y), turning clockwise.
    const int32_t w = m_storedWidth, h = m_storedHeight;
    for (int32_t v = 0; v < m_height; ++v) {
        unsigned char* row = rows + v * stride;
        for (int32_t u = 0; u < m_width; ++u) {
            int32_t x = u, y = v;
            if (m_quarterTurns == 1) {
                x = v;
                y = h - 1 - u;
            } else if (m_quarterTurns == 2) {
                x = w - 1 - u;
                y = h - 1 - v;
            } else {
                x = w - 1 - v;
                y = u;
            }
            std::memcpy(row + ptrdiff_t(u) * bpp, d.stored.data() + y * storedStride + x * bpp,
                        size_t(bpp));
        }
    }
    return true;
}
