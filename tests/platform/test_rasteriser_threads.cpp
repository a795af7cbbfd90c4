/*
 * Checks that the software rasteriser's threads each get a CPU of their own. The planner is tried
 * first on invented thread names and CPU lists, then a plan made by hand is applied to a live
 * thread, and last the driver's own threads are looked at after an EGL context is made. What a
 * thread may run on is read back from the kernel and not taken from the code under test. The last
 * test skips itself where there cannot be one CPU for each thread.
 */
#include "platform/gl/VxEglContext.h"
#include "platform/gl/VxRasteriserThreads.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace {

using VxGL::ThreadName;
using VxGL::ThreadPlacement;

// The CPUs a thread may run on, ascending; empty when the thread cannot be asked.
std::vector<int> ThreadCpus(long id)
{
    // Given a thread id, the call answers for that thread alone. The mask has a fixed size, and a
    // kernel that needs a larger one refuses the call, which gives the empty result too.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(static_cast<pid_t>(id), sizeof mask, &mask) != 0)
        return {};
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mask))
            cpus.push_back(cpu);
    return cpus;
}

// One input for the planner. An empty expected list means that no thread is placed at all, not
// even some of them.
struct PlanCase
{
    const char* what;
    std::vector<ThreadName> threads;
    std::vector<int> cpus;
    std::vector<std::pair<long, int>> expected; // thread id, CPU
};

TEST(RasteriserThreads, EachRasteriserThreadGetsACpuOfItsOwnWhenThereAreEnough)
{
    const std::vector<ThreadName> pair = {
        {100, "program"}, {101, "llvmpipe-0"}, {102, "llvmpipe-1"}, {103, "program:disk$0"}};
    // The number after the dash is compared as a number: llvmpipe-10 comes after llvmpipe-2 and
    // gets CPU 3, where text order would give it CPU 2. Where numbers repeat, both zeros go before
    // both ones, so threads 5 and 9 take CPUs 0 and 1.
    const std::vector<PlanCase> cases = {
        {"two threads, two CPUs", pair, {0, 1}, {{101, 0}, {102, 1}}},
        {"by their number, whatever order or ids they come in",
         {{300, "llvmpipe-2"}, {120, "llvmpipe-10"}, {210, "llvmpipe-0"}, {205, "llvmpipe-1"}},
         {0, 1, 2, 3},
         {{210, 0}, {205, 1}, {300, 2}, {120, 3}}},
        {"a mask with gaps", pair, {2, 5}, {{101, 2}, {102, 5}}},
        {"fewer threads than CPUs take the first", pair, {1, 3, 4, 6}, {{101, 1}, {102, 3}}},
        // A second rasteriser of the same numbers (another screen) still spreads when it fits.
        {"numbers twice",
         {{7, "llvmpipe-1"}, {5, "llvmpipe-0"}, {9, "llvmpipe-0"}, {8, "llvmpipe-1"}},
         {0, 1, 2, 3},
         {{5, 0}, {9, 1}, {7, 2}, {8, 3}}},
        {"more threads than CPUs",
         {{1, "llvmpipe-0"}, {2, "llvmpipe-1"}, {3, "llvmpipe-2"}},
         {0, 1},
         {}},
        {"one CPU", pair, {3}, {}},
        {"no CPU known", pair, {}, {}},
        {"one rasteriser thread", {{1, "main"}, {2, "llvmpipe-0"}}, {0, 1}, {}},
        {"no rasteriser: other names only",
         {{1, "llvmpipe"},
          {2, "llvmpipe-"},
          {3, "llvmpipe-1a"},
          {4, "xllvmpipe-0"},
          {5, "llvmpipe-0 "},
          {6, "LLVMPIPE-1"},
          {7, "lpcs-0"},
          {8, "llvmpipe-+1"}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {}},
        {"others among them left out",
         {{1, "llvmpipe-0"}, {2, "llvmpipe-x"}, {3, "gallium-0"}, {4, "llvmpipe-1"}},
         {4, 9},
         {{1, 4}, {4, 9}}},
    };
    for (const PlanCase& c : cases) {
        std::vector<std::pair<long, int>> got;
        for (const ThreadPlacement& p : VxGL::PlanRasteriserPlacement(c.threads, c.cpus))
            got.emplace_back(p.id, p.cpu);
        // The vectors are compared whole, so the order of the placements counts as well as their
        // content.
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(RasteriserThreads, KeepingAThreadToACpuLeavesItThatCpuAloneAndSkipsWhatCannotBeDone)
{
    const std::vector<int> cpus = VxGL::ProcessCpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(cpus, ThreadCpus(getpid()));

    // No thread has the id 0, so it stands for a worker that has not started yet.
    std::atomic<long> id{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        id = static_cast<long>(syscall(SYS_gettid));
        // The worker has to stay alive while its CPUs are set and read, since a thread that has
        // ended cannot be asked.
        while (!stop)
            std::this_thread::yield();
    });
    while (id == 0)
        std::this_thread::yield();
    // A CPU no machine here has, and a thread that is not there, are passed over.
    const std::vector<ThreadPlacement> plan = {
        {id, CPU_SETSIZE - 1}, {id, cpus.back()}, {0x7ffffff0, cpus.front()}};
    // The first two entries name the same worker: the impossible one must not keep the next from
    // being applied.
    const std::vector<ThreadPlacement> placed = VxGL::KeepThreadsToCpus(plan);
    const std::vector<int> after = ThreadCpus(id);
    // The worker is stopped and joined before the first ASSERT. A failed ASSERT returns from the
    // test, and destroying a thread that is still joinable would end the whole program.
    stop = true;
    worker.join();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].id, id.load());
    EXPECT_EQ(placed[0].cpu, cpus.back());
    EXPECT_EQ(after, std::vector<int>{cpus.back()});
    // The calling thread itself is untouched.
    EXPECT_EQ(ThreadCpus(static_cast<long>(syscall(SYS_gettid))), cpus);
}

