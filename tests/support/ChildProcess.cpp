/*
 * Starts a program with posix_spawnp, polls for its exit with waitpid and stops it by signal,
 * first the program alone and then its whole process group. A positive pid_ means a child not yet
 * reaped: Start sets it, and Wait clears it and stores the exit code. Stop and the destructor reap
 * through Wait, and Run chains Start, Wait and, at the limit, Stop.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace velmoro::test {

namespace {

// This process's environment with `overrides` put in.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!overrides.contains(text.substr(0, text.find('='))))
            merged.push_back(text);
    }
    for (const auto& [key, value] : overrides)
        merged.push_back(key + "=" + value);
    return merged;
}

// The pointers borrow the strings' own buffers, so `texts` must stay alive and unchanged until the
// spawn call returns. The closing null marks the end of the list, as argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void OpenOutput(posix_spawn_file_actions_t& actions, int fd, const std::filesystem::path& file)
{
    if (file.empty())
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (running())
        Stop(SIGKILL, std::chrono::seconds(5));
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Options& options)
{
    // A second start would overwrite the pid of a child still to be reaped, and an empty argv
    // would leave a null as the program's name.
    if (running() || argv.empty())
        return false;
    std::vector<std::string> args = argv;
    std::vector<char*> argPointers = Pointers(args);
    std::vector<std::string> env = MergedEnvironment(options.env);
    std::vector<char*> envPointers = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, options.in.empty() ? "/dev/null" : options.in.c_str(), O_RDONLY, 0);
    OpenOutput(actions, 1, options.out);
    OpenOutput(actions, 2, options.err);
    // The program leads a process group of its own, so that stopping it also stops what it
    // started (a session bus and the server on it, a display and the app on it).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is why Stop can signal the
    // group as -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, argPointers[0], &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    pid_ = pid;
    exitCode_.reset();
    return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit)
{
    if (!running())
        return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || done < 0) {
            pid_ = -1;
            // An exit with 3 gives 3, a death by SIGKILL (9) gives 137, and a failed waitpid gives
            // -1.
            exitCode_ = done < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // Checked after waitpid, so a limit of 0 still looks once and returns without sleeping.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ChildProcess::Stop(int signal, std::chrono::milliseconds limit)
{
    if (!running())
        return -1;
    // Kept because Wait sets pid_ to -1 once the child is reaped, and the group is signalled after
    // that.
    const pid_t group = pid_;
    ::kill(pid_, signal);
    std::optional<int> code = Wait(limit);
    if (!code) {
        ::kill(-group, SIGKILL);
        // Reaps the killed child; its code, 137, goes to exitCode_ alone, so this call still
        // returns -1.
        Wait(std::chrono::seconds(5));
    }
    // What the program started and left behind goes with it.
    ::kill(-group, SIGKILL);
    return code.value_or(-1);
}

int ChildProcess::Run(const std::vector<std::string>& argv, const Options& options, std::chrono::milliseconds limit)
{
    ChildProcess child;
    if (!child.Start(argv, options))
        return -1;
    if (std::optional<int> code = child.Wait(limit))
        return *code;
    child.Stop(SIGKILL, std::chrono::seconds(5));
    return -1;
}

} // namespace velmoro::test
