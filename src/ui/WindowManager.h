#pragma once
// The registry of windows: document windows in creation order with the active one, and one
// tool window per class with an item in the Window menu that shows or hides it.

#include "foundation/MacCommandManager.h"
#include "foundation/Observer.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class DocWindow;
class ToolWindow;
class VxDocument;

namespace VxWidgets {
class Menu;
}

class WindowManager : public MacCommandManager, public Observer
{
public:
    static constexpr uint32_t kCmdToolWindowItem = VxEvents::FourCharCode("TwSh");

    static WindowManager* GetInstance() { return m_instance; }

    WindowManager();
    ~WindowManager() override;

    VxEvents::EventTarget* GetEventTarget() override;
    VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                   const VxEvents::EventRef& event) override;
    void ObservableUpdated(Observable*, UpdateHint*) override {}
    virtual DocWindow* CreateDocWindowForDocument(VxDocument*) { return nullptr; }

    DocWindow* GetActiveDocWindow() const { return m_activeDocWindow; }
    VxDocument* GetActiveDocument() const;
    std::vector<DocWindow*>::iterator GetDocWindowIterator() { return m_docWindows.begin(); }
    std::vector<DocWindow*>::iterator GetDocWindowIteratorEnd() { return m_docWindows.end(); }
    std::map<std::string, ToolWindow*>::iterator GetToolWindowIterator()
    {
        return m_toolWindows.begin();
    }
    std::map<std::string, ToolWindow*>::iterator GetToolWindowIteratorEnd()
    {
        return m_toolWindows.end();
    }
    DocWindow* GetDocWindowForDocument(VxDocument* document);

    void AddDocWindow(DocWindow* window);
    void RemoveDocWindow(DocWindow* window);
    void SetActiveDocWindow(DocWindow* window);
    // The window became the active one on screen: it is recorded as such without being asked
    // to activate again (two windows doing that would hand the focus back and forth for ever).
    void NoteActiveDocWindow(DocWindow* window);
    void SetActiveDocument(VxDocument* document);
    void NotifyDocumentChanged(VxDocument* document);
    void AdjustToolWindows();

    void RegisterToolWindow(ToolWindow* window);
    void UnRegisterToolWindow(ToolWindow* window);

    VxEvents::OSStatus ToolWindowItemCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ToolWindowItemCmdUICB(VxEvents::HICommand command);

    // The Window menu: the menu of the bar that holds the window-list marker; null when none.
    static VxWidgets::Menu* GetWindowMenuRef();

protected:
    // After a document window joined or left the list.
    virtual void OnDocWindowsChanged() {}

private:
    ToolWindow* ItemWindow(const VxEvents::HICommand& command) const;

    std::vector<DocWindow*> m_docWindows;
    std::map<std::string, ToolWindow*> m_toolWindows;
    // Every registered tool window, also an earlier one of a class registered twice.
    std::set<ToolWindow*> m_allToolWindows;
    DocWindow* m_activeDocWindow = nullptr;
    static WindowManager* m_instance;
};
