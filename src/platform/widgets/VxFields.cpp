#include "platform/widgets/VxFields.h"

#include "platform/events/VxCommand.h"
#include "platform/widgets/VxWidgetsInternal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstring>
#include <map>

namespace VxWidgets {

namespace {

using Key = std::pair<uint32_t, uint32_t>;

// Lives as a child of the control's widget, so the properties end with it.
class FieldState : public QObject
{
public:
    explicit FieldState(Control* control, QWidget* widget) : QObject(widget), m_control(control)
    {
        setObjectName(QStringLiteral("vx_field_state"));
    }

    bool eventFilter(QObject* watched, QEvent* event) override;

    Control* m_control;
    std::map<Key, std::vector<uint8_t>> m_data;
    std::map<Key, std::vector<QPointer<QWidget>>> m_refs;
    KeyFilter m_filter;
    EditValidation m_validation;
    std::function<void(ControlRef)> m_focusLeft;
    bool m_filterInstalled = false;

    void InstallFilter(QWidget* widget)
    {
        if (!m_filterInstalled)
            widget->installEventFilter(this);
        m_filterInstalled = true;
    }
    QMetaObject::Connection m_edited;
};

FieldState* State(ControlRef control, bool create)
{
    if (!control || !control->widget)
        return nullptr;
    auto* state = control->widget->findChild<FieldState*>(QStringLiteral("vx_field_state"),
                                                          Qt::FindDirectChildrenOnly);
    if (!state && create)
        state = new FieldState(control, control->widget);
    return state;
}

ControlRef ControlOf(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (auto* state = widget->findChild<FieldState*>(QStringLiteral("vx_field_state"),
                                                     Qt::FindDirectChildrenOnly))
        return state->m_control;
    return nullptr;
}

// The classic character value of a key: its text, or the control code of an editing key.
int KeyValue(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Delete:
        return 127;
    case Qt::Key_Left:
        return 28;
    case Qt::Key_Right:
        return 29;
    case Qt::Key_Up:
        return 30;
    case Qt::Key_Down:
        return 31;
    case Qt::Key_Home:
        return 1;
    case Qt::Key_End:
        return 4;
    case Qt::Key_PageUp:
        return 11;
    case Qt::Key_PageDown:
        return 12;
    case Qt::Key_Clear:
        return 0x471B;
    default:
        break;
    }
    const QString text = key->text();
    if (text.isEmpty())
        return -1;
    return text.at(0).unicode();
}

// The menu command that an undo or redo key stands for; 0 for any other key.
uint32_t UndoRedoCommand(const QKeyEvent* key)
{
    if (key->matches(QKeySequence::Undo))
        return VxEvents::FourCharCode("undo");
    if (key->matches(QKeySequence::Redo))
        return VxEvents::FourCharCode("redo");
    return 0;
}

bool FieldState::eventFilter(QObject*, QEvent* event)
{
    // Only while its window is torn down does the widget outlive its record: nothing to tell.
    if (!m_control)
        return false;
    // Undo and redo typed in a field whose owner listens on the field itself reach the owner as
    // commands, before the line edit's own undo; a command nobody takes leaves the key to the
    // line edit. Fields nobody listens on keep the line edit's undo.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        VxEvents::HandlerCount(&m_control->target) > 0) {
        if (const uint32_t id = UndoRedoCommand(static_cast<QKeyEvent*>(event))) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            VxEvents::HICommand command;
            command.commandID = id;
            if (VxEvents::SendEvent(
                    VxEvents::CreateCommandEvent(VxEvents::kEventCommandProcess, command),
                    &m_control->target) == VxEvents::kNoErr)
                return true;
            return false;
        }
    }
    // A field whose window goes inactive keeps the window's focus; the window checks it then.
    if (event->type() == QEvent::FocusOut && m_focusLeft &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        // After the focus has moved: a check that fails may take it back. The record is read
        // when the call is made, since the window may free it meanwhile.
        QTimer::singleShot(0, this, [this, left = m_focusLeft]() {
            if (m_control)
                left(m_control);
        });
        return false;
    }
    if (event->type() != QEvent::KeyPress || !m_filter)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    // Shortcuts (copy, paste, undo, menu keys) are the window's; a paste is checked by the
    // validation that follows it.
    if (key->modifiers() & Qt::ControlModifier)
        return false;
    const int value = KeyValue(key);
    if (value < 0)
        return false;
    if (m_filter(m_control, uint16_t(value)))
        return false;
    Beep();
    return true;
}

