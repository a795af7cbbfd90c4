#pragma once

// Movies frame by frame over FFmpeg. The frames are the first video stream's packets, counted
// once when the movie is opened. Where every packet carries a presentation time, a frame is
// decoded by seeking to the key frame at or before its time and decoding forward; streams
// without times on every packet (program streams) are decoded forward from the start. Frames
// come out upright (the stream's display rotation applied), converted with the colour matrix
// and range the stream signals. No FFmpeg type crosses this interface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VxMovieDecoder
{
public:
    // Null when the file is not a container FFmpeg can open. No picture above maxPixels is
    // decoded: such a movie tells its size and has no video.
    static std::unique_ptr<VxMovieDecoder> Open(const std::string& utf8Path, int64_t maxPixels);
    ~VxMovieDecoder();
    VxMovieDecoder(const VxMovieDecoder&) = delete;
    VxMovieDecoder& operator=(const VxMovieDecoder&) = delete;

    bool HasVideo() const { return m_videoStream >= 0; }
    // The upright size; also set for a video too large to decode.
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // Bits per pixel of the frames handed out: 32 when the stream carries alpha, else 24.
    int32_t GetDepth() const { return m_depth; }
    // One entry per frame: presentation times (in the stream's time base) in order, or the
    // frame numbers of a stream read sequentially.
    const std::vector<int64_t>& GetFrameTimes() const { return m_frameTimes; }

    // Decodes frame n into width × height rows of depth / 8 bytes per pixel (RGB or straight
    // RGBA), stride bytes apart. False when the frame cannot be decoded.
    bool DecodeFrame(int64_t n, unsigned char* rows, int64_t stride);

private:
    VxMovieDecoder() = default;
    struct Impl;

    std::unique_ptr<Impl> m_impl;
    int m_videoStream = -1;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_depth = 24;
    int32_t m_storedWidth = 0;
    int32_t m_storedHeight = 0;
    // Clockwise quarter turns from the stored pictures to upright ones.
    int m_quarterTurns = 0;
    bool m_sequential = false;
    std::vector<int64_t> m_frameTimes;
};
