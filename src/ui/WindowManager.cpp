/*
 * Keeps track of the application's document and tool windows, and runs the menu items that show
 * and hide the tool windows. m_docWindows holds document windows in the order they were added, and
 * m_activeDocWindow is the current one or null; a change of active window ends in
 * AdjustToolWindows. m_allToolWindows holds every registered tool window, while m_toolWindows
 * holds the latest one for each class. A menu item carries its window's pointer, which links the
 * command callbacks to the registered windows.
 */
#include "ui/WindowManager.h"

#include "foundation/VxCommandUI.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxMenus.h"
#include "ui/UIWindow.h"

#include <algorithm>
#include <typeinfo>

using namespace VxEvents;

WindowManager* WindowManager::m_instance = nullptr;

WindowManager::WindowManager()
{
    m_instance = this;
    InstallEvents();
    // One command serves all the tool-window items; the callbacks tell them apart by the pointer
    // stored on each item.
    RegisterCommand(
        kCmdToolWindowItem,
        new ProcessCommandMethodFunctor<WindowManager>(this, &WindowManager::ToolWindowItemCmdCB),
        new SetCommandUIMethodFunctor<WindowManager>(this, &WindowManager::ToolWindowItemCmdUICB));
}

WindowManager::~WindowManager()
{
    // Document windows go first, while the tool windows still exist, because removing the active
    // one updates the tool windows.
    while (!m_docWindows.empty()) {
        DocWindow* window = m_docWindows.front();
        delete window;
        // A window whose destructor did not reach RemoveDocWindow must not be met again.
        if (!m_docWindows.empty() && m_docWindows.front() == window)
            m_docWindows.erase(m_docWindows.begin());
    }
    while (!m_allToolWindows.empty()) {
        ToolWindow* window = *m_allToolWindows.begin();
        delete window;
        // Does nothing if the window unregistered itself while being deleted; otherwise it is what
        // lets the loop end.
        m_allToolWindows.erase(window);
    }
    m_toolWindows.clear();
    // Another manager may have taken the place since, and its pointer must stay.
    if (m_instance == this)
        m_instance = nullptr;
}

EventTarget* WindowManager::GetEventTarget()
{
    return ApplicationTarget();
}

// Exceptions are shown to the user here instead of passing on to the event dispatcher, and the
// event then counts as not handled.
OSStatus WindowManager::HandleEvent(CallRef callRef, const EventRef& event)
{
    try {
        return MacCommandManager::HandleEvent(callRef, event);
    } catch (VxException& e) {
        VxException::ShowException(e);
    } catch (...) {
        ErrorException error(L"WindowManager::HandleEvent", MISC_ERR);
        VxException::ShowException(error);
    }
    return kEventNotHandledErr;
}

VxDocument* WindowManager::GetActiveDocument() const
{
    return m_activeDocWindow ? m_activeDocWindow->GetDocument() : nullptr;
}

DocWindow* WindowManager::GetDocWindowForDocument(VxDocument* document)
{
    if (!document)
        return nullptr;
    for (DocWindow* window : m_docWindows)
        if (window->GetDocument() == document)
            return window;
    return nullptr;
}

void WindowManager::AddDocWindow(DocWindow* window)
{
    // Null and known windows are ignored, so the activation methods can call this each time.
    if (!window ||
        std::find(m_docWindows.begin(), m_docWindows.end(), window) != m_docWindows.end())
        return;
    m_docWindows.push_back(window);
    if (m_docWindows.size() >= 2 && window->GetWinRef()) {
        DocWindow* parent = m_docWindows[m_docWindows.size() - 2];
        // Far enough to leave in view all the parent has above its content: its title bar and,
        // where windows carry one, its menu bar.
        VxWidgets::Rect frame = parent->GetWindowBounds(VxWidgets::kWindowStructureRgn);
        VxWidgets::Rect content = parent->GetWindowBounds(VxWidgets::kWindowContentRgn);
        // A parent with 42 pixels above its content moves the new window by 42 both ways; one with
        // 18 moves it by 20.
        int32_t step = std::max(20, content.top - frame.top);
        VxWidgets::MoveWindowStructure(window->GetWinRef(), frame.left + step, frame.top + step);
    }
    OnDocWindowsChanged();
}

void WindowManager::RemoveDocWindow(DocWindow* window)
{
    auto it = std::find(m_docWindows.begin(), m_docWindows.end(), window);
    if (it == m_docWindows.end())
        return;
    if (window == m_activeDocWindow) {
        // Cleared before the tool windows update, so that GetActiveDocument no longer reaches the
        // departing window.
        m_activeDocWindow = nullptr;
        AdjustToolWindows();
        // The update above runs the tool windows' own code, and a change to the vector there would
        // invalidate the iterator.
        it = std::find(m_docWindows.begin(), m_docWindows.end(), window);
    }
    m_docWindows.erase(it);
    OnDocWindowsChanged();
}

