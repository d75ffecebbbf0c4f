#include "server/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace catalogue {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kListenKey = 0;
constexpr std::uint64_t kWakeKey = 1;
constexpr auto kDrainTime = std::chrono::seconds(2); // reading what a refused client still sends

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

bool ContainsToken(std::string_view list, std::string_view token)
{
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (EqualsNoCase(item, token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

const char* Reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

std::string Serialise(const HttpResponse& res, bool head, bool keep_alive)
{
    const bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
    std::string out;
    out.reserve(256 + (head || bodiless ? 0 : res.body.size()));
    out += "HTTP/1.1 ";
    out += std::to_string(res.status);
    out += ' ';
    out += Reason(res.status);
    out += "\r\n";
    for (const auto& [name, value] : res.headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (!res.content_type.empty()) {
        out += "Content-Type: ";
        out += res.content_type;
        out += "\r\n";
    }
    if (!bodiless) {
        out += "Content-Length: ";
        out += std::to_string(res.body.size());
        out += "\r\n";
    }
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head && !bodiless)
        out += res.body;
    return out;
}

std::string PeerText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    }
    return text;
}

enum class Phase {
    Handshake, // TLS handshake under way
    Idle, // between requests, nothing of the next one read yet
    Reading, // part of a request read
    Working, // a whole request is with a handler; the socket is left alone
    Writing, // the answer is going out
    Draining, // answered and shut for writing; reading until the client closes
};

struct Connection {
    std::uint64_t id = 0;
    int fd = -1;
    SSL* ssl = nullptr; // owned; null for plain HTTP
    std::string peer;
    Phase phase = Phase::Idle;
    Clock::time_point since; // start of the phase, the base of its deadline
    std::string in; // bytes read and not yet taken by a request
    std::string out; // the answer being written
    std::size_t out_sent = 0;
    bool close_after = false; // close once `out` is written
    bool peer_closed = false; // the client sent its end of stream
    bool continue_sent = false;

    ~Connection()
    {
        if (ssl != nullptr)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
    }
};

// What a read or write of a connection asks for next.
enum class Want { Read, Write };

struct RouteEntry {
    std::string method;
    std::string pattern;
    HttpServer::Handler handler;
    HttpServer::Lane lane;
};

// A pattern's "*" stands for one whole, non-empty path segment; `matches` gets the path and
// then each segment a "*" stood for.
bool Match(std::string_view pattern, std::string_view path, std::vector<std::string>& matches)
{
    matches.assign(1, std::string(path));
    while (!pattern.empty()) {
        const auto star = pattern.find('*');
        const std::string_view fixed = pattern.substr(0, star);
        if (path.substr(0, fixed.size()) != fixed)
            return false;
        path.remove_prefix(fixed.size());
        if (star == std::string_view::npos)
            return path.empty();
        pattern.remove_prefix(star + 1);
        const auto slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment.empty())
            return false;
        matches.emplace_back(segment);
        path.remove_prefix(segment.size());
    }
    return path.empty();
}

class EventLoop;

struct Job {
    EventLoop* loop = nullptr; // where the answer goes
    std::uint64_t connection = 0;
    HttpRequest request;
    const RouteEntry* route = nullptr;
    bool head = false;
    bool keep_alive = true;
};

struct Answer {
    std::uint64_t connection = 0;
    std::string bytes;
    bool close = false;
};

// A queue of jobs and the threads that work it.
class WorkQueue {
public:
    WorkQueue(std::size_t threads, std::size_t limit, std::function<void(Job&)> work) : limit_(limit)
    {
        for (std::size_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this, work] {
                while (true) {
                    Job job;
                    {
                        std::unique_lock lock(mutex_);
                        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                        if (stopping_)
                            return;
                        job = std::move(jobs_.front());
                        jobs_.pop_front();
                    }
                    work(job);
                }
            });
        }
    }
    ~WorkQueue()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    // False when the queue is full.
    bool Push(Job&& job)
    {
        {
            std::lock_guard lock(mutex_);
            if (jobs_.size() >= limit_)
                return false;
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
        return true;
    }

private:
    std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

std::string_view HttpRequest::Query() const
{
    const auto q = target.find('?');
    return q == std::string::npos ? std::string_view{} : std::string_view(target).substr(q + 1);
}

std::string HttpRequest::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name))
            return value;
    }
    return {};
}

