#pragma once

// Lookup tables that turn straight alpha into premultiplied alpha and back, one byte sample at
// a time. Index a table with the pixel's alpha as the row: table[a * 256 + v].

#include <cstdint>

class PixelFuncs
{
public:
    // T[a][v] = floor(v × a / 255 + 0.5); filled once, on the first call from any thread.
    static const unsigned char* GetNormalToPremultipliedTable();
    // U[a][v] = floor(v × 255 / a + 0.5) for v <= a, v above a and for a = 0.
    static const unsigned char* GetPremultipliedToNormalTable();

private:
    static unsigned char ms_normalToPremultipliedTable[256 * 256];
    static unsigned char ms_premultipliedToNormalTable[256 * 256];
};
