#include "platform/widgets/VxPaneWidget.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWidgetsInternal.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>

namespace VxWidgets {

namespace {

class PaneWidget : public QWidget
{
public:
    PaneWidget(Control* control, QWidget* parent) : QWidget(parent), m_control(control)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QImage frame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (frame.isNull())
            painter.fillRect(rect(), Qt::black);
        else
            painter.drawImage(rect(), frame);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        const uint32_t kind = event->button() == Qt::RightButton ? kEventControlContextualMenuClick
                                                                 : kEventControlClick;
        auto click = VxEvents::CreateEvent(kEventClassControl, kind);
        click->SetParameter(VxEvents::kParamDirectObject, kTypeControlRef, m_control);
        const QPoint global = event->globalPosition().toPoint();
        click->SetParameter(kParamMouseLocation, kTypePoint, Point{global.x(), global.y()});
        const uint32_t button = event->button() == Qt::RightButton    ? 2
                                : event->button() == Qt::MiddleButton ? 3
                                                                      : 1;
        click->SetParameter(kParamMouseButton, kTypeUInt32, button);
        click->SetParameter(kParamClickCount, kTypeUInt32, uint32_t(1));
        click->SetParameter(kParamKeyModifiers, kTypeUInt32,
                            ModifiersFromQt(uint32_t(event->modifiers())));
        if (VxEvents::SendEvent(click, &m_control->target) == VxEvents::kEventNotHandledErr)
            QWidget::mousePressEvent(event);
    }

private:
    Control* m_control;
};

PaneWidget* Pane(ControlRef control)
{
    return control && control->kind == kControlUserPane
               ? static_cast<PaneWidget*>(control->widget.data())
               : nullptr;
}

} // namespace

QWidget* MakePaneWidget(Control* control, QWidget* parent)
{
    return new PaneWidget(control, parent);
}

ControlRef CreateUserPaneControl(WindowRef window, const Rect& bounds)
{
    ControlSpec spec;
    spec.kind = kControlUserPane;
    spec.bounds = bounds;
    return CreateControl(window, spec);
}

void SetPaneFrame(ControlRef control, int32_t width, int32_t height, const uint8_t* pixels,
                  int32_t rowBytes)
{
    PaneWidget* pane = Pane(control);
    if (!pane || width <= 0 || height <= 0 || !pixels || rowBytes < width * 4)
        return;
    if (pane->frame.width() != width || pane->frame.height() != height)
        pane->frame = QImage(width, height, QImage::Format_RGBA8888);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(pane->frame.scanLine(height - 1 - y),
                    pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                    static_cast<size_t>(width) * 4);
    pane->update();
}

void RepaintPane(ControlRef control)
{
    if (PaneWidget* pane = Pane(control))
        pane->repaint();
}

} // namespace VxWidgets
