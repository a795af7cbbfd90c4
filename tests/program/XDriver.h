#pragma once
// The real program seen and driven from outside, as a person at the screen would: an X server
// of the test's own and a client of it that finds windows by title, moves the pointer, presses
// buttons and keys through XTest and grabs what the screen shows.
//
//   XServer server(log);                 // Xvfb on a free display it picks itself, 1600x1200x24
//   XScreen screen(server.Display());
//   XWindow menu = screen.Find("Menu title");       // empty id when none is shown
//   screen.Click(menu.x + 20, menu.y + 10);
//   screen.Drag({{x0, y0}, {x1, y1}, ...});         // press, moves through the points, release
//   screen.Key("ctrl+shift+s"); screen.Type("/tmp/name.ldoc");
//   screen.Focus(menu);                             // raised and given the keyboard
//   XGrab grab = screen.Grab(menu.x, menu.y, menu.width, menu.height); grab.Save("a.png");
//
// There is no window manager: windows have no frames, nothing raises or focuses a window on a
// click, and nothing moves one aside; Focus and Move stand in for what a person does there.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RealProgram.h"

typedef struct _XDisplay Display;

namespace programtest {

namespace fs = std::filesystem;

// Xvfb on the first free display, ended with the object.
class XServer
{
public:
    explicit XServer(const fs::path& log);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N", or empty when the server did not come up.
    const std::string& Display() const { return m_display; }

private:
    std::unique_ptr<apptest::Program> m_process;
    std::string m_display;
};

// A shown top-level window: its title and its place on the screen.
struct XWindow
{
    unsigned long id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    explicit operator bool() const { return id != 0; }
    int CenterX() const { return x + width / 2; }
    int CenterY() const { return y + height / 2; }
};

// Screen pixels, RGBA, rows top down.
struct XGrab
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    struct Pixel
    {
        int r = 0, g = 0, b = 0;
    };
    Pixel At(int x, int y) const;
    // Pixels of the two grabs (same size) that differ by more than tolerance in a channel;
    // all of them when the sizes differ.
    int64_t Differing(const XGrab& other, int tolerance = 0) const;
    bool Save(const fs::path& png) const;
};

// The pointer's cursor as the server shows it: its picture, ARGB, and hot spot.
struct XCursor
{
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<uint32_t> argb;
    bool operator==(const XCursor&) const = default;
};

class XScreen
{
public:
    explicit XScreen(const std::string& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;
    bool Connected() const { return m_display != nullptr; }

    // The shown top-level windows, topmost last.
    std::vector<XWindow> Windows();
    // The topmost shown window whose title is title, or starts with it when prefix is true.
    XWindow Find(const std::string& title, bool prefix = false);

    void MoveTo(int x, int y);
    void Press(int button = 1);
    void Release(int button = 1);
    void Click(int x, int y, int button = 1);
    // Two clicks within a double click's time, as one hand gives them.
    void DoubleClick(int x, int y, int button = 1);
    // A press at the first point, moves through the others in steps of at most 4 pixels and
    // the release at the last, as a hand draws.
    void Drag(const std::vector<std::pair<int, int>>& points, int button = 1);
    // The pointer moved from where it is through the points in steps of at most 4 pixels, a
    // button held or not: a drag taken a part at a time.
    void MoveAlong(const std::vector<std::pair<int, int>>& points);
    // Keys joined by '+': modifiers (ctrl, shift, alt) then one key named as X names it
    // ("Return", "Escape", "Tab", "Down", "a", "comma").
    void Key(const std::string& keys);
    // Text typed key by key (shift where the character needs it).
    void Type(const std::string& text);
    // The window raised and given the keyboard, as a person's click on it would do under a
    // window manager.
    void Focus(const XWindow& window);
    // The window put elsewhere, as a person drags it by its title.
    void Move(const XWindow& window, int x, int y);

    XGrab Grab(int x, int y, int width, int height);
    XGrab GrabScreen();
    // The cursor the pointer shows where it is now.
    XCursor Cursor();
    // The rectangle as a person sees it: the pointer's cursor, which the server keeps apart
    // from the windows' pixels, drawn over them where the pointer is.
    XGrab GrabWithPointer(int x, int y, int width, int height);
    XGrab GrabWindow(const XWindow& window) { return Grab(window.x, window.y, window.width, window.height); }

private:
    void Sync();
    void Collect(unsigned long window, std::vector<XWindow>& out);
    std::string Title(unsigned long window);
    Display* m_display = nullptr;
    int m_screenWidth = 0, m_screenHeight = 0;
};

} // namespace programtest
