#include "app/LenticularImageWnd.h"
#include "app/MattingWindow.h"
#include "app/TesselApplication.h"
#include "app/ToolPaneAdapter.h"
#include "app/AppTools.h"
#include "depth/GraphicalObject2DTo3D.h"
#include "tools/ToolManager.h"
#include "ui/MouseTrackerMac.h"
#include "ui/UIWindow.h"
#include "ui/VxPane.h"
#include "document/DocumentClasses.h"
#include "document/ElementManager.h"
#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxCleanupManager.h"
#include "image/ImageClasses.h"
#include "imageio/ImageIOClasses.h"
#include "platform/events/VxSingleInstance.h"
#include "platform/widgets/VxApplication.h"
#include "platform/widgets/VxApplicationShell.h"
#include "serialization/ObjectFactory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The paths as the desktop gives them, made absolute against our working folder, since the
// instance they may be handed to runs elsewhere.
std::vector<std::string> AbsolutePaths(int argc, char* argv[])
{
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        std::filesystem::path path = std::filesystem::absolute(argv[i], error);
        if (!error && !path.empty())
            paths.push_back(path.lexically_normal().string());
    }
    return paths;
}

// With VX_EVENT_LOG set, the desktop's requests as they arrive, one line each: for scripts
// and tests that drive the real program from outside.
void InstallEventLog()
{
    const char* file = std::getenv("VX_EVENT_LOG");
    if (!file || !*file)
        return;
    std::string path = file;
    auto write = [path](const std::string& line) {
        std::ofstream out(path, std::ios::app);
        out << line << '\n';
    };
    TesselApplication::ms_onEventLoopStarted = [write] { write("ready"); };
    TesselApplication::ms_onOpenDocument = [write](const FileLocation& package) {
        write("open " + package.GetPosixPath());
    };
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> paths = AbsolutePaths(argc, argv);
    VxApplicationShell shell(argc, argv, "Lenticular Composer");

    // A second launch hands its files to the running instance and leaves everything of the
    // first (its scratch folders above all) alone.
    VxEvents::SingleInstance instance("lenticular-composer");
    switch (instance.Claim(paths)) {
    case VxEvents::SingleInstance::Role::kHandedOver:
        return 0;
    case VxEvents::SingleInstance::Role::kFailed:
        std::fprintf(stderr, "Another instance of the program is running but does not answer.\n");
        return 1;
    case VxEvents::SingleInstance::Role::kPrimary:
        break;
    }

    // A scratch folder left by a process that is no longer running goes first.
    FileLocation::DeleteVxTemporaryDirectory();

    VxSerialization::RegisterSerializationClasses();
    RegisterImageClasses();
    RegisterImageIOClasses();
    RegisterDocumentClasses();
    RegisterDepthClasses();
    InstallEventLog();
    TesselWindowManager::ms_docWindowFactory = [](VxDocument* document) -> DocWindow* {
        if (DocWindow* window = LenticularImageWnd::CreateForDocument(document))
            return window;
        return MattingWindow::CreateForDocument(document);
    };
    InstallToolPaneProvider();
    TesselApplication::ms_documentSettingsDialog = TesselApplication::RunDocumentSettingsDialog;
    // The tools this build has; the palette leaves out the others.
    SetAppToolRegistrar(&MakeAppTool);
    // Tools' drags follow the real mouse in the pane's window.
    ToolPaneAdapter::SetTrackerFactory(&ToolPaneAdapter::WindowTracker);

    instance.Listen([](std::vector<std::string> handed) {
        std::vector<std::wstring> files;
        for (const std::string& path : handed)
            files.push_back(VxCharConverter::PathToTString(path));
        VxWidgets::DeliverAppleEvent(VxWidgets::kAEOpenDocuments, files);
    });

    std::vector<std::wstring> files;
    // File names are bytes, not always UTF-8: the path conversion keeps every one of them.
    for (const std::string& path : paths)
        files.push_back(VxCharConverter::PathToTString(path));
    int result = TesselApplication::GetInstance()->Run(files);

    // Process-wide services (the background request thread first of all) end here, while
    // the window system still exists, rather than during static destruction.
    try {
        ElementManager::DestroyInstance();
        VxCleanupManager::GetInstance().RunRequests();
    } catch (...) {
        result = 1;
    }
    FileLocation::DeleteVxTemporaryDirectory();
    return result;
}
