// The service's HTTP/1.1 server on Boost.Beast: Asio's io_context on a few threads, one strand
// and one coroutine a connection. Beast parses every request; what is ours is the route table,
// the deadlines, the connection limit and the slow lane.
#include "server/HttpServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace catalogue {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using asio::awaitable;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kDrainTime = std::chrono::seconds(2); // reading what a refused client still sends
constexpr auto kStopGrace = std::chrono::seconds(5); // answers in progress at a stop
constexpr std::size_t kReadChunk = 16 * 1024;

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

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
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

// The origin form of a request target: an absolute-form target ("http://host/api/brands?page=2")
// loses its scheme and authority. Empty when the target is neither form.
std::string OriginForm(std::string_view target)
{
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!StartsWithNoCase(target, scheme))
            continue;
        const std::string_view rest = target.substr(scheme.size());
        const auto path = rest.find_first_of("/?");
        if (path == std::string_view::npos)
            return "/";
        return rest[path] == '?' ? "/" + std::string(rest.substr(path)) : std::string(rest.substr(path));
    }
    return target.starts_with('/') ? std::string(target) : std::string();
}

struct RouteEntry {
    std::string method;
    std::string pattern;
    HttpServer::Handler handler;
    HttpServer::Lane lane;
    HttpServer::Gate gate; // may be empty
};

constexpr std::size_t kLanes = 3; // by HttpServer::Lane; the quick one has no threads of its own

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

struct Job {
    HttpRequest request;
    const RouteEntry* route = nullptr;
    bool head = false;
    bool keep_alive = true;
};

struct Answer {
    std::string bytes;
    bool close = false;
};

enum class Phase {
    Handshake, // TLS handshake under way
    Idle, // between requests, nothing of the next one read yet
    Reading, // part of a request read
    Working, // a whole request is with a handler
    Writing, // the answer is going out
    Draining, // answered and shut for writing; reading until the client closes
    Ending, // chosen to make room; closed on its strand
};

// What the server knows of a connection from outside its strand: its phase and since when.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    virtual ~Connection() = default;
    // Closes the socket; on the connection's strand only.
    virtual void Abort() = 0;
    virtual asio::any_io_executor Executor() = 0;

    void SetPhase(Phase p)
    {
        since_.store(Clock::now().time_since_epoch().count());
        phase_.store(p);
    }
    Phase phase() const { return phase_.load(); }
    Clock::rep since() const { return since_.load(); }
    // Waiting for its client rather than being answered.
    bool Waiting() const
    {
        const Phase p = phase();
        return p == Phase::Handshake || p == Phase::Idle || p == Phase::Reading || p == Phase::Draining;
    }
    // Marks it as chosen to end, unless it is being answered or was chosen already.
    bool Choose()
    {
        Phase p = phase();
        while (p == Phase::Handshake || p == Phase::Idle || p == Phase::Reading || p == Phase::Draining) {
            if (phase_.compare_exchange_weak(p, Phase::Ending))
                return true;
        }
        return false;
    }

private:
    std::atomic<Phase> phase_{Phase::Idle};
    std::atomic<Clock::rep> since_{0};
};

// The threads of a slow lane and its three queues, by HttpServer::Turn. Its threads run below
// the server's priority.
class WorkLane {
public:
    WorkLane(std::size_t threads, std::size_t queue) : queue_(queue)
    {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) {
            threads_.emplace_back([this] {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
                while (true) {
                    std::function<void()> task;
                    {
                        std::unique_lock lock(mutex_);
                        ready_.wait(lock, [this] { return stopping_ || Waiting() > 0; });
                        auto from = std::find_if(queues_.begin(), queues_.end(), [](auto& q) { return !q.empty(); });
                        if (from == queues_.end())
                            return; // stopping, and every task has run
                        task = std::move(from->front());
                        from->pop_front();
                    }
                    task();
                }
            });
        }
    }
    ~WorkLane() { Join(); }
    WorkLane(const WorkLane&) = delete;
    WorkLane& operator=(const WorkLane&) = delete;

    // False when that queue is full. `queue`: 0 first, 1, 2 last.
    bool Push(std::function<void()> task, std::size_t queue)
    {
        {
            std::lock_guard lock(mutex_);
            auto& to = queues_[std::min<std::size_t>(queue, queues_.size() - 1)];
            if (stopping_ || to.size() >= queue_)
                return false;
            to.push_back(std::move(task));
        }
        ready_.notify_one();
        return true;
    }

    // Runs what waits, then ends the threads.
    void Join()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) {
            if (t.joinable())
                t.join();
        }
    }

