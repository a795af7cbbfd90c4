/*
 * Queues notices while a group is open and passes them to one target, moving those from other
 * threads to the main thread first. ObservableUpdated makes the thread hop, and Handle, where both
 * paths end, keeps the depth count and the held list. Begin, end and abort notices are used up
 * here, so the target receives just the ordinary ones.
 */
#include "document/AggregatingObserver.h"

#include "platform/events/VxEvents.h"

AggregatingObserver::AggregatingObserver(Observer* target)
    : m_target(target), m_alive(std::make_shared<AggregatingObserver*>(this))
{}

AggregatingObserver::~AggregatingObserver()
{
    *m_alive = nullptr;
}

int32_t AggregatingObserver::GetObserverPriority()
{
    return m_target ? m_target->GetObserverPriority() : Observer::GetObserverPriority();
}

void AggregatingObserver::ObservableUpdated(Observable* observable, UpdateHint* hint)
{
    if (!hint)
        return;
    if (!VxEvents::IsMainThread()) {
        std::weak_ptr<AggregatingObserver*> alive = m_alive;
        // The caller's hint may be gone when the posted call runs, so it travels by value, and the
        // weak pointer is captured in place of this.
        const UpdateHint copy = *hint;
        const bool queued = VxEvents::RunOnMainThread([alive, observable, copy]() {
            const std::shared_ptr<AggregatingObserver*> self = alive.lock();
            if (self && *self)
                (*self)->Handle(observable, copy);
        });
        // Without an application there is no main thread to hop to; the notice is handled
        // where it came from.
        if (queued)
            return;
    }
    Handle(observable, *hint);
}

void AggregatingObserver::Handle(Observable* observable, const UpdateHint& hint)
{
    switch (hint.m_type) {
    case UpdateHint::kBeginGroup:
        ++m_depth;
        return;
    case UpdateHint::kEndGroup: {
        --m_depth;
        if (m_depth >= 1)
            return;
        std::vector<UpdateHint> held;
        // Emptied before delivery, so a target that triggers new notices cannot alter the list
        // being walked.
        held.swap(m_held);
        for (UpdateHint& notice : held) {
            UpdateHint copy = notice;
            if (m_target)
                m_target->ObservableUpdated(observable, &copy);
        }
        return;
    }
    case UpdateHint::kAbortGroup:
        --m_depth;
        if (m_depth < 1)
            m_held.clear();
        return;
    default:
        if (m_depth < 1) {
            UpdateHint copy = hint;
            if (m_target)
                m_target->ObservableUpdated(observable, &copy);
        } else {
            m_held.push_back(hint);
        }
        return;
    }
}
