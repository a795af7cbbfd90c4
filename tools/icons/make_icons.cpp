// Draws every icon, cursor and picture we ship, each for its function, at the size it is shown.
// Icons are named by their four-character id; cursors by their resource number, with the hot
// spot in the PNG text "HotSpot".

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kIconSize = 24;
const QColor kInk(40, 40, 48);
const QColor kAccent(30, 110, 200);

QImage Blank(int size)
{
    QImage image(size, size, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    return image;
}

void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    p.fillPath(path, p.brush());
}

struct Icon
{
    const char* id;
    std::function<void(QPainter&)> draw;
};

// The transport buttons of the player controls.
const Icon kIcons[] = {
    {"Play",
     [](QPainter& p) {
         Triangle(p, {7, 5}, {7, 19}, {19, 12});
     }},
    {"Paus",
     [](QPainter& p) {
         p.drawRect(QRectF(6, 5, 4, 14));
         p.drawRect(QRectF(14, 5, 4, 14));
     }},
    {"Stop", [](QPainter& p) { p.drawRect(QRectF(6, 6, 12, 12)); }},
    {"Rwnd",
     [](QPainter& p) {
         Triangle(p, {12, 6}, {12, 18}, {4, 12});
         Triangle(p, {20, 6}, {20, 18}, {12, 12});
     }},
    {"FFwd",
     [](QPainter& p) {
         Triangle(p, {4, 6}, {4, 18}, {12, 12});
         Triangle(p, {12, 6}, {12, 18}, {20, 12});
     }},
    {"Loop",
     [](QPainter& p) {
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 2));
         p.drawArc(QRectF(4, 6, 16, 12), 30 * 16, 300 * 16);
         p.setBrush(kAccent);
         p.setPen(Qt::NoPen);
         Triangle(p, {17, 3}, {21, 9}, {14, 9});
     }},
    // The Player Controls window's buttons, by resource number: play and stop, the first and
    // the last view, one view back and forward.
    {"20011",
     [](QPainter& p) {
         Triangle(p, {7, 5}, {7, 19}, {19, 12});
     }},
    {"20012", [](QPainter& p) { p.drawRect(QRectF(6, 6, 12, 12)); }},
    {"20013",
     [](QPainter& p) {
         p.drawRect(QRectF(5, 6, 2.5, 12));
         Triangle(p, {18, 6}, {18, 18}, {8, 12});
     }},
    {"20014",
     [](QPainter& p) {
         Triangle(p, {12, 6}, {12, 18}, {4, 12});
         Triangle(p, {20, 6}, {20, 18}, {12, 12});
     }},
    {"20015",
     [](QPainter& p) {
         Triangle(p, {4, 6}, {4, 18}, {12, 12});
         Triangle(p, {12, 6}, {12, 18}, {20, 12});
     }},
    {"20016",
     [](QPainter& p) {
         Triangle(p, {6, 6}, {6, 18}, {16, 12});
         p.drawRect(QRectF(16.5, 6, 2.5, 12));
     }},
};

// The editing tools' palette buttons, by resource number. Each shows what its tool does.
QPainterPath Magnifier()
{
    QPainterPath path;
    path.addEllipse(QRectF(3.5, 3.5, 12, 12));
    path.moveTo(14, 14);
    path.lineTo(20.5, 20.5);
    return path;
}

void Stroke(QPainter& p, const QPainterPath& path, qreal width, const QColor& colour = kInk)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.restore();
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour = kInk)
{
    QPainterPath shaft;
    shaft.moveTo(from);
    shaft.lineTo(to);
    Stroke(p, shaft, 1.6, colour);
    const QPointF d = to - from;
    const qreal len = std::sqrt(d.x() * d.x() + d.y() * d.y());
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    p.save();
    p.setBrush(colour);
    Triangle(p, to + u * 1.5, to - u * 3.5 + n * 3, to - u * 3.5 - n * 3);
    p.restore();
}

void Brush(QPainter& p, qreal width)
{
    QPainterPath stroke;
    stroke.moveTo(4, 19);
    stroke.cubicTo(8, 12, 13, 20, 19, 6);
    Stroke(p, stroke, width, kAccent);
    QPainterPath handle;
    handle.moveTo(19, 6);
    handle.lineTo(22, 2);
    Stroke(p, handle, 2.5);
}

