/*
 * Builds the program's windows and controls on Qt widgets and turns what Qt reports into VxEvents
 * events. Window and ContentWidget handlers send window, mouse and key events to the owner's
 * target through Window::Send; control signals go to the control's own target, whose parent is the
 * window's target or, once embedded, the container's. A window owns its Control records, while
 * Qt's parent links own the widgets, so teardown order matters. Two registries, Windows and
 * LiveControls, hold the windows and control records that exist. Unless a function tests its
 * handle, the caller must pass a live one.
 */
#include "platform/widgets/VxWindows.h"

#include "platform/widgets/VxPopups.h"

#include "platform/events/VxCommand.h"
#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWidgetsInternal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QIcon>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <unordered_set>

namespace VxWidgets {

namespace {

// A move must rest this long before it counts as finished.
constexpr int kSettleMilliseconds = 150;

// Holds the windows in order of creation without owning them: the Window constructor adds itself
// and the destructor takes itself out. Code that raises or searches windows walks this list.
std::vector<Window*>& Windows()
{
    static std::vector<Window*> s_windows;
    return s_windows;
}

QString ToQ(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// Right and bottom lie one past the last pixel, so they are computed from the size: a QRect at 10,
// 20 of size 100 by 50 gives 10, 20, 110, 70, whereas QRect::right() would say 109.
Rect FromQ(const QRect& r)
{
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

Qt::WindowFlags FlagsFor(uint32_t windowClass, uint32_t attributes)
{
    // CustomizeWindowHint turns off Qt's default title bar buttons, so a window shows just those
    // its attributes ask for below.
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    switch (windowClass) {
    case kFloatingWindowClass:
        // Palettes float over the document windows they serve, as every tool window of the
        // program does, but not over a modal dialog: no stays-on-top, which would put them
        // above the dialog too (and above every other program).
        flags |= Qt::Tool;
        break;
    case kMovableModalWindowClass:
    case kAlertWindowClass:
        flags |= Qt::Dialog;
        break;
    default:
        flags |= Qt::Window;
        break;
    }
    if (attributes & kWindowCloseBoxAttribute)
        flags |= Qt::WindowCloseButtonHint;
    if (attributes & kWindowCollapseBoxAttribute)
        flags |= Qt::WindowMinimizeButtonHint;
    // Zooming also needs the resizable attribute, because SetWindowContentBounds gives a window
    // without it a fixed size.
    if ((attributes & kWindowFullZoomAttribute) && (attributes & kWindowResizableAttribute))
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Gives a font size in pixels; 0 means that CreateControl leaves the style's font and padding
// alone.
int PixelSizeFor(ControlSize size)
{
    switch (size) {
    case ControlSize::Mini:
        return 9;
    case ControlSize::Small:
        return 11;
    default:
        return 0;
    }
}

// Where the control's parent widget sits inside the window's content area.
QPoint ParentOffset(const Control* control)
{
    // A control directly in the content area has no offset. One embedded in a container that sits
    // at 30, 40 in the content gets 30, 40, which GetControlBounds adds and SetControlBounds takes
    // away.
    QWidget* parent = control->widget->parentWidget();
    QWidget* content = control->owner->m_content;
    if (!parent || parent == content)
        return QPoint(0, 0);
    return parent->mapTo(content, QPoint(0, 0));
}

void SendControlEvent(Control* control, uint32_t kind)
{
    auto event = VxEvents::CreateEvent(kEventClassControl, kind);
    event->SetParameter(VxEvents::kParamDirectObject, kTypeControlRef, control);
    VxEvents::SendEvent(event, &control->target);
}

void SendControlCommand(Control* control)
{
    VxEvents::HICommand command;
    command.attributes = 2; // from a control
    command.commandID = control->commandID;
    VxEvents::SendEvent(VxEvents::CreateCommandEvent(VxEvents::kEventCommandProcess, command),
                        &control->target);
}

// A button press: its command when it has one, a plain control event otherwise.
void SendControlClick(Control* control)
{
    // A command ID of 0 stands for no command.
    if (control->commandID)
        SendControlCommand(control);
    else
        SendControlEvent(control, 1);
}

// The room a popup leaves its text beside its arrow and frame.
int PopupTextRoom(const QComboBox* popup)
{
    // The style is asked with the popup's present size and font, so the answer changes when either
    // does. It is also what GetControlTextWidth uses for the popup's share of frame and arrow.
    QStyleOptionComboBox option;
    option.initFrom(popup);
    option.editable = popup->isEditable();
    return popup->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popup)
        .width();
}

// A popup too narrow for any item, such as a units popup beside its field, shows only its
// arrow; its items show in its menu.
bool ShowsArrowOnly(const QComboBox* popup)
{
    // With an average character width of 7 the limit is 14 pixels: a text room of 13 shows the
    // arrow alone, one of 14 shows the text.
    return PopupTextRoom(popup) < 2 * popup->fontMetrics().averageCharWidth();
}

class PopupButton : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!ShowsArrowOnly(this)) {
            QComboBox::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // Just this drawing option loses its text and icon; the popup keeps its current item, so
        // value and title still read as before.
        option.currentText.clear();
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

ContentWidget::ContentWidget(Window* window, QWidget* parent) : QWidget(parent), m_window(window)
{
    // Without tracking, Qt would report moves only while a button is down, and neither
    // kEventMouseMoved nor the cursor event would come for a free mouse.
    setMouseTracking(true);
}

void ContentWidget::InvalidateRect(const QRect& rect)
{
    update(rect);
    // What is left after cutting out the visible opaque children, nested ones included, is the
    // part Qt will paint. If anything is left, paintEvent sends the draw. If nothing is, a draw is
    // queued, and m_drawPending folds further covered invalidations into that one.
    QRegion exposed(rect);
    for (QWidget* child : findChildren<QWidget*>())
        if (child->isVisible() && child->testAttribute(Qt::WA_OpaquePaintEvent))
            exposed -= QRect(child->mapTo(this, QPoint(0, 0)), child->size());
    if (!exposed.isEmpty() || m_drawPending)
        return;
    m_drawPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A paint that came in between has already sent the draw and cleared the flag.
            if (!m_drawPending)
                return;
            // Cleared before the handler runs, so that an invalidation made while drawing can
            // queue a new draw.
            m_drawPending = false;
            if (isVisible())
                m_window->Send(VxEvents::CreateEvent(kEventClassWindow, kEventWindowDrawContent));
        },
        Qt::QueuedConnection);
}

void ContentWidget::paintEvent(QPaintEvent* event)
{
    // This paint sends the draw itself, so a queued one has nothing left to do.
    m_drawPending = false;
    QWidget::paintEvent(event);
    m_window->Send(VxEvents::CreateEvent(kEventClassWindow, kEventWindowDrawContent));
}

OSStatus ContentWidget::SendMouse(uint32_t kind, QMouseEvent* event)
{
    return SendMouseAs(kEventClassMouse, kind, event);
}

// Sends one mouse event with the location in global coordinates; owners get window coordinates
// from GlobalToLocal. The status goes back to the caller, which hands the event to Qt when nobody
// handled it.
OSStatus ContentWidget::SendMouseAs(uint32_t eventClass, uint32_t kind, QMouseEvent* event)
{
    auto mouse = VxEvents::CreateEvent(eventClass, kind);
    QPoint global = event->globalPosition().toPoint();
    mouse->SetParameter(kParamMouseLocation, kTypePoint, Point{global.x(), global.y()});
    // Right gives 2 and middle 3. Everything else gives 1, moves included, since Qt names no
    // button for a move.
    uint16_t button = event->button() == Qt::RightButton    ? 2
                      : event->button() == Qt::MiddleButton ? 3
                                                            : 1;
    mouse->SetParameter(kParamMouseButton, kTypeUInt32, uint32_t(button));
    // Qt's default double-click handler calls mousePressEvent, so the second press arrives there
    // with the double-click type and counts as 2.
    mouse->SetParameter(kParamClickCount, kTypeUInt32,
                        uint32_t(event->type() == QEvent::MouseButtonDblClick ? 2 : 1));
    mouse->SetParameter(kParamKeyModifiers, kTypeUInt32,
                        ModifiersFromQt(uint32_t(event->modifiers())));
    return m_window->Send(mouse);
}

// An unhandled press goes to QWidget, which ignores it so that Qt offers it to the parent widget.
// Release and move do the same.
void ContentWidget::mousePressEvent(QMouseEvent* event)
{
    if (SendMouse(kEventMouseDown, event) == VxEvents::kEventNotHandledErr)
        QWidget::mousePressEvent(event);
}

void ContentWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (SendMouse(kEventMouseUp, event) == VxEvents::kEventNotHandledErr)
        QWidget::mouseReleaseEvent(event);
}

void ContentWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The owner picks the cursor for the point under the mouse before it sees the move.
    SendMouseAs(kEventClassWindow, kEventWindowCursorChange, event);
    // Held buttons, not the event's own button, tell a drag from a plain move.
    uint32_t kind = event->buttons() ? kEventMouseDragged : kEventMouseMoved;
    if (SendMouse(kind, event) == VxEvents::kEventNotHandledErr)
        QWidget::mouseMoveEvent(event);
}

