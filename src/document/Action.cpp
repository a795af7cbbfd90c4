/*
 * Keeps a linear undo history and folds runs of actions into compound ones. Entries below the
 * stack's index are done, and those from it upward form the redo tail; undo and redo move that
 * index by one. A group starts when a mark is pushed, collects the actions pushed after it, and
 * ends either folded into one MultiAction or popped back down to its mark. The open-mark count
 * follows marks as they enter and leave, because a nonzero count switches undo and redo off.
 * UndoGroupGuard ties a group's start and end to a scope.
 */
#include "document/Action.h"

#include "foundation/Observer.h"
#include "foundation/VxException.h"

#include <cxxabi.h>

#include <exception>

// --- Action -------------------------------------------------------------------------------

Action::Action(tstring undoName, tstring redoName)
    : m_undoName(std::move(undoName)), m_redoName(std::move(redoName))
{}

Action::~Action() = default;

bool Action::IsMark()
{
    return false;
}

tstring Action::GetUndoName()
{
    return m_undoName;
}

tstring Action::GetRedoName()
{
    return m_redoName;
}

void Action::SetUndoName(tstring name)
{
    m_undoName = std::move(name);
}

void Action::SetRedoName(tstring name)
{
    m_redoName = std::move(name);
}

// --- MarkAction ---------------------------------------------------------------------------

MarkAction::MarkAction() : Action(tstring(), tstring()) {}

void MarkAction::Do() {}

void MarkAction::Undo() {}

bool MarkAction::IsMark()
{
    return true;
}

tstring MarkAction::GetName()
{
    return tstring();
}

// --- MultiAction --------------------------------------------------------------------------

MultiAction::MultiAction(Observable* observable)
    : Action(tstring(), tstring()), m_observable(observable)
{}

// The group owns its actions, so a pointer given to AddAction must not be deleted elsewhere.
MultiAction::~MultiAction()
{
    for (Action* action : m_actions)
        delete action;
}

void MultiAction::Notify(int32_t type)
{
    if (!m_observable)
        return;
    UpdateHint hint(this, nullptr, nullptr, 0, static_cast<UpdateHint::UpdateType>(type));
    m_observable->UpdateAllObservers(&hint);
}

void MultiAction::Do()
{
    Notify(UpdateHint::kBeginGroup);
    // Counts only the actions whose Do returned. If the third of three throws, done is 2 and the
    // rollback undoes the second, then the first; the one that threw is not undone, so the
    // rollback relies on it leaving no partial change.
    size_t done = 0;
    try {
        for (; done < m_actions.size(); ++done)
            m_actions[done]->Do();
    } catch (abi::__forced_unwind&) {
        // Thread cancellation unwinds through here as this exception, and glibc ends the process
        // if a handler swallows it. The separate clause passes it on without the rollback or the
        // abort notice.
        throw;
    } catch (...) {
        while (done > 0)
            m_actions[--done]->Undo();
        Notify(UpdateHint::kAbortGroup);
        throw;
    }
    Notify(UpdateHint::kEndGroup);
}

void MultiAction::Undo()
{
    Notify(UpdateHint::kBeginGroup);
    // With three actions, if the newest is undone and the middle one throws, undone is 1 and the
    // recovery loop starts at index 2, redoing just the newest.
    size_t undone = 0;
    try {
        for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it, ++undone)
            (*it)->Undo();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Redo what was undone, oldest first, so the group stays whole.
        for (size_t i = m_actions.size() - undone; i < m_actions.size(); ++i)
            m_actions[i]->Do();
        Notify(UpdateHint::kAbortGroup);
        throw;
    }
    Notify(UpdateHint::kEndGroup);
}

tstring MultiAction::GetUndoName()
{
    tstring own = Action::GetUndoName();
    if (!own.empty())
        return own;
    return m_actions.empty() ? tstring() : m_actions.front()->GetUndoName();
}

tstring MultiAction::GetRedoName()
{
    tstring own = Action::GetRedoName();
    if (!own.empty())
        return own;
    return m_actions.empty() ? tstring() : m_actions.front()->GetRedoName();
}

