#pragma once

// The stored form of a colour-profile field: the ICC data lives in a file of its own beside
// the file being read or written, and the field holds that file's name. The name comes from
// the profile's digest ("__cp__0x" and 32 hexadecimal digits, then ".icc"), so a file of
// that name can only ever hold that profile, whatever was saved into the folder before.

#include "foundation/tstring.h"
#include "serialization/Converters.h"

#include <boost/shared_ptr.hpp>

class VxColorProfile;

namespace VxSerialization {

class ColorProfileConverter : public Converter
{
public:
    explicit ColorProfileConverter(boost::shared_ptr<VxColorProfile>* value) : m_value(value) {}

    // Reads the name; when the file of that name is in the folder of the stream's file, the
    // field becomes the manager's profile for its content (no profile when the content is
    // not one). A name that is not a plain file name, or whose file is missing, leaves the
    // field as it was.
    int Read(SerializationStream& stream, const char* key, void* context, long occurrence) override;
    // Writes the name, and the profile's file when the folder does not hold it yet (written
    // beside and renamed into place).
    int Write(SerializationStream& stream, const char* key, void* context) override;

    // "__cp__0x0.icc" for no profile.
    static tstring FileNameFor(const VxColorProfile* profile);
    // A name without any folder part: not empty, not "." or "..", no "/".
    static bool IsPlainFileName(const tstring& name);

    boost::shared_ptr<VxColorProfile>* m_value;
};

} // namespace VxSerialization