void HttpResponse::SetHeader(std::string name, std::string value)
{
    for (auto& [key, old] : headers) {
        if (EqualsNoCase(key, name)) {
            old = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

void HttpResponse::SetContent(std::string content, std::string type)
{
    body = std::move(content);
    content_type = std::move(type);
}

namespace {

// What every event loop shares: the routes, hooks and limits (fixed once serving starts), the
// listening socket, the count of open connections and the slow lane.
struct Shared {
    HttpLimits limits;
    std::vector<std::unique_ptr<RouteEntry>> routes;
    HttpServer::ErrorBody error_body;
    HttpServer::Logger logger;
    SSL_CTX* tls = nullptr; // null for plain HTTP
    int listen_fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> open{0}; // connections open on all loops
    WorkQueue* slow = nullptr;

    // Runs a request's handler; the bytes of its answer.
    Answer Work(const Job& job) const
    {
        HttpResponse res;
        const auto start = Clock::now();
        try {
            job.route->handler(job.request, res);
        } catch (...) {
            res = HttpResponse{};
            res.status = 500;
            if (error_body)
                error_body(res);
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        if (logger)
            logger(job.request, res, took);
        const bool keep_alive = job.keep_alive && !stopping;
        return {job.connection, Serialise(res, job.head, keep_alive), !keep_alive};
    }
};

// One thread's event loop: it accepts connections from the shared listening socket and owns
// them from then on, reading, answering (quick handlers run here, between events) and closing
// them. Only its thread touches its connections; answers from the slow lane come through
// `Deliver`.
class EventLoop {
public:
    explicit EventLoop(Shared& shared) : shared_(shared), limits(shared.limits)
    {
        epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        reserve_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    ~EventLoop()
    {
        connections.clear();
        for (int fd : {epoll_fd, wake_fd, reserve_fd}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // From any thread.
    void Wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    void Deliver(Answer answer)
    {
        bool first = false;
        {
            std::lock_guard lock(answers_mutex);
            first = answers.empty();
            answers.push_back(std::move(answer));
        }
        if (first)
            Wake();
    }

    bool Run();

private:
    Shared& shared_;
    const HttpLimits& limits;
    int epoll_fd = -1;
    int wake_fd = -1;
    int reserve_fd = -1; // kept free so that a connection can be refused when out of descriptors
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::uint64_t next_id = 2;
    std::mutex answers_mutex; // guards answers
    std::vector<Answer> answers;

    // ---- Sockets ----

    void Arm(Connection& c, Want want, int op = EPOLL_CTL_MOD)
    {
        epoll_event ev{};
        ev.events = (want == Want::Read ? EPOLLIN : EPOLLOUT) | EPOLLONESHOT;
        ev.data.u64 = c.id;
        ::epoll_ctl(epoll_fd, op, c.fd, &ev);
    }

    // > 0: bytes read; 0: end of stream; -1: nothing now, `want` says what to wait for; -2: error.
    long ReadSome(Connection& c, char* buffer, std::size_t size, Want& want)
    {
        if (c.ssl == nullptr) {
            const ssize_t n = ::recv(c.fd, buffer, size, 0);
            if (n >= 0)
                return n;
            if (errno == EAGAIN || errno == EINTR) {
                want = Want::Read;
                return -1;
            }
            return -2;
        }
        ERR_clear_error();
        const int n = SSL_read(c.ssl, buffer, static_cast<int>(size));
        if (n > 0)
            return n;
        return TlsOutcome(c, n, want);
    }

    long WriteSome(Connection& c, const char* data, std::size_t size, Want& want)
    {
        if (c.ssl == nullptr) {
            const ssize_t n = ::send(c.fd, data, size, MSG_NOSIGNAL);
            if (n >= 0)
                return n;
            if (errno == EAGAIN || errno == EINTR) {
                want = Want::Write;
                return -1;
            }
            return -2;
        }
        ERR_clear_error();
        const int n = SSL_write(c.ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (n > 0)
            return n;
        return TlsOutcome(c, n, want);
    }

    long TlsOutcome(Connection& c, int result, Want& want)
    {
        switch (SSL_get_error(c.ssl, result)) {
        case SSL_ERROR_WANT_READ: want = Want::Read; return -1;
        case SSL_ERROR_WANT_WRITE: want = Want::Write; return -1;
        case SSL_ERROR_ZERO_RETURN: return 0;
        default: ERR_clear_error(); return -2;
        }
    }

    void Close(std::uint64_t id)
    {
        if (connections.erase(id) > 0)
            --shared_.open;
    }

    // ---- Accepting ----

    // The connection that has waited longest without a whole request; null when every
    // connection is being answered.
    Connection* LongestWaiting()
    {
        Connection* oldest = nullptr;
        for (auto& [id, c] : connections) {
            const bool waiting = c->phase == Phase::Handshake || c->phase == Phase::Idle ||
                c->phase == Phase::Reading || c->phase == Phase::Draining;
            if (waiting && (oldest == nullptr || c->since < oldest->since))
                oldest = c.get();
        }
        return oldest;
    }

    bool MakeRoom()
    {
        Connection* victim = LongestWaiting();
        if (victim == nullptr)
            return false;
        Close(victim->id);
        return true;
    }

    // Takes a few waiting connections; any more wake another loop, so that a burst of clients
    // is spread over the loops.
    void AcceptAll()
    {
        for (int taken = 0; taken < 8; ++taken) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(shared_.listen_fd, reinterpret_cast<sockaddr*>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue; // counts as taken
                if (errno == EMFILE || errno == ENFILE) {
                    if (MakeRoom())
                        continue;
                    // Nothing to give up: take the connection on the spare descriptor and close it, so
                    // the queue does not keep the loop awake.
                    ::close(reserve_fd);
                    const int refused = ::accept(shared_.listen_fd, nullptr, nullptr);
                    if (refused >= 0)
                        ::close(refused);
                    reserve_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                }
                return; // EAGAIN, or nothing more can be done now
            }
            if (shared_.open >= limits.max_connections && !MakeRoom()) {
                ::close(fd); // every connection of this loop is being answered
                continue;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<Connection>();
            c->id = next_id++;
            c->fd = fd;
            c->peer = PeerText(address);
            c->since = Clock::now();
            if (shared_.tls != nullptr) {
                c->ssl = SSL_new(shared_.tls);
                if (c->ssl == nullptr)
                    continue; // closes fd
                SSL_set_fd(c->ssl, fd);
                SSL_set_accept_state(c->ssl);
                c->phase = Phase::Handshake;
            }
            Connection& ref = *c;
            connections.emplace(ref.id, std::move(c));
            ++shared_.open;
            Arm(ref, Want::Read, EPOLL_CTL_ADD);
        }
    }

    // ---- One connection ----

    // What a step of a connection leads to. Again: it is alive in a new phase, take the next
    // step. Stop: it waits (for its socket or the slow lane) or is closed. More: the request is
    // not whole yet.
    enum class Step { Again, Stop, More };

    // Moves a connection on until it has to wait. Steps return instead of calling the next one,
    // so a client sending request after request is served in this loop, not by recursion; after
    // a few rounds it waits for its socket (at once ready) to give the others a turn.
    void Drive(Connection& c)
    {
        for (int round = 0; round < 32; ++round) {
            if (Next(c) != Step::Again)
                return;
        }
        Arm(c, c.phase == Phase::Writing || !c.in.empty() ? Want::Write : Want::Read);
    }

    Step Next(Connection& c)
    {
        switch (c.phase) {
        case Phase::Handshake: return Handshake(c);
        case Phase::Idle:
        case Phase::Reading: return ReadRequest(c);
        case Phase::Writing: return WriteAnswer(c);
        case Phase::Draining: return Drain(c);
        case Phase::Working: return Step::Stop;
        }
        return Step::Stop;
    }

    Step Wait(Connection& c, Want want)
    {
        Arm(c, want);
        return Step::Stop;
    }

    Step End(Connection& c)
    {
        Close(c.id);
        return Step::Stop;
    }

    Step Handshake(Connection& c)
    {
        ERR_clear_error();
        const int result = SSL_do_handshake(c.ssl);
        if (result == 1) {
            c.phase = Phase::Idle;
            c.since = Clock::now();
            return Step::Again;
        }
        Want want = Want::Read;
        if (TlsOutcome(c, result, want) == -1)
            return Wait(c, want);
        return End(c);
    }

    std::size_t InputCap() const { return limits.max_header_bytes + limits.max_body_bytes + 16 * 1024; }

    Step ReadRequest(Connection& c)
    {
        // What is buffered may already hold the next request (pipelining, or TLS records read earlier).
        if (!c.in.empty()) {
            if (const Step taken = TakeRequest(c); taken != Step::More)
                return taken;
        }
        Want want = Want::Read;
        char buffer[16 * 1024];
        while (c.in.size() < InputCap()) {
            const long n = ReadSome(c, buffer, sizeof buffer, want);
            if (n == -1)
                break;
            if (n <= 0) {
                c.peer_closed = true;
                break;
            }
            if (c.phase == Phase::Idle) {
                c.phase = Phase::Reading;
                c.since = Clock::now();
            }
            c.in.append(buffer, static_cast<std::size_t>(n));
        }
        if (!c.in.empty()) {
            if (const Step taken = TakeRequest(c); taken != Step::More)
                return taken;
        }
        if (c.peer_closed)
            return End(c);
        return Wait(c, want);
    }

    // Answers that the loop gives itself, ending the connection.
    Step Refuse(Connection& c, int status, const HttpRequest* request = nullptr, bool keep_alive = false)
    {
        HttpResponse res;
        res.status = status;
        if (status == 503)
            res.SetHeader("Retry-After", "1");
        if (shared_.error_body)
            shared_.error_body(res);
        if (shared_.logger)
            shared_.logger(request != nullptr ? *request : HttpRequest{}, res, std::chrono::microseconds(0));
        if (!keep_alive)
            c.in.clear();
        return StartWriting(c, Serialise(res, request != nullptr && request->method == "HEAD", keep_alive),
                            !keep_alive);
    }

    // Takes one whole request from the buffer and hands it on; More when more bytes are needed.
    Step TakeRequest(Connection& c)
    {
        const std::string_view in = c.in;
        const std::size_t header_end = in.substr(0, limits.max_header_bytes + 4).find("\r\n\r\n");
        if (header_end == std::string_view::npos) {
            if (in.size() <= limits.max_header_bytes)
                return Step::More;
            return Refuse(c, in.substr(0, limits.max_header_bytes).find("\r\n") == std::string_view::npos ? 414 : 431);
        }
        HttpRequest req;
        req.peer = c.peer;
        const std::string_view head = in.substr(0, header_end);
        const auto line_end = head.find("\r\n");
        const std::string_view line = head.substr(0, line_end);
        const auto sp1 = line.find(' ');
        const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1) {
            return Refuse(c, 400);
        }
        req.method = line.substr(0, sp1);
        req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string_view version = line.substr(sp2 + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            return Refuse(c, version.starts_with("HTTP/") ? 505 : 400);
        }
        if (req.target.front() != '/') {
            return Refuse(c, 400);
        }
        req.path = req.target.substr(0, req.target.find('?'));
        const bool http11 = version == "HTTP/1.1";

        std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
        std::size_t content_length = 0;
        bool has_length = false;
        while (!rest.empty()) {
            const auto end = rest.find("\r\n");
            const std::string_view field = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
            const auto colon = field.find(':');
            if (colon == std::string_view::npos || colon == 0 || field.front() == ' ' || field.front() == '\t') {
                return Refuse(c, 400);
            }
            std::string name(field.substr(0, colon));
            for (char& ch : name)
                ch = Lower(ch);
            std::string_view value = field.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            if (name == "content-length") {
                std::size_t n = 0;
                const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
                if (ec != std::errc{} || ptr != value.data() + value.size() || value.empty() ||
                    (has_length && n != content_length)) {
                    return Refuse(c, 400, &req);
                }
                content_length = n;
                has_length = true;
            }
            if (name == "transfer-encoding") {
                // Every client of this service sends a length; a chunked body is not taken.
                return Refuse(c, 411, &req);
            }
            req.headers.emplace_back(std::move(name), std::string(value));
        }
        if (content_length > limits.max_body_bytes) {
            return Refuse(c, 413, &req);
        }
        const std::size_t total = header_end + 4 + content_length;
        if (in.size() < total) {
            if (!c.continue_sent && EqualsNoCase(req.Header("expect"), "100-continue")) {
                c.continue_sent = true;
                static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                Want want = Want::Write;
                if (WriteSome(c, kContinue.data(), kContinue.size(), want) != static_cast<long>(kContinue.size())) {
                    return End(c);
                }
            }
            return Step::More;
        }
        req.body = in.substr(header_end + 4, content_length);
        c.in.erase(0, total);
        c.continue_sent = false;

        const std::string connection = req.Header("connection");
        // A client that has closed its side may still have whole requests buffered: each is
        // answered, and the connection ends once none is left.
        const bool keep_alive = http11 ? !ContainsToken(connection, "close") : ContainsToken(connection, "keep-alive");
        return Dispatch(c, std::move(req), keep_alive);
    }

    Step Dispatch(Connection& c, HttpRequest&& req, bool keep_alive)
    {
        const bool head = req.method == "HEAD";
        const std::string_view method = head ? std::string_view("GET") : std::string_view(req.method);
        bool path_known = false;
        for (const auto& route : shared_.routes) {
            std::vector<std::string> matches;
            if (!Match(route->pattern, req.path, matches))
                continue;
            path_known = true;
            if (route->method != method)
                continue;
            req.matches = std::move(matches);
            Job job{this, c.id, std::move(req), route.get(), head, keep_alive};
            if (route->lane == HttpServer::Lane::Quick) {
                Answer answer = shared_.Work(job);
                return StartWriting(c, std::move(answer.bytes), answer.close);
            }
            c.phase = Phase::Working;
            if (shared_.slow->Push(std::move(job)))
                return Step::Stop;
            // A full lane: the job was not taken, so the request is still ours to answer.
            return Refuse(c, 503, &job.request, keep_alive);
        }
        return Refuse(c, path_known ? 405 : 404, &req, keep_alive);
    }

    Step StartWriting(Connection& c, std::string bytes, bool close)
    {
        c.phase = Phase::Writing;
        c.since = Clock::now();
        c.out = std::move(bytes);
        c.out_sent = 0;
        c.close_after = close;
        return Step::Again;
    }

    Step WriteAnswer(Connection& c)
    {
        while (c.out_sent < c.out.size()) {
            Want want = Want::Write;
            const long n = WriteSome(c, c.out.data() + c.out_sent, c.out.size() - c.out_sent, want);
            if (n == -1)
                return Wait(c, want);
            if (n <= 0)
                return End(c);
            c.out_sent += static_cast<std::size_t>(n);
        }
        c.out.clear();
        c.out.shrink_to_fit();
        if (c.close_after)
            return Finish(c);
        c.phase = c.in.empty() ? Phase::Idle : Phase::Reading;
        c.since = Clock::now();
        return Step::Again;
    }

    // Ends a connection after its last answer. A plain connection is shut for writing and read
    // until the client closes, so that what it still sends does not reset the answer away.
    Step Finish(Connection& c)
    {
        if (c.ssl != nullptr || c.peer_closed) {
            if (c.ssl != nullptr) {
                ERR_clear_error();
                SSL_shutdown(c.ssl);
            }
            return End(c);
        }
        ::shutdown(c.fd, SHUT_WR);
        c.phase = Phase::Draining;
        c.since = Clock::now();
        return Step::Again;
    }

    Step Drain(Connection& c)
    {
        char buffer[16 * 1024];
        while (true) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return Wait(c, Want::Read);
            return End(c);
        }
    }

    // ---- The loop ----

    void TakeAnswers()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake_fd, &count, sizeof count);
        std::vector<Answer> ready;
        {
            std::lock_guard lock(answers_mutex);
            ready.swap(answers);
        }
        for (Answer& answer : ready) {
            auto it = connections.find(answer.connection);
            if (it == connections.end())
                continue;
            StartWriting(*it->second, std::move(answer.bytes), answer.close);
            Drive(*it->second);
        }
    }

    void Sweep(Clock::time_point now)
    {
        std::vector<std::uint64_t> expired, idle, late;
        for (auto& [id, c] : connections) {
            const auto age = now - c->since;
            switch (c->phase) {
            case Phase::Handshake:
                if (age > limits.request_timeout)
                    expired.push_back(id);
                break;
            case Phase::Idle:
                if (age > limits.idle_timeout)
                    idle.push_back(id);
                break;
            case Phase::Reading:
                if (age > limits.request_timeout)
                    late.push_back(id);
                break;
            case Phase::Writing:
                if (age > limits.write_timeout)
                    expired.push_back(id);
                break;
            case Phase::Draining:
                if (age > kDrainTime)
                    expired.push_back(id);
                break;
            case Phase::Working: break;
            }
        }
        for (auto id : expired)
            Close(id);
        // An idle connection ends as after its last answer: shut for writing, then read until
        // the client closes. A request that crosses the end on the wire then meets an orderly
        // close, which a client retries on a new connection, where closing with the request
        // unread would reset the connection under it. One whose next request has arrived
        // already is not idle: it is read in its turn.
        for (auto id : idle) {
            auto it = connections.find(id);
            if (it == connections.end())
                continue;
            Connection& c = *it->second;
            char next = 0;
            if (::recv(c.fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
                continue;
            if (Finish(c) == Step::Again)
                Drive(c);
        }
        for (auto id : late) {
            auto it = connections.find(id);
            if (it == connections.end())
                continue;
            Refuse(*it->second, 408);
            Drive(*it->second);
        }
    }
};

bool EventLoop::Run()
{
    if (epoll_fd < 0 || wake_fd < 0)
        return false;
    epoll_event ev{};
    // Every loop waits on the listening socket; a new connection wakes one of them.
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.u64 = kListenKey;
    if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, shared_.listen_fd, &ev) != 0)
        return false;
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeKey;
    if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev) != 0)
        return false;

    auto last_sweep = Clock::now();
    Clock::time_point stop_deadline{};
    epoll_event events[256];
    while (true) {
        if (shared_.stopping) {
            if (stop_deadline == Clock::time_point{}) {
                // Take no new connections, end the waiting ones, let the answers in progress finish.
                ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, shared_.listen_fd, nullptr);
                stop_deadline = Clock::now() + std::chrono::seconds(5);
            }
            std::vector<std::uint64_t> waiting;
            bool busy = false;
            for (auto& [id, c] : connections) {
                if (c->phase != Phase::Working && c->phase != Phase::Writing) {
                    waiting.push_back(id);
                } else {
                    busy = true;
                }
            }
            for (auto id : waiting)
                Close(id);
            if (!busy || Clock::now() > stop_deadline)
                break;
        }
        const int n = ::epoll_wait(epoll_fd, events, 256, 100);
        if (n < 0 && errno != EINTR)
            return false;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == kListenKey) {
                AcceptAll();
            } else if (key == kWakeKey) {
                TakeAnswers();
            } else if (auto it = connections.find(key); it != connections.end()) {
                Drive(*it->second);
            }
        }
        const auto now = Clock::now();
        if (now - last_sweep >= std::chrono::milliseconds(100)) {
            Sweep(now);
            last_sweep = now;
        }
    }
    connections.clear();
    return true;
}

} // namespace

