/*
 * Measures intervals as differences between readings of the timer's clock. Peek supplies the
 * current length to the other methods, which then update the total and running state.
 */
#include "foundation/VxTimer.h"

#include <ctime>

uint64_t VxTimer::Microseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

uint32_t VxTimer::Peek() const
{
    if (!m_running)
        return 0;
    return static_cast<uint32_t>((m_clock() - m_start) / 1000u);
}

void VxTimer::Start(bool clear)
{
    if (m_running && !clear)
        return;
    if (clear)
        m_total = 0;
    m_start = m_clock();
    m_running = true;
}

uint32_t VxTimer::End()
{
    // Read before m_running is cleared, because Peek returns 0 for a stopped timer.
    uint32_t elapsed = Peek();
    m_total += elapsed;
    m_running = false;
    return elapsed;
}

uint32_t VxTimer::Lap()
{
    uint32_t elapsed = Peek();
    Start(true);
    return elapsed;
}

uint32_t VxTimer::Reset()
{
    uint32_t elapsed = Peek();
    m_total = 0;
    m_running = false;
    return elapsed;
}
