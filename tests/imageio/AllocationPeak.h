#pragma once

// The most heap memory held at any moment while a piece of work runs, above what was held
// when it started. Under the address sanitizer every allocation is seen through its hooks, so
// the figure is exact; elsewhere a sampler reads mallinfo2 every 200 microseconds, which can
// miss a block that lives shorter than that (enough for the caps these tests check, which
// are about buffers that live as long as a decode).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_TEST_HAS_ASAN 1
#endif
#endif
#if !defined(VX_TEST_HAS_ASAN) && defined(__SANITIZE_ADDRESS__)
#define VX_TEST_HAS_ASAN 1
#endif

#if defined(VX_TEST_HAS_ASAN)
// The sanitizer runtime exports these in both compilers; GCC ships no header for them.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes(void);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#else
#include <malloc.h>
#endif

namespace allocationpeak {

#if defined(VX_TEST_HAS_ASAN)

inline std::atomic<int64_t> g_peak{0};
inline std::atomic<bool> g_watching{false};

inline void NoteAllocation(const volatile void*, size_t)
{
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    const int64_t now = int64_t(__sanitizer_get_current_allocated_bytes());
    int64_t seen = g_peak.load(std::memory_order_relaxed);
    while (now > seen && !g_peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
}

inline void NoteFree(const volatile void*) {}

// Bytes above the starting level at the worst moment of work().
inline int64_t PeakAllocatedDuring(const std::function<void()>& work)
{
    static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree);
        return true;
    }();
    (void)installed;
    const int64_t start = int64_t(__sanitizer_get_current_allocated_bytes());
    g_peak.store(start);
    g_watching.store(true);
    try {
        work();
    } catch (...) {
        g_watching.store(false);
        throw;
    }
    g_watching.store(false);
    return g_peak.load() - start;
}

#else

inline int64_t PeakAllocatedDuring(const std::function<void()>& work)
{
    const auto held = [] { return int64_t(mallinfo2().uordblks + mallinfo2().hblkhd); };
    const int64_t start = held();
    std::atomic<int64_t> peak{start};
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        while (running.load()) {
            const int64_t now = held();
            if (now > peak.load())
                peak.store(now);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    try {
        work();
    } catch (...) {
        running.store(false);
        sampler.join();
        throw;
    }
    running.store(false);
    sampler.join();
    const int64_t now = held();
    return (now > peak.load() ? now : peak.load()) - start;
}

#endif

} // namespace allocationpeak
