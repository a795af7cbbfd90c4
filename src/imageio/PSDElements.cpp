/*
 * Parses the sections of a PSD file and decodes its pixel planes on demand. Elements share one
 * VxFile and parse from where it stands, so a parent creates a child at its own offset, reads it,
 * then takes over the child's offset. Read walks the structure and merely skips channel data;
 * CheckData and ReadActualData seek back later, read the compression code and use the shared plane
 * functions, which test sizes before allocating. Malformed input comes back as false or null,
 * damaged layer records as WarningException, and recognised but unread forms as
 * PSDUnsupportedData.
 */
#include "imageio/PSDElements.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------
// PSDElement

PSDElement::PSDElement(VxFile& file, int64_t start)
    : m_file(file), m_startOffset(start), m_currentOffset(start)
{}

PSDElement::~PSDElement() = default;

int64_t PSDElement::FileLength() const
{
    return m_file.GetLength();
}

// Returns 0 to 255, or -1 at the end of the file. The offset advances only on success, while
// m_hitEnd stays set over later reads, so a caller can read several fields and test once.
int PSDElement::ReadByte()
{
    unsigned char b = 0;
    if (m_file.Read(&b, 1) != 1) {
        m_hitEnd = true;
        return -1;
    }
    m_currentOffset += 1;
    return b;
}

// Big-endian and sign-extended: FF FF gives -1, which PSDLayerRecord::HasTransparency relies on. A
// failed read gives -1 as well, so only HitEnd tells the two apart.
int32_t PSDElement::ReadShort()
{
    unsigned char b[2] = {};
    if (m_file.Read(b, 2) != 2) {
        m_hitEnd = true;
        return -1;
    }
    m_currentOffset += 2;
    return static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
}

int32_t PSDElement::ReadInt()
{
    unsigned char b[4] = {};
    if (m_file.Read(b, 4) != 4) {
        m_hitEnd = true;
        return -1;
    }
    m_currentOffset += 4;
    return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                                (uint32_t(b[2]) << 8) | uint32_t(b[3]));
}

// A short read still advances the offset by the bytes that did arrive and sets m_hitEnd; a failing
// read counts as zero bytes.
int64_t PSDElement::ReadBytes(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t n = std::max<int64_t>(m_file.Read(buffer, count), 0);
    if (n < count)
        m_hitEnd = true;
    m_currentOffset += n;
    return n;
}

void PSDElement::SkipBytes(int64_t count)
{
    // The seek is absolute and taken from the counter, so file and counter agree again afterwards.
    // No bound is tested here; the length has to be checked by the caller.
    m_currentOffset += count;
    m_file.Seek(m_currentOffset, VxFile::kFromStart);
}

// Moves the file alone and leaves m_currentOffset as it is, so a caller that goes on reading must
// reset the counter too, as RestartAtCompression does.
void PSDElement::GotoStartOffset()
{
    m_file.Seek(m_startOffset, VxFile::kFromStart);
}

// Rewinds the element completely, clearing an earlier end-of-file mark, so that CheckData and
// ReadActualData can run on one element in either order and repeatedly. On return the file stands
// just behind the two-byte compression code.
bool PSDElement::RestartAtCompression(int32_t* compression)
{
    m_currentOffset = m_startOffset;
    m_hitEnd = false;
    GotoStartOffset();
    *compression = ReadShort();
    return !HitEnd();
}

// The end meant here is the offset reached so far. It brings the shared file back after a child
// has moved it, or after m_currentOffset was set by hand.
void PSDElement::GotoEndOffset()
{
    m_file.Seek(m_currentOffset, VxFile::kFromStart);
}

double PSDElement::ReadFixed16_16()
{
    // The high half is signed and the low half is always added: 00 48 80 00 gives 72 + 0.5 = 72.5,
    // and FF FF 80 00 gives -1 + 0.5 = -0.5.
    const uint32_t v = static_cast<uint32_t>(ReadInt());
    const int16_t integer = static_cast<int16_t>(v >> 16);
    return double(integer) + double(v & 0xFFFFu) / 65536.0;
}

std::string PSDElement::ReadPString(int pad)
{
    std::string text;
    const int length = ReadByte();
    if (length < 0)
        return text;
    for (int i = 0; i < length; ++i) {
        const int c = ReadByte();
        if (c < 0)
            return text;
        text.push_back(static_cast<char>(c));
    }
    // The length byte counts towards the padding. With pad 4, a name of 5 characters takes 6 bytes
    // and skips 2, while one of 3 characters takes 4 and skips none.
    if (pad > 0)
        SkipBytes((pad - (length + 1) % pad) % pad);
    return text;
}

