/*
 * Wraps one platform window: it builds the window, routes its events to overridable hooks and
 * makes the controls placed in it. Create has to run first, because the window handle, the event
 * handler and the observed controls are set up there. Events then enter at HandleEvent, which
 * tries the hook for the event's class and falls back on the command manager when the hook leaves
 * the event unhandled. Two flags are shared by the methods: one blocks plain Show and Hide after a
 * forced hide, the other tells whether the window is activated.
 */
#include "ui/MacWindow.h"

#include "ui/ControlUtils.h"
#include "ui/TextValidation.h"

#include "foundation/UIServices.h"
#include "foundation/VxMessageIds.h"
#include "foundation/VxCharConverter.h"
#include "platform/fs/VxResources.h"
#include "platform/widgets/VxDescriptions.h"
#include "ui/Application.h"
#include "ui/PlatformUtils.h"

using namespace VxEvents;
using namespace VxWidgets;

// Each long is cast to 32 bits, so coordinates must fit that range. The order here is left, top,
// right, bottom, unlike VxQDRect, which Create fills as top, left, bottom, right.
VxWidgets::Rect ToPlatformRect(const VxRect<long>& r)
{
    return VxWidgets::Rect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
}

VxRect<int> FromPlatformRect(const VxWidgets::Rect& r)
{
    return VxRect<int>(r.left, r.top, r.right, r.bottom);
}

MacWindow::MacWindow(const tstring& windowName) : m_windowName(windowName) {}

MacWindow::~MacWindow()
{
    // These handlers carry a pointer to this object as their user data, so they are removed before
    // the window is disposed; a late value change would otherwise call into a half-destroyed
    // window.
    for (auto& handler : m_controlHandlers)
        RemoveHandler(handler);
    if (m_handler) {
        RemoveHandler(m_handler);
        // The handle is inherited and outlives this body, so it is emptied to keep a removed
        // handler from being used again.
        m_handler.reset();
    }
    if (m_window)
        DisposeWindow(m_window);
}

// An empty name builds the window from the class, attributes and bounds members, so a derived
// class must set them beforehand. Any other name loads a description: "Prefs" would read
// /ui/Prefs.xml under the resource folder. Both ways throw when no window results, before any
// handler is installed.
void MacWindow::Create()
{
    if (m_windowName.empty()) {
        VxWidgets::Rect bounds{m_bounds.left, m_bounds.top, m_bounds.right, m_bounds.bottom};
        m_window = CreateNewWindow(m_windowClass, m_windowAttributes, bounds, &m_target);
        if (!m_window)
            throw VxException(CONTACT_VENDOR_MSG, VxException::kError, L"MacWindow::Create");
    } else {
        OSStatus status = 0;
        m_window = CreateWindowFromDescription(
            VxResourceFolder() + "/ui/" + VxCharConverter::TStringToString(m_windowName) + ".xml",
            m_windowName, &m_target, &status);
        if (!m_window) {
            ParamParser params;
            params.AddVar(L"ERR", int(status), L"%d");
            params.AddVar(L"WINDOW_NAME", m_windowName);
            throw ErrorException(L"MacWindow::Create", CANT_CREATE_WINDOW_ERR, params);
        }
        // The description decides class, attributes and place, so the members are read back to
        // match the real window. The bounds are those of the structure region, which takes in the
        // frame, and are narrowed to 16 bits.
        m_windowClass = VxWidgets::GetWindowClass(m_window);
        m_windowAttributes = VxWidgets::GetWindowAttributes(m_window);
        VxWidgets::Rect s = VxWidgets::GetWindowBounds(m_window, kWindowStructureRgn);
        m_bounds = VxQDRect{int16_t(s.top), int16_t(s.left), int16_t(s.bottom), int16_t(s.right)};
    }
    m_hiddenByUser = false;
    // The handler must be in place before the minimum size event below is sent, because
    // HandleEvent answers it. Observing controls needs the window, since they are looked up in it
    // by number.
    InstallEvents();
    InstallControlsToObserve();
    // Qt asks for no minimum size: the window tells it once, as the desktop would have asked.
    SendEvent(CreateEvent(kEventClassWindow, kEventWindowGetMinimumSize), &m_target);
}