private:
    std::size_t queue_;
    std::mutex mutex_; // guards the members below
    std::condition_variable ready_;
    std::array<std::deque<std::function<void()>>, 3> queues_;
    bool stopping_ = false;

    std::size_t Waiting() const
    {
        std::size_t n = 0;
        for (const auto& q : queues_)
            n += q.size();
        return n;
    }
    std::vector<std::thread> threads_;
};

// What every connection shares: the routes, hooks and limits (fixed once serving starts), the
// open connections and the slow lane.
struct Shared {
    HttpLimits limits;
    std::vector<std::unique_ptr<RouteEntry>> routes;
    HttpServer::ErrorBody error_body;
    HttpServer::Logger logger;
    std::unique_ptr<asio::ssl::context> tls; // null for plain HTTP
    std::atomic<bool> stopping{false};
    std::array<std::unique_ptr<WorkLane>, kLanes> lanes; // made by Serve; none for the quick lane

    std::mutex open_mutex; // guards open
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open;

    std::size_t Register(const std::shared_ptr<Connection>& c)
    {
        std::lock_guard lock(open_mutex);
        open.emplace(c.get(), c);
        return open.size();
    }
    void Forget(Connection* c)
    {
        std::lock_guard lock(open_mutex);
        open.erase(c);
    }
    std::size_t OpenCount()
    {
        std::lock_guard lock(open_mutex);
        return open.size();
    }

    // Ends the connection that has waited longest for its client; false when every connection
    // is being answered.
    bool MakeRoom()
    {
        std::shared_ptr<Connection> victim;
        {
            std::lock_guard lock(open_mutex);
            Connection* oldest = nullptr;
            for (auto& [c, weak] : open) {
                if (c->Waiting() && (oldest == nullptr || c->since() < oldest->since()))
                    oldest = c;
            }
            if (oldest == nullptr || !oldest->Choose())
                return false;
            victim = open[oldest].lock();
            open.erase(oldest); // counted out at once, though it closes on its strand
        }
        if (victim)
            asio::post(victim->Executor(), [victim] { victim->Abort(); });
        return true;
    }

    // Every connection that waits for its client ends now; those being answered finish.
    void EndWaiting()
    {
        std::vector<std::shared_ptr<Connection>> ending;
        {
            std::lock_guard lock(open_mutex);
            for (auto& [c, weak] : open) {
                if (c->Choose()) {
                    if (auto strong = weak.lock())
                        ending.push_back(std::move(strong));
                }
            }
        }
        for (auto& c : ending)
            asio::post(c->Executor(), [c] { c->Abort(); });
    }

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
        return Seal(job, res, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
    }

    // The route's gate's turn for the request, and the answer when it refuses it.
    HttpServer::Turn Gate(const Job& job, Answer& refused) const
    {
        if (!job.route->gate)
            return HttpServer::Turn::Now;
        HttpResponse res;
        HttpServer::Turn turn = HttpServer::Turn::Now;
        try {
            turn = job.route->gate(job.request, res);
        } catch (...) {
            return HttpServer::Turn::Now; // the handler meets the same fault and answers for it
        }
        if (turn == HttpServer::Turn::Refused)
            refused = Seal(job, res, std::chrono::microseconds(0));
        return turn;
    }

