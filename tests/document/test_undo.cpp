/*
 * Checks the undo stack: its cap, its redo tail, groups of actions folded into one compound, and
 * what happens when an action throws. A small test action adds a number to a shared value, so the
 * value shows which actions are in effect, while a count of living actions shows whether they were
 * deleted. Groups open with a mark and end by closing, which may also perform the actions, or by
 * aborting. A recorder on the document collects the notices that frame these steps.
 */
#include "DocTestSupport.h"

#include "document/Action.h"
#include "foundation/VxException.h"

#include <memory>
#include <stdexcept>
#include <string>

using namespace doctest;

namespace {

// Adds its delta to a shared value; tells the observable about each change.
class Step : public Action
{
public:
    // The action keeps a reference to the value, which therefore has to outlive the stack. Without
    // an observable the step works silently, which keeps the recorded notices to those of the
    // stack.
    Step(int& value, int delta, Observable* observable = nullptr, const wchar_t* name = L"")
        : Action(std::wstring(L"Undo ") + name, std::wstring(L"Redo ") + name),
          m_value(value),
          m_delta(delta),
          m_observable(observable)
    {
        ++s_live;
    }
    ~Step() override { --s_live; }
    void Do() override
    {
        // Throws before touching the value, so a refused step leaves nothing behind that would
        // have to be reverted.
        if (m_delta == kFails)
            throw std::runtime_error("refused");
        m_value += m_delta;
        Notify();
    }
    void Undo() override
    {
        m_value -= m_delta;
        Notify();
    }

    // Used as the delta of a step that is meant to fail when performed.
    static constexpr int kFails = 999;
    // Goes up and down with construction and destruction, so a leaked or wrongly dropped action
    // shows as a wrong count. It is shared by the tests and has to be back at 0 after each one.
    static inline int s_live = 0;

private:
    void Notify()
    {
        if (!m_observable)
            return;
        // The step names itself as the sender, which lets a test see from the notices in what
        // order actions ran.
        UpdateHint hint(this, this, nullptr, 7, UpdateHint::kChanged);
        m_observable->UpdateAllObservers(&hint);
    }
    int& m_value;
    int m_delta;
    Observable* m_observable;
};

// Recording and performing are two separate calls. The stack takes over the action, so callers
// pass a new one and do not delete it.
void PushDone(ActionStack& stack, Action* action)
{
    stack.AddAction(action);
    stack.Do();
}

} // namespace

class UndoTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        recorder.AddObserverToObservable(&document);
    }
    void TearDown() override
    {
        DocumentTest::TearDown();
        // The stacks are local to the test bodies and already destroyed here, so an action still
        // alive has no owner left.
        EXPECT_EQ(Step::s_live, 0);
    }
    VxDocument document;
    Recorder recorder;
    int value = 0;
};

// One action more than the cap deletes the oldest without reverting it: the value goes on to the
// cap plus one, while the number of living actions stays at the cap.
TEST_F(UndoTest, TheOldestActionGoesAtTheCap)
{
    {
        ActionStack stack;
        for (int i = 0; i < ActionStack::kMaxDoneActions; ++i)
            PushDone(stack, new Step(value, 1));
        const uint64_t position = stack.GetUndoPosition();
        PushDone(stack, new Step(value, 1));
        EXPECT_EQ(Step::s_live, ActionStack::kMaxDoneActions);
        EXPECT_EQ(stack.GetIndex(), ActionStack::kMaxDoneActions);
        EXPECT_EQ(value, ActionStack::kMaxDoneActions + 1);
        // Positions name actions, so dropping the oldest does not shift them.
        EXPECT_EQ(stack.GetUndoPosition(), position + 1);
        stack.Undo();
        EXPECT_EQ(stack.GetUndoPosition(), position);
    }
    EXPECT_EQ(Step::s_live, 0);
}

