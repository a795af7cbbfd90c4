#pragma once
// Top-level windows and the controls inside them, over Qt Widgets. The layers above see only
// these types. Each window has an event target; what happens to the window on screen (close
// box, activation, moves and resizes, drawing, mouse and keys) is sent there as our events, so
// the window's own handler decides, and nothing is closed or destroyed behind its back.
// Rectangles are in logical pixels, right and bottom exclusive; window bounds are global,
// control bounds are relative to the window's content area.

#include "platform/events/VxEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace VxWidgets {

using VxEvents::FourCharCode;
using VxEvents::OSStatus;

struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Point
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// Window classes.
enum WindowClass : uint32_t
{
    kAlertWindowClass = 1,
    kMovableModalWindowClass = 4,
    kFloatingWindowClass = 5,
    kDocumentWindowClass = 6,
};

// Window attributes.
constexpr uint32_t kWindowCloseBoxAttribute = 1u << 0;
constexpr uint32_t kWindowFullZoomAttribute = (1u << 1) | (1u << 2);
constexpr uint32_t kWindowCollapseBoxAttribute = 1u << 3;
constexpr uint32_t kWindowResizableAttribute = 1u << 4;
constexpr uint32_t kWindowSideTitlebarAttribute = 1u << 5;
constexpr uint32_t kWindowStandardHandlerAttribute = 1u << 25;

// Window regions.
enum WindowRegion : uint32_t
{
    kWindowTitleBarRgn = 0,
    kWindowContentRgn = 33,
    kWindowStructureRgn = 32,
};

// Window events (class 'wind') and their parameters.
constexpr uint32_t kEventClassWindow = FourCharCode("wind");
constexpr uint32_t kEventWindowDrawContent = 2;
constexpr uint32_t kEventWindowActivated = 5;
constexpr uint32_t kEventWindowDeactivated = 6;
constexpr uint32_t kEventWindowBoundsChanging = 26;
constexpr uint32_t kEventWindowBoundsChanged = 27;
// Qt reports no end of a drag: this one is sent once a run of user moves has settled.
constexpr uint32_t kEventWindowDragCompleted = 31;
constexpr uint32_t kEventWindowCursorChange = 40;
constexpr uint32_t kEventWindowClose = 72;
constexpr uint32_t kEventWindowZoom = 75;
constexpr uint32_t kEventWindowGetMinimumSize = 81;
constexpr uint32_t kEventWindowFocusRelinquish = 201;
constexpr uint32_t kParamCurrentBounds = FourCharCode("crct");
constexpr uint32_t kParamAttributes = FourCharCode("attr");
constexpr uint32_t kTypeRect = FourCharCode("qdrt");
constexpr uint32_t kTypeUInt32 = FourCharCode("magn");
constexpr uint32_t kBoundsChangeUserDrag = 1u << 0;
constexpr uint32_t kBoundsChangeUserResize = 1u << 1;
constexpr uint32_t kBoundsChangeSizeChanged = 1u << 2;
constexpr uint32_t kBoundsChangeOriginChanged = 1u << 3;

// Mouse and keyboard events.
constexpr uint32_t kEventClassMouse = FourCharCode("mous");
constexpr uint32_t kEventMouseDown = 1;
constexpr uint32_t kEventMouseUp = 2;
constexpr uint32_t kEventMouseMoved = 5;
constexpr uint32_t kEventMouseDragged = 6;
constexpr uint32_t kParamMouseLocation = FourCharCode("mloc");
constexpr uint32_t kParamMouseButton = FourCharCode("mbtn");
constexpr uint32_t kParamClickCount = FourCharCode("ccnt");
constexpr uint32_t kParamKeyModifiers = FourCharCode("kmod");
constexpr uint32_t kTypePoint = FourCharCode("QDpt");
constexpr uint32_t kEventClassKeyboard = FourCharCode("keyb");
constexpr uint32_t kEventRawKeyDown = 1;
constexpr uint32_t kEventRawKeyUp = 3;
constexpr uint32_t kParamKeyCode = FourCharCode("kcod");
constexpr uint32_t kParamKeyText = FourCharCode("kuni");
// The key code of Escape in kParamKeyCode.
constexpr uint32_t kEscapeKeyCode = 0x01000000;

// Control events (class 'cntl').
constexpr uint32_t kEventClassControl = FourCharCode("cntl");
constexpr uint32_t kEventControlValueFieldChanged = 151;
constexpr uint32_t kTypeControlRef = FourCharCode("ctrl");

class Window;
class Control;
using WindowRef = Window*;
using ControlRef = Control*;

// Creates a hidden window with the given content bounds; its events go to target.
WindowRef CreateNewWindow(uint32_t windowClass, uint32_t attributes, const Rect& contentBounds,
                          VxEvents::EventTarget* target);
void DisposeWindow(WindowRef window);

uint32_t GetWindowClass(WindowRef window);
uint32_t GetWindowAttributes(WindowRef window);
VxEvents::EventTarget* GetWindowEventTarget(WindowRef window);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
bool IsWindowVisible(WindowRef window);
// Raises the window and gives it the keyboard focus.
void SelectWindow(WindowRef window);
bool IsWindowActive(WindowRef window);

void SetWindowTitle(WindowRef window, const std::wstring& title);
std::wstring GetWindowTitle(WindowRef window);
// The mark that tells the window shows unsaved changes.
void SetWindowModified(WindowRef window, bool modified);
bool IsWindowModified(WindowRef window);