struct HttpServer::Impl {
    Shared shared;
    std::unique_ptr<WorkQueue> slow;
    std::mutex loops_mutex; // guards loops against a Stop while Serve makes them
    std::vector<std::unique_ptr<EventLoop>> loops;

    explicit Impl(HttpLimits limits) { shared.limits = limits; }
    ~Impl()
    {
        slow.reset();
        loops.clear();
        if (shared.listen_fd >= 0)
            ::close(shared.listen_fd);
        if (shared.tls != nullptr)
            SSL_CTX_free(shared.tls);
    }
};

HttpServer::HttpServer(HttpLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() = default;

void HttpServer::Route(std::string method, std::string_view pattern, Handler handler, Lane lane)
{
    impl_->shared.routes.push_back(
        std::make_unique<RouteEntry>(RouteEntry{std::move(method), std::string(pattern), std::move(handler), lane}));
}

void HttpServer::SetErrorBody(ErrorBody body) { impl_->shared.error_body = std::move(body); }

void HttpServer::SetLogger(Logger logger) { impl_->shared.logger = std::move(logger); }

bool HttpServer::EnableTls(const std::string& cert_file, const std::string& key_file, std::string& error)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    auto fail = [&](const char* what) {
        error = what;
        if (const unsigned long code = ERR_get_error(); code != 0) {
            char text[256];
            ERR_error_string_n(code, text, sizeof text);
            error += std::string(": ") + text;
        }
        ERR_clear_error();
        if (ctx != nullptr)
            SSL_CTX_free(ctx);
        return false;
    };
    if (ctx == nullptr)
        return fail("the TLS library cannot be used");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1)
        return fail("the certificate cannot be used");
    if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        return fail("the key cannot be used with the certificate");
    }
    impl_->shared.tls = ctx;
    return true;
}

