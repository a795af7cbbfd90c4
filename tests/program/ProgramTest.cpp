/*
 * Runs the program on a virtual X server of its own for a test, with folders of its own, and
 * judges it by its windows, pixels and exit status. SetUp makes the folders, the server and the
 * connection to it, in that order; Start launches the program there; TearDown undoes it all in
 * reverse. The waits are built on Await, which polls a condition until a deadline and ends in
 * FailStep when time runs out. FailStep throws StepFailed, which Step catches, so that a
 * screenshot is saved before the test is ended. Waits therefore belong inside a Step's body.
 */
#include "ProgramMenus.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace programtest {

namespace {

// Thrown by a failed wait or fatal check: the step's test ends there.
struct StepFailed
{
};

// Seconds on the steady clock, so a change of the system's time neither cuts a wait short nor
// stretches it.
double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps letters, digits, '-' and '.', and turns every other character into '-': "File > Save"
// becomes "File---Save". Different names can thus give the same file name.
std::string FileName(std::string text)
{
    // The cast matters: isalnum is undefined for the negative values a plain char can hold in
    // non-ASCII text.
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            c = '-';
    return text;
}

} // namespace

void ProgramTest::SetUp()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // The process id keeps two runs of the same test at the same time out of each other's folders.
    m_root = fs::temp_directory_path() / ("vxprogram-" + FileName(name) + "-" +
                                          std::to_string(getpid()));
    fs::remove_all(m_root);
    for (const char* sub : {"config", "data", "cache", "runtime", "work"})
        fs::create_directories(m_root / sub);
    // The XDG runtime directory has to be accessible to its owner alone, whatever the umask left
    // on the new folder.
    fs::permissions(m_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Beside the folder of the test executable: /build/bin/tests gives /build/program-grabs. It
    // lies outside m_root, so the pictures outlive TearDown, and the next run of the same test
    // empties it.
    m_grabs = fs::canonical("/proc/self/exe").parent_path().parent_path() / "program-grabs" /
              FileName(name);
    fs::remove_all(m_grabs);
    fs::create_directories(m_grabs);

    m_server = std::make_unique<XServer>(m_root / "xvfb.log");
    ASSERT_FALSE(m_server->Display().empty()) << "Xvfb did not start: " << apptest::ReadAll(m_root / "xvfb.log");
    m_screen = std::make_unique<XScreen>(m_server->Display());
    ASSERT_TRUE(m_screen->Connected()) << "no XTest on " << m_server->Display();
}

void ProgramTest::TearDown()
{
    // Must come before m_root is removed, as the log lies in it.
    if (HasFailure())
        std::cerr << "program's output:\n" << ProgramLog() << "\n";
    // The program and the screen connection are both clients of the server, so the server goes
    // last.
    m_program.reset();
    m_screen.reset();
    m_server.reset();
    std::error_code error;
    // With an error code, a file that can't be removed doesn't throw out of TearDown.
    fs::remove_all(m_root, error);
}

