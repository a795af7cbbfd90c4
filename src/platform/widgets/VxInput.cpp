/*
 * Serves the process-wide input and desktop needs of the widget layer: key and modifier state,
 * mouse and screen facts, the override cursor, URL opening, the interface font and image reading.
 * State is kept in function statics and one cursor key, with no locks, so the calls belong on the
 * GUI thread. Key state comes from an event filter on the application object, which must exist
 * before the filter is installed. Cursor functions share one entry of Qt's override stack, with
 * busy cursors pushed above it, and touch that stack only when a GUI application exists.
 */
#include "platform/widgets/VxInput.h"

#include "platform/fs/VxResources.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QWidget>

#include <set>

namespace VxWidgets {

namespace {

std::set<int>& KeysDown()
{
    // Holds Qt key codes. A second press of a held key adds nothing, and a release whose press was
    // never seen removes nothing.
    static std::set<int> s_keys;
    return s_keys;
}

class KeyStateTracker : public QObject
{
public:
    // The base filter returns false, so this only listens: the events still reach their widgets.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Each key event travels through several widgets; the window sees it once.
            if (!key->isAutoRepeat() && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow()) {
                if (event->type() == QEvent::KeyPress)
                    KeysDown().insert(key->key());
                else
                    KeysDown().erase(key->key());
            }
        } else if (event->type() == QEvent::ApplicationDeactivate) {
            // Keys released while another program had the focus never reach us.
            KeysDown().clear();
        }
        return QObject::eventFilter(watched, event);
    }
};

// While this is empty, GetMainScreenFacts asks Qt. Setting an empty function therefore brings the
// desktop's facts back.
std::function<ScreenFacts()>& ScreenProvider()
{
    static std::function<ScreenFacts()> s_provider;
    return s_provider;
}

std::function<bool(const std::string&)>& UrlOpener()
{
    static std::function<bool(const std::string&)> s_opener;
    return s_opener;
}

// The image cursor we show now, by its pixmap's key; 0 when none.
uint64_t s_shownImageCursor = 0;

// Changes the cursor on top of the override stack, so that a busy cursor pushed over it and
// popped again finds the one shown last.
void SetOverride(const QCursor& cursor)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // The first call pushes an entry and later calls replace it. Pushing each time would grow the
    // stack, and a restore would then uncover a stale cursor.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(cursor);
    else
        QGuiApplication::setOverrideCursor(cursor);
}

