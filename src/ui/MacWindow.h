#pragma once
// The base of every window. It creates the platform window (from a description by name, or in
// code from a class, attributes and content bounds), installs one handler on the window's
// target and turns the window's events into calls of the hooks below. A window is never
// deleted inside its own callbacks: a close posts its deletion to the main queue.

#include "foundation/MacCommandManager.h"
#include "foundation/VxGeometry.h"
#include "foundation/tstring.h"
#include "platform/widgets/VxWindows.h"
#include "ui/UIContainer.h"

#include <memory>

// The private events of the window framework (class 'Wind'): an edit field changed, and a
// field that failed validation takes the focus back.
constexpr uint32_t kEventClassVxWindow = VxEvents::FourCharCode("Wind");
constexpr uint32_t kEventVxEditTextChanged = 1;
constexpr uint32_t kEventVxSetFocus = 2;
// The flag of an edit-update notice that the application has already forwarded.
constexpr uint32_t kParamVxForwarded = VxEvents::FourCharCode("VXtd");
constexpr uint32_t kTypeBoolean = VxEvents::FourCharCode("Bool");
constexpr uint32_t kVxControlSignature = VxEvents::FourCharCode("VXtd");

class MacWindow : public MacCommandManager, public UIContainer
{
public:
    explicit MacWindow(const tstring& windowName);
    ~MacWindow() override;

    virtual void Create();
    virtual bool OnWindowClose();
    virtual void OnBoundsChanged(const VxRect<int>& bounds);
    virtual VxEvents::OSStatus HandleMouseEvents(VxEvents::CallRef callRef,
                                                 const VxEvents::EventRef& event);
    virtual VxEvents::OSStatus HandleWindowEvents(VxEvents::CallRef callRef,
                                                  const VxEvents::EventRef& event);
    virtual VxEvents::OSStatus HandleControlEvents(VxEvents::CallRef callRef,
                                                   const VxEvents::EventRef& event);
    virtual VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef callRef,
                                                    const VxEvents::EventRef& event);
    virtual VxEvents::OSStatus ProcessCommandEvent(VxEvents::CallRef callRef,
                                                   const VxEvents::EventRef& event);
    virtual void SetMouseCursor(const VxWidgets::Point& local);
    virtual void RedrawWindowRect(const VxWidgets::Rect* rect, void* context);
    virtual tstring GetWindowTitle();
    virtual void UpdateWindowTitle();
    virtual VxWidgets::Point GetWindowMinSize();
    virtual void Show();
    virtual void Hide();
    virtual bool isVisible();
    virtual void ResizeWindow();
    virtual void OnDeactivate();
    virtual void OnActivate();
    virtual const int32_t* GetControlListToObserve(int32_t& count);
    VxWidgets::ControlRef GetWinControlByID(int32_t number) override;
    void EnableWinControl(int32_t number, bool enable, bool defaultButton) override;
    void ShowWinControl(int32_t number, bool show) override;
    virtual void OnEditTextChanged(VxWidgets::ControlRef control);
    virtual void OnControlChanged(VxWidgets::ControlRef control);
    VxWidgets::WindowRef GetWinRef() override { return m_window; }
    virtual void Close();

    void GetEventsToInstall(std::vector<VxEvents::EventType>& types) override;
    VxEvents::EventTarget* GetEventTarget() override;
    VxEvents::OSStatus HandleEvent(VxEvents::CallRef callRef,
                                   const VxEvents::EventRef& event) override;

    void ForceShow();
    void ForceHide();
    bool IsHiddenByUser() const { return m_hiddenByUser; }
    void Activate();
    bool IsActive() const { return m_active; }

    void SetWindowTitle(const tstring& title);
    // The mark that tells the window shows unsaved changes.
    void SetModified(bool modified);
    bool IsModified();
    VxWidgets::Rect GetWindowBounds(VxWidgets::WindowRegion region);
    int32_t GetWindowHeight(bool structure);
    int32_t GetWindowWidth();

    void RefreshWindow(bool erase, const VxWidgets::Rect* rect);

    void InstallControlsToObserve();

    bool CreateWinCheckBoxControl(const VxRect<long>& bounds, const tstring& title,
                                  VxWidgets::ControlRef* control);
    bool CreateWinEditTextControl(const VxRect<long>& bounds, const tstring& text, bool password,
                                  int32_t number, VxWidgets::ControlRef* control);
    bool CreateWinStaticTextControl(const VxRect<long>& bounds, const tstring& text, int32_t number,
                                    VxWidgets::ControlRef* control);
    bool CreateWinPushButtonControl(const VxRect<long>& bounds, const tstring& title,
                                    VxWidgets::ControlRef* control);
    bool CreateWinPopupButtonControl(const VxRect<long>& bounds, VxWidgets::ControlRef* control);
    bool CreateGroupBoxControl(const VxRect<long>& bounds, const tstring& title, bool primary,
                               VxWidgets::ControlRef* control);
    bool CreateToggleBevelButtonControl(const VxRect<long>& bounds, const tstring& helpText,
                                        uint32_t commandID, int32_t number, uint32_t iconID,
                                        VxWidgets::ControlRef* control);
    bool CreateWinPushButtonBevelButtonControl(const VxRect<long>& bounds, const tstring& helpText,
                                               uint32_t commandID, int32_t number, uint32_t iconID,
                                               VxWidgets::ControlRef* control);
    // Controls made from now on use the compact style of that size.
    void SetControlSize(VxWidgets::ControlSize size) { m_controlSize = size; }

    VxEvents::OSStatus PostEvent2Window(const VxEvents::EventRef& event);
    VxEvents::OSStatus SendEvent2Window(const VxEvents::EventRef& event);

    // The mouse data of a mouse event; false when the point is not in this window's content
    // or, with requireFront, the window is not in front (unless bringToFront brings it).
    bool GetMouseEventData(const VxEvents::EventRef& event, VxWidgets::Point* global,
                           VxWidgets::Point* local, uint32_t* button, uint32_t* clickCount,
                           bool requireFront, bool bringToFront);

    int RunWindowModalLoop();
    void QuitWindowModalLoop(int status = 0);
    bool IsInModalLoop() const;

    const tstring& GetWindowName() const { return m_windowName; }

protected:
    VxWidgets::ControlRef MakeControl(const VxWidgets::ControlSpec& spec, int32_t number);

    VxWidgets::WindowRef m_window = nullptr;
    bool m_hiddenByUser = false;
    tstring m_windowName;
    bool m_active = false;
    VxEvents::EventTarget m_target;
    uint32_t m_windowClass = VxWidgets::kDocumentWindowClass;
    uint32_t m_windowAttributes = 0;
    VxQDRect m_bounds;
    VxWidgets::ControlSize m_controlSize = VxWidgets::ControlSize::Normal;

private:
    static VxEvents::OSStatus ControlEvtHndlr(VxEvents::CallRef callRef,
                                              const VxEvents::EventRef& event, void* userData);
    std::vector<VxEvents::HandlerRef> m_controlHandlers;
    std::unique_ptr<VxEvents::ModalLoop> m_modalLoop;
};

// Converts a rectangle of the layers above to the platform's, each value rounded.
VxWidgets::Rect ToPlatformRect(const VxRect<long>& r);
VxRect<int> FromPlatformRect(const VxWidgets::Rect& r);