// An axis and the arc that turns about it. axis 0 X, 1 Y, 2 Z; 3 the arc alone.
void AxisIcon(QPainter& p, int axis)
{
    QPainterPath arc;
    arc.arcMoveTo(QRectF(4, 7, 16, 10), 200);
    arc.arcTo(QRectF(4, 7, 16, 10), 200, 280);
    arc.moveTo(15.5, 5.2);
    arc.lineTo(18.5, 7.2);
    arc.lineTo(15.2, 9.4);
    Stroke(p, arc, 1.6, kAccent);
    QPainterPath line;
    if (axis == 0) {
        line.moveTo(2, 12);
        line.lineTo(22, 12);
    } else if (axis == 1) {
        line.moveTo(12, 2);
        line.lineTo(12, 22);
    }
    if (axis <= 1)
        Stroke(p, line, 2);
    else if (axis == 2)
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
}

const Icon kToolIcons[] = {
    {"10020", // turn the view: a sphere with a turning arrow
     [](QPainter& p) {
         QPainterPath ball;
         ball.addEllipse(QRectF(4, 4, 16, 16));
         ball.moveTo(4, 12);
         ball.cubicTo(8, 16, 16, 16, 20, 12);
         Stroke(p, ball, 1.4);
         QPainterPath turn;
         turn.moveTo(6, 6);
         turn.cubicTo(9, 1, 17, 1, 20, 5);
         Stroke(p, turn, 1.6, kAccent);
         p.setBrush(kAccent);
         Triangle(p, {21.5, 7}, {17, 5}, {21, 2});
     }},
    {"10023", // pan: an open hand
     [](QPainter& p) {
         p.drawRoundedRect(QRectF(6, 11, 12, 10), 3, 3);
         for (int i = 0; i < 4; ++i)
             p.drawRoundedRect(QRectF(6 + i * 3, 4 + (i == 0 || i == 3 ? 2 : 0), 2.4, 9), 1.2, 1.2);
         p.drawRoundedRect(QRectF(2.5, 11, 5, 2.6), 1.2, 1.2);
     }},
    {"10008", // zoom in
     [](QPainter& p) {
         Stroke(p, Magnifier(), 2);
         QPainterPath plus;
         plus.moveTo(9.5, 6.5);
         plus.lineTo(9.5, 12.5);
         plus.moveTo(6.5, 9.5);
         plus.lineTo(12.5, 9.5);
         Stroke(p, plus, 1.6, kAccent);
     }},
    {"10009", // zoom out
     [](QPainter& p) {
         Stroke(p, Magnifier(), 2);
         QPainterPath minus;
         minus.moveTo(6.5, 9.5);
         minus.lineTo(12.5, 9.5);
         Stroke(p, minus, 1.6, kAccent);
     }},
    {"10010", // turn a shape: a tilted square and an arc
     [](QPainter& p) {
         p.save();
         p.translate(11, 13);
         p.rotate(20);
         p.drawRect(QRectF(-5, -5, 10, 10));
         p.restore();
         QPainterPath arc;
         arc.arcMoveTo(QRectF(2, 2, 20, 20), 150);
         arc.arcTo(QRectF(2, 2, 20, 20), 150, -110);
         Stroke(p, arc, 1.6, kAccent);
     }},
    {"10000", // move or resize: four arrows
     [](QPainter& p) {
         Arrow(p, {12, 12}, {12, 2});
         Arrow(p, {12, 12}, {12, 22});
         Arrow(p, {12, 12}, {2, 12});
         Arrow(p, {12, 12}, {22, 12});
         p.setBrush(kAccent);
         p.drawRect(QRectF(9.5, 9.5, 5, 5));
     }},
    // The rotate panel's axis buttons: the axis as a line through a turning arc, X across,
    // Y upright, Z seen end-on as a dot; the fourth, never shown, is the arc alone.
    {"20028", [](QPainter& p) { AxisIcon(p, 0); }},
    {"20029", [](QPainter& p) { AxisIcon(p, 1); }},
    {"20030", [](QPainter& p) { AxisIcon(p, 2); }},
    {"20031", [](QPainter& p) { AxisIcon(p, 3); }},
    // The mode buttons of the document and layering windows.
    {"20040", // separation: a picture split by a scribble into a near and a far part
     [](QPainter& p) {
         QPainterPath frame;
         frame.addRect(QRectF(3.5, 4.5, 17, 15));
         QPainterPath part;
         part.moveTo(4, 5);
         part.lineTo(12, 5);
         part.cubicTo(8, 9, 15, 13, 10, 19);
         part.lineTo(4, 19);
         part.closeSubpath();
         p.fillPath(part, QColor(30, 110, 200, 140));
         Stroke(p, frame, 1.2);
         QPainterPath scribble;
         scribble.moveTo(12, 5);
         scribble.cubicTo(8, 9, 15, 13, 10, 19);
         Stroke(p, scribble, 1.8, kAccent);
     }},
    {"20041", // depth: two planes one behind the other, seen from the side
     [](QPainter& p) {
         auto plane = [&p](qreal dx, qreal dy, const QColor& fill) {
             QPainterPath path;
             path.moveTo(3 + dx, 9 + dy);
             path.lineTo(11 + dx, 4 + dy);
             path.lineTo(11 + dx, 14 + dy);
             path.lineTo(3 + dx, 19 + dy);
             path.closeSubpath();
             p.fillPath(path, fill);
             Stroke(p, path, 1.2);
         };
         plane(9, -1, QColor(150, 155, 165));
         plane(0, 1, QColor(30, 110, 200, 170));
     }},
    {"20042", // view: the flat picture behind the lens's vertical lenticules
     [](QPainter& p) {
         p.fillRect(QRectF(3.5, 4.5, 17, 15), QColor(30, 110, 200, 110));
         QPainterPath frame;
         frame.addRect(QRectF(3.5, 4.5, 17, 15));
         QPainterPath lenticules;
         for (qreal x = 7.5; x < 20; x += 4) {
             lenticules.moveTo(x, 5);
             lenticules.lineTo(x, 19);
         }
         Stroke(p, lenticules, 1);
         Stroke(p, frame, 1.4);
     }},
    {"10043", // opacity: a disc half solid, half faint
     [](QPainter& p) {
         p.drawPie(QRectF(3, 3, 18, 18), 90 * 16, 180 * 16);
         p.setBrush(QColor(40, 40, 48, 70));
         p.drawPie(QRectF(3, 3, 18, 18), 270 * 16, 180 * 16);
     }},
    {"10016", // select an area: a dashed frame
     [](QPainter& p) {
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 1.5, Qt::DashLine));
         p.drawRect(QRectF(3.5, 5.5, 17, 13));
     }},
    {"10003", [](QPainter& p) { Brush(p, 5); }},   // rough separation: a wide brush
    {"10030", [](QPainter& p) { Brush(p, 1.6); }}, // fine edges: a thin brush
    {"10025",                                      // fine edges by a drawn outline: a lasso loop
     [](QPainter& p) {
         QPainterPath loop;
         loop.addEllipse(QRectF(3, 3, 17, 11));
         loop.moveTo(8, 13);
         loop.cubicTo(6, 18, 10, 20, 7, 22);
         Stroke(p, loop, 1.6);
         p.setBrush(kAccent);
         p.drawEllipse(QPointF(18, 18), 2.5, 2.5);
     }},
    {"10032", // add pixels: a brush and a plus
     [](QPainter& p) {
         Brush(p, 3);
         QPainterPath plus;
         plus.moveTo(5, 2);
         plus.lineTo(5, 10);
         plus.moveTo(1, 6);
         plus.lineTo(9, 6);
         Stroke(p, plus, 2);
     }},
    {"10031", // remove pixels: an eraser
     [](QPainter& p) {
         p.save();
         p.translate(12, 12);
         p.rotate(-40);
         p.drawRect(QRectF(-8, -4, 9, 8));
         p.setBrush(kAccent);
         p.drawRect(QRectF(1, -4, 7, 8));
         p.restore();
         QPainterPath line;
         line.moveTo(3, 21);
         line.lineTo(21, 21);
         Stroke(p, line, 1.2);
     }},
    {"10024", // cut: a blade
     [](QPainter& p) {
         QPainterPath blade;
         blade.moveTo(3, 21);
         blade.lineTo(16, 5);
         blade.cubicTo(18, 3, 21, 4, 20, 7);
         blade.lineTo(8, 21);
         blade.closeSubpath();
         p.fillPath(blade, QColor(150, 155, 165));
         Stroke(p, blade, 1);
     }},
    {"10036", // move in depth: stacked planes and an arrow through them
     [](QPainter& p) {
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 1.2));
         p.drawRect(QRectF(3.5, 13.5, 11, 7));
         p.drawRect(QRectF(7.5, 4.5, 11, 7));
         Arrow(p, {20, 20}, {20, 3}, kAccent);
     }},
    {"10035", // a depth plane
     [](QPainter& p) {
         QPainterPath plane;
         plane.moveTo(2, 17);
         plane.lineTo(9, 7);
         plane.lineTo(22, 7);
         plane.lineTo(15, 17);
         plane.closeSubpath();
         p.fillPath(plane, QColor(30, 110, 200, 110));
         Stroke(p, plane, 1.4);
     }},
    {"10033", // turn in depth: a plane and a turning arc
     [](QPainter& p) {
         QPainterPath plane;
         plane.moveTo(4, 18);
         plane.lineTo(9, 10);
         plane.lineTo(20, 10);
         plane.lineTo(15, 18);
         plane.closeSubpath();
         Stroke(p, plane, 1.4);
         QPainterPath arc;
         arc.arcMoveTo(QRectF(4, 2, 16, 12), 160);
         arc.arcTo(QRectF(4, 2, 16, 12), 160, -140);
         Stroke(p, arc, 1.6, kAccent);
     }},
    {"10037", // paint depth: a brush over a soft mound
     [](QPainter& p) {
         QRadialGradient mound(QPointF(10, 16), 8);
         mound.setColorAt(0, QColor(30, 110, 200));
         mound.setColorAt(1, QColor(30, 110, 200, 0));
         p.setBrush(mound);
         p.drawEllipse(QPointF(10, 16), 8, 6);
         QPainterPath handle;
         handle.moveTo(12, 12);
         handle.lineTo(21, 3);
         Stroke(p, handle, 2.5);
     }},
    {"10034", // push or pull depth: two opposite arrows over a bump
     [](QPainter& p) {
         QPainterPath bump;
         bump.moveTo(2, 20);
         bump.cubicTo(8, 20, 8, 12, 12, 12);
         bump.cubicTo(16, 12, 16, 20, 22, 20);
         Stroke(p, bump, 1.6);
         Arrow(p, {6, 10}, {6, 2}, kAccent);
         Arrow(p, {18, 2}, {18, 10}, kAccent);
     }},
    {"10026", // lasso: a free-hand dashed loop and the square that marks its start
     [](QPainter& p) {
         QPainterPath loop;
         loop.moveTo(5, 16);
         loop.cubicTo(1, 8, 8, 2, 14, 4);
         loop.cubicTo(22, 6, 23, 15, 16, 18);
         loop.cubicTo(12, 20, 8, 19, 5, 16);
         p.save();
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 1.6, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
         p.drawPath(loop);
         p.restore();
         p.setBrush(kAccent);
         p.drawRect(QRectF(3, 14, 4, 4));
     }},
    // The lasso modes: one new region, a region joined to another, a region with a bite out.
    {"10027",
     [](QPainter& p) {
         p.setBrush(kAccent);
         p.drawRect(QRectF(5, 5, 14, 14));
     }},
    {"10028",
     [](QPainter& p) {
         QPainterPath first;
         first.addRect(QRectF(3, 3, 11, 11));
         QPainterPath second;
         second.addRect(QRectF(10, 10, 11, 11));
         p.fillPath(first.united(second), kAccent);
         QPainterPath plus;
         plus.moveTo(17, 12.5);
         plus.lineTo(17, 18.5);
         plus.moveTo(14, 15.5);
         plus.lineTo(20, 15.5);
         Stroke(p, plus, 1.6, Qt::white);
     }},
    {"10029",
     [](QPainter& p) {
         QPainterPath rest;
         rest.addRect(QRectF(3, 3, 15, 15));
         QPainterPath bite;
         bite.addRect(QRectF(11, 11, 10, 10));
         p.fillPath(rest.subtracted(bite), kAccent);
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 1, Qt::DashLine));
         p.drawRect(QRectF(11.5, 11.5, 9, 9));
         QPainterPath minus;
         minus.moveTo(13.5, 16);
         minus.lineTo(18.5, 16);
         Stroke(p, minus, 1.6);
     }},
};

