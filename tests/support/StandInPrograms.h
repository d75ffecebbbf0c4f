#pragma once

// Stand-ins for the desktop's programs (xdg-open, xdg-email): scripts put first on PATH that
// write down the arguments of every call, byte for byte, and do nothing else. A stand-in can be
// made to fail (an exit status and a line on its error output, as xdg-open says there is no
// browser) or to be held after writing its call down until the test releases it, as a program
// that takes its time. PATH is restored when this goes away.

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
    // From the next call on: `name` writes its call down, writes `errorOutput` to its standard
    // error and exits with `status`.
    void Fail(const std::string& name, int status, const std::string& errorOutput);
    // From the next call on: `name` writes its call down, then waits until Release(name).
    void Hold(const std::string& name);
    void Release(const std::string& name);
    ~StandInPrograms();
    StandInPrograms(const StandInPrograms&) = delete;
    StandInPrograms& operator=(const StandInPrograms&) = delete;

    // The calls finished so far, in the order they started. Programs run side by side: a test
    // that needs the order of two calls waits for the first before it makes the second.
    std::vector<Call> Calls() const;
    // Waits at most `limit` until `count` calls have finished; returns the calls then.
    std::vector<Call> WaitForCalls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void Write(const std::string& name, int status, const std::string& errorOutput, bool held);

    TempDir dir_;
    std::string savedPath_;
};

} // namespace velmoro::test
