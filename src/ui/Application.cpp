/*
 * Runs the application from start to shutdown and passes commands and desktop requests on to
 * whoever handles them. Run calls Initialize, the event loop and Close, and turns escaped
 * exceptions into an exit code. An unclaimed quit command travels from NotHandledCmd to
 * StandardCommandHandler, which sends it out as an Apple event; that arrives through
 * AEEventHandlerCallback at the virtual HandleAEEvents. Edit-field changes are posted to the
 * application and forwarded from HandleEvent to the window that owns the field.
 */
#include "ui/Application.h"

#include "foundation/VxCommandUI.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/fs/VxResources.h"
#include "platform/widgets/VxApplication.h"
#include "platform/widgets/VxInput.h"
#include "ui/MacWindow.h"
#include "ui/WindowManager.h"

using namespace VxEvents;

Application* Application::m_instance = nullptr;

namespace {

constexpr uint32_t kCmdQuit = FourCharCode("quit");
constexpr uint32_t kCmdClose = FourCharCode("clos");

// The desktop's own answer to a quit or close command nobody handled: quit becomes the quit
// request, close closes the window that has the focus.
OSStatus StandardCommandHandler(CallRef, const EventRef& event, void*)
{
    HICommand command;
    // An event that carries no command is declined, so other handlers can still have it.
    if (!event->GetParameter(kParamDirectObject, kTypeHICommand, command))
        return kEventNotHandledErr;
    if (command.commandID == kCmdQuit) {
        VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication);
        return kNoErr;
    }
    if (command.commandID == kCmdClose) {
        // When the focus is the application itself there is no window to close, and the command
        // stays unhandled.
        EventTarget* focus = UserFocusTarget();
        if (focus == ApplicationTarget())
            return kEventNotHandledErr;
        SendEvent(CreateEvent(VxWidgets::kEventClassWindow, VxWidgets::kEventWindowClose), focus);
        return kNoErr;
    }
    return kEventNotHandledErr;
}

} // namespace

Application::Application()
{
    m_instance = this;
}

Application::~Application()
{
    // A later Application may have taken the pointer over; then it is left alone.
    if (m_instance == this)
        m_instance = nullptr;
    // Already null if Close ran, and deleting null does nothing.
    delete m_windowManager;
    m_windowManager = nullptr;
    RemoveHandler(m_standardHandler);
    // Removed while this object is still an Application, since the handler leads to its virtual
    // methods. The reset leaves no stale handle behind for the base class.
    if (m_handler) {
        RemoveHandler(m_handler);
        m_handler.reset();
    }
    VxWidgets::RemoveAppleEventHandlers();
}

int Application::Run(const std::vector<tstring>& files)
{
    // Close runs on each way out. If Close itself throws inside the try block, the catch block
    // calls it again, and it also runs after an Initialize that failed halfway. Overrides must
    // cope with both.
    try {
        Initialize();
        VxWidgets::RunApplicationEventLoop(files);
        Close();
        return 0;
    } catch (VxException& e) {
        if (e.GetMessageId() != USER_CANCELED_ERR)
            VxException::ShowException(e);
        Close();
        return e.GetMessageId() == USER_CANCELED_ERR ? 0 : 1;
    } catch (...) {
        // Whatever it was, the user learns that something went wrong and the state is saved.
        ErrorException error(L"Application::Run", MISC_ERR);
        VxException::ShowException(error);
        Close();
        return 1;
    }
}

void Application::Initialize()
{
    // Without the shipped font the desktop's own is used; windows stay usable.
    VxWidgets::InstallInterfaceFont(VxResourceFolder() + "/fonts/" + kInterfaceFontFile,
                                    kInterfaceFontPixels);
    VxWidgets::InstallKeyStateTracker();
    // The check keeps a second call from installing the handler twice, which would answer one quit
    // command with two requests.
    if (!m_standardHandler)
        m_standardHandler = InstallHandler(ApplicationTarget(), &StandardCommandHandler,
                                           {{kEventClassCommand, kEventCommandProcess}}, nullptr);
    // A virtual call, so the concrete application decides which kind of window manager is made. It
    // exists before the events and commands that may need it are set up.
    m_windowManager = CreateAppWindowManager();
    InstallEvents();
    VxWidgets::InstallAppleEventHandler(VxWidgets::kAEOpenApplication, &AEEventHandlerCallback,
                                        this);
    VxWidgets::InstallAppleEventHandler(VxWidgets::kAEQuitApplication, &AEEventHandlerCallback,
                                        this);
    VxWidgets::InstallAppleEventHandler(VxWidgets::kAEOpenDocuments, &AEEventHandlerCallback, this);
    // Quit has no callback for its enabled state; close has one, because it depends on there being
    // a document window.
    RegisterCommand(kCmdQuit,
                    new ProcessCommandMethodFunctor<Application>(this, &Application::NotHandledCmd),
                    nullptr);
    RegisterCommand(kCmdClose,
                    new ProcessCommandMethodFunctor<Application>(this, &Application::NotHandledCmd),
                    new SetCommandUIMethodFunctor<Application>(this, &Application::CloseCmdUICB));
}

