#pragma once

// Servers for the backend tests, on 127.0.0.1 and a free port, each in its own thread:
// an HTTP(S) server on cpp-httplib, and a raw socket server for answers no well-behaved server
// gives (a body cut short, nothing at all) and for reading requests byte for byte.
//
// Handlers run on the servers' threads, also after the test has stopped waiting for them (a
// picture the app asked for in passing, a request the client gave up on). Whatever a handler
// reads or writes must therefore outlive the server: declare the server after that data, so it
// is destroyed first, or Stop() it before the data goes (a fixture's TearDown, for state that a
// derived fixture adds). Stopping waits for every running handler to return.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace httplib {
class Server;
}

namespace velmoro::test {

class HttpTestServer {
public:
    // Plain HTTP, or HTTPS with the given PEM certificate and key.
    HttpTestServer();
    HttpTestServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
    ~HttpTestServer();

    httplib::Server& server() { return *server_; }
    // Starts listening, on a free port or on `port` (one a RefusedLoopbackPort held and has let
    // go, say, that a client was refused at until now); register the handlers first.
    void Start(int port = 0);
    // Stops listening and waits until no handler runs any more. Safe to call twice.
    void Stop();
    int port() const { return port_; }
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    int listenSocket_ = -1;
    bool tls_ = false;
};

// Accepts connections one after another; `serve` gets the request head (and body, when it has
// a Content-Length) as received and the socket to answer on.
class RawTestServer {
public:
    using Handler = std::function<void(const std::string& request, int socket)>;
    explicit RawTestServer(Handler serve);
    ~RawTestServer();

    int port() const { return port_; }
    std::string Url(const std::string& path) const;
    std::vector<std::string> requests() const;

    static void Send(int socket, const std::string& bytes);

private:
    void Run();
    Handler serve_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A self-signed certificate for 127.0.0.1 (not for the name localhost), made with the openssl tool.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
};
TestCertificate MakeSelfSignedCertificate(const std::filesystem::path& folder);

} // namespace velmoro::test
