#pragma once
// Makes the further levels of a texture pyramid on a worker thread while the thread that
// builds the texture writes level 0: one sweep over the picture gives every level's rows (each
// level reduced from the one before), and each row goes straight into its level's scratch
// store. No level image is ever held in memory, so levels no draw has needed cost nothing
// but their files.
//
// The worker makes pixels only: it touches no texture, no tile, no resident list and no GL.
// The texture marks a level's tiles as holding pixels, under the rendering lock, when a draw
// first needs the level.

#include "foundation/VxGeometry.h"
#include "image/ImageModel.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class VxImage;
class VxTileStore;

class VxLevelBuilder
{
public:
    // Where a level's rows go: its store, and the parts of it (in the level's pixels) that
    // are written; the rest of the store is left as it is.
    struct Target
    {
        boost::shared_ptr<VxTileStore> store;
        std::vector<VxRect<long>> rects;
    };

    // Starts writing levels 1 to targets.size() of level0, which must stay unchanged and alive
    // until Wait has returned (or this object is gone). With level0Store, a new store, level 0
    // itself is copied whole into it too (see WriteLevel0).
    VxLevelBuilder(const VxImage& level0, const ImageModel& model, std::vector<Target> targets,
                   boost::shared_ptr<VxTileStore> level0Store = {});
    // Asks the worker to stop at the next row of the picture, and waits for it.
    ~VxLevelBuilder();
    VxLevelBuilder(const VxLevelBuilder&) = delete;
    VxLevelBuilder& operator=(const VxLevelBuilder&) = delete;

    // Copies level 0 into its store, converted to the model, band by band from the top, while
    // the worker, once its own levels are made, takes bands from the bottom: both cores write
    // the largest level. Returns when no band is left to take; Wait then.
    void WriteLevel0();
    // Waits until every level is written and the picture is no longer read; rethrows what the
    // worker raised.
    void Wait();

private:
    void Run();
    // Takes the next band of level 0 from the top or the bottom; false when none is left.
    bool TakeBand(bool fromTop, long& top, long& bottom);
    void WriteBand(long top, long bottom);

    const VxImage& m_level0;
    ImageModel m_model;
    std::vector<Target> m_targets;
    boost::shared_ptr<VxTileStore> m_level0Store;
    std::mutex m_bandMutex;
    long m_bandsTop = 0, m_bandsBottom = 0;
    std::atomic<bool> m_stop{false};
    std::exception_ptr m_error;
    std::thread m_worker;
};