// ---------------------------------------------------------------------------------------
// Header and colour mode data

PSDHeader::PSDHeader(VxFile& file) : PSDElement(file, 0) {}

bool PSDHeader::Read()
{
    char signature[4] = {};
    if (ReadBytes(signature, 4) != 4 || std::memcmp(signature, "8BPS", 4) != 0)
        return false;
    // The operands run left to right, so this both consumes and checks the version and six zero
    // bytes. A read past the end gives -1 and fails the comparison.
    if (ReadShort() != 1 || ReadInt() != 0 || ReadShort() != 0)
        return false;
    m_channelCount = ReadShort();
    m_height = ReadInt();
    m_width = ReadInt();
    m_depth = ReadShort();
    m_colorMode = static_cast<PSDColorModeType>(ReadShort());
    if (HitEnd())
        return false;
    // The sizes drive every allocation of a render: they are held to the format's limits.
    if (m_channelCount < 1 || m_channelCount > kPSDMaxChannels)
        return false;
    if (m_width < 1 || m_width > kPSDMaxDimension || m_height < 1 || m_height > kPSDMaxDimension)
        return false;
    return m_depth == 1 || m_depth == 8 || m_depth == 16 || m_depth == 32;
}

const ImageModel& PSDHeader::GetImageModel() const
{
    // m_model lives on between calls, so the alpha is cleared before the pixel width is taken
    // below; otherwise a second call would measure a pixel that already includes the alpha set by
    // the first.
    m_model.SetAlphaType(ImageModel::kNoAlpha);
    switch (m_colorMode) {
    case kPSDBitmap:
        m_model.SetColorSpace(ImageModel::kOneBit);
        break;
    case kPSDGrayscale:
        m_model.SetColorSpace(ImageModel::kGray);
        break;
    case kPSDRGB:
        m_model.SetColorSpace(ImageModel::kRGB);
        break;
    case kPSDCMYK:
        m_model.SetColorSpace(ImageModel::kCMYK);
        break;
    default:
        break;
    }
    // The width of one pixel in bytes stands for the number of colour channels, so an RGB file
    // with four channels is given alpha last. CMYK is left without alpha whatever its channel
    // count.
    if (m_colorMode != kPSDCMYK && m_channelCount != m_model.GetWidthInBytes(1))
        m_model.SetAlphaType(ImageModel::kAlphaLast);
    return m_model;
}

PSDColorMode::PSDColorMode(VxFile& file, PSDColorModeType mode, int64_t start)
    : PSDElement(file, start), m_mode(mode)
{}

bool PSDColorMode::Read()
{
    const int32_t length = ReadInt();
    // The length is compared with the file before the skip, because seeking by itself would not
    // show that the section is cut off.
    if (HitEnd() || length < 0 || m_currentOffset + length > FileLength())
        return false;
    SkipBytes(length);
    return true;
}

// ---------------------------------------------------------------------------------------
// Decoded planes and PackBits

PSDChannel::PSDChannel(int32_t width, int32_t height, int32_t bytesPerSample)
    : m_data(size_t(int64_t(width) * height * bytesPerSample), 0), m_width(width), m_height(height)
{}

PSDImage::PSDImage(int32_t width, int32_t height, int32_t channelCount, int32_t bytesPerSample)
{
    m_channels.reserve(size_t(channelCount));
    for (int32_t c = 0; c < channelCount; ++c)
        m_channels.push_back(std::make_unique<PSDChannel>(width, height, bytesPerSample));
}