    // Runs the job on its lane and completes with (false, {}) when the lane's queue is full.
    template <class Token>
    auto AsyncWork(const Job& job, HttpServer::Turn turn, Token&& token) const
    {
        return asio::async_initiate<Token, void(bool, Answer)>(
            [this, &job, turn](auto handler) {
                auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
                auto deliver = [waiting](bool ran, Answer answer) {
                    auto executor = asio::get_associated_executor(*waiting);
                    asio::post(executor, [waiting, ran, answer = std::move(answer)]() mutable {
                        std::move (*waiting)(ran, std::move(answer));
                    });
                };
                const auto lane = static_cast<std::size_t>(job.route->lane);
                const auto queue = static_cast<std::size_t>(turn) - static_cast<std::size_t>(HttpServer::Turn::First);
                if (!lanes[lane]->Push([this, &job, deliver] { deliver(true, Work(job)); }, queue))
                    deliver(false, Answer{});
            },
            token);
    }

    Answer Seal(const Job& job, const HttpResponse& res, std::chrono::microseconds took) const
    {
        if (logger)
            logger(job.request, res, took);
        const bool keep_alive = job.keep_alive && !stopping;
        return {Serialise(res, job.head, keep_alive), !keep_alive};
    }
};

// One connection: a coroutine on its own strand reads a request, answers it and waits for the
// next, with a deadline on every wait. The deadline timer cancels the socket's operation; the
// coroutine then sees `timed_out_`.
template <class Stream>
class Session final : public Connection {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

    Session(Shared& shared, tcp::socket socket)
        : shared_(shared),
          executor_(socket.get_executor()),
          peer_(PeerOf(socket)),
          stream_(MakeStream(shared, std::move(socket))),
          deadline_(executor_)
    {
        SetPhase(Phase::Idle);
    }

    void Start()
    {
        auto self = std::static_pointer_cast<Session>(shared_from_this());
        asio::co_spawn(executor_, Run(self), asio::detached);
    }

    void Abort() override
    {
        beast::error_code ignored;
        Socket().shutdown(tcp::socket::shutdown_both, ignored);
        Socket().close(ignored);
        deadline_.cancel();
    }

    asio::any_io_executor Executor() override { return executor_; }

private:
    Shared& shared_;
    asio::any_io_executor executor_; // the connection's strand
    std::string peer_;
    Stream stream_;
    asio::steady_timer deadline_;
    std::uint64_t generation_ = 0;
    bool timed_out_ = false;

    static std::string PeerOf(const tcp::socket& socket)
    {
        beast::error_code ec;
        const auto endpoint = socket.remote_endpoint(ec);
        return ec ? std::string() : endpoint.address().to_string();
    }

    static Stream MakeStream(Shared& shared, tcp::socket socket)
    {
        if constexpr (kTls) {
            return Stream(std::move(socket), *shared.tls);
        } else {
            (void)shared;
            return socket;
        }
    }

    tcp::socket& Socket()
    {
        if constexpr (kTls) {
            return stream_.next_layer();
        } else {
            return stream_;
        }
    }

    const HttpLimits& limits() const { return shared_.limits; }

    void Arm(Clock::duration limit)
    {
        timed_out_ = false;
        deadline_.expires_after(limit);
        deadline_.async_wait([this, self = shared_from_this(), generation = ++generation_](beast::error_code ec) {
            if (ec || generation != generation_)
                return;
            timed_out_ = true;
            beast::error_code ignored;
            Socket().cancel(ignored);
        });
    }

    void Disarm()
    {
        ++generation_;
        deadline_.cancel();
    }

    // A phase change, unless the connection was chosen to make room meanwhile.
    bool Enter(Phase p)
    {
        if (phase() == Phase::Ending)
            return false;
        SetPhase(p);
        return true;
    }

    awaitable<void> Run(std::shared_ptr<Session> self)
    {
        if (shared_.Register(self) > limits().max_connections && !shared_.MakeRoom()) {
            shared_.Forget(this);
            co_return; // every other connection is being answered
        }
        co_await Serve();
        Disarm();
        shared_.Forget(this);
    }

