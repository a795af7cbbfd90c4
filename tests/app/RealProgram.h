#pragma once
// The real program run as a child process of a test, with the environment given on top of
// the test's own, and the log it writes.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace apptest {

// Runs the real program with the environment given on top of ours.
class Program
{
public:
    // With output given, the program's standard output and error are appended to that file.
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::filesystem::path& cwd, const std::filesystem::path& output = {})
    {
        // A variable given replaces ours of the same name: the C library reads the first of
        // two, which would be ours.
        auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string name = nameOf(*e);
            if (std::none_of(env.begin(), env.end(),
                             [&](const std::string& extra) { return nameOf(extra) == name; }))
                envStrings.emplace_back(*e);
        }
        for (const std::string& extra : env)
            envStrings.push_back(extra);
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : envStrings)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (m_pid > 0 && !m_done) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The exit status, or -1 when it did not end in time.
    int Wait(double seconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    bool m_done = false;
};

inline std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool WaitForText(const std::filesystem::path& file, const std::string& text, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadAll(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The program beside the test executable, and a private home for it: HOME and the XDG
// folders under a fresh folder of its own (with a "work" folder to start in), the event log
// the program writes there, offscreen windows and no leak report at exit. The folder is
// removed with it.
struct ProgramHome
{
    explicit ProgramHome(const std::string& tag)
        : program(std::filesystem::canonical("/proc/self/exe").parent_path() /
                  "lenticular-composer"),
          root(std::filesystem::temp_directory_path() /
               ("vxapp-" + tag + "-" + std::to_string(getpid()))),
          log(root / "events.log")
    {
        namespace fs = std::filesystem;
        fs::remove_all(root);
        for (const char* sub : {"config", "data", "cache", "runtime", "work"})
            fs::create_directories(root / sub);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        env = {"HOME=" + root.string(),
               "XDG_CONFIG_HOME=" + (root / "config").string(),
               "XDG_DATA_HOME=" + (root / "data").string(),
               "XDG_CACHE_HOME=" + (root / "cache").string(),
               "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
               "VX_EVENT_LOG=" + log.string(),
               "QT_QPA_PLATFORM=offscreen",
               "ASAN_OPTIONS=detect_leaks=0"};
    }
    // The folder goes with the home, after the programs started in it (made later) have gone.
    ~ProgramHome()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;
    std::filesystem::path program;
    std::filesystem::path root;
    std::filesystem::path log;
    std::vector<std::string> env;
};

} // namespace apptest
