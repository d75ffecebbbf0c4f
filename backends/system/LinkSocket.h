#pragma once

// The path by which a second launch of the app hands its link to the one already running: a
// Unix stream socket in the user's runtime folder, readable and writable by the user alone.
// The running app listens and polls it once a frame without blocking; a connection from another
// user is refused, and a message is one line of at most 4 KiB.
//
// One app a user: whoever holds the lock file beside the socket (`velmoro.sock.lock`, an
// advisory lock that the system drops when its holder ends, however it ends) is the running
// app. So a socket file found by the lock's new holder was left by an app that is gone, and is
// replaced.
//
// Protocol: one message a connection. The client sends a line, the link or nothing (an empty
// line: a launch without a link, asking the app to come to the front), and a newline; the app
// answers "ok\n" once it has the line.

#include "platform/Result.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

class LinkSocket {
public:
    static constexpr std::size_t kMaxMessage = 4096;

    enum class Claim {
        Listening, // this app is the running one
        AnotherAppRuns, // hand the link over with Forward
        Failed, // no socket could be made (`why`); the app runs without one
    };
    struct ListenResult {
        std::unique_ptr<LinkSocket> socket; // set when Listening
        Claim claim = Claim::Failed;
        std::string why;
    };

    // Takes the lock and starts listening at `path`, replacing a socket left behind by an app
    // that is gone.
    static ListenResult Listen(const std::filesystem::path& path);
    // Hands `url` (or an empty line) to the app listening at `path`, waiting up to `timeout`
    // for it to listen (it may be starting) and to confirm. Fails when none does.
    static Result<void> Forward(const std::filesystem::path& path, std::string_view url,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    ~LinkSocket();
    LinkSocket(const LinkSocket&) = delete;
    LinkSocket& operator=(const LinkSocket&) = delete;

    // Accepts waiting connections and reads what they sent; returns the lines complete so far
    // (links, or empty lines), in the order they arrived.
    std::vector<std::string> Poll();
    const std::filesystem::path& path() const { return path_; }

private:
    struct Client {
        int fd;
        std::string buffer;
        std::chrono::steady_clock::time_point since;
    };
    LinkSocket(int fd, int lockFd, std::filesystem::path path) : fd_(fd), lockFd_(lockFd), path_(std::move(path)) {}
    int fd_;
    int lockFd_;
    std::filesystem::path path_;
    std::vector<Client> clients_;
};

} // namespace velmoro
