/*
 * Drives scroll bars through control handles, along with the press and release signals of Qt
 * sliders. CreateScrollBarControl builds the control through CreateControl and connects Qt's
 * slider actions to the owner's callback, which SetControlActionProc keeps in a child object of
 * the bar. The callback is looked up at each action, so it can be set or replaced after creation.
 * Value, range and view size live in the QScrollBar itself, and Bar turns a null handle or another
 * kind of control into a no-op or 0.
 */
#include "platform/widgets/VxScrollBars.h"

#include "platform/widgets/VxWidgetsInternal.h"

#include <QScrollBar>
#include <QVariant>

#include <string>

namespace VxWidgets {

namespace {

QScrollBar* Bar(ControlRef control)
{
    return control ? qobject_cast<QScrollBar*>(control->widget.data()) : nullptr;
}

// The underscore between the two decimal numbers keeps pairs apart: 1 and 23 give vx_ptr_1_23,
// while 12 and 3 give vx_ptr_12_3.
QByteArray PointerPropertyName(uint32_t creator, uint32_t tag)
{
    return QByteArray("vx_ptr_") + QByteArray::number(creator) + '_' + QByteArray::number(tag);
}

// The action callback is kept on the widget, so it dies with the control.
const char* const kActionProperty = "vx_action_proc";

struct ActionHolder : QObject
{
    ControlActionProc proc;
};

ActionHolder* Holder(QScrollBar* bar)
{
    // Only this file makes children of that name, so the cast is safe.
    return static_cast<ActionHolder*>(
        bar->findChild<QObject*>(QString::fromLatin1(kActionProperty), Qt::FindDirectChildrenOnly));
}

} // namespace

ControlRef CreateScrollBarControl(WindowRef window, const ScrollBarSpec& spec)
{
    ControlSpec base;
    base.kind = kControlScrollBar;
    base.bounds = spec.bounds;
    ControlRef control = CreateControl(window, base);
    auto* bar = static_cast<QScrollBar*>(control->widget.data());
    bar->setOrientation(spec.vertical ? Qt::Vertical : Qt::Horizontal);
    bar->setTracking(spec.liveTracking);
    // The range goes in before the value, because Qt pins a value to the range in force: with Qt's
    // starting range of 0 to 99, a value of 500 set first would become 99.
    bar->setRange(spec.minimum, spec.maximum);
    bar->setPageStep(spec.viewSize);
    bar->setValue(spec.value);
    bar->show();
    // Qt emits actionTriggered after moving the slider position but before taking that position as
    // the value. Resetting the position to value() therefore cancels a step, while a thumb move
    // keeps its new position. Actions outside the five cases, such as a jump to either end, report
    // part 0.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [control, bar](int action) {
        int32_t part = 0;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            part = kControlUpButtonPart;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            part = kControlDownButtonPart;
            break;
        case QAbstractSlider::SliderPageStepSub:
            part = kControlPageUpPart;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            part = kControlPageDownPart;
            break;
        case QAbstractSlider::SliderMove:
            part = kControlIndicatorPart;
            break;
        default:
            break;
        }
        // The owner moves the bar; Qt's own step is undone before the owner sees the value.
        if (part != kControlIndicatorPart)
            bar->setSliderPosition(bar->value());
        if (ActionHolder* holder = Holder(bar); holder && holder->proc)
            holder->proc(control, part);
    });
    return control;
}

bool IsScrollBar(ControlRef control)
{
    return Bar(control) != nullptr;
}

// During the action callback of a thumb drag value() still holds the old number, so the slider
// position is read.
int32_t GetScrollBarValue(ControlRef control)
{
    QScrollBar* bar = Bar(control);
    return bar ? bar->sliderPosition() : 0;
}

// Qt pins the value to the range. This emits no actionTriggered, so the owner can call it from its
// action callback without being called again.
void SetScrollBarValue(ControlRef control, int32_t value)
{
    if (QScrollBar* bar = Bar(control))
        bar->setValue(value);
}

int32_t GetScrollBarMinimum(ControlRef control)
{
    QScrollBar* bar = Bar(control);
    return bar ? bar->minimum() : 0;
}

// A minimum above the current maximum pulls the maximum up with it, and the value is pinned again.
void SetScrollBarMinimum(ControlRef control, int32_t value)
{
    if (QScrollBar* bar = Bar(control))
        bar->setMinimum(value);
}

int32_t GetScrollBarMaximum(ControlRef control)
{
    QScrollBar* bar = Bar(control);
    return bar ? bar->maximum() : 0;
}

void SetScrollBarMaximum(ControlRef control, int32_t value)
{
    if (QScrollBar* bar = Bar(control))
        bar->setMaximum(value);
}

int32_t GetScrollBarViewSize(ControlRef control)
{
    QScrollBar* bar = Bar(control);
    return bar ? bar->pageStep() : 0;
}

void SetScrollBarViewSize(ControlRef control, int32_t value)
{
    if (QScrollBar* bar = Bar(control))
        bar->setPageStep(value);
}

void SetControlActionProc(ControlRef control, ControlActionProc proc)
{
    QScrollBar* bar = Bar(control);
    if (!bar)
        return;
    ActionHolder* holder = Holder(bar);
    if (!holder) {
        holder = new ActionHolder;
        holder->setObjectName(QString::fromLatin1(kActionProperty));
        holder->setParent(bar);
    }
    holder->proc = std::move(proc);
}

void TriggerControlAction(ControlRef control, int32_t part)
{
    QScrollBar* bar = Bar(control);
    if (!bar)
        return;
    if (ActionHolder* holder = Holder(bar); holder && holder->proc)
        holder->proc(control, part);
}

// The address is stored as a number and is neither followed nor freed here, so the object's
// lifetime stays with the caller. A stored null reads back the same as a property never set.
void SetControlPointerProperty(ControlRef control, uint32_t creator, uint32_t tag, void* value)
{
    if (control && control->widget)
        control->widget->setProperty(PointerPropertyName(creator, tag).constData(),
                                     QVariant::fromValue(reinterpret_cast<quintptr>(value)));
}

// Each call adds connections to those already made and replaces none. They end with the slider.
void SetSliderTrackingProcs(ControlRef control, std::function<void()> pressed,
                            std::function<void()> released)
{
    auto* slider = control ? qobject_cast<QAbstractSlider*>(control->widget) : nullptr;
    if (!slider)
        return;
    if (pressed)
        QObject::connect(slider, &QAbstractSlider::sliderPressed, slider, std::move(pressed));
    if (released)
        QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, std::move(released));
}

void* GetControlPointerProperty(ControlRef control, uint32_t creator, uint32_t tag)
{
    if (!control || !control->widget)
        return nullptr;
    QVariant v = control->widget->property(PointerPropertyName(creator, tag).constData());
    return v.isValid() ? reinterpret_cast<void*>(v.value<quintptr>()) : nullptr;
}

} // namespace VxWidgets