struct Cursor
{
    int id;
    int hotX;
    int hotY;
    std::function<void(QPainter&)> draw;
};

// Cursors are 16 x 16, drawn in black with a white outline so they show on any picture.
void Outlined(QPainter& p, const QPainterPath& path)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// Turning the selection from one of its handles: a quarter arc with arrow heads at both ends,
// its bulge facing away from the selection (degrees: 0 right, 90 down, as the handle lies).
QPainterPath TurnArrow(double facing)
{
    QPainterPath arc;
    arc.arcMoveTo(QRectF(-9, -9, 18, 18), 45);
    arc.arcTo(QRectF(-9, -9, 18, 18), 45, -90);
    arc.moveTo(4.4, 3.4);
    arc.lineTo(6.4, 6.4);
    arc.lineTo(3.2, 6.8);
    arc.moveTo(4.4, -3.4);
    arc.lineTo(6.4, -6.4);
    arc.lineTo(3.2, -6.8);
    QTransform t;
    t.translate(7.5, 7.5);
    t.rotate(facing);
    t.translate(-2.5, 0);
    return t.map(arc);
}

const Cursor kCursors[] = {
    // A fine cross for picking a point.
    {128, 7, 7,
     [](QPainter& p) {
         QPainterPath path;
         path.moveTo(7.5, 1);
         path.lineTo(7.5, 14);
         path.moveTo(1, 7.5);
         path.lineTo(14, 7.5);
         Outlined(p, path);
     }},
    // A magnifier for zooming in, with a plus.
    {129, 6, 6,
     [](QPainter& p) {
         QPainterPath path;
         path.addEllipse(QRectF(1.5, 1.5, 9, 9));
         path.moveTo(9.5, 9.5);
         path.lineTo(14.5, 14.5);
         path.moveTo(6, 3.5);
         path.lineTo(6, 8.5);
         path.moveTo(3.5, 6);
         path.lineTo(8.5, 6);
         Outlined(p, path);
     }},
    // The same magnifier with a minus, for zooming out.
    {130, 6, 6,
     [](QPainter& p) {
         QPainterPath path;
         path.addEllipse(QRectF(1.5, 1.5, 9, 9));
         path.moveTo(9.5, 9.5);
         path.lineTo(14.5, 14.5);
         path.moveTo(3.5, 6);
         path.lineTo(8.5, 6);
         Outlined(p, path);
     }},
    // Moving the selection: a four-way arrow.
    {5010, 7, 7,
     [](QPainter& p) {
         QPainterPath path;
         path.moveTo(7.5, 1);
         path.lineTo(7.5, 14);
         path.moveTo(1, 7.5);
         path.lineTo(14, 7.5);
         path.moveTo(5.5, 3);
         path.lineTo(7.5, 1);
         path.lineTo(9.5, 3);
         path.moveTo(5.5, 12);
         path.lineTo(7.5, 14);
         path.lineTo(9.5, 12);
         path.moveTo(3, 5.5);
         path.lineTo(1, 7.5);
         path.lineTo(3, 9.5);
         path.moveTo(12, 5.5);
         path.lineTo(14, 7.5);
         path.lineTo(12, 9.5);
         Outlined(p, path);
     }},
    // Resizing at the bottom-left and top-right corners: a rising diagonal.
    {5011, 7, 7,
     [](QPainter& p) {
         QPainterPath path;
         path.moveTo(2, 13);
         path.lineTo(13, 2);
         path.moveTo(2, 9);
         path.lineTo(2, 13);
         path.lineTo(6, 13);
         path.moveTo(9, 2);
         path.lineTo(13, 2);
         path.lineTo(13, 6);
         Outlined(p, path);
     }},
    // Resizing at the top-left and bottom-right corners: a falling diagonal.
    {5012, 7, 7,
     [](QPainter& p) {
         QPainterPath path;
         path.moveTo(2, 2);
         path.lineTo(13, 13);
         path.moveTo(2, 6);
         path.lineTo(2, 2);
         path.lineTo(6, 2);
         path.moveTo(9, 13);
         path.lineTo(13, 13);
         path.lineTo(13, 9);
         Outlined(p, path);
     }},
    // Turning the view: a circle with an arrow head on its rim.
    {5030, 7, 7,
     [](QPainter& p) {
         QPainterPath path;
         path.arcMoveTo(QRectF(2, 2, 11, 11), 120);
         path.arcTo(QRectF(2, 2, 11, 11), 120, 300);
         path.moveTo(1.5, 3);
         path.lineTo(4, 4.5);
         path.lineTo(5, 1.5);
         Outlined(p, path);
     }},
    // Turning at the handles: 5006 top right, 5007 bottom right, 5008 top left, 5009 bottom
    // left, 5015 right edge, 5016 top edge, 5017 bottom edge, 5018 left edge.
    {5006, 7, 7, [](QPainter& p) { Outlined(p, TurnArrow(-45)); }},
    {5007, 7, 7, [](QPainter& p) { Outlined(p, TurnArrow(45)); }},
    {5008, 7, 7, [](QPainter& p) { Outlined(p, TurnArrow(-135)); }},
    {5009, 7, 7, [](QPainter& p) { Outlined(p, TurnArrow(135)); }},
    {5015, 7, 7, [](QPainter& p) { Outlined(p, TurnArrow(0)); }},
    {5016, 7, 7, [](QPainter& p) { Outlined(p, TurnArrow(-90)); }},
    {5017, 7, 7, [](QPainter& p) { Outlined(p, TurnArrow(90)); }},
    {5018, 7, 7, [](QPainter& p) { Outlined(p, TurnArrow(180)); }},
    // Closing a lasso: a ring around the hot spot, where the outline meets its start.
    {5020, 7, 7,
     [](QPainter& p) {
         QPainterPath path;
         path.addEllipse(QPointF(7.5, 7.5), 4, 4);
         path.moveTo(7.5, 1);
         path.lineTo(7.5, 3.5);
         path.moveTo(7.5, 11.5);
         path.lineTo(7.5, 14);
         path.moveTo(1, 7.5);
         path.lineTo(3.5, 7.5);
         path.moveTo(11.5, 7.5);
         path.lineTo(14, 7.5);
         Outlined(p, path);
     }},
};