// The base class puts in its types first and this adds to the same list. A new case in one of the
// hooks needs its event kind here as well, or the handler is not registered for it.
void MacWindow::GetEventsToInstall(std::vector<EventType>& types)
{
    MacCommandManager::GetEventsToInstall(types);
    for (uint32_t kind :
         {kEventWindowClose, kEventWindowActivated, kEventWindowDeactivated,
          kEventWindowCursorChange, kEventWindowBoundsChanged, kEventWindowDrawContent,
          kEventWindowGetMinimumSize, kEventWindowFocusRelinquish})
        types.push_back({kEventClassWindow, kind});
    types.push_back({kEventClassControl, kEventControlValueFieldChanged});
    types.push_back({kEventClassVxWindow, kEventVxEditTextChanged});
    types.push_back({kEventClassVxWindow, kEventVxSetFocus});
    types.push_back({kEventClassMouse, kEventMouseDown});
    types.push_back({kEventClassMouse, kEventMouseUp});
    types.push_back({kEventClassMouse, kEventMouseMoved});
    types.push_back({kEventClassMouse, kEventMouseDragged});
    types.push_back({kEventClassKeyboard, kEventRawKeyDown});
    types.push_back({kEventClassKeyboard, kEventRawKeyUp});
}

EventTarget* MacWindow::GetEventTarget()
{
    return &m_target;
}

// The private events are answered first; the rest go to a hook by class. A VxException from a hook
// is shown to the user and the event counts as handled, so the exception does not unwind into the
// event dispatcher. Other exception types are not caught here.
OSStatus MacWindow::HandleEvent(CallRef callRef, const EventRef& event)
{
    try {
        if (event->GetClass() == kEventClassVxWindow &&
            event->GetKind() == kEventVxEditTextChanged) {
            ControlRef control = nullptr;
            if (event->GetParameter(kParamDirectObject, kTypeControlRef, control) && control) {
                // Size fields follow their text and resolution before the window looks.
                UnitsTextChangeEventHndlr(control);
                DpiChangeEventHndlr(control);
                OnEditTextChanged(control);
            }
            // Not handled: the notice travels on to the application.
            return kEventNotHandledErr;
        }
        if (event->GetClass() == kEventClassVxWindow && event->GetKind() == kEventVxSetFocus) {
            ControlRef control = nullptr;
            if (event->GetParameter(kParamDirectObject, kTypeControlRef, control) && control)
                SetKeyboardFocus(control);
            // Handled even when no control came with the event, so the command manager does not
            // see it.
            return kNoErr;
        }
        OSStatus result = kEventNotHandledErr;
        switch (event->GetClass()) {
        case kEventClassCommand:
            result = ProcessCommandEvent(callRef, event);
            break;
        case kEventClassControl:
            result = HandleControlEvents(callRef, event);
            break;
        case kEventClassKeyboard:
            result = HandleKeyboardEvents(callRef, event);
            break;
        case kEventClassMouse:
            result = HandleMouseEvents(callRef, event);
            break;
        case kEventClassWindow:
            result = HandleWindowEvents(callRef, event);
            break;
        default:
            break;
        }
        if (result != kEventNotHandledErr)
            return result;
        return MacCommandManager::HandleEvent(callRef, event);
    } catch (VxException& e) {
        VxException::ShowException(e);
        return kNoErr;
    }
}

