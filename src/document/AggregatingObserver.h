#pragma once

// Stands between an observable and one window: holds back the notices of a group and hands
// them to the window together when the outermost group ends, or drops them when it is
// aborted. Windows never see notices on a worker thread: a notice that arrives on one (a task
// recording its group) goes to the main thread, in order, and is held and delivered there.

#include "foundation/Observer.h"

#include <cstdint>
#include <memory>
#include <vector>

class AggregatingObserver : public Observer
{
public:
    explicit AggregatingObserver(Observer* target);
    // Notices still on their way to the main thread are dropped.
    ~AggregatingObserver() override;

    void ObservableUpdated(Observable* observable, UpdateHint* hint) override;
    int32_t GetObserverPriority() override;

    int32_t GetDepth() const { return m_depth; }
    size_t GetNumberOfHeldNotices() const { return m_held.size(); }

private:
    void Handle(Observable* observable, const UpdateHint& hint);

    Observer* m_target;
    std::vector<UpdateHint> m_held;
    int32_t m_depth = 0;
    // Shared with the notices posted to the main thread; reset when this observer goes.
    std::shared_ptr<AggregatingObserver*> m_alive;
};