// The theme cursors by the numbers their callers give: 7 the watch, 8 and 9 the closed and
// open hand, 15 to 17 the horizontal and 19 to 21 the vertical resize arrows.
Qt::CursorShape ThemeShape(int32_t number)
{
    switch (number) {
    case 1:
        return Qt::DragCopyCursor;
    case 2:
        return Qt::DragLinkCursor;
    case 4:
        return Qt::IBeamCursor;
    case 5:
    case 6:
        return Qt::CrossCursor;
    case 7:
        return Qt::WaitCursor;
    case 8:
        return Qt::ClosedHandCursor;
    case 9:
        return Qt::OpenHandCursor;
    case 10:
    case 11:
    case 12:
    case 13:
        return Qt::PointingHandCursor;
    case 14:
        return Qt::BusyCursor;
    case 15:
    case 16:
    case 17:
        return Qt::SizeHorCursor;
    case 18:
        return Qt::ForbiddenCursor;
    case 19:
    case 20:
    case 21:
        return Qt::SizeVerCursor;
    // Numbers without a case, such as 0, 3 or a negative one, end here.
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

void InstallKeyStateTracker()
{
    // A second call finds the tracker and returns. A call made before the application exists
    // leaves the pointer null, so a later call can still install it.
    static KeyStateTracker* s_tracker = nullptr;
    if (s_tracker || !QCoreApplication::instance())
        return;
    s_tracker = new KeyStateTracker;
    // The application owns the tracker from here and deletes it with its other children.
    s_tracker->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(s_tracker);
}

bool IsKeyDown(int qtKey)
{
    return KeysDown().count(qtKey) != 0;
}

bool IsSpaceBarDown()
{
    return IsKeyDown(Qt::Key_Space);
}

// Maps each bit on its own, so combinations survive: Shift with Ctrl gives 0x200 | 0x100 = 0x300.
// Other Qt bits, such as the keypad's, are dropped.
uint32_t ModifiersFromQt(uint32_t qtModifiers)
{
    uint32_t bits = 0;
    if (qtModifiers & Qt::ShiftModifier)
        bits |= kShiftKey;
    if (qtModifiers & Qt::ControlModifier)
        bits |= kCmdKey;
    if (qtModifiers & Qt::AltModifier)
        bits |= kOptionKey;
    if (qtModifiers & Qt::MetaModifier)
        bits |= kControlKey;
    return bits;
}

Point GetGlobalMouseLocation()
{
    const QPoint at = QCursor::pos();
    return Point{at.x(), at.y()};
}

uint32_t GetDoubleClickInterval()
{
    if (!QGuiApplication::instance())
        return 400;
    const int ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    return ms > 0 ? uint32_t(ms) : 0;
}

// Joins two sources: what Qt reports now and what the tracker has recorded. A key set by
// SetKeyDownForTesting therefore counts even without a GUI application, and a modifier is missing
// only when both sources lack it.
uint32_t GetCurrentModifiers()
{
    uint32_t bits = 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        bits = ModifiersFromQt(uint32_t(QGuiApplication::queryKeyboardModifiers()));
    if (IsKeyDown(Qt::Key_Shift))
        bits |= kShiftKey;
    if (IsKeyDown(Qt::Key_Control))
        bits |= kCmdKey;
    if (IsKeyDown(Qt::Key_Alt))
        bits |= kOptionKey;
    if (IsKeyDown(Qt::Key_Meta))
        bits |= kControlKey;
    return bits;
}

void SetKeyDownForTesting(int qtKey, bool down)
{
    if (down)
        KeysDown().insert(qtKey);
    else
        KeysDown().erase(qtKey);
}

ScreenFacts GetMainScreenFacts()
{
    // Asked before anything of Qt's, so a provider works without a GUI application or a screen.
    if (ScreenProvider())
        return ScreenProvider()();
    ScreenFacts facts;
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    // Without a screen the caller gets the struct's defaults, such as depth 24 and 96 dpi.
    if (!screen)
        return facts;
    QRect b = screen->geometry();
    QRect a = screen->availableGeometry();
    facts.depth = screen->depth();
    // Right and bottom lie one past the last pixel. A screen 1920 wide at left 0 gives right 1920,
    // where QRect::right() would give 1919.
    facts.bounds = Rect{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
    facts.available = Rect{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
    facts.widthMillimetres = screen->physicalSize().width();
    facts.logicalDpi = screen->logicalDotsPerInchX();
    return facts;
}

void SetScreenFactsProvider(std::function<ScreenFacts()> provider)
{
    ScreenProvider() = std::move(provider);
}

void ShowThemeCursor(int32_t number)
{
    s_shownImageCursor = 0;
    SetOverride(QCursor(ThemeShape(number)));
}

bool ShowResourceCursor(int32_t id)
{
    QImage image(
        QString::fromStdString(VxResourceFolder() + "/cursors/" + std::to_string(id) + ".png"));
    if (image.isNull())
        return false;
    // The middle is the hot spot unless the picture's "HotSpot" text holds two comma-separated
    // parts. A 32 by 32 picture defaults to 16, 16, while "4,7" gives 4 and 7; a part that is no
    // number becomes 0.
    int hotX = image.width() / 2;
    int hotY = image.height() / 2;
    QStringList hot = image.text(QStringLiteral("HotSpot")).split(QLatin1Char(','));
    if (hot.size() == 2) {
        hotX = hot[0].toInt();
        hotY = hot[1].toInt();
    }
    s_shownImageCursor = 0;
    SetOverride(QCursor(QPixmap::fromImage(image), hotX, hotY));
    return true;
}

uint64_t ShowImageCursor(const uint8_t* rgba, int32_t width, int32_t height, int32_t hotX,
                         int32_t hotY)
{
    // Bad input leaves the cursor and its key as they were.
    if (!rgba || width <= 0 || height <= 0)
        return 0;
    // This QImage only wraps the caller's bytes, four per pixel with no gap between rows. The copy
    // below gives the pixmap pixels of its own, so the buffer may go after the call.
    QImage image(rgba, width, height, width * 4, QImage::Format_RGBA8888);
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    // Counts up before use, so the first key is 1 and 0 stays free to mean none. The same picture
    // shown twice gets two keys.
    static uint64_t s_serial = 0;
    s_shownImageCursor = ++s_serial;
    SetOverride(QCursor(pixmap, hotX, hotY));
    return s_shownImageCursor;
}

uint64_t GetShownImageCursor()
{
    return s_shownImageCursor;
}

void ShowForeignCursor()
{
    s_shownImageCursor = 0;
    SetOverride(QCursor(Qt::BusyCursor));
}

void BeginBusyCursor()
{
    // Pushes an entry instead of changing the top one, which is what lets pairs nest. The image
    // cursor's key is left alone, so GetShownImageCursor still reports it meanwhile.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void EndBusyCursor()
{
    // With an empty stack there is nothing to restore.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void ReleaseImageCursor(uint64_t key)
{
    // Only forgets the key; the cursor stays on screen until another replaces it. A key that is no
    // longer current is ignored: releasing 2 while 3 is shown changes nothing.
    if (key && key == s_shownImageCursor)
        s_shownImageCursor = 0;
}

bool LaunchURL(const std::string& url)
{
    if (UrlOpener())
        return UrlOpener()(url);
    // True means that xdg-open was started, not that a page was opened.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
}

void SetURLOpener(std::function<bool(const std::string&)> opener)
{
    UrlOpener() = std::move(opener);
}

bool InstallInterfaceFont(const std::string& fontFile, int pixelSize)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    int id = QFontDatabase::addApplicationFont(QString::fromStdString(fontFile));
    if (id < 0)
        return false;
    QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A font file can hold several families; the first one is used.
    if (families.isEmpty())
        return false;
    QFont font(families.first());
    font.setPixelSize(pixelSize);
    // A desktop's theme gives menus, buttons or labels fonts of its own; the windows were
    // laid out for this one alone, so it replaces them all.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setFont(font);
    else
        QGuiApplication::setFont(font);
    return true;
}

} // namespace VxWidgets

namespace VxWidgets {
bool ReadRGBAImage(const std::string& file, int32_t& width, int32_t& height,
                   std::vector<uint8_t>& pixels)
{
    QImage image(QString::fromStdString(file));
    if (image.isNull())
        return false;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    // The outputs are written only from here on, so a file that cannot be read leaves them
    // untouched.
    width = image.width();
    height = image.height();
    // Widened to size_t before multiplying, since the product of a large picture's sides could
    // overflow a 32-bit int.
    pixels.resize(size_t(width) * size_t(height) * 4);
    // Copies row by row into a buffer without gaps: with width 10, row 2 starts at byte 80.
    for (int y = 0; y < height; ++y)
        std::copy_n(image.constScanLine(y), size_t(width) * 4,
                    pixels.begin() + ptrdiff_t(y) * width * 4);
    return true;
}
} // namespace VxWidgets
