#pragma once

// Test helpers for the shell: a temporary home (every XDG folder under one temporary folder),
// and running the velmoro program with a time limit.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velmoro::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
};

struct ProgramResult {
    int exitCode = -1; // -1: killed at the time limit
    std::string out;
    std::string err;
    std::vector<std::string> lines() const; // of out
};

// Runs the velmoro program on its demonstration scene (--demo) with `args`, feeding `input` on
// standard input.
ProgramResult RunVelmoro(const std::vector<std::string>& args, const std::string& input = {},
                         std::chrono::seconds limit = std::chrono::seconds(60));

// Starts the velmoro program in the background; Stop() ends it with SIGTERM.
class BackgroundVelmoro {
public:
    explicit BackgroundVelmoro(const std::vector<std::string>& args);
    ~BackgroundVelmoro();
    int Stop();

private:
    int pid_ = -1;
};

} // namespace velmoro::testing
