#pragma once
// A stopwatch in milliseconds on a monotonic microsecond clock. Durations are differences of
// full 64-bit readings, so nothing goes wrong when the low 32 bits of the clock wrap.

#include <cstdint>

class VxTimer
{
public:
    using MicrosecondClock = uint64_t (*)();
    // Microseconds since system start-up.
    static uint64_t Microseconds();

    // Another clock may be given for tests.
    explicit VxTimer(MicrosecondClock clock = &VxTimer::Microseconds) : m_clock(clock) {}

    // Milliseconds of the running interval; 0 when stopped.
    uint32_t Peek() const;
    // clear: total 0 and a new interval now, running or not. Otherwise a running timer keeps
    // its interval and a stopped one starts a new interval, keeping the total.
    void Start(bool clear = false);
    // Ends the running interval and adds it to the total; returns its length.
    uint32_t End();
    uint32_t GetTotalTime() const { return m_total + Peek(); }
    // The running interval's length; the timer then restarts with total 0.
    uint32_t Lap();
    // The running interval's length; the timer then stops with total 0.
    uint32_t Reset();

    bool IsRunning() const { return m_running; }

private:
    uint32_t m_total = 0;
    bool m_running = false;
    uint64_t m_start = 0;
    MicrosecondClock m_clock;
};
