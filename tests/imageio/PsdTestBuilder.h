#pragma once

// Builds PSD files byte by byte, with every field the tests want to get wrong within reach.

#include "ReaderTestSupport.h"

#include <zlib.h>

#include <optional>

namespace readertest {

// PackBits as literal runs of at most 128 bytes.
inline Bytes PackBitsRow(const uint8_t* row, size_t n)
{
    Bytes out;
    for (size_t i = 0; i < n; i += 128) {
        const size_t run = std::min<size_t>(128, n - i);
        out.push_back(uint8_t(run - 1));
        out.insert(out.end(), row + i, row + i + run);
    }
    return out;
}

// Channel data with its compression field: raw samples, or PackBits rows of rowBytes each.
inline Bytes RawChannel(const Bytes& samples)
{
    Bytes b;
    Put16(b, 0);
    Append(b, samples);
    return b;
}

inline Bytes RleChannel(const Bytes& samples, size_t rowBytes)
{
    Bytes b, rows;
    Put16(b, 1);
    const size_t n = rowBytes ? samples.size() / rowBytes : 0;
    for (size_t r = 0; r < n; ++r) {
        const Bytes packed = PackBitsRow(samples.data() + r * rowBytes, rowBytes);
        Put16(b, uint32_t(packed.size()));
        Append(rows, packed);
    }
    Append(b, rows);
    return b;
}

// Channel data with its compression field in any of the format's kinds: 0 raw, 1 PackBits,
// 2 zlib, 3 zlib of each sample's difference from the one before it in its row. samples hold
// rows of width samples of bytesPerSample bytes, most significant byte first.
inline Bytes EncodeChannel(const Bytes& samples, size_t width, int bytesPerSample,
                           uint16_t compression)
{
    const size_t rowBytes = width * size_t(bytesPerSample);
    if (compression == 0)
        return RawChannel(samples);
    if (compression == 1)
        return RleChannel(samples, rowBytes);
    Bytes data = samples;
    if (compression == 3 && rowBytes > 0) {
        for (size_t r = 0; r < samples.size() / rowBytes; ++r) {
            for (size_t x = width - 1; x > 0; --x) {
                const size_t at = r * rowBytes + x * size_t(bytesPerSample);
                const size_t before = at - size_t(bytesPerSample);
                if (bytesPerSample == 1) {
                    data[at] = uint8_t(samples[at] - samples[before]);
                } else {
                    const uint16_t d = uint16_t(((samples[at] << 8) | samples[at + 1]) -
                                                ((samples[before] << 8) | samples[before + 1]));
                    data[at] = uint8_t(d >> 8);
                    data[at + 1] = uint8_t(d & 0xFF);
                }
            }
        }
    }
    uLongf packedSize = compressBound(uLong(data.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, data.data(), uLong(data.size()), 9);
    packed.resize(packedSize);
    Bytes b;
    Put16(b, compression);
    Append(b, packed);
    return b;
}

inline Bytes Resource(uint16_t id, const std::string& name, const Bytes& data,
                      std::optional<uint32_t> storedSize = std::nullopt)
{
    Bytes b;
    PutText(b, "8BIM");
    Put16(b, id);
    b.push_back(uint8_t(name.size()));
    PutText(b, name);
    if ((name.size() + 1) % 2)
        b.push_back(0);
    Put32(b, storedSize.value_or(uint32_t(data.size())));
    Append(b, data);
    if (data.size() % 2)
        b.push_back(0);
    return b;
}

inline Bytes ResolutionData(uint32_t hFixed, uint32_t vFixed)
{
    Bytes b;
    Put32(b, hFixed);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, vFixed);
    Put16(b, 1);
    Put16(b, 1);
    return b;
}

struct PsdLayerSpec
{
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    // Channel id and its data (compression field included).
    std::vector<std::pair<int16_t, Bytes>> channels;
    std::string name = "layer";
    int32_t maskLength = 0;
    uint32_t extraPadding = 0;
    // Blending ranges: 8 bytes of composite ranges plus 8 per channel unless given.
    std::optional<uint32_t> rangesLength;
    // Lengths written in place of the true ones.
    std::optional<uint32_t> firstChannelLength;
    std::optional<uint32_t> extraLength;
};

struct PsdBuilder
{
    uint16_t channels = 3;
    int32_t width = 4, height = 2;
    uint16_t depth = 8;
    uint16_t mode = 3;
    Bytes resources;
    std::vector<PsdLayerSpec> layers;
    std::optional<int16_t> storedLayerCount;
    bool noLayerInfo = false;
    // The layers go into a 16-bit layer block after the global layer mask (ahead of
    // taggedBlocks), the layer information staying empty, as 16-bit files keep them.
    bool layersInBlock = false;
    // Tagged blocks after the global layer mask, signature included.
    Bytes taggedBlocks;
    // Composite data with compression field; empty: raw planes of value 0x80.
    Bytes composite;

