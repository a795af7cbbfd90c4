/*
 * Checks how weighted tasks add up to one total and when the display hears of it. The fixture
 * installs a display that counts calls in a static pointer, the tests drive a tree of tasks, and
 * the results are read back through static functions. A parent announces a subtask by name and
 * weight, and the task started under that name fills that share. The last two tests run work on
 * another thread and wait for it in RunModal, once with a display and once without.
 */
#include "foundation/ProgressDisplay.h"
#include "foundation/ProgressUpdater.h"
#include "foundation/VxThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts the calls it gets. The counters are atomic because the cancellation test runs its task on
// a worker thread while the test thread is in RunModalInternal.
class CountingDisplay : public ProgressDisplay
{
public:
    void StartDisplay(bool start, bool showAtOnce) override
    {
        EXPECT_TRUE(start);
        lastShowAtOnce = showAtOnce;
        ++starts;
    }
    void EndDisplay() override { ++ends; }
    void UpdateDisplay() override { ++updates; }
    void RunModalInternal(VxThread& thread) override
    {
        // Returns only once the thread has ended, so the caller can read its end state and
        // exception straight afterwards.
        ++modalRuns;
        while (!thread.HasEnded())
            std::this_thread::sleep_for(1ms);
    }

    std::atomic<int> starts{0};
    std::atomic<int> ends{0};
    std::atomic<int> updates{0};
    std::atomic<int> modalRuns{0};
    std::atomic<bool> lastShowAtOnce{false};
};

class ProgressTest : public ::testing::Test
{
protected:
    ProgressTest() : display(std::make_shared<CountingDisplay>())
    {
        ProgressDisplay::ms_curDisplay = display;
    }
    // The pointer is static and would otherwise carry this display into the next test.
    ~ProgressTest() override { ProgressDisplay::ms_curDisplay.reset(); }

    std::shared_ptr<CountingDisplay> display;
};

TEST_F(ProgressTest, WeightedSubtasksMakeTheTotal)
{
    ProgressUpdater root;
    root.Start(L"root", 0, false, true);
    EXPECT_EQ(display->starts.load(), 1);
    EXPECT_TRUE(display->lastShowAtOnce.load());
    root.AddSubTask(L"s1", 10);
    root.AddSubTask(L"s2", 20);
    root.AddSubTask(L"s3", 70);
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 0.0);
    {
        ProgressUpdater s1;
        s1.Start(L"s1", 100, true, true);
        s1.UpdateProgress(50, true);
        // The weights add up to 100, so half of s1 is 50% of 10, which is 5.
        EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 5.0);
    } // ends: counts as its whole weight done
    ProgressUpdater s2;
    s2.Start(L"s2", 100, true, true);
    s2.UpdateProgress(50, true);
    // The ended s1 gives its full 10 and half of s2 gives 10 of its 20, together 20.
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 20.0);
    s2.End();
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 30.0);
    // Only the end of the main task closes the display; two subtasks have ended by now.
    EXPECT_EQ(display->ends.load(), 0);
    root.End();
    EXPECT_EQ(display->ends.load(), 1);
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 0.0);
}

TEST_F(ProgressTest, TaskWithoutWeightsReportsZero)
{
    ProgressUpdater root;
    root.Start(L"root", 0, false, true);
    // The main task was started with a range of 0 and has no subtasks, so this 60 has nothing to
    // be measured against.
    root.UpdateProgress(60, true);
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 0.0);
}

TEST_F(ProgressTest, DisplayHearsOfChangesInStepsOfAHundredthOfAPercent)
{
    ProgressUpdater root;
    root.Start(L"root", 100, false, true);
    // Two steps make 0.008, still under 0.01; the third makes 0.012 and causes the single update.
    root.UpdateProgress(0.004, false);
    root.UpdateProgress(0.004, false);
    EXPECT_EQ(display->updates.load(), 0);
    root.UpdateProgress(0.004, false);
    EXPECT_EQ(display->updates.load(), 1);
}

TEST_F(ProgressTest, AbsoluteProgressIsClampedToTheRange)
{
    struct Case
    {
        double first;
        double second;
        double expected;
    };
    const Case cases[] = {{10, 150, 100}, {40, -5, 0}, {30, 45.5, 45.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        // Each case has its own main task, which its destructor ends before the next case starts
        // one.
        ProgressUpdater root;
        root.Start(L"root", 100, false, true);
        root.UpdateProgress(c.first, true);
        root.UpdateProgress(c.second, true);
        EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), c.expected);
    }
}

TEST_F(ProgressTest, MessageComesFromTheMainTask)
{
    EXPECT_EQ(ProgressUpdater::GetProgressMessage(), L" ");
    ProgressUpdater root;
    EXPECT_EQ(ProgressUpdater::GetProgressMessage(), L" ");
    root.Start(L"root", 0, false, true);
    EXPECT_EQ(ProgressUpdater::GetProgressMessage(), L"Working . . .");
    // Compared with the count so far, so the test does not depend on what Start itself reported.
    int before = display->updates.load();
    root.SetMessage(L"Matting");
    EXPECT_EQ(ProgressUpdater::GetProgressMessage(), L"Matting");
    EXPECT_EQ(display->updates.load(), before + 1);
}