std::function<void()>& Beeper()
{
    static std::function<void()> s_beeper;
    return s_beeper;
}

} // namespace

void SetControlPropertyData(ControlRef control, uint32_t creator, uint32_t tag, const void* data,
                            size_t size)
{
    if (FieldState* state = State(control, true)) {
        auto& bytes = state->m_data[{creator, tag}];
        bytes.resize(size);
        if (size)
            std::memcpy(bytes.data(), data, size);
    }
}

bool GetControlPropertyData(ControlRef control, uint32_t creator, uint32_t tag, void* data,
                            size_t size)
{
    FieldState* state = State(control, false);
    if (!state)
        return false;
    auto it = state->m_data.find({creator, tag});
    if (it == state->m_data.end() || it->second.size() != size)
        return false;
    if (size)
        std::memcpy(data, it->second.data(), size);
    return true;
}

bool HasControlPropertyData(ControlRef control, uint32_t creator, uint32_t tag)
{
    FieldState* state = State(control, false);
    return state && (state->m_data.count({creator, tag}) || state->m_refs.count({creator, tag}));
}

void AppendControlPropertyRef(ControlRef control, uint32_t creator, uint32_t tag, ControlRef ref)
{
    FieldState* state = State(control, true);
    if (!state || !ref || !ref->widget)
        return;
    State(ref, true);
    state->m_refs[{creator, tag}].push_back(ref->widget.data());
}

std::vector<ControlRef> GetControlPropertyRefs(ControlRef control, uint32_t creator, uint32_t tag)
{
    std::vector<ControlRef> refs;
    FieldState* state = State(control, false);
    if (!state)
        return refs;
    auto it = state->m_refs.find({creator, tag});
    if (it == state->m_refs.end())
        return refs;
    for (const auto& widget : it->second)
        if (ControlRef ref = ControlOf(widget.data()))
            refs.push_back(ref);
    return refs;
}

void SetControlPropertyRef(ControlRef control, uint32_t creator, uint32_t tag, ControlRef ref)
{
    FieldState* state = State(control, true);
    if (!state)
        return;
    auto& list = state->m_refs[{creator, tag}];
    list.clear();
    if (ref && ref->widget) {
        State(ref, true);
        list.push_back(ref->widget.data());
    }
}

ControlRef GetControlPropertyRef(ControlRef control, uint32_t creator, uint32_t tag)
{
    const auto refs = GetControlPropertyRefs(control, creator, tag);
    return refs.empty() ? nullptr : refs.front();
}

void DetachFieldState(Control* control)
{
    FieldState* state = State(control, false);
    if (!state)
        return;
    control->widget->removeEventFilter(state);
    state->m_filterInstalled = false;
    QObject::disconnect(state->m_edited);
    state->m_control = nullptr;
}

void SetEditKeyFilter(ControlRef control, KeyFilter filter)
{
    FieldState* state = State(control, true);
    if (!state)
        return;
    state->m_filter = std::move(filter);
    state->InstallFilter(control->widget);
}

void SetEditValidation(ControlRef control, EditValidation validation)
{
    FieldState* state = State(control, true);
    auto* edit = state ? qobject_cast<QLineEdit*>(control->widget.data()) : nullptr;
    if (!edit)
        return;
    state->m_validation = std::move(validation);
    if (!state->m_edited)
        state->m_edited = QObject::connect(edit, &QLineEdit::textEdited, state, [state]() {
            if (state->m_validation && state->m_control)
                state->m_validation(state->m_control);
        });
}

void SetEditFocusLeft(ControlRef control, std::function<void(ControlRef control)> left)
{
    FieldState* state = State(control, true);
    if (!state)
        return;
    state->m_focusLeft = std::move(left);
    state->InstallFilter(control->widget);
}

void Beep()
{
    if (Beeper())
        Beeper()();
    else
        QApplication::beep();
}

void SetBeeper(std::function<void()> beeper)
{
    Beeper() = std::move(beeper);
}

} // namespace VxWidgets
