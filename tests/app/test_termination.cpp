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
using apptest::ProgramHome;
using apptest::ReadAll;
using apptest::WaitForText;

// A termination request from the system (a logout, a service stop, `kill`) ends the program
// even while a modal alert waits for an answer nobody will give.
TEST(Termination, ATermSignalEndsTheProgramWhileAnAlertWaitsForTheUser)
{
    const ProgramHome home("term");
    ASSERT_TRUE(fs::exists(home.program)) << home.program;
    const fs::path& program = home.program;
    const fs::path& root = home.root;
    const fs::path& log = home.log;
    const std::vector<std::string>& env = home.env;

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
