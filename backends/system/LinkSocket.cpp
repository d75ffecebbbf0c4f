/*
 * Holds both ends of the handover between two launches. Listen takes the lock first and only then
 * touches the socket's path, since the lock is what entitles it to remove a file found there; the
 * object it returns owns both descriptors until its destructor. Poll accepts and reads without
 * blocking, keeping unfinished lines in clients_ from one call to the next. Forward is the other
 * launch's side and may block: connecting and waiting for the answer share one deadline.
 */
#include "LinkSocket.h"

#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velmoro {

namespace {

// How long a client may take to complete its line. It is tested only while Poll runs, so a silent
// client goes at the first poll after the two seconds.
constexpr auto kClientTimeout = std::chrono::seconds(2);
constexpr auto kConnectRetry = std::chrono::milliseconds(20);

bool MakeAddress(const std::filesystem::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path holds 108 bytes on Linux and needs the closing zero, so 107 characters is the
    // longest path that fits. A longer one is refused rather than cut, which would name another
    // file.
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Returns a blocking descriptor that the caller must close, or -1 for any failure alike.
int Connect(const std::filesystem::path& path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The kernel records the peer's user when it connects, so the client cannot state another. If the
// query fails, the peer counts as a different user.
bool SameUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Worked out anew on each turn, so that a signal interrupting poll does not lengthen the
        // wait. Less than a millisecond left rounds down to 0 and ends it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

LinkSocket::ListenResult LinkSocket::Listen(const std::filesystem::path& path)
{
    auto fail = [](Claim claim, std::string why) { return ListenResult{nullptr, claim, std::move(why)}; };
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return fail(Claim::Failed, "the socket path is too long: " + path.string());

    std::filesystem::path lockPath = path;
    lockPath += ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return fail(Claim::Failed, "cannot open " + lockPath.string() + ": " + std::strerror(errno));
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Kept because close may overwrite errno before it is read below.
        int lockError = errno;
        ::close(lockFd);
        if (lockError == EWOULDBLOCK)
            return fail(Claim::AnotherAppRuns, "another Velmoro is running");
        return fail(Claim::Failed, "cannot lock " + lockPath.string() + ": " + std::strerror(lockError));
    }
    // For failures from here on: closing the descriptor also gives up the lock, so a later launch
    // can claim it.
    auto failLocked = [&](std::string why) {
        ::close(lockFd);
        return fail(Claim::Failed, std::move(why));
    };

    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link here is refused as not being a socket
    // instead of being followed.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return failLocked(path.string() + " exists and is not a socket");
        ::unlink(path.c_str()); // we hold the lock: whoever made it is gone
    }

    // Non-blocking, so that accept4 in Poll returns at once when nobody is waiting.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failLocked(std::string("no socket: ") + std::strerror(errno));
    // The socket file is the user's alone from the moment it exists.
    mode_t previous = ::umask(0077);
    // bind creates the file with mode 0777 less the umask, here 0700; the chmod below takes it to
    // 0600. The umask belongs to the whole process and is put back right after.
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int bindError = errno;
    ::umask(previous);
    if (bound != 0) {
        ::close(fd);
        return failLocked("cannot listen at " + path.string() + ": " + std::strerror(bindError));
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(fd, 8) != 0) {
        int listenError = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return failLocked(std::string("cannot listen: ") + std::strerror(listenError));
    }
    return {std::unique_ptr<LinkSocket>(new LinkSocket(fd, lockFd, path)), Claim::Listening, {}};
}

// The socket file is removed while the lock is still held. The other way round, a new launch could
// take the lock and bind, and then lose its fresh socket file to this unlink.
LinkSocket::~LinkSocket()
{
    for (Client& client : clients_)
        ::close(client.fd);
    ::close(fd_);
    ::unlink(path_.c_str());
    // The lock file stays: removing it would let a launch that opened it just now lock a file
    // that no longer has the name.
    ::close(lockFd_);
}

std::vector<std::string> LinkSocket::Poll()
{
    for (;;) {
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            break;
        if (!SameUser(client)) {
            Log::Error("deep links: refused a connection from another user");
            ::close(client);
            continue;
        }
        clients_.push_back({client, {}, std::chrono::steady_clock::now()});
    }

    std::vector<std::string> links;
    auto now = std::chrono::steady_clock::now();
    // Returning true removes the client from the list, so each such path closes its descriptor
    // first; false keeps it, with its partial line, for the next Poll.
    std::erase_if(clients_, [&](Client& client) {
        char chunk[512];
        for (;;) {
            ssize_t got = ::recv(client.fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                client.buffer.append(chunk, static_cast<std::size_t>(got));
                // Tested after every chunk, so the buffer never grows past 4096 + 512 = 4608
                // bytes. Forward's longest link, 4095 bytes and its newline, just fits.
                if (client.buffer.size() > kMaxMessage) {
                    Log::Error("deep links: a message longer than ", kMaxMessage, " bytes was dropped");
                    ::close(client.fd);
                    return true;
                }
                continue;
            }
            bool closed = got == 0;
            bool waiting = got < 0 && errno == EAGAIN; // EWOULDBLOCK is the same value here
            // Looked for before `closed` is considered, so a client that sent its line and hung up
            // at once is still heard. Anything after the first newline is ignored.
            std::size_t newline = client.buffer.find('\n');
            if (newline != std::string::npos) {
                links.push_back(client.buffer.substr(0, newline));
                ::send(client.fd, "ok\n", 3, MSG_NOSIGNAL);
                ::close(client.fd);
                return true;
            }
            if (closed || !waiting || now - client.since > kClientTimeout) {
                ::close(client.fd);
                return true;
            }
            return false;
        }
    });
    return links;
}

Result<void> LinkSocket::Forward(const std::filesystem::path& path, std::string_view url,
                                 std::chrono::milliseconds timeout)
{
    if (url.size() >= kMaxMessage || url.find('\n') != std::string_view::npos)
        return Error{"the link is too long or spans lines", ErrorKind::Refused};
    // The running app may have taken the lock a moment ago and not be listening yet.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int fd = Connect(path);
    // Stops when another pause would reach the deadline: with 2000 ms and pauses of 20 ms, at most
    // 99 retries.
    while (fd < 0 && std::chrono::steady_clock::now() + kConnectRetry < deadline) {
        std::this_thread::sleep_for(kConnectRetry);
        fd = Connect(path);
    }
    if (fd < 0)
        return Error{"no Velmoro is listening", ErrorKind::NotFound};
    std::string message(url);
    message += '\n';
    std::size_t sent = 0;
    // send may take only part of the message, so the rest is offered again. MSG_NOSIGNAL makes a
    // vanished peer an error here rather than a SIGPIPE that ends the process.
    while (sent < message.size()) {
        ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return Error{"the running Velmoro did not take the link", ErrorKind::Io};
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    // The answer may arrive in pieces. A timeout, a hang-up and an error all leave the loop the
    // same way, and the test after it decides by what was received.
    while (reply.find('\n') == std::string::npos && WaitFor(fd, POLLIN, deadline)) {
        char chunk[16];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (reply.rfind("ok\n", 0) != 0)
        return Error{"the running Velmoro did not confirm the link", ErrorKind::Io};
    return {};
}

} // namespace velmoro