Window::Window(uint32_t windowClass, uint32_t attributes, VxEvents::EventTarget* target)
    : QWidget(nullptr, FlagsFor(windowClass, attributes)),
      m_class(windowClass),
      m_attributes(attributes),
      m_target(target)
{
    // The content widget is made here, so the other functions can use m_content without a test.
    m_content = new ContentWidget(this, this);
    // Each user move restarts this timer in moveEvent, so a drag of many steps ends in one
    // kEventWindowDragCompleted, sent 150 ms after the last step.
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMilliseconds);
    QObject::connect(&m_settle, &QTimer::timeout, this, [this] {
        auto event = VxEvents::CreateEvent(kEventClassWindow, kEventWindowDragCompleted);
        Send(event);
    });
    Windows().push_back(this);
}

Window* Window::s_keptActive = nullptr;

Window::~Window()
{
    // Otherwise the next activation would send an event to a deleted window.
    if (s_keptActive == this)
        s_keptActive = nullptr;
    // The window leaves the list before focus and controls are taken apart, so handlers that run
    // meanwhile no longer find it through AllWindows or FindWindowAt.
    auto& list = Windows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Controls go before their widgets; Qt deletes the widgets with the window. A field that
    // still has the focus would tell its control it lost it while being deleted: it loses it
    // now, while its control is there.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    m_controls.clear();
}

// Uses the size hint rather than the bar's present height, so the answer holds before PlaceContent
// has laid the bar out. Without a menu bar it is 0.
int32_t Window::MenuBarHeight() const
{
    return m_menuBar ? m_menuBar->sizeHint().height() : 0;
}