OSStatus MacWindow::HandleWindowEvents(CallRef callRef, const EventRef& event)
{
    switch (event->GetKind()) {
    case kEventWindowDrawContent:
        RedrawWindowRect(nullptr, this);
        return CallNextHandler(callRef, event);
    case kEventWindowActivated: {
        // The flag and the focus target are set before the next handler runs and OnActivate comes
        // last, so the hook finds a window that is already active.
        m_active = true;
        SetUserFocusTarget(&m_target);
        OSStatus result = CallNextHandler(callRef, event);
        OnActivate();
        return result;
    }
    case kEventWindowDeactivated:
        // A second deactivation in a row, or one with no activation before it, does not reach the
        // hook. While OnDeactivate runs, IsActive still answers true.
        if (m_active)
            OnDeactivate();
        m_active = false;
        return CallNextHandler(callRef, event);
    case kEventWindowBoundsChanged: {
        VxWidgets::Rect bounds;
        uint32_t attributes = 0;
        event->GetParameter(kParamCurrentBounds, kTypeRect, bounds);
        event->GetParameter(kParamAttributes, kTypeUInt32, attributes);
        // This hook hears of plain moves too; layout and repainting are kept for changes of size.
        // A missing attributes parameter leaves 0, which counts as a move.
        OnBoundsChanged(FromPlatformRect(bounds));
        if (attributes & (kBoundsChangeUserResize | kBoundsChangeSizeChanged)) {
            ResizeWindow();
            RefreshWindow(true, nullptr);
        }
        return kEventNotHandledErr;
    }
    case kEventWindowCursorChange:
        // The cursor is left alone while an alert is up. The front check is off in the call below,
        // so a window behind others also sets the cursor when the pointer is over its content.
        if (!UIServices::ms_alertDisplayed) {
            Point local;
            if (GetMouseEventData(event, nullptr, &local, nullptr, nullptr, false, false))
                SetMouseCursor(local);
        }
        return kNoErr;
    case kEventWindowClose:
        // A hook that returns false keeps the window open. The event counts as handled either way.
        if (OnWindowClose())
            DeleteEventHandler(this);
        return kNoErr;
    case kEventWindowFocusRelinquish:
        // Leaving the window puts a bound back into its focused field, with no beep and no
        // message; the focus stays where the user sent it.
        if (ControlRef focus = m_window ? GetKeyboardFocus(m_window) : nullptr)
            NTextValidation::ValidateControl(focus, NTextValidation::kRestore, nullptr);
        return kEventNotHandledErr;
    case kEventWindowGetMinimumSize: {
        // The size is written into the event for whoever asked and is also set on the window. With
        // 0 by 0, the default, the window is left without a minimum; 300 by 0 does set one.
        Point size = GetWindowMinSize();
        event->SetParameter(FourCharCode("dims"), kTypePoint, size);
        if (m_window && (size.x > 0 || size.y > 0))
            SetWindowMinimumSize(m_window, size.x, size.y);
        return kNoErr;
    }
    default:
        return kEventNotHandledErr;
    }
}

// Returning true lets HandleWindowEvents go on to delete the window. An override that allows the
// close should call this one, or activation events stay installed until the deletion.
bool MacWindow::OnWindowClose()
{
    // A window on its way out is never activated again.
    std::vector<EventType> types{{kEventClassWindow, kEventWindowActivated}};
    RemoveEventTypes(&types);
    return true;
}

void MacWindow::OnBoundsChanged(const VxRect<int>&) {}

// This and the next three hooks leave the event unhandled, which makes HandleEvent pass it to the
// command manager. An override must return the same for events it does not use, or the command
// manager never gets them.
OSStatus MacWindow::HandleMouseEvents(CallRef, const EventRef&)
{
    return kEventNotHandledErr;
}

OSStatus MacWindow::HandleControlEvents(CallRef, const EventRef&)
{
    return kEventNotHandledErr;
}

OSStatus MacWindow::HandleKeyboardEvents(CallRef, const EventRef&)
{
    return kEventNotHandledErr;
}

OSStatus MacWindow::ProcessCommandEvent(CallRef, const EventRef&)
{
    return kEventNotHandledErr;
}

// The point is ignored: one cursor serves the whole content unless a derived window overrides
// this.
void MacWindow::SetMouseCursor(const Point&)
{
    VxSetThemeCursor(0);
}

void MacWindow::RedrawWindowRect(const VxWidgets::Rect*, void*) {}

tstring MacWindow::GetWindowTitle()
{
    return tstring();
}

void MacWindow::UpdateWindowTitle()
{
    SetWindowTitle(GetWindowTitle());
}

