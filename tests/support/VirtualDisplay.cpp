#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace velmoro::test {

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = "no pipe for Xvfb";
        return;
    }
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x1024x24",
                                  "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        pid_ = -1;
        error_ = "Xvfb could not be started";
        return;
    }
    std::string number;
    pollfd entry{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&entry, 1, 15000) > 0) {
        char chunk[32];
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        number.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not report its display";
        return;
    }
    number.pop_back();
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

} // namespace velmoro::test
