#pragma once

// Still pictures in every format the platform's image readers know (PNG, GIF, BMP, WebP,
// ...): the size, resolution, alpha and embedded ICC profile of one image of a file, and its
// pixels as 8-bit RGB or straight-alpha RGBA rows. No platform type crosses this interface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VxStillInfo
{
    int32_t width = 0;
    int32_t height = 0;
    // Pixels per inch; 0 when the file gives none.
    double xResolution = 0.0;
    double yResolution = 0.0;
    // Bits per pixel of the pixels handed out: 24 (RGB) or 32 (RGBA, straight alpha).
    int32_t depth = 24;
    // The embedded ICC profile, empty when there is none.
    std::vector<unsigned char> iccProfile;
};

class VxStillImporter
{
public:
    // Null when no image reader takes the file or it has no image at imageIndex.
    static std::unique_ptr<VxStillImporter> Open(const std::string& utf8Path, int imageIndex);
    ~VxStillImporter();

    const VxStillInfo& GetInfo() const { return m_info; }
    // Decodes the image into width × height rows of depth / 8 bytes per pixel, stride bytes
    // apart. False when the picture can no longer be decoded or has changed size.
    bool ReadPixels(unsigned char* rows, int64_t stride) const;

private:
    VxStillImporter() = default;

    std::string m_path;
    int m_imageIndex = 0;
    VxStillInfo m_info;
};

// Whether the media libraries (the image readers and the movie decoders) can be used: they
// load and know at least one format each.
bool VxMediaLibrariesAvailable();
