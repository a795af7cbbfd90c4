/*
 * Enciphers XML on its way to a format target and deciphers it on its way to the parser, in blocks
 * of 10240 bytes. When writing, writeChars sends the mode byte once, fills m_buffer and passes
 * each full block through EncodeCurrentBuffer and WriteBuffer; the destructor sends the rest. When
 * reading, makeStream wraps the inner stream, readBytes settles the mode from the first byte, and
 * blocks are then refilled, decoded and handed out in the sizes the caller asks for. Both sides
 * must cut blocks at the same offsets.
 */
#include "serialization/VxEncrFraming.h"

#include "serialization/VxCryptor.h"

#include <algorithm>
#include <cstring>

XERCES_CPP_NAMESPACE_USE

// --- writing ------------------------------------------------------------------------------

VxEncrXMLFormatTarget::VxEncrXMLFormatTarget(XMLFormatTarget* target, int mode, VxCryptor* cryptor)
    : m_target(target),
      m_buffer(new unsigned char[kEncrBlockSize]),
      m_framingMode(mode),
      m_cryptor(cryptor ? cryptor : VxDefaultCryptor::GetInstance())
{}

VxEncrXMLFormatTarget::~VxEncrXMLFormatTarget()
{
    // m_fill is below 10240 between calls, and 10240 is a multiple of 8, so padding cannot run
    // past the buffer. After 10243 bytes, one block has gone out and the remaining 3 bytes grow to
    // 8. The inner target must still exist here.
    if (m_target && m_fill > 0) {
        while (m_fill % 8 != 0)
            m_buffer[m_fill++] = ' ';
        EncodeCurrentBuffer();
        WriteBuffer();
    }
}

void VxEncrXMLFormatTarget::writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                                       XMLFormatter* const formatter)
{
    if (!m_target || !m_buffer)
        return;
    // The mode byte goes straight to the target, ahead of block 0 and never enciphered, because
    // the reader needs it before it can decode anything.
    if (m_modePending) {
        if (m_framingMode != ENCR_MODE_PLAIN) {
            const XMLByte mode = static_cast<XMLByte>(m_framingMode & 0xFF);
            m_target->writeChars(&mode, 1, formatter);
        }
        m_modePending = false;
    }
    XMLSize_t done = 0;
    while (done < count) {
        // A full block is flushed at once, so room is at least 1 and the loop always advances.
        // With m_fill at 10000 and 500 bytes to write, 240 complete the block and 260 start the
        // next.
        const XMLSize_t room = static_cast<XMLSize_t>(kEncrBlockSize - m_fill);
        const XMLSize_t take = std::min(room, count - done);
        std::memcpy(m_buffer.get() + m_fill, toWrite + done, take);
        m_fill += static_cast<int>(take);
        done += take;
        if (m_fill == kEncrBlockSize) {
            EncodeCurrentBuffer();
            WriteBuffer();
        }
    }
}

void VxEncrXMLFormatTarget::EncodeCurrentBuffer()
{
    switch (m_framingMode) {
    case ENCR_MODE_CRYPTOR:
        m_cryptor->Reset();
        m_cryptor->Encode(m_buffer.get(), static_cast<unsigned long>(m_fill));
        break;
    case ENCR_MODE_STREAM:
        VxApplyLegacyKeyStream(m_buffer.get(), static_cast<uint64_t>(m_fill));
        break;
    default:
        break;
    }
}

void VxEncrXMLFormatTarget::WriteBuffer()
{
    m_target->writeChars(m_buffer.get(), static_cast<XMLSize_t>(m_fill), nullptr);
    m_fill = 0;
}

VxFile* VxEncrXMLFormatTarget::GetTargetFile()
{
    auto* fileTarget = dynamic_cast<VxFileFormatTarget*>(m_target);
    return fileTarget ? fileTarget->GetTargetFile() : nullptr;
}

// --- reading ------------------------------------------------------------------------------

VxEncrInputSource::VxEncrInputSource(InputSource* source, VxCryptor* cryptor)
    : m_source(source), m_cryptor(cryptor)
{
    if (m_source) {
        setEncoding(m_source->getEncoding());
        setPublicId(m_source->getPublicId());
        setSystemId(m_source->getSystemId());
    }
}

VxEncrInputSource::~VxEncrInputSource()
{
    delete m_source;
}

