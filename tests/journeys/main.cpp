/*
 * Lets a test run another, disabled test as a separate process: the child re-executes this same
 * binary with a filter naming one phase, and takes the caller's root folder from an environment
 * variable that main reads before gtest starts. StartPhase fills in the pid, WaitForFile watches
 * the child without reaping it, and WaitPhase or Kill reaps it and stores its wait status.
 */
#include "JourneySupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace journey {

Child StartPhase(const std::string& phase, const fs::path& root)
{
    Child child;
    const std::string filter = "--gtest_filter=*.DISABLED_" + phase;
    child.pid = fork();
    if (child.pid == 0) {
        setenv(kRootVariable, root.c_str(), 1);
        char self[] = "/proc/self/exe";
        char also[] = "--gtest_also_run_disabled_tests";
        char brief[] = "--gtest_brief=1";
        std::vector<char*> argv{self, const_cast<char*>(filter.c_str()), also, brief, nullptr};
        execv(self, argv.data());
        // Reached when execv fails; RunPhase then takes exit code 127 as a failed phase.
        _exit(127);
    }
    return child;
}

bool WaitPhase(Child& child, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.status = status;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill(child);
    return false;
}

bool RunPhase(const std::string& phase, const fs::path& root, double seconds)
{
    Child child = StartPhase(phase, root);
    return WaitPhase(child, seconds) && WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
}

bool WaitForFile(const Child& child, const fs::path& path, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(path))
            return true;
        siginfo_t info{};
        // WNOWAIT leaves an exited child for Kill or WaitPhase to reap. The second look at the
        // path catches a file made just before the exit.
        if (waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0 && !fs::exists(path))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fs::exists(path);
}

void Kill(Child& child)
{
    // A status other than -1 means the child is already reaped, and its pid may belong to another
    // process by now.
    if (child.pid <= 0 || child.status != -1)
        return;
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    child.status = status;
}

} // namespace journey

int main(int argc, char** argv)
{
    if (const char* root = std::getenv(journey::kRootVariable))
        apptest::SharedRoot() = root;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