TEST_F(ProgressTest, SubtaskStartedBeforeItsRequestIsAdoptedByName)
{
    ProgressUpdater root;
    root.Start(L"root", 0, false, true);
    ProgressUpdater early;
    early.Start(L"early", 100, true, true);
    early.UpdateProgress(40, true);
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 0.0); // not yet part of the tree
    root.AddSubTask(L"early", 50);
    // The only weight is 50, so the early task's 40% is the whole total: 40 * 50 / 50.
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 40.0);
}

TEST_F(ProgressTest, EndingAParentFirstLeavesTheChildForAnotherParent)
{
    ProgressUpdater root;
    root.Start(L"root", 0, false, true);
    auto middle = std::make_unique<ProgressUpdater>();
    middle->Start(L"middle", 0, true, true);
    root.AddSubTask(L"middle", 10);
    middle->AddSubTask(L"leaf", 10);
    ProgressUpdater leaf;
    leaf.Start(L"leaf", 100, true, true);
    leaf.UpdateProgress(80, true);
    // The leaf is all of middle and middle is all of root, so its 80% passes up unchanged.
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 80.0);

    middle.reset();                                               // ends before its child
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 100.0); // the ended middle counts as done
    root.AddSubTask(L"leaf", 10);
    // The ended middle gives 10 and the leaf 80% of its new 10, so 18 of 20, or 90%.
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 90.0);
}

TEST_F(ProgressTest, EndOfAnUnstartedTaskDoesNothingAndTheDestructorEndsTheDisplay)
{
    ProgressUpdater idle;
    idle.End();
    EXPECT_EQ(display->ends.load(), 0);
    {
        ProgressUpdater root;
        root.Start(L"root", 0, false, false);
        EXPECT_FALSE(display->lastShowAtOnce.load());
    }
    EXPECT_EQ(display->ends.load(), 1);
    EXPECT_EQ(ProgressUpdater::GetProgressMessage(), L" ");
}

// A task that requests a subtask but is destroyed without ever starting must not leave the
// request pointing at it.
TEST_F(ProgressTest, RequestOfADestroyedUnstartedTaskIsForgotten)
{
    {
        ProgressUpdater never;
        never.AddSubTask(L"orphan", 10);
    }
    ProgressUpdater root;
    root.Start(L"root", 0, false, true);
    ProgressUpdater orphan;
    orphan.Start(L"orphan", 100, true, true);
    orphan.UpdateProgress(50, true);
    root.AddSubTask(L"orphan", 10);
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 50.0);
}

struct Work
{
    // Set by the worker once both of its tasks have started, so that a cancel sent after it finds
    // them running.
    std::atomic<bool> started{false};
    std::atomic<int> steps{0};
};

// A worker task in the shape of the real ones: a root and announced subtasks, checking the
// cancel flag between steps and stopping with USER_CANCELED_ERR.
int32_t CancellableTask(VxThread*, void* arg)
{
    Work& work = *static_cast<Work*>(arg);
    ProgressUpdater root;
    root.Start(L"task", 0, false, true);
    root.AddSubTask(L"task.step", 100);
    ProgressUpdater step;
    step.Start(L"task.step", 100, true, true);
    work.started = true;
    // With a sleep of 1 ms in each step the full loop takes at least 100 seconds, so an early end
    // can only come from the cancel.
    for (int i = 0; i < 100000; ++i) {
        if (step.IsCanceled()) {
            EXPECT_TRUE(root.IsCanceled());
            // Unwinding destroys step and then root, which is how the display gets its one
            // EndDisplay call.
            throw ErrorException(VX_LOC, USER_CANCELED_ERR);
        }
        step.UpdateProgress(0.001, false);
        ++work.steps;
        std::this_thread::sleep_for(1ms);
    }
    return 1;
}

TEST_F(ProgressTest, CancelAllStopsTheWorkerAtItsNextCheck)
{
    // Declared before the thread, so it is destroyed after the thread that uses it.
    Work work;
    FunctorVxThread thread(new ThreadEntryStaticFunctor(&CancellableTask), &work, nullptr, false);
    thread.Start();
    // The deadline turns a worker that never gets going into a failed assertion instead of an
    // endless wait.
    auto until = std::chrono::steady_clock::now() + 5s;
    while (!work.started && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(work.started.load());
    ProgressUpdater::CancelAll();
    ProgressDisplay::RunModal(thread);
    EXPECT_EQ(display->modalRuns.load(), 1);
    EXPECT_EQ(thread.EndState(), VxThread::kEndedAbnormally);
    ASSERT_NE(thread.GetException(), nullptr);
    EXPECT_EQ(thread.GetException()->GetMessageId(), USER_CANCELED_ERR);
    EXPECT_LT(work.steps.load(), 100000);
    EXPECT_EQ(display->starts.load(), 1);
    EXPECT_EQ(display->ends.load(), 1);
}

TEST(ProgressDisplayRunModal, WithoutADisplayWaitsForTheThread)
{
    ProgressDisplay::ms_curDisplay.reset();
    Work work;
    FunctorVxThread thread(
        new ThreadEntryStaticFunctor([](VxThread*, void*) -> int32_t { return 9; }), &work, nullptr,
        false);
    thread.Start();
    // Must block even with no display to show; otherwise the end state and the result 9 could be
    // read too early.
    ProgressDisplay::RunModal(thread);
    EXPECT_EQ(thread.EndState(), VxThread::kEndedNormally);
    EXPECT_EQ(thread.GetResult(), 9);
}

} // namespace