BinInputStream* VxEncrInputSource::makeStream() const
{
    if (!m_source)
        return nullptr;
    // The encoding and ids may have been set on this object after construction, so they are handed
    // back to the inner source before it opens its stream.
    m_source->setEncoding(getEncoding());
    m_source->setPublicId(getPublicId());
    m_source->setSystemId(getSystemId());
    BinInputStream* inner = m_source->makeStream();
    if (!inner)
        return nullptr;
    return new VxEncrBinInputStream(inner, true, m_cryptor);
}

VxEncrBinInputStream::VxEncrBinInputStream(BinInputStream* stream, bool ownsStream,
                                           VxCryptor* cryptor)
    : m_stream(stream),
      m_ownsStream(ownsStream),
      m_buffer(new unsigned char[kEncrBlockSize]),
      m_cryptor(cryptor ? cryptor : VxDefaultCryptor::GetInstance())
{}

VxEncrBinInputStream::~VxEncrBinInputStream()
{
    if (m_ownsStream)
        delete m_stream;
}

XMLFilePos VxEncrBinInputStream::curPos() const
{
    if (!m_stream)
        return 0;
    // The inner stream has run ahead by the bytes still held. The mode byte counts: after it and
    // block 0 the inner position is 10241; with 100 bytes delivered, 10140 are held and the result
    // is 101.
    return m_stream->curPos() - static_cast<XMLFilePos>(m_held);
}

const XMLCh* VxEncrBinInputStream::getContentType() const
{
    return m_stream ? m_stream->getContentType() : nullptr;
}

XMLSize_t VxEncrBinInputStream::ReadFully(XMLByte* destination, XMLSize_t count)
{
    // A block is deciphered only when whole: an inner stream may deliver less than asked in
    // the middle of its data.
    XMLSize_t got = 0;
    while (got < count) {
        const XMLSize_t n = m_stream->readBytes(destination + got, count - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

XMLSize_t VxEncrBinInputStream::readBytes(XMLByte* const toFill, const XMLSize_t maxToRead)
{
    if (!m_stream || !m_buffer || maxToRead == 0)
        return 0;
    XMLSize_t delivered = 0;
    if (m_modePending) {
        XMLByte mode = 0;
        if (ReadFully(&mode, 1) == 0)
            return 0;
        m_modePending = false;
        m_framingMode = static_cast<int8_t>(mode);
        // A plain document keeps its first byte: the "<" of its declaration, or the first
        // byte of a byte-order mark that other programs write.
        if (mode == '<' || mode == 0xEF || mode == 0xFE || mode == 0xFF) {
            m_framingMode = ENCR_MODE_PLAIN;
            m_buffer[0] = mode;
            m_offset = 0;
            m_held = 1;
        } else if (mode == ENCR_MODE_CRYPTOR) {
            // UTF-16 big-endian without a byte-order mark starts with 00 3C 00 3F, which the
            // first enciphered block cannot be told from by its mode byte alone.
            m_offset = 0;
            m_held = static_cast<int>(ReadFully(m_buffer.get(), kEncrBlockSize));
            if (m_held >= 3 && m_buffer[0] == 0x3C && m_buffer[1] == 0 && m_buffer[2] == 0x3F) {
                m_framingMode = ENCR_MODE_PLAIN;
                // The zero taken as the mode byte belongs to the text, so it is delivered first;
                // maxToRead is at least 1 here. The block in m_buffer follows it undecoded.
                toFill[delivered++] = 0;
            } else {
                DecodeCurrentBuffer();
            }
        }
    }
    for (;;) {
        if (m_held > 0) {
            const XMLSize_t take = std::min(static_cast<XMLSize_t>(m_held), maxToRead - delivered);
            std::memcpy(toFill + delivered, m_buffer.get() + m_offset, take);
            delivered += take;
            m_offset += static_cast<int>(take);
            m_held -= static_cast<int>(take);
        }
        if (delivered == maxToRead)
            break;
        // Reached only when m_held is 0, so no undelivered byte is overwritten. A first request
        // for 20000 enciphered bytes takes block 0 and 9760 bytes of block 1, leaving 480 held at
        // offset 9760.
        m_offset = 0;
        m_held = static_cast<int>(ReadFully(m_buffer.get(), kEncrBlockSize));
        if (m_held == 0)
            break;
        DecodeCurrentBuffer();
    }
    return delivered;
}

void VxEncrBinInputStream::DecodeCurrentBuffer()
{
    switch (m_framingMode) {
    case ENCR_MODE_STREAM:
        VxApplyLegacyKeyStream(m_buffer.get(), static_cast<uint64_t>(m_held));
        break;
    case 0:
    case 2:
        m_cryptor->Decode(m_buffer.get(), static_cast<unsigned long>(m_held));
        break;
    default:
        break;
    }
}
