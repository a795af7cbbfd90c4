/*
 * Splits the pixel work of a texture pyramid between two threads. The constructor starts a worker
 * that sweeps level 0 once for the further levels and then copies level 0 upward from its last
 * row, while WriteLevel0 copies it downward on the calling thread. The two share only the band
 * bounds, kept under m_bandMutex, and m_stop; m_error passes from worker to caller through the
 * join in Wait.
 */
#include "rendering/VxLevelBuilder.h"

#include "image/VxImage.h"
#include "rendering/VxLevelReduction.h"
#include "rendering/VxTileStore.h"

#include <cxxabi.h>

#include <algorithm>

namespace {

// Rows of level 0 taken at a time by either thread.
constexpr long kBandRows = 64;

} // namespace

VxLevelBuilder::VxLevelBuilder(const VxImage& level0, const ImageModel& model,
                               std::vector<Target> targets,
                               boost::shared_ptr<VxTileStore> level0Store)
    : m_level0(level0),
      m_model(model),
      m_targets(std::move(targets)),
      m_level0Store(std::move(level0Store)),
      m_bandsBottom(m_level0Store ? level0.GetHeight() : 0)
{
    // Each level's rows are n / 2 + 1 pixels of the level before; what lies beyond them is
    // not written.
    long w = level0.GetWidth(), h = level0.GetHeight();
    // A level 0 of 1000 × 600 gives 501 × 301 for the first target and 251 × 151 for the second.
    for (Target& target : m_targets) {
        w = w / 2 + 1;
        h = h / 2 + 1;
        for (VxRect<long>& r : target.rects)
            r = VxRect<long>(std::max(r.left, 0L), std::max(r.top, 0L), std::min(r.right, w),
                             std::min(r.bottom, h));
    }
    // Started last, since Run reads the clipped rectangles. Without targets there is no worker,
    // and WriteLevel0 copies every band itself.
    if (!m_targets.empty())
        m_worker = std::thread([this] { Run(); });
}

VxLevelBuilder::~VxLevelBuilder()
{
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

void VxLevelBuilder::Run()
{
    try {
        // The count includes level 0: two targets ask for 3 levels, and the output gets levels 1
        // and 2.
        VxLevelReduction::ReduceLevels(
            m_level0, m_model, static_cast<int>(m_targets.size()) + 1,
            [this](int level, int32_t y, const unsigned char* row) {
                const Target& target = m_targets[static_cast<size_t>(level - 1)];
                for (const VxRect<long>& r : target.rects)
                    if (y >= r.top && y < r.bottom && r.left < r.right)
                        target.store->WritePixels(row + r.left * m_model.GetWidthInBytes(1),
                                                  r.right - r.left, r.left, y);
            },
            &m_stop);
        // Then level 0 from the bottom, meeting the other thread somewhere in the middle.
        long top = 0, bottom = 0;
        while (!m_stop && TakeBand(false, top, bottom))
            WriteBand(top, bottom);
        VxTileStore::ReleaseThreadBuffer();
    } catch (abi::__forced_unwind&) {
        // glibc ends a cancelled thread with this exception and aborts the process if a handler
        // swallows it.
        throw;
    } catch (...) {
        // Read only after the join, which orders it.
        m_error = std::current_exception();
    }
}

bool VxLevelBuilder::TakeBand(bool fromTop, long& top, long& bottom)
{
    std::lock_guard<std::mutex> lock(m_bandMutex);
    // With 150 rows, the top takes 0 to 64, the bottom 86 to 150, and whoever comes next gets the
    // 22 rows between.
    if (m_bandsTop >= m_bandsBottom)
        return false;
    if (fromTop) {
        top = m_bandsTop;
        bottom = m_bandsTop = std::min(m_bandsTop + kBandRows, m_bandsBottom);
    } else {
        bottom = m_bandsBottom;
        top = m_bandsBottom = std::max(m_bandsBottom - kBandRows, m_bandsTop);
    }
    return true;
}

void VxLevelBuilder::WriteBand(long top, long bottom)
{
    m_level0Store->WriteWholeRows(m_level0, top, bottom);
}

void VxLevelBuilder::WriteLevel0()
{
    try {
        long top = 0, bottom = 0;
        while (TakeBand(true, top, bottom))
            WriteBand(top, bottom);
        VxTileStore::ReleaseThreadBuffer();
    } catch (...) {
        VxTileStore::ReleaseThreadBuffer();
        // Keeps the worker from finishing work whose result is lost; the join is still left to
        // Wait or the destructor.
        m_stop = true;
        throw;
    }
}

void VxLevelBuilder::Wait()
{
    if (m_worker.joinable())
        m_worker.join();
    if (m_error)
        std::rethrow_exception(m_error);
}
