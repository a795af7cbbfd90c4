#pragma once
// The application object: start-up in its fixed order, the desktop's requests (open, open
// documents, quit), the menu bar and the commands the application itself answers, saving and
// auto-save, and shut-down.

#include "foundation/FileList.h"
#include "foundation/FileLocation.h"
#include "foundation/MacTimerHandler.h"
#include "foundation/Observer.h"
#include "foundation/VxException.h"
#include "foundation/VxGeometry.h"
#include "ui/Application.h"
#include "ui/WindowManager.h"

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppDocumentWindow;
class AppMenuWindow;
class DocWindow;
class LenticularImage;
class LenticularImageInfoWnd;
class PlayerControlsToolBarWnd;
class SplashScreenWnd;
class TimelineWnd;
class ToolBarWnd;
class ToolsPropertiesWnd;
class ToolWindow;
class ViewPointControlsToolBarWnd;
template <class T>
class TElementLink;
class UIServices;
class VxDocument;
class VxImage;
namespace VxEvents {
class MainLoopTimer;
}

// The pictures chosen for a new 2D-to-3D layer. The layer copies what it keeps, so they go
// with this whatever the layer's set-up throws.
struct PicturesFor2DTo3D
{
    PicturesFor2DTo3D() = default;
    PicturesFor2DTo3D(const PicturesFor2DTo3D&) = delete;
    PicturesFor2DTo3D& operator=(const PicturesFor2DTo3D&) = delete;
    ~PicturesFor2DTo3D();
    // Asks for them in the file dialog; false when cancelled.
    bool Choose();
    // Tells the user what of the file could not be read (the picture cut short or damaged,
    // layers of a PSD left out): the layer holds what could be. Called once it is in place.
    void TellWarnings();

    VxSize<double> resolution{0, 0};
    tstring name;
    std::vector<VxImage*> images;
    std::vector<VxRect<long>> rects;
    // What the reading left out, to be told once the layer is in place.
    std::vector<VxException> warnings;
};

class AmbrelApplication : public Application
{
public:
    // The start-up checks' view of the machine; tests replace them.
    struct StartUpServices
    {
        // Starts the picture and movie libraries; throws when they cannot start.
        std::function<void()> startMedia;
        // 0 when the XML layer started.
        std::function<int()> initXml;
        // The shared context's extension string; throws when no context can be made.
        std::function<std::string()> glExtensions;
        // The dialog service to install.
        std::function<UIServices*()> makeDialogs;
    };
    static StartUpServices& Services();
    // The OpenGL extensions start-up insists on.
    static const char* const kRequiredGLExtensions[3];

    AmbrelApplication();

    void Initialize() override;
    void Close() override;
    virtual void* GetProgressBarWindow() { return nullptr; }

    // The picture library's error handler.
    static void VxTIFFError(const char* module, const char* format, va_list args);
    // Its text: "module: " when there is a module, the message, "." and a line feed, in at
    // most 500 bytes of UTF-8 cut only between characters.
    static tstring FormatTIFFError(const char* module, const char* format, va_list args);
    static constexpr size_t kTIFFErrorBytes = 500;

private:
    bool m_mediaStarted = false;
};

class TesselWindowManager : public WindowManager
{
public:
    // Makes the window that shows a document (the document and layering windows register
    // theirs); null when the document has no window of its own.
    using DocWindowFactory = std::function<DocWindow*(VxDocument*)>;
    static DocWindowFactory ms_docWindowFactory;

    DocWindow* CreateDocWindowForDocument(VxDocument* document) override;

protected:
    // The application's own window carries the menus only while no document window does.
    void OnDocWindowsChanged() override;
};

class TesselApplication : public AmbrelApplication, public Observer
{
public:
    static constexpr uint32_t kCmdReopenDocuments = VxEvents::FourCharCode("RzCd");

    // Made by the first call; Application::GetInstance() then returns it too.
    static TesselApplication* GetInstance();
    TesselApplication();
    ~TesselApplication() override;

    void Initialize() override;
    void Close() override;
    VxEvents::OSStatus HandleAEEvents(const VxEvents::EventRef& appleEvent,
                                      const VxEvents::EventRef& reply) override;
    WindowManager* CreateAppWindowManager() override;
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;

    void CreateMainMenu();
    // Registers the tools in palette order; the ids the tools layer could not make.
    std::vector<uint32_t> CreateTools();

    bool OpenDocument(const FileLocation& package);
    // A new document of that size (inches) and number of views, its depth from its lens,
    // after the settings dialog; an empty link when the user cancelled it.
    TElementLink<LenticularImage> CreateNewDocument(const VxSize<double>& size, int views);
    // The pictures chosen in the file dialog, sorted by path; empty when cancelled.
    static FileList GetFilesFor2D();
    // Reads the picture chosen in the file dialog: one image per picture of the file (a
    // layered file gives one per layer) with its place, the resolution (72 dpi where the file
    // has none) and the file's name. Pictures wider or higher than kMaxPictureSide are scaled
    // down to it, the resolution with them. False when cancelled; the caller deletes the
    // images.
    // warnings, when given, receives what to tell the user about the parts of the file that
    // could not be read.
    static bool GetImagesFor2DTo3D(VxSize<double>* resolution, tstring* name,
                                   std::vector<VxImage*>* images, std::vector<VxRect<long>>* rects,
                                   std::vector<VxException>* warnings = nullptr);
    static constexpr double kMaxPictureSide = 8000;
    // Writes the preferences file (the list of open documents among them); the first failure
    // of a run is told to the user, later ones are not repeated. False when it failed.
    bool SavePreferences();
    // The windows that show a document, in the window manager's order.
    std::vector<AppDocumentWindow*> GetDocumentWindows() const;
    // The document the save commands work on, from the active window.
    LenticularImage* GetActiveSavedDocument() const;