    awaitable<void> Serve()
    {
        if constexpr (kTls) {
            if (!Enter(Phase::Handshake))
                co_return;
            Arm(limits().request_timeout);
            auto [ec] = co_await stream_.async_handshake(asio::ssl::stream_base::server, kTuple);
            if (ec)
                co_return;
        }
        beast::flat_buffer buffer;
        while (true) {
            // What is buffered may already hold the next request (pipelining).
            if (buffer.size() == 0) {
                if (shared_.stopping || !Enter(Phase::Idle))
                    co_return;
                Arm(limits().idle_timeout);
                auto [ec, n] = co_await stream_.async_read_some(buffer.prepare(kReadChunk), kTuple);
                if (ec) {
                    // An idle connection ends as after its last answer, so that a request that
                    // crosses the end on the wire meets an orderly close, which a client
                    // retries, where closing with the request unread would reset it.
                    if (timed_out_ && phase() != Phase::Ending)
                        co_await EndInOrder();
                    co_return;
                }
                buffer.commit(n);
            }
            if (!Enter(Phase::Reading))
                co_return;
            Arm(limits().request_timeout); // from the first byte of the request to its last
            if (!co_await ServeOne(buffer))
                co_return;
        }
    }

    // Reads one request from `buffer` and the socket and answers it; false when the connection
    // is to end.
    awaitable<bool> ServeOne(beast::flat_buffer& buffer)
    {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(limits().max_header_bytes));
        parser.body_limit(limits().max_body_bytes);
        {
            auto [ec, n] = co_await http::async_read_header(stream_, buffer, parser, kTuple);
            if (ec) {
                if (ec == http::error::header_limit) {
                    // The request line is taken whole before the fields: without a target, the
                    // line itself was too long.
                    co_await Refuse(parser.get().target().empty() ? 414 : 431);
                    co_return false;
                }
                if (ec == http::error::body_limit) {
                    co_await Refuse(413); // a stated length over the limit
                    co_return false;
                }
                co_await RefuseBroken(ec);
                co_return false;
            }
        }
        const auto& head = parser.get();
        HttpRequest req;
        req.peer = peer_;
        req.method = std::string(head.method_string());
        req.target = OriginForm(head.target());
        req.path = req.target.substr(0, req.target.find('?'));
        int hosts = 0;
        bool transfer_coded = false;
        for (const auto& field : head) {
            std::string name(field.name_string());
            for (char& ch : name)
                ch = Lower(ch);
            hosts += name == "host" ? 1 : 0;
            transfer_coded = transfer_coded || name == "transfer-encoding";
            req.headers.emplace_back(std::move(name), std::string(field.value()));
        }
        if (transfer_coded) {
            // Every client of this service sends a length; a coded body is not taken.
            co_await Refuse(411, &req);
            co_return false;
        }
        // HTTP/1.1 names its host exactly once; a second Host is how a request is read as one
        // site's by one server and another's by the next.
        if (req.target.empty() || hosts > 1 || (head.version() >= 11 && hosts == 0)) {
            co_await Refuse(400, &req);
            co_return false;
        }
        if (parser.content_length() && *parser.content_length() > limits().max_body_bytes) {
            co_await Refuse(413, &req);
            co_return false;
        }
        const bool keep_alive = head.keep_alive();
        if (!parser.is_done()) {
            if (EqualsNoCase(req.Header("expect"), "100-continue")) {
                static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(kContinue), kTuple);
                if (ec)
                    co_return false;
            }
            auto [ec, n] = co_await http::async_read(stream_, buffer, parser, kTuple);
            if (ec) {
                if (ec == http::error::body_limit) {
                    co_await Refuse(413, &req);
                } else {
                    co_await RefuseBroken(ec, &req);
                }
                co_return false;
            }
        }
        req.body = std::move(parser.get().body());
        co_return co_await Dispatch(std::move(req), keep_alive);
    }

    // A request that could not be read: too slow (408), malformed (400), or a client that went.
    awaitable<void> RefuseBroken(beast::error_code ec, const HttpRequest* req = nullptr)
    {
        if (timed_out_ && phase() != Phase::Ending) {
            co_await Refuse(408, req);
        } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                   ec != http::error::end_of_stream && ec != http::error::partial_message) {
            co_await Refuse(400, req);
        }
    }

    awaitable<bool> Dispatch(HttpRequest req, bool keep_alive)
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
            Job job{std::move(req), route.get(), head, keep_alive};
            Enter(Phase::Working);
            Disarm();
            Answer answer;
            if (route->lane == HttpServer::Lane::Quick) {
                answer = shared_.Work(job);
            } else if (const auto turn = shared_.Gate(job, answer); turn != HttpServer::Turn::Refused) {
                auto [ran, worked] = co_await shared_.AsyncWork(job, turn, asio::use_awaitable);
                if (!ran)
                    co_return co_await Refuse(503, &job.request, keep_alive);
                answer = std::move(worked);
            }
            if (!co_await Write(answer.bytes))
                co_return false;
            if (answer.close) {
                co_await EndInOrder();
                co_return false;
            }
            co_return true;
        }
        co_return co_await Refuse(path_known ? 405 : 404, &req, keep_alive);
    }

    awaitable<bool> Write(std::string_view bytes)
    {
        if (!Enter(Phase::Writing))
            co_return false;
        Arm(limits().write_timeout);
        auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(bytes), kTuple);
        co_return !ec;
    }

    // Answers that the server gives itself; without `keep_alive` the connection then ends.
    // True when it goes on.
    awaitable<bool> Refuse(int status, const HttpRequest* request = nullptr, bool keep_alive = false)
    {
        HttpResponse res;
        res.status = status;
        if (status == 503)
            res.SetHeader("Retry-After", "1");
        if (shared_.error_body)
            shared_.error_body(res);
        if (shared_.logger)
            shared_.logger(request != nullptr ? *request : HttpRequest{}, res, std::chrono::microseconds(0));
        keep_alive = keep_alive && !shared_.stopping;
        const std::string bytes = Serialise(res, request != nullptr && request->method == "HEAD", keep_alive);
        if (!co_await Write(bytes))
            co_return false;
        if (keep_alive)
            co_return true;
        co_await EndInOrder();
        co_return false;
    }

    // Ends a connection after its last answer. It is shut for writing and read until the client
    // closes, so that what the client still sends does not reset the answer away.
    awaitable<void> EndInOrder()
    {
        if (!Enter(Phase::Draining))
            co_return;
        Arm(kDrainTime);
        if constexpr (kTls) {
            co_await stream_.async_shutdown(kTuple);
        } else {
            beast::error_code ignored;
            stream_.shutdown(tcp::socket::shutdown_send, ignored);
            char sink[kReadChunk];
            while (true) {
                auto [ec, n] = co_await stream_.async_read_some(asio::buffer(sink), kTuple);
                if (ec)
                    break;
            }
        }
    }
};