int HttpServer::Bind(const std::string& host, int port, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = gai_strerror(rc);
        return 0;
    }
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // Plain address reuse only: a restart finds the port free at once, while a second service
        // on the same port is refused rather than sharing its connections.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            error = std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return 0;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    impl_->shared.listen_fd = fd;
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

bool HttpServer::Serve()
{
    if (impl_->shared.listen_fd < 0)
        return false;
    // Each connection takes a descriptor: allow as many as the system lets this process have,
    // and keep the connection limit below that with room for the database and the media files.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 128) {
            impl_->shared.limits.max_connections =
                std::min<std::size_t>(impl_->shared.limits.max_connections, files.rlim_cur - 64);
        }
    }
    Impl& d = *impl_;
    const std::size_t count = std::max<std::size_t>(1, d.shared.limits.loops);
    d.slow = std::make_unique<WorkQueue>(d.shared.limits.slow_threads, d.shared.limits.slow_queue,
                                         [&shared = d.shared](Job& job) { job.loop->Deliver(shared.Work(job)); });
    d.shared.slow = d.slow.get();
    {
        std::lock_guard lock(d.loops_mutex);
        for (std::size_t i = 0; i < count; ++i)
            d.loops.push_back(std::make_unique<EventLoop>(d.shared));
    }
    // The first loop runs on this thread, the others on their own.
    std::vector<std::thread> others;
    std::atomic<bool> all_ran{true};
    for (std::size_t i = 1; i < count; ++i) {
        others.emplace_back([&d, &all_ran, i] {
            if (!d.loops[i]->Run())
                all_ran = false;
        });
    }
    if (!d.loops[0]->Run())
        all_ran = false;
    // One loop that cannot run stops the others.
    Stop();
    for (auto& t : others)
        t.join();
    d.slow.reset();
    return all_ran;
}

void HttpServer::Stop()
{
    impl_->shared.stopping = true;
    std::lock_guard lock(impl_->loops_mutex);
    for (auto& loop : impl_->loops)
        loop->Wake();
}

} // namespace catalogue
