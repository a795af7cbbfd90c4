/*
 * Gives document, tool and dialog windows their behaviour on top of the base window. The
 * constructors set the window class and attributes that Create then works with, and Create runs
 * the base's Create first, because registering and placing the window come after it. Document and
 * tool windows enter themselves in the shared WindowManager there and leave it in their
 * destructors. Events arrive through the Handle methods, which deal with a few kinds and pass the
 * rest to the base. Tool windows also use the manager to find their neighbours and the active
 * document window, to which they hand on commands.
 */
#include "ui/UIWindow.h"

#include "foundation/VxCommandUI.h"
#include "platform/widgets/VxInput.h"
#include "serialization/Preferences.h"
#include "ui/WindowGeometry.h"
#include "ui/WindowManager.h"

using namespace VxEvents;
using namespace VxWidgets;

void UIWindow::Create()
{
    MacWindow::Create();
}

void UIWindow::ObservableUpdated(Observable*, UpdateHint*) {}

DocWindow::DocWindow(const tstring& windowName) : UIWindow(windowName)
{
    m_windowClass = kDocumentWindowClass;
    m_windowAttributes = kWindowCloseBoxAttribute | kWindowResizableAttribute |
                         kWindowCollapseBoxAttribute | kWindowFullZoomAttribute;
}

DocWindow::~DocWindow()
{
    // The manager may already be gone at shutdown, hence the test. The window leaves the list
    // before the null document is announced, so the list no longer holds it by then.
    if (WindowManager* manager = WindowManager::GetInstance()) {
        manager->RemoveDocWindow(this);
        manager->NotifyDocumentChanged(nullptr);
    }
}

void DocWindow::SetDocument(VxDocument*) {}

VxDocument* DocWindow::GetDocument()
{
    return nullptr;
}

void DocWindow::OnDocumentChanged()
{
    UpdateWindowTitle();
}

void DocWindow::GetEventsToInstall(std::vector<EventType>& types)
{
    UIWindow::GetEventsToInstall(types);
    types.push_back({kEventClassWindow, kEventWindowDragCompleted});
    types.push_back({kEventClassWindow, kEventWindowZoom});
}

void DocWindow::Create()
{
    UIWindow::Create();
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->AddDocWindow(this);
}

OSStatus DocWindow::HandleWindowEvents(CallRef callRef, const EventRef& event)
{
    // Answering kNoErr without calling the base ends the zoom here, with no change to the window's
    // bounds.
    if (event->GetKind() == kEventWindowZoom)
        return kNoErr;
    if (event->GetKind() == kEventWindowDragCompleted) {
        WindowManager* manager = WindowManager::GetInstance();
        if (manager && m_window) {
            // Only visible tool windows with a platform window count as obstacles. Their whole
            // frames are compared with this window's title bar, and the window moves only if a new
            // corner comes back.
            std::vector<VxRect<int>> tools;
            for (auto it = manager->GetToolWindowIterator();
                 it != manager->GetToolWindowIteratorEnd(); ++it)
                if (it->second->GetWinRef() && it->second->isVisible())
                    tools.push_back(
                        FromPlatformRect(it->second->GetWindowBounds(kWindowStructureRgn)));
            auto title = FromPlatformRect(GetWindowBounds(kWindowTitleBarRgn));
            if (auto corner = WindowGeometry::DropBelowToolWindow(title, tools))
                MoveWindowStructure(m_window, corner->x, corner->y);
        }
        // The move is reported as not handled even after a correction, so other handlers still see
        // it.
        return kEventNotHandledErr;
    }
    return UIWindow::HandleWindowEvents(callRef, event);
}

void DocWindow::OnActivate()
{
    WindowManager* manager = WindowManager::GetInstance();
    // The manager is told only when the active window really changes, and before the base reacts
    // to the activation.
    if (manager && manager->GetActiveDocWindow() != this)
        manager->NoteActiveDocWindow(this);
    UIWindow::OnActivate();
}

