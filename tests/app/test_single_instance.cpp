/*
 * The handover of file paths from a second launch to the first is tested here on two levels. The
 * channel tests work in-process on the message bytes and on claiming the primary role. The launch
 * tests start the real program in a home folder of their own, wait until its log says "ready", and
 * then look there for an "open" line with the expected path.
 */
#include "RealProgram.h"

#include "platform/events/VxSingleInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using apptest::Program;
using apptest::ProgramHome;
using apptest::ReadAll;
using apptest::WaitForText;
using VxEvents::SingleInstance;

// Builds a message by hand so that its lengths and count can contradict its content. The layout is
// frame length, path count, then a size and the bytes for each path. A length of 0 means the true
// body size: one path "/a" gives 4 + 4 + 2 = 10. Another value is written as it stands.
std::string Frame(uint32_t length, const std::vector<std::pair<uint32_t, std::string>>& paths,
                  uint32_t count)
{
    auto put = [](std::string& out, uint32_t v) {
        // Numbers go out low byte first, so 10 becomes 0A 00 00 00 on machines of either byte
        // order.
        for (int i = 0; i < 4; ++i)
            out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    std::string body;
    put(body, count);
    for (const auto& [size, text] : paths) {
        put(body, size);
        body += text;
    }
    std::string frame;
    put(frame, length == 0 ? uint32_t(body.size()) : length);
    return frame + body;
}

TEST(SingleInstanceChannel, TakesOnlyABoundedListOfAbsolutePaths)
{
    std::vector<std::string> paths;
    const std::vector<std::string> good = {"/home/u/a b.ldoc", "/tmp/ü/x;rm -rf.tif"};
    ASSERT_TRUE(SingleInstance::Decode(SingleInstance::Encode(good), paths));
    EXPECT_EQ(paths, good);
    ASSERT_TRUE(SingleInstance::Decode(SingleInstance::Encode({}), paths));
    EXPECT_TRUE(paths.empty());

    // The leading slash makes this one byte longer than the limit, just as the list below holds
    // one path too many.
    const std::string longPath = "/" + std::string(SingleInstance::kMaxPathBytes, 'p');
    std::vector<std::string> tooMany(SingleInstance::kMaxPaths + 1, "/a");
    struct Case
    {
        const char* name;
        std::string message;
    };
    // The NUL case gives its length explicitly, because a plain literal would end at the NUL and
    // pass as "/a". The hand-built frames announce two paths where one follows, nine bytes where
    // two follow, and a body of 3 bytes instead of 10.
    const Case refused[] = {
        {"relative path", SingleInstance::Encode({"/ok", "relative/doc.ldoc"})},
        {"empty path", SingleInstance::Encode({""})},
        {"NUL inside", SingleInstance::Encode({std::string("/a\0b", 4)})},
        {"path too long", SingleInstance::Encode({longPath})},
        {"too many paths", SingleInstance::Encode(tooMany)},
        {"count beyond the data", Frame(0, {{2, "/a"}}, 2)},
        {"length beyond the data", Frame(0, {{9, "/a"}}, 1)},
        {"frame length wrong", Frame(3, {{2, "/a"}}, 1)},
        {"bytes left over", SingleInstance::Encode({"/a"}) + "x"},
        {"short header", std::string("\x01\x00", 2)},
    };
    for (const Case& c : refused) {
        // The list is filled beforehand so that a refusal has something to clear: callers must not
        // find old paths after a failed decode.
        paths = {"/left/over"};
        EXPECT_FALSE(SingleInstance::Decode(c.message, paths)) << c.name;
        EXPECT_TRUE(paths.empty()) << c.name;
    }
    // The limit itself is still accepted.
    std::vector<std::string> most(SingleInstance::kMaxPaths, "/a");
    EXPECT_TRUE(SingleInstance::Decode(SingleInstance::Encode(most), paths));
}

// The folder cannot hold a lock, so the instance counts as primary and keeps its own file, but it
// cannot listen for others.
TEST(SingleInstanceChannel, WithoutALockFileTheProgramStillRunsAlone)
{
    SingleInstance instance("vx-test", "/nonexistent-folder-of-the-test/sub");
    EXPECT_EQ(instance.Claim({"/a"}, 100), SingleInstance::Role::kPrimary);
    EXPECT_FALSE(instance.Listen([](std::vector<std::string>) {}));
}

TEST(SecondLaunch, HandsItsFileToTheFirstAndLeavesTheFirstsScratchFilesAlone)
{
    const ProgramHome home("launch");
    ASSERT_TRUE(fs::exists(home.program)) << home.program;

    Program first({home.program.string()}, home.env, home.root / "work");
    ASSERT_TRUE(first.Started());
    // The second launch must wait for this; started earlier, it could race the first for the
    // primary role.
    ASSERT_TRUE(WaitForText(home.log, "ready", 120)) << ReadAll(home.log);

    // Work of the first instance in its scratch folder, which the second must not touch.
    const fs::path scratch = home.root / "cache" / "vx20-tmp";
    fs::create_directories(scratch);
    fs::permissions(scratch, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(scratch / "work-in-progress") << "unsaved";

    Program second({home.program.string(), "Some Folder/doc one.ldoc"}, home.env,
                   home.root / "work");
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(120), 0);

    // The second launch was given a relative path. The first must open it as an absolute one,
    // resolved against the folder the second was started in.
    const std::string expected =
        "open " + (home.root / "work" / "Some Folder" / "doc one.ldoc").string();
    EXPECT_TRUE(WaitForText(home.log, expected, 60)) << ReadAll(home.log);
    EXPECT_TRUE(fs::exists(scratch / "work-in-progress"));
    // A result of -1 means the wait ran out with the process still alive.
    EXPECT_EQ(first.Wait(0.1), -1) << "the first instance still runs";
}

TEST(SecondLaunch, APathThatIsNotUtf8ReachesTheOpenByteForByte)
{
    // A name in an older single-byte encoding: its bytes must name the same folder when the
    // program opens it, whether given at the start or handed over by a second launch.
    const std::string name = "caf\xE9 \xFF.ldoc";
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "handed over" : "given at the start");
        // Each round has its own home, so the log of the first cannot satisfy the second.
        const ProgramHome home(handedOver ? "bytes-handed" : "bytes-start");
        std::vector<std::string> args{home.program.string()};
        if (!handedOver)
            args.push_back(name);
        Program first(args, home.env, home.root / "work");
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(WaitForText(home.log, "ready", 120)) << ReadAll(home.log);
        std::unique_ptr<Program> second;
        if (handedOver) {
            second = std::make_unique<Program>(
                std::vector<std::string>{home.program.string(), name}, home.env,
                home.root / "work");
            EXPECT_EQ(second->Wait(120), 0);
        }
        // The closing newline ties the match to the end of the name, so extra bytes after it would
        // be noticed.
        const std::string expected = "open " + (home.root / "work" / name).string() + "\n";
        EXPECT_TRUE(WaitForText(home.log, expected, 60)) << ReadAll(home.log);
    }
}

} // namespace
