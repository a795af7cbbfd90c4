/*
 * Starts a private Xvfb and acts on it as an ordinary X client: it reads the window tree, sends
 * input through XTest and copies pixels and the cursor back. XServer learns its display number
 * through a pipe, and that string opens the XScreen, whose single connection its methods share.
 * Input calls synchronise with the server, so it has taken the events when they return, but the
 * program under test may still be working on them and callers have to wait for a visible result. A
 * failed connection leaves the display null, so Connected() has to be checked before input is
 * sent.
 */
#include "XDriver.h"

// Qt's headers go before Xlib's, whose macros (Status, CursorShape) clash with Qt's names.
#include <QImage>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cmath>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace programtest {

namespace {

// Windows come and go while the tree is read: an error about one is no reason to end the test,
// which is what Xlib's own handler does.
int IgnoreErrors(Display*, XErrorEvent*)
{
    // Xlib ignores this value. A request that failed shows in the result of its own call, which is
    // why Collect tests what XQueryTree and XGetWindowAttributes return.
    return 0;
}

// Input is paced a little, as a hand is: the program under the sanitizers reads its events
// slowly and Qt merges motion it has not read yet.
void Pace(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// ---- XServer

XServer::XServer(const fs::path& log)
{
    int pipeFds[2];
    // Plain pipe() leaves the descriptors open across exec, which the server needs to write to the
    // one named on its command line. On failure m_process stays null and Display() empty.
    if (pipe(pipeFds) != 0)
        return;
    // The server writes its display number to the pipe once it takes connections.
    m_process = std::make_unique<apptest::Program>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(pipeFds[1]),
                                 "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, fs::temp_directory_path(), log);
    // With this copy of the write end closed, the pipe ends when the server does, and read()
    // returns 0. Kept open, it would hide an early death of the server and the loop would run on.
    close(pipeFds[1]);
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (m_process->Started() && std::chrono::steady_clock::now() < until) {
        pollfd ready{pipeFds[0], POLLIN, 0};
        // The short timeout brings the loop back to its deadline and Started() checks five times a
        // second while nothing arrives.
        if (poll(&ready, 1, 200) <= 0)
            continue;
        char c = 0;
        if (read(pipeFds[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        // The number comes as digits ended by a newline and is read a byte at a time: '1', '2',
        // newline gives "12" and the display ":12".
        number += c;
    }
    close(pipeFds[0]);
    if (!number.empty())
        m_display = ":" + number;
}

XServer::~XServer()
{
    if (m_process && m_process->Started()) {
        // SIGTERM lets Xvfb shut down in order and remove its lock file and socket, so the display
        // number is free again; the wait gives it time for that.
        kill(m_process->Pid(), SIGTERM);
        m_process->Wait(30);
    }
}

// ---- XGrab

XGrab::Pixel XGrab::At(int x, int y) const
{
    // Outside the grab, and everywhere in an empty one, the answer is -1 in each channel, which no
    // real pixel can equal.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {-1, -1, -1};
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

int64_t XGrab::Differing(const XGrab& other, int tolerance) const
{
    // Grabs of different size cannot be paired pixel by pixel, so the larger area is the count.
    if (width != other.width || height != other.height)
        return int64_t(std::max(width * height, other.width * other.height));
    int64_t count = 0;
    // Alpha is left out, and the break counts a pixel once however many channels differ. With
    // tolerance 2, values 10 and 12 match while 10 and 13 differ.
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(rgba[i + c]) - int(other.rgba[i + c])) > tolerance) {
                ++count;
                break;
            }
    return count;
}

bool XGrab::Save(const fs::path& png) const
{
    if (width <= 0 || height <= 0)
        return false;
    // This QImage wraps the grab's buffer without copying it, so rgba must stay unchanged until
    // save() returns. The row length is passed because the rows are packed, without padding.
    const QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    std::error_code error;
    // An error here is not reported by itself: without the folder the save below fails and returns
    // false.
    fs::create_directories(png.parent_path(), error);
    return image.save(QString::fromStdString(png.string()), "PNG");
}

// ---- XScreen

XScreen::XScreen(const std::string& display)
{
    // The handler is set for the whole process, not for this connection, and stays in place after
    // the XScreen is gone.
    XSetErrorHandler(IgnoreErrors);
    m_display = XOpenDisplay(display.c_str());
    if (!m_display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    // The cursor's picture needs XFixes 2 or later, announced before it is asked for.
    int fixesMajor = 4, fixesMinor = 0;
    if (!XTestQueryExtension(m_display, &event, &error, &major, &minor) ||
        !XFixesQueryExtension(m_display, &event, &error) ||
        !XFixesQueryVersion(m_display, &fixesMajor, &fixesMinor) || fixesMajor < 2) {
        // A server lacking either extension counts as not connected, so the other methods need not
        // ask for the extensions again.
        XCloseDisplay(m_display);
        m_display = nullptr;
        return;
    }
    m_screenWidth = DisplayWidth(m_display, DefaultScreen(m_display));
    m_screenHeight = DisplayHeight(m_display, DefaultScreen(m_display));
}

XScreen::~XScreen()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void XScreen::Sync()
{
    XSync(m_display, False);
}

std::string XScreen::Title(unsigned long window)
{
    const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is counted in 32-bit units, so at most 4096 bytes of title are read. With format
    // 8, count is the title's length in bytes.
    if (XGetWindowProperty(m_display, window, netName, 0, 1024, False, utf8, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == utf8 && format == 8)
            title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    // Windows without the UTF-8 property may still carry the older WM_NAME, which XFetchName
    // reads.
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(m_display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

void XScreen::Collect(unsigned long window, std::vector<XWindow>& out)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists children from bottom to top, and out keeps that order; Find relies on it. A
    // window that vanished in the meantime adds nothing.
    if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        const std::string title = Title(children[i]);
        // Untitled windows may be a window manager's frames around the titled ones.
        if (title.empty()) {
            // The search goes down through untitled windows and stops at a titled one, so a titled
            // window's own children are not listed.
            Collect(children[i], out);
            continue;
        }
        XWindow found;
        found.id = children[i];
        found.title = title;
        ::Window child = 0;
        // A window's attributes give its place relative to its parent, so its corner (0, 0) is
        // translated to the root to get screen coordinates even inside a frame.
        XTranslateCoordinates(m_display, children[i], root, 0, 0, &found.x, &found.y, &child);
        found.width = attributes.width;
        found.height = attributes.height;
        out.push_back(found);
    }
    if (children)
        XFree(children);
}

std::vector<XWindow> XScreen::Windows()
{
    std::vector<XWindow> windows;
    if (m_display)
        Collect(DefaultRootWindow(m_display), windows);
    return windows;
}

XWindow XScreen::Find(const std::string& title, bool prefix)
{
    const std::vector<XWindow> windows = Windows();
    // Walking backwards meets the topmost window first when several bear the same title.
    // rfind(title, 0) can match at position 0 alone, which makes it a "starts with" test. Without
    // a match the result has id 0 and tests false.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (prefix ? it->title.rfind(title, 0) == 0 : it->title == title)
            return *it;
    return {};
}

void XScreen::MoveTo(int x, int y)
{
    // XTest's last argument is a delay in milliseconds; CurrentTime is 0, so the event goes out at
    // once.
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    Sync();
}

void XScreen::Press(int button)
{
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    Sync();
}

void XScreen::Release(int button)
{
    XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    Sync();
}

void XScreen::Click(int x, int y, int button)
{
    // The pauses put the presses of two successive calls about 180 ms apart, so two clicks on one
    // spot may be taken for a double click.
    MoveTo(x, y);
    Pace(60);
    Press(button);
    Pace(60);
    Release(button);
    Pace(60);
}

void XScreen::DoubleClick(int x, int y, int button)
{
    MoveTo(x, y);
    Pace(60);
    // The presses come about 80 ms apart, well inside Qt's default double-click interval of 400
    // ms.
    for (int i = 0; i < 2; ++i) {
        Press(button);
        Pace(40);
        Release(button);
        Pace(40);
    }
}

void XScreen::Drag(const std::vector<std::pair<int, int>>& points, int button)
{
    if (points.empty())
        return;
    MoveTo(points[0].first, points[0].second);
    Pace(150);
    Press(button);
    Pace(150);
    // MoveAlong starts from the pointer's place, which the MoveTo above has set to the first
    // point. With a single point the list is empty and the drag is a press and release on the
    // spot.
    MoveAlong({points.begin() + 1, points.end()});
    Pace(150);
    Release(button);
    Pace(60);
}

void XScreen::MoveAlong(const std::vector<std::pair<int, int>>& points)
{
    if (points.empty() || !m_display)
        return;
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned int mask;
    // Asking the server for the start lets a drag be continued across several calls; the root,
    // child, window-relative and mask results are not used.
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy,
                  &mask);
    for (const auto& [x1, y1] : points) {
        // From (0, 0) to (30, 40) the distance is 50, and 50 / 4 rounds up to 13 steps; the first
        // goes to (2, 3), the last exactly to the point. The minimum of 1 sends a motion even when
        // the pointer is already there.
        const int steps = std::max(1, int(std::ceil(std::hypot(x1 - x, y1 - y) / 4)));
        for (int s = 1; s <= steps; ++s) {
            // Steps are reckoned from the start of the stretch, not from the step before, so
            // rounding does not add up.
            MoveTo(x + int(std::lround(double(x1 - x) * s / steps)),
                   y + int(std::lround(double(y1 - y) * s / steps)));
            Pace(15);
        }
        x = x1;
        y = y1;
    }
}

namespace {

unsigned long KeysymOf(const std::string& name)
{
    if (name == "ctrl")
        return XK_Control_L;
    if (name == "shift")
        return XK_Shift_L;
    if (name == "alt")
        return XK_Alt_L;
    // X's key names are case-sensitive: "Return" is one, "return" is not.
    return XStringToKeysym(name.c_str());
}

} // namespace

void XScreen::Key(const std::string& keys)
{
    std::vector<unsigned int> codes;
    std::stringstream parts(keys);
    std::string part;
    // A part without a keycode is dropped and the rest still sent. Keycodes stand for keys, not
    // characters, so "S" presses the same key as "s" and shift has to be named.
    while (std::getline(parts, part, '+'))
        if (const KeyCode code = XKeysymToKeycode(m_display, KeysymOf(part)))
            codes.push_back(code);
    for (unsigned int code : codes) {
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        Pace(20);
    }
    // Releasing in reverse keeps the modifiers down around the key: for "ctrl+s", ctrl goes down,
    // s down, s up, ctrl up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
        Pace(20);
    }
    Sync();
    Pace(60);
}

void XScreen::Type(const std::string& text)
{
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    // The text is taken byte by byte. As unsigned char, a byte above 127 gives its Latin-1 keysym
    // instead of a negative number.
    for (unsigned char c : text) {
        // Latin-1 characters are their own keysyms.
        const KeySym sym = c == '\n' ? XK_Return : KeySym(c);
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        // A character the keyboard map has no key for is left out and the typing goes on.
        if (!code)
            continue;
        // Shift is held when the character is on the key's second level and not its first: for 'A'
        // the levels are 'a' and 'A', so shift is pressed; for 'a' the first level matches and it
        // is not.
        const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != sym &&
                             XkbKeycodeToKeysym(m_display, code, 0, 1) == sym;
        if (shifted)
            XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
        Sync();
        Pace(15);
    }
}

void XScreen::Focus(const XWindow& window)
{
    XRaiseWindow(m_display, window.id);
    // X refuses the focus to a window that is not viewable, and IgnoreErrors swallows that error.
    // The pause below gives the program time to see the focus change before keys follow.
    XSetInputFocus(m_display, window.id, RevertToParent, CurrentTime);
    Sync();
    Pace(150);
}

void XScreen::Move(const XWindow& window, int x, int y)
{
    // The caller's XWindow keeps its old x and y, so the window must be looked up again before
    // clicks are aimed at it.
    XMoveWindow(m_display, window.id, x, y);
    Sync();
}

XGrab XScreen::Grab(int x, int y, int width, int height)
{
    XGrab grab;
    // Only what lies on the screen can be read.
    const int left = std::max(0, x), top = std::max(0, y);
    // A rectangle from x = -10, 50 wide, becomes 0 to 40: the grab is 40 wide and its pixel (0, 0)
    // is the screen's corner, not the rectangle's.
    const int right = std::min(m_screenWidth, x + width), bottom = std::min(m_screenHeight, y + height);
    if (!m_display || right <= left || bottom <= top)
        return grab;
    // Reading the root window gives what is visible there, including other windows lying over the
    // one of interest.
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), left, top,
                              unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
    if (!image)
        return grab;
    grab.width = right - left;
    grab.height = bottom - top;
    grab.rgba.resize(size_t(grab.width) * grab.height * 4);
    // Counts the zero bits below a channel's mask, so the masked value can be shifted down to
    // 0..255: 0xff00 gives 8.
    const auto shiftOf = [](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
              bs = shiftOf(image->blue_mask);
    for (int row = 0; row < grab.height; ++row)
        for (int column = 0; column < grab.width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            uint8_t* out = &grab.rgba[(size_t(row) * grab.width + column) * 4];
            out[0] = uint8_t((pixel & image->red_mask) >> rs);
            out[1] = uint8_t((pixel & image->green_mask) >> gs);
            out[2] = uint8_t((pixel & image->blue_mask) >> bs);
            // Screen pixels carry no alpha of their own; 255 makes the saved picture opaque.
            out[3] = 255;
        }
    XDestroyImage(image);
    return grab;
}

XGrab XScreen::GrabScreen()
{
    return Grab(0, 0, m_screenWidth, m_screenHeight);
}

XCursor XScreen::Cursor()
{
    XCursor cursor;
    XFixesCursorImage* image = m_display ? XFixesGetCursorImage(m_display) : nullptr;
    // On failure the cursor has no size and no pixels. The pointer's place is not kept, so the
    // same cursor compares equal wherever it is shown.
    if (!image)
        return cursor;
    cursor.width = image->width;
    cursor.height = image->height;
    cursor.xhot = image->xhot;
    cursor.yhot = image->yhot;
    // Xlib hands each 32-bit pixel in an unsigned long.
    for (size_t i = 0; i < size_t(image->width) * image->height; ++i)
        cursor.argb.push_back(uint32_t(image->pixels[i]));
    XFree(image);
    return cursor;
}

XGrab XScreen::GrabWithPointer(int x, int y, int width, int height)
{
    XGrab grab = Grab(x, y, width, height);
    // Pixels and cursor come from two separate requests, so the pointer should be at rest for them
    // to belong together.
    XFixesCursorImage* image = m_display ? XFixesGetCursorImage(m_display) : nullptr;
    if (!image)
        return grab;
    // The grab starts where the screen does when the rectangle reaches past its edge.
    const int left = std::max(0, x), top = std::max(0, y);
    for (int row = 0; row < image->height; ++row)
        for (int column = 0; column < image->width; ++column) {
            // image->x is where the hot spot lies on the screen. With the pointer at 100, a hot
            // spot of 4 and the grab starting at 90, the cursor's first column falls on grab
            // column 6.
            const int gx = image->x - image->xhot + column - left;
            const int gy = image->y - image->yhot + row - top;
            if (gx < 0 || gy < 0 || gx >= grab.width || gy >= grab.height)
                continue;
            // Premultiplied ARGB, one pixel in each unsigned long.
            const uint32_t argb = uint32_t(image->pixels[size_t(row) * image->width + column]);
            const int alpha = int(argb >> 24);
            uint8_t* out = &grab.rgba[(size_t(gy) * grab.width + gx) * 4];
            for (int c = 0; c < 3; ++c) {
                const int source = int((argb >> (16 - 8 * c)) & 0xff);
                // The source is already scaled by alpha, so just the background is scaled here:
                // alpha 128, source 100 over 200 gives 100 + 200 * 127 / 255 = 199. The shifts 16,
                // 8 and 0 take red, green and blue in turn.
                out[c] = uint8_t(std::min(255, source + out[c] * (255 - alpha) / 255));
            }
        }
    XFree(image);
    return grab;
}

} // namespace programtest