void DocWindow::ObservableUpdated(Observable*, UpdateHint* hint)
{
    // GetDocument returns null in this class, so the branch is reached only in a derived window
    // that overrides it. The document is let go before the window is deleted, and nothing may
    // touch the object after DeleteEventHandler.
    if (hint && hint->m_type == UpdateHint::kRemoved && hint->m_object &&
        hint->m_object == static_cast<void*>(GetDocument())) {
        SetDocument(nullptr);
        DeleteEventHandler(this);
    }
}

ToolWindow::ToolWindow(const tstring& windowName) : UIWindow(windowName)
{
    m_windowClass = kFloatingWindowClass;
    m_windowAttributes = kWindowCloseBoxAttribute;
}

ToolWindow::~ToolWindow()
{
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->UnRegisterToolWindow(this);
}

void ToolWindow::GetEventsToInstall(std::vector<EventType>& types)
{
    UIWindow::GetEventsToInstall(types);
    types.push_back({kEventClassWindow, kEventWindowDragCompleted});
}

void ToolWindow::Create()
{
    UIWindow::Create();
    if (!m_title.empty())
        VxWidgets::SetWindowTitle(m_window, m_title);
    if (WindowManager* manager = WindowManager::GetInstance())
        manager->RegisterToolWindow(this);

    ScreenFacts screen = GetMainScreenFacts();
    VxRect<int> available = FromPlatformRect(screen.available);
    VxRect<int> defaults = GetDefaultBounds();
    VxRect<int> r = defaults;
    // The setting's name is built from m_title, so the title must be set before Create, and two
    // windows with equal titles would share one place. A missing setting or one of another type
    // gives null, and the default bounds stand.
    auto* stored = dynamic_cast<FeatureT<VxRect<int>>*>(
        Preferences::GetInstance().m_features.FindFeature(GetPreferenceName()));
    // A damaged setting (empty, inverted, bigger than the screen) counts as none.
    if (stored && WindowGeometry::IsUsableStoredRect(stored->m_data, available))
        r = stored->m_data;
    // A window that can't be resized takes only its corner from the setting. With defaults 200 by
    // 300 and a stored rectangle (500, 100, 900, 700), r becomes (500, 100, 700, 400).
    if (!(m_windowAttributes & kWindowResizableAttribute))
        r = VxRect<int>(r.left, r.top, r.left + (defaults.right - defaults.left),
                        r.top + (defaults.bottom - defaults.top));
    // This comes after the size is settled, since restoring the default size can push the right or
    // bottom edge off the screen.
    r = WindowGeometry::KeepRectOnScreen(r, available);
    SetWindowContentBounds(m_window, Rect{r.left, r.top, r.right, r.bottom});
}

void ToolWindow::OnBoundsChanged(const VxRect<int>& bounds)
{
    // Without a platform window there is no place worth keeping. Otherwise the bounds are stored
    // under the name that Create looks up.
    if (!m_window)
        return;
    Preferences::GetInstance().SetFeatureValueT<VxRect<int>>(GetPreferenceName(), bounds);
}

VxRect<int> ToolWindow::SnapWindowRect(const VxRect<int>& r)
{
    std::vector<VxRect<int>> others;
    if (WindowManager* manager = WindowManager::GetInstance())
        for (auto it = manager->GetToolWindowIterator(); it != manager->GetToolWindowIteratorEnd();
             ++it)
            if (it->second != this && it->second->GetWinRef())
                others.push_back(
                    FromPlatformRect(it->second->GetWindowBounds(kWindowStructureRgn)));
    VxRect<int> title = FromPlatformRect(GetWindowBounds(kWindowTitleBarRgn));
    bool side = (m_windowAttributes & kWindowSideTitlebarAttribute) != 0;
    return WindowGeometry::SnapWindowRect(r, title, side, others,
                                          FromPlatformRect(GetMainScreenFacts().available));
}