// Puts the menu bar across the top and gives the content the rest: in a window 400 by 300 with a
// bar of 22, the content starts at 0, 22 and is 400 by 278. A window lower than its bar gets
// content of height 0.
void Window::PlaceContent()
{
    int32_t bar = MenuBarHeight();
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), bar);
    m_content->setGeometry(0, bar, width(), std::max(0, height() - bar));
}

void Window::TakeAllInput()
{
    // Also stops a retry still waiting on the timer after input taking was switched off or the
    // window was hidden.
    if (!m_takesAllInput || !isVisible())
        return;
    // Inside the program the grab routes every press here; the window system's own grab,
    // which also brings the presses outside it, is refused until the window is on screen.
    m_content->grabMouse();
    grabKeyboard();
    QWindow* handle = windowHandle();
    const bool held =
        handle && handle->setMouseGrabEnabled(true) && handle->setKeyboardGrabEnabled(true);
    constexpr int kTries = 50;
    // Makes up to 50 attempts 20 ms apart, about one second in all. SetWindowTakesAllInput sets
    // the count back to 0, and the timer call lapses if the window is deleted.
    if (!held && ++m_grabTries < kTries)
        QTimer::singleShot(20, this, [this] { TakeAllInput(); });
}

// A window without a target reports every event as not handled, which makes the mouse and key
// handlers fall back to Qt's own.
OSStatus Window::Send(const VxEvents::EventRef& event)
{
    if (!m_target)
        return VxEvents::kEventNotHandledErr;
    return VxEvents::SendEvent(event, m_target);
}

bool Window::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        Activated();
        break;
    case QEvent::WindowDeactivate:
        // The keyboard focus leaves with the window, whichever window keeps the active look.
        Send(VxEvents::CreateEvent(kEventClassWindow, kEventWindowFocusRelinquish));
        Deactivated();
        break;
    default:
        break;
    }
    // The base class must still get the event: it is what calls the move, resize, key and close
    // handlers.
    return QWidget::event(event);
}

// A floating window that takes the keyboard leaves the window it serves active: a click on a
// palette must not stop what the document window does while it is active (its player, its
// tool). That window goes inactive only when another non-floating window, or no window of
// ours, becomes active. Qt may tell the two windows of one change in either order, so each
// side looks at the window that is active now.
void Window::Activated()
{
    // Say document A was kept active while a palette had the keyboard. If document B comes up, A
    // gets its overdue deactivation first, then B its activation. If A itself comes back, it gets
    // a further activation with no deactivation before it. The pointer is cleared before sending,
    // so that the kept window is told once even if the handler changes the active window.
    if (m_class != kFloatingWindowClass && s_keptActive) {
        Window* kept = s_keptActive;
        s_keptActive = nullptr;
        if (kept != this)
            kept->Send(VxEvents::CreateEvent(kEventClassWindow, kEventWindowDeactivated));
    }
    Send(VxEvents::CreateEvent(kEventClassWindow, kEventWindowActivated));
}

void Window::Deactivated()
{
    // Null when no window is active or when the active one is not a Window, such as a dialog of
    // Qt's own; both count as leaving our windows.
    auto* now = dynamic_cast<Window*>(QApplication::activeWindow());
    const bool toFloating = now && now->m_class == kFloatingWindowClass;
    if (m_class != kFloatingWindowClass && toFloating) {
        s_keptActive = this;
        return;
    }
    Send(VxEvents::CreateEvent(kEventClassWindow, kEventWindowDeactivated));
    // A palette has lost the keyboard. If it went to the kept window, nothing more is sent and
    // that window's Activated clears the pointer. If it went to another palette, the kept window
    // stays active. In the remaining cases the kept window goes inactive now, unless Activated of
    // the new window has run first and cleared the pointer.
    if (m_class == kFloatingWindowClass && s_keptActive && !toFloating && now != s_keptActive) {
        Window* kept = s_keptActive;
        s_keptActive = nullptr;
        kept->Send(VxEvents::CreateEvent(kEventClassWindow, kEventWindowDeactivated));
    }
}

void Window::closeEvent(QCloseEvent* event)
{
    // The window's handler decides what a close means; the widget itself never goes here.
    event->ignore();
    Send(VxEvents::CreateEvent(kEventClassWindow, kEventWindowClose));
}

// The rectangle is read from the window at this moment and covers the content without the menu
// bar, in global coordinates.
void Window::SendBoundsChanged(uint32_t attributes)
{
    auto event = VxEvents::CreateEvent(kEventClassWindow, kEventWindowBoundsChanged);
    event->SetParameter(kParamCurrentBounds, kTypeRect, GetWindowBounds(this, kWindowContentRgn));
    event->SetParameter(kParamAttributes, kTypeUInt32, attributes);
    Send(event);
}

void Window::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    uint32_t attributes = kBoundsChangeOriginChanged;
    // SetWindowContentBounds and MoveWindowStructure record where they put the window. The first
    // move event that matches uses the record up, so a later drag back to the same spot counts as
    // the user's.
    bool echo = m_programPosition && *m_programPosition == pos();
    if (echo)
        m_programPosition.reset();
    // Spontaneous events come from the window system. Only one that is no echo is marked as a drag
    // and starts the settle timer.
    if (event->spontaneous() && !echo) {
        attributes |= kBoundsChangeUserDrag;
        m_settle.start();
    }
    SendBoundsChanged(attributes);
}

