// Draws every icon and cursor we ship, each for its function, at the size it is shown.
// Icons are named by their four-character id; cursors by their resource number, with the hot
// spot in the PNG text "HotSpot".

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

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