// Runs one named part of a test and saves the screen after it, passed or failed. An ordinary
// failure only marks the picture, and the test goes on; a fatal one ends the test by an exception.
// A third step "File > Save" that fails leaves 03-File---Save-FAILED.png.
void ProgramTest::Step(const std::string& name, const std::function<void()>& body)
{
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int before = result->total_part_count();
    bool fatal = false;
    {
        SCOPED_TRACE("step: " + name);
        try {
            body();
        } catch (const StepFailed&) {
            fatal = true;
        }
    }
    bool failed = fatal;
    // An ASSERT inside the body only returns from the function it stands in and throws nothing, so
    // the results added since the step began are searched for it.
    for (int i = before; i < result->total_part_count(); ++i) {
        failed = failed || result->GetTestPartResult(i).failed();
        fatal = fatal || result->GetTestPartResult(i).fatally_failed();
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02d-", ++m_steps);
    if (m_screen && m_screen->Connected())
        m_screen->GrabScreen().Save(m_grabs / (number + FileName(name) +
                                               (failed ? "-FAILED" : "") + ".png"));
    // Thrown only after the grab, while the program is still on the screen. GoogleTest catches it
    // and ends the test's body.
    if (fatal)
        throw std::runtime_error("step \"" + name + "\" failed; the screen is in " +
                                 m_grabs.string());
}

void ProgramTest::KeepGrab(const std::string& name, const XGrab& grab) const
{
    grab.Save(m_grabs / (FileName(name) + ".png"));
}

void ProgramTest::FailStep(const std::string& what)
{
    // The bare macro records the failure without returning; FAIL() would return here and the throw
    // would never be reached.
    GTEST_MESSAGE_AT_(__FILE__, __LINE__, what.c_str(),
                      ::testing::TestPartResult::kFatalFailure);
    throw StepFailed();
}

// May be called again in the same test: the folders are made only in SetUp, so the new program
// finds the settings and data the earlier one left.
void ProgramTest::Start(const std::vector<std::string>& arguments)
{
    const fs::path program = fs::canonical("/proc/self/exe").parent_path() / "lenticular-composer";
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // Destroys the earlier program object first. The assignment alone would create the new one
    // while the old still existed, both on the same display, folders and log.
    m_program.reset();
    m_program = std::make_unique<apptest::Program>(
        args,
        std::vector<std::string>{"HOME=" + m_root.string(),
                                 "XDG_CONFIG_HOME=" + (m_root / "config").string(),
                                 "XDG_DATA_HOME=" + (m_root / "data").string(),
                                 "XDG_CACHE_HOME=" + (m_root / "cache").string(),
                                 "XDG_RUNTIME_DIR=" + (m_root / "runtime").string(),
                                 "DISPLAY=" + m_server->Display(), "QT_QPA_PLATFORM=xcb",
                                 "EGL_PLATFORM=surfaceless", "ASAN_OPTIONS=detect_leaks=0"},
        Work(), m_root / "program.log");
    if (!m_program->Started())
        FailStep("the program " + program.string() + " did not start");
    Await("the program's menu window", [&] {
        // Looked at on each poll, so a program that ends at start-up fails at once instead of
        // using up the deadline.
        if (!Running())
            FailStep("the program ended at start-up");
        return bool(m_screen->Find(kMenuWindow));
    });
}

bool ProgramTest::Running()
{
    // Wait gives -1 while the program runs, and a time of 0 only asks.
    return m_program && m_program->Started() && m_program->Wait(0) == -1;
}

int ProgramTest::AwaitExit(double seconds)
{
    if (!m_program)
        FailStep("no program was started");
    const int status = m_program->Wait(seconds);
    if (status == -1)
        FailStep("the program still runs after " + std::to_string(int(seconds)) + " s");
    return status;
}

void ProgramTest::Kill()
{
    if (m_program && m_program->Started()) {
        kill(m_program->Pid(), SIGKILL);
        m_program->Wait(kDeadline);
    }
}

std::string ProgramTest::ProgramLog() const
{
    return apptest::ReadAll(m_root / "program.log");
}

// The condition is tried before the clock is looked at, so it runs at least once and may still
// succeed on a look that ends late. It runs again about every 100 ms, so anything it does besides
// looking is repeated.
void ProgramTest::Await(const std::string& what, const std::function<bool()>& condition,
                        double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (Since(start) > seconds)
            FailStep("waited " + std::to_string(int(seconds)) + " s for " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

XWindow ProgramTest::AwaitWindow(const std::string& title, bool prefix, double seconds)
{
    XWindow found;
    Await("a window \"" + title + "\"" + (prefix ? "…" : ""),
          [&] { return bool(found = m_screen->Find(title, prefix)); }, seconds);
    return found;
}

void ProgramTest::AwaitGone(const std::string& title, bool prefix, double seconds)
{
    Await("the window \"" + title + "\" to go", [&] { return !m_screen->Find(title, prefix); },
          seconds);
}

// The earlier grab must be taken before the action that causes the change. What returns is the
// first differing grab, perhaps of a half-drawn screen; AwaitSettled waits for the finished one.
XGrab ProgramTest::AwaitChange(const XGrab& before, int x, int y, int width, int height,
                               double seconds)
{
    // A grab of another size differs at once, and the wait would prove nothing.
    if (before.width != width || before.height != height)
        FailStep("a change awaited against a grab of another rectangle");
    XGrab now;
    Await("a change on the screen at " + std::to_string(x) + "," + std::to_string(y),
          [&] { return (now = m_screen->Grab(x, y, width, height)).Differing(before) > 0; },
          seconds);
    return now;
}

// Settled means two grabs in a row, at least a second apart, are equal. With a change half a
// second in, the look at 1 s differs and the one at 2 s matches, so even a still screen costs a
// second.
XGrab ProgramTest::AwaitSettled(int x, int y, int width, int height, double seconds)
{
    XGrab last = m_screen->Grab(x, y, width, height);
    auto lastTime = std::chrono::steady_clock::now();
    Await("the screen to settle at " + std::to_string(x) + "," + std::to_string(y), [&] {
        if (Since(lastTime) < 1.0)
            return false;
        XGrab now = m_screen->Grab(x, y, width, height);
        const bool same = now.Differing(last) == 0;
        last = std::move(now);
        lastTime = std::chrono::steady_clock::now();
        return same;
    }, seconds);
    return last;
}

XWindow ProgramTest::AwaitSettled(const XWindow& window, double seconds)
{
    return Settle(window, nullptr, seconds);
}

// Unlike the overload taking a window, this one accepts that the window is replaced by another of
// the same title. Finding and settling each get the full time.
XWindow ProgramTest::AwaitSettledWindow(const std::string& title, double seconds)
{
    return Settle(AwaitWindow(title, false, seconds), &title, seconds);
}

XWindow ProgramTest::Settle(const XWindow& window, const std::string* title, double seconds)
{
    XWindow last = window;
    XGrab lastGrab = m_screen->GrabWindow(window);
    auto lastTime = std::chrono::steady_clock::now();
    Await("the window \"" + window.title + "\" to settle", [&] {
        if (Since(lastTime) < 1.0)
            return false;
        XWindow now;
        // Looked up again by id, as the window may have moved or changed size since. An empty
        // last, left when no successor was found, matches nothing and leads to another search by
        // title.
        for (const XWindow& shown : m_screen->Windows())
            if (last && shown.id == last.id)
                now = shown;
        if (!now && !title)
            FailStep("the window \"" + window.title + "\" went");
        if (!now) {
            // Gone before it settled: the next window of the title, once there is one.
            last = m_screen->Find(*title, false);
            if (last)
                lastGrab = m_screen->GrabWindow(last);
            // Restarts the second, so a successor is compared with its own first grab only after a
            // full interval.
            lastTime = std::chrono::steady_clock::now();
            return false;
        }
        XGrab grab = m_screen->GrabWindow(now);
        // A window the program has not drawn yet is black on this server.
        bool drawn = false;
        // Only red, green and blue count, not the fourth byte. A window that stays wholly black
        // never settles, and the wait runs out.
        for (size_t i = 0; i < grab.rgba.size() && !drawn; i += 4)
            drawn = grab.rgba[i] || grab.rgba[i + 1] || grab.rgba[i + 2];
        // Place and size are compared too, since a window being moved can show the same pixels
        // throughout.
        const bool same = drawn && now.x == last.x && now.y == last.y &&
                          now.width == last.width && now.height == last.height &&
                          grab.Differing(lastGrab) == 0;
        last = now;
        lastGrab = std::move(grab);
        lastTime = std::chrono::steady_clock::now();
        return same;
    }, seconds);
    return last;
}

XWindow ProgramTest::OpenMenu(const XWindow& window, int titleX)
{
    Screen().Click(window.x + titleX, window.y + 10);
    XWindow menu;
    Await("the menu under " + window.title, [&] {
        // Alerts share the menus' title, so the place decides as well. For a window at (100, 50)
        // and the title at 20, the popup's corner must lie within 60 pixels of x 120 and 30 of y
        // 69.
        for (const XWindow& shown : Screen().Windows())
            if (shown.title == kPopupTitle && std::abs(shown.y - (window.y + 19)) < 30 &&
                std::abs(shown.x - (window.x + titleX)) < 60)
                menu = shown;
        return bool(menu);
    });
    return menu;
}

void ProgramTest::ChooseMenuItem(const XWindow& window, const MenuItem& item)
{
    const XWindow menu = OpenMenu(window, item.menu);
    // For kFileSave, index 7 below 2 separators, the click lands 10 + 7 * 22 + 2 * 2 = 168 pixels
    // below the menu's top.
    Screen().Click(menu.x + 60, menu.y + 10 + item.index * kMenuItemHeight +
                                    item.separators * kMenuSeparatorHeight);
    // An alert the item opens carries the menu's title: the menu is told by its window.
    Await("the menu to close", [&] {
        const std::vector<XWindow> shown = Screen().Windows();
        return std::none_of(shown.begin(), shown.end(),
                            [&](const XWindow& w) { return w.id == menu.id; });
    });
}

} // namespace programtest