awaitable<void> Accept(Shared& shared, tcp::acceptor& acceptor, asio::io_context& io)
{
    // Kept free so that a connection can be taken and closed when the process is out of
    // descriptors; otherwise it would wait in the queue and wake the acceptor for ever.
    int reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    while (!shared.stopping) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), kTuple);
        if (ec) {
            if (shared.stopping || ec == asio::error::operation_aborted || !acceptor.is_open())
                break;
            if (ec == asio::error::no_descriptors) {
                if (shared.MakeRoom())
                    continue;
                ::close(reserve);
                const int refused = ::accept(acceptor.native_handle(), nullptr, nullptr);
                if (refused >= 0)
                    ::close(refused);
                reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            continue;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (shared.tls) {
            std::make_shared<Session<asio::ssl::stream<tcp::socket>>>(shared, std::move(socket))->Start();
        } else {
            std::make_shared<Session<tcp::socket>>(shared, std::move(socket))->Start();
        }
    }
    if (reserve >= 0)
        ::close(reserve);
}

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

struct HttpServer::Impl {
    Shared shared;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::atomic<bool> stop_posted{false};

    explicit Impl(HttpLimits limits) { shared.limits = limits; }
    ~Impl()
    {
        for (auto& lane : shared.lanes) {
            if (lane)
                lane->Join();
        }
    }