void MultiAction::AddAction(Action* action)
{
    if (action)
        m_actions.push_back(action);
}

Action* MultiAction::GetLastAction() const
{
    return m_actions.empty() ? nullptr : m_actions.back();
}

// --- ActionStack --------------------------------------------------------------------------

ActionStack::ActionStack() = default;

ActionStack::~ActionStack()
{
    for (Entry& entry : m_actions)
        delete entry.action;
}

// Leaves a null pointer in the entry, so the caller must take the entry out of the vector straight
// away. The mark test has to come before the delete.
void ActionStack::Destroy(Entry& entry)
{
    if (entry.action->IsMark())
        --m_openMarks;
    delete entry.action;
    entry.action = nullptr;
}

void ActionStack::AddAction(Action* action)
{
    if (!action)
        throw ErrorException(L"ActionStack::AddAction", LOGICAL_ERROR);
    // Every mark on the stack opens a group that is still open (undo is off meanwhile), and
    // closing it folds everything above it: so the cap drops only actions below the outermost
    // mark, and an open group may hold the stack above the cap until it closes.
    while (m_index >= kMaxDoneActions && !m_actions.front().action->IsMark()) {
        Destroy(m_actions.front());
        m_actions.erase(m_actions.begin());
        --m_index;
    }
    // A new action makes the undone ones unreachable, so they are destroyed until the index equals
    // the size again. Pushing a mark does this too, so even a group that is later aborted costs
    // the redo tail.
    while (static_cast<int32_t>(m_actions.size()) > m_index) {
        Destroy(m_actions.back());
        m_actions.pop_back();
    }
    m_actions.push_back(Entry{action, m_nextSerial++});
    ++m_index;
    if (action->IsMark())
        ++m_openMarks;
}

// Repeats the top action without moving the index, unlike Redo, which performs the entry just
// above it.
void ActionStack::Do()
{
    if (m_openMarks != 0 || m_index == 0)
        return;
    m_actions[static_cast<size_t>(m_index - 1)].action->Do();
}

void ActionStack::Undo()
{
    if (!CanUndo())
        return;
    m_actions[static_cast<size_t>(m_index - 1)].action->Undo();
    // Moved only after Undo returns, so an action that throws still counts as done.
    --m_index;
}

void ActionStack::Redo()
{
    if (!CanRedo())
        return;
    m_actions[static_cast<size_t>(m_index)].action->Do();
    ++m_index;
}

bool ActionStack::CanUndo() const
{
    return m_openMarks == 0 && m_index != 0;
}

bool ActionStack::CanRedo() const
{
    return m_openMarks == 0 && m_index != static_cast<int32_t>(m_actions.size());
}

Action* ActionStack::GetTopAction() const
{
    return m_index == 0 ? nullptr : m_actions[static_cast<size_t>(m_index - 1)].action;
}

Action* ActionStack::GetNextAction() const
{
    return m_index == static_cast<int32_t>(m_actions.size())
               ? nullptr
               : m_actions[static_cast<size_t>(m_index)].action;
}

// Lowers the mark count itself instead of calling Destroy, since the action must outlive its
// entry.
Action* ActionStack::RemoveTopAction()
{
    if (m_actions.empty() || m_index != static_cast<int32_t>(m_actions.size()))
        return nullptr;
    Action* action = m_actions.back().action;
    m_actions.pop_back();
    --m_index;
    if (action->IsMark())
        --m_openMarks;
    return action;
}

// Serials are not reused: after actions 1, 2 and 3, one undo gives position 2, and a new action
// then gets 4, so the position cannot be mistaken for the discarded 3.
uint64_t ActionStack::GetUndoPosition() const
{
    return m_index == 0 ? 0 : m_actions[static_cast<size_t>(m_index - 1)].serial;
}

void ActionStack::AddMarkAction(Observable* observable)
{
    AddAction(new MarkAction());
    if (observable) {
        UpdateHint hint(this, nullptr, nullptr, 0, UpdateHint::kBeginGroup);
        observable->UpdateAllObservers(&hint);
    }
}