TEST_F(UndoTest, TheCapNeverCutsAGroupThatIsStillOpen)
{
    // A long history, then one command that records more actions than the cap leaves room
    // for (as adding many pictures at once does), once closed and once aborted,
    // and once with a nested group inside.
    constexpr int kHistory = ActionStack::kMaxDoneActions - 10;
    constexpr int kInGroup = ActionStack::kMaxDoneActions + 200;
    for (const bool abort : {false, true}) {
        for (const bool nested : {false, true}) {
            ActionStack stack;
            value = 0;
            for (int i = 0; i < kHistory; ++i)
                PushDone(stack, new Step(value, 1));
            {
                // True tells the guard that the actions are performed as they are recorded.
                // Leaving the scope without Commit aborts the group, and the guard then has to
                // undo them.
                UndoGroupGuard group(stack, &document, true);
                for (int i = 0; i < kInGroup; ++i) {
                    // Opens the inner group halfway through, so the limit is already passed when
                    // its mark is set or is passed while it is open.
                    if (nested && i == kInGroup / 2)
                        stack.AddMarkAction(&document);
                    // The unique_ptr owns the step while it is performed and until the stack takes
                    // it, so an exception in between does not leak it. The delta of 1000 tells
                    // group steps from history steps in the sum.
                    auto step = std::make_unique<Step>(value, 1000);
                    step->Do();
                    stack.AddAction(step.release());
                }
                if (nested)
                    stack.CreateMultiAction(&document, L"inner", L"inner", false);
                if (!abort)
                    group.Commit(L"Undo Add", L"Redo Add", false);
            }
            SCOPED_TRACE(testing::Message() << "abort " << abort << " nested " << nested);
            EXPECT_EQ(stack.GetOpenMarkCount(), 0);
            // The history below the group made way for it; the group itself is whole.
            EXPECT_LE(stack.GetIndex(), ActionStack::kMaxDoneActions);
            if (abort) {
                // Every action of the group was reverted, none was cut away unreverted.
                EXPECT_EQ(value, kHistory);
            } else {
                auto* multi = dynamic_cast<MultiAction*>(stack.GetTopAction());
                ASSERT_NE(multi, nullptr);
                EXPECT_EQ(multi->GetUndoName(), L"Undo Add");
                EXPECT_EQ(value, kHistory + kInGroup * 1000);
                // One undo takes back the whole group, which shows that no part of it was cut away
                // to meet the cap.
                stack.Undo();
                EXPECT_EQ(value, kHistory);
                stack.Redo();
                EXPECT_EQ(value, kHistory + kInGroup * 1000);
            }
            // Once the group is closed the cap holds again.
            for (int i = 0; i < ActionStack::kMaxDoneActions; ++i)
                PushDone(stack, new Step(value, 1));
            EXPECT_EQ(stack.GetIndex(), ActionStack::kMaxDoneActions);
        }
    }
    EXPECT_EQ(Step::s_live, 0);
}

TEST_F(UndoTest, UndoRedoAndTheRedoTail)
{
    ActionStack stack;
    EXPECT_EQ(stack.GetTopAction(), nullptr);
    EXPECT_EQ(stack.GetNextAction(), nullptr);
    // On an empty stack both calls do nothing, rather than fail.
    stack.Undo();
    stack.Redo();
    EXPECT_EQ(stack.GetIndex(), 0);

    for (int delta : {1, 10, 100})
        PushDone(stack, new Step(value, delta));
    stack.Undo();
    stack.Undo();
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(stack.CanRedo());
    stack.Redo();
    EXPECT_EQ(value, 11);
    stack.Redo();
    stack.Redo(); // nothing left
    EXPECT_EQ(value, 111);

    stack.Undo();
    stack.Undo();
    // A new action after two undos deletes the two that could still be redone. The steps 1 and 5
    // remain, so two are alive and the value is 6.
    PushDone(stack, new Step(value, 5));
    EXPECT_EQ(Step::s_live, 2);
    EXPECT_FALSE(stack.CanRedo());
    EXPECT_EQ(value, 6);
}

