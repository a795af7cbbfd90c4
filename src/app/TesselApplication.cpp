/*
 * Runs the program from start-up to quit: service checks, menus, tool windows, commands, requests
 * from the desktop and timed backups. AmbrelApplication::Initialize sets up dialogs, media, XML
 * and OpenGL and throws when a check fails; TesselApplication::Initialize then builds the user
 * interface in an order its later steps rely on. The save commands find their document through the
 * window manager's active window, and command handlers return kNoErr even when there was nothing
 * to do. Close and the destructor take down the same parts, and either may find them already gone.
 */
#include "app/TesselApplication.h"

#include "app/AppDocumentWindow.h"
#include "app/AppMenuWindow.h"
#include "app/AppPreferencesWnd.h"
#include "app/AppTools.h"
#include "app/DocumentSettingsDlg.h"
#include "app/DocumentThumbnail.h"
#include "app/LayersListWindow.h"
#include "app/LenticularImageInfoWnd.h"
#include "app/PlayerControlsToolBarWnd.h"
#include "app/ReopenDocumentsWnd.h"
#include "app/SplashScreenWnd.h"
#include "app/TimelineWnd.h"
#include "app/ViewPointControlsToolBarWnd.h"
#include "depth/PictureHandOver.h"
#include "document/ElementManager.h"
#include "document/LenticularImage.h"
#include "foundation/ProgressDisplay.h"
#include "foundation/UIServices.h"
#include "foundation/VxExtensionList.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxCommandUI.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageFileReaderPsd.h"
#include "imageio/QtInit.h"
#include "platform/events/VxMainLoopTimer.h"
#include "platform/fs/VxResources.h"
#include "platform/widgets/VxApplication.h"
#include "platform/widgets/VxDescriptions.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxMenus.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"
#include "serialization/XmlSerStream.h"
#include "tools/ToolManager.h"
#include "tools/ToolPalette.h"
#include "tools/ToolsPropertiesWnd.h"
#include "tools/ViewTools.h"
#include "ui/NavDialog.h"
#include "ui/PlatformUtils.h"
#include "ui/ProgressBarWnd.h"
#include "ui/UIServicesMac.h"
#include "ui/UIWindow.h"

#include <GL/gl.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace VxEvents;
using VxEvents::FourCharCode;

