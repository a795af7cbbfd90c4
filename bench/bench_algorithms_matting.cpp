// Fine matting: time and peak memory of solving the sub-layers of one band, per megapixel of
// unknown pixels, for one sub-layer and for four (one solver in turn, as the layer does, and
// one solver per thread).
//
// Each measurement runs in a child process of its own, so that the peak resident size
// (getrusage ru_maxrss) belongs to that measurement alone and not to an earlier, larger one.

#include "algorithms/MattingMG.h"

#include "../tests/algorithms/MattingPictures.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Times the matting solver on a synthetic picture of four discs. For each set of arguments the
// benchmark forks a child, which builds the picture and labels, solves the first sub-layers and
// writes this struct through a pipe as raw bytes; the parent turns it into the reported time and
// counters. The struct must therefore stay trivially copyable, without strings or vectors. m_ok
// starts at 0 and becomes 1 only at the end of a finished solve, so a default value reads as
// failure.
struct Measurement
{
    double m_seconds = 0.0;
    double m_setupSeconds = 0.0; // MG::set and MG::setG, one solver in turn only
    double m_cpuSeconds = 0.0;   // user + system time of all threads, less sensitive to load
    double m_baseMiB = 0.0;
    double m_peakMiB = 0.0;
    double m_unknownPixels = 0.0;
    int m_ok = 0;
};

// The second number in statm counts resident pages, so 25600 pages of 4096 bytes give 100 MiB. The
// result is 0 when the file can't be opened or parsed.
double ResidentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A running total since the process began, threads included; Solve takes the difference of two
// readings.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// Four discs, one per quadrant of a square band; sub-layer k is disc k.
std::vector<MattingDisc> Discs(int size)
{
    // At size 1024 the centres lie at 256 and 768 with radius 204.8, which leaves 51.2 pixels to
    // the border and 102.4 between neighbours, so the discs never overlap.
    const double r = size * 0.2;
    const double band = size / 32.0;
    const double q = size / 4.0;
    std::vector<MattingDisc> discs = {{q, q, r, 2.5, band},
                                      {3 * q, q, r, 2.5, band},
                                      {q, 3 * q, r, 2.5, band},
                                      {3 * q, 3 * q, r, 2.5, band}};
    const double colours[4][3] = {
        {0.85, 0.35, 0.20}, {0.20, 0.75, 0.30}, {0.90, 0.85, 0.40}, {0.35, 0.25, 0.80}};
    for (int d = 0; d < 4; ++d)
        std::copy(colours[d], colours[d] + 3, discs[d].m_colour);
    return discs;
}

// Needs subLayers between 1 and 4, since discs[k] is read unchecked from four discs. In turn, one
// solver is set up once and reused for each sub-layer; in parallel, each thread sets up its own,
// and m_setupSeconds stays 0.
Measurement Solve(int size, int subLayers, bool parallel)
{
    Measurement m;
    const std::vector<MattingDisc> discs = Discs(size);
    MattingPicture picture = MakeDiscPicture(size, size, discs);
    std::vector<std::vector<double>> labels(static_cast<size_t>(subLayers));
    std::vector<std::vector<double>> output(static_cast<size_t>(subLayers));
    for (int k = 0; k < subLayers; ++k) {
        m.m_unknownPixels += double(MakeDiscLabels(size, size, discs[k], labels[k]));
        output[k].resize(labels[k].size());
    }
    const int levels = MattingLevels(size, size);
    // Read after the picture, labels and outputs are allocated, so that they count as base and not
    // as the solver's memory. The clocks start later still, which keeps building the input out of
    // the times.
    m.m_baseMiB = ResidentMiB();
    const double cpuStart = CpuSeconds();

    const auto start = std::chrono::steady_clock::now();
    if (parallel) {
        std::vector<std::thread> threads;
        // k is captured by value because the loop goes on changing it; the rest is shared by
        // reference, and each thread writes only its own output[k].
        for (int k = 0; k < subLayers; ++k)
            threads.emplace_back([&, k] {
                MG mg;
                mg.set(size, size, 1, levels, 3);
                mg.setG(picture.m_guidance);
                getVolColor(output[k].data(), labels[k].data(), mg, 5, 1, nullptr, 0);
            });
        for (std::thread& t : threads)
            t.join();
    } else {
        MG mg;
        mg.set(size, size, 1, levels, 3);
        mg.setG(picture.m_guidance);
        // Measured from the same start as m_seconds, so the set-up is part of the total and not an
        // addition to it.
        m.m_setupSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int k = 0; k < subLayers; ++k)
            getVolColor(output[k].data(), labels[k].data(), mg, 5, 1, nullptr, 0);
    }
    m.m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.m_cpuSeconds = CpuSeconds() - cpuStart;
    m.m_peakMiB = PeakMiB();
    m.m_ok = 1;
    return m;
}

// A failed pipe or fork, an exception in the child or a short read all come back with m_ok at 0.
Measurement SolveInChild(int size, int subLayers, bool parallel)
{
    int fds[2];
    Measurement m;
    if (pipe(fds) != 0)
        return m;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Measurement result;
        // An exception must not leave this branch, or the child would carry on as a second copy of
        // the benchmark.
        try {
            result = Solve(size, subLayers, parallel);
        } catch (...) {
            result.m_ok = 0;
        }
        const ssize_t written = write(fds[1], &result, sizeof(result));
        // _exit skips exit handlers and the flush of stdio buffers inherited from the parent,
        // which could otherwise print the same output twice.
        _exit(written == ssize_t(sizeof(result)) ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies early yields end of file; left open,
    // the read below would block forever.
    close(fds[1]);
    if (pid > 0) {
        // One read is enough: six doubles and an int take 56 bytes with padding, well within what
        // a pipe writes in one piece.
        if (read(fds[0], &m, sizeof(m)) != ssize_t(sizeof(m)))
            m.m_ok = 0;
        int status = 0;
        // Reaps the child so that no zombie stays behind; the bytes read have already told whether
        // it succeeded.
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return m;
}

void BM_FineMatting(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int subLayers = int(state.range(1));
    const bool parallel = state.range(2) != 0;
    Measurement m;
    for (auto _ : state) {
        m = SolveInChild(size, subLayers, parallel);
        if (!m.m_ok) {
            state.SkipWithError("solve failed");
            return;
        }
        // Reports the child's own wall time, so the fork, the input and the pipe stay out of the
        // result.
        state.SetIterationTime(m.m_seconds);
    }
    const double unknownMP = m.m_unknownPixels / 1e6;
    const double solverMiB = m.m_peakMiB - m.m_baseMiB;
    state.counters["band_MP"] = double(size) * size / 1e6;
    state.counters["unknown_MP"] = unknownMP;
    state.counters["s_per_unknown_MP"] = m.m_seconds / unknownMP;
    state.counters["cpu_s"] = m.m_cpuSeconds;
    if (!parallel)
        state.counters["setup_s"] = m.m_setupSeconds;
    state.counters["ru_maxrss_MiB"] = m.m_peakMiB;
    state.counters["solve_MiB"] = solverMiB;
    state.counters["solve_MiB_per_unknown_MP"] = solverMiB / unknownMP;
    state.SetLabel(parallel ? "one solver per thread" : "one solver in turn");
}

} // namespace

// Arguments: band size (square), sub-layers, parallel.
BENCHMARK(BM_FineMatting)
    ->ArgNames({"size", "sublayers", "parallel"})
    ->Args({1024, 1, 0})
    ->Args({1024, 4, 0})
    ->Args({1024, 4, 1})
    ->Args({2048, 1, 0})
    ->Args({2048, 4, 0})
    ->Args({2048, 4, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
