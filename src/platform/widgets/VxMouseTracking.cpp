/*
 * Turns application-wide input into a queue of steps that a drag loop reads one at a time. The
 * filter sits on the application object, so it sees events before their receivers; it queues what
 * the drag needs, swallows it, and keeps clones of the other input it catches. Next takes the
 * oldest step, or runs a nested event loop until one is queued or the window dies. The destructor
 * takes the filter off and posts the held clones back, so a session must end before the held input
 * can take effect.
 */
#include "platform/widgets/VxMouseTracking.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWidgetsInternal.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <deque>
#include <utility>
#include <vector>

namespace VxWidgets {

class MouseTrackingSession::Filter : public QObject
{
public:
    explicit Filter(WindowRef window) : m_window(window) {}

    QPointer<Window> m_window;
    std::deque<MouseTrackingStep> m_steps;
    // Owned clones in arrival order; each leaves the list by being posted or deleted in the
    // session's destructor.
    std::vector<std::pair<QPointer<QObject>, QEvent*>> m_held;
    // Set only while Next waits, since it points to a loop on Next's stack; Add reads it to wake
    // that wait.
    QEventLoop* m_loop = nullptr;
    // Starts from the real state, so a key already down when the session begins is not reported as
    // a change.
    uint32_t m_lastModifiers = GetCurrentModifiers();
    // Where the mouse was last seen: keys report the mouse there.
    QPoint m_lastGlobal = QCursor::pos();

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            // Qt hands one mouse event to each widget up the parent chain it tries; the first
            // one stands for them all.
            if (!receiver->isWidgetType())
                return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A move with no button down keeps this value; with a button down it becomes a drag.
            // The second press of a double click counts as an ordinary mouse-down.
            MouseTrackingResult result = kMouseTrackingMouseMoved;
            if (event->type() == QEvent::MouseButtonRelease)
                result = kMouseTrackingMouseUp;
            else if (event->type() != QEvent::MouseMove)
                result = kMouseTrackingMouseDown;
            else if (mouse->buttons())
                result = kMouseTrackingMouseDragged;
            m_lastGlobal = mouse->globalPosition().toPoint();
            Add(result, m_lastGlobal, ModifiersFromQt(uint32_t(mouse->modifiers())));
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (event->type() == QEvent::ShortcutOverride) {
                // Keeps menu shortcuts from firing; the key itself arrives after.
                event->accept();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                // Only the first press cancels. Repeats and the release are swallowed without
                // being held, so Escape does not reach a widget after the drag.
                if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                    Add(kMouseTrackingUserCancelled, m_lastGlobal,
                        ModifiersFromQt(uint32_t(key->modifiers())));
                return true;
            }
            if (const uint32_t bit = ModifierOfKey(key->key())) {
                // Qt may give a modifier key's event the state before or after the key: its
                // own bit is set from the key itself.
                uint32_t modifiers = ModifiersFromQt(uint32_t(key->modifiers())) & ~bit;
                // With Shift pressed, the result has the Shift bit whether or not Qt already
                // counted it; on release the bit is absent either way.
                if (event->type() == QEvent::KeyPress)
                    modifiers |= bit;
                // Mouse steps also update the last modifiers, so a change that a mouse event has
                // already carried is not reported twice.
                if (modifiers != m_lastModifiers)
                    Add(kMouseTrackingKeyModifiersChanged, m_lastGlobal, modifiers);
                return true;
            }
            Hold(receiver, event);
            return true;
        }
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            Hold(receiver, event);
            return true;
        default:
            return false;
        }
    }

    void Add(MouseTrackingResult result, const QPoint& global, uint32_t modifiers)
    {
        MouseTrackingStep step;
        step.result = result;
        step.modifiers = modifiers;
        // Recorded for mouse and key steps alike, because the modifier-key case compares against
        // it.
        m_lastModifiers = modifiers;
        if (m_window)
            step.location = GlobalToLocal(m_window, Point{global.x(), global.y()});
        m_steps.push_back(step);
        // Ends the wait in Next. When no wait is running the step simply stays queued for the next
        // call.
        if (m_loop)
            m_loop->quit();
    }

    void Hold(QObject* receiver, QEvent* event)
    {
        // The event is delivered again later; a receiver gone by then gets nothing.
        m_held.emplace_back(receiver, event->clone());
    }

    // Gives our bit for a modifier key, with Ctrl standing for the command key, or 0 for any other
    // key, which the caller then holds back.
    static uint32_t ModifierOfKey(int key)
    {
        switch (key) {
        case Qt::Key_Shift:
            return kShiftKey;
        case Qt::Key_Control:
            return kCmdKey;
        case Qt::Key_Alt:
            return kOptionKey;
        case Qt::Key_Meta:
            return kControlKey;
        default:
            return 0;
        }
    }
};

MouseTrackingSession::MouseTrackingSession(WindowRef window)
    : m_filter(std::make_unique<Filter>(window))
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(m_filter.get());
}

MouseTrackingSession::~MouseTrackingSession()
{
    // The filter goes first so that the events posted below are not caught and held again when
    // they are delivered.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(m_filter.get());
    // postEvent takes ownership of the clone, so only clones whose receiver is gone are deleted
    // here. Posting in list order keeps the order in which the input came.
    for (auto& [receiver, event] : m_filter->m_held) {
        if (receiver)
            QCoreApplication::postEvent(receiver, event);
        else
            delete event;
    }
    m_filter->m_held.clear();
}

MouseTrackingStep MouseTrackingSession::Next()
{
    // A guarded pointer turns null when the window is destroyed inside the nested loop, which both
    // the loop condition and the check after it depend on.
    QPointer<Window> window = m_filter->m_window;
    // Tested again after each wait, since a loop may end without a step. Steps queued between
    // calls are returned without waiting.
    while (window && m_filter->m_steps.empty()) {
        if (!QCoreApplication::instance())
            return MouseTrackingStep();
        QEventLoop loop;
        // A window destroyed while the loop waits ends the wait as well.
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        m_filter->m_loop = &loop;
        loop.exec();
        m_filter->m_loop = nullptr;
    }
    // A dead window yields the failed result even if steps are still queued, as their coordinates
    // no longer refer to anything.
    if (!window)
        return MouseTrackingStep();
    MouseTrackingStep step = m_filter->m_steps.front();
    m_filter->m_steps.pop_front();
    return step;
}

} // namespace VxWidgets
