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
    // until Wait has returned (or this object is gone).
    VxLevelBuilder(const VxImage& level0, const ImageModel& model, std::vector<Target> targets);
    // Asks the worker to stop at the next row of the picture, and waits for it.
    ~VxLevelBuilder();
    VxLevelBuilder(const VxLevelBuilder&) = delete;
    VxLevelBuilder& operator=(const VxLevelBuilder&) = delete;

    // Waits until every level is written and the picture is no longer read; rethrows what the
    // worker raised.
    void Wait();

private:
    void Run();

    const VxImage& m_level0;
    ImageModel m_model;
    std::vector<Target> m_targets;
    std::atomic<bool> m_stop{false};
    std::exception_ptr m_error;
    std::thread m_worker;
};
