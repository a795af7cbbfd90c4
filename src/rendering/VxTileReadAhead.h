#pragma once
// Reads tiles out of their level's scratch store on a worker thread, ahead of the draws that
// need them, and prepares them for upload as a draw would: the thread that draws only takes
// the results, and uploads them, under the rendering lock.
//
// A request (Job) names a store's rectangle and the render model to prepare it for; the worker
// touches no tile, no texture and no GL, only the store, which the job keeps alive. The
// drawing thread matches a finished job with its tile: a tile whose pixels change gives up its
// job (Drop), so what was read before the change is never taken.
//
// One worker serves the process while any texture holds it (Acquire); the last holder to let
// go waits for the job in hand and ends the thread.

#include "foundation/VxGeometry.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class VxColorProfile;
class VxImage;
class VxTileStore;

class VxTileReadAhead
{
public:
    struct Job
    {
        // Set before the job is queued and not changed after.
        boost::shared_ptr<VxTileStore> store;
        VxRect<long> rect;
        bool grayAsAlpha = false;
        // The render model the pixels are prepared for; without a profile they are read only.
        boost::shared_ptr<VxColorProfile> renderProfile;
        int renderMode = 0;

        // The worker's results, to be read once Done() is true: the rectangle's pixels with a
        // border of one pixel (filled as for upload), and the same prepared for upload (null
        // when not prepared); failed when either could not be made.
        boost::shared_ptr<VxImage> image;
        boost::shared_ptr<VxImage> prepared;
        bool failed = false;

        bool Done() const { return m_state.load(std::memory_order_acquire) == kDone; }
        // Whether the worker let it go unread (see Drop).
        bool Dropped() const { return m_state.load(std::memory_order_acquire) == kDropped; }

    private:
        friend class VxTileReadAhead;
        enum State : int
        {
            kQueued,
            kRunning,
            kDone,
            kDropped,
        };
        std::atomic<int> m_state{kQueued};
    };
    typedef std::shared_ptr<Job> JobPtr;

    static std::shared_ptr<VxTileReadAhead> Acquire();
    ~VxTileReadAhead();
    VxTileReadAhead(const VxTileReadAhead&) = delete;
    VxTileReadAhead& operator=(const VxTileReadAhead&) = delete;

    // urgent: a tile a frame is waiting for, read before any other. The others are read the
    // most recent first; the oldest are dropped when too many wait. A job queued again while it
    // waits is moved: to the urgent ones, or to the most recent of the others, so that a caller
    // that asks again each frame, the farthest tiles first, has the nearest read first.
    void Queue(const JobPtr& job, bool urgent);
    // The job is not read if it has not started; its results, if any, are not wanted.
    static void Drop(const JobPtr& job);

    // How many jobs have finished in the process; each finish first counts, then calls the
    // listeners, on the worker.
    static uint64_t GetFinishedCount();
    // A listener is called on the worker thread each time a job finishes, with no lock of the
    // caller held; once RemoveListener has returned it is no longer called.
    static int AddListener(std::function<void()> listener);
    static void RemoveListener(int id);

private:
    VxTileReadAhead();
    void Run();
    static void Process(Job& job);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<JobPtr> m_urgent;
    std::deque<JobPtr> m_ahead;
    bool m_stop = false;
    std::thread m_thread;
};
