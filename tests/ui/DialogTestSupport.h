#pragma once
// Answers the next dialog the way a user would, once it is on screen: a timer polls for it
// while the dialog's own loop runs.

#include "platform/widgets/VxDialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vxtest {

// Calls act every few milliseconds until it reports that it found its dialog.
inline void WhenDialogOpens(std::function<bool()> act)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act]() {
        if (act()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

inline void ClickNextAlert(int result)
{
    WhenDialogOpens([result]() { return VxWidgets::ClickAlertButton(result); });
}

inline void PressEscapeOnNextDialog()
{
    WhenDialogOpens([]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return false;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(modal, &press);
        return true;
    });
}

} // namespace vxtest
