#pragma once
// Progress of long operations on worker threads: each object is one named task with a
// weight, a percentage of its own work, a message and a cancel flag. Tasks link into a tree by
// name: a task announces a subtask's name and weight, and the task started under that name
// becomes its child. The root (the main task) is what the progress display shows; cancelling
// sets the flag of every task of the tree, and each task stops at its next check.

#include "foundation/VxMutex.h"
#include "foundation/tstring.h"

#include <atomic>
#include <map>

class ProgressUpdater
{
public:
    ProgressUpdater();
    // Ends the task, and unlinks it from every task that still refers to it.
    virtual ~ProgressUpdater();
    ProgressUpdater(const ProgressUpdater&) = delete;
    ProgressUpdater& operator=(const ProgressUpdater&) = delete;

    void Start(const tstring& name, double ownWeight, bool isSubTask, bool showAtOnce);
    void AddSubTask(const tstring& name, double weight);
    void UpdateProgress(double percent, bool absolute);
    void SetMessage(const tstring& message);
    void End();

    bool IsCanceled() const { return m_canceled.load(); }
    const tstring& GetName() const { return m_name; }

    static double GetTotalProgress();
    static tstring GetProgressMessage();
    static void CancelAll();

private:
    double GetPercentDone() const;
    void HandleRootReplacement();
    // Under the tree lock: takes this task out of the tree. With countAsDone, the parent counts
    // the task's weight as finished work.
    bool Unlink(bool countAsDone);
    void SetCanceledTree();

    tstring m_name;
    bool m_isSubTask = false;
    ProgressUpdater* m_parent = nullptr;
    std::map<ProgressUpdater*, double> m_children;
    tstring m_message;
    double m_ownWeight = 0.0;
    // Written only by the thread that runs the task, read by the display under the tree lock.
    std::atomic<double> m_ownProgress{-1.0};
    double m_pendingWeight = 0.0;
    double m_doneWeight = 0.0;
    std::atomic<bool> m_canceled{false};

    struct Request
    {
        ProgressUpdater* requester;
        double weight;
    };
    static ProgressUpdater* ms_mainTask;
    static std::map<tstring, Request> ms_requestedSubTasks;
    static std::map<tstring, ProgressUpdater*> ms_parentLessTasks;
    static VxMutex ms_mutex;
};
