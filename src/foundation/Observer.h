#pragma once

// Synchronous change notification. An Observable sends one UpdateHint to all its observers,
// in ascending order of priority, on the thread that made the change, before the changing
// call returns. Each side of a link knows the other, so either can be destroyed first.
// Observers attach and detach only through AddObserverToObservable and
// RemoveObserverFromObservable, which keep both lists consistent.

#include <cstdint>
#include <list>
#include <vector>

class Observable;

struct UpdateHint
{
    enum UpdateType : int32_t
    {
        kBeginGroup = 0,
        kEndGroup = 1,
        kAbortGroup = 2,
        kRemoved = 3, // sender = the action, object = the child, data = the container
        kChanged = 4,
        kAdded = 5 // sender = the action, object = the child, data = the container
    };

    // What changed; additions and removals carry the sub-type of the child.
    enum SubType : int32_t
    {
        kPreferencesSubType = 0,
        kLenticularSettingsSubType = 1,
        kLabelImageSubType = 3,
        kSelectionSubType = 4,
        kSubLayerContentSubType = 6,
        kPlacementSubType = 7,
        kFlatLayerSubType = 8,
        kObject2DTo3DSubType = 9,
        kTimelineLayerSubType = 10,
        kSegmentSubType = 11,
        kSegmentCollectionSubType = 12,
        kEffectSubType = 13,
        kVisibilitySubType = 14,
        kLockSubType = 15,
        kInteractiveValuesSubType = 16
    };

    UpdateHint(void* sender, void* object, void* data, int32_t subType, UpdateType type)
        : m_sender(sender), m_object(object), m_data(data), m_subType(subType), m_type(type)
    {}

    void* m_sender; // who made the change (an action, a tool, a window), or null
    void* m_object; // what changed
    void* m_data;   // extra information, usually null
    int32_t m_subType;
    UpdateType m_type;
};

class Observer
{
public:
    // Priorities in use: document windows 10, other windows 20, everything else this.
    static constexpr int32_t kDefaultPriority = 65535;

    Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    // Detaches from every observable, front to back.
    virtual ~Observer();

    virtual void ObservableUpdated(Observable* sender, UpdateHint* hint) = 0;
    // Smaller is called earlier. Asked again at every attach.
    virtual int32_t GetObserverPriority() { return kDefaultPriority; }

    // Null, or an observable already attached, is ignored.
    void AddObserverToObservable(Observable* observable);
    // Null, or an observable not attached, is ignored.
    void RemoveObserverFromObservable(Observable* observable);

    const std::list<Observable*>& GetObservables() const { return m_observables; }

private:
    std::list<Observable*> m_observables;
};

class Observable
{
public:
    Observable();
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    // Detaches every observer.
    virtual ~Observable();

    // Use Observer::AddObserverToObservable; this is its half of the link. Inserts by
    // priority, after every observer of equal or smaller priority. An observer already in
    // the list moves forward when its priority has dropped below that of one before it;
    // otherwise it keeps its place.
    virtual void AddObserver(Observer* observer);
    virtual void RemoveObserver(Observer* observer);

    // Calls every observer in list order. An observer attached during the pass is called in
    // it when its place lies after the observer being called; one detached (or destroyed)
    // during the pass is not called afterwards. An exception from an observer ends the pass
    // and reaches the sender.
    virtual void UpdateAllObservers(UpdateHint* hint);

    const std::list<Observer*>& GetObservers() const { return m_observers; }

private:
    using Iterator = std::list<Observer*>::iterator;
    // One notification pass in progress (passes nest when an observer changes the sender).
    struct Pass
    {
        Iterator current;
        Iterator next;
        bool currentRemoved = false;
        bool observableDestroyed = false;
    };

    void Erase(Iterator it);

    std::list<Observer*> m_observers;
    std::vector<Pass*> m_passes;
};
