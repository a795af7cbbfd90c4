#pragma once

// Still pictures in every format the platform's image readers know (PNG, GIF, BMP, WebP,
// ...): the size, resolution, orientation, alpha and colour description of one image of a
// file, and its pixels as 8-bit RGB or straight-alpha RGBA rows, turned upright. No platform
// type crosses this interface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VxStillInfo
{
    // The upright size: width and height are exchanged for orientations 5 to 8.
    int32_t width = 0;
    int32_t height = 0;
    // Pixels per inch; 0 when the file gives none.
    double xResolution = 0.0;
    double yResolution = 0.0;
    // The EXIF orientation (1 to 8) that turns the stored pixels upright.
    int32_t orientation = 1;
    // Bits per pixel of the pixels handed out: 24 (RGB) or 32 (RGBA, straight alpha). Known
    // once the picture is decoded.
    int32_t depth = 24;
    // The embedded ICC profile, empty when there is none. Known once decoded.
    std::vector<unsigned char> iccProfile;
    // Without an ICC profile or sRGB mark, the colour description a PNG may give instead:
    // the exponent its samples were encoded with (0.45455 for 2.2), 0 when none; and the
    // chromaticities of white, red, green and blue (x, y each) when present.
    double gamma = 0.0;
    bool hasChromaticities = false;
    double chromaticities[8] = {};
};

class VxStillImporter
{
public:
    // Reads what the file says about the picture without decoding its pixels. Null when no
    // image reader takes the file or it has no image at imageIndex.
    static std::unique_ptr<VxStillImporter> Open(const std::string& utf8Path, int imageIndex);
    ~VxStillImporter();

    const VxStillInfo& GetInfo() const { return m_info; }
    // Whether the file holds enough bytes for a picture of its size, given the most pixels
    // one byte of its format can yield. Files that cannot are cut or forged.
    bool CouldFill() const;
    // Decodes the picture, once, allocating at most maxBytes for it. False when it cannot be
    // decoded or is not of the size its header gave.
    bool Decode(int64_t maxBytes);
    // Copies the decoded picture into height rows of width × depth / 8 bytes, stride bytes
    // apart. False before a successful Decode.
    bool ReadPixels(unsigned char* rows, int64_t stride) const;

private:
    VxStillImporter() = default;
    struct Decoded;

    std::string m_path;
    int m_imageIndex = 0;
    std::string m_format;
    int64_t m_fileSize = 0;
    // Bits per pixel as stored, when the header tells (PNG); 0 otherwise.
    int32_t m_storedBitsPerPixel = 0;
    VxStillInfo m_info;
    std::unique_ptr<Decoded> m_decoded;
};

// Whether the media libraries (the image readers and the movie decoders) can be used: they
// load and know at least one format each.
bool VxMediaLibrariesAvailable();