Point MacWindow::GetWindowMinSize()
{
    return Point{0, 0};
}

// Does nothing while a forced hide is in effect, so routine calls cannot bring back a window the
// user has put away; ForceShow lifts that.
void MacWindow::Show()
{
    if (!m_hiddenByUser && m_window)
        ShowWindow(m_window);
}

void MacWindow::Hide()
{
    if (!m_hiddenByUser && m_window)
        HideWindow(m_window);
}

bool MacWindow::isVisible()
{
    return m_window && IsWindowVisible(m_window);
}

void MacWindow::ResizeWindow()
{
    ResizeContainer();
}

void MacWindow::OnDeactivate() {}

void MacWindow::OnActivate() {}

// An override returns an array and writes its length to count; the array must stay valid while
// InstallControlsToObserve walks it. The null list returned here means no control is observed.
const int32_t* MacWindow::GetControlListToObserve(int32_t& count)
{
    count = 0;
    return nullptr;
}

ControlRef MacWindow::GetWinControlByID(int32_t number)
{
    return m_window ? GetControlByID(m_window, kVxControlSignature, number) : nullptr;
}

void MacWindow::EnableWinControl(int32_t number, bool enable, bool defaultButton)
{
    if (enable)
        EnableVXControl(m_window, number, defaultButton);
    else
        DisableVXControl(m_window, number, defaultButton);
}

void MacWindow::ShowWinControl(int32_t number, bool show)
{
    ControlRef control = GetWinControlByID(number);
    if (!control)
        return;
    if (show) {
        ShowControl(control);
    } else {
        // The focus is cleared for the whole window, whichever control holds it, so a field about
        // to be hidden does not keep the keyboard.
        ClearKeyboardFocus(m_window);
        HideControl(control);
    }
}

void MacWindow::OnEditTextChanged(ControlRef) {}

void MacWindow::OnControlChanged(ControlRef) {}

// Goes through HandleEvent like any other close event, so OnWindowClose can still refuse. A caller
// must not take the window as gone afterwards.
void MacWindow::Close()
{
    SendEvent(CreateEvent(kEventClassWindow, kEventWindowClose), &m_target);
}

void MacWindow::ForceShow()
{
    // The flag is cleared first, since Show does nothing while it is set.
    m_hiddenByUser = false;
    Show();
}

void MacWindow::ForceHide()
{
    // Hiding comes before the flag, since Hide does nothing once it is set.
    Hide();
    m_hiddenByUser = true;
}

void MacWindow::Activate()
{
    if (m_window)
        SelectWindow(m_window);
    SetUserFocusTarget(&m_target);
}

// An empty title becomes one space, which is what UpdateWindowTitle sets for a window that does
// not override GetWindowTitle.
void MacWindow::SetWindowTitle(const tstring& title)
{
    if (m_window)
        VxWidgets::SetWindowTitle(m_window, title.empty() ? tstring(L" ") : title);
}

void MacWindow::SetModified(bool modified)
{
    if (m_window)
        SetWindowModified(m_window, modified);
}

bool MacWindow::IsModified()
{
    return m_window && IsWindowModified(m_window);
}

VxWidgets::Rect MacWindow::GetWindowBounds(WindowRegion region)
{
    return m_window ? VxWidgets::GetWindowBounds(m_window, region) : VxWidgets::Rect{};
}

// The caller chooses between frame and content here, while GetWindowWidth measures with the frame,
// so a content height and that width do not describe the same area.
int32_t MacWindow::GetWindowHeight(bool structure)
{
    return GetWindowBounds(structure ? kWindowStructureRgn : kWindowContentRgn).Height();
}

int32_t MacWindow::GetWindowWidth()
{
    return GetWindowBounds(kWindowStructureRgn).Width();
}

void MacWindow::RefreshWindow(bool, const VxWidgets::Rect* rect)
{
    // Qt repaints the background of the invalidated area itself, so erasing is implied.
    if (m_window)
        InvalidateWindowRect(m_window, rect);
}

