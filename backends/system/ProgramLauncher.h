#pragma once

// Starts desktop programs (xdg-open, xdg-email) with an argument vector: no shell ever sees an
// argument, so nothing in one can become a command.
//
// Every program started is waited for, off the main thread: one worker thread of the launcher
// (made with the first start) polls each child's process descriptor and the pipe its error
// output goes to, reaps the child the moment it ends (no zombie is left), and keeps the first
// kOutputLimit bytes it wrote. The child's standard input and output are /dev/null, so nothing
// it prints reaches the app's terminal or the automation driver's answers. What a program
// started in its turn (a browser started by xdg-open) inherits the pipe; it is drained after the
// child has ended, and closed when the launcher goes.
//
// The end of a program is reported on the main thread: in the services phase of the engine the
// launcher is attached to (the frame's contract), where its completion runs with the exit
// status and the error output. Without an engine the programs are still reaped and their ends
// go unreported. A launcher that goes while programs still run leaves its worker behind to reap
// them; their completions are dropped.

#include "platform/Engine.h"
#include "platform/Result.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmoro {

// How a started program ended.
struct ProgramExit {
    pid_t pid = 0;
    int status = 0; // as waitpid reports it
    std::string errorOutput; // what it wrote to its standard error, at most kOutputLimit bytes

    // Exited with status 0.
    bool ok() const;
    // "exited with status 3", "was ended by signal 9".
    std::string Describe() const;
};

class ProgramLauncher final : public FrameSystem {
public:
    static constexpr std::size_t kOutputLimit = 16 * 1024;
    using Finished = std::function<void(const ProgramExit& exit)>;

    ProgramLauncher() = default;
    ~ProgramLauncher() override;
    ProgramLauncher(const ProgramLauncher&) = delete;
    ProgramLauncher& operator=(const ProgramLauncher&) = delete;

    // Reports ends in the services phase of `engine`, which must outlive the launcher or see it
    // detached first.
    void Attach(Engine& engine);
    void Detach();

    // argv[0] is looked up on PATH. Fails, saying why, when it could not be started (then
    // `done` never runs); otherwise gives the child's process id, and `done` runs once it ends.
    Result<pid_t> Start(const std::vector<std::string>& argv, Finished done = {});

    // Programs started whose completion has not run yet.
    std::size_t running() const;

    void RunPhase(FramePhase phase, Engine& engine) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_; // made with the first start; the worker holds it too
    Engine* engine_ = nullptr; // not owned
};

} // namespace velmoro
