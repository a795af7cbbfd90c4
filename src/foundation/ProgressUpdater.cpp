/*
 * Keeps a tree of named, weighted tasks and tells the current ProgressDisplay when to start,
 * refresh or end. Parent and child meet by name: whichever comes first, the AddSubTask request or
 * the child's Start, waits in a static map for the other. A subtask's weight moves from pending to
 * child to done as it is requested, started and ended, so the parent's total weight stays the
 * same. The links, the maps and the main task pointer change under ms_mutex.
 */
#include "foundation/ProgressUpdater.h"

#include "foundation/ProgressDisplay.h"

#include <cmath>
#include <cstdint>

ProgressUpdater* ProgressUpdater::ms_mainTask = nullptr;
std::map<tstring, ProgressUpdater::Request> ProgressUpdater::ms_requestedSubTasks;
std::map<tstring, ProgressUpdater*> ProgressUpdater::ms_parentLessTasks;
VxMutex ProgressUpdater::ms_mutex;

namespace {

// Progress in hundredths of a percent, truncated toward zero: the display hears of changes
// in these steps.
int64_t Hundredths(double percent)
{
    // NaN and huge values are caught first because casting them to int64_t is undefined.
    if (std::isnan(percent))
        return 0;
    double v = percent * 100.0;
    if (v > 1e15)
        return int64_t(1e15);
    if (v < -1e15)
        return int64_t(-1e15);
    return static_cast<int64_t>(v);
}

// The returned copy keeps the display alive while the caller uses it.
std::shared_ptr<ProgressDisplay> CurrentDisplay()
{
    return ProgressDisplay::ms_curDisplay;
}

} // namespace

ProgressUpdater::ProgressUpdater() : m_message(L"Working . . .") {}

ProgressUpdater::~ProgressUpdater()
{
    End();
    // A task that was never started may still have requested subtasks or adopted children;
    // none of them may keep pointing at it.
    VxMutexLocker lock(ms_mutex);
    Unlink(false);
}

void ProgressUpdater::Start(const tstring& name, double ownWeight, bool isSubTask, bool showAtOnce)
{
    // A task that is still running is ended first, which credits its weight to its old parent.
    if (!m_name.empty())
        End();
    m_ownWeight = ownWeight;
    m_ownProgress = 0.0;
    m_canceled = false;
    m_name = name;
    m_isSubTask = isSubTask;

    bool becameMain = false;
    {
        VxMutexLocker lock(ms_mutex);
        auto request = ms_requestedSubTasks.find(name);
        if (request != ms_requestedSubTasks.end()) {
            // The request becomes a real link: its weight leaves the parent's pending sum and
            // enters m_children. A task that requested its own name only drops the pending weight,
            // as it cannot be its own child.
            ProgressUpdater* parent = request->second.requester;
            if (parent && parent != this) {
                parent->m_children[this] = request->second.weight;
                parent->m_pendingWeight -= request->second.weight;
                m_parent = parent;
            } else if (parent == this) {
                m_pendingWeight -= request->second.weight;
            }
            ms_requestedSubTasks.erase(request);
        }
        if (!m_parent)
            ms_parentLessTasks[name] = this;
        if (!isSubTask && !ms_mainTask) {
            ms_mainTask = this;
            becameMain = true;
        } else {
            HandleRootReplacement();
        }
    }
    // The lock is released by now, so StartDisplay can ask for the progress or message, which take
    // ms_mutex.
    if (becameMain)
        if (auto display = CurrentDisplay())
            display->StartDisplay(true, showAtOnce);
}

void ProgressUpdater::AddSubTask(const tstring& name, double weight)
{
    VxMutexLocker lock(ms_mutex);
    auto orphan = ms_parentLessTasks.find(name);
    if (orphan != ms_parentLessTasks.end()) {
        ProgressUpdater* child = orphan->second;
        // Adopting a task that is this one or stands above it would close a loop, and
        // GetPercentDone would recurse without end. Such a name is stored as a request instead.
        bool makesCycle = false;
        for (ProgressUpdater* p = this; p; p = p->m_parent)
            makesCycle = makesCycle || p == child;
        if (!makesCycle) {
            ms_parentLessTasks.erase(orphan);
            m_children[child] = weight;
            child->m_parent = this;
            // A parent that is not started yet skips this; its own Start checks again.
            if (!m_name.empty())
                HandleRootReplacement();
            return;
        }
    }
    // The first request for a name wins; a second one adds no weight.
    if (ms_requestedSubTasks.count(name) != 0)
        return;
    ms_requestedSubTasks[name] = Request{this, weight};
    // Counted before the subtask starts: own weight 1 at 100 percent with 3 pending gives 25
    // percent, not 100.
    m_pendingWeight += weight;
}

