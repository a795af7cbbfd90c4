#pragma once

// The application object of the window system and the program's main window, for the start-up
// code, which sees none of the window system's own types. One exists per process, made on the
// main thread before any window and destroyed after the event loop has ended.

#include <memory>
#include <string>

class VxApplicationShell
{
public:
    // argc and argv stay valid for the life of the object (the window system keeps them).
    // The name is UTF-8.
    VxApplicationShell(int& argc, char** argv, const std::string& applicationName);
    ~VxApplicationShell();

    VxApplicationShell(const VxApplicationShell&) = delete;
    VxApplicationShell& operator=(const VxApplicationShell&) = delete;

    // Shows the main window with the UTF-8 title and the size in pixels.
    void ShowMainWindow(const std::string& title, int width, int height);
    // Runs the event loop until the program quits; the loop's exit code.
    int Run();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