// Unpacks one PackBits row and returns the bytes written, which may be fewer than rowLength. A
// control byte n from 0 to 127 copies the next n + 1 bytes, a negative one repeats the next byte 1
// - n times, and -128 does nothing: 02 0A 0B 0C gives three bytes as they stand, FE 05 gives 05 05
// 05.
int64_t RLECompression::Uncompress(const unsigned char* packed, int64_t packedLength,
                                   int64_t rowLength, unsigned char* destination)
{
    int64_t in = 0, out = 0;
    while (out < rowLength && in < packedLength) {
        const int n = static_cast<int8_t>(packed[in++]);
        if (n >= 0) {
            // The copy is held to the room left in the row and to the packed bytes left. The input
            // index still moves by the full run, so a cut run takes it past packedLength and ends
            // the loop.
            const int64_t count =
                std::min<int64_t>({int64_t(n) + 1, rowLength - out, packedLength - in});
            std::memcpy(destination + out, packed + in, size_t(count));
            in += int64_t(n) + 1;
            out += count;
        } else if (n != -128) {
            if (in >= packedLength)
                break;
            const int64_t count = std::min<int64_t>(1 - n, rowLength - out);
            std::memset(destination + out, packed[in++], size_t(count));
            out += count;
        }
    }
    return out;
}

namespace {

// The shortest zlib stream (header, an empty final block, checksum), and the most a deflate
// stream can give per byte.
constexpr int64_t kZipMinimumStream = 8;
constexpr int64_t kZipMaximumRatio = 1032;

// Reads the compression's row table and checks that the data could fill every row, before
// anything of the picture's size is allocated. counts receives the packed length of each row
// (PackBits only).
bool CheckPlanes(PSDElement& element, int compression, int32_t width, int32_t height,
                 int32_t channels, int32_t bytesPerSample, int64_t dataEnd,
                 std::vector<uint16_t>& counts)
{
    if (width < 0 || height < 0 || channels < 1 || bytesPerSample < 1)
        return false;
    // The factors are widened before multiplying, since the row and plane sizes of a large picture
    // do not fit 32 bits.
    const int64_t rowBytes = int64_t(width) * bytesPerSample;
    const int64_t rows = int64_t(height) * channels;
    const int64_t available = dataEnd - element.GetCurrentOffset();
    if (available < 0)
        return false;
    // Raw planes need all their bytes present: 100 × 50 pixels of one byte in 3 channels need
    // 15000. Extra bytes behind them are accepted.
    if (compression == 0)
        return rowBytes * rows <= available;
    if (compression == 2 || compression == 3) {
        // A stream holds one plane: layer channels only.
        if (channels != 1)
            return false;
        // Deflate yields at most about a thousand bytes per byte of stream; data that could
        // not fill the planes are refused before the planes are allocated.
        if (rowBytes == 0 || rows == 0)
            return true;
        // A plane of 1,000,000 bytes is refused below 969 bytes of stream, as 968 × 1032 is only
        // 998,976. Passing this does not prove the stream good; Inflate settles that.
        return available >= kZipMinimumStream && rowBytes * rows <= kZipMaximumRatio * available;
    }
    if (compression != 1)
        return false;
    if (rowBytes == 0 || rows == 0)
        return true;
    // The table has two bytes per row over all channels. Testing that it fits before the resize
    // keeps counts from growing beyond what the data can back.
    if (2 * rows > available)
        return false;
    counts.resize(static_cast<size_t>(rows));
    int64_t packed = 0;
    // A pair of PackBits bytes yields at most 128: a row whose bytes cannot fill it, or a
    // table claiming more bytes than follow it, comes from a cut or forged file.
    for (auto& count : counts) {
        unsigned char b[2];
        if (element.ReadBytes(b, 2) != 2)
            return false;
        count = static_cast<uint16_t>((b[0] << 8) | b[1]);
        // A row of 300 bytes needs a count of at least 6: 4 bytes could give 2 × 128 = 256, 6 can
        // give 384.
        if (128 * (int64_t(count) / 2) < rowBytes)
            return false;
        packed += count;
    }
    // The offset has moved past the table by now, so the sum of the counts is compared with the
    // row data alone.
    return packed <= dataEnd - element.GetCurrentOffset();
}

// Inflates the stream from the element's position up to dataEnd into exactly size bytes: a
// stream that ends early, gives more, or is damaged fails. Without out the bytes are only
// counted, through a small buffer, so that a stream is checked before its plane is allocated.
bool Inflate(PSDElement& element, int64_t dataEnd, unsigned char* out, int64_t size)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    constexpr int64_t kChunk = 64 * 1024;
    std::vector<unsigned char> input(static_cast<size_t>(kChunk));
    std::vector<unsigned char> scratch(out ? 0 : size_t(kChunk));
    int64_t produced = 0;
    bool ended = false;
    // One byte of room past the expected size shows a stream that gives more.
    unsigned char extra = 0;
    while (!ended) {
        // Input is refilled only once zlib has used up the last chunk. Reading stops at dataEnd,
        // so a stream never runs on into the bytes of the next channel.
        if (stream.avail_in == 0) {
            const int64_t n = std::min(dataEnd - element.GetCurrentOffset(), kChunk);
            if (n <= 0 || element.ReadBytes(input.data(), n) != n)
                break;
            stream.next_in = input.data();
            stream.avail_in = uInt(n);
        }
        // Output room is capped at 1 << 30 with a destination, which keeps it within uInt, and at
        // the scratch size without one. Once size bytes are out, a single byte of room remains,
        // letting zlib reach the end of the stream and its checksum or betray a surplus byte.
        const int64_t room =
            produced >= size ? 1 : std::min<int64_t>(size - produced, out ? 1 << 30 : kChunk);
        stream.next_out = produced >= size ? &extra : out ? out + produced : scratch.data();
        stream.avail_out = uInt(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += room - int64_t(stream.avail_out);
        // The surplus test comes before ended is set, so a stream that gives one byte too many and
        // finishes in the same call still fails.
        if (produced > size || (result != Z_OK && result != Z_STREAM_END))
            break;
        ended = result == Z_STREAM_END;
    }
    inflateEnd(&stream);
    // Both conditions are needed: the stream must have reached its own end and the count must
    // match. Bytes between that end and dataEnd are ignored.
    return ended && produced == size;
}

// Undoes the per-row prediction: each sample was stored as its difference from the one before
// it in its row, 16-bit samples most significant byte first.
void Unpredict(unsigned char* data, int64_t rows, int32_t width, int32_t bytesPerSample)
{
    // Prediction starts afresh in each row, whose first sample is stored as it is. Sums wrap: the
    // bytes 10, 5, 251 become 10, 15, 10, because 266 - 256 = 10.
    for (int64_t r = 0; r < rows; ++r) {
        unsigned char* row = data + r * width * bytesPerSample;
        if (bytesPerSample == 1) {
            for (int32_t x = 1; x < width; ++x)
                row[x] = static_cast<unsigned char>(row[x] + row[x - 1]);
        } else if (bytesPerSample == 2) {
            // The bytes are joined before adding so that a carry reaches the high byte: 00 FF
            // followed by 00 01 gives 00 FF, 01 00. Reading the first sample needs a width of at
            // least 1; PSDDecodePlanes returns earlier for empty planes.
            uint16_t previous = uint16_t((row[0] << 8) | row[1]);
            for (int32_t x = 1; x < width; ++x) {
                unsigned char* p = row + 2 * ptrdiff_t(x);
                previous = uint16_t(previous + ((p[0] << 8) | p[1]));
                p[0] = static_cast<unsigned char>(previous >> 8);
                p[1] = static_cast<unsigned char>(previous & 0xFF);
            }
        }
    }
}

} // namespace