TEST_F(UndoTest, AGroupFoldsItsActionsInOrderAndFramesItsNotices)
{
    ActionStack stack;
    PushDone(stack, new Step(value, 1));
    stack.AddMarkAction(&document);
    // While the group is open nothing is performed, undone or redone.
    EXPECT_FALSE(stack.CanUndo());
    EXPECT_FALSE(stack.CanRedo());
    stack.Undo();
    EXPECT_EQ(value, 1);
    // The two entries are the first step and the mark that opened the group.
    EXPECT_EQ(stack.GetIndex(), 2);

    for (int delta : {10, 100, 1000}) {
        stack.AddAction(new Step(value, delta, &document));
        // Has no effect while the group is open, so the value stays at 1 until the group closes.
        stack.Do();
    }
    EXPECT_EQ(value, 1);
    // True asks for the collected actions to be performed on closing, which adds 10 + 100 + 1000.
    // The compound then takes the place of the mark and the three steps.
    stack.CreateMultiAction(&document, L"Undo All", L"Redo All", true);
    EXPECT_EQ(value, 1111);
    EXPECT_EQ(stack.GetIndex(), 2);
    EXPECT_EQ(stack.GetOpenMarkCount(), 0);

    auto* multi = dynamic_cast<MultiAction*>(stack.GetTopAction());
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->GetActions().size(), 3u);
    EXPECT_EQ(multi->GetUndoName(), L"Undo All");

    // The stack's begin and end, then the compound's own frame around its three changes.
    EXPECT_EQ(recorder.Types(), (std::vector<int32_t>{0, 1, 0, 4, 4, 4, 1}));
    EXPECT_EQ(recorder.notices[0].sender, &stack);

    recorder.notices.clear();
    stack.Undo();
    EXPECT_EQ(value, 1);
    // An undo has just the compound's own frame, as no group of the stack is opened or closed.
    EXPECT_EQ(recorder.Types(), (std::vector<int32_t>{0, 4, 4, 4, 1}));
    // Reverted newest first.
    EXPECT_EQ(recorder.notices[1].sender, multi->GetActions()[2]);
    stack.Redo();
    EXPECT_EQ(value, 1111);
}

// Closing the inner group performs nothing although it asks for it, since the outer one is still
// open. Closing the outer one performs both steps once, 1 + 10 = 11, and leaves a single entry.
TEST_F(UndoTest, NestedGroupsPerformOnceWhenTheOutermostCloses)
{
    ActionStack stack;
    stack.AddMarkAction(&document);
    stack.AddAction(new Step(value, 1));
    stack.AddMarkAction(&document);
    stack.AddAction(new Step(value, 10));
    stack.CreateMultiAction(&document, L"inner", L"inner", true);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(stack.GetOpenMarkCount(), 1);
    stack.CreateMultiAction(&document, L"outer", L"outer", true);
    EXPECT_EQ(value, 11);
    EXPECT_EQ(stack.GetIndex(), 1);
    stack.Undo();
    EXPECT_EQ(value, 0);
}

// Closing a group with nothing in it removes the mark and adds no compound. Observers still get a
// begin and an end, so whatever they opened at the begin is closed again.
TEST_F(UndoTest, AnEmptyGroupLeavesTheStackAsItWas)
{
    ActionStack stack;
    PushDone(stack, new Step(value, 1, nullptr, L"one"));
    Action* top = stack.GetTopAction();
    stack.AddMarkAction(&document);
    stack.CreateMultiAction(&document, L"Undo X", L"Redo X", true);
    EXPECT_EQ(stack.GetTopAction(), top);
    EXPECT_EQ(stack.GetNumberOfActions(), 1);
    EXPECT_EQ(recorder.Types(), (std::vector<int32_t>{0, 1}));
}

