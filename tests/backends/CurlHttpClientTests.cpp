// The HTTP client against real servers on 127.0.0.1: what the server receives, every result
// class, progress, many requests at once, the address rules, TLS and the bundle cache.

#include "backends/BundleCache.h"
#include "backends/CurlHttpClient.h"
#include "backends/ImageCodec.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/FreeLoopbackPort.h"
#include "tests/support/StepUntil.h"
#include "tests/support/TestServers.h"

#include <httplib.h>
#include <zlib.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the bytes the heap holds (its header comes with Clang, not GCC).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace velmoro;
using namespace std::chrono_literals;

namespace {

// Installs itself as the log's sink for as long as it lives. The destructor sets the sink to null
// instead of putting an earlier one back, so two of these must not overlap. The mutex lets one
// thread write while the test searches.
struct CapturedLog final : Log::Sink {
    std::mutex mutex;
    std::vector<std::string> lines;
    CapturedLog() { Log::SetSink(this); }
    ~CapturedLog() override { Log::SetSink(nullptr); }
    void Write(Log::Level, std::string_view line) override
    {
        std::lock_guard lock(mutex);
        // The view is copied into an owned string, because the text behind it need not outlive the
        // call.
        lines.emplace_back(line);
    }
    bool Contains(std::string_view text)
    {
        std::lock_guard lock(mutex);
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Members are destroyed in reverse order of declaration: the client first, then the servers, the
// state their handlers use, the engine and the temporary folder. Moving a member changes what is
// still alive while the client shuts down, for it works with the engine and keeps its bundles
// under the folder.
struct HttpFixture : testing::Test {
    test::TempDir home;
    Engine engine;
    // What handlers share with the test (what they record, what they answer). Handlers run on
    // after the test body for requests it did not wait for, so this is declared before the
    // servers: it goes once they have stopped.
    std::vector<std::shared_ptr<void>> handlerState;
    // Declared before the client, so the client (and its open connections) goes first.
    std::vector<std::unique_ptr<test::HttpTestServer>> servers;
    std::unique_ptr<CurlHttpClient> http;

    // Makes a server owned by the fixture, passing its arguments to the server's constructor: none
    // for plain HTTP, a certificate and key for TLS. The reference stays good when a test adds
    // more servers, because the vector holds pointers and the server itself does not move. It ends
    // with servers.clear().
    template <class... Args>
    test::HttpTestServer& Server(Args&&... args)
    {
        servers.push_back(std::make_unique<test::HttpTestServer>(std::forward<Args>(args)...));
        return *servers.back();
    }

    // A value for handlers to share with the test, kept until the servers have stopped.
    template <class T, class... Args>
    T& Keep(Args&&... args)
    {
        // make_shared knows the real type, so the stored shared_ptr<void> still runs T's
        // destructor. The object sits on the heap, and the returned reference survives the growth
        // of the vector.
        auto state = std::make_shared<T>(std::forward<Args>(args)...);
        handlerState.push_back(state);
        return *state;
    }

    void SetUp() override { MakeClient(); }

    void MakeClient(HttpOptions options = {})
    {
        // The old client must be gone before the new one is built. Plain assignment would
        // construct the second while the first was still working on the same engine. Requests of
        // the old client that a test still holds outlive it.
        http.reset();
        // A cache folder inside the test's own temporary directory keeps bundles of one test out
        // of another. It is the same folder for each client of a test, so a second MakeClient
        // finds what the first one cached.
        if (options.bundleCacheDir.empty())
            options.bundleCacheDir = home.path() / "bundles";
        http = std::make_unique<CurlHttpClient>(engine, std::move(options));
    }

    // Steps frames until `done` holds; false after the time limit.
    bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        return test::StepUntil(engine, done, limit);
    }

    // Sends a request that has not been sent yet and steps the engine until it is done. It has to
    // step and not just sleep, because results show only while frames run. On a timeout it records
    // a failure that does not stop the test and still returns the request, so the caller's checks
    // run on an unfinished one.
    WebRequestPtr Finish(WebRequestPtr request)
    {
        request->SendWebRequest();
        EXPECT_TRUE(StepUntil([&] { return request->isDone(); })) << request->url();
        return request;
    }
};

// Holds the first thread that asks inside a picture decode (the decoder's `proceed` hook) until
// the test lets it go; every other thread goes straight on.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // A default-made id stands for "no thread yet". Once set it is never cleared, so Holding()
    // stays true after Open(), and a Gate can hold back one thread in its life.
    std::thread::id held;
    bool open = false;
    bool Wait()
    {
        std::unique_lock lock(mutex);
        // The claim is made under the mutex, so two decoder threads arriving together cannot both
        // become the held one. The same thread may ask again for later rows: it waits only while
        // the gate is shut and goes straight through afterwards.
        if (held == std::thread::id())
            held = std::this_thread::get_id();
        changed.notify_all();
        if (held == std::this_thread::get_id())
            changed.wait(lock, [&] { return open; });
        // True tells the decoder to carry on. The gate delays a decode, it does not cancel one.
        return true;
    }
    bool Holding()
    {
        std::lock_guard lock(mutex);
        return held != std::thread::id();
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Lets go on every way out of a test, or the client would wait for the held decode as it goes.
struct OpenOnExit {
    // A plain reference, so the gate must outlive this guard. The tests take the gate from Keep
    // and make the guard a local, which goes before any member of the fixture does.
    Gate& gate;
    ~OpenOnExit() { gate.Open(); }
};

// A request task written the way the app writes them.
struct Requester : Component {
    WebRequestPtr request;
    std::vector<std::string> trace;
    // The address is taken by value because a coroutine keeps its own copy of such a parameter
    // across co_await. The client is only referred to, so it must live until the task has ended.
    Task<> Fetch(HttpClient& http, std::string url)
    {
        request = http.Get(std::move(url));
        request->SetRequestHeader("Accept", "application/json");
        request->SendWebRequest();
        co_await WaitUntil([this] { return request->isDone(); });
        // The one place that writes to the trace, reached only after the wait has ended. A trace
        // that is not empty therefore proves that the coroutine was resumed, not merely that the
        // request was done.
        trace.push_back(request->result() == WebRequestResult::Success ? "success: " + request->text() : "failed");
    }
};

TEST_F(HttpFixture, ATaskWaitsForAnAnswerThatChangesOnlyInTheServicesPhase)
{
    test::HttpTestServer& server = Server();
    server.server().Get("/api/brands", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"brands":[]})", "application/json");
    });
    server.Start();

    auto* requester = engine.CreateObject("Controller")->AddComponent<Requester>();
    requester->StartCoroutine(requester->Fetch(engine.services().Get<HttpClient>(), server.Url("/api/brands")));
    // This read relies on StartCoroutine running the task up to its first co_await at once;
    // otherwise the member would still be null here.
    WebRequestPtr request = requester->request;

    // The server answers at once, but nothing shows before a frame's Services phase.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(request->isSendDone());
    EXPECT_FALSE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::InProgress);
    // One frame is enough for the sending to show as done. The task needs its own turn to resume,
    // hence the wait on its trace further down.
    engine.Step();
    EXPECT_TRUE(request->isSendDone());

    ASSERT_TRUE(StepUntil([&] { return !requester->trace.empty(); }));
    EXPECT_EQ(requester->trace, std::vector<std::string>{R"(success: {"brands":[]})"});
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
}

TEST_F(HttpFixture, HeadersGoOutInTheOrderSetAndFormsAreUrlEncoded)
{
    // A raw server hands over the request exactly as it came, byte for byte. A parsed request
    // would hide what this test is about: the order of the headers and the encoding of the body.
    test::RawTestServer server([](const std::string&, int socket) {
        // The length matches the two bytes of "ok". Closing after each answer makes the second
        // form open a connection of its own.
        test::RawTestServer::Send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });

    auto login = http->PostForm(server.Url("/api/login"), {{"email", "ann@example.com"}, {"password", "p&ss w=rd+ü"}});
    login->SetRequestHeader("Authorization", "Bearer abc.def");
    login->SetRequestHeader("Accept", "application/json");
    Finish(login);
    auto favorite = http->PostForm(server.Url("/api/watches/42/add-favorite"), {});
    Finish(favorite);
    ASSERT_EQ(login->result(), WebRequestResult::Success);
    ASSERT_EQ(favorite->result(), WebRequestResult::Success);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string& first = requests[0];
    EXPECT_TRUE(first.starts_with("POST /api/login HTTP/1.1\r\n")) << first;
    // The line breaks on both sides are part of the search, so it matches a whole header line and
    // not the tail of a longer name or the start of a longer value.
    const auto authorization = first.find("\r\nAuthorization: Bearer abc.def\r\n");
    const auto accept = first.find("\r\nAccept: application/json\r\n");
    ASSERT_NE(authorization, std::string::npos) << first;
    ASSERT_NE(accept, std::string::npos) << first;
    EXPECT_LT(authorization, accept);
    EXPECT_EQ(first.find("Accept: */*"), std::string::npos) << "the set Accept replaces the default";
    EXPECT_NE(first.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    // The body is percent-encoded as UTF-8: "@" becomes %40, "&" %26, a space %20 and not "+", "="
    // %3D, "+" itself %2B, and the two bytes of "ü" %C3%BC. Left as they are, "&" and "=" would
    // split the password into further fields.
    EXPECT_TRUE(first.ends_with("\r\n\r\nemail=ann%40example.com&password=p%26ss%20w%3Drd%2B%C3%BC")) << first;

    const std::string& empty = requests[1];
    EXPECT_TRUE(empty.starts_with("POST /api/watches/42/add-favorite HTTP/1.1\r\n")) << empty;
    // A form without fields is still a POST with a body of stated length zero, so the server does
    // not wait for one.
    EXPECT_NE(empty.find("Content-Length: 0\r\n"), std::string::npos) << empty;
}

TEST_F(HttpFixture, FormFieldsArriveAsSentAtARealServer)
{
    test::HttpTestServer& server = Server();
    std::mutex& mutex = Keep<std::mutex>();
    auto& seen = Keep<std::vector<std::string>>();
    server.server().Post("/api/register", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        for (const char* field : {"full_name", "email", "password"})
            seen.push_back(req.get_param_value(field));
        seen.push_back(req.get_header_value("Authorization"));
        res.set_content("{}", "application/json");
    });
    server.Start();

    auto request = http->PostForm(server.Url("/api/register"),
                                  {{"full_name", "Ann Lee"}, {"email", "ann@example.com"}, {"password", "a=b&c d"}});
    // The value ends in a space on purpose. White space around a header value is not part of it,
    // so the server reads "Bearer", as the last entry expected below shows.
    request->SetRequestHeader("Authorization", "Bearer ");
    Finish(request);
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"Ann Lee", "ann@example.com", "a=b&c d", "Bearer"}));
}

