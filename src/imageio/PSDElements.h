#pragma once

// The parts of a layered PSD file (version 1, big-endian) that the PSD reader needs. Opening
// a file walks its structure only: channel data are stepped over, and each channel element
// remembers where its data start so that a render can decode it later.
//
// Every size and count read from the file is hostile until checked: sections must end inside
// the file (and inside the section that holds them), and the size of every buffer is bounded
// by the bytes that could fill it before it is allocated.

#include "foundation/VxFile.h"
#include "foundation/tstring.h"
#include "image/ImageModel.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum PSDColorModeType : int32_t
{
    kPSDBitmap = 0,
    kPSDGrayscale = 1,
    kPSDIndexed = 2,
    kPSDRGB = 3,
    kPSDCMYK = 4,
    kPSDMultichannel = 7,
    kPSDDuotone = 8,
    kPSDLab = 9
};

// Limits of the format's version 1.
constexpr int32_t kPSDMaxDimension = 30000;
constexpr int32_t kPSDMaxChannels = 56;
// Layer bounds may reach outside the canvas, but not arbitrarily far.
constexpr int64_t kPSDMaxLayerDimension = 300000;

// Thrown for data that is well formed but that the reader does not decode; what names it for
// the person told.
struct PSDUnsupportedData
{
    const char* what;
};

class PSDElement
{
public:
    PSDElement(VxFile& file, int64_t start);
    virtual ~PSDElement();
    PSDElement(const PSDElement&) = delete;
    PSDElement& operator=(const PSDElement&) = delete;

    // Reads the element from the file's current position; false when it is malformed.
    virtual bool Read() = 0;

    int64_t GetStartOffset() const { return m_startOffset; }
    int64_t GetCurrentOffset() const { return m_currentOffset; }

    // 0..255, -1 when the byte cannot be read.
    int ReadByte();
    // Signed 16-bit value widened; -1 when two bytes cannot be read.
    int32_t ReadShort();
    // -1 when four bytes cannot be read.
    int32_t ReadInt();
    int64_t ReadBytes(void* buffer, int64_t count);
    void SkipBytes(int64_t count);
    void GotoStartOffset();
    void GotoEndOffset();
    double ReadFixed16_16();
    // A Pascal string whose length byte and characters fill a multiple of pad bytes.
    std::string ReadPString(int pad);

    // Set once any number or string could not be read whole: the file ended early.
    bool HitEnd() const { return m_hitEnd; }

protected:
    int64_t FileLength() const;
    // Reads the compression of image data again from the element's start; false when the file
    // ends first.
    bool RestartAtCompression(int32_t* compression);

    VxFile& m_file;
    int64_t m_startOffset;
    int64_t m_currentOffset;
    bool m_hitEnd = false;
};

class PSDHeader : public PSDElement
{
public:
    explicit PSDHeader(VxFile& file);
    bool Read() override;

    // Refreshed from the colour mode and channel count on every call.
    const ImageModel& GetImageModel() const;

    PSDColorModeType GetColorMode() const { return m_colorMode; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetDepth() const { return m_depth; }
    int32_t GetChannelCount() const { return m_channelCount; }

private:
    mutable ImageModel m_model;
    PSDColorModeType m_colorMode = kPSDBitmap;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_depth = 0;
    int32_t m_channelCount = 0;
};

class PSDColorMode : public PSDElement
{
public:
    PSDColorMode(VxFile& file, PSDColorModeType mode, int64_t start);
    bool Read() override;

private:
    PSDColorModeType m_mode;
};

class PSDLayerRecord;

// One decoded channel: rows top to bottom, samples in file order (big-endian for 16-bit).
class PSDChannel
{
public:
    PSDChannel(int32_t width, int32_t height, int32_t bytesPerSample);
    virtual ~PSDChannel() = default;

    unsigned char* GetData() { return m_data.data(); }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }

private:
    std::vector<unsigned char> m_data;
    int32_t m_width;
    int32_t m_height;
};

class PSDImage
{
public:
    PSDImage(int32_t width, int32_t height, int32_t channelCount, int32_t bytesPerSample);
    virtual ~PSDImage() = default;

