#pragma once

// Movies frame by frame over FFmpeg. The frames are the presentation times of the first video
// stream's packets, counted once when the movie is opened; a frame is decoded by seeking to the
// key frame at or before its time and decoding forward. No FFmpeg type crosses this interface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VxMovieDecoder
{
public:
    // Null when the file is not a container FFmpeg can open.
    static std::unique_ptr<VxMovieDecoder> Open(const std::string& utf8Path);
    ~VxMovieDecoder();
    VxMovieDecoder(const VxMovieDecoder&) = delete;
    VxMovieDecoder& operator=(const VxMovieDecoder&) = delete;

    bool HasVideo() const { return m_videoStream >= 0; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // Bits per pixel of the frames handed out: 32 when the stream carries alpha, else 24.
    int32_t GetDepth() const { return m_depth; }
    // Presentation times (in the stream's time base) in order; one per frame.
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
    std::vector<int64_t> m_frameTimes;
};