void Window::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Menu bar and content are laid out before the owner hears of the change, so a handler that
    // places controls finds the content at its new size.
    PlaceContent();
    uint32_t attributes = kBoundsChangeSizeChanged;
    if (event->spontaneous())
        attributes |= kBoundsChangeUserResize;
    SendBoundsChanged(attributes);
}

void Window::keyPressEvent(QKeyEvent* event)
{
    // Nothing nearer took Return: it presses the default button, as a click would.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A disabled or hidden default button lets Return through as an ordinary key. Otherwise
    // click() emits the signal that CreateControl connected, and the key-down event is not sent.
    if (isReturn && m_defaultButton && m_defaultButton->widget &&
        m_defaultButton->widget->isEnabled() && m_defaultButton->widget->isVisible()) {
        if (auto* button = qobject_cast<QAbstractButton*>(m_defaultButton->widget.data())) {
            button->click();
            return;
        }
    }
    auto key = VxEvents::CreateEvent(kEventClassKeyboard, kEventRawKeyDown);
    key->SetParameter(kParamKeyCode, kTypeUInt32, uint32_t(event->key()));
    // Carries the first UTF-16 unit of the text, or 0 for keys without text, such as the arrows.
    key->SetParameter(kParamKeyText, kTypeUInt32,
                      uint32_t(event->text().isEmpty() ? 0 : event->text().at(0).unicode()));
    key->SetParameter(kParamKeyModifiers, kTypeUInt32,
                      ModifiersFromQt(uint32_t(event->modifiers())));
    if (Send(key) == VxEvents::kEventNotHandledErr)
        QWidget::keyPressEvent(event);
}

// Sends no text. The release of a Return that pressed the default button is still sent here.
void Window::keyReleaseEvent(QKeyEvent* event)
{
    auto key = VxEvents::CreateEvent(kEventClassKeyboard, kEventRawKeyUp);
    key->SetParameter(kParamKeyCode, kTypeUInt32, uint32_t(event->key()));
    key->SetParameter(kParamKeyModifiers, kTypeUInt32,
                      ModifiersFromQt(uint32_t(event->modifiers())));
    if (Send(key) == VxEvents::kEventNotHandledErr)
        QWidget::keyReleaseEvent(event);
}

// Returns null for a negative width or height, and when there is no QApplication, without which Qt
// cannot create widgets; a size of 0 is accepted. The window starts hidden, and the caller frees
// it with DisposeWindow.
WindowRef CreateNewWindow(uint32_t windowClass, uint32_t attributes, const Rect& contentBounds,
                          VxEvents::EventTarget* target)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (contentBounds.Width() < 0 || contentBounds.Height() < 0)
        return nullptr;
    auto* window = new Window(windowClass, attributes, target);
    SetWindowContentBounds(window, contentBounds);
    return window;
}

// Deletes at once, not from the event loop: the handles of the window and of its controls are
// invalid on return.
void DisposeWindow(WindowRef window)
{
    delete window;
}

uint32_t GetWindowClass(WindowRef window)
{
    return window->m_class;
}

uint32_t GetWindowAttributes(WindowRef window)
{
    return window->m_attributes;
}

VxEvents::EventTarget* GetWindowEventTarget(WindowRef window)
{
    return window->m_target;
}

void ShowWindow(WindowRef window)
{
    // Read before show(), which would make it true. A palette that was already up thus leaves the
    // stacking order alone.
    const bool wasVisible = window->isVisible();
    window->show();
    // A palette that comes up while a modal dialog or an alert is open stays under it.
    if (window->m_class == kFloatingWindowClass && !wasVisible)
        for (Window* other : Windows())
            if ((other->m_class == kMovableModalWindowClass ||
                 other->m_class == kAlertWindowClass) &&
                other->isVisible())
                other->raise();
}

// The window should be on screen when this is switched on: for a hidden one TakeAllInput returns
// at once and just the flag is set. The flag is set first because TakeAllInput tests it.
void SetWindowTakesAllInput(WindowRef window, bool on)
{
    window->m_takesAllInput = on;
    window->m_grabTries = 0;
    if (on) {
        window->TakeAllInput();
        return;
    }
    // Only the window's own grabs are released; one that another widget has taken since then
    // stays.
    if (QWidget::mouseGrabber() == window->m_content)
        window->m_content->releaseMouse();
    if (QWidget::keyboardGrabber() == window)
        window->releaseKeyboard();
}

void HideWindow(WindowRef window)
{
    window->hide();
}

bool IsWindowVisible(WindowRef window)
{
    return window->isVisible();
}

void SelectWindow(WindowRef window)
{
    window->raise();
    // Floating windows stay above a document window brought to the front, also where no
    // window manager keeps them there; a modal dialog or an alert stays above them.
    if (window->m_class == kDocumentWindowClass)
        for (Window* other : Windows())
            if (other->m_class == kFloatingWindowClass && other->isVisible())
                other->raise();
    window->activateWindow();
}

bool IsWindowActive(WindowRef window)
{
    return window->isActiveWindow();
}

// The title a[*]b is stored as a[*][*]b[*], where the last mark is the placeholder for the
// modified sign.
void SetWindowTitle(WindowRef window, const std::wstring& title)
{
    // "[*]" is where Qt shows the modified mark; a literal one is doubled so it stays text.
    QString text = ToQ(title);
    text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(text + QStringLiteral("[*]"));
}