TEST_F(HttpFixture, EveryResultClass)
{
    HttpOptions options;
    // Short limits, so that the stalled server costs this test about a second.
    options.lowSpeedTime = 1s;
    options.connectTimeout = 2s;
    MakeClient(options);
    CapturedLog log;

    test::HttpTestServer& server = Server();
    server.server().Get("/ok",
                        [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"error":true,"message":"no such watch"})", "application/json");
    });
    server.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("oops", "text/plain");
    });
    server.Start();
    // The server accepts and then says nothing for 2.5 s, longer than the low-speed time of 1 s.
    // The client therefore gives up first, and the failure comes from its own limit and not from a
    // closed connection.
    test::RawTestServer stalling([](const std::string&, int) { std::this_thread::sleep_for(2500ms); });
    // Announces 100 bytes and sends ten. The status line did arrive, so the case expects code 200
    // together with a connection error, and an empty text: part of a body is never passed off as
    // an answer.
    test::RawTestServer cutShort([](const std::string&, int socket) {
        test::RawTestServer::Send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    });
    const test::RefusedLoopbackPort refused;

    struct Case {
        std::string url;
        WebRequestResult result;
        int code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {server.Url("/ok"), WebRequestResult::Success, 200, "fine"},
        {server.Url("/missing"), WebRequestResult::ProtocolError, 404, R"({"error":true,"message":"no such watch"})"},
        {server.Url("/broken"), WebRequestResult::ProtocolError, 500, "oops"},
        {"http://127.0.0.1:" + std::to_string(refused.port()) + "/refused", WebRequestResult::ConnectionError, 0, ""},
        {stalling.Url("/stalls"), WebRequestResult::ConnectionError, 0, ""},
        {cutShort.Url("/cut"), WebRequestResult::ConnectionError, 200, ""},
    };
    // All are sent before any is waited for, so the cases overlap and the test takes about as long
    // as the slowest of them.
    std::vector<WebRequestPtr> requests;
    for (const Case& c : cases) {
        requests.push_back(http->Get(c.url));
        // Each request carries this marker, the failing ones too, since it is their log lines that
        // might quote a header. The log is searched for it at the end.
        requests.back()->SetRequestHeader("Authorization", "Bearer CANARY-7f3a");
        requests.back()->SendWebRequest();
    }
    ASSERT_TRUE(
        StepUntil([&] { return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); }); }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(requests[i]->result(), cases[i].result) << requests[i]->error();
        EXPECT_FALSE(requests[i]->isRefused()) << "the address itself was fine";
        EXPECT_EQ(requests[i]->responseCode(), cases[i].code);
        EXPECT_EQ(requests[i]->text(), cases[i].text);
        // Compares two truths: the error text is empty exactly when the request succeeded, so no
        // failure goes without a message and no success carries one.
        EXPECT_EQ(requests[i]->error().empty(), cases[i].result == WebRequestResult::Success) << requests[i]->error();
    }
    EXPECT_TRUE(log.Contains("failed")) << "failures are logged";
    EXPECT_FALSE(log.Contains("CANARY-7f3a")) << "no header value reaches the log";
}

TEST_F(HttpFixture, ProgressOfASlowBodyIsSeenOnSeveralFrames)
{
    test::HttpTestServer& server = Server();
    server.server().Get("/bundle", [](const httplib::Request&, httplib::Response& res) {
        // Ten pieces of 1000 bytes, 40 ms apart, take about 0.4 s, long enough to span many
        // frames. The length is announced, which is what lets progress be a fraction of the whole.
        res.set_content_provider(10 * 1000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(40ms);
                                     // The offset picks the letter: 0 gives "a", 3000 gives "d",
                                     // 9000 gives "j".
                                     const std::string chunk(1000, static_cast<char>('a' + offset / 1000));
                                     sink.write(chunk.data(), chunk.size());
                                     return true;
                                 });
    });
    server.Start();

    auto request = http->Get(server.Url("/bundle"));
    request->SendWebRequest();
    std::vector<float> seen;
    // The progress is noted before isDone is asked, so the value of the last frame is in the list
    // as well. Only changes are added, which makes each entry a step that could be seen on screen.
    ASSERT_TRUE(StepUntil([&] {
        if (seen.empty() || seen.back() != request->downloadProgress())
            seen.push_back(request->downloadProgress());
        return request->isDone();
    }));
    ASSERT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_EQ(request->text().size(), 10'000u);
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const auto between = std::count_if(seen.begin(), seen.end(), [](float p) { return p > 0.0f && p < 1.0f; });
    // Pieces of a tenth allow nine values between 0 and 1. Asking for three leaves room for a busy
    // machine, where several pieces may fall into one frame.
    EXPECT_GE(between, 3) << "progress values seen: " << seen.size();
}

// Answers wait until the test lets them go, so that every request is in flight at once.
struct HeldAnswers {
    std::mutex mutex;
    std::condition_variable changed;
    // Counts arrivals and never goes down. Until Open() is called it is also the number of
    // requests being held; after that it runs on as further requests come in.
    int held = 0;
    bool open = false;
    void Wait()
    {
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    int Held()
    {
        std::lock_guard lock(mutex);
        return held;
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST_F(HttpFixture, AHundredRequestsInFlightShareAFewConnections)
{
    test::HttpTestServer& server = Server();
    std::mutex& mutex = Keep<std::mutex>();
    auto& clientPorts = Keep<std::set<int>>();
    HeldAnswers& answers = Keep<HeldAnswers>();
    // The server closes a connection after a set number of requests. A limit far above the hundred
    // sent here means that any extra connection is the client's doing.
    server.server().set_keep_alive_max_count(1000);
    server.server().Get(R"(/watches/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        {
            // The inner block releases this lock before the handler waits below. Held any longer,
            // it would stop the second handler here, and the number of held answers would never
            // pass one.
            std::lock_guard lock(mutex);
            // Each TCP connection has its own port at the client's end, so the size of the set is
            // the number of connections used.
            clientPorts.insert(req.remote_port);
        }
        answers.Wait();
        std::this_thread::sleep_for(5ms);
        res.set_content("watch " + req.matches[1].str(), "text/plain");
    });
    server.Start();

    // All hundred are sent while the first answers are held, so they are all in flight together.
    // (Without that, on a loaded machine the network thread may finish the first few before the
    // rest are sent; with a single transfer left, the client library keeps fewer idle
    // connections and opens a new one later.)
    std::vector<WebRequestPtr> requests;
    for (int i = 0; i < 100; ++i) {
        requests.push_back(http->Get(server.Url("/watches/" + std::to_string(i))));
        requests.back()->SendWebRequest();
    }
    // Each connection carries one unanswered request, so the count stops at the connection limit
    // while the answers are held. Reaching exactly that number shows that the client opened all it
    // may.
    const bool allConnected = StepUntil([&] { return answers.Held() == http->options().maxConnectionsPerHost; });
    // Opened before the ASSERT. A failing ASSERT leaves the test at once, and the handlers wait
    // without a time limit, so the server could not stop.
    answers.Open();
    ASSERT_TRUE(allConnected) << answers.Held() << " requests reached the server";
    ASSERT_TRUE(
        StepUntil([&] { return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); }); }));
    for (int i = 0; i < 100; ++i) {
        const auto& request = requests[static_cast<std::size_t>(i)];
        ASSERT_EQ(request->result(), WebRequestResult::Success) << request->error();
        EXPECT_EQ(request->text(), "watch " + std::to_string(i));
    }
    std::lock_guard lock(mutex);
    EXPECT_LE(clientPorts.size(), static_cast<std::size_t>(http->options().maxConnectionsPerHost))
        << "connections to one host are reused";
    EXPECT_EQ(http->inFlight(), 0u);
}

