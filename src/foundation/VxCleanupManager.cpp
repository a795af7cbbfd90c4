#include "foundation/VxCleanupManager.h"

#include "foundation/VxCancellation.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

VxCleanupManager& VxCleanupManager::GetInstance()
{
    static VxCleanupManager s_instance;
    return s_instance;
}

VxCleanupManager::~VxCleanupManager()
{
    // Runs at process exit on the main thread, which is never cancelled; a failure there has
    // nobody left to report to.
    try {
        RunRequests();
    } catch (...) {}
}

int32_t VxCleanupManager::AddRequest(CleanupRequestBaseFunctor* callback, int32_t priority)
{
    VxMutexLocker lock(m_lock);
    int32_t id = m_nextId;
    while (m_requests.count(id) != 0)
        id = (id == std::numeric_limits<int32_t>::max()) ? 1 : id + 1;
    m_nextId = (id == std::numeric_limits<int32_t>::max()) ? 1 : id + 1;
    m_requests[id] = Request{std::unique_ptr<CleanupRequestBaseFunctor>(callback), priority};
    return id;
}

size_t VxCleanupManager::GetRequestCount()
{
    VxMutexLocker lock(m_lock);
    return m_requests.size();
}

VX_CATCHES_FORCED_UNWIND void VxCleanupManager::RunRequests()
{
    std::exception_ptr first;
    for (;;) {
        std::vector<std::pair<int32_t, Request>> round;
        {
            // The lock is not held while requests run: deleting one service can create
            // another (which registers here), and the lock is not recursive.
            VxMutexLocker lock(m_lock);
            if (m_requests.empty())
                break;
            for (auto& entry : m_requests)
                round.emplace_back(entry.first, std::move(entry.second));
            m_requests.clear();
        }
        // The table is in id order, so equal priorities keep the order of adding.
        std::stable_sort(round.begin(), round.end(), [](const auto& a, const auto& b) {
            return a.second.priority < b.second.priority;
        });
        for (auto& [id, request] : round) {
            if (!request.callback)
                continue;
            try {
                (*request.callback)(id);
            } catch (abi::__forced_unwind&) {
                throw;
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
            request.callback.reset();
        }
    }
    if (first)
        std::rethrow_exception(first);
}