// Tests planes without allocating them. For raw and PackBits data only lengths and the row table
// are examined; a ZIP stream is inflated in full and its output dropped. The element's offset
// moves, so it must be rewound before decoding.
bool PSDCheckPlanes(PSDElement& element, int compression, int32_t width, int32_t height,
                    int32_t channels, int32_t bytesPerSample, int64_t dataEnd)
{
    std::vector<uint16_t> counts;
    if (!CheckPlanes(element, compression, width, height, channels, bytesPerSample, dataEnd,
                     counts))
        return false;
    // Only inflating a stream shows whether it gives the plane. An empty plane has no stream.
    const int64_t size = int64_t(width) * bytesPerSample * height;
    if ((compression == 2 || compression == 3) && size > 0)
        return Inflate(element, dataEnd, nullptr, size);
    return true;
}

// Expects the element just behind its compression code and gives back one plane per channel, which
// the caller then owns, or null for malformed data. Running out of memory raises OUT_OF_MEM_ERR
// instead, so it is not taken for a damaged file.
PSDImage* PSDDecodePlanes(PSDElement& element, int compression, int32_t width, int32_t height,
                          int32_t channels, int32_t bytesPerSample, int64_t dataEnd)
{
    std::vector<uint16_t> counts;
    if (!CheckPlanes(element, compression, width, height, channels, bytesPerSample, dataEnd,
                     counts))
        return nullptr;
    const int64_t rowBytes = int64_t(width) * bytesPerSample;
    const int64_t rows = int64_t(height) * channels;

    std::unique_ptr<PSDImage> image;
    try {
        image = std::make_unique<PSDImage>(width, height, channels, bytesPerSample);
    } catch (const std::bad_alloc&) {
        throw ErrorException(VX_LOC, OUT_OF_MEM_ERR);
    }
    // An empty layer is a valid result: the image has its channels, but they hold no bytes and
    // nothing is read for them.
    if (rowBytes == 0 || height == 0)
        return image.release();

    if (compression == 2 || compression == 3) {
        unsigned char* plane = image->GetChannelDataPtr(0);
        if (!Inflate(element, dataEnd, plane, rowBytes * height))
            return nullptr;
        // Inflating gives the stored differences; only code 3 has them summed up into samples.
        if (compression == 3)
            Unpredict(plane, height, width, bytesPerSample);
        return image.release();
    }
    if (compression == 0) {
        for (int32_t c = 0; c < channels; ++c)
            if (element.ReadBytes(image->GetChannelDataPtr(c), rowBytes * height) !=
                rowBytes * height)
                return nullptr;
        return image.release();
    }

    // One buffer serves all rows and grows only when a longer packed row turns up.
    std::vector<unsigned char> scratch;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t n = counts[size_t(r)];
        if (n > int64_t(scratch.size()))
            scratch.resize(size_t(n));
        if (element.GetCurrentOffset() + n > dataEnd || element.ReadBytes(scratch.data(), n) != n)
            return nullptr;
        // Rows run through channel after channel. With height 100, row 250 of the table belongs to
        // channel 2 and is its row 50.
        unsigned char* row = image->GetChannelDataPtr(int(r / height)) + (r % height) * rowBytes;
        // A row that unpacks to fewer bytes than rowBytes keeps the zeros its plane was created
        // with.
        RLECompression::Uncompress(scratch.data(), n, rowBytes, row);
    }
    return image.release();
}

