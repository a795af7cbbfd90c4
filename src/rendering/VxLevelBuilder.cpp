#include "rendering/VxLevelBuilder.h"

#include "image/VxImage.h"
#include "rendering/VxLevelReduction.h"

#include <cxxabi.h>

VxLevelBuilder::VxLevelBuilder(const VxImage& level0, const ImageModel& model, int levels)
    : m_level0(level0), m_model(model), m_levels(levels)
{
    m_worker = std::thread([this] { Run(); });
}

VxLevelBuilder::~VxLevelBuilder()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    if (m_worker.joinable())
        m_worker.join();
}

void VxLevelBuilder::Run()
{
    try {
        boost::shared_ptr<const VxImage> previous;
        for (int level = 1; level < m_levels; ++level) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    break;
            }
            const VxImage& source = previous ? *previous : m_level0;
            boost::shared_ptr<const VxImage> next(VxLevelReduction::Reduce(source, m_model));
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done.push_back(next);
            }
            m_ready.notify_one();
            previous = next;
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_ready.notify_one();
}

boost::shared_ptr<const VxImage> VxLevelBuilder::TryNext()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_done.empty() && !m_finished)
            return boost::shared_ptr<const VxImage>();
    }
    return Next();
}

boost::shared_ptr<const VxImage> VxLevelBuilder::Next()
{
    if (m_handedOver >= m_levels)
        return boost::shared_ptr<const VxImage>();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_done.empty() || m_finished; });
    if (m_done.empty()) {
        if (m_error)
            std::rethrow_exception(m_error);
        return boost::shared_ptr<const VxImage>();
    }
    boost::shared_ptr<const VxImage> image = m_done.front();
    m_done.pop_front();
    ++m_handedOver;
    return image;
}
