/*
 * Runs a callback from a Qt timer that lives on the main thread, while the controlling calls may
 * come from other threads. Install and Remove raise a generation number under the lock and pass
 * the Qt work to the main thread with that number. Starting, firing and dropping the timer each
 * compare it first, so work overtaken by a newer call does nothing. The state is shared with the
 * queued closures and can therefore outlive the timer object.
 */
#include "platform/events/VxMainLoopTimer.h"

#include "platform/events/VxEvents.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace VxEvents {

struct MainLoopTimer::State
{
    std::mutex mutex;
    std::condition_variable idle;
    // Every Install and Remove starts a new generation; work queued for an older one is dropped.
    uint64_t generation = 0;
    // Records the last request, not whether a QTimer exists: after a call from a worker the two
    // differ until the main thread catches up.
    bool installed = false;
    bool firing = false;
    std::function<void()> callback;
    QTimer* timer = nullptr; // main thread only
};

namespace {

using Clock = std::chrono::steady_clock;
using State = MainLoopTimer::State;

// Rounds up, so a positive time never becomes 0: 0.0004 seconds gives 1 ms, which keeps such an
// interval repeating. Zero, negative and NaN values give 0, and large ones stop at INT_MAX.
int ToMilliseconds(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    double ms = std::ceil(seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

void DropTimerOnMain(State& state)
{
    if (state.timer) {
        state.timer->stop();
        // Later, because this may run inside that timer's own timeout.
        state.timer->deleteLater();
        state.timer = nullptr;
    }
}

void Fire(const std::shared_ptr<State>& state, uint64_t generation, int intervalMs, QTimer* timer)
{
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Checking the generation and setting firing under one lock leaves no gap: a Remove on
        // another thread either comes first and stops this firing, or comes later and the
        // destructor sees firing set.
        if (state->generation != generation)
            return;
        state->firing = true;
        callback = state->callback;
    }
    // The first timeout comes from a single shot with the initial delay; here it changes to the
    // interval. This is done before the callback, which may remove or reinstall the timer, and a
    // later start would revive a dropped one.
    if (intervalMs > 0 && timer->isSingleShot()) {
        timer->setSingleShot(false);
        timer->start(intervalMs);
    }
    // Clears the flag on every way out, including an exception, or a destructor waiting on another
    // thread would never wake.
    struct Done
    {
        State& s;
        ~Done()
        {
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                s.firing = false;
            }
            s.idle.notify_all();
        }
    } done{*state};
    if (callback)
        callback();
}

void StartOnMain(const std::shared_ptr<State>& state, uint64_t generation, Clock::time_point due,
                 int intervalMs)
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->generation != generation)
            return;
    }
    // Each installation gets a new QTimer, because the old one may be in the middle of its own
    // timeout.
    DropTimerOnMain(*state);
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    state->timer = timer;
    std::weak_ptr<State> weak = state;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, generation, intervalMs, timer]() {
        if (auto s = weak.lock())
            Fire(s, generation, intervalMs, timer);
    });
    // Time spent in the queue counts towards the delay: with a delay of 0.5 seconds and 0.2 spent
    // waiting, the timer starts with about 300 ms. When the due time has passed, it starts with 0.
    auto left = std::chrono::duration<double>(due - Clock::now()).count();
    timer->start(ToMilliseconds(left));
}

} // namespace

MainLoopTimer::MainLoopTimer(std::function<void()> callback) : m_state(std::make_shared<State>())
{
    m_state->callback = std::move(callback);
}

MainLoopTimer::~MainLoopTimer()
{
    Remove();
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->callback = nullptr;
    // A callback running on the main thread may use whatever owns this timer. On the main
    // thread itself the running callback is the caller, so waiting would never end.
    if (!IsMainThread())
        m_state->idle.wait(lock, [this] { return !m_state->firing; });
}

bool MainLoopTimer::Install(double firstDelaySeconds, double intervalSeconds)
{
    Clock::time_point due =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(0.0, firstDelaySeconds)));
    int intervalMs = ToMilliseconds(intervalSeconds);
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        generation = ++m_state->generation;
        m_state->installed = true;
    }
    std::shared_ptr<State> state = m_state;
    bool queued = RunOnMainThread([state, generation, due, intervalMs]() {
        StartOnMain(state, generation, due, intervalMs);
    });
    if (!queued) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Another thread may have called Install or Remove in the meantime, and its value of
        // installed must then stand.
        if (m_state->generation == generation)
            m_state->installed = false;
    }
    return queued;
}

void MainLoopTimer::Remove()
{
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        generation = ++m_state->generation;
        m_state->installed = false;
    }
    std::shared_ptr<State> state = m_state;
    RunOnMainThread([state, generation]() {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->generation != generation)
                return; // installed again since; that installation replaces the timer itself
        }
        DropTimerOnMain(*state);
    });
}

bool MainLoopTimer::IsInstalled() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->installed;
}

} // namespace VxEvents
