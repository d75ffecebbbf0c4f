/*
 * Starts Xvfb as a child, waits on a pipe for the display number and exports it as DISPLAY. A
 * failure on the way leaves its text in error_, which turns ok() false, and DISPLAY keeps its old
 * value.
 */
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace velmoro::test {

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = "no pipe for Xvfb";
        return;
    }
    // Xvfb writes its display number to the pipe's writing end, which it inherits; the reading end
    // stays here.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const bool started = xvfb_.Start(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x1024x24", "-nolisten", "tcp", "-noreset"});
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        error_ = "Xvfb could not be started";
        return;
    }
    std::string number;
    pollfd entry{fds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on to the newline. Each wait lasts up to 15
    // seconds; end of file also ends it.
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
    // Drops the newline: "99\n" becomes ":99".
    number.pop_back();
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() { xvfb_.Stop(SIGTERM); }

} // namespace velmoro::test
