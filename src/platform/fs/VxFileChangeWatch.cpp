/*
 * Waits in poll on two descriptors, an inotify queue for the folders and an eventfd for stopping.
 * The constructor ties each file to its folder's watch and its base name; Wait matches events
 * against those pairs and reports positions in the original list. Stop may come from another
 * thread, but Wait must have returned before the object is destroyed, as the destructor closes
 * both descriptors.
 */
#include "platform/fs/VxFileChangeWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace VxFs {

namespace {

constexpr uint32_t kSaveEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

} // namespace

FileChangeWatch::FileChangeWatch(const std::vector<std::string>& files)
{
    // Non-blocking, so a read that finds nothing returns to poll, where a stop can still be
    // noticed.
    m_queue = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_queue < 0 || m_stop < 0)
        return;
    m_watching = true;
    for (const std::string& path : files) {
        Entry entry;
        size_t slash = path.rfind('/');
        if (!path.empty() && path[0] == '/' && slash != std::string::npos &&
            slash + 1 < path.size()) {
            std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
            entry.name = path.substr(slash + 1);
            // One folder holding several files gives the same watch each time.
            entry.watch = inotify_add_watch(m_queue, folder.c_str(), kSaveEvents | IN_ONLYDIR);
        }
        // Added even for an unusable path, with watch -1, so that indexes keep matching the
        // caller's list.
        m_files.push_back(std::move(entry));
    }
}

FileChangeWatch::~FileChangeWatch()
{
    if (m_queue >= 0)
        close(m_queue);
    if (m_stop >= 0)
        close(m_stop);
}

bool FileChangeWatch::IsWatching() const
{
    return m_watching;
}

// Wait never reads the counter, so it stays readable and the stop is permanent.
void FileChangeWatch::Stop()
{
    if (m_stop < 0)
        return;
    uint64_t one = 1;
    ssize_t written = write(m_stop, &one, sizeof one);
    (void)written; // the counter only saturates; the reader wakes either way
}

bool FileChangeWatch::Wait(std::vector<size_t>& changed)
{
    if (!m_watching)
        return false;
    // Aligned for the event cast below, with room for at least one event with the longest name;
    // inotify refuses a smaller buffer.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    // Entries the caller already had are left alone and do not count as duplicates.
    const size_t firstNew = changed.size();
    for (;;) {
        pollfd fds[2] = {{m_stop, POLLIN, 0}, {m_queue, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[0].revents != 0)
            return false;
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;

        ssize_t length = read(m_queue, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Advanced before the checks, so each continue below moves on to the next event.
            offset += sizeof(inotify_event) + event->len;
            auto mark = [&](size_t index) {
                if (std::find(changed.begin() + firstNew, changed.end(), index) == changed.end())
                    changed.push_back(index);
            };
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: any of the files may have been saved.
                for (size_t i = 0; i < m_files.size(); ++i)
                    if (m_files[i].watch >= 0)
                        mark(i);
                continue;
            }
            if (!(event->mask & kSaveEvents) || event->len == 0)
                continue;
            const char* name = event->name;
            for (size_t i = 0; i < m_files.size(); ++i)
                if (m_files[i].watch == event->wd && m_files[i].name == name)
                    mark(i);
        }
        // Events about other files in the folders lead back to poll.
        if (changed.size() > firstNew)
            return true;
    }
}

} // namespace VxFs
