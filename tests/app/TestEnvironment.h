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

// Which scene the program opens: the demonstration scene (--demo), or the shop as a user gets
// it (give it --service).
enum class Scene { Demo, Shop };

// Runs the velmoro program with `args`, feeding `input` on standard input.
ProgramResult RunVelmoro(const std::vector<std::string>& args, const std::string& input = {},
                         std::chrono::seconds limit = std::chrono::seconds(60), Scene scene = Scene::Demo);

// Starts the velmoro program in the background; Stop() ends it with SIGTERM, Kill() as a crash
// would.
class BackgroundVelmoro {
public:
    explicit BackgroundVelmoro(const std::vector<std::string>& args, Scene scene = Scene::Demo);
    ~BackgroundVelmoro();
    int Stop();
    void Kill();

private:
    int pid_ = -1;
};

} // namespace velmoro::testing
