#pragma once

// The algorithms' shared worker threads, and how many cores the process may use.

#include "foundation/VxCancellation.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// The cores this process may run on (its CPU affinity), at least 1: a process pinned to two
// cores gains nothing from a third thread.
int UsableCores();

// Worker threads kept for the whole process, so that a job that lasts milliseconds (a block
// search, a band of rows) does not pay for starting threads. One job runs at a time; a caller
// that finds the pool busy runs its items itself.
class WorkerPool
{
public:
    static WorkerPool& Instance()
    {
        static WorkerPool pool;
        return pool;
    }

    // Runs item(0) .. item(count - 1) on the calling thread and at most helpers pool threads,
    // in no particular order; returns once every item ran, and rethrows the first failure.
    template <typename F>
    void Run(int helpers, int count, F& item)
    {
        Job job;
        job.m_count = count;
        job.m_item = [&item](int i) { item(i); };
        bool shared = false;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!m_job && helpers > 0) {
                try {
                    while (int(m_threads.size()) < helpers)
                        m_threads.emplace_back([this] { Serve(); });
                } catch (const std::system_error&) {
                    // Fewer helpers, or none: the calling thread still runs every item.
                }
                job.m_helpers = helpers;
                m_job = &job;
                ++m_generation;
                shared = true;
            }
        }
        if (shared)
            m_wake.notify_all();
        // Helpers hold the job by address: it is withdrawn and they are waited for however
        // this thread leaves.
        struct Withdraw
        {
            WorkerPool& m_pool;
            Job& m_job;
            bool m_shared;
            ~Withdraw()
            {
                if (!m_shared)
                    return;
                m_job.m_next.store(m_job.m_count);
                std::unique_lock<std::mutex> guard(m_pool.m_lock);
                m_pool.m_job = nullptr;
                m_pool.m_idle.wait(guard, [&] { return m_job.m_running == 0; });
            }
        } withdraw{*this, job, shared};
        Work(job);
        if (job.m_failure)
            std::rethrow_exception(job.m_failure);
    }

    ~WorkerPool()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

private:
    struct Job
    {
        int m_count = 0;
        int m_helpers = 0;
        int m_joined = 0;  // under the pool's lock
        int m_running = 0; // under the pool's lock
        std::atomic<int> m_next{0};
        std::function<void(int)> m_item;
        std::mutex m_failureLock;
        std::exception_ptr m_failure;
    };

    VX_CATCHES_FORCED_UNWIND static void Work(Job& job)
    {
        for (int i = job.m_next.fetch_add(1); i < job.m_count; i = job.m_next.fetch_add(1)) {
            try {
                job.m_item(i);
            } catch (abi::__forced_unwind&) {
                job.m_next.store(job.m_count);
                throw;
            } catch (...) {
                job.m_next.store(job.m_count);
                std::lock_guard<std::mutex> guard(job.m_failureLock);
                if (!job.m_failure)
                    job.m_failure = std::current_exception();
            }
        }
    }

    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [&] { return m_stop || (m_job && m_generation != seen); });
            if (m_stop)
                return;
            seen = m_generation;
            Job& job = *m_job;
            if (job.m_joined >= job.m_helpers)
                continue;
            ++job.m_joined;
            ++job.m_running;
            guard.unlock();
            Work(job);
            guard.lock();
            if (--job.m_running == 0)
                m_idle.notify_all();
        }
    }

    WorkerPool() = default;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::thread> m_threads;
    Job* m_job = nullptr;
    uint64_t m_generation = 0;
    bool m_stop = false;
};


// Runs item(0) .. item(count - 1) on at most threads threads (the calling thread and pool
// helpers), or all on the calling thread when threads is 1 or less.
template <typename F>
void RunShared(int threads, int count, F& item)
{
    if (threads <= 1 || count <= 1) {
        for (int i = 0; i < count; ++i)
            item(i);
        return;
    }
    WorkerPool::Instance().Run(threads - 1, count, item);
}