Rect GetWindowBounds(WindowRef window, WindowRegion region);
void SetWindowContentBounds(WindowRef window, const Rect& bounds);
// Moves the frame so its top-left corner lands on the point; the size stays.
void MoveWindowStructure(WindowRef window, int32_t left, int32_t top);
void SetWindowMinimumSize(WindowRef window, int32_t width, int32_t height);
// Schedules a repaint of the rectangle (content coordinates), the whole content when null.
void InvalidateWindowRect(WindowRef window, const Rect* rect);

// The window's menu bar shows the menus of the shared bar (see VxMenus.h).
void AttachMenuBar(WindowRef window);

// Which window is under a global point, if one of ours.
WindowRef FindWindowAt(const Point& global);
WindowRef GetFrontWindow();
Point GlobalToLocal(WindowRef window, const Point& global);
Point LocalToGlobal(WindowRef window, const Point& local);

// The window's backing image: RGBA, top row first, as last painted.
struct PortImage
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    std::vector<uint8_t> pixels;
};
PortImage GrabWindowPort(WindowRef window);

// For the platform code only: the Qt widget of a window or control.
QWidget* WindowWidget(WindowRef window);
QWidget* ControlWidget(ControlRef control);

// Every window that exists, in creation order.
std::vector<WindowRef> AllWindows();
// While on, every mouse press and key press, wherever it happens (another window of the
// program, or outside it where the window system allows), comes to this window as its own
// mouse-down or raw key-down event and goes nowhere else; off gives them back.
void SetWindowTakesAllInput(WindowRef window, bool on);

// Controls. Each has an ID (signature, number), a target whose parent is its super control's
// target (or the window's), and 32-bit properties by (creator, tag).
enum ControlKind : uint32_t
{
    kControlCheckBox,
    kControlEditText,
    kControlStaticText,
    kControlPushButton,
    kControlPopupButton,
    kControlGroupBox,
    kControlBevelButton,
    kControlPlacard,
    // Values 0 to 100.
    kControlProgressBar,
    kControlScrollBar,
    kControlUserPane,
    // A list or tree of items by id (VxDataBrowser.h).
    kControlDataBrowser,
};

enum class ControlSize
{
    Normal,
    Small,
    Mini,
};

struct ControlSpec
{
    ControlKind kind = kControlPushButton;
    Rect bounds;
    std::wstring title;
    bool password = false;
    bool primary = true;
    bool toggle = false;
    uint32_t commandID = 0;
    std::wstring helpText;
    // Pixels of an icon (RGBA, top row first) for bevel buttons; empty: none.
    int32_t iconWidth = 0;
    int32_t iconHeight = 0;
    std::vector<uint8_t> iconPixels;
    ControlSize size = ControlSize::Normal;
};

ControlRef CreateControl(WindowRef window, const ControlSpec& spec);
void DisposeControl(ControlRef control);
// Whether the control still exists: a notice posted about it may arrive after its window went.
bool IsValidControlHandle(ControlRef control);
WindowRef GetControlOwner(ControlRef control);
VxEvents::EventTarget* GetControlEventTarget(ControlRef control);
ControlKind GetControlKind(ControlRef control);

void SetControlID(ControlRef control, uint32_t signature, int32_t id);
void GetControlID(ControlRef control, uint32_t& signature, int32_t& id);
ControlRef GetControlByID(WindowRef window, uint32_t signature, int32_t id);
std::vector<ControlRef> GetWindowControls(WindowRef window);

Rect GetControlBounds(ControlRef control);
void SetControlBounds(ControlRef control, const Rect& bounds);
void ShowControl(ControlRef control);
void HideControl(ControlRef control);
bool IsControlVisible(ControlRef control);
void EnableControl(ControlRef control);
void DisableControl(ControlRef control);
bool IsControlEnabled(ControlRef control);

// Embedding keeps the control where it was in the window.
void EmbedControl(ControlRef control, ControlRef container);
ControlRef GetSuperControl(ControlRef control);

std::wstring GetControlTitle(ControlRef control);
void SetControlTitle(ControlRef control, const std::wstring& text);
int32_t GetControlValue(ControlRef control);
void SetControlValue(ControlRef control, int32_t value);
uint32_t GetControlCommandID(ControlRef control);
std::wstring GetControlHelpText(ControlRef control);
// The help tag shown while the pointer rests on the control.
void SetControlHelpText(ControlRef control, const std::wstring& text);
bool HasControlIcon(ControlRef control);
// Shows a picture (RGBA, top row first) in a static text control in place of its text, or as
// a bevel button's icon; too few pixels clear it.
void SetControlPicture(ControlRef control, int32_t width, int32_t height,
                       const std::vector<uint8_t>& rgba);
// The width the control's text needs in its font on one line, with the room the control
// keeps for its own frame, box or arrow, in logical pixels.
int32_t GetControlTextWidth(ControlRef control);
// How a control's text sits in its rectangle: the width of its widest line (with the
// control's own room), and for a label, which breaks its text between words, the lines it
// takes at the label's width and the lines the label's height holds; one and one for every
// other control.
struct ControlTextFit
{
    int32_t width = 0;
    int32_t lines = 1;
    int32_t room = 1;
};
ControlTextFit MeasureControlText(ControlRef control);

void SetControlProperty(ControlRef control, uint32_t creator, uint32_t tag, uint32_t value);
bool GetControlProperty(ControlRef control, uint32_t creator, uint32_t tag, uint32_t& value);

// The push button that Return and Enter press when no control takes them; null: none.
void SetWindowDefaultButton(WindowRef window, ControlRef button);
ControlRef GetWindowDefaultButton(WindowRef window);

void SetKeyboardFocus(ControlRef control);
void ClearKeyboardFocus(WindowRef window);
ControlRef GetKeyboardFocus(WindowRef window);

} // namespace VxWidgets
