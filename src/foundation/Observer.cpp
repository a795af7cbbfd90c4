/*
 * Links observers and observables in both directions and delivers hints synchronously. Attaching
 * and detaching start at the Observer, which updates the observable's list and its own. Each
 * running UpdateAllObservers registers a Pass on its stack, and Erase and the destructor adjust
 * these passes, so observers may detach, or the observable may be destroyed, in the middle of a
 * notification.
 */
#include "foundation/Observer.h"

#include <algorithm>

Observer::Observer() = default;

Observer::~Observer()
{
    while (!m_observables.empty()) {
        // The entry is popped before the call because RemoveObserver changes only the observable's
        // list; the loop would not end otherwise.
        Observable* observable = m_observables.front();
        m_observables.pop_front();
        observable->RemoveObserver(this);
    }
}

void Observer::AddObserverToObservable(Observable* observable)
{
    if (!observable)
        return;
    if (std::find(m_observables.begin(), m_observables.end(), observable) != m_observables.end())
        return;
    observable->AddObserver(this);
    m_observables.push_back(observable);
}

void Observer::RemoveObserverFromObservable(Observable* observable)
{
    if (!observable)
        return;
    const auto it = std::find(m_observables.begin(), m_observables.end(), observable);
    if (it == m_observables.end())
        return;
    observable->RemoveObserver(this);
    m_observables.erase(it);
}

Observable::Observable() = default;

Observable::~Observable()
{
    // A pass still running on the stack must not touch this object again.
    for (Pass* pass : m_passes)
        pass->observableDestroyed = true;
    while (!m_observers.empty()) {
        Observer* first = m_observers.front();
        first->RemoveObserverFromObservable(this);
        // Linked from this side only (attached through AddObserver directly): drop it here,
        // or the loop would never end.
        if (!m_observers.empty() && m_observers.front() == first)
            m_observers.pop_front();
    }
}

void Observable::AddObserver(Observer* observer)
{
    if (!observer)
        return;
    // With priorities 10, 20 and 65535 in the list, a new 20 goes in just before 65535, behind its
    // equal.
    const int32_t priority = observer->GetObserverPriority();
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        if (*it == observer)
            return; // met before any later place: it keeps its place
        if ((*it)->GetObserverPriority() > priority) {
            m_observers.insert(it, observer);
            // The search starts after the new entry, so it can find only the old one.
            const auto older = std::find(it, m_observers.end(), observer);
            if (older != m_observers.end())
                Erase(older);
            return;
        }
    }
    m_observers.push_back(observer);
}

void Observable::RemoveObserver(Observer* observer)
{
    const auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it != m_observers.end())
        Erase(it);
}

void Observable::Erase(Iterator it)
{
    // Keep every running pass on a valid element: the pass continues after the removed one.
    for (Pass* pass : m_passes) {
        // Once current is removed its iterator is invalid, so only next is compared from then on.
        // With A, B, C and B being called, removing B sets next to C; removing C as well moves
        // next to the end.
        if (!pass->currentRemoved && pass->current == it) {
            pass->currentRemoved = true;
            pass->next = std::next(it);
        } else if (pass->currentRemoved && pass->next == it) {
            pass->next = std::next(it);
        }
    }
    m_observers.erase(it);
}

void Observable::UpdateAllObservers(UpdateHint* hint)
{
    Pass pass;
    pass.current = m_observers.begin();
    m_passes.push_back(&pass);
    struct Unregister
    {
        Observable* self;
        Pass* pass;
        ~Unregister()
        {
            // The list of passes died with the observable, so there is nothing to unregister from.
            if (pass->observableDestroyed)
                return;
            auto& passes = self->m_passes;
            passes.erase(std::find(passes.begin(), passes.end(), pass));
        }
    } unregister{this, &pass};

    while (pass.current != m_observers.end()) {
        (*pass.current)->ObservableUpdated(this, hint);
        // Checked before m_observers is touched again, since the call may have destroyed this
        // object.
        if (pass.observableDestroyed)
            return;
        if (pass.currentRemoved) {
            pass.current = pass.next;
            pass.currentRemoved = false;
        } else {
            ++pass.current;
        }
    }
}
