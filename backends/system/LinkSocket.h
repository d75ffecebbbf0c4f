#pragma once

// The path by which a second launch of the app hands its link to the one already running: a
// Unix stream socket in the user's runtime folder, readable and writable by the user alone.
// The running app listens and polls it once a frame without blocking; a connection from another
// user is refused, and a message is one line of at most 4 KiB.
//
// Protocol: the client sends the link and a newline; the app answers "ok\n".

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

    // Starts listening at `path`, removing a socket left behind by an app that is gone. Null
    // when another app is listening there already, or the socket cannot be made (`why`).
    static std::unique_ptr<LinkSocket> Listen(const std::filesystem::path& path, std::string* why = nullptr);
    // Hands `url` to the app listening at `path`. False when none is running or it did not
    // confirm within `timeout`.
    static bool Forward(const std::filesystem::path& path, std::string_view url,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                        std::string* why = nullptr);
    // True when an app is listening at `path`.
    static bool IsLive(const std::filesystem::path& path);

    ~LinkSocket();
    LinkSocket(const LinkSocket&) = delete;
    LinkSocket& operator=(const LinkSocket&) = delete;

    // Accepts waiting connections and reads what they sent; returns the links complete so far.
    std::vector<std::string> Poll();
    const std::filesystem::path& path() const { return path_; }

private:
    struct Client {
        int fd;
        std::string buffer;
        std::chrono::steady_clock::time_point since;
    };
    LinkSocket(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
    std::vector<Client> clients_;
};

} // namespace velmoro