    VxEvents::OSStatus AboutCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus AboutUICB(VxEvents::HICommand command);
    VxEvents::OSStatus PreferencesCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus OnlineHelpCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus OnlineHelpUICB(VxEvents::HICommand command);
    VxEvents::OSStatus NewDocumentCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus OpenCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus SaveCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus SaveAsCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus SaveAllCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ExportViewsCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus OpenUnclosedDocsCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ActiveDocumentNotSavedUICB(VxEvents::HICommand command);
    VxEvents::OSStatus DocumentActiveUICB(VxEvents::HICommand command);
    VxEvents::OSStatus DocumentsNotSavedUICB(VxEvents::HICommand command);
    VxEvents::OSStatus MattingWindowActiveUICB(VxEvents::HICommand command);
    VxEvents::OSStatus AlwaysEnabledUICB(VxEvents::HICommand command);

    // One auto-save tick (the timer calls it every ms_autoSaveTickSeconds).
    void HandleAutoSaveTimer(MacTimerHandler* timer);
    bool IsAutoSaveTimerInstalled() const;
    // Ticks counted since the last backup pass.
    int GetAutoSaveTicks() const { return m_minutesSinceLastSave; }

    // Seams for tests and the start-up benchmark: the splash's time, the auto-save tick, the
    // new-document settings dialog (true for OK), and the help page opener.
    static double ms_splashSeconds;
    static double ms_autoSaveTickSeconds;
    static std::function<bool(LenticularImage*)> ms_documentSettingsDialog;
    // The Document Settings dialog run modally on the document; true for OK. The program
    // puts it in the seam above.
    static bool RunDocumentSettingsDialog(LenticularImage* document);
    // Called once the event loop runs and the application is ready (after 'oapp').
    static std::function<void()> ms_onEventLoopStarted;
    // Each document handed to OpenDocument, before it loads (for the start-up tests).
    static std::function<void(const FileLocation&)> ms_onOpenDocument;

    // Tests put a stand-in Layers window here; unset, the real one is made.
    static std::function<std::unique_ptr<ToolWindow>()> ms_makeLayersWindow;
    // How long the pointer rests on a control before its help tag shows.
    static constexpr int kHelpTagDelayMs = 500;

    // The small window that carries the menus while no document window is open.
    AppMenuWindow* GetAppMenuWindow() const { return m_menuWindow.get(); }
    // Shows the application window when no document window is open, hides it otherwise.
    void UpdateAppMenuWindow();
    // Gives the keyboard back to the active document window, else to the application window.
    void ActivateFrontWindow();
    void StopPlay();

    // The application-wide tool windows, made at start-up and kept until Close.
    ToolsPropertiesWnd* GetPropertiesWindow() const { return m_propertiesWindow.get(); }
    TimelineWnd* GetTimelineWindow() const { return m_timelineWindow.get(); }
    ToolWindow* GetLayersWindow() const { return m_layersWindow.get(); }
    LenticularImageInfoWnd* GetInfoWindow() const { return m_infoWindow.get(); }
    ToolBarWnd* GetToolPalette() const { return m_toolPalette.get(); }
    PlayerControlsToolBarWnd* GetPlayerControls() const { return m_playerControls.get(); }
    ViewPointControlsToolBarWnd* GetViewPointControls() const { return m_viewPointControls.get(); }

private:
    void RegisterAppCommands();
    void OpenDocumentsEvent(const std::vector<std::wstring>& files);
    VxEvents::OSStatus QuitEvent();
    bool SaveDocument(LenticularImage* document, bool saveAs);
    static void PostReopenCommand();
    void CreateToolWindows();
    // In the reverse of their making, while the window manager still knows them.
    void DestroyToolWindows();

    MacTimerHandler m_autoSaveTimer;
    int m_minutesSinceLastSave = 0;
    bool m_aboutTextSet = false;
    bool m_reopenWindowShown = false;
    bool m_preferencesFailureTold = false;
    bool m_preferencesLocated = false;
    std::unique_ptr<SplashScreenWnd> m_splash;
    std::unique_ptr<ToolsPropertiesWnd> m_propertiesWindow;
    std::unique_ptr<TimelineWnd> m_timelineWindow;
    std::unique_ptr<ToolWindow> m_layersWindow;
    std::unique_ptr<LenticularImageInfoWnd> m_infoWindow;
    std::unique_ptr<ToolBarWnd> m_toolPalette;
    std::unique_ptr<PlayerControlsToolBarWnd> m_playerControls;
    std::unique_ptr<ViewPointControlsToolBarWnd> m_viewPointControls;
    std::unique_ptr<AppMenuWindow> m_menuWindow;
    std::vector<std::wstring> m_deferredOpen;
    std::unique_ptr<VxEvents::MainLoopTimer> m_deferredOpenTimer;
    static TesselApplication* ms_instance;
};