    // On the io_context: no new connections, the waiting ones end, the answers in progress
    // finish within the grace time; then the io_context runs out of work and Serve returns.
    awaitable<void> Stopping()
    {
        beast::error_code ignored;
        acceptor.close(ignored);
        shared.EndWaiting();
        asio::steady_timer tick(io);
        const auto until = Clock::now() + kStopGrace;
        while (shared.OpenCount() > 0 && Clock::now() < until) {
            tick.expires_after(std::chrono::milliseconds(20));
            co_await tick.async_wait(kTuple);
            shared.EndWaiting();
        }
        if (shared.OpenCount() > 0)
            io.stop();
    }
};

HttpServer::HttpServer(HttpLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() = default;

void HttpServer::Route(std::string method, std::string_view pattern, Handler handler, Lane lane, Gate gate)
{
    impl_->shared.routes.push_back(std::make_unique<RouteEntry>(
        RouteEntry{std::move(method), std::string(pattern), std::move(handler), lane, std::move(gate)}));
}

void HttpServer::SetErrorBody(ErrorBody body) { impl_->shared.error_body = std::move(body); }

void HttpServer::SetLogger(Logger logger) { impl_->shared.logger = std::move(logger); }

bool HttpServer::EnableTls(const std::string& cert_file, const std::string& key_file, std::string& error)
{
    try {
        auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
        try {
            ctx->use_certificate_chain_file(cert_file);
        } catch (const std::exception& e) {
            error = std::string("the certificate cannot be used: ") + e.what();
            return false;
        }
        try {
            ctx->use_private_key_file(key_file, asio::ssl::context::pem);
        } catch (const std::exception& e) {
            error = std::string("the key cannot be used with the certificate: ") + e.what();
            return false;
        }
        if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
            error = "the key cannot be used with the certificate";
            return false;
        }
        impl_->shared.tls = std::move(ctx);
        return true;
    } catch (const std::exception& e) {
        error = std::string("the TLS library cannot be used: ") + e.what();
        return false;
    }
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
    int family = AF_INET;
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
        } else {
            family = a->ai_family;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return 0;
    beast::error_code ec;
    impl_->acceptor.assign(family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        error = ec.message();
        return 0;
    }
    return impl_->acceptor.local_endpoint(ec).port();
}

bool HttpServer::Serve()
{
    Impl& d = *impl_;
    if (!d.acceptor.is_open())
        return false;
    // Each connection takes a descriptor: allow as many as the system lets this process have,
    // and keep the connection limit below that with room for the database and the media files.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 128) {
            d.shared.limits.max_connections =
                std::min<std::size_t>(d.shared.limits.max_connections, files.rlim_cur - 64);
        }
    }
    for (std::size_t lane = 1; lane < kLanes; ++lane)
        d.shared.lanes[lane] = std::make_unique<WorkLane>(d.shared.limits.slow_threads, d.shared.limits.slow_queue);
    asio::co_spawn(d.io, Accept(d.shared, d.acceptor, d.io), asio::detached);
    // The first thread is this one.
    const std::size_t count = std::max<std::size_t>(1, d.shared.limits.loops);
    std::vector<std::thread> others;
    std::atomic<bool> all_ran{true};
    auto run = [&d, &all_ran] {
        try {
            d.io.run();
        } catch (...) {
            all_ran = false; // one thread that cannot go on stops the others
            d.io.stop();
        }
    };
    for (std::size_t i = 1; i < count; ++i)
        others.emplace_back(run);
    run();
    for (auto& t : others)
        t.join();
    for (std::size_t lane = 1; lane < kLanes; ++lane)
        d.shared.lanes[lane]->Join();
    return all_ran;
}

void HttpServer::Stop()
{
    Impl& d = *impl_;
    d.shared.stopping = true;
    if (d.stop_posted.exchange(true))
        return;
    asio::co_spawn(d.io, d.Stopping(), asio::detached);
}

} // namespace catalogue