// ---------------------------------------------------------------------------------------
// Layers

PSDChannelImageData::PSDChannelImageData(VxFile& file, int64_t start, PSDLayerRecord* record,
                                         int32_t bytesPerSample, int channelIndex)
    : PSDElement(file, start),
      m_record(record),
      m_channelIndex(channelIndex),
      m_bytesPerSample(bytesPerSample)
{}

// Decodes nothing: it passes over the channel's bytes so that the next channel can be placed. The
// caller compares the resulting offset with the section end.
bool PSDChannelImageData::Read()
{
    SkipBytes(m_record->GetChannelLength(m_channelIndex));
    return true;
}

PSDImage* PSDChannelImageData::ReadActualData()
{
    int32_t compression = 0;
    if (!RestartAtCompression(&compression))
        return nullptr;
    // The channel length counts from the start offset and so includes the compression code. A
    // length under 2 puts dataEnd before the current offset, which CheckPlanes refuses.
    const int64_t dataEnd = m_startOffset + int64_t(m_record->GetChannelLength(m_channelIndex));
    return PSDDecodePlanes(*this, compression, m_record->GetWidth(), m_record->GetHeight(), 1,
                           m_bytesPerSample, dataEnd);
}

bool PSDChannelImageData::CheckData()
{
    int32_t compression = 0;
    if (!RestartAtCompression(&compression))
        return false;
    const int64_t dataEnd = m_startOffset + int64_t(m_record->GetChannelLength(m_channelIndex));
    return PSDCheckPlanes(*this, compression, m_record->GetWidth(), m_record->GetHeight(), 1,
                          m_bytesPerSample, dataEnd);
}

PSDLayerMask::PSDLayerMask(VxFile& file, int64_t start, int32_t length)
    : PSDElement(file, start), m_length(length)
{}

bool PSDLayerMask::Read()
{
    if (m_length <= 0)
        return true;
    // The fields read below take 18 bytes: four ints and two single bytes. A mask of 20 bytes has
    // its last 2 skipped; a length of 0 means no mask and succeeds.
    if (m_length < 18)
        return false;
    m_top = ReadInt();
    m_left = ReadInt();
    m_bottom = ReadInt();
    m_right = ReadInt();
    m_defaultColor = ReadByte();
    m_flags = ReadByte();
    SkipBytes(int64_t(m_length) - 18);
    return !HitEnd();
}

PSDLayerBlendingRanges::PSDLayerBlendingRanges(VxFile& file, int64_t start, int32_t channelCount)
    : PSDElement(file, start), m_channelCount(channelCount)
{}

