#pragma once

// Running the velmoro program from the shell's tests, each run with a time limit. Run them in a
// temporary home (TempHome), so they find only what the test gave them.

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace velmoro::test {

struct ProgramResult {
    int exitCode = -1; // -1: could not start, or killed at the time limit
    std::string out;
    std::string err;
    std::vector<std::string> lines() const; // of out
};

// Which scene the program opens: the demonstration scene (--demo), or the shop as a user gets
// it (give it --service).
enum class Scene { Demo, Shop };

// Runs the velmoro program with `args`, feeding `input` on standard input.
ProgramResult RunVelmoro(const std::vector<std::string>& args, const std::string& input = {},
                         std::chrono::seconds limit = std::chrono::seconds(60), Scene scene = Scene::Demo);

// Starts the velmoro program in the background, its output discarded; Stop() ends it with
// SIGTERM, Kill() as a crash would.
class BackgroundVelmoro {
public:
    explicit BackgroundVelmoro(const std::vector<std::string>& args, Scene scene = Scene::Demo);
    // The exit code after `signal`, or -1 when it had to be killed after 30 s.
    int Stop(int signal = SIGTERM);
    void Kill();

private:
    ChildProcess child_;
};

} // namespace velmoro::test
