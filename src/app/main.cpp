#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxCleanupManager.h"
#include "foundation/VxException.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "document/DocumentClasses.h"
#include "image/ImageClasses.h"
#include "imageio/ImageIOClasses.h"
#include "imageio/QtInit.h"
#include "platform/widgets/VxApplicationShell.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"

#include <cstdio>

namespace {

// Start-up fails before any window can show an alert: the message goes to standard error.
int FailStartUp(int msgId, const ParamParser* params)
{
    std::fprintf(stderr, "%s\n",
                 VxCharConverter::TStringToString(msgAndParams2tstring(msgId, params)).c_str());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // A scratch folder left by a process that is no longer running goes first.
    FileLocation::DeleteVxTemporaryDirectory();

    VxSerialization::RegisterSerializationClasses();
    RegisterImageClasses();
    RegisterImageIOClasses();
    RegisterDocumentClasses();
    RegisterDepthClasses();

    VxApplicationShell shell(argc, argv, "Lenticular Composer");

    try {
        QtInit();
    } catch (const VxException& e) {
        return FailStartUp(e.GetMessageId(), &e.GetParams());
    }
    if (InitXmlSerialization() != 0) {
        QtClose();
        return FailStartUp(CANT_INIT_XML_LIB_ERR, nullptr);
    }

    shell.ShowMainWindow("Lenticular Composer", 1024, 720);
    int result = shell.Run();
    // Process-wide services (the background request thread first of all) end here, while
    // the application object still exists, rather than during static destruction.
    try {
        VxCleanupManager::GetInstance().RunRequests();
    } catch (...) {
        result = 1;
    }
    QtClose();
    FileLocation::DeleteVxTemporaryDirectory();
    return result;
}
