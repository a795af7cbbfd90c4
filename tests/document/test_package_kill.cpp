/*
 * Spawns the running test binary again as a child that kills itself at a chosen step of a package
 * save, then opens what is left and demands a complete old or a complete new document. Three
 * environment variables carry the orders to the child, and the package on disk carries the result
 * back. The parent raises the step from 1 until a child gets through alive, first for plain saves
 * and then for backups, starting each round from a fresh copy.
 */
#include "PackageTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace packagetest;

namespace {

const char kPackageVariable[] = "VX_KILL_TEST_PACKAGE";
const char kStepVariable[] = "VX_KILL_TEST_STEP";
const char kBackupVariable[] = "VX_KILL_TEST_BACKUP";

// Runs this test executable again, alone in a fresh process, as the child test below.
// Returns the wait status.
int RunChild(const fs::path& package, int killAt, bool backup)
{
    setenv(kPackageVariable, package.c_str(), 1);
    setenv(kStepVariable, std::to_string(killAt).c_str(), 1);
    setenv(kBackupVariable, backup ? "1" : "0", 1);
    std::string filter = "--gtest_filter=PackageKillTest.ChildSavesAndIsKilled";
    // The path is resolved in the spawned process, which at that moment still runs this same
    // executable.
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    // The child received its copy of the environment at the spawn. Unsetting here keeps the child
    // test skipped in the parent.
    unsetenv(kPackageVariable);
    unsetenv(kStepVariable);
    unsetenv(kBackupVariable);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    return status;
}

} // namespace

using PackageKillTest = PackageTest;

TEST_F(PackageKillTest, ChildSavesAndIsKilled)
{
    const char* package = std::getenv(kPackageVariable);
    if (!package)
        GTEST_SKIP() << "runs only as the child of the kill test";
    const int killAt = std::atoi(std::getenv(kStepVariable));
    const bool backup = std::string(std::getenv(kBackupVariable)) == "1";
    ElementLink link{FileLocation(VxCharConverter::StringToTString(package))};
    ASSERT_TRUE(link.Link(true));
    Doc(link)->m_text = L"new";
    Doc(link)->m_parts = {"n0", "n1", "n2"};
    int steps = 0;
    // The hook counts its own calls and ignores its argument: with killAt 3, two calls return and
    // the third kills. SIGKILL cannot be caught, so no destructor or handler tidies up.
    ElementManager::ms_saveStepHook = [&](int) {
        if (++steps == killAt)
            raise(SIGKILL);
    };
    ElementManager::GetInstance()->SaveElement(*link.GetElement(), backup);
    // Gone straight after the save, as a crash would: closing would drop the backup.
    std::_Exit(0);
}

TEST_F(PackageKillTest, PackageOpensAsOldOrNewWhereverTheSaveIsKilled)
{
    const fs::path pristine = m_root / "pristine.ldoc";
    MakeSavedPackage(pristine, L"old", {"o0", "o1", "o2"});
    ElementManager::DestroyInstance();

    int killedPoints = 0;
    for (bool backup : {false, true}) {
        bool finished = false;
        // A save with N hook calls gives N killed rounds and finishes in round N + 1, so the bound
        // leaves room for 38 calls.
        for (int killAt = 1; killAt < 40 && !finished; ++killAt) {
            SCOPED_TRACE(std::to_string(killAt) + (backup ? " backup" : " save"));
            const fs::path package = m_root / "victim.ldoc";
            // The previous round left a package here, and fs::copy reports an error for files that
            // already exist.
            fs::remove_all(package);
            fs::copy(pristine, package, fs::copy_options::recursive);

            const int status = RunChild(package, killAt, backup);
            if (WIFSIGNALED(status)) {
                ASSERT_EQ(WTERMSIG(status), SIGKILL);
                ++killedPoints;
            } else {
                ASSERT_TRUE(WIFEXITED(status));
                ASSERT_EQ(WEXITSTATUS(status), 0);
                finished = true;
            }

            ElementManager::GetInstance()->SetBackupXmlParams(true);
            {
                // The inner block ends the link before the manager is destroyed and the directory
                // is listed.
                ElementLink link(Loc(package));
                ASSERT_TRUE(link.Link(true));
                StandIn* doc = Doc(link);
                const bool isNew = doc->m_text == L"new";
                EXPECT_TRUE(isNew || doc->m_text == L"old");
                const std::vector<std::string> expected =
                    isNew ? std::vector<std::string>{"n0", "n1", "n2"}
                          : std::vector<std::string>{"o0", "o1", "o2"};
                EXPECT_EQ(doc->m_parts, expected);
                if (finished) {
                    EXPECT_TRUE(isNew);
                }
            }
            ElementManager::DestroyInstance();
            std::set<std::string> top;
            for (const auto& entry : fs::directory_iterator(package))
                top.insert(entry.path().filename().string());
            EXPECT_EQ(top, std::set<std::string>{"Contents"});
        }
        EXPECT_TRUE(finished);
    }
    // Both kinds of save count together. If the hook were not called, both loops would finish at
    // once with no kill, and this check would notice.
    EXPECT_GE(killedPoints, 18);
}