// The window comes back through userData, as given in InstallControlsToObserve. The call does not
// pass through HandleEvent, so it needs a catch of its own. The event is reported as unhandled
// even after the hook ran, leaving it open to other handlers.
OSStatus MacWindow::ControlEvtHndlr(CallRef, const EventRef& event, void* userData)
{
    auto* window = static_cast<MacWindow*>(userData);
    ControlRef control = nullptr;
    if (event->GetParameter(kParamDirectObject, kTypeControlRef, control) && control) {
        try {
            window->OnControlChanged(control);
        } catch (VxException& e) {
            VxException::ShowException(e);
        }
    }
    return kEventNotHandledErr;
}

// A number with no control yet is skipped silently, so controls made after this pass are not
// observed by it. Each call adds to m_controlHandlers and removes nothing; the destructor takes
// the handlers off.
void MacWindow::InstallControlsToObserve()
{
    int32_t count = 0;
    const int32_t* list = GetControlListToObserve(count);
    for (int32_t i = 0; list && i < count; ++i) {
        ControlRef control = GetWinControlByID(list[i]);
        if (!control)
            continue;
        m_controlHandlers.push_back(
            InstallHandler(GetControlEventTarget(control), &ControlEvtHndlr,
                           {{kEventClassControl, kEventControlValueFieldChanged}}, this));
    }
}

// The size in the spec is overwritten by m_controlSize, so SetControlSize affects only controls
// made after it. A number of 0 means that no ID is set, and GetWinControlByID then has no number
// to find the control by.
ControlRef MacWindow::MakeControl(const ControlSpec& spec, int32_t number)
{
    if (!m_window)
        return nullptr;
    ControlSpec sized = spec;
    sized.size = m_controlSize;
    ControlRef control = CreateControl(m_window, sized);
    if (control && number != 0)
        SetControlID(control, kVxControlSignature, number);
    return control;
}

namespace {

ControlSpec Spec(ControlKind kind, const VxRect<long>& bounds, const tstring& title = tstring())
{
    ControlSpec spec;
    spec.kind = kind;
    spec.bounds = ToPlatformRect(bounds);
    spec.title = title;
    return spec;
}

} // namespace

// As in the other creation functions, *control is written in both cases, null on failure, so the
// pointer passed in must not be null.
bool MacWindow::CreateWinCheckBoxControl(const VxRect<long>& bounds, const tstring& title,
                                         ControlRef* control)
{
    *control = MakeControl(Spec(kControlCheckBox, bounds, title), 0);
    return *control != nullptr;
}

bool MacWindow::CreateWinEditTextControl(const VxRect<long>& bounds, const tstring& text,
                                         bool password, int32_t number, ControlRef* control)
{
    ControlSpec spec = Spec(kControlEditText, bounds, text);
    spec.password = password;
    *control = MakeControl(spec, number);
    return *control != nullptr;
}

bool MacWindow::CreateWinStaticTextControl(const VxRect<long>& bounds, const tstring& text,
                                           int32_t number, ControlRef* control)
{
    *control = MakeControl(Spec(kControlStaticText, bounds, text), number);
    return *control != nullptr;
}

bool MacWindow::CreateWinPushButtonControl(const VxRect<long>& bounds, const tstring& title,
                                           ControlRef* control)
{
    *control = MakeControl(Spec(kControlPushButton, bounds, title), 0);
    return *control != nullptr;
}

bool MacWindow::CreateWinPopupButtonControl(const VxRect<long>& bounds, ControlRef* control)
{
    *control = MakeControl(Spec(kControlPopupButton, bounds), 0);
    return *control != nullptr;
}

bool MacWindow::CreateGroupBoxControl(const VxRect<long>& bounds, const tstring& title,
                                      bool primary, ControlRef* control)
{
    ControlSpec spec = Spec(kControlGroupBox, bounds, title);
    spec.primary = primary;
    *control = MakeControl(spec, 0);
    return *control != nullptr;
}

