#pragma once
// The service's HTTP/1.1 server, on Boost.Beast and Asio: a few threads run every connection,
// each a coroutine on its own strand, so a connection costs a socket and a buffer, never a
// thread.
//
// Beast reads each request and refuses one that two servers could read in two ways: a blank
// before a header's colon, a bare line feed or carriage return, a NUL or a control byte in a
// value, a name that is not a token, lengths that differ. This server adds what HTTP/1.1 asks of
// the request as a whole: exactly one Host (none is allowed in HTTP/1.0), no transfer coding
// (411: every client of this service sends a length), the absolute form of a target taken as
// its path. A refused request closes its connection, so what follows it is never read as a
// request. A slow client holds nothing but its own connection, and the server bounds even that:
//  - a request must arrive whole within `request_timeout` of its first byte (a TLS handshake
//    within that time of the connection), or the connection gets a 408 and is closed;
//  - a connection idle between requests is closed after `idle_timeout`, in order: shut for
//    writing, then read until the client closes, so a request that crosses the close is not
//    reset;
//  - at most `max_connections` are open; a new one beyond that closes the connection that has
//    waited longest for its client, so clients with whole requests are served;
//  - an answer must be taken by the client within `write_timeout`.
//
// Lanes keep slow work apart: handlers in the quick lane (answers from the database) run on the
// server's threads; handlers in the log-in and sign-up lanes (password hashing) run on their own
// few threads each, with a bounded queue each, so a flood of one neither blocks the catalogue,
// nor takes unbounded memory, nor fills the other's queue. Their threads run at a lower priority
// than the server's, so hashing never holds up the catalogue's answers. A full lane is answered
// 503 with Retry-After. A route's gate runs on the server's thread before its request joins a
// lane: a request it refuses (an address that must wait, say) never takes a place in a queue.
// It also picks one of the lane's three queues, each served only when those before it are
// empty (say: addresses that logged in lately first, addresses that failed lately last), so a
// flood from addresses unknown or failing does not keep known ones waiting.
//
// Threads: Route, SetErrorBody, SetLogger, EnableTls and Bind come before Serve, from one
// thread; handlers and the logger are called on the server's and slow-lane threads at once.
// Stop may be called from any thread at any time, also before Serve.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace catalogue {

struct HttpRequest {
    std::string method;
    std::string target; // as sent: path and query, not decoded
    std::string path; // the target before "?"
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;
    std::vector<std::string> matches; // [0] the whole path, then the segments of the route's "*"s
    std::string peer; // the client's address

    std::string_view Query() const;
    // The first header of that name (any letter case), empty when absent.
    std::string Header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type;

    void SetHeader(std::string name, std::string value);
    void SetContent(std::string content, std::string type);
};

struct HttpLimits {
    std::size_t max_connections = 4096;
    std::chrono::milliseconds request_timeout{10'000};
    std::chrono::milliseconds idle_timeout{5'000};
    std::chrono::milliseconds write_timeout{60'000};
    std::size_t max_header_bytes = 8 * 1024;
    std::size_t max_body_bytes = 16 * 1024;
    std::size_t loops = 4; // threads that run the connections; quick handlers run on them
    std::size_t slow_threads = 2; // in each of the log-in and sign-up lanes
    std::size_t slow_queue = 32; // requests of each queue of those lanes waiting for a thread
};

class HttpServer {
public:
    enum class Lane { Quick, LogIn, SignUp };
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    // Fills the body of an answer the server makes itself (404, 408, 413, 503, ...).
    using ErrorBody = std::function<void(HttpResponse&)>;
    // What a gate makes of a request: Refused when `res` is the answer and the handler is not to
    // run; else the queue of the lane it waits in, First before Now before Later.
    enum class Turn { Refused, First, Now, Later };
    // Runs before a request joins its lane.
    using Gate = std::function<Turn(const HttpRequest&, HttpResponse&)>;
    // Called on the worker once per answered request, with the time its handler took.
    using Logger = std::function<void(const HttpRequest&, const HttpResponse&, std::chrono::microseconds)>;

    explicit HttpServer(HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // `pattern` is the whole path, where "*" stands for one path segment (its text is in the
    // request's `matches`). Routes are tried in order. GET routes also answer HEAD.
    void Route(std::string method, std::string_view pattern, Handler handler, Lane lane = Lane::Quick, Gate gate = {});
    void SetErrorBody(ErrorBody body);
    void SetLogger(Logger logger);

    // Serves HTTPS with this PEM certificate chain and key; false with `error` filled.
    bool EnableTls(const std::string& cert_file, const std::string& key_file, std::string& error);
    // Binds and listens; the bound port (the given one, or the one chosen for port 0), 0 on failure.
    int Bind(const std::string& host, int port, std::string& error);
    // Serves until Stop. False when the loop could not run.
    bool Serve();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace catalogue
