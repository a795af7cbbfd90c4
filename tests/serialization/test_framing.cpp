/*
 * Checks the framing that sits between XML text and the stored bytes: text is cut into 10240-byte
 * blocks, the last one padded with spaces to a multiple of 8, and each block is enciphered as the
 * mode asks. Except in plain mode, a mode byte comes first. Frame pushes text through the writing
 * side into memory, and Unframe pulls it back through the reading side. Because of the padding,
 * results are compared with Padded and not with the text itself.
 */
#include "serialization/VxCipherSettings.h"
#include "serialization/VxCryptor.h"
#include "serialization/VxEncrFraming.h"
#include "serialization/SerTestSupport.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/BinMemInputStream.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

XERCES_CPP_NAMESPACE_USE

namespace {

class MemoryTarget : public XMLFormatTarget
{
public:
    void writeChars(const XMLByte* const bytes, const XMLSize_t count, XMLFormatter* const) override
    {
        m_bytes.append(reinterpret_cast<const char*>(bytes), count);
        ++m_calls;
    }
    std::string m_bytes;
    int m_calls = 0;
};

// Delivers at most a few bytes per request, as a pipe or a network stream may.
class TrickleStream : public BinInputStream
{
public:
    explicit TrickleStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    XMLFilePos curPos() const override { return m_pos; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        // The third limit is what is left, so after the last byte the count becomes 0, which tells
        // the reader that the input is over. 20 bytes arrive as 7, 7, 6 and 0.
        const XMLSize_t n = std::min<XMLSize_t>({maxToRead, 7, m_bytes.size() - m_pos});
        std::copy_n(m_bytes.data() + m_pos, n, toFill);
        m_pos += n;
        return n;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::string m_bytes;
    size_t m_pos = 0;
};

// Repeatable lower-case text whose pattern recurs after 169 characters, which does not divide
// 10240. Block 0 starts with 'a' and block 1 with 'f', so swapped or misplaced blocks show up.
std::string Text(size_t n)
{
    std::string text(n, 'x');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return text;
}

// The text written in pieces of `piece` bytes through the framing.
std::string Frame(const std::string& text, int mode, VxCryptor* cryptor, size_t piece = 1000)
{
    MemoryTarget target;
    {
        // The inner scope matters: the writer learns that the text is over when it is destroyed,
        // and the last, padded block must be in the target before its bytes are read.
        VxEncrXMLFormatTarget framing(&target, mode, cryptor);
        for (size_t at = 0; at < text.size(); at += piece)
            framing.writeChars(reinterpret_cast<const XMLByte*>(text.data()) + at,
                               std::min(piece, text.size() - at), nullptr);
    }
    return target.m_bytes;
}

// Everything the framing delivers from `file`, asking `chunk` bytes per call.
std::string Unframe(const std::string& file, VxCryptor* cryptor, size_t chunk = 1 << 16,
                    bool trickle = false)
{
    BinInputStream* inner =
        trickle ? static_cast<BinInputStream*>(new TrickleStream(file))
                : new BinMemInputStream(reinterpret_cast<const XMLByte*>(file.data()), file.size(),
                                        BinMemInputStream::BufOpt_Copy);
    VxEncrBinInputStream stream(inner, true, cryptor);
    std::string out;
    std::string buffer(chunk, '\0');
    for (;;) {
        const XMLSize_t n = stream.readBytes(reinterpret_cast<XMLByte*>(buffer.data()), chunk);
        if (n == 0)
            break;
        out.append(buffer.data(), n);
        // The position counts the mode byte, which is consumed but not delivered: 1000 bytes
        // handed out of an enciphered file put it at 1001. A plain file starting with '<' has no
        // such byte.
        EXPECT_EQ(stream.curPos(), static_cast<XMLFilePos>(out.size() + (file[0] == '<' ? 0 : 1)));
    }
    return out;
}

std::string Padded(const std::string& text)
{
    // The outer remainder turns a padding of 8 into 0: 13 characters get 3 spaces, 16 get none.
    return text + std::string((8 - text.size() % 8) % 8, ' ');
}

class Framing : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sertest::StartUp(); }

    Framing() : m_cryptor(VxCipherSettings::kDocumentKey, VxCipherSettings::kKeyLength) {}
    VxBlowFishCryptor3 m_cryptor;
};

TEST_F(Framing, FileSizesFollowTheBlockLayout)
{
    const struct
    {
        size_t text;
        int mode;
        size_t file;
    } cases[] = {
        {10240, ENCR_MODE_CRYPTOR, 10241}, // the mode byte and one block, no padding block
        {10241, ENCR_MODE_CRYPTOR, 10249}, // then one byte and seven spaces
        {13, ENCR_MODE_PLAIN, 16},         // plain text is padded too
        {20480 + 9, ENCR_MODE_STREAM, 1 + 20480 + 16},
        {0, ENCR_MODE_CRYPTOR, 0}, // nothing written: not even the mode byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " bytes, mode " << c.mode);
        const std::string text = Text(c.text);
        const std::string file = Frame(text, c.mode, &m_cryptor);
        EXPECT_EQ(file.size(), c.file);
        if (!file.empty() && c.mode != ENCR_MODE_PLAIN) {
            EXPECT_EQ(file[0], static_cast<char>(c.mode));
        }
    }
    EXPECT_EQ(Frame("<?xml version", ENCR_MODE_PLAIN, nullptr), "<?xml version   ");
}

