#include "RealProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::Program;
using apptest::ReadAll;
using apptest::WaitForText;

// A termination request from the system (a logout, a service stop, `kill`) ends the program
// even while a modal alert waits for an answer nobody will give.
TEST(Termination, ATermSignalEndsTheProgramWhileAnAlertWaitsForTheUser)
{
    const fs::path program = fs::canonical("/proc/self/exe").parent_path() / "lenticular-composer";
    ASSERT_TRUE(fs::exists(program)) << program;

    const fs::path root = fs::temp_directory_path() / ("vxapp-term-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (const char* sub : {"config", "data", "cache", "runtime", "work"})
        fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path log = root / "events.log";
    const std::vector<std::string> env = {"HOME=" + root.string(),
                                          "XDG_CONFIG_HOME=" + (root / "config").string(),
                                          "XDG_DATA_HOME=" + (root / "data").string(),
                                          "XDG_CACHE_HOME=" + (root / "cache").string(),
                                          "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                          "VX_EVENT_LOG=" + log.string(),
                                          "QT_QPA_PLATFORM=offscreen",
                                          "ASAN_OPTIONS=detect_leaks=0"};

    // A document that cannot be read: the program says so in an alert and waits.
    const fs::path missing = root / "work" / "missing.ldoc";
    Program running({program.string(), missing.string()}, env, root / "work");
    ASSERT_TRUE(running.Started());
    ASSERT_TRUE(WaitForText(log, "open " + missing.string(), 120)) << ReadAll(log);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(running.Wait(0.5), -1) << "the alert keeps the program running";

    ASSERT_EQ(kill(running.Pid(), SIGTERM), 0);
    const int status = running.Wait(10);
    EXPECT_NE(status, -1) << "the program was still running 10 s after SIGTERM";
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << "exit status " << status;

    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
