/*
 * Stands in for a user at a text field. Text is set and read through the control-data calls, and
 * the size field is refreshed through its units handler. A key is offered to the shortcuts first
 * and reaches the widget as a press only if none takes it.
 */
#include "FieldTestSupport.h"

#include "ui/TextValidation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// Qt's own first step of a typed key: the focused widget may keep it from the shortcuts.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace vxtest {

void SetFieldText(VxWidgets::ControlRef field, const tstring& text)
{
    SetTextControlData(field, text);
}

tstring GetFieldText(VxWidgets::ControlRef field)
{
    tstring text;
    GetTextControlData(field, text);
    return text;
}

void RefreshSizeField(VxWidgets::ControlRef field)
{
    UnitsTextChangeEventHndlr(field);
}

void TypeKey(VxWidgets::ControlRef field, int key, Qt::KeyboardModifiers modifiers,
             const QString& text)
{
    QWidget* widget = VxWidgets::ControlWidget(field);
    // True means a shortcut used the key up. False covers both a widget that claimed the key and a
    // key without a shortcut.
    if (!qt_sendShortcutOverrideEvent(widget, 0, key, modifiers, text, false, 1)) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(widget, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

} // namespace vxtest