// Pictures of the Properties window, by resource number, at the size they are shown.
struct Picture
{
    int id;
    int width;
    int height;
    std::function<void(QPainter&)> draw;
};

const Picture kPictures[] = {
    // The logo at the right end of the strip: a lens profile over three stacked layers.
    {8998, 71, 30,
     [](QPainter& p) {
         p.setPen(Qt::NoPen);
         const QColor layers[] = {QColor(30, 110, 200), QColor(80, 160, 90), QColor(220, 150, 40)};
         for (int i = 0; i < 3; ++i) {
             p.setBrush(layers[i]);
             p.drawRect(QRectF(8 + i * 5, 6 + i * 5, 30, 8));
         }
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 2));
         for (int i = 0; i < 4; ++i)
             p.drawArc(QRectF(44 + i * 6, 8, 6, 8), 0, 180 * 16);
         p.drawLine(QPointF(44, 12), QPointF(68, 12));
     }},
    // The marketplace button: a basket.
    {23432, 100, 22,
     [](QPainter& p) {
         QPainterPath basket;
         basket.moveTo(36, 8);
         basket.lineTo(64, 8);
         basket.lineTo(60, 20);
         basket.lineTo(40, 20);
         basket.closeSubpath();
         p.fillPath(basket, kAccent);
         QPainterPath handle;
         handle.moveTo(42, 8);
         handle.cubicTo(42, 0, 58, 0, 58, 8);
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(kInk, 2));
         p.drawPath(handle);
     }},
};

