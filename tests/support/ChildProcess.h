#pragma once

// A program started by a test or a benchmark: its standard input empty or read from a file, its
// output in files (or discarded), and every wait for it bounded. A process still running when
// this goes away is killed, and so is what it started (it leads a process group of its own).

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velmoro::test {

class ChildProcess {
public:
    struct Options {
        // Added to this process's environment, in place of variables of the same name.
        std::map<std::string, std::string> env;
        // Where standard output and standard error go; empty: nowhere.
        std::filesystem::path out;
        std::filesystem::path err;
        // What standard input reads; empty: nothing.
        std::filesystem::path in;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up on PATH when it has no slash) with the rest as its arguments.
    // False when it could not be started, or when this one still runs.
    bool Start(const std::vector<std::string>& argv, const Options& options = {});
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits at most `limit` for the exit: the exit code (128 + the signal for a killed one), or
    // nothing while it still runs.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    // Sends `signal` and waits at most `limit`, then kills it; what it started and left behind is
    // killed after it. The exit code, or -1 when it had to be killed or did not run.
    int Stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Runs a program to its end, killed at `limit`: its exit code, or -1 when it could not be
    // started or had to be killed.
    static int Run(const std::vector<std::string>& argv, const Options& options, std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

} // namespace velmoro::test