std::wstring GetWindowTitle(WindowRef window)
{
    QString text = window->windowTitle();
    // The placeholder must go before the doubled marks are halved. A title x[*] is stored with
    // three marks; one is cut off, and the two left become one again.
    if (text.endsWith(QStringLiteral("[*]")))
        text.chop(3);
    text.replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
    return text.toStdWString();
}

void SetWindowModified(WindowRef window, bool modified)
{
    window->m_modified = modified;
    window->setWindowModified(modified);
}

bool IsWindowModified(WindowRef window)
{
    return window->m_modified;
}

// All regions are in global coordinates. For the content, an inner area with top 100 and height
// 322 under a menu bar of 22 gives top 122 and bottom 422.
Rect GetWindowBounds(WindowRef window, WindowRegion region)
{
    QRect frame = window->frameGeometry();
    QRect inner = window->geometry();
    switch (region) {
    case kWindowStructureRgn:
        return FromQ(frame);
    case kWindowTitleBarRgn:
        return Rect{frame.left(), frame.top(), frame.left() + frame.width(), inner.top()};
    case kWindowContentRgn:
    default: {
        int32_t bar = window->MenuBarHeight();
        return Rect{inner.left(), inner.top() + bar, inner.left() + inner.width(),
                    inner.top() + inner.height()};
    }
    }
}

// Takes the content rectangle in global coordinates, as GetWindowBounds returns it, and makes room
// for the menu bar above: top 122 and height 300 with a bar of 22 become a geometry with top 100
// and height 322.
void SetWindowContentBounds(WindowRef window, const Rect& bounds)
{
    int32_t bar = window->MenuBarHeight();
    QRect geometry(bounds.left, bounds.top - bar, std::max(0, bounds.Width()),
                   std::max(0, bounds.Height()) + bar);
    // Must come before setGeometry: a fixed size from an earlier call would hold the window to the
    // old size.
    if (!(window->m_attributes & kWindowResizableAttribute))
        window->setFixedSize(geometry.size());
    window->setGeometry(geometry);
    window->m_programPosition = window->pos();
    window->m_placedByFrame = false;
    // Done directly because Qt holds back the resize event of a hidden window until it is shown,
    // and sends none when the size stays the same.
    window->PlaceContent();
}

// Places the outer frame, title bar included, whereas SetWindowContentBounds places the area
// inside it.
void MoveWindowStructure(WindowRef window, int32_t left, int32_t top)
{
    window->move(left, top);
    window->m_programPosition = window->pos();
    window->m_placedByFrame = true;
}

void SetWindowMinimumSize(WindowRef window, int32_t width, int32_t height)
{
    window->setMinimumSize(width, height + window->MenuBarHeight());
}

// The rectangle is in content coordinates; null means the whole content area.
void InvalidateWindowRect(WindowRef window, const Rect* rect)
{
    window->m_content->InvalidateRect(
        rect ? QRect(rect->left, rect->top, rect->Width(), rect->Height())
             : window->m_content->rect());
}

// Looks up the topmost widget at the point. One that is not in the registry, such as an open menu,
// gives null rather than the window below it.
WindowRef FindWindowAt(const Point& global)
{
    QWidget* widget = QApplication::topLevelAt(QPoint(global.x, global.y));
    auto& list = Windows();
    auto it = std::find(list.begin(), list.end(), widget);
    return it == list.end() ? nullptr : *it;
}

// Goes by activation, not by stacking: a palette with the keyboard is the answer then, and null
// when the program has no active window.
WindowRef GetFrontWindow()
{
    QWidget* active = QApplication::activeWindow();
    auto& list = Windows();
    auto it = std::find(list.begin(), list.end(), active);
    return it == list.end() ? nullptr : *it;
}

// The origin is the top left of the content, below any menu bar.
Point GlobalToLocal(WindowRef window, const Point& global)
{
    QPoint p = window->m_content->mapFromGlobal(QPoint(global.x, global.y));
    return Point{p.x(), p.y()};
}

Point LocalToGlobal(WindowRef window, const Point& local)
{
    QPoint p = window->m_content->mapToGlobal(QPoint(local.x, local.y));
    return Point{p.x(), p.y()};
}

PortImage GrabWindowPort(WindowRef window)
{
    QImage image = window->m_content->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    PortImage port;
    port.width = image.width();
    port.height = image.height();
    port.rowBytes = image.width() * 4;
    port.pixels.resize(size_t(port.rowBytes) * size_t(port.height));
    // Rows are copied one at a time so that the result is packed whatever line length QImage uses:
    // at a width of 100, rowBytes is 400 and row 3 starts at byte 1200.
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), port.rowBytes,
                    port.pixels.begin() + ptrdiff_t(y) * port.rowBytes);
    return port;
}

QWidget* WindowWidget(WindowRef window)
{
    return window;
}

QWidget* ControlWidget(ControlRef control)
{
    return control->widget;
}

// Returns a copy, so a caller can open or dispose windows while walking it.
std::vector<WindowRef> AllWindows()
{
    return Windows();
}

// Controls live on the main thread only.
static std::unordered_set<const Control*>& LiveControls()
{
    static std::unordered_set<const Control*> s_live;
    return s_live;
}

Control::Control()
{
    LiveControls().insert(this);
}

Control::~Control()
{
    LiveControls().erase(this);
    DetachFieldState(this);
}

