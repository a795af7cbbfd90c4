#pragma once

// A worker thread that runs one task given by the test, stopped when it goes out of scope.

#include "foundation/VxThread.h"

#include <functional>
#include <utility>

namespace vxtest {

class TaskThread : public VxThread
{
public:
    explicit TaskThread(std::function<void()> task) : VxThread(false), m_task(std::move(task)) {}
    ~TaskThread() override { StopThread(); }

protected:
    int32_t ThreadEntryMethod() override
    {
        m_task();
        return 1;
    }
    void ThreadCleanUpMethod(bool) override {}

private:
    std::function<void()> m_task;
};

} // namespace vxtest
