/*
 * Fills two 256 by 256 byte tables on demand and hands out pointers to them. Each getter has its
 * own once flag, so simultaneous first callers wait for a complete table.
 */
#include "image/PixelFuncs.h"

#include <cmath>
#include <mutex>

unsigned char PixelFuncs::ms_normalToPremultipliedTable[256 * 256];
unsigned char PixelFuncs::ms_premultipliedToNormalTable[256 * 256];

namespace {
std::once_flag s_premultipliedOnce;
std::once_flag s_normalOnce;
} // namespace

const unsigned char* PixelFuncs::GetNormalToPremultipliedTable()
{
    // Adding 0.5 before floor rounds to nearest: v 100 at alpha 128 gives 50.196 and is stored as
    // 50.
    std::call_once(s_premultipliedOnce, [] {
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                ms_normalToPremultipliedTable[a * 256 + v] =
                    static_cast<unsigned char>(std::floor(double(v) * a / 255.0 + 0.5));
    });
    return ms_normalToPremultipliedTable;
}

const unsigned char* PixelFuncs::GetPremultipliedToNormalTable()
{
    // Keeping v for a = 0 avoids a division by zero, and for v above a a result past 255; v 50 at
    // alpha 128 gives 100.
    std::call_once(s_normalOnce, [] {
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                ms_premultipliedToNormalTable[a * 256 + v] =
                    a == 0 || v > a
                        ? static_cast<unsigned char>(v)
                        : static_cast<unsigned char>(std::floor(double(v) * 255.0 / a + 0.5));
    });
    return ms_premultipliedToNormalTable;
}
