#pragma once

// A real window on the offscreen platform in which a drag runs as in the program: the mouse
// tracker follows it in its own loop, reading the Qt mouse and key events that reach the
// window's content, so a key typed during the drag arrives as the key press it is.

#include "foundation/MouseTracker.h"
#include "platform/events/VxEvents.h"
#include "platform/widgets/VxWindows.h"
#include "ui/MouseTrackerMac.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tooltest {

class RealDrag
{
public:
    RealDrag()
    {
        m_window = VxWidgets::CreateNewWindow(VxWidgets::kDocumentWindowClass, 0,
                                              VxWidgets::Rect{200, 150, 800, 650}, &m_target);
        VxWidgets::ShowWindow(m_window);
        m_content = VxWidgets::WindowWidget(m_window)->childAt(QPoint(50, 50));
        EXPECT_NE(m_content, nullptr);
    }
    ~RealDrag()
    {
        if (m_window)
            VxWidgets::DisposeWindow(m_window);
    }
    RealDrag(const RealDrag&) = delete;
    RealDrag& operator=(const RealDrag&) = delete;

    // What the next drag will be given, in window coordinates, in order.
    void Move(long x, long y) { m_events.push_back(Mouse(QEvent::MouseMove, x, y, true)); }
    void Release(long x, long y)
    {
        m_events.push_back(Mouse(QEvent::MouseButtonRelease, x, y, false));
    }
    void Escape()
    {
        m_events.push_back([this] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(m_content, &key);
        });
    }

    // Runs the real tracker over the events given so far; each reaches the window when the
    // drag's loop runs, one at a time. A drag still waiting after ten seconds is cancelled
    // and the test fails instead of hanging.
    long Track(MouseTrackable* trackable, const VxPoint<long>& start, uint32_t flags,
               const VxRect<long>* bounds, const VxPoint<long>& origin, void* userData)
    {
        for (auto& event : m_events)
            QTimer::singleShot(0, m_content, event);
        m_events.clear();
        QWidget* content = m_content;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, content, [content] {
            ADD_FAILURE() << "the drag waited for an event that never came";
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(content, &key);
        });
        watchdog.start(10000);
        MouseTrackerMac tracker(m_window, nullptr, nullptr, trackable, &origin, userData);
        VxPoint<long> at = start;
        ++drags;
        return tracker.Track(&at, flags, bounds, nullptr, trackable, userData);
    }

    VxWidgets::WindowRef Window() const { return m_window; }
    int drags = 0;

private:
    std::function<void()> Mouse(QEvent::Type type, long x, long y, bool held)
    {
        return [this, type, x, y, held] {
            const QPointF local{double(x), double(y)};
            QMouseEvent event(type, local, m_content->mapToGlobal(local),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(m_content, &event);
        };
    }

    VxEvents::EventTarget m_target;
    VxWidgets::WindowRef m_window = nullptr;
    QWidget* m_content = nullptr;
    std::vector<std::function<void()>> m_events;
};

} // namespace tooltest
