#pragma once
// The Qt side of windows and controls, shared by the widgets sources only.

#include "platform/widgets/VxImages.h"
#include "platform/widgets/VxWindows.h"

#include <QPointer>
#include <QTimer>
#include <QImage>
#include <QWidget>

#include <map>
#include <optional>
#include <memory>
#include <utility>

class QMenuBar;

namespace VxWidgets {

class Control
{
public:
    Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    // Cuts the widget's ties to this record: the widget may outlive it (a window frees its
    // records before Qt deletes its widgets) and still get events, a focus-out above all.
    ~Control();

    Window* owner = nullptr;
    ControlKind kind = kControlPushButton;
    QPointer<QWidget> widget;
    uint32_t signature = 0;
    int32_t id = 0;
    Control* super = nullptr;
    VxEvents::EventTarget target;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> properties;
    uint32_t commandID = 0;
    std::wstring helpText;
    bool hasIcon = false;
};

// The area inside the frame where controls live and the owner draws; mouse events and
// painting reach the window's target from here.
class ContentWidget : public QWidget
{
public:
    ContentWidget(Window* window, QWidget* parent);

    // Qt never paints the part of us that an opaque child (a drawing pane) covers, so an
    // invalidation that lies wholly under one would not reach the window's draw handler:
    // that draw is sent from the event loop instead.
    void InvalidateRect(const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    OSStatus SendMouse(uint32_t kind, QMouseEvent* event);
    OSStatus SendMouseAs(uint32_t eventClass, uint32_t kind, QMouseEvent* event);
    Window* m_window;
    bool m_drawPending = false;
};

class Window : public QWidget
{
public:
    Window(uint32_t windowClass, uint32_t attributes, VxEvents::EventTarget* target);
    ~Window() override;

    uint32_t m_class;
    uint32_t m_attributes;
    VxEvents::EventTarget* m_target;
    ContentWidget* m_content = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QTimer m_settle;
    std::vector<std::unique_ptr<Control>> m_controls;
    bool m_modified = false;
    Control* m_defaultButton = nullptr;
    // Where the program last put the frame: the window system's echo of that move is no move
    // by the user.
    std::optional<QPoint> m_programPosition;
    // The program put the frame itself (a window cascaded from another): a menu bar attached
    // afterwards takes its room below the frame's top rather than above the content.
    bool m_placedByFrame = false;
    // Every press of the program comes here while set (SetWindowTakesAllInput).
    bool m_takesAllInput = false;
    int m_grabTries = 0;

    int32_t MenuBarHeight() const;
    void TakeAllInput();
    void PlaceContent();
    OSStatus Send(const VxEvents::EventRef& event);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void SendBoundsChanged(uint32_t attributes);
    void Activated();
    void Deactivated();

    // The non-floating window that stays active while a floating window has the keyboard.
    static Window* s_keptActive;
};

// Makes a field's event filter and callbacks let go of its control record (VxFields.cpp).
void DetachFieldState(Control* control);

// The widget of a user pane control (VxPaneWidget.cpp).
QWidget* MakePaneWidget(Control* control, QWidget* parent);
// The toolkit image under an image reference (VxImages.cpp); null for a null reference.
const QImage* ImageOfRef(ImageRef image);

// The widget of a data browser control (VxDataBrowser.cpp).
QWidget* MakeDataBrowserWidget(Control* control, QWidget* parent);

} // namespace VxWidgets
