#include "foundation/FileLocation.h"
#include "foundation/VxCleanupManager.h"
#include "foundation/VxException.h"
#include "document/DocumentClasses.h"
#include "image/ImageClasses.h"
#include "imageio/ImageIOClasses.h"
#include "serialization/ObjectFactory.h"
#include "serialization/XmlSerStream.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char* argv[])
{
    // A scratch folder left by a process that is no longer running goes first.
    FileLocation::DeleteVxTemporaryDirectory();

    VxSerialization::RegisterSerializationClasses();
    RegisterImageClasses();
    RegisterImageIOClasses();
    RegisterDocumentClasses();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lenticular Composer"));

    if (InitXmlSerialization() != 0) {
        std::fprintf(stderr, "%ls\n", loadLocalizedString(CANT_INIT_XML_LIB_ERR).c_str());
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lenticular Composer"));
    window.resize(1024, 720);
    window.show();
    int result = app.exec();
    // Process-wide services (the background request thread first of all) end here, while
    // the application object still exists, rather than during static destruction.
    try {
        VxCleanupManager::GetInstance().RunRequests();
    } catch (...) {
        result = 1;
    }
    FileLocation::DeleteVxTemporaryDirectory();
    return result;
}