OSStatus ToolWindow::HandleWindowEvents(CallRef callRef, const EventRef& event)
{
    switch (event->GetKind()) {
    case kEventWindowClose:
        // Closing only hides the window, and kNoErr marks the event as dealt with, so the object
        // stays registered and can be shown again.
        ForceHide();
        return kNoErr;
    case kEventWindowDragCompleted: {
        // Qt tells of no move in progress: the snap applies once the user's move has settled.
        VxRect<int> r = FromPlatformRect(GetWindowBounds(kWindowContentRgn));
        VxRect<int> snapped = SnapWindowRect(r);
        // The bounds are set only if the snap moved the corner; a difference in size alone is
        // ignored.
        if (snapped.left != r.left || snapped.top != r.top)
            SetWindowContentBounds(m_window,
                                   Rect{snapped.left, snapped.top, snapped.right, snapped.bottom});
        return kEventNotHandledErr;
    }
    default:
        return UIWindow::HandleWindowEvents(callRef, event);
    }
}

OSStatus ToolWindow::ProcessCommand(HICommand command)
{
    OSStatus result = UIWindow::ProcessCommand(command);
    WindowManager* manager = WindowManager::GetInstance();
    // The document window is asked only when the base reports kEventNotHandledErr; success or
    // another error goes straight back. SetCommandUI follows the same route, so a command's state
    // comes from the window that would carry it out.
    if (result == kEventNotHandledErr && manager && manager->GetActiveDocWindow())
        return manager->GetActiveDocWindow()->ProcessCommand(command);
    return result;
}

OSStatus ToolWindow::SetCommandUI(HICommand command, bool setDefault)
{
    OSStatus result = UIWindow::SetCommandUI(command, setDefault);
    WindowManager* manager = WindowManager::GetInstance();
    if (result == kEventNotHandledErr && manager && manager->GetActiveDocWindow())
        return manager->GetActiveDocWindow()->SetCommandUI(command, setDefault);
    return result;
}

void ToolWindow::ObservableUpdated(Observable*, UpdateHint*)
{
    // A hidden window skips the update, so its content may be out of date until the next one.
    if (isVisible())
        UpdateToolWindowDisplay();
}

DialogWindow::DialogWindow(const tstring& windowName) : UIWindow(windowName)
{
    m_windowClass = kMovableModalWindowClass;
    m_windowAttributes = kWindowCloseBoxAttribute;
    SetModal(true);
}

void DialogWindow::Create()
{
    UIWindow::Create();
    // The alert position: centred, in the upper third of the main screen.
    Rect a = GetMainScreenFacts().available;
    Rect frame = GetWindowBounds(kWindowStructureRgn);
    // On an available area of 1440 by 900 at (0, 0), a frame of 400 by 300 lands at left 520, top
    // 200. A frame taller than the area starts at its top edge, which keeps the title bar in
    // reach.
    int32_t left = a.left + (a.Width() - frame.Width()) / 2;
    int32_t top = a.top + std::max(0, (a.Height() - frame.Height()) / 3);
    MoveWindowStructure(m_window, left, top);
}

OSStatus DialogWindow::HandleWindowEvents(CallRef callRef, const EventRef& event)
{
    if (event->GetKind() == kEventWindowClose) {
        OnDialogCancel();
        return kNoErr;
    }
    return UIWindow::HandleWindowEvents(callRef, event);
}

OSStatus DialogWindow::HandleKeyboardEvents(CallRef callRef, const EventRef& event)
{
    uint32_t key = 0;
    // The key code is read only for a first key press, and if the parameter can't be read the
    // event goes to the base.
    if (event->GetKind() == kEventRawKeyDown &&
        event->GetParameter(kParamKeyCode, kTypeUInt32, key) && key == uint32_t(kEscapeKeyCode)) {
        OnDialogCancel();
        return kNoErr;
    }
    return UIWindow::HandleKeyboardEvents(callRef, event);
}

void DialogWindow::OnDialogCancel()
{
    Hide();
    QuitWindowModalLoop(kDialogCancelled);
}