TEST_F(UndoTest, CompoundNamesFallBackToTheOldestAction)
{
    MultiAction empty(nullptr);
    EXPECT_EQ(empty.GetUndoName(), L"");
    EXPECT_EQ(empty.GetRedoName(), L"");

    MultiAction multi(nullptr);
    multi.AddAction(new Step(value, 1, nullptr, L"first"));
    multi.AddAction(new Step(value, 1, nullptr, L"second"));
    EXPECT_EQ(multi.GetUndoName(), L"Undo first");
    EXPECT_EQ(multi.GetRedoName(), L"Redo first");
    // Undo and redo names fall back separately: setting one leaves the other at the name of the
    // first action.
    multi.SetUndoName(L"Undo own");
    EXPECT_EQ(multi.GetUndoName(), L"Undo own");
    EXPECT_EQ(multi.GetRedoName(), L"Redo first");
}

// The error has to come before anything is changed or announced, so the stack and the notices are
// checked after both attempts.
TEST_F(UndoTest, ClosingOrAbortingWithoutAnOpenGroupIsALogicalError)
{
    ActionStack stack;
    PushDone(stack, new Step(value, 1));
    for (int abort = 0; abort < 2; ++abort) {
        try {
            if (abort)
                stack.AbortGroup(&document, true);
            else
                stack.CreateMultiAction(&document, L"", L"", true);
            ADD_FAILURE() << "accepted";
        } catch (const VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
        }
    }
    EXPECT_EQ(stack.GetNumberOfActions(), 1);
    EXPECT_TRUE(recorder.notices.empty());
}

TEST_F(UndoTest, AnOpenerThatFailsLeavesNoGroupAndTheDocumentAsBefore)
{
    ActionStack stack;
    PushDone(stack, new Step(value, 1));
    struct Case
    {
        bool applied; // the opener performs each action as it records it
        int expected;
    };
    // In the first case the third step throws when performed, before it is recorded, and the guard
    // undoes 10 and 100. In the second the three steps are merely recorded, and the throw comes
    // out of Commit, which performs them. Both must end at the value 1 from before the group.
    for (const Case c : {Case{true, 1}, Case{false, 1}}) {
        recorder.notices.clear();
        try {
            UndoGroupGuard group(stack, &document, c.applied);
            for (int delta : {10, 100, Step::kFails}) {
                auto step = std::make_unique<Step>(value, delta, &document);
                if (c.applied)
                    step->Do();
                stack.AddAction(step.release());
            }
            group.Commit(L"Undo", L"Redo", !c.applied);
        } catch (const std::runtime_error&) {}
        EXPECT_EQ(value, c.expected) << c.applied;
        EXPECT_EQ(stack.GetOpenMarkCount(), 0);
        EXPECT_EQ(stack.GetNumberOfActions(), 1);
        EXPECT_TRUE(stack.CanUndo());
        EXPECT_EQ(recorder.notices.front().type, UpdateHint::kBeginGroup);
        // The last notice has to be an abort and not a normal end, so observers can tell that the
        // changes were taken back.
        EXPECT_EQ(recorder.notices.back().type, UpdateHint::kAbortGroup);
    }
    EXPECT_EQ(Step::s_live, 1);
}

// The first step is performed and the second throws, so the compound reverts the first, announces
// an abort and passes the exception on. It must not stay on the stack, where an undo would
// subtract a 10 that is no longer there.
TEST_F(UndoTest, ACompoundThatFailsWhenPerformedIsNotLeftOnTheStack)
{
    ActionStack stack;
    stack.AddMarkAction(&document);
    stack.AddAction(new Step(value, 10, &document));
    stack.AddAction(new Step(value, Step::kFails, &document));
    EXPECT_THROW(stack.CreateMultiAction(&document, L"Undo", L"Redo", true), std::runtime_error);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(stack.GetNumberOfActions(), 0);
    EXPECT_EQ(stack.GetOpenMarkCount(), 0);
    // begin, end of the stack's group; the compound's begin, change, revert, abort.
    EXPECT_EQ(recorder.Types(), (std::vector<int32_t>{0, 1, 0, 4, 4, 2}));
}
