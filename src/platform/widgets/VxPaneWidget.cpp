#include "platform/widgets/VxPaneWidget.h"

#include "platform/widgets/VxInput.h"
#include "platform/widgets/VxWidgetsInternal.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>

#include <cmath>

#include <cstring>

namespace VxWidgets {

namespace {

class PaneWidget : public QWidget
{
public:
    PaneWidget(Control* control, QWidget* parent) : QWidget(parent), m_control(control)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Qt throws away a move with no button down at a widget that does not track the mouse,
        // instead of passing it on: tracked, the move goes on to the window's content, which
        // picks the cursor for the point under the pointer.
        setMouseTracking(true);
    }
    QImage frame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (frame.isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        // The frame is shown pixel for pixel from the top left. A pane draws one pixel less
        // than its control on the right and at the bottom, and a frame drawn before a resize
        // keeps its size until the next one: scaled, a row and a column somewhere inside the
        // picture would be shown twice, or the whole picture stretched. What the frame does
        // not cover takes the colour of its nearest edge pixel.
        const int w = frame.width(), h = frame.height();
        painter.drawImage(QPoint(0, 0), frame);
        if (width() > w)
            painter.drawImage(QRect(w, 0, width() - w, h), frame, QRect(w - 1, 0, 1, h));
        if (height() > h)
            painter.drawImage(QRect(0, h, w, height() - h), frame, QRect(0, h - 1, w, 1));
        // The frame is opaque, but its corner pixel read as a colour carries the alpha the
        // views cleared to, most often zero, which would paint nothing over what was there.
        if (width() > w && height() > h) {
            QColor corner = frame.pixelColor(w - 1, h - 1);
            corner.setAlpha(255);
            painter.fillRect(QRect(w, h, width() - w, height() - h), corner);
        }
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

// The pane's frame, made width x height when it has another size.
QImage& FrameOfSize(PaneWidget* pane, int32_t width, int32_t height)
{
    if (pane->frame.width() != width || pane->frame.height() != height)
        // A frame is opaque whatever its alpha: views clear to a transparent background, which
        // must not let the window show through.
        pane->frame = QImage(width, height, QImage::Format_RGBX8888);
    return pane->frame;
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
    QImage& frame = FrameOfSize(pane, width, height);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(frame.scanLine(height - 1 - y),
                    pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                    static_cast<size_t>(width) * 4);
    pane->update();
}

uint8_t* PaneFrameRows(ControlRef control, int32_t width, int32_t height, int32_t* rowBytes)
{
    PaneWidget* pane = Pane(control);
    if (!pane || width <= 0 || height <= 0 || !rowBytes)
        return nullptr;
    QImage& frame = FrameOfSize(pane, width, height);
    *rowBytes = int32_t(frame.bytesPerLine());
    return frame.bits();
}

void PaneFrameWritten(ControlRef control, const Rect* only)
{
    if (PaneWidget* pane = Pane(control))
        only ? pane->update(QRect(only->left, only->top, only->Width(), only->Height()))
             : pane->update();
}

void RepaintPane(ControlRef control, const Rect* only)
{
    if (PaneWidget* pane = Pane(control))
        only ? pane->repaint(QRect(only->left, only->top, only->Width(), only->Height()))
             : pane->repaint();
}

std::vector<BitmapGlyph> RasterizeBitmapFont(const std::string& fontFile, double pixelSize,
                                             int first, int count)
{
    std::vector<BitmapGlyph> glyphs;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || count <= 0 ||
        !(pixelSize > 0.0))
        return glyphs;
    // Glyph outlines as drawn, without hinting, so that labels look the same on every machine.
    QRawFont font(QString::fromStdString(fontFile), pixelSize, QFont::PreferNoHinting);
    if (!font.isValid())
        return glyphs;
    const int ascent = int(std::ceil(font.ascent()));
    const int descent = int(std::ceil(font.descent()));
    const int height = std::max(1, ascent + descent);
    glyphs.reserve(size_t(count));
    for (int c = first; c < first + count; ++c) {
        BitmapGlyph glyph;
        const QList<quint32> indexes = font.glyphIndexesForString(QString(QChar(c)));
        const quint32 index = indexes.isEmpty() ? 0 : indexes.front();
        const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{index});
        glyph.advance = advances.isEmpty() ? 0.0f : float(advances.front().x());
        glyph.width = std::max(1, int(std::ceil(glyph.advance)));
        glyph.height = height;
        glyph.yorig = float(descent);
        QImage cell(glyph.width, height, QImage::Format_ARGB32_Premultiplied);
        cell.fill(Qt::transparent);
        {
            QPainter painter(&cell);
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes({index});
            run.setPositions({QPointF(0.0, double(ascent))});
            painter.setPen(Qt::black);
            painter.drawGlyphRun(QPointF(0.0, 0.0), run);
        }
        const int rowBytes = (glyph.width + 7) / 8;
        glyph.bits.assign(size_t(rowBytes) * size_t(height), 0);
        for (int y = 0; y < height; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(cell.constScanLine(height - 1 - y));
            for (int x = 0; x < glyph.width; ++x)
                if (qAlpha(row[x]) >= 128)
                    glyph.bits[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |=
                        uint8_t(0x80u >> (x % 8));
        }
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

} // namespace VxWidgets