namespace {

constexpr uint32_t kCmdAbout = FourCharCode("abou");
constexpr uint32_t kCmdPreferences = FourCharCode("pref");
constexpr uint32_t kCmdOnlineHelp = FourCharCode("olHP");
constexpr uint32_t kCmdExportViews = FourCharCode("eXvS");

// The items answered by document and layering windows: disabled unless one of them decides.
constexpr const char* kDisabledByDefault[] = {
    "undo", "redo", "clea", "eIpS", "LIst", "fL2D", "fD2L", "i23M", "i2Di", "iFpL",
    "iAnL", "tRan", "rTat", "zOom", "oPac", "zooI", "zooO", "zooF", "zooT", "cAnM",
    "bAnM", "shAS", "sHLb", "shRu", "sTAl", "dslC", "iNvS", "xPdS", "cTtS"};

// The fallback for each key stands where it is read: auto-save on, 5 minutes between backups, and
// no help service.
const wchar_t kPrefAutoSave[] = L"Pref_AutoSave";
const wchar_t kPrefAutoSaveTime[] = L"Pref_AutoSaveTime";
const wchar_t kPrefHelpService[] = L"Pref_WebServiceBase";

std::string DescriptionFile()
{
    return VxResourceFolder() + "/ui/mainNoExp.xml";
}

// A function template lets T be deduced from the arguments, so the registrations below need not
// spell out the functor type. Enable does the same for the callbacks that enable items.
template <class T>
ProcessCommandMethodFunctor<T>* Process(T* object, OSStatus (T::*method)(HICommand))
{
    return new ProcessCommandMethodFunctor<T>(object, method);
}

template <class T>
SetCommandUIMethodFunctor<T>* Enable(T* object, OSStatus (T::*method)(HICommand))
{
    return new SetCommandUIMethodFunctor<T>(object, method);
}

// The help page's address: the service's base (a setting) and the help path; empty while the
// base is not an https address.
tstring HelpPageAddress()
{
    tstring base = Preferences::GetInstance().GetFeatureValueT<tstring>(kPrefHelpService, L"");
    // The prefix has 8 characters, so a base of 8 or fewer is the bare scheme without a host and
    // counts as unset.
    if (base.rfind(L"https://", 0) != 0 || base.size() <= 8)
        return tstring();
    // Trailing slashes go because the help path brings its own; a base that ends in two slashes
    // loses both.
    while (!base.empty() && base.back() == L'/')
        base.pop_back();
    return base + L"/ambrel_api/?software=carnelian&id=help";
}

// An undo group left open (a tool in the middle of its edit) makes the document's state
// unfit for a backup, as a dialog does.
bool AnyUndoGroupOpen(const std::vector<AppDocumentWindow*>& windows)
{
    for (AppDocumentWindow* window : windows)
        if (LenticularImage* document = window->GetSavedDocument())
            if (document->GetActionStack().GetOpenMarkCount() > 0)
                return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AmbrelApplication

const char* const AmbrelApplication::kRequiredGLExtensions[3] = {
    "GL_ARB_multitexture", "GL_ARB_texture_env_combine", "GL_ARB_vertex_buffer_object"};

// The table is built on the first call and handed out by reference, so an entry replaced before
// Initialize runs is the one Initialize uses.
AmbrelApplication::StartUpServices& AmbrelApplication::Services()
{
    static StartUpServices s_services{[] { QtInit(); }, [] { return InitXmlSerialization(); },
                                      [] {
                                          // glGetString needs a current context and returns null
                                          // without one. Null becomes an empty list, which then
                                          // fails the extension check in Initialize.
                                          VxSharedOpenGLContext::GetInstance()->SetCurrent();
                                          const auto* text = reinterpret_cast<const char*>(
                                              glGetString(GL_EXTENSIONS));
                                          return std::string(text ? text : "");
                                      },
                                      []() -> UIServices* { return new UIServicesMac; }};
    return s_services;
}

AmbrelApplication::AmbrelApplication()
{
    VxException::m_defaultShowFunc = &UIServices::ShowException;
}

void AmbrelApplication::Initialize()
{
    Application::Initialize();

    // A null handler silences libtiff's warnings; its errors go to VxTIFFError, which shows them
    // in a dialog.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(&AmbrelApplication::VxTIFFError);

    // Has to come before the display check, which reports through UIServices, as the TIFF error
    // handler does.
    UIServices::SetUIServices(Services().makeDialogs());

    // 24 bits per pixel is what desktops (and virtual X servers) report for full colour.
    if (VxWidgets::GetMainScreenFacts().depth < 24) {
        // The user learns the reason from this dialog; the exception that follows carries just
        // USER_CANCELED_ERR and ends the start-up.
        UIServices::OKDlg(INVALID_DISPLAY_SETTINGS_ERR, INVALID_DISPLAY_SETTINGS_SUB_MSG, nullptr,
                          nullptr);
        throw ErrorException(L"AmbrelApplication::Initialize", USER_CANCELED_ERR);
    }

    Services().startMedia();
    // Set only once startMedia has returned, so a start-up that stopped at the display check does
    // not make Close call QtClose.
    m_mediaStarted = true;

    if (Services().initXml() != 0)
        throw ErrorException(L"AmbrelApplication::Initialize", CANT_INIT_XML_LIB_ERR);

    // Each required name has to occur in the list, so an empty list fails at the first one.
    std::string extensions = Services().glExtensions();
    for (const char* required : kRequiredGLExtensions)
        if (extensions.find(required) == std::string::npos)
            throw ErrorException(L"AmbrelApplication::Initialize", OPENGL_EXTENSION_ERR);
}

// Clearing the flag keeps a second Close from shutting the media library down twice.
void AmbrelApplication::Close()
{
    Application::Close();
    if (m_mediaStarted) {
        QtClose();
        m_mediaStarted = false;
    }
}

// Builds "module: message.\n", without the prefix when the module is null or empty, and cuts the
// result to kTIFFErrorBytes. The message is formatted twice: once without a buffer to learn its
// length, then into a string of that size.
tstring AmbrelApplication::FormatTIFFError(const char* module, const char* format, va_list args)
{
    std::string text;
    if (module && *module)
        text = std::string(module) + ": ";
    // Formatted well past the limit first, so the cut below sees whole characters.
    va_list copy;
    // vsnprintf uses up the va_list it is given, so each of the two passes works on its own copy.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format ? format : "", copy);
    va_end(copy);
    if (length > 0) {
        // Caps the memory a very long message can take. The string has one byte more for the
        // terminator vsnprintf writes, and the resize below drops it again.
        length = std::min(length, int(4 * kTIFFErrorBytes));
        std::string message(size_t(length) + 1, '\0');
        va_copy(copy, args);
        std::vsnprintf(message.data(), message.size(), format ? format : "", copy);
        va_end(copy);
        message.resize(size_t(length));
        text += message;
    }
    text += ".\n";
    if (text.size() > kTIFFErrorBytes) {
        // Cut before the lead byte of a character the limit would split.
        size_t cut = kTIFFErrorBytes;
        // A byte of the form 10xxxxxx continues a UTF-8 character. If the limit falls on the third
        // byte of a three-byte character, the loop steps back two bytes to its lead byte and the
        // resize drops the whole character. The text is longer than the limit here, so text[cut]
        // exists.
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return VxCharConverter::StringToTString(text);
}

void AmbrelApplication::VxTIFFError(const char* module, const char* format, va_list args)
{
    UIServices::OKDlg(FormatTIFFError(module, format, args), L" ");
}

// ---------------------------------------------------------------------------------------------
// TesselWindowManager

TesselWindowManager::DocWindowFactory TesselWindowManager::ms_docWindowFactory;

// Returns null without a document, a factory or a window from the factory. The window is built
// before it gets its document, and the title comes last because it depends on that document.
DocWindow* TesselWindowManager::CreateDocWindowForDocument(VxDocument* document)
{
    if (!document || !ms_docWindowFactory)
        return nullptr;
    DocWindow* window = ms_docWindowFactory(document);
    if (!window)
        return nullptr;
    window->Create();
    window->SetDocument(document);
    window->UpdateWindowTitle();
    return window;
}

// The application may be of another kind or not exist yet; the cast then gives null and nothing
// happens.
void TesselWindowManager::OnDocWindowsChanged()
{
    if (auto* app = dynamic_cast<TesselApplication*>(Application::GetInstance()))
        app->UpdateAppMenuWindow();
}

// ---------------------------------------------------------------------------------------------
// TesselApplication

TesselApplication* TesselApplication::ms_instance = nullptr;
double TesselApplication::ms_splashSeconds = 3.0;
// HandleAutoSaveTimer counts ticks and compares them with a setting in minutes, so the two agree
// only while a tick lasts 60 seconds.
double TesselApplication::ms_autoSaveTickSeconds = 60.0;
// Hooks that may stay empty. Without this one new documents skip the settings dialog, the next two
// are then simply not called, and an empty ms_makeLayersWindow makes CreateToolWindows use
// LayersListWindow.
std::function<bool(LenticularImage*)> TesselApplication::ms_documentSettingsDialog;
std::function<void()> TesselApplication::ms_onEventLoopStarted;
std::function<void(const FileLocation&)> TesselApplication::ms_onOpenDocument;
std::function<std::unique_ptr<ToolWindow>()> TesselApplication::ms_makeLayersWindow;

// Creates the application on first use. The constructor sets ms_instance too, so an object made
// elsewhere is also found here.
TesselApplication* TesselApplication::GetInstance()
{
    if (!ms_instance)
        ms_instance = new TesselApplication;
    return ms_instance;
}

TesselApplication::TesselApplication()
    : m_autoSaveTimer(new HandleTimerMethodFunctor<TesselApplication>(
          this, &TesselApplication::HandleAutoSaveTimer))
{
    // Set first, so that a call to GetInstance during the rest of the constructor finds this
    // object instead of making another.
    ms_instance = this;
    g_stringsFile = L"TesselStrings";
    VxException::ms_appName = L"Ambrel Carnelian";
    VxException::ms_companyName = L"Ambrel Software";
    // From here a change to the preferences reaches ObservableUpdated, which switches the
    // auto-save timer.
    AddObserverToObservable(&Preferences::GetInstance());
}

// Repeats the steps of Close for an application that was not closed; after Close the pointers are
// null and the resets do nothing. Observing stops and the timer goes first, since both call back
// into this object.
TesselApplication::~TesselApplication()
{
    RemoveObserverFromObservable(&Preferences::GetInstance());
    m_autoSaveTimer.RemoveTimer();
    m_menuWindow.reset();
    DestroyToolWindows();
    m_splash.reset();
    if (ms_instance == this)
        ms_instance = nullptr;
}

WindowManager* TesselApplication::CreateAppWindowManager()
{
    return new TesselWindowManager;
}

void TesselApplication::Initialize()
{
    AmbrelApplication::Initialize();
    CreateMainMenu();
    VxWidgets::SetHelpTagDelay(kHelpTagDelayMs);

    m_splash = std::make_unique<SplashScreenWnd>();
    m_splash->Create();
    // With zero or more seconds this returns when the time is up, so the remaining start-up waits
    // for it.
    m_splash->RunSplash(ms_splashSeconds);

    Preferences& preferences = Preferences::GetInstance();
    preferences.m_fileLocation = Preferences::GetDefaultLocation();
    // From here on Close writes the preferences back.
    m_preferencesLocated = true;
    // A missing file is normal and gets no message; only one that exists but cannot be read is
    // reported.
    if (!preferences.Load() && preferences.m_fileLocation.IsExisting())
        UIServices::OKDlg(L"The preferences could not be read; the defaults are used.", L" ");
    // Called by hand so that the auto-save timer follows the loaded settings, or the defaults,
    // without waiting for the first change.
    ObservableUpdated(&preferences, nullptr);

    auto progress = std::make_shared<ProgressBarWnd>();
    progress->Create();
    ProgressDisplay::ms_curDisplay = progress;

    CreateToolWindows();
    RegisterAppCommands();
    GetWindowManager()->AdjustToolWindows();

    // With no document window the menus still need a window to live in.
    m_menuWindow = std::make_unique<AppMenuWindow>();
    m_menuWindow->Create();
    UpdateAppMenuWindow();

    PostReopenCommand();
}

void TesselApplication::CreateToolWindows()
{
    m_propertiesWindow = std::make_unique<ToolsPropertiesWnd>();
    m_propertiesWindow->Create();
    m_toolPalette = std::make_unique<ToolBarWnd>();
    m_playerControls = std::make_unique<PlayerControlsToolBarWnd>();
    // The manager has to know the panel container before CreateTools registers the tools, whose
    // panels live in it.
    ToolManager::GetInstance()->SetPropertiesPanel(m_propertiesWindow->GetPanelContainer());

    CreateTools();

    // The palette lays its buttons out for the tools registered so far.
    m_toolPalette->Create();
    m_playerControls->Create();

    // Works only after CreateTools. If the tool is not registered or is of another type, the
    // result is null and is passed on as it is.
    auto* arcBall = dynamic_cast<ArcBallTool*>(
        ToolManager::GetInstance()->GetTool(VxEvents::FourCharCode("aRcb")));
    m_viewPointControls = std::make_unique<ViewPointControlsToolBarWnd>(arcBall);
    m_viewPointControls->Create();

    m_timelineWindow = std::make_unique<TimelineWnd>();
    m_timelineWindow->Create();
    m_layersWindow =
        ms_makeLayersWindow ? ms_makeLayersWindow() : std::make_unique<LayersListWindow>();
    // The hook may return null; the program then runs without a layers window.
    if (m_layersWindow)
        m_layersWindow->Create();
    m_infoWindow = std::make_unique<LenticularImageInfoWnd>();
    m_infoWindow->Create();
}

// Shutdown runs only while one of the two windows exists, so the destructor's call after Close
// does not repeat it.
void TesselApplication::DestroyToolWindows()
{
    // The tools' panels live in the Properties window and the palette's buttons command the
    // tools: the tools go first.
    if (m_propertiesWindow || m_toolPalette)
        ToolManager::Shutdown();
    m_viewPointControls.reset();
    m_playerControls.reset();
    m_toolPalette.reset();
    m_infoWindow.reset();
    m_layersWindow.reset();
    m_timelineWindow.reset();
    m_propertiesWindow.reset();
}

// Keeps the menu window visible exactly while there are no document windows. It is shown and
// activated only if it was hidden, so repeated calls do not take the focus again.
void TesselApplication::UpdateAppMenuWindow()
{
    WindowManager* manager = GetWindowManager();
    if (!m_menuWindow || !manager)
        return;
    if (manager->GetDocWindowIterator() != manager->GetDocWindowIteratorEnd()) {
        m_menuWindow->Hide();
    } else if (!m_menuWindow->isVisible()) {
        // Keys go to the window that carries the menus; where no window manager hands it the
        // focus (a bare X server, a kiosk session), nothing else would.
        m_menuWindow->Show();
        m_menuWindow->Activate();
    }
}

// Gives the keyboard back after a modal window: to the active document window if there is one,
// otherwise to the menu window while it is visible.
void TesselApplication::ActivateFrontWindow()
{
    WindowManager* manager = GetWindowManager();
    if (DocWindow* window = manager ? manager->GetActiveDocWindow() : nullptr)
        window->Activate();
    else if (m_menuWindow && m_menuWindow->isVisible())
        m_menuWindow->Activate();
}

void TesselApplication::StopPlay()
{
    if (m_playerControls)
        m_playerControls->StopPlay();
}

void TesselApplication::Close()
{
    // The timer goes first, so no backup starts while windows and tools are being taken down.
    m_autoSaveTimer.RemoveTimer();
    // A start-up that ended before the preferences were found has nothing to write back.
    if (m_preferencesLocated)
        SavePreferences();
    m_menuWindow.reset();
    DestroyToolWindows();
    ProgressDisplay::ms_curDisplay.reset();
    AmbrelApplication::Close();
}

void TesselApplication::CreateMainMenu()
{
    const std::string file = DescriptionFile();
    // The bar's own submenus first, so its items find them.
    for (const wchar_t* name : {L"InsertLayerMenu", L"EffectsMenu"})
        VxWidgets::LoadMenuDescription(file, name);
    // Without a menu bar there is nothing to add to or disable, so the rest is skipped.
    if (VxWidgets::LoadMenuBarDescription(file, L"MenuBar") != 0)
        return;
    for (const wchar_t* name : {L"KeyAcceleratorMenu", L"UnitsTypesMenu", L"ColorModeMenu"})
        VxWidgets::LoadMenuDescription(file, name);

    auto& bar = VxWidgets::MenuBar::Instance();
    // The help item goes first in our Help menu, the one with About.
    uint16_t aboutIndex = 0;
    if (VxWidgets::Menu* help = bar.FindMenuWithCommand(kCmdAbout, &aboutIndex)) {
        // Inserted only if the menu does not have the command already, so the item cannot appear
        // twice.
        if (!help->FindItemWithCommand(kCmdOnlineHelp)) {
            VxWidgets::MenuItemSpec item;
            item.text = msgAndParams2tstring(ONLINE_HELP_STR, nullptr);
            item.command = kCmdOnlineHelp;
            item.key = L'?';
            help->InsertItem(0, item);
        }
    }
    for (const char* code : kDisabledByDefault) {
        // Packs the four characters with the first in the highest byte: "undo" becomes 0x756E646F.
        // The casts to uint8_t keep a character above 0x7F from being sign-extended into the other
        // bytes.
        uint32_t command = (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
        uint16_t index = 0;
        // Marks the item so that its default state is disabled. A code that is not in the menu bar
        // is passed over.
        if (VxWidgets::Menu* menu = bar.FindMenuWithCommand(command, &index))
            menu->SetItemProperty(index, kVxPropertyCreator, kVxDefaultUIProperty, 0);
    }
}

// Offers each entry of g_appTools to the registrar and returns the ids it did not accept. With no
// registrar set, that is the whole table.
std::vector<uint32_t> TesselApplication::CreateTools()
{
    std::vector<uint32_t> missing;
    const AppToolRegistrar& registrar = GetAppToolRegistrar();
    for (const AppToolEntry& tool : g_appTools)
        if (!registrar || !registrar(tool))
            missing.push_back(tool.id);
    return missing;
}

// Ties each command code to a handler and to a callback that enables its item. A null handler
// means that only the enabling is decided here; a null callback means that this class sets no rule
// for the item.
void TesselApplication::RegisterAppCommands()
{
    RegisterCommand(kCmdAbout, Process(this, &TesselApplication::AboutCmdCB),
                    Enable(this, &TesselApplication::AboutUICB));
    RegisterCommand(kCmdPreferences, Process(this, &TesselApplication::PreferencesCmdCB), nullptr);
    RegisterCommand(kCmdOnlineHelp, Process(this, &TesselApplication::OnlineHelpCmdCB),
                    Enable(this, &TesselApplication::OnlineHelpUICB));
    // The five codes share one handler, which tells them apart by commandID. FourCharCode takes an
    // array of five characters, so the pointer is cast back to one; a code in this list must
    // therefore have exactly four characters and its terminator.
    for (const char* code : {"new ", "n2T3", "fLip", "aNim", "nl3D"})
        RegisterCommand(FourCharCode(*reinterpret_cast<const char(*)[5]>(code)),
                        Process(this, &TesselApplication::NewDocumentCmdCB),
                        Enable(this, &TesselApplication::AlwaysEnabledUICB));
    RegisterCommand(FourCharCode("open"), Process(this, &TesselApplication::OpenCmdCB), nullptr);
    RegisterCommand(FourCharCode("save"), Process(this, &TesselApplication::SaveCmdCB),
                    Enable(this, &TesselApplication::ActiveDocumentNotSavedUICB));
    RegisterCommand(FourCharCode("svas"), Process(this, &TesselApplication::SaveAsCmdCB),
                    Enable(this, &TesselApplication::DocumentActiveUICB));
    RegisterCommand(FourCharCode("svAl"), Process(this, &TesselApplication::SaveAllCmdCB),
                    Enable(this, &TesselApplication::DocumentsNotSavedUICB));
    RegisterCommand(kCmdExportViews, Process(this, &TesselApplication::ExportViewsCmdCB),
                    Enable(this, &TesselApplication::DocumentActiveUICB));
    for (const char* code : {"dIPa", "dIPg", "dIPe", "dIPl", "dIPr", "dIPs", "dSMf"})
        RegisterCommand(FourCharCode(*reinterpret_cast<const char(*)[5]>(code)), nullptr,
                        Enable(this, &TesselApplication::MattingWindowActiveUICB));
    RegisterCommand(kCmdReopenDocuments, Process(this, &TesselApplication::OpenUnclosedDocsCmdCB),
                    nullptr);
    RegisterCommand(FourCharCode("eIpS"), nullptr,
                    Enable(this, &TesselApplication::DocumentActiveUICB));
}

void TesselApplication::PostReopenCommand()
{
    // Posted rather than called, so the window opens from the event loop. The command is posted at
    // start-up, at the open-application event and after opening files; OpenUnclosedDocsCmdCB lets
    // only the first one through.
    VxEvents::PostEvent(CreateCommandEvent(kCmdReopenDocuments));
}

// ----- the desktop's requests

OSStatus TesselApplication::HandleAEEvents(const EventRef& appleEvent, const EventRef&)
{
    if (!appleEvent)
        return -1700;
    if (appleEvent->GetClass() != VxWidgets::kCoreEventClass)
        return VxWidgets::kAEEventNotHandledErr;
    switch (appleEvent->GetKind()) {
    case VxWidgets::kAEOpenApplication:
        PostReopenCommand();
        if (ms_onEventLoopStarted)
            ms_onEventLoopStarted();
        return kNoErr;
    case VxWidgets::kAEOpenDocuments: {
        std::vector<std::wstring> files;
        // If the event carries no list, files stays empty and OpenDocumentsEvent returns without
        // doing anything.
        appleEvent->GetParameter(kParamDirectObject, VxWidgets::kTypeFileList, files);
        OpenDocumentsEvent(files);
        return kNoErr;
    }
    case VxWidgets::kAEQuitApplication:
        // The result tells the caller whether the quit goes on, so it is passed through unchanged.
        return QuitEvent();
    default:
        return VxWidgets::kAEEventNotHandledErr;
    }
}

void TesselApplication::OpenDocumentsEvent(const std::vector<std::wstring>& files)
{
    if (files.empty())
        return;
    // A dialog is up: the request waits for it instead of being lost (a second launch has
    // already been told that its files were taken).
    if (MacEventHandler::IsModalLoopRunning()) {
        m_deferredOpen = files;
        if (!m_deferredOpenTimer)
            m_deferredOpenTimer = std::make_unique<VxEvents::MainLoopTimer>([this] {
                // Looks again every 0.1 seconds until no modal loop runs.
                if (MacEventHandler::IsModalLoopRunning() || m_deferredOpen.empty())
                    return;
                // The timer is removed and the waiting list emptied before the call, because
                // OpenDocumentsEvent may have to defer again and would then set both anew.
                m_deferredOpenTimer->Remove();
                std::vector<std::wstring> deferred;
                deferred.swap(m_deferredOpen);
                MacEventHandler::CallShowingExceptions([&] { OpenDocumentsEvent(deferred); });
            });
        m_deferredOpenTimer->Install(0.1, 0.1);
        return;
    }
    try {
        OpenDocument(FileLocation(files.front()));
    } catch (VxException& e) {
        // The failure is shown and ends here, so the offer to reopen documents is still posted.
        VxException::ShowException(e);
    }
    PostReopenCommand();
}

// If a window refuses to close, the result is kNoErr: the request counts as handled and the
// program goes on. Only when all windows agreed is the event returned as not handled, which leaves
// the quit itself to the caller.
OSStatus TesselApplication::QuitEvent()
{
    if (m_menuWindow && m_menuWindow->isVisible())
        m_menuWindow->Activate();
    // Every window is asked (and may save) before any is torn down, so a cancel at a later
    // window leaves all of them as they were.
    std::vector<AppDocumentWindow*> windows = GetDocumentWindows();
    for (AppDocumentWindow* window : windows)
        if (!window->AskToClose())
            return kNoErr;
    // The vector is a copy of the manager's list, so windows that leave that list while closing do
    // not disturb this loop.
    for (AppDocumentWindow* window : windows)
        window->FinishClose();
    return VxWidgets::kAEEventNotHandledErr;
}

// Returns a fresh list in the manager's order, without document windows of other classes. Layering
// windows are included, so callers that want each document once test IsLayeringWindow.
std::vector<AppDocumentWindow*> TesselApplication::GetDocumentWindows() const
{
    std::vector<AppDocumentWindow*> windows;
    WindowManager* manager = GetWindowManager();
    if (!manager)
        return windows;
    for (auto it = manager->GetDocWindowIterator(); it != manager->GetDocWindowIteratorEnd(); ++it)
        if (auto* window = dynamic_cast<AppDocumentWindow*>(*it))
            windows.push_back(window);
    return windows;
}

// Null when there is no manager, no active window or an active window of another class. The save
// commands and the enabling callbacks take null to mean that there is nothing to act on.
LenticularImage* TesselApplication::GetActiveSavedDocument() const
{
    WindowManager* manager = GetWindowManager();
    if (!manager)
        return nullptr;
    auto* window = dynamic_cast<AppDocumentWindow*>(manager->GetActiveDocWindow());
    return window ? window->GetSavedDocument() : nullptr;
}

// A failure is told once per run; later ones only return false, so a folder that cannot be written
// does not bring up a dialog at each save.
bool TesselApplication::SavePreferences()
{
    if (Preferences::GetInstance().Save())
        return true;
    if (!m_preferencesFailureTold) {
        m_preferencesFailureTold = true;
        UIServices::OKDlg(L"The preferences could not be written; the list of open documents "
                          L"used after a crash may be out of date.",
                          L" ");
    }
    return false;
}

// Returns true only if the document was newly opened. False means either that it was open already
// and has been made active, or that it could not be loaded.
bool TesselApplication::OpenDocument(const FileLocation& package)
{
    if (ms_onOpenDocument)
        ms_onOpenDocument(package);
    // Canonical locations let two spellings of the same path compare equal, so a package is not
    // opened a second time beside itself.
    const FileLocation wanted = package.GetCanonical();
    for (AppDocumentWindow* window : GetDocumentWindows()) {
        LenticularImage* document = window->GetSavedDocument();
        if (document && !window->IsLayeringWindow() &&
            document->GetPackage().GetCanonical() == wanted) {
            GetWindowManager()->SetActiveDocument(document);
            return false;
        }
    }
    TElementLink<LenticularImage> link(package);
    LenticularImage* document = link.LinkTyped(true);
    if (!document)
        return false;
    // Starts with the first object selected; an empty document has none to select.
    if (document->GetNumberOfGraphicalObjects() > 0)
        document->AddToSelection(document->GetGraphicalObject(0));
    GetWindowManager()->SetActiveDocument(document);
    return true;
}

// ----- commands

OSStatus TesselApplication::AboutCmdCB(HICommand)
{
    SplashScreenWnd about;
    about.Create();
    // A negative time keeps the window up until the first click or key, and the call returns only
    // then, so a local object is enough.
    about.RunSplash(-1);
    // The closed window's focus goes back where the user was, so the keyboard still works.
    ActivateFrontWindow();
    return kNoErr;
}

OSStatus TesselApplication::AboutUICB(HICommand command)
{
    // The program's name is put into the item's text on the first call; later calls only enable
    // the item.
    if (!m_aboutTextSet) {
        m_aboutTextSet = true;
        if (auto* menu = dynamic_cast<VxWidgets::Menu*>(command.menu)) {
            ParamParser params;
            params.AddVar(L"APPNAME", L"Ambrel Carnelian");
            menu->SetItemText(command.menuItemIndex,
                              msgAndParams2tstring(ABOUT_APPLICATION_STR, &params));
        }
    }
    SetCommandEnabled(command, true);
    return kNoErr;
}

OSStatus TesselApplication::PreferencesCmdCB(HICommand)
{
    AppPreferencesWnd dialog;
    dialog.Create();
    dialog.Show();
    // Its keys (Escape, Return, typing the minutes) need the keyboard, wherever it was.
    dialog.Activate();
    dialog.RunWindowModalLoop();
    ActivateFrontWindow();
    return kNoErr;
}

OSStatus TesselApplication::OnlineHelpCmdCB(HICommand)
{
    tstring address = HelpPageAddress();
    if (!address.empty())
        OpenURL(address);
    return kNoErr;
}

OSStatus TesselApplication::OnlineHelpUICB(HICommand command)
{
    // Asks the same function as the command, so the item is enabled exactly when there is an
    // address to open.
    SetCommandEnabled(command, !HelpPageAddress().empty());
    return kNoErr;
}

// Blocks until the dialog closes and returns false if it was cancelled. It has the signature of
// ms_documentSettingsDialog, where false makes CreateNewDocument drop the document.
bool TesselApplication::RunDocumentSettingsDialog(LenticularImage* document)
{
    LenticularImageSettingsWnd dialog;
    dialog.Create();
    dialog.SetDocument(document);
    dialog.Show();
    // Its fields take typing at once, wherever the keyboard was.
    dialog.Activate();
    dialog.RunWindowModalLoop();
    if (TesselApplication* app = GetInstance())
        app->ActivateFrontWindow();
    return !dialog.WasCancelled();
}

// Returns a link to a new document, or an empty link if the settings dialog was cancelled, so
// callers check Get() before using it.
TElementLink<LenticularImage> TesselApplication::CreateNewDocument(const VxSize<double>& size,
                                                                   int views)
{
    auto* document = new LenticularImage;
    TElementLink<LenticularImage> link(document, nullptr);
    document->SetNeedsSave(false);
    // The depth is still 0 here: the width and height have to be set before the viewing distance,
    // which is taken from the current size. The depth follows in the second SetDimensions, as
    // twice what the lens's recommended parallax for this width converts to.
    document->SetDimensions(size.width, size.height, 0);
    document->SetViewingDistanceByCurSize();
    document->SetNumberOfViews(views);
    double parallax = document->m_settings.GetLens().CalcSpecificRecommendedParallax(size.width);
    document->SetDimensions(size.width, size.height,
                            2 * document->TotalParallaxToTotalDepth(parallax));
    if (ms_documentSettingsDialog && !ms_documentSettingsDialog(document))
        link.UnLink();
    return link;
}

// An empty list means that the dialog was cancelled; it goes to the layer functions like any other
// list.
FileList TesselApplication::GetFilesFor2D()
{
    NavDialog dialog(1002, nullptr);
    dialog.SetTypesAndExtensions(IMPORT_SOURCE_FOR_FLIP_EXTENSIONS, 0);
    dialog.DoModal(NavDialog::GET_FILES, 0, 0, nullptr, nullptr, nullptr);
    if (dialog.GetResult() != NavDialog::kNavUserActionOpen)
        return FileList();
    return FileList(dialog.GetChosenPaths(), true);
}

// The images belong to this object, so they are also freed when reading stops with an exception
// after some of them were stored.
PicturesFor2DTo3D::~PicturesFor2DTo3D()
{
    for (VxImage* image : images)
        delete image;
}

bool PicturesFor2DTo3D::Choose()
{
    return TesselApplication::GetImagesFor2DTo3D(&resolution, &name, &images, &rects, &warnings);
}

// Kept apart from Choose so that the messages appear only after the layer has been made, and not
// for pictures that were given up.
void PicturesFor2DTo3D::TellWarnings()
{
    for (VxException& warning : warnings)
        VxException::ShowException(warning);
}

// Reads all images of the chosen file, with one rectangle for each, at a common scale. It returns
// false if no file was chosen, before writing to any of the results.
bool TesselApplication::GetImagesFor2DTo3D(VxSize<double>* resolution, tstring* name,
                                           std::vector<VxImage*>* images,
                                           std::vector<VxRect<long>>* rects,
                                           std::vector<VxException>* warnings)
{
    NavDialog dialog(1003, nullptr);
    dialog.SetTypesAndExtensions(IMPORT_SOURCE_FOR_FLIP_EXTENSIONS, 0);
    dialog.DoModal(NavDialog::GET_FILE, 0, 0, nullptr, nullptr, nullptr);
    if (dialog.GetResult() != NavDialog::kNavUserActionOpen || dialog.GetChosenPaths().empty())
        return false;
    const FileLocation file(dialog.GetChosenPaths().front());
    *name = file.GetName(true);

    std::unique_ptr<ImageFileReader> reader(
        ImageFileReader::CreateBestReader(SeqReaderCreationOptions(), file, 0));
    const VxRect<long> frame = reader->GetImageRect();
    const double width = double(frame.right - frame.left);
    const double height = double(frame.bottom - frame.top);
    *resolution = reader->GetResolution();
    // A file without a resolution gets 72, so that a printed size can be worked out without
    // dividing by zero.
    if (resolution->width == 0)
        resolution->width = 72;
    if (resolution->height == 0)
        resolution->height = 72;
    // Larger pictures are read smaller; the resolution follows so the printed size stays.
    double scale = 1;
    // The longer side decides. A square picture fails the first test and is handled by the second,
    // and a wide one within the limit passes both unscaled.
    if (width > height && width > kMaxPictureSide)
        scale = kMaxPictureSide / width;
    else if (height > kMaxPictureSide)
        scale = kMaxPictureSide / height;
    if (scale != 1) {
        // A picture twice as wide as the limit gets the scale 0.5. At 300 pixels per inch, 3000
        // pixels are 10 inches; 1500 pixels at 150 are still 10.
        resolution->width *= scale;
        resolution->height *= scale;
    }
    bool damaged = false;
    for (int i = 0; i < reader->GetNumberOfImages(); ++i) {
        // Selects the image that the read and the rectangle below refer to. Images and rectangles
        // are appended together, so the same index in both vectors means the same image.
        reader->SetImageNum(i);
        images->push_back(reader->AllocateAndReadVxImage(0, scale, scale, 0, 0, 4));
        // Collected over all images, so a file with several damaged ones gives a single warning.
        damaged = damaged || reader->WasLastFrameDamaged();
        const VxRect<long>& r = reader->GetImageRect();
        // Each edge is rounded by itself, so rectangles that shared an edge still share it. At a
        // scale of 0.5, edges 3 and 10 become 2 and 5.
        rects->push_back(VxRect<long>(
            std::lround(double(r.left) * scale), std::lround(double(r.top) * scale),
            std::lround(double(r.right) * scale), std::lround(double(r.bottom) * scale)));
    }
    if (!warnings)
        return true;
    if (damaged)
        warnings->emplace_back(PICTURE_DAMAGED_MSG, FileParams(file), VxException::kWarning,
                               VX_LOC);
    // The cast is null for files of other formats, which have no left-out layers to report.
    const auto* psd = dynamic_cast<const ImageFileReaderPsd*>(reader.get());
    if (psd && !psd->GetLeftOutLayers().empty())
        warnings->push_back(psd->LeftOutLayersWarning());
    return true;
}

OSStatus TesselApplication::NewDocumentCmdCB(HICommand command)
{
    const uint32_t code = command.commandID;
    // The link holds the document while its layers are added. Each exit after a cancelled choice
    // unlinks it first, so no half-made document stays behind. A "fLip" document starts with 2
    // views, the others with 10.
    TElementLink<LenticularImage> link =
        CreateNewDocument(VxSize<double>(8.27, 11.69), code == FourCharCode("fLip") ? 2 : 10);
    LenticularImage* document = link.Get();
    if (!document)
        return kNoErr;

    bool layerAdded = false;
    // "new " matches neither branch and so gives a document without layers.
    if (code == FourCharCode("fLip") || code == FourCharCode("aNim") ||
        code == FourCharCode("nl3D")) {
        const FileList files = GetFilesFor2D();
        const bool added = code == FourCharCode("fLip") ? document->AddFlipLayer(files)
                                                        : document->Add2DLayers(files);
        if (!added) {
            link.UnLink();
            return kNoErr;
        }
    } else if (code == FourCharCode("n2T3")) {
        PicturesFor2DTo3D pictures;
        if (!pictures.Choose()) {
            link.UnLink();
            return kNoErr;
        }
        // The pictures were read for the layer alone: it may keep the first rather than copy it.
        const PictureHandOver handOver(pictures.images.empty() ? nullptr : pictures.images.front());
        layerAdded = document->Add2DTo3DLayer(pictures.images, pictures.rects, pictures.resolution,
                                              pictures.name) != nullptr;
        // The warnings concern pictures that are now in the document, so they are told only if the
        // layer was made.
        if (layerAdded)
            pictures.TellWarnings();
    }

    GetWindowManager()->SetActiveDocument(document);
    DocWindow* window = GetWindowManager()->GetActiveDocWindow();
    if (window)
        window->UpdateWindowTitle();
    // The layering window works on the new layer, so it opens only after the document has its own
    // window and only if the layer exists.
    if (layerAdded)
        if (auto* appWindow = dynamic_cast<AppDocumentWindow*>(window))
            appWindow->OpenLayeringWindow();
    return kNoErr;
}

OSStatus TesselApplication::OpenCmdCB(HICommand)
{
    // The second entry, with its null pointers, ends the list.
    static const PopupTypeAndExtensions kTypes[] = {{-1, nullptr, LENTICULAR_DOC_EXTENSION_STRS},
                                                    {0, nullptr, nullptr}};
    NavDialog dialog(1001, nullptr);
    dialog.SetTypesAndExtensions(kTypes, 0);
    dialog.DoModal(NavDialog::GET_FILE, 0, 0, nullptr, nullptr, nullptr);
    if (dialog.GetResult() == NavDialog::kNavUserActionOpen && !dialog.GetChosenPaths().empty())
        OpenDocument(FileLocation(dialog.GetChosenPaths().front()));
    return kNoErr;
}

// Returns false only when SelectFileAndSave does, for Save As or a document that still lives in a
// temporary location. Otherwise the document is written to its own package.
bool TesselApplication::SaveDocument(LenticularImage* document, bool saveAs)
{
    // Attached before either way of saving, so the picture is part of what gets written.
    DocumentThumbnail::Attach(*document);
    if (saveAs || document->IsInTemporaryLocation())
        return document->SelectFileAndSave(1001, nullptr);
    ElementManager::GetInstance()->SaveElement(*document, false);
    return true;
}

OSStatus TesselApplication::SaveCmdCB(HICommand)
{
    LenticularImage* document = GetActiveSavedDocument();
    if (!document || !document->GetNeedsSave())
        return kNoErr;
    // The windows are notified only after a save that went through; a cancelled file dialog
    // changes nothing.
    if (SaveDocument(document, false))
        GetWindowManager()->NotifyDocumentChanged(nullptr);
    return kNoErr;
}

OSStatus TesselApplication::SaveAsCmdCB(HICommand)
{
    LenticularImage* document = GetActiveSavedDocument();
    if (document && SaveDocument(document, true))
        GetWindowManager()->NotifyDocumentChanged(nullptr);
    return kNoErr;
}

OSStatus TesselApplication::SaveAllCmdCB(HICommand)
{
    WindowManager* manager = GetWindowManager();
    DocWindow* remembered = manager->GetActiveDocWindow();
    // A copy, because activating windows inside the loop may change the manager's own list.
    std::vector<DocWindow*> windows(manager->GetDocWindowIterator(),
                                    manager->GetDocWindowIteratorEnd());
    for (DocWindow* window : windows) {
        auto* appWindow = dynamic_cast<AppDocumentWindow*>(window);
        LenticularImage* document = appWindow ? appWindow->GetSavedDocument() : nullptr;
        if (!document || !document->GetNeedsSave())
            continue;
        // Makes the document's window active before a file dialog may ask where to save it.
        manager->SetActiveDocWindow(window);
        // A cancel stops the whole command: documents saved so far stay saved, the rest are not
        // asked about, and the window of the cancelled one stays active.
        if (!SaveDocument(document, false))
            return kNoErr;
        window->UpdateWindowTitle();
        window->SetModified(false);
        // As after Save and Save As: a never-saved document now lives in its chosen package,
        // and the open-documents list that crash recovery reads must name that one.
        manager->NotifyDocumentChanged(document);
    }
    if (remembered)
        manager->SetActiveDocWindow(remembered);
    return kNoErr;
}

OSStatus TesselApplication::ExportViewsCmdCB(HICommand)
{
    return kNoErr;
}

OSStatus TesselApplication::OpenUnclosedDocsCmdCB(HICommand)
{
    if (m_reopenWindowShown)
        return kNoErr;
    // Set before the window is built, so further posts of the command during this run do nothing.
    m_reopenWindowShown = true;
    // The window owns itself from here: it deletes itself when it closes.
    auto window = std::make_unique<UnsavedDocsWnd>();
    window->Create();
    // Until here the pointer frees the window if Create throws. Releasing it is also right when
    // Create has already closed an empty window, since that deletion is only posted and has not
    // happened yet.
    window.release();
    return kNoErr;
}

OSStatus TesselApplication::ActiveDocumentNotSavedUICB(HICommand command)
{
    LenticularImage* document = GetActiveSavedDocument();
    SetCommandEnabled(command, document && document->GetNeedsSave());
    return kNoErr;
}

OSStatus TesselApplication::DocumentActiveUICB(HICommand command)
{
    SetCommandEnabled(command,
                      command.commandID != kCmdExportViews && GetActiveSavedDocument() != nullptr);
    return kNoErr;
}

// One unsaved document is enough, so the search stops at the first.
OSStatus TesselApplication::DocumentsNotSavedUICB(HICommand command)
{
    bool any = false;
    for (AppDocumentWindow* window : GetDocumentWindows()) {
        LenticularImage* document = window->GetSavedDocument();
        if (document && document->GetNeedsSave()) {
            any = true;
            break;
        }
    }
    SetCommandEnabled(command, any);
    return kNoErr;
}

OSStatus TesselApplication::AlwaysEnabledUICB(HICommand command)
{
    SetCommandEnabled(command, true);
    return kNoErr;
}

// The commands with this callback apply to the layering window and stay disabled for an ordinary
// document window.
OSStatus TesselApplication::MattingWindowActiveUICB(HICommand command)
{
    WindowManager* manager = GetWindowManager();
    auto* window =
        manager ? dynamic_cast<AppDocumentWindow*>(manager->GetActiveDocWindow()) : nullptr;
    SetCommandEnabled(command, window && window->IsLayeringWindow());
    return kNoErr;
}

// ----- auto-save

void TesselApplication::ObservableUpdated(Observable* sender, UpdateHint*)
{
    if (sender != &Preferences::GetInstance())
        return;
    bool on = Preferences::GetInstance().GetFeatureValueT<bool>(kPrefAutoSave, true);
    // A running timer is left alone; reinstalling it at each change of some other setting would
    // start its interval again.
    if (on && !m_autoSaveTimer.IsTimerInstalled())
        m_autoSaveTimer.InstallTimer(ms_autoSaveTickSeconds, ms_autoSaveTickSeconds);
    else if (!on)
        m_autoSaveTimer.RemoveTimer();
}

bool TesselApplication::IsAutoSaveTimerInstalled() const
{
    return m_autoSaveTimer.IsTimerInstalled();
}

void TesselApplication::HandleAutoSaveTimer(MacTimerHandler*)
{
    // Counted even when the tick does nothing else. With a period of 5 and a dialog open at ticks
    // 5 and 6, the backup is made at tick 7 and not five minutes after the dialog closes.
    ++m_minutesSinceLastSave;
    std::vector<AppDocumentWindow*> windows = GetDocumentWindows();
    if (MacEventHandler::IsModalLoopRunning() || AnyUndoGroupOpen(windows))
        return;
    // The fraction is cut off, so 2.5 means 2 minutes. A period of 0 saves at each tick that is
    // not held up.
    int period = int(Preferences::GetInstance().GetFeatureValueT<double>(kPrefAutoSaveTime, 5.0));
    if (m_minutesSinceLastSave < period)
        return;
    // Reset before the saves, so if one throws, the next attempt comes after a full period and not
    // at the next tick.
    m_minutesSinceLastSave = 0;
    // Writes backups, which the true argument asks for, and leaves out layering windows. Documents
    // are written whether or not they have unsaved changes.
    for (AppDocumentWindow* window : windows)
        if (!window->IsLayeringWindow())
            if (LenticularImage* document = window->GetSavedDocument())
                ElementManager::GetInstance()->SaveElement(*document, true);
}
