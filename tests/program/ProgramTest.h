#pragma once
// A test of the program a person starts: the executable the build makes (beside this test),
// run on an X server of the test's own with a private home, and driven with real X input.
//
// A test is a sequence of steps:
//
//   Step("open the File menu", [&] {
//       Start();                                    // waits for the menu window
//       XWindow menu = AwaitWindow(kMenuWindow);
//       Screen().Click(menu.x + 20, menu.y + 10);
//       AwaitChange(before, ...);
//   });
//
// Every wait polls for what it expects with a generous deadline and, when it is not met, fails
// the step. A step whose wait or ASSERT fails ends the test; an EXPECT in it lets the test go
// on. After each step the whole screen is saved as
// <build>/program-grabs/<Suite.Test>/<nn>-<step>.png (with "-FAILED" after a failure), so a
// failing run shows what was on the screen and a passing one can be looked at.
//
// The home (HOME and the XDG folders) lies in Root(); Root()/"work" is the program's working
// folder and a place for the test's own files. Everything goes with the test; the program is
// killed and the server ended at its end.

#include "XDriver.h"

#include <gtest/gtest.h>

#include <functional>

namespace programtest {

// Long enough for the sanitized build sharing two loaded cores.
inline constexpr double kDeadline = 120;

// The title of the program's menu window, shown from start to quit.
inline constexpr const char* kMenuWindow = "Ambrel Carnelian";

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs body as the named step (see above).
    void Step(const std::string& name, const std::function<void()>& body);

    // Starts the program with these arguments and waits for its menu window.
    void Start(const std::vector<std::string>& arguments = {});
    // Waits for the program to end; its exit status (128 + signal when killed by one).
    int AwaitExit(double seconds = kDeadline);
    // Ends it at once, as a crash or a power cut would.
    void Kill();
    bool Running();
    // The running program's process id; 0 when none was started.
    int ProgramPid() const { return m_program && m_program->Started() ? m_program->Pid() : 0; }

    XScreen& Screen() { return *m_screen; }
    // A grab kept beside the steps' screens as <name>.png, for a person to compare.
    void KeepGrab(const std::string& name, const XGrab& grab) const;
    const fs::path& Root() const { return m_root; }
    fs::path Work() const { return m_root / "work"; }
    // The program's output so far.
    std::string ProgramLog() const;

    // Fail the step when the condition does not come true within the deadline.
    void Await(const std::string& what, const std::function<bool()>& condition,
               double seconds = kDeadline);
    XWindow AwaitWindow(const std::string& title, bool prefix = false, double seconds = kDeadline);
    void AwaitGone(const std::string& title, bool prefix = false, double seconds = kDeadline);
    // Waits until the screen's rectangle differs from before (grabbed of the same rectangle);
    // the new grab.
    XGrab AwaitChange(const XGrab& before, int x, int y, int width, int height,
                      double seconds = kDeadline);
    // Waits until the rectangle shows the same pixels in two grabs a second apart: the
    // program has drawn what it had to draw. The last grab.
    XGrab AwaitSettled(int x, int y, int width, int height, double seconds = kDeadline);
    // The same for a window, which must also keep its place and size: the window as it stands.
    XWindow AwaitSettled(const XWindow& window, double seconds = kDeadline);
    // A window of that title, settled. Untitled windows all bear the program's name, so one
    // found may be passing (a file dialog's completion list closing with it): a window that
    // goes before it settles is let go and the next of that title waited for.
    XWindow AwaitSettledWindow(const std::string& title, double seconds = kDeadline);

    // A click on the menu title at titleX along the window's menu bar; the menu that opened
    // (see ProgramMenus.h for the places).
    XWindow OpenMenu(const XWindow& window, int titleX);
    // The item chosen in its menu, as a person clicks it.
    void ChooseMenuItem(const XWindow& window, const struct MenuItem& item);

private:
    [[noreturn]] void FailStep(const std::string& what);
    // Waits for the window to settle; when it goes, fails the step, or with a title given
    // waits for the next window of that title instead.
    XWindow Settle(const XWindow& window, const std::string* title, double seconds);
    fs::path m_root;
    fs::path m_grabs;
    int m_steps = 0;
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<XScreen> m_screen;
    std::unique_ptr<apptest::Program> m_program;
};

} // namespace programtest
