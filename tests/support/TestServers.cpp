/*
 * Runs two kinds of loopback server, each on a thread of its own. The HTTP one binds in Start(),
 * so that the port is known before the thread begins to serve, and ends in Stop(), which the
 * destructor also calls. The raw one listens from its constructor on and takes one connection at a
 * time: it reads a request, records it under a lock, hands it to the handler and closes the
 * socket.
 */
#include "tests/support/TestServers.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace velmoro::test {

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {}

HttpTestServer::HttpTestServer(const std::filesystem::path& certificate, const std::filesystem::path& key)
    : server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())),
      tls_(true)
{}

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Stop()
{
    // The listening thread returns once the worker pool has finished every connection.
    server_->stop();
    // False when the server was never started or has already been stopped, which makes a second
    // call harmless.
    if (thread_.joinable())
        thread_.join();
}

void HttpTestServer::Start(int port)
{
    // Enough workers that every test connection gets one at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The library listens with a backlog of 5 and lets others bind the same port: a burst of
    // connections would lose handshakes for a second. Address reuse only, and a long backlog.
    server_->set_socket_options([this](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Kept so that Start() can call listen() again on the bound socket, which replaces the
        // library's backlog with the longer one.
        listenSocket_ = sock;
    });
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : server_->bind_to_port("127.0.0.1", port) ? port : -1;
    if (port_ <= 0)
        throw std::runtime_error("the test server cannot bind");
    ::listen(listenSocket_, SOMAXCONN);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returning only once the server runs means that a Stop() right after Start() has a running
    // server to stop.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string HttpTestServer::Url(const std::string& path, const std::string& host) const
{
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

RawTestServer::RawTestServer(Handler serve) : serve_(std::move(serve))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, so the kernel picks a free one, and getsockname()
    // writes it back into address.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the raw test server cannot listen");
    port_ = ntohs(address.sin_port);
    // Started last, since Run() uses the listening socket from its first line.
    thread_ = std::thread([this] { Run(); });
}

RawTestServer::~RawTestServer()
{
    // Run() sees the flag within about 50 ms when idle, or after the connection in hand. The
    // listening socket is closed only after the join, so the thread never polls a closed
    // descriptor.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string RawTestServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawTestServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawTestServer::Send(int socket, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up into an error return, where SIGPIPE would end the test process.
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

void RawTestServer::Run()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0)
            continue;
        std::string request;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            pollfd readable{socket, POLLIN, 0};
            // Two seconds without a byte end the reading, and the handler then gets whatever has
            // arrived, possibly an empty string.
            if (::poll(&readable, 1, 2000) <= 0)
                break;
            const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const std::size_t at = request.find("Content-Length: ");
                // A match past the end of the head belongs to the body and counts as no length.
                // The 16 skips the header's name, colon and space.
                const std::size_t body =
                    at == std::string::npos || at > headEnd ? 0 : std::strtoul(request.c_str() + at + 16, nullptr, 10);
                // With the head's end found at 100 and a length of 20, the request is whole at 124
                // bytes, the 4 being the blank line's CR LF CR LF.
                wanted = headEnd + 4 + body;
            }
            if (headEnd != std::string::npos && request.size() >= wanted)
                break;
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler answers, so a client that has its answer will find its
            // request in requests().
            requests_.push_back(request);
        }
        serve_(request, socket);
        ::close(socket);
    }
}

TestCertificate MakeSelfSignedCertificate(const std::filesystem::path& folder)
{
    TestCertificate made{folder / "service.crt", folder / "service.key"};
    // The key is left without a passphrase, so a server can load it unattended, and the address is
    // given as an IP alternative name because clients match IP addresses against that.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        made.key.string() + "' -out '" + made.certificate.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl could not make a test certificate");
    return made;
}

} // namespace velmoro::test
