#pragma once

// The framing of enciphered XML files. The writer gathers the formatter's many small writes
// into blocks of 10240 bytes, lets the cryptor transform each block by itself and puts a mode
// byte in front; the reader takes the mode byte and undoes each block before the parser sees
// it. Without a cryptor the XML passes through unchanged apart from the final block, which is
// padded with spaces to a multiple of 8 in every mode.
//
// Layout: [mode byte] block 0, block 1, ... each 10240 bytes, then the final block of 8 to
// 10240 bytes. A plain file has no mode byte: its first byte is the "<" of the declaration.

#include "serialization/XmlSerStream.h"

#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include <memory>

class VxCryptor;

enum VxEncrMode : int
{
    ENCR_MODE_CRYPTOR = 0, // each block: the cryptor's Reset, then Encode
    ENCR_MODE_STREAM = 1,  // each block XORed with the legacy key stream; read only in practice
    ENCR_MODE_PLAIN = 60   // no mode byte, blocks unchanged
};

constexpr int kEncrBlockSize = 10240;

// Write side. Does not own the inner target; the final block is written when this object is
// destroyed, so the file is complete only then.
class VxEncrXMLFormatTarget : public xercesc::XMLFormatTarget, public VxFileFormatTarget
{
public:
    // cryptor may be null (then nothing is enciphered).
    VxEncrXMLFormatTarget(xercesc::XMLFormatTarget* target, int mode, VxCryptor* cryptor);
    ~VxEncrXMLFormatTarget() override;
    VxEncrXMLFormatTarget(const VxEncrXMLFormatTarget&) = delete;
    VxEncrXMLFormatTarget& operator=(const VxEncrXMLFormatTarget&) = delete;

    void writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                    xercesc::XMLFormatter* const formatter) override;
    virtual void EncodeCurrentBuffer();

    // The file of the inner target, so that companion files still land beside the document.
    VxFile* GetTargetFile() override;

private:
    void WriteBuffer();

    xercesc::XMLFormatTarget* m_target;
    std::unique_ptr<unsigned char[]> m_buffer;
    int m_fill = 0;
    bool m_modePending = true;
    int m_framingMode;
    VxCryptor* m_cryptor;
};

// Read side: hands out the deciphering stream below.
class VxEncrInputSource : public xercesc::InputSource
{
public:
    // Takes over the inner source; cryptor may be null.
    VxEncrInputSource(xercesc::InputSource* source, VxCryptor* cryptor);
    ~VxEncrInputSource() override;

    xercesc::BinInputStream* makeStream() const override;
    const xercesc::InputSource* GetInnerSource() const { return m_source; }

private:
    xercesc::InputSource* m_source;
    VxCryptor* m_cryptor;
};

class VxEncrBinInputStream : public xercesc::BinInputStream
{
public:
    VxEncrBinInputStream(xercesc::BinInputStream* stream, bool ownsStream, VxCryptor* cryptor);
    ~VxEncrBinInputStream() override;
    VxEncrBinInputStream(const VxEncrBinInputStream&) = delete;
    VxEncrBinInputStream& operator=(const VxEncrBinInputStream&) = delete;

    XMLFilePos curPos() const override;
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override;
    const XMLCh* getContentType() const override;
    virtual void DecodeCurrentBuffer();

private:
    // Up to count bytes, fewer only at the end of the input.
    XMLSize_t ReadFully(XMLByte* destination, XMLSize_t count);

    xercesc::BinInputStream* m_stream;
    bool m_ownsStream;
    std::unique_ptr<unsigned char[]> m_buffer;
    int m_held = 0;   // deciphered bytes not delivered yet, from m_offset on
    int m_offset = 0; // where they start in m_buffer
    bool m_modePending = true;
    int8_t m_framingMode = 0;
    VxCryptor* m_cryptor;
};