bool PSDLayerBlendingRanges::Read()
{
    const int32_t length = ReadInt();
    // This also catches a failed read, which gives -1.
    if (length < 0)
        return false;
    const int64_t end = m_currentOffset + length;
    if (length > 0) {
        ReadInt();
        ReadInt();
        // The pair read before the loop is dropped. Channels without 8 bytes left get no entry, so
        // both lists may be shorter than the channel count.
        for (int32_t c = 0; c < m_channelCount && m_currentOffset + 8 <= end; ++c) {
            m_sourceRanges.push_back(ReadInt());
            m_destinationRanges.push_back(ReadInt());
        }
    }
    // The offset is set from the stored length, not from what was read, so surplus or missing
    // ranges do not shift the layer name that follows.
    m_currentOffset = end;
    GotoEndOffset();
    return !HitEnd();
}

PSDLayerRecord::PSDLayerRecord(VxFile& file, int64_t start) : PSDElement(file, start) {}

bool PSDLayerRecord::Read()
{
    m_top = ReadInt();
    m_left = ReadInt();
    m_bottom = ReadInt();
    m_right = ReadInt();
    m_channelCount = ReadShort();
    if (HitEnd() || m_channelCount < 0 || m_channelCount > kPSDMaxChannels)
        return false;
    // Bounds give the size of every channel of the layer: a huge rectangle is a malformed
    // file. An inverted one is how some writers store an empty layer.
    const int64_t width = int64_t(m_right) - m_left;
    const int64_t height = int64_t(m_bottom) - m_top;
    if (width > kPSDMaxLayerDimension || height > kPSDMaxLayerDimension)
        return false;
    for (int32_t c = 0; c < m_channelCount; ++c) {
        m_channelIds.push_back(ReadShort());
        m_channelLengths.push_back(static_cast<uint32_t>(ReadInt()));
    }
    char signature[4] = {};
    if (ReadBytes(signature, 4) != 4 || std::memcmp(signature, "8BIM", 4) != 0)
        return false;
    m_blendModeKey = static_cast<uint32_t>(ReadInt());
    m_opacity = ReadByte();
    m_clipping = ReadByte();
    m_flags = ReadByte();
    ReadByte();
    const int32_t extraLength = ReadInt();
    if (HitEnd() || extraLength < 0)
        return false;
    // The extra data hold the mask, the blending ranges and the name. Their end is fixed here,
    // first as the bound for those parts and then as the place where the next record starts,
    // whatever else lies in between.
    const int64_t end = m_currentOffset + extraLength;
    if (end > FileLength())
        return false;

    const int32_t maskLength = ReadInt();
    if (maskLength < 0)
        return false;
    m_mask = std::make_unique<PSDLayerMask>(m_file, m_currentOffset, maskLength);
    if (!m_mask->Read())
        return false;
    // The mask counted its own offset while moving the shared file. Without copying it back, this
    // record would place the blending ranges at the wrong position.
    m_currentOffset = m_mask->GetCurrentOffset();
    m_blendingRanges =
        std::make_unique<PSDLayerBlendingRanges>(m_file, m_currentOffset, m_channelCount);
    if (!m_blendingRanges->Read())
        return false;
    m_currentOffset = m_blendingRanges->GetCurrentOffset();
    m_name = ReadPString(4);
    // The parts inside the extra data must stay inside it.
    if (HitEnd() || m_currentOffset > end)
        return false;
    m_currentOffset = end;
    GotoEndOffset();
    return true;
}

bool PSDLayerRecord::HasTransparency() const
{
    return std::find(m_channelIds.begin(), m_channelIds.end(), -1) != m_channelIds.end();
}

void PSDLayerRecord::AddChannelImageData(PSDChannelImageData* data)
{
    m_channelData.emplace_back(data);
}

tstring PSDLayerRecord::GetLayerName() const
{
    return VxCharConverter::StringToTString(m_name.c_str());
}

PSDLayerInformation::PSDLayerInformation(VxFile& file, int64_t start, int32_t bytesPerSample,
                                         int64_t sectionEnd, bool lengthFirst)
    : PSDElement(file, start),
      m_bytesPerSample(bytesPerSample),
      m_sectionEnd(sectionEnd),
      m_lengthFirst(lengthFirst)
{}

