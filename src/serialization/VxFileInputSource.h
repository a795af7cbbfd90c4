#pragma once

// A local document file as the XML parser's input, read through VxFile: the file's name keeps
// its exact bytes (the parser's own file source would pass it through its code page) and only
// a regular file opens.

#include "foundation/FileLocation.h"

#include <xercesc/sax/InputSource.hpp>

class VxFileInputSource : public xercesc::InputSource
{
public:
    explicit VxFileInputSource(const FileLocation& location);

    // A new stream from the start of the file; null when the file cannot be opened.
    xercesc::BinInputStream* makeStream() const override;

    const FileLocation& GetLocation() const { return m_location; }

private:
    FileLocation m_location;
};
