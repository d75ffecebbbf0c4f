#pragma once

// Stand-ins for the desktop's programs (xdg-open, xdg-email): scripts put first on PATH that
// write down the arguments of every call, byte for byte, and do nothing else. PATH is restored
// when this goes away.

#include "TempDir.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velmoro::test {

class StandInPrograms {
public:
    using Call = std::vector<std::string>; // the program's name, then its arguments

    explicit StandInPrograms(const std::vector<std::string>& names);
    ~StandInPrograms();
    StandInPrograms(const StandInPrograms&) = delete;
    StandInPrograms& operator=(const StandInPrograms&) = delete;

    // The calls finished so far, in the order they started. Programs run side by side: a test
    // that needs the order of two calls waits for the first before it makes the second.
    std::vector<Call> Calls() const;
    // Waits at most `limit` until `count` calls have finished; returns the calls then.
    std::vector<Call> WaitForCalls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    TempDir dir_;
    std::string savedPath_;
};

} // namespace velmoro::test
