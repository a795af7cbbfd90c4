#pragma once

// The undo framework: actions that can be done and undone, marks that open a group, compound
// actions that close one, and the stack of one document.

#include "foundation/tstring.h"

#include <cstdint>
#include <vector>

class Observable;

class Action
{
public:
    Action(tstring undoName, tstring redoName);
    virtual ~Action();
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    virtual void Do() = 0;
    virtual void Undo() = 0;
    virtual bool IsMark();
    virtual tstring GetUndoName();
    virtual tstring GetRedoName();
    virtual void SetUndoName(tstring name);
    virtual void SetRedoName(tstring name);

private:
    tstring m_undoName;
    tstring m_redoName;
};

// Opens a group on the stack; does nothing itself.
class MarkAction : public Action
{
public:
    MarkAction();
    void Do() override;
    void Undo() override;
    bool IsMark() override;
    virtual tstring GetName();
};

// The actions of one group, done oldest first and undone newest first, framed by begin- and
// end-group notices so that aggregating observers deliver their changes together.
class MultiAction : public Action
{
public:
    explicit MultiAction(Observable* observable);
    ~MultiAction() override;

    // A failure part-way undoes what was done, newest first, and closes the notices with an
    // abort-group notice before the failure goes on.
    void Do() override;
    void Undo() override;
    // Its own names, else those of its oldest action.
    tstring GetUndoName() override;
    tstring GetRedoName() override;

    void AddAction(Action* action);
    Action* GetLastAction() const;
    const std::vector<Action*>& GetActions() const { return m_actions; }

private:
    void Notify(int32_t type);

    Observable* m_observable;
    std::vector<Action*> m_actions;
};

class ActionStack
{
public:
    static constexpr int32_t kMaxDoneActions = 1000;

    ActionStack();
    virtual ~ActionStack();
    ActionStack(const ActionStack&) = delete;
    ActionStack& operator=(const ActionStack&) = delete;

    // Takes ownership; drops the redo tail, and at the cap the oldest action below every open
    // group (an open group is never cut, so it may hold the stack above the cap meanwhile).
    void AddAction(Action* action);
    // Performs the newest done action unless a group is open.
    void Do();
    // While a group is open these do nothing and CanUndo and CanRedo are false: moving over
    // an action without reverting it would leave the stack and the document apart.
    void Undo();
    void Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    Action* GetTopAction() const;
    Action* GetNextAction() const;
    // The newest action, handed to the caller with its ownership; null when there is none or
    // a redo tail exists.
    Action* RemoveTopAction();

    // Opens a group and sends a begin-group notice.
    void AddMarkAction(Observable* observable);
    // Closes the innermost group into one compound action (LOGICAL_ERROR when none is open);
    // performs it when asked and this was the outermost group.
    void CreateMultiAction(Observable* observable, const tstring& undoName, const tstring& redoName,
                           bool perform);
    // Ends the innermost group without keeping it: its actions are undone newest first when
    // the opener applied them, else only destroyed; then the mark goes and an abort-group
    // notice is sent. LOGICAL_ERROR when no group is open.
    void AbortGroup(Observable* observable, bool undoActions);

    int32_t GetOpenMarkCount() const { return m_openMarks; }
    int32_t GetIndex() const { return m_index; }
    int32_t GetNumberOfActions() const { return static_cast<int32_t>(m_actions.size()); }
    // The serial number of the newest done action (0 when none): a position that neither the
    // cap nor the redo tail shifts, for comparing with the position at the last save.
    uint64_t GetUndoPosition() const;

private:
    struct Entry
    {
        Action* action;
        uint64_t serial;
    };
    void Destroy(Entry& entry);

    int32_t m_index = 0;
    std::vector<Entry> m_actions;
    int32_t m_openMarks = 0;
    uint64_t m_nextSerial = 1;
};

// Opens a group for the life of a scope. Commit closes it into a compound action; leaving
// the scope any other way (an exception, a cancel) aborts it, so no group stays open.
class UndoGroupGuard
{
public:
    // appliedByOpener: the opener performs each action itself as it pushes it, so an abort
    // must revert them.
    UndoGroupGuard(ActionStack& stack, Observable* observable, bool appliedByOpener);
    // Rethrows only a thread's forced unwind.
    ~UndoGroupGuard() noexcept(false);
    UndoGroupGuard(const UndoGroupGuard&) = delete;
    UndoGroupGuard& operator=(const UndoGroupGuard&) = delete;

    void Commit(const tstring& undoName, const tstring& redoName, bool perform);
    void Abort();

private:
    ActionStack& m_stack;
    Observable* m_observable;
    bool m_appliedByOpener;
    bool m_open = true;
};