TEST_F(Framing, EachBlockIsEncipheredByItselfAtItsOffset)
{
    const std::string text = Text(10240 + 100);
    // Pieces of 333 bytes do not line up with the blocks: the 31st covers bytes 9990 to 10322 and
    // has to be split at 10240.
    const std::string file = Frame(text, ENCR_MODE_CRYPTOR, &m_cryptor, 333);
    std::string block0 = text.substr(0, 10240);
    std::string block1 = Padded(text.substr(10240));
    // Encode works in place on whole units of 8, so the 100 trailing characters were padded to 104
    // first. Two separate calls mean that nothing may carry over from block 0 into block 1.
    m_cryptor.Encode(reinterpret_cast<unsigned char*>(block0.data()), block0.size());
    m_cryptor.Encode(reinterpret_cast<unsigned char*>(block1.data()), block1.size());
    EXPECT_EQ(file, std::string(1, '\0') + block0 + block1);
}

TEST_F(Framing, ReadingRestoresTheTextInEveryModeAndChunking)
{
    VxBlowFishCryptor older(VxCipherSettings::kLensTableKey, VxCipherSettings::kKeyLength);
    const struct
    {
        int mode;
        VxCryptor* cryptor;
    } modes[] = {
        {ENCR_MODE_CRYPTOR, &m_cryptor}, {ENCR_MODE_CRYPTOR, &older}, {ENCR_MODE_STREAM, nullptr}};
    // The lengths sit around the block edge: 1 is padded to 8, 10239 gains one space and fills the
    // block, 10240 needs none, and 30000 takes three blocks.
    for (size_t length : {size_t(1), size_t(10239), size_t(10240), size_t(30000)}) {
        const std::string text = "<" + Text(length - 1);
        for (const auto& m : modes) {
            SCOPED_TRACE(testing::Message() << length << " bytes, mode " << m.mode);
            const std::string file = Frame(text, m.mode, m.cryptor, 4096);
            EXPECT_NE(file.substr(1, 64), text.substr(0, 64));
            const std::string whole = Unframe(file, m.cryptor);
            EXPECT_EQ(whole, Padded(text));
            // Byte by byte, in odd chunks and from a stream that trickles: the same bytes.
            EXPECT_EQ(Unframe(file, m.cryptor, 1), whole);
            EXPECT_EQ(Unframe(file, m.cryptor, 4097), whole);
            EXPECT_EQ(Unframe(file, m.cryptor, 1000, true), whole);
        }
    }
}

TEST_F(Framing, PlainAndUnknownModesAreNotDeciphered)
{
    const std::string xml = "<?xml version=\"1.0\"?><a/>";
    // A plain file stays plain even when the reader has a cryptor.
    EXPECT_EQ(Unframe(Frame(xml, ENCR_MODE_PLAIN, nullptr), &m_cryptor), Padded(xml));
    // Even when asked for one byte, the reader has to inspect the first byte to find the mode and
    // then deliver it, since in a plain file it belongs to the text.
    EXPECT_EQ(Unframe(Frame(xml, ENCR_MODE_PLAIN, nullptr), &m_cryptor, 1), Padded(xml));

    // Mode byte 2 is read like 0.
    std::string file = Frame(xml, ENCR_MODE_CRYPTOR, &m_cryptor);
    file[0] = 2;
    EXPECT_EQ(Unframe(file, &m_cryptor), Padded(xml));

    // Any other mode byte is dropped and the rest delivered as it stands.
    EXPECT_EQ(Unframe(Frame(xml, 7, &m_cryptor), &m_cryptor), Padded(xml));
    // The low byte of the mode is what reaches the file: 0x107 is stored as 07.
    EXPECT_EQ(Frame(xml, 0x107, &m_cryptor)[0], '\x07');

    // Without a cryptor, mode 0 passes the blocks through.
    EXPECT_EQ(Frame(xml, ENCR_MODE_CRYPTOR, nullptr), std::string(1, '\0') + Padded(xml));

    // An empty input yields nothing.
    EXPECT_EQ(Unframe(std::string(), &m_cryptor), "");
    EXPECT_EQ(Unframe(std::string(1, '\0'), &m_cryptor), "");
}

TEST_F(Framing, LegacyStreamRestartsAtEveryBlock)
{
    const std::string text = Text(10240 * 2 + 5);
    const std::string file = Frame(text, ENCR_MODE_STREAM, nullptr);
    std::string block1 = text.substr(10240, 10240);
    // Applied to the second block alone, this has to match the file, so the writer may not run the
    // key stream on from block 0.
    VxApplyLegacyKeyStream(reinterpret_cast<unsigned char*>(block1.data()), block1.size());
    EXPECT_EQ(file.substr(1 + 10240, 10240), block1);
    EXPECT_EQ(Unframe(file, &m_cryptor, 3), Padded(text));
}

TEST_F(Framing, InputSourceHandsOutADecipheringStream)
{
    const std::string xml = "<?xml version=\"1.0\"?><root/>";
    const std::string file = Frame(xml, ENCR_MODE_CRYPTOR, &m_cryptor);
    // The false leaves the buffer in the hands of file, which must outlive the source.
    auto* inner = new MemBufInputSource(reinterpret_cast<const XMLByte*>(file.data()), file.size(),
                                        u"/some/path", false);
    VxEncrInputSource source(inner, &m_cryptor);
    EXPECT_EQ(std::u16string(source.getSystemId()), u"/some/path");
    std::unique_ptr<BinInputStream> stream(source.makeStream());
    ASSERT_TRUE(stream);
    std::string out(100, '\0');
    // One read returns the whole document, 28 characters and 4 spaces, so out shrinks from 100 to
    // 32.
    out.resize(stream->readBytes(reinterpret_cast<XMLByte*>(out.data()), out.size()));
    EXPECT_EQ(out, Padded(xml));
}

} // namespace