TEST_F(HttpFixture, ARequestWaitingForAConnectionGoesAsSoonAsOneIsFree)
{
    // More requests than connections to the host, to the reference service: each waits for a
    // connection to come free. The network thread is made to sleep an hour when nothing wakes
    // it, so every request that ends here was set going by the one before it, not by the
    // thread looking again at last.
    test::CatalogueServer service;
    ASSERT_TRUE(service.Start()) << service.Stderr();
    HttpOptions options;
    options.idleWait = std::chrono::hours(1);
    options.connectTimeout = std::chrono::hours(1); // nor does a timer of libcurl's wake it
    options.requestTimeout = std::chrono::hours(1);
    MakeClient(options);
    // Even rounds fetch the raw bytes, odd rounds fetch pictures that are decoded and scaled, so
    // both ways of finishing a request must wake the next one.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<WebRequestPtr> requests;
        for (int i = 0; i < 41; ++i) {
            // Pictures 1 to 12 in turn: request 0 asks for 1, request 11 for 12, request 12 for 1
            // again, and the last, request 40, for 5.
            const std::string url = service.base_url() + "/media/watches/" + std::to_string(1 + i % 12) + ".png";
            requests.push_back(round % 2 == 0 ? http->Get(url) : http->GetTexture(url, {260, 260, false}));
            requests.back()->SendWebRequest();
        }
        // This limit turns a missed wake-up into a failure: a request left waiting would otherwise
        // sit until the hour is over.
        ASSERT_TRUE(StepUntil(
            [&] { return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); }); }, 30s));
        for (const WebRequestPtr& request : requests)
            EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    }
}

TEST_F(HttpFixture, AddressesOutsideTheRulesAreRefusedBeforeAnyNetworkWork)
{
    CapturedLog log;
    // The checks below pick entries by position: 0 for the scheme quoted in the message, 2 for
    // plain http to another machine, and the last for the control character in the host. Add new
    // cases between these.
    const std::vector<std::string> refused = {
        "file:///etc/passwd",
        "ftp://127.0.0.1/catalogue.json",
        "http://192.0.2.1/api/brands",
        "gopher://localhost/",
        "https://shop.example:0/api/brands",
        "not an address",
        "",
        "http://shop.%7f0/api",
    };
    std::vector<WebRequestPtr> requests;
    for (const auto& url : refused) {
        requests.push_back(http->Get(url));
        requests.back()->SendWebRequest();
    }
    EXPECT_FALSE(requests[0]->isDone()) << "even a refusal shows only in the Services phase";
    // One frame must settle all eight. A refusal needs no network, so there is nothing further to
    // wait for.
    engine.Step();
    for (std::size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(refused[i]);
        EXPECT_TRUE(requests[i]->isSendDone());
        EXPECT_EQ(requests[i]->result(), WebRequestResult::ConnectionError);
        EXPECT_TRUE(requests[i]->isRefused()) << "the address's fault: asking again cannot help";
        EXPECT_FALSE(requests[i]->error().empty());
    }
    EXPECT_NE(requests[0]->error().find("\"file:\""), std::string::npos) << requests[0]->error();
    EXPECT_NE(requests[2]->error().find("https"), std::string::npos) << requests[2]->error();
    // The host comes decoded from the parser: its control characters are escaped in what is shown.
    const std::string& forged = requests.back()->error();
    EXPECT_EQ(forged.find('\x7f'), std::string::npos) << forged;
    EXPECT_NE(forged.find("http://shop.%7F0/api"), std::string::npos) << forged;
    EXPECT_TRUE(log.Contains("refused"));
    EXPECT_EQ(http->inFlight(), 0u);
}

TEST_F(HttpFixture, RedirectsFollowOnlyTheSameRulesAndKeepCredentialsAtHome)
{
    test::HttpTestServer& server = Server();
    std::mutex& mutex = Keep<std::mutex>();
    auto& authorizationAt = Keep<std::vector<std::string>>();
    server.server().Get(
        "/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    server.server().Get("/to-plain-http", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://192.0.2.1/elsewhere");
    });
    // Redirects to itself for ever, so only a limit on the number of redirects can end the
    // request.
    server.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here"); });
    server.server().Get("/here", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        authorizationAt.push_back(req.get_header_value("Authorization"));
        res.set_content("arrived", "text/plain");
    });
    server.Start();
    server.server().Get("/other-origin", [&server](const httplib::Request&, httplib::Response& res) {
        // The same server under another host name. It is the same machine but a different origin,
        // so one /here handler can record what each kind of redirect brings along.
        res.set_redirect(server.Url("/here", "localhost"));
    });

    struct Case {
        std::string path;
        WebRequestResult result;
        std::string text;
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {"/to-file", WebRequestResult::ConnectionError, "", "redirect refused"},
        {"/to-plain-http", WebRequestResult::ConnectionError, "", "redirect refused"},
        {"/loop", WebRequestResult::ConnectionError, "", "redirects"},
        {"/moved", WebRequestResult::Success, "arrived", ""},
        {"/other-origin", WebRequestResult::Success, "arrived", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = http->Get(server.Url(c.path));
        request->SetRequestHeader("Authorization", "Bearer secret-token");
        Finish(request);
        EXPECT_EQ(request->result(), c.result) << request->error();
        EXPECT_EQ(request->text(), c.text);
        // Searching for an empty text gives position 0, never npos, so this line holds by itself
        // for the two cases that succeed and checks only the messages of the refused ones.
        EXPECT_NE(request->error().find(c.errorPart), std::string::npos) << request->error();
    }
    std::lock_guard lock(mutex);
    // One entry for each redirect that was followed, in the order of the cases: /moved first, then
    // /other-origin. A missing header reads as an empty string. The refused ones never reached
    // /here.
    EXPECT_EQ(authorizationAt, (std::vector<std::string>{"Bearer secret-token", ""}))
        << "the same origin keeps the header, another origin does not get it";
}

