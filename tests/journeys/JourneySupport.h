#pragma once
// A journey is a user's session with the assembled application. Each phase that would cross
// a process boundary (a quit, a crash, the next start) runs in a child: this executable again,
// told by the environment which phase to run and which home it shares with its parent.

#include "DocumentWindowSupport.h"

#include "platform/widgets/VxDialogs.h"

#include <QTimer>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace journey {

namespace fs = std::filesystem;

// Read by main: the home a child phase shares with its parent.
inline constexpr const char* kRootVariable = "VX_JOURNEY_ROOT";

void Kill(struct Child& child);

// A running child phase; one still running when its test gives up is killed.
struct Child
{
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept : pid(other.pid), status(other.status) { other.pid = -1; }
    ~Child() { Kill(*this); }

    pid_t pid = -1;
    // The child's status once it ended; -1 while it runs.
    int status = -1;
};

// Starts the phase (a disabled test of this executable) in a child sharing root.
Child StartPhase(const std::string& phase, const fs::path& root);
// Waits for it to end, at most seconds; false when it was still running (it is then killed).
bool WaitPhase(Child& child, double seconds);
// Runs the phase to its end; true when it passed.
bool RunPhase(const std::string& phase, const fs::path& root, double seconds = 120);
// Waits until path exists or the child ended; true when it exists.
bool WaitForFile(const Child& child, const fs::path& path, double seconds);

// Picks name in the next file dialog once its folder lists it, then accepts the dialog; the
// watch for the dialog lasts as long as the timer returned.
inline std::unique_ptr<QTimer> ChooseInNextFileDialog(const std::wstring& name)
{
    auto chooser = std::make_unique<QTimer>();
    chooser->setInterval(5);
    QTimer* timer = chooser.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name]() {
        if (!VxWidgets::FileDialogDriver::IsOpen() || !VxWidgets::FileDialogDriver::Activate(name))
            return;
        if (VxWidgets::FileDialogDriver::IsOpen())
            VxWidgets::FileDialogDriver::Accept();
        timer->stop();
    });
    timer->start();
    return chooser;
}

inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace journey
