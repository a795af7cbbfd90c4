#pragma once
// Reduces a picture's pyramid levels on a worker thread, each from the one before, and hands
// every level image to the thread that builds the texture, which writes the tiles while the
// worker computes the next level. The worker makes images only: it touches no texture, no
// tile list, no GL. Level images are shared read-only between the two threads.

#include "image/ImageModel.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

class VxImage;

class VxLevelBuilder
{
public:
    // Starts computing levels 1 to levels - 1 from level0, which must stay unchanged and
    // alive until level 1 has been handed over (or this object is gone): every later level is
    // reduced from the worker's own images.
    VxLevelBuilder(const VxImage& level0, const ImageModel& model, int levels);
    // Asks the worker to stop after the level it is computing, and waits for it.
    ~VxLevelBuilder();
    VxLevelBuilder(const VxLevelBuilder&) = delete;
    VxLevelBuilder& operator=(const VxLevelBuilder&) = delete;

    // The next level's image, waiting for it when needed; rethrows what the worker raised.
    // Null once every level has been handed over.
    boost::shared_ptr<const VxImage> Next();
    // As Next, but without waiting: null also while the next level is still being made.
    boost::shared_ptr<const VxImage> TryNext();
    // Levels handed over so far, level 0 counted.
    int HandedOver() const { return m_handedOver; }
    int Levels() const { return m_levels; }

private:
    void Run();

    const VxImage& m_level0;
    ImageModel m_model;
    int m_levels;
    int m_handedOver = 1;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<boost::shared_ptr<const VxImage>> m_done;
    std::exception_ptr m_error;
    bool m_finished = false;
    bool m_stop = false;
    std::thread m_worker;
};