TEST_F(HttpFixture, OriginsAreReadAsTheClientReadsTheAddressesItSends)
{
    // The app sends its bearer token by this test, so it must agree with where a request goes:
    // a host written another way is the same host when it is the same machine.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Two addresses match when scheme, host and port agree after parsing. Letter case in the
    // scheme, user names and paths do not count, and a left-out https port is read as 443. Hosts
    // are compared whole, so a longer name that merely begins with the other differs. A numeric
    // address matches its other spellings, but a name is not looked up. Anything that is not a web
    // address matches nothing, not even itself.
    const Case cases[] = {
        {"http://127.0.0.1:8765/api/brands", "http://127.0.0.1:8765", true},
        {"HTTP://127.0.0.1:8765/x", "http://127.0.0.1:8765", true},
        {"http://0x7f.1:8765/p/1.png", "http://127.0.0.1:8765", true}, // 127.0.0.1, written short in hex
        {"http://localhost:8765/p/1.png", "http://127.0.0.1:8765", false},
        {"http://127.0.0.1:8766/", "http://127.0.0.1:8765", false},
        {"https://127.0.0.1:8765/", "http://127.0.0.1:8765", false},
        {"https://shop.example/a", "https://shop.example:443/b", true},
        {"https://user:pw@shop.example/a", "https://shop.example/", true},
        {"https://shop.example.evil.test/", "https://shop.example/", false},
        {"http://[::1]:8765/a", "http://[0:0::1]:8765", true},
        {"ftp://127.0.0.1:8765/", "ftp://127.0.0.1:8765/", false}, // not a web address
        {"not an address", "not an address", false},
        {"", "http://127.0.0.1:8765", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(http->SameOrigin(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(HttpFixture, AFormIsNeverSentOnToAnotherOrigin)
{
    test::HttpTestServer& server = Server();
    std::mutex& mutex = Keep<std::mutex>();
    auto& bodiesAt = Keep<std::vector<std::string>>(); // "path: body" of every request that arrived
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        bodiesAt.push_back(req.path + ": " + req.body);
        res.set_content("arrived", "text/plain");
    };
    // Registered for both methods, because the status decides how a redirect goes on: after 303
    // the client asks with GET and no body, after 307 it repeats the POST with the same form.
    server.server().Get("/here", record);
    server.server().Post("/here", record);
    server.server().Post(R"(/login/(\d+)/(same|other))",
                         [&server](const httplib::Request& req, httplib::Response& res) {
                             // The first part of the path is the status to answer with, the second
                             // chooses the origin: /login/307/other redirects with 307 to the same
                             // server under its other name.
                             const std::string host = req.matches[2] == "same" ? "127.0.0.1" : "localhost";
                             res.set_redirect(server.Url("/here", host), std::stoi(req.matches[1]));
                         });
    server.Start();

    struct Case {
        std::string path;
        WebRequestResult result;
        std::string arrived; // what reached /here, or nothing
    };
    // For a form, each of the four redirect codes to another origin is refused, including 302 and
    // 303, after which the form's body would usually be dropped. A GET to another origin, in
    // contrast, is followed without its credentials.
    const std::vector<Case> cases = {
        {"/login/307/other", WebRequestResult::ConnectionError, ""},
        {"/login/308/other", WebRequestResult::ConnectionError, ""},
        {"/login/302/other", WebRequestResult::ConnectionError, ""},
        {"/login/303/other", WebRequestResult::ConnectionError, ""},
        {"/login/307/same", WebRequestResult::Success, "/here: email=ann%40example.com&password=p%26ss"},
        {"/login/303/same", WebRequestResult::Success, "/here: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        {
            // Emptied for each case, so that the list shows what this one sent. The lock must end
            // with the block: the handler takes the same mutex, and holding it during Finish would
            // block the answer being waited for.
            std::lock_guard lock(mutex);
            bodiesAt.clear();
        }
        auto request = Finish(http->PostForm(server.Url(c.path), {{"email", "ann@example.com"}, {"password", "p&ss"}}));
        EXPECT_EQ(request->result(), c.result) << request->error();
        std::lock_guard lock(mutex);
        if (c.arrived.empty()) {
            EXPECT_NE(request->error().find("redirect refused"), std::string::npos) << request->error();
            // The streamed part is evaluated only when the check fails, that is when the list has
            // an entry, so front() is never called on an empty one.
            EXPECT_TRUE(bodiesAt.empty()) << bodiesAt.front();
        } else {
            EXPECT_EQ(bodiesAt, std::vector<std::string>{c.arrived});
        }
    }
}

TEST_F(HttpFixture, ACrawlingBodyTimesOutAndEveryRequestEndsByItsDeadline)
{
    test::HttpTestServer& server = Server();
    // Endless bodies: fast enough for the low-speed limit below (2 KB/s), or a byte now and then.
    auto endless = [](std::size_t bytes) {
        // Builds a handler that writes the given number of bytes every 50 ms, twenty times a
        // second: 100 bytes make 2000 a second, 1 byte makes 20.
        return [bytes](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [bytes](std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(50ms);
                const std::string chunk(bytes, 'x');
                // write returns false once the client has closed the connection, and passing that
                // on ends the body. Without it these endless handlers would go on and the server
                // could not stop.
                return sink.write(chunk.data(), chunk.size());
            });
        };
    };
    server.server().Get("/steady", endless(100));
    server.server().Get("/crawl", endless(1));
    server.Start();

    HttpOptions options;
    options.lowSpeedBytesPerSecond = 200;
    options.lowSpeedTime = 1s;
    MakeClient(options);
    // 20 bytes a second stay below the 200 set above, and after a second of that the client gives
    // up with a message of its own, "too slow".
    auto crawl = Finish(http->Get(server.Url("/crawl")));
    EXPECT_EQ(crawl->result(), WebRequestResult::ConnectionError);
    EXPECT_NE(crawl->error().find("too slow"), std::string::npos) << crawl->error();

    // The usual low-speed limit again, far below the steady body even on a loaded machine.
    options = HttpOptions{};
    // A deadline for the whole request, which holds although data keeps coming. The steady body is
    // fast enough for the speed limit, so only this can end it.
    options.requestTimeout = 1500ms;
    options.bundleTimeout = 10min; // far beyond this test: a bundle may take long, it shows progress
    MakeClient(options);
    auto steady = http->Get(server.Url("/steady"));
    auto bundle = http->GetBundle(server.Url("/steady"), 1);
    steady->SendWebRequest();
    bundle->SendWebRequest();
    ASSERT_TRUE(StepUntil([&] { return steady->isDone(); }, 30s));
    EXPECT_EQ(steady->result(), WebRequestResult::ConnectionError);
    EXPECT_NE(steady->error().find("timed out"), std::string::npos) << steady->error();
    // The bundle reads from the same endless address and is left running here. Its connection
    // closes when the client goes, before the server does.
    EXPECT_FALSE(bundle->isDone()) << "a bundle has a longer deadline";
}

TEST_F(HttpFixture, ASelfSignedServiceIsRefusedUnlessItsCertificateIsConfigured)
{
    const test::TestCertificate certificate = test::MakeSelfSignedCertificate(home.path());
    test::HttpTestServer& server = Server(certificate.certificate, certificate.key);
    server.server().Get("/api/brands", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.Start();

    auto untrusted = Finish(http->Get(server.Url("/api/brands")));
    EXPECT_EQ(untrusted->result(), WebRequestResult::ConnectionError);
    EXPECT_FALSE(untrusted->error().empty());

    HttpOptions options;
    // A self-signed certificate is its own issuer, so naming it as the authority file is what
    // makes the client accept it.
    options.caFile = certificate.certificate;
    MakeClient(options);
    auto trusted = Finish(http->Get(server.Url("/api/brands")));
    EXPECT_EQ(trusted->result(), WebRequestResult::Success) << trusted->error();
    EXPECT_EQ(trusted->text(), "{}");
    // Same server, same accepted certificate, other host name. Accepting the certificate does not
    // switch off the check of the name in it.
    auto wrongName = Finish(http->Get(server.Url("/api/brands", "localhost")));
    EXPECT_EQ(wrongName->result(), WebRequestResult::ConnectionError) << "the certificate must name the host";
}

TEST_F(HttpFixture, BundlesAreCachedByAddressAndVersion)
{
    test::HttpTestServer& server = Server();
    auto& hits = Keep<std::atomic<int>>(0);
    const std::string& model = Keep<std::string>(300'000, 'g');
    server.server().Get("/bundles/watch7.glb", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content(model, "model/gltf-binary");
    });
    server.server().Get("/bundles/missing.glb",
                        [&](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Start();
    const std::string url = server.Url("/bundles/watch7.glb");
    // Worked out from the model itself, so it is the right sum for the calls that pass it. The
    // calls that pass 0 succeed without giving a sum to compare.
    const auto crc = BundleCache::Crc32(reinterpret_cast<const std::uint8_t*>(model.data()), model.size());

    auto first = Finish(http->GetBundle(url, 1, 0));
    ASSERT_EQ(first->result(), WebRequestResult::Success) << first->error();
    ASSERT_TRUE(first->bundleData());
    EXPECT_EQ(std::string(first->bundleData()->begin(), first->bundleData()->end()), model);
    EXPECT_EQ(hits, 1);

    auto again = Finish(http->GetBundle(url, 1, crc));
    ASSERT_EQ(again->result(), WebRequestResult::Success);
    EXPECT_EQ(again->bundleData()->size(), model.size());
    EXPECT_FLOAT_EQ(again->downloadProgress(), 1.0f);
    EXPECT_EQ(hits, 1) << "served from the cache";

    auto newer = Finish(http->GetBundle(url, 2, 0));
    ASSERT_EQ(newer->result(), WebRequestResult::Success);
    EXPECT_EQ(hits, 2) << "another version fetches again";
    Finish(http->GetBundle(url, 2, 0));
    EXPECT_EQ(hits, 2);

    std::vector<std::string> files;
    // Whatever lies in the folder is counted, so besides an old version a temporary file left
    // behind would fail the check too.
    for (const auto& entry : std::filesystem::directory_iterator(home.path() / "bundles"))
        files.push_back(entry.path().filename().string());
    ASSERT_EQ(files.size(), 1u) << "one version is kept per address";
    EXPECT_EQ(files[0].find("watch7"), std::string::npos) << "file names come from a hash, not the address";

    // Flipping the lowest bit gives a sum that is certain to be wrong. Version 3 was never
    // fetched, so the body comes from the server, and the failed check must keep it from being
    // handed out.
    auto wrongSum = Finish(http->GetBundle(url, 3, crc ^ 1u));
    EXPECT_EQ(wrongSum->result(), WebRequestResult::DataProcessingError);
    EXPECT_FALSE(wrongSum->bundleData());
    auto missing = Finish(http->GetBundle(server.Url("/bundles/missing.glb"), 1, 0));
    EXPECT_EQ(missing->result(), WebRequestResult::ProtocolError);
}

// The bundle files in the cache folder, by the address they were stored for.
std::set<std::string> CachedBundles(const BundleCache& cache, const std::vector<std::string>& urls)
{
    std::set<std::string> kept;
    // File names are hashes, so the folder cannot be read back into addresses. Instead the cache
    // is asked for the file of each address and version from 1 to 3, and those that exist are
    // reported by the part between the last slash and the last dot: ".../bundles/big.glb" gives
    // "big".
    for (const std::string& url : urls)
        for (std::uint32_t version = 1; version <= 3; ++version)
            if (std::filesystem::exists(cache.FileFor(url, version)))
                kept.insert(url.substr(url.rfind('/') + 1, url.rfind('.') - url.rfind('/') - 1));
    return kept;
}

TEST_F(HttpFixture, TheBundleCacheKeepsItsLimitByEvictingTheLeastRecentlyUsed)
{
    test::HttpTestServer& server = Server();
    auto& hits = Keep<std::map<std::string, int>>();
    auto& hitsMutex = Keep<std::mutex>();
    server.server().Get(R"(/bundles/(\w+)\.glb)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(hitsMutex);
            ++hits[req.matches[1]];
        }
        // Only "big", at 800,000 bytes, is larger than the whole cache of 700,000 set below.
        res.set_content(std::string(req.matches[1] == "big" ? 800'000 : 300'000, 'b'), "model/gltf-binary");
    });
    server.Start();
    // Returns a copy made under the lock, since the handlers change the map on the server's
    // threads. A name never requested reads as 0.
    auto fetches = [&](const std::string& name) {
        std::lock_guard lock(hitsMutex);
        return hits[name];
    };
    auto url = [&](const std::string& name) { return server.Url("/bundles/" + name + ".glb"); };
    const std::vector<std::string> all{url("a"), url("b"), url("c"), url("d"), url("big")};
    auto get = [&](const std::string& name) {
        auto request = Finish(http->GetBundle(url(name), 1, 0));
        EXPECT_EQ(request->result(), WebRequestResult::Success) << name << ": " << request->error();
    };

    HttpOptions options;
    options.maxBundleCacheBytes = 700'000; // two bundles of 300 KB, not three
    MakeClient(options);
    // A second view of the client's folder, used only to learn which file belongs to an address.
    const BundleCache cache(home.path() / "bundles", options.maxBundleCacheBytes);
    get("a");
    get("b");
    get("a"); // from the cache: now b is the least recently used
    EXPECT_EQ(fetches("a"), 1);
    get("c");
    // a and b together hold 600,000 bytes. Storing c would make 900,000, over the limit of
    // 700,000, so one has to go. Evicting by age of storing alone would take a; the second read of
    // a leaves b as the least recently used.
    EXPECT_EQ(CachedBundles(cache, all), (std::set<std::string>{"a", "c"})) << "b went, not a";

    // The order is kept in the folder: the next run evicts by it too.
    MakeClient(options);
    get("c");
    get("d");
    // The new client reads c from the folder, which leaves a as the least recently used, so a
    // makes room for d.
    EXPECT_EQ(CachedBundles(cache, all), (std::set<std::string>{"c", "d"}));
    get("b");
    // b went when c was stored, hence the second download. Storing it again evicts c, last used
    // before d.
    EXPECT_EQ(fetches("b"), 2) << "an evicted bundle is downloaded again";
    EXPECT_EQ(CachedBundles(cache, all), (std::set<std::string>{"b", "d"}));

    // A bundle larger than the whole cache is delivered but not kept, and costs the others nothing.
    MakeClient(options);
    CapturedLog log;
    get("big");
    get("big");
    // Two requests, two downloads: the first delivery left nothing in the cache for the second.
    EXPECT_EQ(fetches("big"), 2);
    EXPECT_EQ(CachedBundles(cache, all), (std::set<std::string>{"b", "d"}));
    EXPECT_TRUE(log.Contains("larger than the cache's limit"));
}

// `size` bytes of zeros, gzip-compressed: about a thousandth of their size on the wire.
std::string GzipBomb(std::size_t size)
{
    // 15 is zlib's largest window, and adding 16 asks for a gzip wrapper instead of zlib's own.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // One MiB of zeros is fed in again and again, so the full size is never in memory. For 16 MiB
    // the outer loop runs sixteen times and passes Z_FINISH on the last. A size of 0 still gets
    // one pass, with Z_FINISH, and yields a valid empty stream.
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t take = std::min(left, zeros.size());
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(take);
        // A full output buffer may mean that more is waiting inside zlib, so deflate is called
        // again until it leaves space. Stopping earlier would lose compressed bytes.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

std::string Gzip(const std::string& bytes)
{
    // compressBound allows for zlib's own wrapper, and the 32 extra bytes cover the longer gzip
    // header and trailer. With that much space a single call with Z_FINISH completes the stream,
    // which the check for Z_STREAM_END confirms.
    uLongf size = compressBound(bytes.size()) + 32;
    std::string out(size, '\0');
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the string from its worst-case size to the bytes really written; the zeros after them
    // would otherwise be sent as part of the body.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST_F(HttpFixture, CompressedAnswersAreCappedByTheirDecodedSizeForEachKind)
{
    Texture picture(2, 2, TextureFormat::RGBA8);
    picture.SetPixel(1, 1, {10, 20, 30, 255});
    const Result<std::vector<std::uint8_t>> png = ImageCodec::EncodePng(picture);
    ASSERT_TRUE(png.ok());
    const std::string model(200'000, 'm');
    const HttpOptions defaults;
    // Pins the default caps: 4 << 20 is 4,194,304 bytes and 64 << 20 is 67,108,864. The oversized
    // cases below are built from these defaults, so they grow along with them.
    EXPECT_EQ(defaults.maxTextBytes, std::size_t{4} << 20) << "a catalogue answer is a few MiB at most";
    EXPECT_EQ(defaults.maxBundleBytes, std::size_t{64} << 20) << "as large as the model loader takes";

    struct Case {
        const char* name;
        WebDownload kind;
        std::string wire; // gzip-encoded
        std::size_t cap = 0; // 0: within the cap, arrives decoded
        std::string decoded;
    };
    // Each kind of download appears twice: once with a small answer that must arrive decoded, once
    // with one that unpacks to four times its cap. The second text case, for instance, unpacks to
    // 16 MiB against 4 MiB.
    const std::vector<Case> cases = {
        {"catalogue answer", WebDownload::Text, Gzip(R"({"brands":[]})"), 0, R"({"brands":[]})"},
        {"catalogue bomb", WebDownload::Text, GzipBomb(defaults.maxTextBytes * 4), defaults.maxTextBytes, {}},
        {"picture", WebDownload::Texture, Gzip(std::string(png.value().begin(), png.value().end())), 0, {}},
        {"picture bomb", WebDownload::Texture, GzipBomb(defaults.maxPictureBytes * 4), defaults.maxPictureBytes, {}},
        {"bundle", WebDownload::Bundle, Gzip(model), 0, model},
        // As the hostile server sent it: some hundreds of KB that would decode to 256 MiB.
        {"bundle bomb", WebDownload::Bundle, GzipBomb(std::size_t{256} << 20), defaults.maxBundleBytes, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A raw server sends the compressed bytes and headers just as written here. Content-Length
        // is the compressed size, so a check of the announced length alone would let the large
        // answers through.
        test::RawTestServer server([&](const std::string&, int socket) {
            test::RawTestServer::Send(socket,
                                      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                          std::to_string(c.wire.size()) + "\r\nConnection: close\r\n\r\n" + c.wire);
        });
        const std::string url = server.Url("/answer");
        WebRequestPtr request = c.kind == WebDownload::Text ? http->Get(url)
            : c.kind == WebDownload::Texture                ? http->GetTexture(url)
                                                            : http->GetBundle(url, 1, 0);
        Finish(request);
        if (c.cap != 0) {
            // Shows that the size on the wire cannot be the reason for the refusal: it is under a
            // hundredth of the cap.
            EXPECT_LT(c.wire.size(), c.cap / 100) << "small on the wire";
            EXPECT_EQ(request->result(), WebRequestResult::DataProcessingError);
            EXPECT_NE(request->error().find(std::to_string(c.cap)), std::string::npos) << request->error();
            EXPECT_TRUE(request->text().empty());
            EXPECT_FALSE(request->texture());
            EXPECT_FALSE(request->bundleData());
            // This cache object is made only to ask for the file name that the client would have
            // used for the address.
            EXPECT_FALSE(std::filesystem::exists(BundleCache(home.path() / "bundles", 1).FileFor(url, 1)))
                << "nothing of it is cached";
            continue;
        }
        ASSERT_EQ(request->result(), WebRequestResult::Success) << request->error();
        switch (c.kind) {
        case WebDownload::Text: EXPECT_EQ(request->text(), c.decoded); break;
        case WebDownload::Texture:
            ASSERT_TRUE(request->texture());
            // Equal pixels show that the gzip layer was taken off before the picture reached its
            // decoder.
            EXPECT_EQ(request->texture()->pixels(), picture.pixels());
            break;
        case WebDownload::Bundle:
            ASSERT_TRUE(request->bundleData());
            EXPECT_EQ(std::string(request->bundleData()->begin(), request->bundleData()->end()), c.decoded);
            break;
        }
    }
}

TEST_F(HttpFixture, TexturesAreDecodedAndBadPicturesAreDataErrors)
{
    // Two opposite corners get different colours, one of them half transparent, so a flipped
    // picture, swapped channels or altered alpha would all show in the comparison.
    Texture picture(3, 2, TextureFormat::RGBA8);
    picture.SetPixel(0, 0, {255, 0, 0, 255});
    picture.SetPixel(2, 1, {0, 0, 255, 128});
    const auto& png = Keep<Result<std::vector<std::uint8_t>>>(ImageCodec::EncodePng(picture));
    ASSERT_TRUE(png.ok());
    test::HttpTestServer& server = Server();
    server.server().Get("/pictures/watch.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(png.value().begin(), png.value().end()), "image/png");
    });
    server.server().Get("/pictures/garbage.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>not a picture</html>", "image/png");
    });
    server.server().Get("/pictures/gone.png",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // A header claiming 8192 x 8192 pixels over a few bytes of data.
    server.server().Get("/pictures/huge.png", [&](const httplib::Request&, httplib::Response& res) {
        // In a PNG the signature takes bytes 0 to 7 and the header chunk follows: its length at 8,
        // its type at 12, the width at 16, the height at 20, five more bytes from 24 and the
        // checksum at 29.
        std::string header(png.value().begin(), png.value().end());
        for (int i = 0; i < 2; ++i) {
            // Writes the two low bytes of each big-endian number: 18 and 19 for the width, 22 and
            // 23 for the height. The high bytes are already zero, the real picture being 3 x 2.
            header[static_cast<std::size_t>(18 + 4 * i)] = 0x20; // 0x00002000 = 8192
            header[static_cast<std::size_t>(19 + 4 * i)] = 0x00;
        }
        // The checksum covers the chunk's type and its 13 bytes of data, 17 in all from offset 12.
        // It must be right for the new size, or the picture could be rejected as damaged and the
        // size limit never tried.
        const std::uint32_t crc = BundleCache::Crc32(reinterpret_cast<const std::uint8_t*>(&header[12]), 17);
        // PNG stores the checksum with its highest byte first, so the shifts run 24, 16, 8, 0 into
        // bytes 29 to 32.
        for (int i = 0; i < 4; ++i)
            header[static_cast<std::size_t>(29 + i)] = static_cast<char>(crc >> (24 - 8 * i));
        res.set_content(header, "image/png");
    });
    server.Start();

    auto good = Finish(http->GetTexture(server.Url("/pictures/watch.png")));
    ASSERT_EQ(good->result(), WebRequestResult::Success) << good->error();
    ASSERT_TRUE(good->texture());
    EXPECT_EQ(good->texture()->width(), 3);
    EXPECT_EQ(good->texture()->height(), 2);
    EXPECT_EQ(good->texture()->pixels(), picture.pixels());

    auto garbage = Finish(http->GetTexture(server.Url("/pictures/garbage.png")));
    EXPECT_EQ(garbage->result(), WebRequestResult::DataProcessingError);
    EXPECT_FALSE(garbage->texture());
    auto gone = Finish(http->GetTexture(server.Url("/pictures/gone.png")));
    EXPECT_EQ(gone->result(), WebRequestResult::ProtocolError);
    auto huge = Finish(http->GetTexture(server.Url("/pictures/huge.png")));
    EXPECT_EQ(huge->result(), WebRequestResult::DataProcessingError);
    // The size in the message shows that the claimed dimensions were the ground for refusing, not
    // the missing data.
    EXPECT_NE(huge->error().find("8192 x 8192"), std::string::npos) << huge->error();
    EXPECT_FALSE(huge->texture());
}

TEST_F(HttpFixture, ASlowPictureHoldsBackNoOtherAnswer)
{
    // The first JPEG to decode stops inside the decoder until the test lets it go; everything
    // else must be answered meanwhile: text, and a picture decoded beside it.
    auto& gate = Keep<Gate>();
    OpenOnExit openOnExit{gate};

    HttpOptions options;
    // One thread is held inside the slow picture, so the quick one needs the second. With a single
    // thread the quick picture would wait until the test gave up.
    options.pictureDecodeThreads = 2;
    options.pictureLimits.proceed = [&gate] { return gate.Wait(); };
    MakeClient(options);

    Texture picture(4, 4, TextureFormat::RGBA8);
    const auto& png = Keep<Result<std::vector<std::uint8_t>>>(ImageCodec::EncodePng(picture));
    ASSERT_TRUE(png.ok());
    // Any JPEG will do; this is the smallest to write by hand: one grey pixel, every table a
    // single code of one bit.
    auto bytes = [](std::initializer_list<int> values) {
        std::string out;
        for (int value : values)
            out += static_cast<char>(value);
        return out;
    };
    // The zeros are made with the counting constructor, since a zero byte inside a plain literal
    // would end the string.
    const std::string table = bytes({0x01}) + std::string(15, '\0') + bytes({0x00});
    const std::string& jpeg = Keep<std::string>(
        bytes({0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00}) + std::string(64, '\x01') +
        bytes({0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00}) +
        bytes({0xff, 0xc4, 0x00, 0x14, 0x00}) + table + bytes({0xff, 0xc4, 0x00, 0x14, 0x10}) + table +
        bytes({0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x3f, 0xff, 0xd9}));
    test::HttpTestServer& server = Server();
    server.server().Get("/pictures/slow.jpg",
                        [&](const httplib::Request&, httplib::Response& res) { res.set_content(jpeg, "image/jpeg"); });
    server.server().Get("/pictures/quick.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(png.value().begin(), png.value().end()), "image/png");
    });
    server.server().Get("/text",
                        [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Start();

    auto slow = http->GetTexture(server.Url("/pictures/slow.jpg"));
    slow->SendWebRequest();
    // Nothing else is sent until the decoder is held. Otherwise the quick picture could ask first
    // and be the one the gate keeps.
    ASSERT_TRUE(StepUntil([&] { return gate.Holding(); }));

    auto text = Finish(http->Get(server.Url("/text")));
    EXPECT_EQ(text->result(), WebRequestResult::Success) << text->error();
    EXPECT_EQ(text->text(), "ok");
    auto quick = Finish(http->GetTexture(server.Url("/pictures/quick.png")));
    EXPECT_EQ(quick->result(), WebRequestResult::Success) << quick->error();
    EXPECT_FALSE(slow->isDone());
    // The one still counted has its whole body already; a picture stays in flight until its
    // decoding is over.
    EXPECT_EQ(http->inFlight(), 1u);

    gate.Open();
    ASSERT_TRUE(StepUntil([&] { return slow->isDone(); }));
    ASSERT_EQ(slow->result(), WebRequestResult::Success) << slow->error();
    EXPECT_EQ(slow->texture()->width(), 1);
}

TEST_F(HttpFixture, APictureComesAtTheSizeAskedAndOneDroppedStopsDecoding)
{
    // The decoder asks before each row of a picture decoded smaller; the first ask is held until
    // the test lets it go, and every ask is counted.
    auto& gate = Keep<Gate>();
    OpenOnExit openOnExit{gate};
    auto& asked = Keep<std::atomic<int>>(0);
    HttpOptions options;
    // With one decode thread the second picture can be decoded only if the dropped one has let go
    // of that thread.
    options.pictureDecodeThreads = 1;
    // Counted before the wait, so the ask that is being held is already included.
    options.pictureLimits.proceed = [&gate, &asked] {
        ++asked;
        return gate.Wait();
    };
    MakeClient(options);
    const auto& png =
        Keep<Result<std::vector<std::uint8_t>>>(ImageCodec::EncodePng(Texture(300, 400, TextureFormat::RGBA8)));
    ASSERT_TRUE(png.ok());
    test::HttpTestServer& server = Server();
    server.server().Get("/pictures/large.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(png.value().begin(), png.value().end()), "image/png");
    });
    server.Start();
    const PictureFit thumbnail{60, 60, false};

    {
        // The only reference to this request. It goes at the closing brace, while the decoder is
        // still held in the picture's first row.
        auto dropped = http->GetTexture(server.Url("/pictures/large.png"), thumbnail);
        dropped->SendWebRequest();
        ASSERT_TRUE(StepUntil([&] { return gate.Holding(); }));
    }
    engine.Step(); // the client finds the request dropped
    // Opened only after that frame. Let go any sooner, the decoder could run on through more rows
    // before the client knew that nobody wanted the picture.
    gate.Open();
    ASSERT_TRUE(StepUntil([&] { return http->inFlight() == 0; }));
    EXPECT_EQ(asked.load(), 1) << "it stopped at its first row of 400";

    // Nothing is in flight any more, so no decoder is still counting and the reset cannot be lost.
    asked = 0;
    auto kept = Finish(http->GetTexture(server.Url("/pictures/large.png"), thumbnail));
    ASSERT_EQ(kept->result(), WebRequestResult::Success) << kept->error();
    // The picture of 300 x 400 is fitted into 60 x 60 with its shape kept. The height is the
    // tighter side: 60 / 400 = 0.15, and 300 x 0.15 = 45.
    EXPECT_EQ(kept->texture()->width(), 45);
    EXPECT_EQ(kept->texture()->height(), 60);
    // One ask for each of the 400 rows of the source, not for the 60 rows of the result. The gate
    // has stayed open since the first part, so none of them waits.
    EXPECT_EQ(asked.load(), 400);
    auto whole = Finish(http->GetTexture(server.Url("/pictures/large.png")));
    ASSERT_EQ(whole->result(), WebRequestResult::Success) << whole->error();
    EXPECT_EQ(whole->texture()->width(), 300) << "asked for no size: its own";
}

// Held shut until the test opens it, for every thread that waits (at most ten seconds, so a
// test that fails on its way leaves no server thread waiting for ever).
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // The number of threads inside Wait at this moment. Unlike the count in HeldAnswers it goes
    // down again when they leave.
    int waiting = 0;
    bool Wait()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        // False means the ten seconds ran out with the latch still shut; the handlers below then
        // end their answer. The lock is held again on return, so the count can be changed
        // directly.
        const bool opened = changed.wait_for(lock, 10s, [&] { return open; });
        --waiting;
        return opened;
    }
    int Waiting()
    {
        std::lock_guard lock(mutex);
        return waiting;
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Opens the latch when a failing ASSERT leaves early too, so that handlers need not sit out their
// ten seconds.
struct OpenLatchOnExit {
    Latch& latch;
    ~OpenLatchOnExit() { latch.Open(); }
};

// A body of `length` bytes that are no picture, written a slice at a time (the server holds no
// copy of it), with its Content-Length.
void AnswerNotAPicture(httplib::Response& res, std::size_t length)
{
    // The server calls this again until the whole length is written. A body of 2,000,000 bytes
    // takes thirty slices of 65,536 and a last one of 33,920. When the client has gone, write
    // returns false and the answer ends there.
    res.set_content_provider(length, "image/png", [](std::size_t, std::size_t left, httplib::DataSink& sink) {
        const std::string slice(std::min<std::size_t>(left, 64 * 1024), 'x');
        return sink.write(slice.data(), slice.size());
    });
}

// What the heap holds now, where the test runs under AddressSanitizer; 0 elsewhere.
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // Counts the whole process, the test servers included, so it is of use only as a difference
    // between two moments.
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

// Built on the first call and kept until the program ends, so handlers can use it from several
// threads, and after a test body has ended, without a Keep. The language makes the building of a
// local static happen once even when threads race for it.
const std::string& TinyJpeg()
{
    // One grey pixel, every table a single code of one bit.
    static const std::string jpeg = [] {
        // Takes ints, because values above 127 do not fit a signed char and could not stand in a
        // braced list of them.
        auto bytes = [](std::initializer_list<int> values) {
            std::string out;
            for (int value : values)
                out += static_cast<char>(value);
            return out;
        };
        const std::string table = bytes({0x01}) + std::string(15, '\0') + bytes({0x00});
        return bytes({0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00}) + std::string(64, '\x01') +
            bytes({0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00}) +
            bytes({0xff, 0xc4, 0x00, 0x14, 0x00}) + table + bytes({0xff, 0xc4, 0x00, 0x14, 0x10}) + table +
            bytes({0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x3f, 0xff, 0xd9});
    }();
    return jpeg;
}

TEST_F(HttpFixture, PictureBodiesWaitingForTheirDecodingStayWithinTheirRoom)
{
    // The one decoder is held inside its first picture, so every body after it waits for
    // decoding: sixteen of 2 MB, against room for 8 MiB of bodies.
    auto& gate = Keep<Gate>();
    OpenOnExit openOnExit{gate};
    HttpOptions options;
    options.pictureDecodeThreads = 1;
    options.pictureBodyMemory = std::size_t{8} << 20;
    options.pictureLimits.proceed = [&gate] { return gate.Wait(); };
    MakeClient(options);
    // The room is 8,388,608 bytes. Four such bodies take 8,000,000 and fit beside the tiny JPEG; a
    // fifth would make 10,000,000.
    constexpr std::size_t kBody = 2'000'000;
    constexpr int kBodies = 16;
    test::HttpTestServer& server = Server();
    server.server().Get("/pictures/held.jpg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(TinyJpeg(), "image/jpeg");
    });
    server.server().Get(R"(/pictures/large/(\d+)\.png)",
                        [](const httplib::Request&, httplib::Response& res) { AnswerNotAPicture(res, kBody); });
    server.Start();

    auto held = http->GetTexture(server.Url("/pictures/held.jpg"));
    held->SendWebRequest();
    ASSERT_TRUE(StepUntil([&] { return gate.Holding(); }));
    // Taken with the first picture already held, so the growth measured later belongs to the
    // sixteen bodies. The bound is the room of 8 MiB and 2 MiB on top, far below the 32 MB of all
    // of them.
    const std::size_t heapBefore = HeapInUse();
    std::vector<WebRequestPtr> large;
    for (int n = 0; n < kBodies; ++n) {
        large.push_back(http->GetTexture(server.Url("/pictures/large/" + std::to_string(n) + ".png")));
        large.back()->SendWebRequest();
    }
    // Four bodies fit beside the held one and wait for the decoder; the next ones to arrive
    // wait for room on every other connection to the host, paused.
    const int paused = static_cast<int>(options.maxConnectionsPerHost);
    // Counts transfers paused for lack of room. Bodies that arrived whole have freed their
    // connections, further requests have taken these and paused in turn, and the rest have no
    // connection yet and are not counted.
    ASSERT_TRUE(StepUntil([&] { return http->pictureBodyMemory().waiting == paused; }))
        << http->pictureBodyMemory().waiting;
    const CurlHttpClient::PictureBodyUse waiting = http->pictureBodyMemory();
    // The JPEG is still counted: a body keeps its room while it is being decoded, not just while
    // it waits.
    EXPECT_EQ(waiting.held, 4 * kBody + TinyJpeg().size());
    EXPECT_LE(waiting.peak, options.pictureBodyMemory);
#if defined(__SANITIZE_ADDRESS__)
    // What the process really holds: the bodies in their room and little beside (the transfers'
    // buffers), not the sixteen bodies, 32 MB.
    EXPECT_LT(HeapInUse() - heapBefore, options.pictureBodyMemory + (std::size_t{2} << 20))
        << "heap grew by " << (HeapInUse() - heapBefore);
#else
    (void)heapBefore;
#endif
    for (const WebRequestPtr& request : large)
        EXPECT_FALSE(request->isDone());

    gate.Open();
    ASSERT_TRUE(StepUntil(
        [&] {
            return held->isDone() &&
                std::all_of(large.begin(), large.end(), [](const WebRequestPtr& request) { return request->isDone(); });
        },
        30s));
    EXPECT_EQ(held->result(), WebRequestResult::Success) << held->error();
    for (const WebRequestPtr& request : large) {
        // Each was decoded, and refused for what it holds, not for want of room.
        EXPECT_EQ(request->result(), WebRequestResult::DataProcessingError);
        EXPECT_NE(request->error().find("no PNG or JPEG"), std::string::npos) << request->error();
    }
    ASSERT_TRUE(StepUntil([&] { return http->pictureBodyMemory().held == 0; }));
    EXPECT_EQ(http->pictureBodyMemory().waiting, 0);
    EXPECT_LE(http->pictureBodyMemory().peak, options.pictureBodyMemory);
    EXPECT_EQ(http->inFlight(), 0u);
}

TEST_F(HttpFixture, APictureWaitingForRoomGoesOnHoweverTheBodyBeforeItEnds)
{
    // Room for one body: the first arrives slowly (half of it, then the rest when the test says)
    // while the second waits. However the first ends, its room goes to the second.
    enum class End { Arrives, CutShort, AsAnError, DroppedByTheUser };
    struct Case {
        const char* name;
        End end;
        WebRequestResult firstResult;
    } cases[] = {
        {"arrives", End::Arrives, WebRequestResult::DataProcessingError},
        {"cut short", End::CutShort, WebRequestResult::ConnectionError},
        {"an error status", End::AsAnError, WebRequestResult::ProtocolError},
        {"dropped by the user", End::DroppedByTheUser, WebRequestResult::ConnectionError},
    };
    constexpr std::size_t kBody = 1'000'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOptions options;
        // Room for one and a half bodies, 1,500,000 bytes: the first fits, and the second would
        // need 2,000,000 in all, so it has to wait.
        options.pictureBodyMemory = kBody + kBody / 2;
        MakeClient(options);
        // A new latch for each case, since an opened one never shuts again.
        auto& latch = Keep<Latch>();
        OpenLatchOnExit openOnExit{latch};
        const End end = c.end;
        test::HttpTestServer& server = Server();
        server.server().Get("/pictures/slow.png", [&latch, end](const httplib::Request&, httplib::Response& res) {
            // The error answer has the same long body, so here too the transfer is under way when
            // the second picture asks for room.
            if (end == End::AsAnError)
                res.status = 500;
            res.set_content_provider(
                kBody, "image/png", [&latch, end](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
                    // Half the body is out at this point. The handler waits for the test, then
                    // either sends the rest or, for the case cut short and when the wait times
                    // out, breaks off.
                    if (offset == kBody / 2 && (!latch.Wait() || end == End::CutShort))
                        return false; // closes the connection
                    // A slice never crosses the half mark, so the offset is certain to land on it
                    // and the test above is met exactly. Seven slices of 65,536 reach 458,752, the
                    // next is cut to 41,248, and the offset is then 500,000.
                    const std::size_t slice = std::min({left, kBody / 2 - offset % (kBody / 2), std::size_t{65536}});
                    const std::string bytes(slice, 'x');
                    return sink.write(bytes.data(), bytes.size());
                });
        });
        server.server().Get("/pictures/next.png",
                            [](const httplib::Request&, httplib::Response& res) { AnswerNotAPicture(res, kBody); });
        server.Start();

        WebRequestPtr first = http->GetTexture(server.Url("/pictures/slow.png"));
        first->SendWebRequest();
        // The first body is half sent before the second is asked for, so it is the second that
        // finds no room.
        ASSERT_TRUE(StepUntil([&] { return latch.Waiting() == 1; }));
        WebRequestPtr next = http->GetTexture(server.Url("/pictures/next.png"));
        next->SendWebRequest();
        ASSERT_TRUE(StepUntil([&] { return http->pictureBodyMemory().waiting == 1; }));
        EXPECT_FALSE(next->isDone());

        if (end == End::DroppedByTheUser) {
            // The latch is still shut, so the server has sent nothing new. The waiting picture
            // must get its room from the dropping alone.
            first.reset();
            ASSERT_TRUE(StepUntil([&] { return http->pictureBodyMemory().waiting == 0; }));
        }
        latch.Open();
        ASSERT_TRUE(StepUntil([&] { return next->isDone() && (!first || first->isDone()); }));
        // Empty in the dropped case, whose expected result in the table is therefore not compared.
        if (first) {
            EXPECT_EQ(first->result(), c.firstResult) << first->error();
        }
        // Being refused as no picture is the proof wanted here: the body got its room, arrived and
        // reached the decoder.
        EXPECT_EQ(next->result(), WebRequestResult::DataProcessingError);
        EXPECT_NE(next->error().find("no PNG or JPEG"), std::string::npos) << next->error();
        ASSERT_TRUE(StepUntil([&] { return http->pictureBodyMemory().held == 0; }));
        EXPECT_LE(http->pictureBodyMemory().peak, options.pictureBodyMemory);
        // The client goes before the servers, as in the fixture's own teardown, so that its
        // connections are closed when they stop. The next case starts with a new pair.
        http.reset();
        servers.clear();
    }
}

TEST_F(HttpFixture, PicturesWaitingForRoomGoInTurnAndOnesDroppedWhileTheyWaitGiveUpTheirTurn)
{
    // Room for one body at a time; the first arrives slowly while four more wait in line, and
    // the user leaves the first and the third in line before their turn.
    constexpr std::size_t kBody = 1'000'000;
    HttpOptions options;
    // 1,500,000 bytes again hold one body of 1,000,000 and not two, so the pictures must pass
    // through singly.
    options.pictureBodyMemory = kBody + kBody / 2;
    MakeClient(options);
    auto& latch = Keep<Latch>();
    OpenLatchOnExit openOnExit{latch};
    test::HttpTestServer& server = Server();
    server.server().Get("/pictures/slow.png", [&latch](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            kBody, "image/png", [&latch](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
                if (offset == kBody / 2 && !latch.Wait())
                    return false;
                const std::size_t slice = std::min({left, kBody / 2 - offset % (kBody / 2), std::size_t{65536}});
                const std::string bytes(slice, 'x');
                return sink.write(bytes.data(), bytes.size());
            });
    });
    server.server().Get(R"(/pictures/next/(\d+)\.png)",
                        [](const httplib::Request&, httplib::Response& res) { AnswerNotAPicture(res, kBody); });
    server.Start();

    WebRequestPtr first = http->GetTexture(server.Url("/pictures/slow.png"));
    first->SendWebRequest();
    ASSERT_TRUE(StepUntil([&] { return latch.Waiting() == 1; }));
    std::vector<WebRequestPtr> next;
    for (int n = 0; n < 4; ++n) {
        next.push_back(http->GetTexture(server.Url("/pictures/next/" + std::to_string(n) + ".png")));
        next.back()->SendWebRequest();
        // One after the other, so that the line's order is the order sent.
        ASSERT_TRUE(StepUntil([&] { return http->pictureBodyMemory().waiting == n + 1; }));
    }
    // Drops the head of the line and one from its middle. Each has a live request behind it, which
    // would be stuck if the place of a dropped one were still kept.
    next[0].reset();
    next[2].reset();
    ASSERT_TRUE(StepUntil([&] { return http->pictureBodyMemory().waiting == 2; }));

    latch.Open();
    // Notes the first frame in which each of the two remaining requests shows as done; later
    // frames leave the entry alone.
    std::map<int, int> doneAt; // request -> frame
    int frame = 0;
    ASSERT_TRUE(StepUntil([&] {
        ++frame;
        for (int n : {1, 3})
            if (next[static_cast<std::size_t>(n)]->isDone() && !doneAt.count(n))
                doneAt[n] = frame;
        return doneAt.size() == 2 && first->isDone();
    }));
    // Equal frames are allowed, because both results may show in the same one.
    EXPECT_LE(doneAt[1], doneAt[3]) << "in the order they waited";
    for (int n : {1, 3})
        EXPECT_NE(next[static_cast<std::size_t>(n)]->error().find("no PNG or JPEG"), std::string::npos)
            << next[static_cast<std::size_t>(n)]->error();
    ASSERT_TRUE(StepUntil([&] { return http->pictureBodyMemory().held == 0; }));
    EXPECT_LE(http->pictureBodyMemory().peak, options.pictureBodyMemory);
    EXPECT_EQ(http->inFlight(), 0u);
}

TEST_F(HttpFixture, APictureLargerThanAllTheRoomIsRefusedAndOneOfUnknownLengthTakesTheCap)
{
    HttpOptions options;
    options.maxPictureBytes = 1'000'000;
    // Less room than the cap, so a body of 700,000 bytes is within the size allowed for one
    // picture and can be refused only for want of room.
    options.pictureBodyMemory = 600'000;
    MakeClient(options);
    test::HttpTestServer& server = Server();
    server.server().Get("/pictures/larger.png",
                        [](const httplib::Request&, httplib::Response& res) { AnswerNotAPicture(res, 700'000); });
    // No length: it may be as long as the cap, more than all the room, so it takes all of it.
    server.server().Get("/pictures/streamed.png", [](const httplib::Request&, httplib::Response& res) {
        // The counter lives in the provider, and the handler makes a new provider for each
        // request, so each answer starts from zero.
        res.set_chunked_content_provider("image/png",
                                         [sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                             // Ten slices of 10,000 bytes have gone out by now. A
                                             // chunked body has no stated length, so its end has
                                             // to be signalled.
                                             if (sent >= 100'000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const std::string slice(10'000, 'x');
                                             sent += slice.size();
                                             return sink.write(slice.data(), slice.size());
                                         });
    });
    server.server().Get("/pictures/small.png",
                        [](const httplib::Request&, httplib::Response& res) { AnswerNotAPicture(res, 1'000); });
    server.Start();

    // This one has to run first: the peak never falls again, and only before the other pictures
    // can it show that nothing was taken.
    auto larger = Finish(http->GetTexture(server.Url("/pictures/larger.png")));
    EXPECT_EQ(http->pictureBodyMemory().peak, 0u) << "refused by its length, before it took any room";
    EXPECT_EQ(larger->result(), WebRequestResult::DataProcessingError);
    EXPECT_NE(larger->error().find("larger than the 600000 bytes set aside for pictures waiting to be decoded"),
              std::string::npos)
        << larger->error();
    // The small picture follows the streamed one on purpose. It can get through only if all the
    // room was given back.
    for (const char* path : {"/pictures/streamed.png", "/pictures/small.png"}) {
        auto request = Finish(http->GetTexture(server.Url(path)));
        EXPECT_EQ(request->result(), WebRequestResult::DataProcessingError) << path;
        EXPECT_NE(request->error().find("no PNG or JPEG"), std::string::npos) << path << ": " << request->error();
    }
    // The streamed body was only 100,000 bytes long, but the peak is what was set aside for it:
    // the cap of 1,000,000, limited to the 600,000 there are.
    EXPECT_EQ(http->pictureBodyMemory().peak, 600'000u) << "the streamed one took all the room, the larger none";
    EXPECT_EQ(http->pictureBodyMemory().held, 0u);
}

TEST_F(HttpFixture, BodiesLargerThanTheirCapAreCutOffWhileArriving)
{
    HttpOptions options;
    options.maxTextBytes = 4096;
    MakeClient(options);
    test::HttpTestServer& server = Server();
    // Here the announced length alone, 100,000 against 4096, already tells that the body is too
    // large.
    server.server().Get("/known-length", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100'000, 'x'), "text/plain");
    });
    server.server().Get("/streamed", [](const httplib::Request&, httplib::Response& res) {
        // Endless: only a cap enforced while receiving ends this request.
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            // Four chunks make exactly 4096 bytes, the cap; the fifth goes over it.
            const std::string chunk(1024, 'y');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.Start();

    for (const char* path : {"/known-length", "/streamed"}) {
        SCOPED_TRACE(path);
        auto request = Finish(http->Get(server.Url(path)));
        EXPECT_EQ(request->result(), WebRequestResult::DataProcessingError);
        EXPECT_NE(request->error().find("4096"), std::string::npos) << request->error();
        EXPECT_TRUE(request->text().empty());
    }
}

TEST_F(HttpFixture, HeaderValuesCannotInjectLines)
{
    // No server is needed: the checks are about what the request accepts, and its result is never
    // waited for.
    auto request = http->Get("http://127.0.0.1:1/");
    try {
        request->SetRequestHeader("Authorization", "Bearer x\r\nX-Admin: 1");
        FAIL() << "a value with a line break was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()).find("X-Admin"), std::string::npos) << "the message never quotes the value";
    }
    // A space cannot stand in a header name, so the name is checked as well as the value.
    EXPECT_THROW(request->SetRequestHeader("Bad Name", "v"), std::invalid_argument);
    request->SendWebRequest();
    // The name and value are good ones, so it is the moment that is refused: once sent, a
    // request's headers are fixed.
    EXPECT_THROW(request->SetRequestHeader("Accept", "text/plain"), std::logic_error);
}

TEST_F(HttpFixture, ADroppedRequestIsCancelled)
{
    test::HttpTestServer& server = Server();
    // The body never ends by itself. The handler stops only when write fails, after the client has
    // closed the connection.
    server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(20ms);
            return sink.write("z", 1);
        });
    });
    server.Start();
    {
        auto request = http->Get(server.Url("/slow"));
        request->SendWebRequest();
        engine.Step();
        // Makes sure that the client is really carrying the request when it is dropped at the
        // brace below; otherwise the wait for zero would prove nothing.
        ASSERT_TRUE(StepUntil([&] { return request->downloadProgress() >= 0.0f && http->inFlight() == 1; }));
    }
    // The frames give the client the chance to notice that nobody holds the request and to end its
    // transfer.
    EXPECT_TRUE(StepUntil([&] { return http->inFlight() == 0; }, 5s)) << http->inFlight();
}

TEST_F(HttpFixture, RequestsSentAfterShutdownFailAtOnce)
{
    auto request = http->Get("http://127.0.0.1:1/");
    // The request outlives its client here, so sending it must not depend on the client still
    // being there.
    http.reset();
    // No frame is stepped after this. With the client gone there is none to deliver a result
    // later, so the request has to be done when the call returns.
    request->SendWebRequest();
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    // Destroying the client also takes it out of the engine's services, so a lookup finds nothing
    // instead of a pointer to a dead object.
    EXPECT_EQ(engine.services().TryGet<HttpClient>(), nullptr);
}

} // namespace