namespace {

// With no application or no icon under this ID the icon fields stay as they were, and the button
// is still made.
void AddIcon(ControlSpec& spec, uint32_t iconID)
{
    Application* app = Application::GetInstance();
    const VxIcon* icon = app ? app->GetIconRegistry().GetIconRef(iconID) : nullptr;
    if (icon) {
        spec.iconWidth = icon->width;
        spec.iconHeight = icon->height;
        spec.iconPixels = icon->pixels;
    }
}

} // namespace

// The toggle flag is what sets this apart from the push version below. The result is true only
// when the control was made and the help text is not empty; *control is set either way.
bool MacWindow::CreateToggleBevelButtonControl(const VxRect<long>& bounds, const tstring& helpText,
                                               uint32_t commandID, int32_t number, uint32_t iconID,
                                               ControlRef* control)
{
    ControlSpec spec = Spec(kControlBevelButton, bounds);
    spec.toggle = true;
    spec.commandID = commandID;
    spec.helpText = helpText;
    AddIcon(spec, iconID);
    *control = MakeControl(spec, number);
    return *control != nullptr && !helpText.empty();
}

bool MacWindow::CreateWinPushButtonBevelButtonControl(const VxRect<long>& bounds,
                                                      const tstring& helpText, uint32_t commandID,
                                                      int32_t number, uint32_t iconID,
                                                      ControlRef* control)
{
    ControlSpec spec = Spec(kControlBevelButton, bounds);
    spec.commandID = commandID;
    spec.helpText = helpText;
    AddIcon(spec, iconID);
    *control = MakeControl(spec, number);
    return *control != nullptr && !helpText.empty();
}

OSStatus MacWindow::PostEvent2Window(const EventRef& event)
{
    return PostEvent(event, &m_target);
}

OSStatus MacWindow::SendEvent2Window(const EventRef& event)
{
    return SendEvent(event, &m_target);
}

// Any output pointer may be null. Outputs are filled before the position and front checks, so a
// false result can still leave values in them.
bool MacWindow::GetMouseEventData(const EventRef& event, Point* global, Point* local,
                                  uint32_t* button, uint32_t* clickCount, bool requireFront,
                                  bool bringToFront)
{
    if (button)
        event->GetParameter(kParamMouseButton, kTypeUInt32, *button);
    Point where;
    if (!event->GetParameter(kParamMouseLocation, kTypePoint, where) || !m_window)
        return false;
    if (global)
        *global = where;
    if (local)
        *local = GlobalToLocal(m_window, where);
    if (clickCount)
        event->GetParameter(kParamClickCount, kTypeUInt32, *clickCount);
    // Both the point and this rectangle are global. The right and bottom edges are outside: with
    // content from 100 to 300, x = 299 is in and x = 300 is not.
    VxWidgets::Rect content = GetWindowBounds(kWindowContentRgn);
    bool inside = where.x >= content.left && where.x < content.right && where.y >= content.top &&
                  where.y < content.bottom;
    if (!inside)
        return false;
    if (!requireFront || GetFrontWindow() == m_window)
        return true;
    // The event that raises the window is also accepted; without bringToFront it is refused and
    // the window order stays.
    if (bringToFront) {
        Activate();
        return true;
    }
    return false;
}

int MacWindow::RunWindowModalLoop()
{
    AddHandlerToModalList();
    auto loop = std::make_unique<ModalLoop>();
    // Taken before ownership moves to m_modalLoop, because loop is empty after the move.
    ModalLoop* running = loop.get();
    // A nested run of the same window (a re-entrant dialog) keeps the outer loop's object.
    std::unique_ptr<ModalLoop> outer = std::move(m_modalLoop);
    m_modalLoop = std::move(loop);
    int status = running->Run();
    m_modalLoop = std::move(outer);
    RemoveHandlerFromModalList();
    return status;
}

// Ends the innermost run only: with one run inside another, m_modalLoop is the inner loop, and the
// outer one is put back when the inner Run returns.
void MacWindow::QuitWindowModalLoop(int status)
{
    if (m_modalLoop)
        m_modalLoop->Quit(status);
}

bool MacWindow::IsInModalLoop() const
{
    return m_modalLoop && m_modalLoop->IsRunning();
}
