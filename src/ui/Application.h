#pragma once
// The base of the one application object: the run frame, the window manager, the icon
// registry, the commands every document application has ('quit', 'clos') and the desktop's
// requests (open, open documents, quit). The concrete application overrides Initialize,
// Close, HandleAEEvents and CreateAppWindowManager.

#include "foundation/MacCommandManager.h"
#include "foundation/tstring.h"
#include "platform/widgets/VxWindows.h"
#include "ui/MacIconRegistry.h"

#include <vector>

class WindowManager;

class Application : public MacCommandManager
{
public:
    // The interface font and its size, chosen so that the windows' texts fit their controls.
    static constexpr const char* kInterfaceFontFile = "DejaVuSans.ttf";
    static constexpr int kInterfaceFontPixels = 12;

    static Application* GetInstance() { return m_instance; }

    // Throws MISC_ERR when the icons cannot be found.
    Application();
    ~Application() override;

    // Initialize, the event loop, Close. An error that escapes is shown (a user cancel is
    // not) and Close still runs; the result is then non-zero, except for a user cancel.
    int Run(const std::vector<tstring>& files = {});

    virtual void Initialize();
    virtual void Close();
    virtual VxEvents::OSStatus HandleAEEvents(const VxEvents::EventRef& appleEvent,
                                              const VxEvents::EventRef& reply);
    virtual const VxIcon* AddAndRegisterIcon(uint32_t iconID);
    virtual WindowManager* CreateAppWindowManager();

    VxEvents::EventTarget* GetEventTarget() override;
    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                   const VxEvents::EventRef& event) override;

    VxEvents::OSStatus CloseCmdUICB(VxEvents::HICommand command);

    static VxEvents::OSStatus AEEventHandlerCallback(const VxEvents::EventRef& appleEvent,
                                                     const VxEvents::EventRef& reply, void* refCon);

    MacIconRegistry& GetIconRegistry() { return m_iconRegistry; }
    WindowManager* GetWindowManager() const { return m_windowManager; }

private:
    VxEvents::OSStatus NotHandledCmd(VxEvents::HICommand command);

    MacIconRegistry m_iconRegistry;
    WindowManager* m_windowManager = nullptr;
    // What the desktop does with 'quit' and 'clos' when no handler took them.
    VxEvents::HandlerRef m_standardHandler;
    static Application* m_instance;
};

// Tells the window of an edit field, through the main queue, that the field changed.
void PostEditUpdate(VxWidgets::ControlRef control);
