/*
 * Turns file changes seen by a background thread into FileChanged calls on the main thread. The
 * thread blocks on the change watch and posts file indexes through a shared mailbox; the main
 * thread then holds each one back with that file's own timer. One index selects the same file in
 * the list, the watched paths, the timers and the pending flags, so these must keep the same
 * order.
 */
#include "foundation/FileWatcher.h"

#include "platform/events/VxEvents.h"
#include "platform/fs/VxFileChangeWatch.h"

#include <chrono>

// Held jointly by the watcher and its queued reports, so a report that runs after the watcher is
// gone reads a null pointer, not a destroyed object.
struct FileWatcher::Mailbox
{
    FileWatcher* watcher = nullptr; // main thread only
};

class FileWatcher::DelayCallback : public HandleTimerBaseFunctor
{
public:
    DelayCallback(FileWatcher& watcher, size_t index) : m_watcher(watcher), m_index(index) {}
    void operator()(MacTimerHandler*) override { m_watcher.DelayElapsed(m_index); }

private:
    FileWatcher& m_watcher;
    size_t m_index;
};

FileWatcher::FileWatcher(const FileList& files)
    : m_files(files), m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->watcher = this;
    StartWatchingFiles(m_files);
}

FileWatcher::~FileWatcher()
{
    StopWatching();
}

void FileWatcher::StartWatchingFiles(const FileList& files)
{
    if (files.GetNumOfFiles() == 0 || !m_threads.empty())
        return;
    std::vector<std::string> paths;
    for (size_t i = 0; i < files.GetNumOfFiles(); ++i) {
        paths.push_back(files.GetNthFile(i).GetPosixPath());
        m_delays.push_back(std::make_unique<MacTimerHandler>(new DelayCallback(*this, i)));
    }
    m_pending.assign(paths.size(), false);
    m_queue = std::make_unique<VxFs::FileChangeWatch>(paths);
    if (!m_queue->IsWatching())
        return; // nothing can be watched; the watcher stays idle
    auto thread = std::make_unique<FunctorVxThread>(
        new ThreadEntryMethodFunctor<FileWatcher>(this, &FileWatcher::WatchFilesThread), nullptr,
        nullptr, false);
    thread->Start();
    m_threads.push_back(std::move(thread));
}

int32_t FileWatcher::WatchFilesThread(VxThread*, void*)
{
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<Mailbox> mailbox = m_mailbox;
    // The earliest possible time lets the first change of a file through. After a report at 10.0
    // s, a change at 10.4 s is dropped and one at 11.0 s is reported.
    std::vector<Clock::time_point> quietUntil(m_files.GetNumOfFiles(), Clock::time_point::min());
    std::vector<size_t> changed;
    while (m_queue->Wait(changed)) {
        const Clock::time_point now = Clock::now();
        for (size_t index : changed) {
            // A save is often several writes; one report a second is enough, the main
            // thread's own delay covers the rest.
            if (index >= quietUntil.size() || now < quietUntil[index])
                continue;
            quietUntil[index] = now + std::chrono::seconds(1);
            VxEvents::RunOnMainThread([mailbox, index]() {
                if (mailbox->watcher)
                    mailbox->watcher->ReportedByThread(index);
            });
        }
        changed.clear();
    }
    return 0;
}

void FileWatcher::ReportedByThread(size_t index)
{
    // A report during a running delay is absorbed without restarting the timer.
    if (index >= m_pending.size() || m_pending[index])
        return;
    m_pending[index] = true;
    m_delays[index]->InstallTimer(1.0, 0);
}

void FileWatcher::DelayElapsed(size_t index)
{
    // Cleared before FileChanged runs, so a later report can start a new delay.
    m_pending[index] = false;
    m_delays[index]->RemoveTimer();
    FileLocation file = m_files.GetNthFile(index);
    FileChanged(file);
}

void FileWatcher::StopWatching()
{
    // The queue is freed only after the join, because the thread reads it until Wait returns
    // false. A second call, as from the base destructor, finds nothing left to end.
    m_mailbox->watcher = nullptr;
    if (m_queue)
        m_queue->Stop();
    for (auto& thread : m_threads)
        thread->WaitForEnd();
    m_threads.clear();
    m_delays.clear();
    m_queue.reset();
}

FunctorFileWatcher::FunctorFileWatcher(const FileList& files, FileChangedBaseFunctor* callback)
    : FileWatcher(files), m_callback(callback)
{}

FunctorFileWatcher::~FunctorFileWatcher()
{
    StopWatching();
}

bool FunctorFileWatcher::FileChanged(FileLocation& file)
{
    return m_callback ? (*m_callback)(file) : false;
}
