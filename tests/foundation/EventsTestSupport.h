#pragma once

// The event tests run under an application object of the event loop, made once per process
// with no display. Exceptions shown through VxException::ShowException are recorded.

#include "foundation/VxException.h"
#include "platform/events/VxEvents.h"

#include <QCoreApplication>

#include <chrono>
#include <vector>

namespace vxtest {

inline void EnsureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "vx_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* s_app = new QCoreApplication(argc, argv);
    (void)s_app;
}

// Runs the event loop until pred holds or the time is up; returns pred(). The default time
// only stops a broken build from hanging: on a loaded machine a wait that takes milliseconds
// alone can take many seconds. Give a short time only to watch that nothing happens.
template <class Pred>
bool PumpUntil(Pred pred, double seconds = 120.0)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        VxEvents::RunEventLoopFor(0.005);
    }
    return true;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ShownExceptions
{
public:
    ShownExceptions() : m_saved(VxException::m_defaultShowFunc)
    {
        Ids().clear();
        VxException::m_defaultShowFunc = &Record;
    }
    ~ShownExceptions() { VxException::m_defaultShowFunc = m_saved; }
    const std::vector<int32_t>& ids() const { return Ids(); }

private:
    static std::vector<int32_t>& Ids()
    {
        static std::vector<int32_t> s_ids;
        return s_ids;
    }
    static int Record(VxException& e)
    {
        Ids().push_back(e.GetMessageId());
        return 0;
    }
    VxException::ShowFunc m_saved;
};

} // namespace vxtest
