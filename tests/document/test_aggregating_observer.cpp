/*
 * Places an AggregatingObserver between a document and a recording window, and checks when notices
 * come through. Notices inside a group are held until the outermost group ends, and an abort drops
 * them. Notices sent on a worker thread reach the window only once the main thread runs its event
 * loop. The tests that use a worker therefore create the core application first, join the worker
 * and then pump events.
 */
#include "DocTestSupport.h"

#include "document/Action.h"
#include "document/AggregatingObserver.h"
#include "foundation/EventsTestSupport.h"

#include <QThread>

#include <string>
#include <thread>

using namespace doctest;

namespace {

// Records what reaches it and on which thread.
class Window : public Observer
{
public:
    // Appends the subtype as a digit, so the string shows both content and order. Group notices
    // carry subtype 0, so a forwarded one would show up as a "0".
    void ObservableUpdated(Observable*, UpdateHint* hint) override
    {
        received += std::to_string(hint->m_subType);
        onMainThread = onMainThread && VxEvents::IsMainThread();
    }
    int32_t GetObserverPriority() override { return 10; }
    std::string received;
    // One delivery on another thread turns this false for good. It also stays true when nothing
    // arrives, so it needs a check of received beside it.
    bool onMainThread = true;
};

// Turns one character into a notice: brackets begin and end a group, '!' aborts it, and a digit
// becomes a change with that subtype, '7' giving 7.
void Send(Observable& observable, char what)
{
    switch (what) {
    case '(':
        // The temporary hint lives until the full expression ends, which covers the whole update
        // call.
        return observable.UpdateAllObservers(
            std::make_unique<UpdateHint>(nullptr, nullptr, nullptr, 0, UpdateHint::kBeginGroup)
                .get());
    case ')':
        return observable.UpdateAllObservers(
            std::make_unique<UpdateHint>(nullptr, nullptr, nullptr, 0, UpdateHint::kEndGroup)
                .get());
    case '!':
        return observable.UpdateAllObservers(
            std::make_unique<UpdateHint>(nullptr, nullptr, nullptr, 0, UpdateHint::kAbortGroup)
                .get());
    default: {
        UpdateHint hint(nullptr, nullptr, nullptr, what - '0', UpdateHint::kChanged);
        observable.UpdateAllObservers(&hint);
    }
    }
}

// Changes the value and tells the observable, as scene actions do.
class Touch : public Action
{
public:
    // Keeps only a reference, so the observable must outlive the action.
    Touch(Observable& observable, int32_t what)
        : Action(L"", L""), m_observable(observable), m_what(what)
    {}
    void Do() override
    {
        UpdateHint hint(this, nullptr, nullptr, m_what, UpdateHint::kChanged);
        m_observable.UpdateAllObservers(&hint);
    }
    void Undo() override { Do(); }

private:
    Observable& m_observable;
    int32_t m_what;
};

} // namespace

using AggregatingObserverTest = DocumentTest;

TEST_F(AggregatingObserverTest, GroupsAreDeliveredWhenTheOutermostEnds)
{
    struct Case
    {
        const char* sent;
        // What the window has received after each notice sent.
        std::vector<std::string> seen;
    };
    // Each case needs one seen entry per character sent, as both are read with the same index. In
    // "((1)2)" the inner end only lowers the depth from 2 to 1, so 1 and 2 arrive together at the
    // last bracket. In "(1!3" the 1 is lost and 3 passes at once.
    const Case cases[] = {
        {"(12)", {"", "", "", "12"}},
        {"((1)2)", {"", "", "", "", "", "12"}},
        {"(1!3", {"", "", "", "3"}},
        {"4", {"4"}},
        // An unmatched end lets notices through until a begin brings the depth above 0.
        {")5(6)", {"", "5", "5", "56", "56"}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since an unbalanced string such as "(1!3" could affect the
        // next one.
        VxDocument document;
        Window window;
        AggregatingObserver aggregating(&window);
        aggregating.AddObserverToObservable(&document);
        EXPECT_EQ(aggregating.GetObserverPriority(), 10);
        const std::string sent = c.sent;
        for (size_t i = 0; i < sent.size(); ++i) {
            Send(document, sent[i]);
            EXPECT_EQ(window.received, c.seen[i]) << sent << " after " << i;
        }
    }
}

TEST_F(AggregatingObserverTest, AGroupRecordedOnAWorkerReachesTheWindowOnTheMainThreadAfterItsEnd)
{
    vxtest::EnsureCoreApplication();
    VxDocument document;
    Window window;
    AggregatingObserver aggregating(&window);
    aggregating.AddObserverToObservable(&document);
    ActionStack stack;

    std::thread worker([&] {
        // The mark begins the group and CreateMultiAction ends it, so the three changes between
        // them are held.
        stack.AddMarkAction(&document);
        for (int32_t what : {1, 2, 3}) {
            stack.AddAction(new Touch(document, what));
            stack.GetTopAction()->Do();
        }
        stack.CreateMultiAction(&document, L"Undo", L"Redo", false);
    });
    worker.join();
    // Nothing has been delivered on the worker; the main thread delivers in order.
    EXPECT_EQ(window.received, "");
    EXPECT_TRUE(vxtest::PumpUntil([&] { return window.received.size() == 3; }));
    // Runs the loop a little longer, so that a notice delivered twice would lengthen the string
    // and fail the next check.
    VxEvents::RunEventLoopFor(0.02);
    EXPECT_EQ(window.received, "123");
    EXPECT_TRUE(window.onMainThread);
    EXPECT_EQ(aggregating.GetDepth(), 0);
}

TEST_F(AggregatingObserverTest, AnObserverDestroyedBeforeTheHopGetsNothing)
{
    vxtest::EnsureCoreApplication();
    VxDocument document;
    Window window;
    {
        // The inner scope destroys the observer after the worker has sent its notice but before
        // the main loop has run.
        AggregatingObserver aggregating(&window);
        aggregating.AddObserverToObservable(&document);
        std::thread worker([&] { Send(document, '7'); });
        worker.join();
    }
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(window.received, "");
}
