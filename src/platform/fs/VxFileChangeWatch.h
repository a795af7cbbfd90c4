#pragma once

// Tells when files were saved: a write of the file completed (closed after writing), or
// another file was renamed onto its name, as editors do that save beside the file and then
// replace it. The folders that hold the files are watched, not the files themselves, so a
// replaced file is still seen, and a watched file that does not exist yet is seen once it
// appears.

#include <string>
#include <vector>

namespace VxFs {

class FileChangeWatch
{
public:
    // `files` are absolute UTF-8 paths; their positions are the indexes that Wait reports.
    explicit FileChangeWatch(const std::vector<std::string>& files);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    // False when the system refused the watch; nothing is reported then.
    bool IsWatching() const;

    // Blocks until watched files change or Stop is called. Appends the index of every file
    // seen changed (each once per call). False once stopped, or when the watch failed.
    bool Wait(std::vector<size_t>& changed);

    // Ends a Wait in progress and every later one; callable from any thread.
    void Stop();

private:
    struct Entry
    {
        int watch = -1;
        std::string name;
    };

    int m_queue = -1;
    int m_stop = -1;
    bool m_watching = false;
    std::vector<Entry> m_files;
};

} // namespace VxFs