bool PSDLayerInformation::Read()
{
    // The layer information of the main section begins with its length, and 0 means no layers. A
    // tagged block has given its length already, so there the count comes first.
    if (m_lengthFirst) {
        const int32_t length = ReadInt();
        if (HitEnd() || length < 0 || m_currentOffset + length > m_sectionEnd)
            return false;
        if (length == 0)
            return true;
    }
    int32_t count = ReadShort();
    if (HitEnd())
        return false;
    // The sign is a flag of its own and the magnitude is the count: -3 means three layers.
    if (count < 0) {
        m_negativeCount = true;
        count = -count;
    }
    // A record takes at least 50 bytes: a count the section cannot hold is not believed.
    if (int64_t(count) * 50 > m_sectionEnd - m_currentOffset)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<PSDLayerRecord>(m_file, m_currentOffset);
        if (!record->Read() || record->GetCurrentOffset() > m_sectionEnd) {
            // The name is kept before throwing, since the failed record is destroyed. Records
            // already in m_layers stay there, which lets ReadLayerBlock list them.
            m_damagedName = record->GetRawLayerName();
            throw WarningException(VX_LOC);
        }
        m_currentOffset = record->GetCurrentOffset();
        m_layers.push_back(std::move(record));
    }
    // The channel data of all layers follow the last record, in the order of layers and channels,
    // so their places are known only after every record has been read.
    for (auto& record : m_layers) {
        for (int c = 0; c < record->GetChannelCount(); ++c) {
            auto data = std::make_unique<PSDChannelImageData>(m_file, m_currentOffset, record.get(),
                                                              m_bytesPerSample, c);
            if (!data->Read() || data->GetCurrentOffset() > m_sectionEnd)
                throw WarningException(VX_LOC);
            m_currentOffset = data->GetCurrentOffset();
            // Ownership passes to the record. The data keep a plain pointer back to it, which
            // stays valid when m_layers grows, as the records are held by pointer.
            record->AddChannelImageData(data.release());
        }
    }
    return true;
}

PSDLayerRecord* PSDLayerInformation::GetLayer(int index) const
{
    if (index < 0 || index >= int(m_layers.size()))
        return nullptr;
    return m_layers[size_t(index)].get();
}

// Destroys the record, so pointers got from GetLayer for it become invalid, and each later layer
// moves down by one index. An index out of range does nothing.
void PSDLayerInformation::RemoveLayer(int index)
{
    if (index >= 0 && index < int(m_layers.size()))
        m_layers.erase(m_layers.begin() + index);
}

PSDGlobalLayerMask::PSDGlobalLayerMask(VxFile& file, int64_t start, int64_t sectionEnd)
    : PSDElement(file, start), m_sectionEnd(sectionEnd)
{}

bool PSDGlobalLayerMask::Read()
{
    const int32_t length = ReadInt();
    if (HitEnd() || length < 0 || m_currentOffset + length > m_sectionEnd)
        return false;
    SkipBytes(length);
    return true;
}

PSDLayerAndMaskInformation::PSDLayerAndMaskInformation(VxFile& file, int64_t start,
                                                       int32_t bytesPerSample)
    : PSDElement(file, start), m_bytesPerSample(bytesPerSample)
{}

bool PSDLayerAndMaskInformation::Read()
{
    const int32_t length = ReadInt();
    if (HitEnd() || length < 0)
        return false;
    const int64_t end = m_currentOffset + length;
    if (end > FileLength())
        return false;
    if (length > 0) {
        m_layerInformation =
            std::make_unique<PSDLayerInformation>(m_file, m_currentOffset, m_bytesPerSample, end);
        if (!m_layerInformation->Read())
            return false;
        m_currentOffset = m_layerInformation->GetCurrentOffset();
        // Some writers end the section right after the layers.
        if (m_currentOffset + 4 <= end) {
            m_globalLayerMask = std::make_unique<PSDGlobalLayerMask>(m_file, m_currentOffset, end);
            if (!m_globalLayerMask->Read())
                return false;
            m_currentOffset = m_globalLayerMask->GetCurrentOffset();
            CheckTaggedBlocks(end);
        }
    }
    // Only the counter goes to the end; the file stays where the last read or skip left it. A
    // later element has to seek first, as PSDImageData does through RestartAtCompression.
    m_currentOffset = end;
    return true;
}

