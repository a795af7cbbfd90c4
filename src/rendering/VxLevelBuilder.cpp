#include "rendering/VxLevelBuilder.h"

#include "image/VxImage.h"
#include "rendering/VxLevelReduction.h"
#include "rendering/VxTileStore.h"

#include <cxxabi.h>

#include <algorithm>

VxLevelBuilder::VxLevelBuilder(const VxImage& level0, const ImageModel& model,
                               std::vector<Target> targets)
    : m_level0(level0), m_model(model), m_targets(std::move(targets))
{
    // Each level's rows are n / 2 + 1 pixels of the level before; what lies beyond them is
    // not written.
    long w = level0.GetWidth(), h = level0.GetHeight();
    for (Target& target : m_targets) {
        w = w / 2 + 1;
        h = h / 2 + 1;
        for (VxRect<long>& r : target.rects)
            r = VxRect<long>(std::max(r.left, 0L), std::max(r.top, 0L), std::min(r.right, w),
                             std::min(r.bottom, h));
    }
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
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Read only after the join, which orders it.
        m_error = std::current_exception();
    }
}

void VxLevelBuilder::Wait()
{
    if (m_worker.joinable())
        m_worker.join();
    if (m_error)
        std::rethrow_exception(m_error);
}
