/*
 * Feeds the XML parser from a VxFile: makeStream opens the stored location anew on each call and
 * wraps the open file in a stream that owns it and counts its own position.
 */
#include "serialization/VxFileInputSource.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxFile.h"

#include <xercesc/util/BinInputStream.hpp>

#include <memory>

XERCES_CPP_NAMESPACE_USE

namespace {

class VxFileBinInputStream : public BinInputStream
{
public:
    explicit VxFileBinInputStream(std::unique_ptr<VxFile> file) : m_file(std::move(file)) {}

    XMLFilePos curPos() const override { return m_position; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        const int64_t got = m_file->Read(toFill, static_cast<int64_t>(maxToRead));
        m_position += static_cast<XMLFilePos>(got);
        return static_cast<XMLSize_t>(got);
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    std::unique_ptr<VxFile> m_file;
    XMLFilePos m_position = 0;
};

} // namespace

VxFileInputSource::VxFileInputSource(const FileLocation& location) : m_location(location)
{
    // For the parser's messages only; the file is opened by its location.
    setSystemId(VxCharConverter::TStringToUTF16String(location.GetFullName()).c_str());
}

BinInputStream* VxFileInputSource::makeStream() const
{
    auto file = std::make_unique<VxFile>(m_location);
    // A file that does not open is released here by its unique_ptr; otherwise ownership moves into
    // the stream, and the caller then owns the stream.
    if (!file->Open(VxFile::kReadMode))
        return nullptr;
    return new VxFileBinInputStream(std::move(file));
}
