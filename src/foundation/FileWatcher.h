#pragma once
// Tells the main thread when files handed to an external editor have been saved. A watch
// thread waits for the files' folders to report a completed write of a file or a file
// renamed onto its name, and sends the file's index to the main thread, at most once a
// second per file. The main thread waits one more second (the editor may still be writing),
// on a timer, and then calls FileChanged with the file. Nothing here blocks the main thread.

#include "foundation/FileList.h"
#include "foundation/FileLocation.h"
#include "foundation/MacTimerHandler.h"
#include "foundation/VxThread.h"

#include <memory>
#include <vector>

namespace VxFs {
class FileChangeWatch;
}

class FileChangedBaseFunctor
{
public:
    virtual ~FileChangedBaseFunctor() = default;
    virtual bool operator()(FileLocation& file) = 0;
};

template <class T>
class FileChangedMethodFunctor : public FileChangedBaseFunctor
{
public:
    using Method = bool (T::*)(FileLocation&);
    FileChangedMethodFunctor(T* object, Method method) : m_object(object), m_method(method) {}
    bool operator()(FileLocation& file) override { return (m_object->*m_method)(file); }

private:
    T* m_object;
    Method m_method;
};

class FileWatcher
{
public:
    // Made and destroyed on the main thread; watching begins here.
    explicit FileWatcher(const FileList& files);
    virtual ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // On the main thread; the answer is not used.
    virtual bool FileChanged(FileLocation& file) = 0;

    const FileList& GetFiles() const { return m_files; }
    size_t GetThreadCount() const { return m_threads.size(); }

protected:
    void StartWatchingFiles(const FileList& files);
    int32_t WatchFilesThread(VxThread* thread, void* argument);
    // Ends the watch thread and drops every pending report. Derived destructors call it
    // first: no report may reach a watcher that is partly destroyed.
    void StopWatching();

private:
    struct Mailbox;
    class DelayCallback;
    void ReportedByThread(size_t index);
    void DelayElapsed(size_t index);

    FileList m_files;
    std::unique_ptr<VxFs::FileChangeWatch> m_queue;
    std::vector<std::unique_ptr<VxThread>> m_threads;
    // Shared with reports on their way to the main thread; emptied when watching stops.
    std::shared_ptr<Mailbox> m_mailbox;
    std::vector<std::unique_ptr<MacTimerHandler>> m_delays;
    std::vector<bool> m_pending;
};

class FunctorFileWatcher : public FileWatcher
{
public:
    // Takes ownership of the callback, which may be null.
    FunctorFileWatcher(const FileList& files, FileChangedBaseFunctor* callback);
    ~FunctorFileWatcher() override;

    bool FileChanged(FileLocation& file) override;

private:
    std::unique_ptr<FileChangedBaseFunctor> m_callback;
};