// Only compares addresses and reads nothing through the handle, so it can be asked about a control
// that has been disposed of.
bool IsValidControlHandle(ControlRef control)
{
    return control && LiveControls().count(control) != 0;
}

ControlRef CreateControl(WindowRef window, const ControlSpec& spec)
{
    auto control = std::make_unique<Control>();
    // The signal handlers below keep this pointer. It stays good when the record moves into
    // m_controls, because only the owning pointer moves.
    Control* c = control.get();
    c->owner = window;
    c->kind = spec.kind;
    c->commandID = spec.commandID;
    c->helpText = spec.helpText;
    c->target.SetParent(window->m_target);
    QWidget* parent = window->m_content;
    QWidget* widget = nullptr;
    switch (spec.kind) {
    case kControlCheckBox: {
        auto* box = new QCheckBox(ToQ(spec.title), parent);
        // Unlike the edit and popup signals below, toggled also fires when SetControlValue changes
        // the state, so a program change sends the event too.
        QObject::connect(box, &QCheckBox::toggled, box,
                         [c] { SendControlEvent(c, kEventControlValueFieldChanged); });
        widget = box;
        break;
    }
    case kControlEditText: {
        auto* edit = new QLineEdit(ToQ(spec.title), parent);
        if (spec.password)
            edit->setEchoMode(QLineEdit::Password);
        // textEdited reports typing but not setText, so SetControlTitle sends no event.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [c] { SendControlEvent(c, kEventControlValueFieldChanged); });
        widget = edit;
        break;
    }
    case kControlStaticText: {
        // A label breaks its text between words where its rectangle is too narrow for one
        // line, as the rectangles of several-line texts expect.
        auto* label = new QLabel(ToQ(spec.title), parent);
        label->setWordWrap(true);
        widget = label;
        break;
    }
    case kControlPushButton: {
        auto* button = new QPushButton(ToQ(spec.title), parent);
        QObject::connect(button, &QPushButton::clicked, button, [c] { SendControlClick(c); });
        widget = button;
        break;
    }
    case kControlPopupButton: {
        auto* popup = new PopupButton(parent);
        // Fires on a user's choice, even of the item already current, and not on setCurrentIndex.
        QObject::connect(popup, &QComboBox::activated, popup,
                         [c] { SendControlEvent(c, kEventControlValueFieldChanged); });
        widget = popup;
        break;
    }
    case kControlGroupBox: {
        auto* group = new QGroupBox(ToQ(spec.title), parent);
        group->setFlat(!spec.primary);
        widget = group;
        break;
    }
    case kControlBevelButton: {
        auto* button = new QToolButton(parent);
        button->setCheckable(spec.toggle);
        button->setAutoRaise(false);
        // The pixels need four bytes each: an icon of 16 by 16 takes 1024. With a shorter buffer
        // the button is made without an icon.
        if (spec.iconWidth > 0 && spec.iconHeight > 0 &&
            spec.iconPixels.size() >= size_t(spec.iconWidth) * size_t(spec.iconHeight) * 4) {
            QImage image(spec.iconPixels.data(), spec.iconWidth, spec.iconHeight,
                         spec.iconWidth * 4, QImage::Format_RGBA8888);
            // The QImage merely points into the spec's buffer; copy() gives it memory of its own.
            button->setIcon(QIcon(QPixmap::fromImage(image.copy())));
            button->setIconSize(QSize(spec.iconWidth, spec.iconHeight));
            c->hasIcon = true;
        }
        // Of the kinds built in this switch, this one alone shows the spec's help text as a tool
        // tip. The text is kept on every record, and SetControlHelpText sets the tool tip for any
        // kind.
        if (!spec.helpText.empty())
            button->setToolTip(ToQ(spec.helpText));
        QObject::connect(button, &QToolButton::clicked, button, [c] { SendControlClick(c); });
        widget = button;
        break;
    }
    case kControlScrollBar:
        // Range, orientation and action callback are set by VxScrollBars.
        widget = new QScrollBar(Qt::Horizontal, parent);
        break;
    // The pane and data browser makers receive the record with owner, kind and target filled in,
    // but this function sets its widget only after the switch.
    case kControlUserPane:
        widget = MakePaneWidget(c, parent);
        break;
    case kControlDataBrowser:
        widget = MakeDataBrowserWidget(c, parent);
        break;
    case kControlPlacard: {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::StyledPanel);
        widget = frame;
        break;
    }
    case kControlProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        widget = bar;
        break;
    }
    }
    if (int px = PixelSizeFor(spec.size)) {
        QFont font = widget->font();
        font.setPixelSize(px);
        widget->setFont(font);
        // The compact sizes leave no room for the style's own padding.
        widget->setContentsMargins(0, 0, 0, 0);
        widget->setStyleSheet(QStringLiteral("padding: 0px;"));
    }
    c->widget = widget;
    widget->setGeometry(spec.bounds.left, spec.bounds.top, spec.bounds.Width(),
                        spec.bounds.Height());
    // Qt leaves a child added to a window already on screen hidden until it is shown.
    widget->show();
    window->m_controls.push_back(std::move(control));
    return c;
}

void DisposeControl(ControlRef control)
{
    Window* window = control->owner;
    // Done while the widget still exists, because its default mark is taken off through it.
    if (window->m_defaultButton == control)
        SetWindowDefaultButton(window, nullptr);
    for (auto& other : window->m_controls)
        if (other->super == control)
            other->super = nullptr;
    // The widget goes before its record, so a signal sent during its deletion still finds the
    // record. Qt deletes the widgets embedded in it as well; the records of those controls stay in
    // the window with a null widget.
    delete control->widget.data();
    auto& list = window->m_controls;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [control](const auto& c) { return c.get() == control; }),
               list.end());
}

