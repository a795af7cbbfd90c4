#include "platform/fs/VxProgramStart.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VxFs {

namespace {

bool ReadAll(int fd, void* data, size_t size, size_t* got)
{
    *got = 0;
    while (*got < size) {
        const ssize_t n = read(fd, static_cast<char*>(data) + *got, size - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        *got += size_t(n);
    }
    return true;
}

} // namespace

bool StartProgram(const std::vector<std::string>& argv, std::string* error)
{
    if (argv.empty() || argv[0].empty()) {
        *error = "no program to start";
        return false;
    }
    // Built before forking: the child of a threaded process may only call async-signal-safe
    // functions.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The grandchild writes errno into the pipe when exec fails; a successful exec closes
    // the pipe unwritten (close-on-exec), so an empty read means the program runs.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        const int saved = errno;
        close(pipeFds[0]);
        close(pipeFds[1]);
        *error = strerror(saved);
        return false;
    }
    if (child == 0) {
        // The intermediate child leaves at once, so the program is adopted by init and this
        // process has no child of its own to reap later.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                const int code = errno;
                (void)!write(pipeFds[1], &code, sizeof code);
            }
            _exit(0);
        }
        close(pipeFds[0]);
        execvp(args[0], args.data());
        const int code = errno;
        (void)!write(pipeFds[1], &code, sizeof code);
        _exit(127);
    }
    close(pipeFds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int code = 0;
    size_t got = 0;
    ReadAll(pipeFds[0], &code, sizeof code, &got);
    close(pipeFds[0]);
    if (got == sizeof code) {
        *error = argv[0] + ": " + strerror(code);
        return false;
    }
    return true;
}

} // namespace VxFs
