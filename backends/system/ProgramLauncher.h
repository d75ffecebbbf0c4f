#pragma once

// Starts desktop programs (xdg-open, xdg-email) with an argument vector: no shell ever sees an
// argument, so nothing in one can become a command. The programs are not waited for; those
// that have ended are reaped on the next start and when this goes away.

#include "platform/Result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace velmoro {

class ProgramLauncher {
public:
    ProgramLauncher() = default;
    ~ProgramLauncher();
    ProgramLauncher(const ProgramLauncher&) = delete;
    ProgramLauncher& operator=(const ProgramLauncher&) = delete;

    // argv[0] is looked up on PATH. Fails, saying why, when it could not be started.
    Result<void> Start(const std::vector<std::string>& argv);

private:
    void Reap();
    std::vector<pid_t> children_; // started, not yet reaped
};

} // namespace velmoro