// The Layers window: its lock switch (padlock closed or open) and its reset-depth button (a
// tilted plane laid flat); its eye and add/remove buttons are the timeline's.
void Padlock(QPainter& p, bool locked)
{
    QPainterPath shackle;
    if (locked) {
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 8);
        shackle.arcTo(QRectF(8, 3, 8, 9), 180, -180);
        shackle.lineTo(16, 11);
    } else {
        shackle.moveTo(16, 11);
        shackle.lineTo(16, 7);
        shackle.arcTo(QRectF(16, 2, 7, 9), 180, -180);
        shackle.lineTo(23, 8);
    }
    Stroke(p, shackle, 1.8);
    if (locked) {
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 1.5, 1.5);
    } else {
        QPainterPath body;
        body.addRoundedRect(QRectF(5.5, 11.5, 13, 9), 1.5, 1.5);
        Stroke(p, body, 1.4);
    }
}

const Icon kLayersIcons[] = {
    {"20034", [](QPainter& p) { Padlock(p, true); }},
    {"20035", [](QPainter& p) { Padlock(p, false); }},
    {"10040", // reset depth: a tilted plane brought down flat
     [](QPainter& p) {
         QPainterPath tilted;
         tilted.moveTo(3, 9);
         tilted.lineTo(13, 3);
         tilted.lineTo(21, 6);
         tilted.lineTo(11, 12);
         tilted.closeSubpath();
         Stroke(p, tilted, 1.3, QColor(40, 40, 48, 140));
         Arrow(p, {12, 10}, {12, 16.5}, kAccent);
         p.drawRect(QRectF(2, 19, 20, 2.5));
     }},
};

