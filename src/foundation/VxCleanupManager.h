#pragma once
// Clean-up requests run once when the program ends, in ascending order of priority (equal
// priorities in the order they were added). This is how process-wide services are destroyed
// in a fixed order: the colour-profile manager (500) before the background request thread
// (1000). main runs them explicitly before the event loop's application object goes away;
// whatever is still registered at process exit runs from the destructor.

#include "foundation/VxMutex.h"

#include <cstdint>
#include <map>
#include <memory>

class CleanupRequestBaseFunctor
{
public:
    virtual ~CleanupRequestBaseFunctor() = default;
    virtual int operator()(int32_t requestId) = 0;
};

class VxCleanupManager
{
public:
    // Deletes a singleton through its virtual destructor.
    template <class T>
    class CleanupRequestDeleterFunctor : public CleanupRequestBaseFunctor
    {
    public:
        explicit CleanupRequestDeleterFunctor(T* object) : m_object(object) {}
        int operator()(int32_t) override
        {
            T* object = m_object;
            m_object = nullptr;
            delete object;
            return 0;
        }

    private:
        T* m_object;
    };

    static VxCleanupManager& GetInstance();

    VxCleanupManager() = default;
    ~VxCleanupManager();
    VxCleanupManager(const VxCleanupManager&) = delete;
    VxCleanupManager& operator=(const VxCleanupManager&) = delete;

    // Takes ownership of the callback; returns the request's id.
    int32_t AddRequest(CleanupRequestBaseFunctor* callback, int32_t priority);

    // Runs every request, in order. A request may add requests (a service made during the
    // clean-up registers its own); they run after the current round. Every request runs even
    // when an earlier one throws; the first exception is then thrown again at the end.
    void RunRequests();

    size_t GetRequestCount();

private:
    struct Request
    {
        std::unique_ptr<CleanupRequestBaseFunctor> callback;
        int32_t priority;
    };

    VxMutex m_lock;
    std::map<int32_t, Request> m_requests;
    int32_t m_nextId = 1;
};
