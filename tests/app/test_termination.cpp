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

    // A document that cannot be read: the home.program says so in an alert and waits.
    const fs::path missing = home.root / "work" / "missing.ldoc";
    Program running({home.program.string(), missing.string()}, home.env, home.root / "work");
    ASSERT_TRUE(running.Started());
    ASSERT_TRUE(WaitForText(home.log, "open " + missing.string(), 120)) << ReadAll(home.log);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(running.Wait(0.5), -1) << "the alert keeps the home.program running";

    ASSERT_EQ(kill(running.Pid(), SIGTERM), 0);
    const int status = running.Wait(10);
    EXPECT_NE(status, -1) << "the home.program was still running 10 s after SIGTERM";
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << "exit status " << status;
}

} // namespace