void WindowManager::SetActiveDocWindow(DocWindow* window)
{
    AddDocWindow(window);
    // Set before Show and Activate, so code they run already finds the new active window.
    m_activeDocWindow = window;
    if (window) {
        window->Show();
        window->Activate();
    }
    AdjustToolWindows();
}

// Records the window as active without showing or activating it, unlike SetActiveDocWindow.
void WindowManager::NoteActiveDocWindow(DocWindow* window)
{
    AddDocWindow(window);
    m_activeDocWindow = window;
    AdjustToolWindows();
}

void WindowManager::SetActiveDocument(VxDocument* document)
{
    DocWindow* window = GetDocWindowForDocument(document);
    if (!window)
        window = CreateDocWindowForDocument(document);
    if (!window)
        return;
    SetActiveDocWindow(window);
}

void WindowManager::NotifyDocumentChanged(VxDocument* document)
{
    // A window may close while it refreshes: walk a copy.
    std::vector<DocWindow*> windows = m_docWindows;
    // A null document refreshes every document window.
    for (DocWindow* window : windows)
        if (!document || window->GetDocument() == document)
            window->OnDocumentChanged();
}

void WindowManager::AdjustToolWindows()
{
    for (auto& [name, window] : m_toolWindows)
        window->UpdateToolWindowDisplay();
}

// The menu is recognised by its marker item, so it is null when no menu holds that command.
VxWidgets::Menu* WindowManager::GetWindowMenuRef()
{
    return VxWidgets::MenuBar::Instance().FindMenuWithCommand(
        VxWidgets::kHICommandWindowListSeparator, nullptr);
}

void WindowManager::RegisterToolWindow(ToolWindow* window)
{
    if (!window)
        return;
    if (window->AddToWindowMenu()) {
        if (VxWidgets::Menu* menu = GetWindowMenuRef()) {
            // Tool-window items stand, in registration order, just above the marker.
            uint16_t marker = menu->FindItemWithCommand(VxWidgets::kHICommandWindowListSeparator);
            VxWidgets::MenuItemSpec spec;
            spec.text = window->GetTitle().empty() && window->GetWinRef()
                            ? VxWidgets::GetWindowTitle(window->GetWinRef())
                            : window->GetTitle();
            spec.command = kCmdToolWindowItem;
            uint16_t index = menu->InsertItem(uint16_t(marker - 1), spec);
            // UnRegisterToolWindow and ItemWindow identify the item by this pointer.
            menu->SetItemRefCon(index, window);
            if (uint16_t key = window->GetVirtualKey())
                menu->SetItemVirtualKey(index, key);
        }
    }
    // A second window of the same class replaces the first here, but both stay in
    // m_allToolWindows.
    m_toolWindows[typeid(*window).name()] = window;
    m_allToolWindows.insert(window);
}

void WindowManager::UnRegisterToolWindow(ToolWindow* window)
{
    // By pointer: while a destructor runs the window's class is no longer its own, and an
    // earlier window of a class registered twice is no longer the map's entry.
    for (auto it = m_toolWindows.begin(); it != m_toolWindows.end();) {
        if (it->second == window)
            it = m_toolWindows.erase(it);
        else
            ++it;
    }
    m_allToolWindows.erase(window);
    if (VxWidgets::Menu* menu = GetWindowMenuRef()) {
        // nth advances only past items that are kept: after a deletion the next match takes the
        // same number, and advancing would skip it.
        for (uint16_t nth = 1;;) {
            uint16_t index = menu->FindItemWithCommand(kCmdToolWindowItem, nth);
            if (index == 0)
                break;
            if (menu->GetItemRefCon(index) == window)
                menu->DeleteItem(index);
            else
                ++nth;
        }
    }
}

ToolWindow* WindowManager::ItemWindow(const HICommand& command) const
{
    auto* menu = dynamic_cast<VxWidgets::Menu*>(command.menu);
    if (!menu)
        return nullptr;
    auto* window = static_cast<ToolWindow*>(menu->GetItemRefCon(command.menuItemIndex));
    // Only a window that still exists.
    return m_allToolWindows.count(window) ? window : nullptr;
}

OSStatus WindowManager::ToolWindowItemCmdCB(HICommand command)
{
    ToolWindow* window = ItemWindow(command);
    if (!window)
        return kNoErr;
    if (window->isVisible())
        window->ForceHide();
    else
        window->ForceShow();
    // Visibility is read again, so the mark shows what the call achieved and not what was asked.
    SetCommandCheckmark(command, window->isVisible());
    window->UpdateToolWindowDisplay();
    return kNoErr;
}

OSStatus WindowManager::ToolWindowItemCmdUICB(HICommand command)
{
    if (!IsMenuCommand(command))
        return kNoErr;
    if (ToolWindow* window = ItemWindow(command)) {
        // A window that cannot be shown at present has its item disabled, while the checkmark
        // still follows its visibility.
        SetCommandEnabled(command, window->CanBeVisible());
        SetCommandCheckmark(command, window->isVisible());
    }
    return kNoErr;
}