void ProgressUpdater::HandleRootReplacement()
{
    // Only a main task that is now a direct child of this one needs handling. Callers hold
    // ms_mutex.
    if (!ms_mainTask || ms_mainTask->m_parent != this)
        return;
    ProgressUpdater* root = this;
    while (root->m_parent)
        root = root->m_parent;
    if (root->m_isSubTask)
        ms_mainTask = nullptr;
    if (auto display = CurrentDisplay())
        display->EndDisplay();
    else
        ms_mainTask = root;
}

void ProgressUpdater::UpdateProgress(double percent, bool absolute)
{
    double current = m_ownProgress.load();
    double updated = absolute ? percent : current + percent;
    m_ownProgress = updated;
    // A step from 12.341 to 12.349 is stored but not reported, as both truncate to 1234.
    if (Hundredths(updated) == Hundredths(current))
        return;
    if (updated > 100.0)
        m_ownProgress = 100.0;
    else if (updated < 0.0 || std::isnan(updated))
        m_ownProgress = 0.0;
    if (auto display = CurrentDisplay())
        display->UpdateDisplay();
}

void ProgressUpdater::SetMessage(const tstring& message)
{
    {
        VxMutexLocker lock(ms_mutex);
        m_message = message;
    }
    // Called outside the lock, so the display can read the new message at once.
    if (auto display = CurrentDisplay())
        display->UpdateDisplay();
}

void ProgressUpdater::End()
{
    if (m_name.empty())
        return;
    {
        VxMutexLocker lock(ms_mutex);
        if (Unlink(true))
            if (auto display = CurrentDisplay())
                display->EndDisplay();
        // Unlink has dropped the requests and children behind these weights, so the next run
        // starts from zero.
        m_pendingWeight = 0.0;
        m_doneWeight = 0.0;
    }
    // An empty name marks a task as not running, which makes a second End do nothing.
    m_name.clear();
    m_ownProgress = -1.0;
}

bool ProgressUpdater::Unlink(bool countAsDone)
{
    // A request left behind would make a later Start of that name follow a pointer to this task.
    // Callers hold ms_mutex.
    for (auto it = ms_requestedSubTasks.begin(); it != ms_requestedSubTasks.end();)
        it = (it->second.requester == this) ? ms_requestedSubTasks.erase(it) : std::next(it);

    if (m_parent) {
        auto entry = m_parent->m_children.find(this);
        if (entry != m_parent->m_children.end()) {
            // The whole weight is credited, whatever progress the task had reached.
            if (countAsDone)
                m_parent->m_doneWeight += entry->second;
            m_parent->m_children.erase(entry);
        }
        m_parent = nullptr;
    }
    for (auto it = ms_parentLessTasks.begin(); it != ms_parentLessTasks.end();)
        it = (it->second == this) ? ms_parentLessTasks.erase(it) : std::next(it);

    // Orphans stay findable by name, so a later AddSubTask of that name adopts them.
    for (auto& [child, weight] : m_children) {
        child->m_parent = nullptr;
        if (!child->m_name.empty())
            ms_parentLessTasks[child->m_name] = child;
    }
    m_children.clear();

    bool wasMain = ms_mainTask == this;
    if (wasMain)
        ms_mainTask = nullptr;
    return wasMain;
}

double ProgressUpdater::GetPercentDone() const
{
    double weighted = 0.0;
    double childWeights = 0.0;
    for (const auto& [child, weight] : m_children) {
        weighted += child->GetPercentDone() * weight;
        childWeights += weight;
    }
    // Own weight 1 at 50 percent and a child of weight 3 at 100 percent give (300 + 50) / 4 =
    // 87.5. When the child ends, its 3 moves to m_doneWeight and the result is still 87.5.
    double numerator = 100.0 * m_doneWeight + weighted + m_ownWeight * m_ownProgress.load();
    double denominator = childWeights + m_doneWeight + m_ownWeight + m_pendingWeight;
    // With no weight at all the result is 0 rather than a division by zero.
    return denominator < 1e-10 ? 0.0 : numerator / denominator;
}

double ProgressUpdater::GetTotalProgress()
{
    VxMutexLocker lock(ms_mutex);
    return ms_mainTask ? ms_mainTask->GetPercentDone() : 0.0;
}

tstring ProgressUpdater::GetProgressMessage()
{
    VxMutexLocker lock(ms_mutex);
    return ms_mainTask ? ms_mainTask->m_message : tstring(L" ");
}

void ProgressUpdater::SetCanceledTree()
{
    // A task is cancelled before its children, so that a worker that sees its own task
    // cancelled also finds every task above it cancelled.
    m_canceled = true;
    for (auto& [child, weight] : m_children)
        child->SetCanceledTree();
}

void ProgressUpdater::CancelAll()
{
    // Held for the whole walk, so no child can be linked or unlinked during the recursion.
    VxMutexLocker lock(ms_mutex);
    if (ms_mainTask)
        ms_mainTask->SetCanceledTree();
}
