#pragma once

// Byte-wise AND, XOR or OR of two buffers into a third (which may be one of the sources).
// When the three buffers share their alignment the middle runs in 16-byte blocks, and the
// last block may run up to slack bytes past n: the caller guarantees those bytes of all three
// buffers may be read and written (a byte image's border and stride tail, or 0).

struct AndLogOp
{
    template <typename T>
    static T Apply(T a, T b)
    {
        return static_cast<T>(a & b);
    }
};

struct XorLogOp
{
    template <typename T>
    static T Apply(T a, T b)
    {
        return static_cast<T>(a ^ b);
    }
};

struct OrLogOp
{
    template <typename T>
    static T Apply(T a, T b)
    {
        return static_cast<T>(a | b);
    }
};

template <typename Op>
void LogOpBuffers(const unsigned char* a, const unsigned char* b, unsigned char* destination, int n,
                  int slack);

extern template void LogOpBuffers<AndLogOp>(const unsigned char*, const unsigned char*,
                                            unsigned char*, int, int);
extern template void LogOpBuffers<XorLogOp>(const unsigned char*, const unsigned char*,
                                            unsigned char*, int, int);
extern template void LogOpBuffers<OrLogOp>(const unsigned char*, const unsigned char*,
                                           unsigned char*, int, int);