void Application::Close()
{
    // Setting the pointer to null makes a repeated Close, and the destructor after it, harmless.
    delete m_windowManager;
    m_windowManager = nullptr;
}

OSStatus Application::HandleAEEvents(const EventRef& appleEvent, const EventRef&)
{
    if (!appleEvent)
        return -1700;
    // Only the open-application request is accepted here, with nothing to do. Quit and
    // open-documents are reported as not handled unless an override takes them.
    if (appleEvent->GetClass() == VxWidgets::kCoreEventClass &&
        appleEvent->GetKind() == VxWidgets::kAEOpenApplication)
        return kNoErr;
    return VxWidgets::kAEEventNotHandledErr;
}

OSStatus Application::AEEventHandlerCallback(const EventRef& appleEvent, const EventRef& reply,
                                             void* refCon)
{
    auto* app = static_cast<Application*>(refCon);
    // The result is cut to 16 bits: -1700 passes unchanged, but a code outside -32768 to 32767
    // would come out as another number.
    return int16_t(app->HandleAEEvents(appleEvent, reply));
}

const VxIcon* Application::AddAndRegisterIcon(uint32_t iconID)
{
    // Looked up first, so asking again for a registered icon does not add it a second time.
    if (const VxIcon* icon = m_iconRegistry.GetIconRef(iconID))
        return icon;
    return m_iconRegistry.AddIcon(iconID);
}

WindowManager* Application::CreateAppWindowManager()
{
    return new WindowManager;
}

EventTarget* Application::GetEventTarget()
{
    return ApplicationTarget();
}

void Application::GetEventsToInstall(std::vector<EventType>& types)
{
    MacCommandManager::GetEventsToInstall(types);
    // Added to the base class's list; HandleEvent relies on this entry to be called for edit
    // changes.
    types.push_back({kEventClassVxWindow, kEventVxEditTextChanged});
}

OSStatus Application::HandleEvent(CallRef callRef, const EventRef& event)
{
    if (event->GetClass() == kEventClassVxWindow && event->GetKind() == kEventVxEditTextChanged) {
        // Stays false when the event lacks the parameter, so such an event counts as not yet
        // forwarded.
        bool forwarded = false;
        event->GetParameter(kParamVxForwarded, kTypeBoolean, forwarded);
        VxWidgets::ControlRef control = nullptr;
        // The event was queued, and its control may be gone by the time it arrives, hence the
        // validity check before the owner is looked up.
        if (!forwarded &&
            event->GetParameter(kParamDirectObject, VxWidgets::kTypeControlRef, control) &&
            VxWidgets::IsValidControlHandle(control)) {
            // Marked before sending. If the window does not handle the event and it comes back
            // here, it goes to the base class instead of round again.
            event->SetParameter(kParamVxForwarded, kTypeBoolean, true);
            VxWidgets::WindowRef window = VxWidgets::GetControlOwner(control);
            OSStatus result = SendEvent(event, VxWidgets::GetWindowEventTarget(window));
            if (result != kEventNotHandledErr)
                return result;
        }
    }
    return MacCommandManager::HandleEvent(callRef, event);
}

OSStatus Application::CloseCmdUICB(HICommand command)
{
    SetCommandEnabled(command, m_windowManager && m_windowManager->GetActiveDocWindow());
    return kNoErr;
}

OSStatus Application::NotHandledCmd(HICommand)
{
    // Claims nothing on purpose: the command exists so that it can be enabled and overridden,
    // while the fallback handler does the work.
    return kEventNotHandledErr;
}

void PostEditUpdate(VxWidgets::ControlRef control)
{
    // Posted, not sent, so the window hears of the change after the calling code has returned to
    // the event loop.
    auto event = CreateEvent(kEventClassVxWindow, kEventVxEditTextChanged);
    event->SetParameter(kParamDirectObject, VxWidgets::kTypeControlRef, control);
    event->SetParameter(kParamVxForwarded, kTypeBoolean, false);
    PostEvent(event);
}