    unsigned char* GetChannelDataPtr(int channel) { return m_channels[size_t(channel)]->GetData(); }
    int GetChannelCount() const { return int(m_channels.size()); }

private:
    std::vector<std::unique_ptr<PSDChannel>> m_channels;
};

namespace RLECompression {
// Decodes PackBits until the row holds rowLength bytes or the packed bytes run out; never
// reads past packedLength nor writes past rowLength. Returns the bytes produced.
int64_t Uncompress(const unsigned char* packed, int64_t packedLength, int64_t rowLength,
                   unsigned char* destination);
} // namespace RLECompression

class PSDChannelImageData : public PSDElement
{
public:
    PSDChannelImageData(VxFile& file, int64_t start, PSDLayerRecord* record, int32_t bytesPerSample,
                        int channelIndex);
    // Steps over the channel's data.
    bool Read() override;
    // The decoded channel (the caller's), or null when it cannot be decoded (short or damaged
    // data).
    PSDImage* ReadActualData();
    // Whether the data could fill the channel, found from its row table alone.
    bool CheckData();

private:
    PSDLayerRecord* m_record;
    int m_channelIndex;
    int32_t m_bytesPerSample;
};

class PSDLayerMask : public PSDElement
{
public:
    PSDLayerMask(VxFile& file, int64_t start, int32_t length);
    bool Read() override;

private:
    int32_t m_length;
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int m_defaultColor = 0;
    int m_flags = 0;
};

class PSDLayerBlendingRanges : public PSDElement
{
public:
    PSDLayerBlendingRanges(VxFile& file, int64_t start, int32_t channelCount);
    bool Read() override;

private:
    int32_t m_channelCount;
    std::vector<int32_t> m_sourceRanges;
    std::vector<int32_t> m_destinationRanges;
};

class PSDLayerRecord : public PSDElement
{
public:
    PSDLayerRecord(VxFile& file, int64_t start);
    bool Read() override;

    int32_t GetLeft() const { return m_left; }
    int32_t GetTop() const { return m_top; }
    int32_t GetRight() const { return m_right; }
    int32_t GetBottom() const { return m_bottom; }
    // The size of the layer's channels; 0 for inverted bounds (an empty layer).
    int32_t GetWidth() const { return int32_t(std::max<int64_t>(0, int64_t(m_right) - m_left)); }
    int32_t GetHeight() const { return int32_t(std::max<int64_t>(0, int64_t(m_bottom) - m_top)); }
    bool HasTransparency() const;
    int32_t GetChannelCount() const { return m_channelCount; }
    int32_t GetChannelID(int i) const { return m_channelIds[size_t(i)]; }
    uint32_t GetChannelLength(int i) const { return m_channelLengths[size_t(i)]; }
    PSDChannelImageData* GetChannelImageData(int i) const { return m_channelData[size_t(i)].get(); }
    int GetChannelImageDataCount() const { return int(m_channelData.size()); }
    void AddChannelImageData(PSDChannelImageData* data);
    tstring GetLayerName() const;
    const std::string& GetRawLayerName() const { return m_name; }

private:
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int32_t m_channelCount = 0;
    uint32_t m_blendModeKey = 0;
    int m_opacity = 0, m_clipping = 0, m_flags = 0;
    std::unique_ptr<PSDLayerMask> m_mask;
    std::unique_ptr<PSDLayerBlendingRanges> m_blendingRanges;
    std::string m_name;
    std::vector<std::unique_ptr<PSDChannelImageData>> m_channelData;
    std::vector<int32_t> m_channelIds;
    std::vector<uint32_t> m_channelLengths;
};

class PSDLayerInformation : public PSDElement
{
public:
    // The layer information may not reach past sectionEnd. Without lengthFirst it starts at
    // the layer count (as kept in the tagged block of 16-bit files).
    PSDLayerInformation(VxFile& file, int64_t start, int32_t bytesPerSample, int64_t sectionEnd,
                        bool lengthFirst = true);
    // Throws WarningException when a layer record or its channel data are malformed; the
    // records read whole before stay.
    bool Read() override;