WindowRef GetControlOwner(ControlRef control)
{
    return control->owner;
}

VxEvents::EventTarget* GetControlEventTarget(ControlRef control)
{
    return &control->target;
}

ControlKind GetControlKind(ControlRef control)
{
    return control->kind;
}

void SetControlID(ControlRef control, uint32_t signature, int32_t id)
{
    control->signature = signature;
    control->id = id;
}

void GetControlID(ControlRef control, uint32_t& signature, int32_t& id)
{
    signature = control->signature;
    id = control->id;
}

// When two controls share an ID the one created first is returned. Controls never given an ID
// carry signature 0 and ID 0.
ControlRef GetControlByID(WindowRef window, uint32_t signature, int32_t id)
{
    for (auto& control : window->m_controls)
        if (control->signature == signature && control->id == id)
            return control.get();
    return nullptr;
}

std::vector<ControlRef> GetWindowControls(WindowRef window)
{
    std::vector<ControlRef> list;
    for (auto& control : window->m_controls)
        list.push_back(control.get());
    return list;
}

// Returns content coordinates even for an embedded control: at 5, 5 in a container that sits at
// 30, 40 it is 35, 45.
Rect GetControlBounds(ControlRef control)
{
    QRect r = control->widget->geometry().translated(ParentOffset(control));
    return FromQ(r);
}

void SetControlBounds(ControlRef control, const Rect& bounds)
{
    QPoint offset = ParentOffset(control);
    control->widget->setGeometry(bounds.left - offset.x(), bounds.top - offset.y(),
                                 std::max(0, bounds.Width()), std::max(0, bounds.Height()));
}

void ShowControl(ControlRef control)
{
    control->widget->setVisible(true);
}

void HideControl(ControlRef control)
{
    control->widget->setVisible(false);
}

// Reports the control's own setting: a shown control in a window not yet on screen, or in a hidden
// container, still counts as visible.
bool IsControlVisible(ControlRef control)
{
    return !control->widget->isHidden();
}

void EnableControl(ControlRef control)
{
    control->widget->setEnabled(true);
}

void DisableControl(ControlRef control)
{
    control->widget->setEnabled(false);
}

// Unlike visibility, this follows the parents: a control in a disabled container reports false.
bool IsControlEnabled(ControlRef control)
{
    return control->widget->isEnabled();
}

void EmbedControl(ControlRef control, ControlRef container)
{
    if (!container || container == control || container->owner != control->owner)
        return;
    // Bounds and hidden state are read before setParent, which changes the origin the geometry is
    // measured from and hides the widget. SetControlBounds then converts for the new parent: a
    // control at 35, 45 put into a container at 30, 40 gets the position 5, 5.
    Rect bounds = GetControlBounds(control);
    bool hidden = control->widget->isHidden();
    control->widget->setParent(container->widget);
    control->super = container;
    control->target.SetParent(&container->target);
    SetControlBounds(control, bounds);
    control->widget->setVisible(!hidden);
}

ControlRef GetSuperControl(ControlRef control)
{
    return control->super;
}

std::wstring GetControlTitle(ControlRef control)
{
    QWidget* w = control->widget;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdWString();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().toStdWString();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text().toStdWString();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title().toStdWString();
    if (auto* p = qobject_cast<QComboBox*>(w))
        return p->currentText().toStdWString();
    return std::wstring();
}

// Popups and kinds without a text of their own are left as they are; a popup's title follows its
// current item, which SetControlValue picks.
void SetControlTitle(ControlRef control, const std::wstring& text)
{
    QWidget* w = control->widget;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(ToQ(text));
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(ToQ(text));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(ToQ(text));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(ToQ(text));
}

// A popup without a current item has index -1 and so gives 0. Scroll bars also give 0 here; their
// value comes from GetScrollBarValue.
int32_t GetControlValue(ControlRef control)
{
    QWidget* w = control->widget;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->isChecked() ? 1 : 0;
    if (auto* p = qobject_cast<QComboBox*>(w))
        return p->currentIndex() + 1;
    if (auto* bar = qobject_cast<QProgressBar*>(w))
        return bar->value();
    return 0;
}

// Popup values count from 1 and are held to the maximum: 7 with a maximum of 5 selects index 4. A
// value of 0 becomes index -1, which clears the choice.
void SetControlValue(ControlRef control, int32_t value)
{
    QWidget* w = control->widget;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setChecked(value != 0);
    else if (auto* p = qobject_cast<QComboBox*>(w))
        p->setCurrentIndex(std::min(value, GetPopupMaximum(control)) - 1);
    else if (auto* bar = qobject_cast<QProgressBar*>(w))
        bar->setValue(value);
}

uint32_t GetControlCommandID(ControlRef control)
{
    return control->commandID;
}

std::wstring GetControlHelpText(ControlRef control)
{
    return control->helpText;
}

void SetControlHelpText(ControlRef control, const std::wstring& text)
{
    control->helpText = text;
    if (control->widget)
        control->widget->setToolTip(ToQ(text));
}

bool HasControlIcon(ControlRef control)
{
    return control->hasIcon;
}