// The buttons under the timeline's list and its visibility cells are 20 pixels square: their
// icons are 16.
constexpr int kStripIconSize = 16;

// A sheet seen from the front: the layer the strip's buttons act on.
void Sheet(QPainter& p, QRectF r)
{
    p.save();
    p.setBrush(Qt::white);
    p.setPen(QPen(kInk, 1.2));
    p.drawRoundedRect(r, 1.5, 1.5);
    p.restore();
}

void Sign(QPainter& p, QPointF centre, bool plus, const QColor& colour)
{
    QPainterPath path;
    path.moveTo(centre.x() - 3, centre.y());
    path.lineTo(centre.x() + 3, centre.y());
    if (plus) {
        path.moveTo(centre.x(), centre.y() - 3);
        path.lineTo(centre.x(), centre.y() + 3);
    }
    Stroke(p, path, 2, colour);
}

// An eye seen from the front, open or with its lid shut.
QPainterPath EyeOutline()
{
    QPainterPath eye;
    eye.moveTo(1.5, 8);
    eye.quadTo(8, 1, 14.5, 8);
    eye.quadTo(8, 15, 1.5, 8);
    return eye;
}

const Icon kStripIcons[] = {
    {"20025", // the layer is shown: an open eye
     [](QPainter& p) {
         Stroke(p, EyeOutline(), 1.4);
         p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
     }},
    {"20026", // the layer is hidden: the eye shut, its lashes down
     [](QPainter& p) {
         QPainterPath lid;
         lid.moveTo(1.5, 7);
         lid.quadTo(8, 13, 14.5, 7);
         for (double x : {4.0, 8.0, 12.0}) {
             lid.moveTo(x, x == 8.0 ? 10 : 9.2);
             lid.lineTo(x + (x - 8) * 0.15, x == 8.0 ? 13 : 12);
         }
         Stroke(p, lid, 1.4, QColor(120, 120, 128));
     }},
    {"10038", // add a layer: a sheet and a plus
     [](QPainter& p) {
         Sheet(p, QRectF(1.5, 3.5, 9, 11));
         Sign(p, QPointF(11.5, 5), true, kAccent);
     }},
    {"10039", // remove: a sheet and a minus
     [](QPainter& p) {
         Sheet(p, QRectF(1.5, 3.5, 9, 11));
         Sign(p, QPointF(11.5, 5), false, QColor(190, 40, 40));
     }},
    {"20022", // edit the layer: a sheet and a pencil across it
     [](QPainter& p) {
         Sheet(p, QRectF(1.5, 1.5, 9, 11));
         QPainterPath pencil;
         pencil.moveTo(6, 14);
         pencil.lineTo(14, 6);
         Stroke(p, pencil, 2.5, kAccent);
         QPainterPath tip;
         tip.moveTo(4.5, 15.5);
         tip.lineTo(6, 14);
         Stroke(p, tip, 1.2);
     }},
    {"10041", // duplicate: two sheets, one over the other
     [](QPainter& p) {
         Sheet(p, QRectF(1.5, 1.5, 9, 10));
         Sheet(p, QRectF(5.5, 4.5, 9, 10));
     }},
    {"20021", // add an effect: a bar between two key points, as the timeline shows it
     [](QPainter& p) {
         QPainterPath bar;
         bar.moveTo(3, 8);
         bar.lineTo(13, 8);
         Stroke(p, bar, 1.6, kAccent);
         p.setBrush(kAccent);
         p.drawRoundedRect(QRectF(1, 4, 4, 8), 1, 1);
         p.drawRoundedRect(QRectF(11, 4, 4, 8), 1, 1);
     }},
    {"20033", // sort by depth: sheets from near (long) to far (short) and an arrow down
     [](QPainter& p) {
         QPainterPath rows;
         rows.moveTo(1, 3);
         rows.lineTo(11, 3);
         rows.moveTo(2.5, 8);
         rows.lineTo(9.5, 8);
         rows.moveTo(4, 13);
         rows.lineTo(8, 13);
         Stroke(p, rows, 2);
         Arrow(p, QPointF(13.5, 2), QPointF(13.5, 13), kAccent);
     }},
    // The View Point Controls: the turn each button gives the model, as an arrow out of a
    // sheet seen from the front, or the sheet itself for the front, back and model views.
    {"31001", [](QPainter& p) { Arrow(p, QPointF(8, 14), QPointF(8, 2), kAccent); }},
    {"31003", [](QPainter& p) { Arrow(p, QPointF(8, 2), QPointF(8, 14), kAccent); }},
    {"31005", [](QPainter& p) { Arrow(p, QPointF(14, 8), QPointF(2, 8), kAccent); }},
    {"31007", [](QPainter& p) { Arrow(p, QPointF(2, 8), QPointF(14, 8), kAccent); }},
    {"31004", [](QPainter& p) { Sheet(p, QRectF(3.5, 2.5, 9, 11)); }},
    {"31006", // back: the sheet seen from behind, its edge only
     [](QPainter& p) {
         QPainterPath edge;
         edge.addRect(QRectF(3.5, 2.5, 9, 11));
         Stroke(p, edge, 1.2, QColor(120, 120, 128));
     }},
    {"31002", // model: the sheet turned, as the model view shows it
     [](QPainter& p) {
         QPainterPath turned;
         turned.moveTo(3, 4);
         turned.lineTo(11, 2);
         turned.lineTo(13, 12);
         turned.lineTo(5, 14);
         turned.closeSubpath();
         p.save();
         p.setBrush(Qt::white);
         p.setPen(QPen(kInk, 1.2));
         p.drawPath(turned);
         p.restore();
     }},
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QDir root(QString::fromLocal8Bit(argv[1]));
    root.mkpath(QStringLiteral("icons"));
    root.mkpath(QStringLiteral("cursors"));
    int failures = 0;
    for (const Icon& icon : kIcons) {
        QImage image = Blank(kIconSize);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            icon.draw(p);
        }
        QString path = root.filePath(QStringLiteral("icons/%1.png").arg(QLatin1String(icon.id)));
        failures += image.save(path) ? 0 : 1;
    }
    for (const Icon& icon : kLayersIcons) {
        QImage image = Blank(kIconSize);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            icon.draw(p);
        }
        QString path = root.filePath(QStringLiteral("icons/%1.png").arg(QLatin1String(icon.id)));
        failures += image.save(path) ? 0 : 1;
    }
    for (const Icon& icon : kToolIcons) {
        QImage image = Blank(kIconSize);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            icon.draw(p);
        }
        QString path = root.filePath(QStringLiteral("icons/%1.png").arg(QLatin1String(icon.id)));
        failures += image.save(path) ? 0 : 1;
    }
    for (const Icon& icon : kStripIcons) {
        QImage image = Blank(kStripIconSize);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            icon.draw(p);
        }
        QString path = root.filePath(QStringLiteral("icons/%1.png").arg(QLatin1String(icon.id)));
        failures += image.save(path) ? 0 : 1;
    }
    root.mkpath(QStringLiteral("pictures"));
    for (const Picture& picture : kPictures) {
        QImage image(picture.width, picture.height, QImage::Format_RGBA8888);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            picture.draw(p);
        }
        QString path = root.filePath(QStringLiteral("pictures/%1.png").arg(picture.id));
        failures += image.save(path) ? 0 : 1;
    }
    for (const Cursor& cursor : kCursors) {
        QImage image = Blank(16);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            cursor.draw(p);
        }
        image.setText(QStringLiteral("HotSpot"),
                      QStringLiteral("%1,%2").arg(cursor.hotX).arg(cursor.hotY));
        QString path = root.filePath(QStringLiteral("cursors/%1.png").arg(cursor.id));
        failures += image.save(path) ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
