// Observers: order of notification, link bookkeeping on both sides, and changes to the links
// while a notification runs.

#include "foundation/Observer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// An observer that writes its name into a list shared by the probes of a test, so the list shows
// the order of calls across all of them. The list is not owned and has to outlive the calls. The
// priority is a plain member, so a test can change it after attaching.
class Probe : public Observer
{
public:
    Probe(std::string name, int32_t priority, std::vector<std::string>* calls)
        : m_name(std::move(name)), m_priority(priority), m_calls(calls)
    {}

    void ObservableUpdated(Observable*, UpdateHint* hint) override
    {
        // The name is recorded before the hook runs, so a probe whose hook throws, detaches it or
        // destroys the observable still shows up in the list.
        m_calls->push_back(m_name);
        m_lastHint = hint;
        if (m_onUpdate)
            m_onUpdate();
    }
    int32_t GetObserverPriority() override { return m_priority; }

    std::string m_name;
    int32_t m_priority;
    std::vector<std::string>* m_calls;
    UpdateHint* m_lastHint = nullptr;
    // Run inside the notification, which lets a test change links or throw in the middle of a
    // pass. When empty it is skipped.
    std::function<void()> m_onUpdate;
};

// A hint without sender or object, for tests that look only at who is called and in what order.
UpdateHint ChangedHint()
{
    return UpdateHint(nullptr, nullptr, nullptr, UpdateHint::kPlacementSubType,
                      UpdateHint::kChanged);
}

} // namespace

TEST(Observer, CalledInPriorityOrderThenAttachOrder)
{
    std::vector<std::string> calls;
    Observable observable;
    Probe first("first", 65535, &calls);
    Probe second("second", 10, &calls);
    Probe third("third", 20, &calls);
    Probe fourth("fourth", 10, &calls);
    // Attached in an order that differs from the priorities. Lower numbers are called first, and
    // second and fourth share priority 10, so the earlier attachment decides between them.
    for (Probe* probe : {&first, &second, &third, &fourth})
        probe->AddObserverToObservable(&observable);

    // Only the addresses of these two integers matter: the hint has to hand back the same
    // pointers, and the observers have to receive the hint itself, not a copy.
    int sender = 0;
    int object = 0;
    UpdateHint hint(&sender, &object, nullptr, UpdateHint::kAdded, UpdateHint::kAdded);
    observable.UpdateAllObservers(&hint);
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "fourth", "third", "first"}));
    EXPECT_EQ(first.m_lastHint, &hint);
    EXPECT_EQ(hint.m_sender, &sender);
    EXPECT_EQ(hint.m_object, &object);
}

TEST(Observer, NegativeAndEqualPrioritiesCompareAsSignedNumbers)
{
    std::vector<std::string> calls;
    Observable observable;
    Probe high("high", 65535, &calls);
    // Read as an unsigned number, -5 would be 4294967291 and come after 65535, so this probe would
    // be called last instead of first.
    Probe negative("negative", -5, &calls);
    Probe zero("zero", 0, &calls);
    for (Probe* probe : {&high, &negative, &zero})
        probe->AddObserverToObservable(&observable);
    UpdateHint hint = ChangedHint();
    observable.UpdateAllObservers(&hint);
    EXPECT_EQ(calls, (std::vector<std::string>{"negative", "zero", "high"}));
}

TEST(Observer, LinksStayConsistentOnBothSides)
{
    std::vector<std::string> calls;
    Observable observable;
    Probe probe("probe", 20, &calls);

    probe.AddObserverToObservable(&observable);
    // Attaching twice must not create a second link, or the probe would be notified twice, and a
    // null observable is ignored.
    probe.AddObserverToObservable(&observable);
    probe.AddObserverToObservable(nullptr);
    EXPECT_EQ(observable.GetObservers().size(), 1u);
    EXPECT_EQ(probe.GetObservables().size(), 1u);

    probe.RemoveObserverFromObservable(&observable);
    // Detaching something that is no longer attached does nothing, so callers need not keep track
    // of it.
    probe.RemoveObserverFromObservable(&observable);
    EXPECT_TRUE(observable.GetObservers().empty());
    EXPECT_TRUE(probe.GetObservables().empty());

    UpdateHint hint = ChangedHint();
    observable.UpdateAllObservers(&hint); // nobody attached: nothing happens
    EXPECT_TRUE(calls.empty());
}

TEST(Observer, ReattachingAfterAPriorityChangeMoves)
{
    std::vector<std::string> calls;
    Observable observable;
    Probe a("a", 10, &calls);
    Probe b("b", 20, &calls);
    Probe c("c", 30, &calls);
    for (Probe* probe : {&a, &b, &c})
        probe->AddObserverToObservable(&observable);

    // Attaching again through the observer does nothing: it is attached already.
    c.m_priority = 5;
    c.AddObserverToObservable(&observable);
    UpdateHint hint = ChangedHint();
    observable.UpdateAllObservers(&hint);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));

    // The observable's own insertion moves it to the place of its new priority, once.
    calls.clear();
    observable.AddObserver(&c);
    observable.UpdateAllObservers(&hint);
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(observable.GetObservers().size(), 3u);
}