void SetControlPicture(ControlRef control, int32_t width, int32_t height,
                       const std::vector<uint8_t>& rgba)
{
    // The product is taken in size_t so that large sizes do not overflow 32 bits. Data that fails
    // the test removes the picture a label or bevel button had.
    const bool valid = width > 0 && height > 0 && rgba.size() >= size_t(width) * size_t(height) * 4;
    QPixmap pixmap;
    if (valid)
        pixmap = QPixmap::fromImage(
            QImage(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888).copy());
    if (auto* label = qobject_cast<QLabel*>(control->widget)) {
        label->setPixmap(pixmap);
        label->setAlignment(Qt::AlignCenter);
    } else if (auto* button = qobject_cast<QToolButton*>(control->widget)) {
        button->setIcon(valid ? QIcon(pixmap) : QIcon());
        button->setIconSize(QSize(width, height));
    }
    // MeasureControlText reads this flag and does not wrap the text of a label that shows a
    // picture.
    control->hasIcon = valid;
}

// Measures the title in the control's own font and adds what its kind draws beside it, so the
// result can be compared with the control's width.
int32_t GetControlTextWidth(ControlRef control)
{
    QWidget* w = control->widget;
    QFontMetrics metrics(w->font());
    int32_t text = metrics.horizontalAdvance(ToQ(GetControlTitle(control)));
    QStyle* style = w->style();
    switch (control->kind) {
    case kControlCheckBox:
        return text + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    case kControlPushButton:
        return text + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) / 2;
    case kControlGroupBox:
        return text + 8;
    case kControlEditText:
        return text + 4;
    case kControlPopupButton: {
        // The arrow and the frame take their share: the text has the edit field's width.
        auto* popup = qobject_cast<QComboBox*>(w);
        if (!popup)
            return text;
        if (ShowsArrowOnly(popup))
            return 0;
        // A popup 120 wide with a text room of 90 adds 30 for frame and arrow, so a text of 60
        // needs 90.
        return text + std::max(0, w->width() - PopupTextRoom(popup));
    }
    default:
        return text;
    }
}

// Gives the width the text needs and, for a wrapping label, the lines it takes and the lines its
// height can show. Other controls, and labels with a picture, get just the width.
ControlTextFit MeasureControlText(ControlRef control)
{
    ControlTextFit fit;
    fit.width = GetControlTextWidth(control);
    auto* label = qobject_cast<QLabel*>(control->widget.data());
    if (!label || !label->wordWrap() || control->hasIcon)
        return fit;
    QFontMetrics metrics(label->font());
    const int spacing = std::max(1, metrics.lineSpacing());
    // The label's real width makes the text wrap as it does on screen, while the huge height keeps
    // all lines in the count.
    const QRect laid =
        metrics.boundingRect(QRect(0, 0, label->width(), 1 << 20),
                             int(label->alignment()) | Qt::TextWordWrap, label->text());
    // Lines are rounded and room is cut down. With a spacing of 16, text 46 high counts as (46 +
    // 8) / 16 = 3 lines, and a label 40 high has room for 2.
    fit.lines = std::max(1, (laid.height() + spacing / 2) / spacing);
    fit.room = std::max(1, label->height() / spacing);
    // On one line the text keeps its own advance; wrapped, its widest line counts.
    if (fit.lines > 1)
        fit.width = laid.width();
    return fit;
}

void SetControlProperty(ControlRef control, uint32_t creator, uint32_t tag, uint32_t value)
{
    control->properties[{creator, tag}] = value;
}

// On false, value keeps what the caller had in it.
bool GetControlProperty(ControlRef control, uint32_t creator, uint32_t tag, uint32_t& value)
{
    auto it = control->properties.find({creator, tag});
    if (it == control->properties.end())
        return false;
    value = it->second;
    return true;
}

// In an inactive window Qt remembers the widget and gives it the focus when the window becomes
// active.
void SetKeyboardFocus(ControlRef control)
{
    control->widget->setFocus(Qt::OtherFocusReason);
}

void ClearKeyboardFocus(WindowRef window)
{
    if (QWidget* focus = window->focusWidget())
        focus->clearFocus();
}

ControlRef GetKeyboardFocus(WindowRef window)
{
    // The window's own focus, which it keeps while it is inactive.
    QWidget* focus = window->focusWidget();
    if (!focus)
        return nullptr;
    // Matches a control's own widget only: focus on a widget nested inside a control gives null.
    for (auto& control : window->m_controls)
        if (control->widget == focus)
            return control.get();
    return nullptr;
}

} // namespace VxWidgets

namespace VxWidgets {

void SetWindowDefaultButton(WindowRef window, ControlRef button)
{
    if (!window)
        return;
    if (window->m_defaultButton && window->m_defaultButton->widget)
        if (auto* old = qobject_cast<QPushButton*>(window->m_defaultButton->widget.data()))
            old->setDefault(false);
    // A button of another window counts as none. Only push buttons get the default look, yet
    // Return presses any button kind stored here, because keyPressEvent accepts every
    // QAbstractButton.
    window->m_defaultButton = button && button->owner == window ? button : nullptr;
    if (window->m_defaultButton)
        if (auto* push = qobject_cast<QPushButton*>(window->m_defaultButton->widget.data()))
            push->setDefault(true);
}

ControlRef GetWindowDefaultButton(WindowRef window)
{
    return window ? window->m_defaultButton : nullptr;
}

} // namespace VxWidgets