// From A, mark, B, C the loop takes C and B, deletes the mark, and adds them in reverse, so the
// compound holds B, C and the stack ends as A, compound.
void ActionStack::CreateMultiAction(Observable* observable, const tstring& undoName,
                                    const tstring& redoName, bool perform)
{
    // Undo and redo are off inside a group, so an open mark always lies below the index
    // with nothing undone above it.
    if (m_openMarks == 0 || m_index != static_cast<int32_t>(m_actions.size()))
        throw ErrorException(L"ActionStack::CreateMultiAction", LOGICAL_ERROR);
    MultiAction* multi = new MultiAction(observable);
    multi->SetUndoName(undoName);
    multi->SetRedoName(redoName);
    std::vector<Action*> taken;
    for (;;) {
        Action* action = RemoveTopAction();
        if (action->IsMark()) {
            delete action;
            break;
        }
        taken.push_back(action);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        multi->AddAction(*it);
    if (observable) {
        UpdateHint hint(this, nullptr, nullptr, 0, UpdateHint::kEndGroup);
        try {
            observable->UpdateAllObservers(&hint);
        } catch (...) {
            // The group is already folded; keep it rather than lose its actions.
            if (multi->GetLastAction())
                AddAction(multi);
            else
                delete multi;
            throw;
        }
    }
    // An empty group leaves no entry behind, though its end-group notice has already gone out.
    if (!multi->GetLastAction()) {
        delete multi;
        return;
    }
    AddAction(multi);
    // An inner group is not performed here even when asked: it becomes one action of the enclosing
    // group, which would otherwise perform it a second time.
    if (!perform || m_openMarks != 0)
        return;
    try {
        multi->Do();
    } catch (...) {
        // Do rolled its own changes back; a done entry for them would undo what never
        // happened.
        delete RemoveTopAction();
        throw;
    }
}

void ActionStack::AbortGroup(Observable* observable, bool undoActions)
{
    if (m_openMarks == 0 || m_index != static_cast<int32_t>(m_actions.size()))
        throw ErrorException(L"ActionStack::AbortGroup", LOGICAL_ERROR);
    std::exception_ptr failure;
    for (;;) {
        Action* action = RemoveTopAction();
        if (action->IsMark()) {
            delete action;
            break;
        }
        // After the first failed Undo the older actions are only destroyed, because they would be
        // undone from a state they do not expect. The loop still runs down to the mark so that the
        // group closes.
        if (undoActions && !failure) {
            try {
                action->Undo();
            } catch (abi::__forced_unwind&) {
                // The action has already left the stack, so nothing else would free it.
                delete action;
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        delete action;
    }
    if (observable) {
        UpdateHint hint(this, nullptr, nullptr, 0, UpdateHint::kAbortGroup);
        observable->UpdateAllObservers(&hint);
    }
    // Held back until the mark is gone and observers have had the abort notice.
    if (failure)
        std::rethrow_exception(failure);
}

// --- UndoGroupGuard -----------------------------------------------------------------------

UndoGroupGuard::UndoGroupGuard(ActionStack& stack, Observable* observable, bool appliedByOpener)
    : m_stack(stack), m_observable(observable), m_appliedByOpener(appliedByOpener)
{
    m_stack.AddMarkAction(m_observable);
}

// Destructors are noexcept by default, which would turn a forced unwind leaving Abort into
// termination.
UndoGroupGuard::~UndoGroupGuard() noexcept(false)
{
    if (!m_open)
        return;
    try {
        Abort();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Already leaving by an exception or a cancel, which is what reaches the user; the
        // group is closed either way.
    }
}

void UndoGroupGuard::Commit(const tstring& undoName, const tstring& redoName, bool perform)
{
    // Cleared before the call because the mark is already gone when an observer or action throws
    // from it; an abort by the destructor would then hit the enclosing group.
    m_open = false;
    m_stack.CreateMultiAction(m_observable, undoName, redoName, perform);
}

void UndoGroupGuard::Abort()
{
    if (!m_open)
        return;
    m_open = false;
    m_stack.AbortGroup(m_observable, m_appliedByOpener);
}