TEST(Observer, EitherSideCanBeDestroyedFirst)
{
    std::vector<std::string> calls;
    auto observable = std::make_unique<Observable>();
    auto other = std::make_unique<Observable>();
    Probe probe("probe", 20, &calls);
    probe.AddObserverToObservable(observable.get());
    probe.AddObserverToObservable(other.get());
    // The dying observable must remove itself from the probe's list, since the probe would
    // otherwise keep a dangling pointer and use it when it detaches. The link to the other
    // observable must survive.
    observable.reset();
    ASSERT_EQ(probe.GetObservables().size(), 1u);
    EXPECT_EQ(probe.GetObservables().front(), other.get());

    {
        // The opposite direction: at the end of the block the observer is destroyed while still
        // attached, and its destructor has to take it out of the observable's list.
        Probe shortLived("short", 10, &calls);
        shortLived.AddObserverToObservable(other.get());
        EXPECT_EQ(other->GetObservers().size(), 2u);
    }
    ASSERT_EQ(other->GetObservers().size(), 1u);
    EXPECT_EQ(other->GetObservers().front(), &probe);
}

TEST(Observer, AttachingDuringANotification)
{
    std::vector<std::string> calls;
    Observable observable;
    Probe caller("caller", 20, &calls);
    Probe later("later", 30, &calls);
    Probe earlier("earlier", 10, &calls);
    caller.AddObserverToObservable(&observable);
    // The list is kept in priority order, so with the caller at 20 the new observer at 30 lands
    // ahead of the running pass and the one at 10 lands behind it.
    caller.m_onUpdate = [&] {
        later.AddObserverToObservable(&observable);
        earlier.AddObserverToObservable(&observable);
    };
    UpdateHint hint = ChangedHint();
    observable.UpdateAllObservers(&hint);
    // Only the one placed after the caller is reached in the same pass.
    EXPECT_EQ(calls, (std::vector<std::string>{"caller", "later"}));
}

TEST(Observer, DetachingOrDestroyingDuringANotification)
{
    // Deletes itself when notified, as a window closing in reaction to a hint might.
    struct SelfDeleting : Observer
    {
        explicit SelfDeleting(std::vector<std::string>* calls) : m_calls(calls) {}
        void ObservableUpdated(Observable*, UpdateHint*) override
        {
            // Anything that needs the object has to happen before the delete, because its members
            // are gone afterwards. The notifying loop must not touch the observer once this call
            // returns either.
            m_calls->push_back("self");
            delete this;
        }
        // Falls between b at 20 and c at 30, so the pass has to carry on to c after this object is
        // gone.
        int32_t GetObserverPriority() override { return 25; }
        std::vector<std::string>* m_calls;
    };

    std::vector<std::string> calls;
    Observable observable;
    Probe a("a", 10, &calls);
    Probe b("b", 20, &calls);
    // Held by a plain pointer because the object frees itself during the pass; a smart pointer
    // here would delete it a second time.
    auto* self = new SelfDeleting(&calls);
    auto c = std::make_unique<Probe>("c", 30, &calls);
    auto d = std::make_unique<Probe>("d", 40, &calls);
    Probe e("e", 50, &calls);
    // The casts give the braced list a single element type, as the observers are of two different
    // classes.
    for (Observer* observer : {static_cast<Observer*>(&a), static_cast<Observer*>(&b),
                               static_cast<Observer*>(self), static_cast<Observer*>(c.get()),
                               static_cast<Observer*>(d.get()), static_cast<Observer*>(&e)})
        observer->AddObserverToObservable(&observable);

    // a detaches itself and b: b is not called. The self-deleting one goes. c destroys d,
    // the one after it: d is not called, e still is.
    a.m_onUpdate = [&] {
        a.RemoveObserverFromObservable(&observable);
        b.RemoveObserverFromObservable(&observable);
    };
    // Destroys the very observer that would be called next, so the pass cannot rely on a next
    // position it saved before calling c.
    c->m_onUpdate = [&] { d.reset(); };
    UpdateHint hint = ChangedHint();
    observable.UpdateAllObservers(&hint);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "self", "c", "e"}));
    // Six were attached; a and b were detached and the self-deleting one and d were destroyed,
    // which leaves c and e.
    EXPECT_EQ(observable.GetObservers().size(), 2u);
}

TEST(Observer, DestroyingTheObservableDuringItsNotification)
{
    std::vector<std::string> calls;
    auto observable = std::make_unique<Observable>();
    Probe a("a", 10, &calls);
    Probe b("b", 20, &calls);
    a.AddObserverToObservable(observable.get());
    b.AddObserverToObservable(observable.get());
    // Frees the observable while its own UpdateAllObservers is still on the stack. Once this hook
    // returns, that method must notice and leave without touching its members, so b is not called.
    a.m_onUpdate = [&] { observable.reset(); };
    UpdateHint hint = ChangedHint();
    observable->UpdateAllObservers(&hint);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    // The destructor clears the links of observers the pass had not reached yet, too, so b can be
    // destroyed later without reaching for the freed observable.
    EXPECT_TRUE(b.GetObservables().empty());
}

TEST(Observer, AnExceptionEndsThePassAndReachesTheSender)
{
    std::vector<std::string> calls;
    Observable observable;
    Probe a("a", 10, &calls);
    Probe b("b", 20, &calls);
    a.AddObserverToObservable(&observable);
    b.AddObserverToObservable(&observable);
    a.m_onUpdate = [] { throw std::runtime_error("refused"); };
    UpdateHint hint = ChangedHint();
    // The exception is not swallowed: it passes through the notification to the caller, and b,
    // which comes after a, is not reached.
    EXPECT_THROW(observable.UpdateAllObservers(&hint), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));

    // The failed pass left nothing behind: later passes and detaches work.
    a.m_onUpdate = nullptr;
    calls.clear();
    observable.UpdateAllObservers(&hint);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    b.RemoveObserverFromObservable(&observable);
    calls.clear();
    observable.UpdateAllObservers(&hint);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
}
