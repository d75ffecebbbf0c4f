/*
 * Spawns programs without waiting for them and keeps their process ids, so that ended ones can be
 * collected later and do not stay as zombies.
 */
#include "ProgramLauncher.h"

#include "platform/Log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace velmoro {

ProgramLauncher::~ProgramLauncher() { Reap(); }

void ProgramLauncher::Reap()
{
    // waitpid gives 0 only while the child still runs; an ended child, or one that can no longer
    // be waited for, leaves the list.
    std::erase_if(children_, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
}

Result<void> ProgramLauncher::Start(const std::vector<std::string>& argv)
{
    Reap();
    if (argv.empty())
        return Error{"no program to start"};
    // posix_spawnp wants writable, null-terminated strings, and copies must not change once
    // pointers refers to it.
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& argument : copies)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, copies[0].c_str(), nullptr, nullptr, pointers.data(), environ);
    if (error != 0)
        return Error{Log::Concat("cannot start ", argv[0], ": ", std::strerror(error))};
    children_.push_back(child);
    return {};
}

} // namespace velmoro