void PSDLayerAndMaskInformation::CheckTaggedBlocks(int64_t end)
{
    // Files of 16 bits per sample keep their layers in a tagged block here instead of the
    // layer information; 32-bit layers are not read, and opened without them the file would
    // silently lose its layers.
    while (m_currentOffset + 12 <= end) {
        char signature[4] = {}, key[4] = {};
        if (ReadBytes(signature, 4) != 4 || ReadBytes(key, 4) != 4)
            return;
        if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0)
            return;
        if (std::memcmp(key, "Lr32", 4) == 0)
            throw PSDUnsupportedData{"layers of 32 bits per sample"};
        const uint32_t length = static_cast<uint32_t>(ReadInt());
        if (HitEnd())
            return;
        // The block is read only while no layers are known, so the first usable one wins. Its end
        // is held to the section, because the stored length has not been checked.
        if (std::memcmp(key, "Lr16", 4) == 0 && GetNumLayers() == 0)
            ReadLayerBlock(std::min<int64_t>(end, m_currentOffset + int64_t(length)));
        SkipBytes(int64_t(length));
    }
}

void PSDLayerAndMaskInformation::ReadLayerBlock(int64_t blockEnd)
{
    // The block holds the layer information without its length. Damaged, it costs the layers
    // but not the composite, which the file keeps apart from them.
    auto block = std::make_unique<PSDLayerInformation>(m_file, m_currentOffset, m_bytesPerSample,
                                                       blockEnd, false);
    bool read = false;
    // Damage shows as a thrown WarningException or as false, and both are treated alike. The block
    // is a separate object, so the present layer information is replaced only after a complete
    // read.
    try {
        read = block->Read();
    } catch (const WarningException&) {}
    if (read) {
        m_layerInformation = std::move(block);
        m_layersInBlock = true;
    } else {
        // The layers parsed before the damage come first; the last entry is the damaged name,
        // which is set only when a record itself failed.
        for (int i = 0; i < block->GetLayerCount(); ++i)
            m_damagedLayerNames.push_back(block->GetLayer(i)->GetRawLayerName());
        m_damagedLayerNames.push_back(block->GetDamagedName());
    }
    // The block's reader has moved the shared file. m_currentOffset still marks the start of the
    // block, from which the caller skips its full length.
    GotoEndOffset();
}

int PSDLayerAndMaskInformation::GetNumLayers() const
{
    return m_layerInformation ? m_layerInformation->GetLayerCount() : 0;
}

PSDLayerRecord* PSDLayerAndMaskInformation::GetLayer(int index) const
{
    return m_layerInformation ? m_layerInformation->GetLayer(index) : nullptr;
}

void PSDLayerAndMaskInformation::RemoveLayer(int index)
{
    if (m_layerInformation)
        m_layerInformation->RemoveLayer(index);
}

// ---------------------------------------------------------------------------------------
// Composite

namespace {

// Writers keep the composite raw or packed; ZIP is known only in layer channels.
void RefuseZip(int32_t compression)
{
    // Throwing instead of returning false lets a caller tell an unsupported form from damaged
    // data.
    if (compression == 2 || compression == 3)
        throw PSDUnsupportedData{"ZIP-compressed image data"};
}

} // namespace

PSDImageData::PSDImageData(VxFile& file, int32_t width, int32_t height, int32_t channelCount,
                           int32_t bytesPerSample, int64_t start)
    : PSDElement(file, start),
      m_width(width),
      m_height(height),
      m_channelCount(channelCount),
      m_bytesPerSample(bytesPerSample)
{}

// The composite has no length of its own, so the end of the file is its bound. One compression
// code covers all channels, which are decoded together, while a layer channel has its own code and
// is decoded as a single plane.
PSDImage* PSDImageData::ReadActualData()
{
    int32_t compression = 0;
    if (!RestartAtCompression(&compression))
        return nullptr;
    RefuseZip(compression);
    return PSDDecodePlanes(*this, compression, m_width, m_height, m_channelCount, m_bytesPerSample,
                           FileLength());
}

// Rewinds and refuses ZIP as ReadActualData does, so an unsupported composite throws here too and
// is not reported as damaged.
bool PSDImageData::CheckData()
{
    int32_t compression = 0;
    if (!RestartAtCompression(&compression))
        return false;
    RefuseZip(compression);
    return PSDCheckPlanes(*this, compression, m_width, m_height, m_channelCount, m_bytesPerSample,
                          FileLength());
}