    PSDLayerRecord* GetLayer(int index) const;
    int GetLayerCount() const { return int(m_layers.size()); }
    void RemoveLayer(int index);
    bool WasCountNegative() const { return m_negativeCount; }
    // The name read of the record found malformed; empty when none was, or it had none.
    const std::string& GetDamagedName() const { return m_damagedName; }

private:
    std::vector<std::unique_ptr<PSDLayerRecord>> m_layers;
    int32_t m_bytesPerSample;
    int64_t m_sectionEnd;
    bool m_lengthFirst;
    bool m_negativeCount = false;
    std::string m_damagedName;
};

class PSDGlobalLayerMask : public PSDElement
{
public:
    PSDGlobalLayerMask(VxFile& file, int64_t start, int64_t sectionEnd);
    bool Read() override;

private:
    int64_t m_sectionEnd;
};

class PSDLayerAndMaskInformation : public PSDElement
{
public:
    PSDLayerAndMaskInformation(VxFile& file, int64_t start, int32_t bytesPerSample);
    bool Read() override;

    int GetNumLayers() const;
    PSDLayerRecord* GetLayer(int index) const;
    // Takes a layer out of the file's layers; the ones after it move up.
    void RemoveLayer(int index);
    // Whether the layers came from the tagged block of a 16-bit file.
    bool AreLayersInBlock() const { return m_layersInBlock; }
    // The names of the layers of a tagged layer block that could not be read, in record
    // order; the last is the damaged record's, empty when its name could not be read.
    const std::vector<std::string>& GetDamagedLayerNames() const { return m_damagedLayerNames; }
    // The stored layer count was negative: the composite's first extra channel is the merged
    // transparency.
    bool HasMergedTransparency() const
    {
        return m_layerInformation && m_layerInformation->WasCountNegative();
    }

private:
    // Steps over the tagged blocks after the global layer mask, reading the layers of a 16-bit
    // file's layer block; PSDUnsupportedData for layers kept in a block this reader does not
    // read.
    void CheckTaggedBlocks(int64_t end);
    // Reads the layer block that ends at blockEnd from the current position.
    void ReadLayerBlock(int64_t blockEnd);

    std::unique_ptr<PSDLayerInformation> m_layerInformation;
    std::unique_ptr<PSDGlobalLayerMask> m_globalLayerMask;
    int32_t m_bytesPerSample;
    bool m_layersInBlock = false;
    std::vector<std::string> m_damagedLayerNames;
};

class PSDImageData : public PSDElement
{
public:
    PSDImageData(VxFile& file, int32_t width, int32_t height, int32_t channelCount,
                 int32_t bytesPerSample, int64_t start);
    // The composite is decoded only when rendered.
    bool Read() override { return true; }
    // The decoded composite (the caller's), or null when it cannot be decoded: short data or
    // an unknown compression. PSDUnsupportedData for ZIP, which writers keep to layers.
    PSDImage* ReadActualData();
    // Whether the data could fill the composite, found from its row table alone.
    bool CheckData();

private:
    int32_t m_width;
    int32_t m_height;
    int32_t m_channelCount;
    int32_t m_bytesPerSample;
};

// Decodes `channels` planes of width × height samples, raw (compression 0), PackBits (1,
// every row count of every plane first) or, for one plane, a zlib stream (2) whose samples
// may be stored as differences along their row (3), from the element's file position; the
// data may not reach past dataEnd. Null when they cannot be decoded, found before the planes
// are allocated when the data could not fill them; a zlib stream must give exactly the
// plane. Shared by layer channels and the composite.
PSDImage* PSDDecodePlanes(PSDElement& element, int compression, int32_t width, int32_t height,
                          int32_t channels, int32_t bytesPerSample, int64_t dataEnd);
// The checks of PSDDecodePlanes without the decoding; a zlib stream is inflated without being
// kept, to learn whether it gives the plane exactly.
bool PSDCheckPlanes(PSDElement& element, int compression, int32_t width, int32_t height,
                    int32_t channels, int32_t bytesPerSample, int64_t dataEnd);
