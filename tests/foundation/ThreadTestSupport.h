#pragma once

// Waiting on other threads in tests: poll a condition rather than sleep a guessed time.

#include <chrono>
#include <thread>

namespace vxtest {

// Polls pred every millisecond until it holds (true) or the limit passes (false). The limit
// only stops a broken build from hanging; a loaded machine may take seconds to run a thread.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(120000))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vxtest