    Bytes Build() const
    {
        Bytes b;
        PutText(b, "8BPS");
        Put16(b, 1);
        Put32(b, 0);
        Put16(b, 0);
        Put16(b, channels);
        Put32(b, uint32_t(height));
        Put32(b, uint32_t(width));
        Put16(b, depth);
        Put16(b, mode);
        Put32(b, 0); // colour mode data
        Put32(b, uint32_t(resources.size()));
        Append(b, resources);

        Bytes info;
        if (!noLayerInfo) {
            Bytes layerInfo;
            Put16(layerInfo, uint16_t(storedLayerCount.value_or(int16_t(layers.size()))));
            for (const auto& l : layers) {
                Put32(layerInfo, uint32_t(l.top));
                Put32(layerInfo, uint32_t(l.left));
                Put32(layerInfo, uint32_t(l.bottom));
                Put32(layerInfo, uint32_t(l.right));
                Put16(layerInfo, uint16_t(l.channels.size()));
                for (size_t i = 0; i < l.channels.size(); ++i) {
                    Put16(layerInfo, uint16_t(l.channels[i].first));
                    Put32(layerInfo, i == 0 && l.firstChannelLength
                                         ? *l.firstChannelLength
                                         : uint32_t(l.channels[i].second.size()));
                }
                PutText(layerInfo, "8BIMnorm");
                layerInfo.push_back(255);
                layerInfo.push_back(0);
                layerInfo.push_back(0);
                layerInfo.push_back(0);
                Bytes extra;
                Put32(extra, uint32_t(l.maskLength));
                if (l.maskLength > 0) {
                    for (int i = 0; i < 4; ++i)
                        Put32(extra, 0);
                    extra.push_back(0);
                    extra.push_back(0);
                    extra.resize(extra.size() + size_t(l.maskLength - 18), 0xEE);
                }
                const uint32_t ranges =
                    l.rangesLength.value_or(uint32_t(8 + 8 * l.channels.size()));
                Put32(extra, ranges);
                extra.resize(extra.size() + ranges, 0xFF);
                extra.push_back(uint8_t(l.name.size()));
                PutText(extra, l.name);
                const size_t nameBytes = l.name.size() + 1;
                extra.resize(extra.size() + (4 - nameBytes % 4) % 4, 0);
                extra.resize(extra.size() + l.extraPadding, 0xAB);
                Put32(layerInfo, l.extraLength.value_or(uint32_t(extra.size())));
                Append(layerInfo, extra);
            }
            for (const auto& l : layers)
                for (const auto& c : l.channels)
                    Append(layerInfo, c.second);
            const bool hasLayers = !layers.empty() || storedLayerCount;
            Put32(info, uint32_t(hasLayers && !layersInBlock ? layerInfo.size() : 0));
            if (hasLayers && !layersInBlock)
                Append(info, layerInfo);
            Put32(info, 0); // global layer mask
            if (hasLayers && layersInBlock) {
                PutText(info, "8BIMLr16");
                Put32(info, uint32_t(layerInfo.size()));
                Append(info, layerInfo);
            }
            Append(info, taggedBlocks);
        }
        Put32(b, uint32_t(info.size()));
        Append(b, info);

        if (composite.empty()) {
            Put16(b, 0);
            b.resize(b.size() + size_t(channels) * size_t(width) * size_t(height) * (depth / 8),
                     0x80);
        } else {
            Append(b, composite);
        }
        return b;
    }
};

// Six by four pixels with two offset layers, their channels packed both ways, and a packed
// composite.
inline Bytes TwoLayerPsd()
{
    PsdBuilder b;
    b.width = 6;
    b.height = 4;
    b.channels = 4;
    b.resources = Resource(1005, "", ResolutionData(0x00480000, 0x00480000));
    for (int i = 0; i < 2; ++i) {
        PsdLayerSpec l;
        l.left = i - 1;
        l.top = i;
        l.right = 5 + i;
        l.bottom = 4;
        const size_t rowBytes = size_t(l.right - l.left);
        const Bytes samples(rowBytes * size_t(l.bottom - l.top), uint8_t(60 + i));
        l.channels = {{-1, RleChannel(samples, rowBytes)},
                      {0, RawChannel(samples)},
                      {1, RleChannel(samples, rowBytes)},
                      {2, RawChannel(samples)}};
        b.layers.push_back(l);
    }
    Bytes composite, rows;
    Put16(composite, 1);
    const Bytes row(6, 0x42);
    for (int r = 0; r < 16; ++r) {
        const Bytes packed = PackBitsRow(row.data(), row.size());
        Put16(composite, uint32_t(packed.size()));
        Append(rows, packed);
    }
    Append(composite, rows);
    b.composite = composite;
    return b.Build();
}

} // namespace readertest
