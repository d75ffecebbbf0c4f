// Start-up as a shopper meets it: the release app started as a whole process (exec, loading,
// the shell, the offscreen drawing, the scene, the libcurl client, the four start-up requests to
// the reference service on loopback) until the first home item has been drawn, then quits. Beside
// it, in the same run and taking turns with it, so that a busy machine slows every side alike,
// the same binary quitting at once: once after its first frame (the scene laid out and drawn,
// the start-up requests sent, no answer taken), and once before any frame (the same set-up,
// nothing drawn or asked for). Apart from them, the same binary asked for its version (exec and
// loading alone). Every process runs headless in one temporary home; one start of each before
// the timing makes its first run's files, so each timed start is a second start. The figures are
// medians (a shared machine's stalls land in the mean), and the ratios are printed with them.

#include "tests/support/CatalogueServer.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kAppBinary = VELMORO_APP_BINARY;
constexpr int kLimitMs = 30000;

// The first home card, as the scene names it.
constexpr const char* kFirstHomeItem = "Canvas/UIBackground/HomeObject/Feed/Viewport/HomeItemContent/0";

struct Setup {
    velmoro::test::CatalogueServer service;
    velmoro::test::TempDir home;
    std::vector<std::string> environment;
    bool started = false;

    Setup()
    {
        started = service.Start();
        for (char** variable = environ; *variable; ++variable) {
            std::string entry(*variable);
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
                environment.push_back(entry);
        }
        const std::string root = home.path().string();
        for (const char* name : {"config", "data", "cache", "state"})
            std::filesystem::create_directories(home.path() / name);
        environment.push_back("HOME=" + root);
        environment.push_back("XDG_CONFIG_HOME=" + root + "/config");
        environment.push_back("XDG_DATA_HOME=" + root + "/data");
        environment.push_back("XDG_CACHE_HOME=" + root + "/cache");
        environment.push_back("XDG_STATE_HOME=" + root + "/state");
        environment.push_back("XDG_RUNTIME_DIR=" + root);
        // The item is in the scene after the frame that built it; the frame after it draws it
        // whatever the phase order, so one more frame is waited for.
        std::ofstream(home.path() / "first-item.script")
            << "wait-for " << kFirstHomeItem << " visible 3000\nwait 1\nquit\n";
        std::ofstream(home.path() / "quit-after-first-frame.script") << "wait 0\nquit\n";
        // A script that is only this one line ends before the first frame.
        std::ofstream(home.path() / "quit-before-first-frame.script") << "quit\n";
    }

    std::vector<std::string> Arguments(const char* script) const
    {
        if (!script)
            return {kAppBinary, "--version"};
        return {kAppBinary, "--headless", "--script", (home.path() / script).string(), "--service", service.base_url()};
    }
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

// Starts the program and waits for its exit (at most kLimitMs, then kills it); its exit code,
// or an error text. The exit is waited for on a process descriptor, so it is seen at once.
std::string RunOnce(const Setup& setup, const std::vector<std::string>& arguments, int& exitCode)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : setup.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::string("cannot start ") + argv[0];

    int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (descriptor >= 0) {
        pollfd exited{descriptor, POLLIN, 0};
        int ready = poll(&exited, 1, kLimitMs);
        close(descriptor);
        if (ready <= 0)
            kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {};
}

// The first run of `arguments`, outside the timing; an error text when it failed.
std::string FirstRun(const Setup& setup, const std::vector<std::string>& arguments)
{
    int code = 0;
    std::string error = RunOnce(setup, arguments, code);
    if (error.empty() && code != 0)
        error = "the app ended with " + std::to_string(code) + " (a script that failed, or killed at 30 s)";
    return error;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The three starts take turns; the benchmark's own time is the first home item's.
void ProcessToFirstHomeItemBesideQuittingAtOnce(benchmark::State& state)
{
    Setup& setup = Shared();
    if (!setup.started) {
        state.SkipWithError("the reference service did not start");
        return;
    }
    const char* scripts[] = {"first-item.script", "quit-after-first-frame.script", "quit-before-first-frame.script"};
    std::vector<std::string> arguments[3];
    std::vector<double> milliseconds[3];
    std::string error;
    for (int side = 0; side < 3 && error.empty(); ++side) {
        arguments[side] = setup.Arguments(scripts[side]);
        error = FirstRun(setup, arguments[side]);
    }
    for (auto _ : state) {
        if (!error.empty())
            break;
        for (int side = 0; side < 3 && error.empty(); ++side) {
            int code = 0;
            const auto start = std::chrono::steady_clock::now();
            error = RunOnce(setup, arguments[side], code);
            const double elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (error.empty() && code != 0)
                error = "the app ended with " + std::to_string(code);
            milliseconds[side].push_back(elapsed);
            if (side == 0)
                state.SetIterationTime(elapsed / 1000.0);
        }
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double first = Median(milliseconds[0]), afterFrame = Median(milliseconds[1]),
                 beforeFrame = Median(milliseconds[2]);
    state.counters["first_item_ms"] = first;
    state.counters["quit_after_frame_ms"] = afterFrame;
    state.counters["quit_before_frame_ms"] = beforeFrame;
    std::printf("median of %zu turns: first home item %.1f ms; quitting after the first frame %.1f ms (%.3fx); "
                "quitting before any frame %.1f ms (%.3fx)\n",
                milliseconds[0].size(), first, afterFrame, first / afterFrame, beforeFrame, first / beforeFrame);
}

void ProcessThatPrintsItsVersion(benchmark::State& state)
{
    Setup& setup = Shared();
    const std::vector<std::string> arguments = setup.Arguments(nullptr);
    std::string error = FirstRun(setup, arguments);
    for (auto _ : state) {
        if (!error.empty())
            break;
        int code = 0;
        error = RunOnce(setup, arguments, code);
        if (error.empty() && code != 0)
            error = "the app ended with " + std::to_string(code);
    }
    if (!error.empty())
        state.SkipWithError(error.c_str());
}

BENCHMARK(ProcessToFirstHomeItemBesideQuittingAtOnce)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(25);
BENCHMARK(ProcessThatPrintsItsVersion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace
