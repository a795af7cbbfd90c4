/*
 * Gives each software rasteriser thread of this process a CPU of its own. SpreadRasteriserThreads
 * reads the thread names and the allowed CPUs, has PlanRasteriserPlacement pair them, and applies
 * the pairs with KeepThreadsToCpus. No state is kept between calls, so a repeated call plans
 * afresh and picks up threads that were named since.
 */
#include "platform/gl/VxRasteriserThreads.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

namespace VxGL {
namespace {

// The N of a name that is exactly "llvmpipe-<N>", or -1.
long RasteriserNumber(const std::string& name)
{
    static constexpr char kPrefix[] = "llvmpipe-";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    // At most six digits are accepted, so `n` cannot overflow: "llvmpipe-12" gives 12, "llvmpipe-"
    // gives -1.
    if (name.size() <= kPrefixLength || name.compare(0, kPrefixLength, kPrefix) != 0 ||
        name.size() > kPrefixLength + 6)
        return -1;
    long n = 0;
    for (size_t i = kPrefixLength; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// A CPU set for `cpus` CPUs, freed when it goes.
struct CpuSet
{
    explicit CpuSet(int cpus) : set(CPU_ALLOC(cpus)), bytes(CPU_ALLOC_SIZE(cpus))
    {
        // The allocation may fail, so users of this type test `set` first.
        if (set)
            CPU_ZERO_S(bytes, set);
    }
    ~CpuSet() { CPU_FREE(set); }
    CpuSet(const CpuSet&) = delete;
    CpuSet& operator=(const CpuSet&) = delete;

    cpu_set_t* set;
    size_t bytes;
};

} // namespace

std::vector<ThreadPlacement> PlanRasteriserPlacement(const std::vector<ThreadName>& threads,
                                                     const std::vector<int>& cpus)
{
    struct Rasteriser
    {
        long number;
        long id;
    };
    std::vector<Rasteriser> rasterisers;
    for (const ThreadName& t : threads) {
        const long n = RasteriserNumber(t.name);
        if (n >= 0)
            rasterisers.push_back({n, t.id});
    }
    // With more rasterisers than CPUs some would have to share, so the scheduler is left to place
    // them all.
    if (rasterisers.size() < 2 || cpus.size() < 2 || rasterisers.size() > cpus.size())
        return {};
    // Sorting makes the plan independent of the listing order: numbers 1 and 0 on CPUs {2, 5} put
    // 0 on CPU 2 and 1 on CPU 5.
    std::sort(rasterisers.begin(), rasterisers.end(), [](const Rasteriser& a, const Rasteriser& b) {
        return a.number != b.number ? a.number < b.number : a.id < b.id;
    });
    std::vector<ThreadPlacement> plan;
    for (size_t i = 0; i < rasterisers.size(); ++i)
        plan.push_back({rasterisers[i].id, cpus[i]});
    return plan;
}

std::vector<int> ProcessCpus()
{
    // The kernel refuses a set smaller than its own CPU count: grow until it fits.
    for (int count = 1024; count <= (1 << 16); count *= 2) {
        CpuSet mask(count);
        if (!mask.set)
            return {};
        // getpid() names the main thread, so its mask is read whichever thread calls.
        if (sched_getaffinity(getpid(), mask.bytes, mask.set) != 0) {
            if (errno == EINVAL)
                continue;
            return {};
        }
        std::vector<int> cpus;
        for (int cpu = 0; cpu < count; ++cpu)
            if (CPU_ISSET_S(cpu, mask.bytes, mask.set))
                cpus.push_back(cpu);
        return cpus;
    }
    return {};
}

std::vector<ThreadName> ProcessThreads()
{
    std::vector<ThreadName> threads;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return threads;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers.
        if (end == entry->d_name || *end != '\0')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // A thread that ended since it was listed has no name to read and is left out.
        if (std::getline(comm, name))
            threads.push_back({id, name});
    }
    closedir(dir);
    return threads;
}

std::vector<ThreadPlacement> KeepThreadsToCpus(const std::vector<ThreadPlacement>& plan)
{
    std::vector<ThreadPlacement> placed;
    for (const ThreadPlacement& p : plan) {
        if (p.cpu < 0 || p.id <= 0)
            continue;
        // CPU numbers start at 0, so CPU 3 needs room for four.
        CpuSet one(p.cpu + 1);
        if (!one.set)
            continue;
        CPU_SET_S(static_cast<size_t>(p.cpu), one.bytes, one.set);
        // The id addresses a single thread, not the process. One that has ended makes the call
        // fail and is missing from the result.
        if (sched_setaffinity(static_cast<pid_t>(p.id), one.bytes, one.set) == 0)
            placed.push_back(p);
    }
    return placed;
}

std::vector<ThreadPlacement> SpreadRasteriserThreads()
{
    const char* setting = std::getenv("VX_RASTERISER_PINNING");
    // Only the exact value "0" turns placement off; unset or empty leaves it on.
    if (setting && std::strcmp(setting, "0") == 0)
        return {};
    return KeepThreadsToCpus(PlanRasteriserPlacement(ProcessThreads(), ProcessCpus()));
}

} // namespace VxGL
