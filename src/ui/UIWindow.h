#pragma once
// The kinds of window between the base and the application's windows: a window that observes,
// a document window listed by the window manager, a floating tool window that keeps its place
// and hides on close, and a modal dialog.

#include "foundation/Observer.h"
#include "ui/MacWindow.h"

class VxDocument;

class UIWindow : public MacWindow, public Observer
{
public:
    explicit UIWindow(const tstring& windowName) : MacWindow(windowName) {}
    void Create() override;
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;
    int32_t GetObserverPriority() override { return 20; }
};

class DocWindow : public UIWindow
{
public:
    explicit DocWindow(const tstring& windowName);
    ~DocWindow() override;

    virtual void SetDocument(VxDocument* document);
    virtual VxDocument* GetDocument();
    virtual void OnDocumentChanged();
    virtual void* GetActiveTool() { return nullptr; }

    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    void Create() override;
    VxEvents::OSStatus HandleWindowEvents(VxEvents::CallRef callRef,
                                          const VxEvents::EventRef& event) override;
    void OnActivate() override;
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;
    int32_t GetObserverPriority() override { return 10; }
};

class ToolWindow : public UIWindow
{
public:
    explicit ToolWindow(const tstring& windowName);
    ~ToolWindow() override;

    virtual bool CanBeVisible() = 0;
    virtual void UpdateToolWindowDisplay() = 0;
    virtual VxRect<int> GetDefaultBounds() = 0;
    virtual uint16_t GetVirtualKey() { return 0; }
    virtual bool AddToWindowMenu() { return true; }
    virtual VxRect<int> SnapWindowRect(const VxRect<int>& r);

    VxEvents::OSStatus ProcessCommand(VxEvents::HICommand command) override;
    VxEvents::OSStatus SetCommandUI(VxEvents::HICommand command, bool setDefault) override;
    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    void Create() override;
    void OnBoundsChanged(const VxRect<int>& bounds) override;
    VxEvents::OSStatus HandleWindowEvents(VxEvents::CallRef callRef,
                                          const VxEvents::EventRef& event) override;
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;
    int32_t GetObserverPriority() override { return 20; }

    const tstring& GetTitle() const { return m_title; }
    // The name of the setting that holds the window's place.
    tstring GetPreferenceName() const { return L"Pref_TW_" + m_title; }

protected:
    tstring m_title;
};

class DialogWindow : public UIWindow
{
public:
    explicit DialogWindow(const tstring& windowName);
    void Create() override;
    VxEvents::OSStatus HandleWindowEvents(VxEvents::CallRef callRef,
                                          const VxEvents::EventRef& event) override;
    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                            const VxEvents::EventRef& event) override;
    // The window's close box and Escape: the dialog's Cancel. The base hides the dialog and
    // ends its modal loop with kDialogCancelled; the dialog is never deleted here, since its
    // caller may own it.
    virtual void OnDialogCancel();

    static constexpr int kDialogCancelled = -128;
};
