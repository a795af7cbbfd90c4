#pragma once

// Fixtures of the reader tests: a private temporary folder, files written from bytes, and
// big-endian byte builders.

#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/VxColorProfile.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace readertest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

inline void Put32(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

inline void PutText(Bytes& b, const std::string& text)
{
    b.insert(b.end(), text.begin(), text.end());
}

inline void Append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A PNG chunk: length, type, data and the CRC of type and data.
inline Bytes PngChunk(const std::string& type, const Bytes& data)
{
    Bytes chunk;
    Put32(chunk, uint32_t(data.size()));
    Bytes typed(type.begin(), type.end());
    Append(typed, data);
    Append(chunk, typed);
    Put32(chunk, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
    return chunk;
}

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = "/tmp/vx-reader-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    FileLocation Write(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return Location(name);
    }
    FileLocation Location(const std::string& name) const
    {
        return FileLocation(VxCharConverter::PathToTString(Path(name)));
    }

private:
    std::string m_path;
};

// The message id of the VxException that f throws; 0 when it throws none.
inline int32_t ThrownId(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VxException& e) {
        return e.GetMessageId();
    }
    return 0;
}

// The profile's bytes as it would embed them in a file.
inline Bytes ProfileBytes(const boost::shared_ptr<VxColorProfile>& profile)
{
    unsigned char* data = nullptr;
    long size = 0;
    profile->GetRawData(&data, &size);
    Bytes bytes(data, data + size);
    delete[] data;
    return bytes;
}

// Renders frame 0 of the reader at scale 1 into a new image of its size.
inline std::unique_ptr<VxImage> ReadWhole(ImageFileReader& reader)
{
    return std::unique_ptr<VxImage>(reader.AllocateAndReadVxImage(0, 1.0, 1.0, 0.0, 0.0, 0));
}

} // namespace readertest
