// Start-up of the application object: from Run() to the first turn of the event loop (the
// open-application request), the splash's fixed three seconds left out. Beside it, the same
// measure for a bare event loop, the floor that start-up is read against.

#include "app/TesselApplication.h"
#include "document/DocumentClasses.h"
#include "image/ImageClasses.h"
#include "imageio/ImageIOClasses.h"
#include "platform/widgets/VxApplication.h"
#include "platform/widgets/VxApplicationShell.h"
#include "serialization/ObjectFactory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs its set-up once per process, through the initializer of a function-local static, so both
// benchmarks can call it first in either order and only the first call does the work, before any
// timing.
void PrepareProcess()
{
    static const bool s_ready = [] {
        fs::path root =
            fs::temp_directory_path() / ("vx-bench-startup-" + std::to_string(getpid()));
        for (const char* sub : {"config", "data", "cache"})
            fs::create_directories(root / sub);
        // The environment has to be in place before the shell below is constructed. The process id
        // in the path keeps the settings of concurrent runs apart.
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because the shell is handed these and is never deleted, so they must outlive this
        // lambda.
        static int argc = 1;
        static char name[] = "bench_app_startup";
        static char* argv[] = {name, nullptr};
        static VxApplicationShell* s_shell = new VxApplicationShell(argc, argv, "bench");
        (void)s_shell;
        VxSerialization::RegisterSerializationClasses();
        RegisterImageClasses();
        RegisterImageIOClasses();
        RegisterDocumentClasses();
        TesselApplication::ms_splashSeconds = 0;
        return true;
    }();
    (void)s_ready;
}

void BM_StartUpToEventLoop(benchmark::State& state)
{
    PrepareProcess();
    for (auto _ : state) {
        Clock::time_point start, reached;
        // Takes the time before asking the application to quit, so shutting down is not counted.
        TesselApplication::ms_onEventLoopStarted = [&reached] {
            reached = Clock::now();
            VxWidgets::DeliverAppleEvent(VxWidgets::kAEQuitApplication);
        };
        {
            TesselApplication app;
            // The clock starts after construction, and the application is destroyed at the end of
            // this block, so neither is part of the figure.
            start = Clock::now();
            if (app.Run() != 0)
                state.SkipWithError("start-up failed");
        }
        // Seconds are expected here: 0.12 between the two points is reported as 120 ms.
        state.SetIterationTime(std::chrono::duration<double>(reached - start).count());
    }
    // The hook still refers to a local of the last iteration, which no longer exists.
    TesselApplication::ms_onEventLoopStarted = nullptr;
}
BENCHMARK(BM_StartUpToEventLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The floor: a bare loop started and its first turn reached.
void BM_BareEventLoop(benchmark::State& state)
{
    PrepareProcess();
    for (auto _ : state) {
        Clock::time_point start = Clock::now(), reached;
        // The handler captures nothing and gets the address of this iteration's time point through
        // its last argument.
        VxWidgets::InstallAppleEventHandler(
            VxWidgets::kAEOpenApplication,
            [](const VxEvents::EventRef&, const VxEvents::EventRef&,
               void* at) -> VxEvents::OSStatus {
                *static_cast<Clock::time_point*>(at) = Clock::now();
                VxWidgets::QuitApplicationEventLoop();
                return 0;
            },
            &reached);
        VxWidgets::RunApplicationEventLoop({});
        // Removed in each iteration, before the time point it writes to goes out of scope.
        VxWidgets::RemoveAppleEventHandlers();
        state.SetIterationTime(std::chrono::duration<double>(reached - start).count());
    }
}
BENCHMARK(BM_BareEventLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
