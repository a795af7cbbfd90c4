// Writes the certified lens table (".vxl.xml") into the folder given on the command line.

#include "document/DocumentClasses.h"
#include "document/LensType.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "image/ImageClasses.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"

#include <cstdio>
#include <filesystem>

// Exits with 2 on a wrong argument count, 1 when the XML library does not start or a VxException
// arrives, and 0 once the table is written. Registration and XML start-up come first, so a failed
// start leaves the disk untouched.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        VxSerialization::RegisterSerializationClasses();
        RegisterImageClasses();
        RegisterDocumentClasses();
        if (InitXmlSerialization() != 0) {
            std::fprintf(stderr, "cannot start the XML library\n");
            return 1;
        }
        const std::filesystem::path folder =
            std::filesystem::absolute(std::filesystem::path(argv[1]));
        // Creates missing parent folders too, and accepts a folder that already exists.
        std::filesystem::create_directories(folder);
        // The whole file name is .vxl.xml: argument "out" run from /work gives /work/out/.vxl.xml.
        FileLocation file(VxCharConverter::StringToTString((folder / ".vxl.xml").string()));
        WriteBuiltInLensTable(file);
    } catch (VxException& e) {
        std::fprintf(stderr, "cannot write the lens table: message %d\n", e.GetMessageId());
        return 1;
    }
    return 0;
}