// Each of the rasteriser threads on one allowed CPU alone, none sharing it.
void ExpectDistinctAllowedCpus(const std::vector<ThreadName>& rasterisers,
                               const std::vector<int>& cpus)
{
    std::set<int> used;
    for (const ThreadName& t : rasterisers) {
        const std::vector<int> own = ThreadCpus(t.id);
        // The lines below read own[0], so an empty list must stop here. The ASSERT leaves this
        // helper only; the test that called it goes on.
        ASSERT_EQ(own.size(), 1u) << t.name;
        EXPECT_TRUE(std::binary_search(cpus.begin(), cpus.end(), own[0])) << t.name;
        EXPECT_TRUE(used.insert(own[0]).second) << t.name << " shares CPU " << own[0];
    }
}

TEST(RasteriserThreads, TheDriversRasteriserThreadsRunOnDistinctAllowedCpus)
{
    const char* setting = std::getenv("VX_RASTERISER_PINNING");
    if (setting && std::strcmp(setting, "0") == 0)
        GTEST_SKIP() << "placement turned off";
    const std::vector<int> cpus = VxGL::ProcessCpus();
    if (cpus.size() < 2)
        GTEST_SKIP() << "one CPU";
    std::string error;
    auto context = VxGL::EglContext::Create(&error);
    ASSERT_TRUE(context) << error;

    std::vector<ThreadName> rasterisers;
    // A plain test for the prefix, looser than the planner's, which also wants nothing but digits
    // after the dash.
    for (const ThreadName& t : VxGL::ProcessThreads())
        if (t.name.rfind("llvmpipe-", 0) == 0)
            rasterisers.push_back(t);
    // With one such thread, or more threads than CPUs, the planner places nothing, so there would
    // be nothing to check.
    if (rasterisers.size() < 2 || rasterisers.size() > cpus.size())
        GTEST_SKIP() << rasterisers.size() << " rasteriser threads for " << cpus.size() << " CPUs";
    ExpectDistinctAllowedCpus(rasterisers, cpus);
    // The process's other threads keep every CPU.
    EXPECT_EQ(ThreadCpus(getpid()), cpus);

    // Threads the placement missed (as one is before it has named itself) get every CPU back
    // here; the next context made places them.
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu : cpus)
        CPU_SET(cpu, &all);
    for (const ThreadName& t : rasterisers)
        ASSERT_EQ(sched_setaffinity(static_cast<pid_t>(t.id), sizeof all, &all), 0) << t.name;
    // The threads in the list were there before this context, so the check after it shows that
    // existing threads are placed again and not just newly started ones.
    auto another = VxGL::EglContext::Create(&error);
    ASSERT_TRUE(another) << error;
    ExpectDistinctAllowedCpus(rasterisers, cpus);
}

} // namespace
