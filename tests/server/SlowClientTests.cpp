// Clients that are slow or hostile on the wire: requests that trickle in, connections that say
// nothing, hundreds of them at once, requests that two servers could read in two ways. None may
// keep the service from answering others, and none may slip a second request past it.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/CatalogueRequests.h"

namespace velmoro::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connected loopback socket, -1 on failure.
int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void Send(int fd, std::string_view text)
{
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Waits until the service's side has taken in everything sent on `fd` (its end acknowledged it)
// or has reset the connection, which an end already closed answers in place of the
// acknowledgement; gives the socket's error then, 0 for none, ETIMEDOUT when neither came
// within `limit`.
int ErrorOnceTakenIn(int fd, Clock::duration limit = 10s)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        int unacknowledged = 0;
        if (error != 0 || ::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0)
            return error != 0 ? error : errno;
        if (unacknowledged == 0)
            return 0;
        if (Clock::now() >= deadline)
            return ETIMEDOUT;
        pollfd entry{fd, 0, 0}; // wakes for an error only
        ::poll(&entry, 1, 1);
    }
}

struct Ending {
    bool closed = false; // the service closed the connection before the deadline
    std::string received;
};

// Reads until the service closes the connection or `limit` passes, sending `drip` (when not
// empty) every `every` meanwhile, as a client that never finishes its request would.
Ending ReadUntilClosed(int fd, Clock::duration limit, std::string_view drip = {}, Clock::duration every = 200ms)
{
    Ending out;
    const auto deadline = Clock::now() + limit;
    auto next_drip = Clock::now() + every;
    while (Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) == 1) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                out.closed = true;
                return out;
            }
            out.received.append(buffer, static_cast<std::size_t>(n));
        }
        if (!drip.empty() && Clock::now() >= next_drip) {
            ::send(fd, drip.data(), 1, MSG_NOSIGNAL);
            drip.remove_prefix(1);
            next_drip += every;
        }
    }
    return out;
}

TEST(SlowClients, FiveHundredHalfSentRequestsLeaveTheServiceAnsweringOthersAtOnce)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    // Half of them stop in the middle of their headers, half never send a byte.
    std::vector<int> slow;
    for (int i = 0; i < 500; ++i) {
        const int fd = Connect(server.port());
        ASSERT_GE(fd, 0) << "connection " << i;
        if (i % 2 == 0)
            Send(fd, "GET /api/brands HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: appl");
        slow.push_back(fd);
    }
    // An ordinary client is answered well within a second; each request alone takes milliseconds.
    auto client = server.Client();
    client.set_read_timeout(5s);
    for (const char* path : {"/api/watches?page=2", "/api/brands", "/media/brands/1.png"}) {
        SCOPED_TRACE(path);
        const auto start = Clock::now();
        const auto answer = client.Get(path);
        const auto took = Clock::now() - start;
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    for (int fd : slow)
        ::close(fd);
}

TEST(SlowClients, ARequestThatTricklesInPastItsDeadlineIsAnswered408AndClosed)
{
    CatalogueServer server({"--request-timeout", "1", "--idle-timeout", "1"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    const int fd = Connect(server.port());
    ASSERT_GE(fd, 0);
    // One byte every 200 ms never finishes in time, though no single wait is long.
    const Ending ending = ReadUntilClosed(fd, 20s,
                                          "GET /api/brands HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: "
                                          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                                          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    ::close(fd);
    EXPECT_TRUE(ending.closed);
    EXPECT_TRUE(ending.received.starts_with("HTTP/1.1 408 ")) << ending.received;
    EXPECT_NE(ending.received.find("\"error\":true"), std::string::npos) << ending.received;
}

TEST(SlowClients, SilentAndIdleKeepAliveConnectionsAreClosed)
{
    CatalogueServer server({"--idle-timeout", "1"});
    ASSERT_TRUE(server.Start()) << server.Stderr();

    const int silent = Connect(server.port());
    ASSERT_GE(silent, 0);
    const Ending never_spoke = ReadUntilClosed(silent, 20s);
    ::close(silent);
    EXPECT_TRUE(never_spoke.closed);
    EXPECT_TRUE(never_spoke.received.empty()) << never_spoke.received;

    // After a whole answer, a kept-alive connection that asks nothing more is closed too.
    const int kept = Connect(server.port());
    ASSERT_GE(kept, 0);
    Send(kept, "GET /api/categories HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const Ending after_answer = ReadUntilClosed(kept, 20s);
    ::close(kept);
    EXPECT_TRUE(after_answer.closed);
    EXPECT_TRUE(after_answer.received.starts_with("HTTP/1.1 200 ")) << after_answer.received;
    EXPECT_NE(after_answer.received.find("Connection: keep-alive"), std::string::npos);
}

TEST(SlowClients, AnIdleConnectionEndsInOrderSoARequestThatCrossesItIsNotReset)
{
    CatalogueServer server({"--idle-timeout", "1"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    const int fd = Connect(server.port());
    ASSERT_GE(fd, 0);
    Send(fd, "GET /api/categories HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(ReadUntilClosed(fd, 20s).closed) << "the kept-alive connection ends once idle";

    // A client that reuses the connection at that moment sends its next request into the
    // closing connection. The service takes it in and lets it go: the client sees the end of
    // the connection, never a reset, and asks again elsewhere.
    Send(fd, "GET /api/categories HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const int error = ErrorOnceTakenIn(fd);
    ::close(fd);
    EXPECT_EQ(error, 0) << "the connection was reset: " << std::strerror(error);
}

TEST(SlowClients, PastTheConnectionLimitTheLongestWaitingConnectionMakesRoom)
{
    // One event loop, so that "longest waiting" is one order over every connection.
    CatalogueServer server({"--max-connections", "16", "--threads", "1"});
    ASSERT_TRUE(server.Start()) << server.Stderr();
    std::vector<int> waiting;
    for (int i = 0; i < 40; ++i) {
        const int fd = Connect(server.port());
        ASSERT_GE(fd, 0);
        Send(fd, "GET /api/shops HTTP/1.1\r\n");
        waiting.push_back(fd);
    }
    // The oldest were closed to make room; the newest are still open.
    const Ending first = ReadUntilClosed(waiting.front(), 10s);
    EXPECT_TRUE(first.closed);
    pollfd newest{waiting.back(), POLLIN, 0};
    EXPECT_EQ(::poll(&newest, 1, 0), 0);

    auto client = server.Client();
    client.set_read_timeout(5s);
    const auto answer = client.Get("/api/shops");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    // A waiting client that completes its request in time is still served.
    Send(waiting.back(), "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const Ending served = ReadUntilClosed(waiting.back(), 10s);
    EXPECT_TRUE(served.received.starts_with("HTTP/1.1 200 ")) << served.received;
    for (int fd : waiting)
        ::close(fd);
}

TEST(SlowClients, PipelinedAndHalfClosedRequestsAreEachAnswered)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    const int fd = Connect(server.port());
    ASSERT_GE(fd, 0);
    Send(fd,
         "GET /api/brands HTTP/1.1\r\nHost: a\r\n\r\n"
         "GET /nowhere HTTP/1.1\r\nHost: a\r\n\r\n"
         "GET /api/shops HTTP/1.1\r\nHost: a\r\n\r\n");
    ::shutdown(fd, SHUT_WR);
    const Ending ending = ReadUntilClosed(fd, 10s);
    ::close(fd);
    EXPECT_TRUE(ending.closed);
    const auto first = ending.received.find("HTTP/1.1 200 ");
    const auto second = ending.received.find("HTTP/1.1 404 ", first);
    const auto third = ending.received.find("HTTP/1.1 200 ", second);
    EXPECT_EQ(first, 0u) << ending.received;
    EXPECT_NE(second, std::string::npos) << ending.received;
    EXPECT_NE(third, std::string::npos) << ending.received;
    EXPECT_NE(ending.received.find("\"shops\""), std::string::npos);
}

// Every "HTTP/1.1 NNN" status line the service sent, in order, 100 Continue included.
std::vector<int> Statuses(const std::string& received)
{
    std::vector<int> out;
    for (auto at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) {
        if (at + 12 <= received.size())
            out.push_back(std::atoi(received.substr(at + 9, 3).c_str()));
    }
    return out;
}

struct WireCase {
    const char* what;
    std::string request;
    std::vector<int> statuses; // every answer the connection gets
    const char* body_has = ""; // in the last answer
};

TEST(SlowClients, RequestsThatCouldBeReadTwoWaysAreRefusedAndNeverRunTwice)
{
    CatalogueServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    // A request hidden in a body: run as a request of its own by a server that does not see the
    // body's length, it would be answered with the shops.
    const std::string hidden = "GET /api/shops HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string hidden_length = std::to_string(hidden.size());
    const std::vector<WireCase> cases = {
        {"blank before the colon",
         "POST /api/login HTTP/1.1\r\nHost: a\r\nContent-Length : " + hidden_length + "\r\n\r\n" + hidden,
         {400}},
        {"bare line feed inside a value",
         "POST /api/login HTTP/1.1\r\nHost: a\r\nX: a\nContent-Length: " + hidden_length + "\r\n\r\n" + hidden,
         {400}},
        {"name that is not a token", "GET /api/brands HTTP/1.1\r\nHost: a\r\nX(y): 1\r\n\r\n", {400}},
        {"blank inside a name", "GET /api/brands HTTP/1.1\r\nHost: a\r\nX y: 1\r\n\r\n", {400}},
        {"NUL in a value", std::string("GET /api/brands HTTP/1.1\r\nHost: a\r\nX: a\0b\r\n\r\n", 45), {400}},
        {"bare carriage return in a value", "GET /api/brands HTTP/1.1\r\nHost: a\r\nX: a\rb\r\n\r\n", {400}},
        {"HTTP/1.1 without Host", "GET /api/brands HTTP/1.1\r\n\r\n", {400}},
        {"two Host headers", "GET /api/brands HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", {400}},
        {"two lengths that differ",
         "POST /api/login HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: " + hidden_length + "\r\n\r\n" +
             hidden,
         {400}},
        {"a chunked body",
         "POST /api/login HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + std::to_string(hidden.size()) +
             "\r\n" + hidden + "\r\n0\r\n\r\n",
         {411}},
        {"another transfer coding",
         "POST /api/login HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n" + hidden,
         {411}},
        {"absolute-form target", "GET http://a/api/brands HTTP/1.1\r\nHost: a\r\n\r\n", {200}, "\"brands\""},
        {"HTTP/1.0 without Host", "GET /api/brands HTTP/1.0\r\n\r\n", {200}, "\"brands\""},
        {"100-continue under the body limit",
         "POST /api/refresh HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 15\r\n\r\n",
         {100, 200},
         "\"error\":true"},
        {"100-continue over the body limit",
         "POST /api/refresh HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 100000\r\n\r\n",
         {413}},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = Connect(server.port());
        ASSERT_GE(fd, 0);
        Send(fd, c.request);
        std::string received;
        if (c.statuses.front() == 100) {
            // The body goes once the service has said it takes it.
            const Ending asked = ReadUntilClosed(fd, 500ms);
            received = asked.received;
            Send(fd, "refresh_token=x");
        }
        ::shutdown(fd, SHUT_WR);
        const Ending ending = ReadUntilClosed(fd, 10s);
        ::close(fd);
        received += ending.received;
        EXPECT_TRUE(ending.closed);
        EXPECT_EQ(Statuses(received), c.statuses) << received;
        EXPECT_EQ(received.find("\"shops\""), std::string::npos) << "the hidden request ran:\n" << received;
        EXPECT_NE(received.rfind(c.body_has), std::string::npos) << received;
        if (c.statuses.back() >= 400) {
            EXPECT_NE(received.find("\"error\":true"), std::string::npos) << received;
        }
    }
    // A request line or headers past their limits.
    for (const auto& [request, status] :
         std::vector<std::pair<std::string, int>>{{"GET /api/watches?x=" + std::string(9000, 'x'), 414},
                                                  {"GET /api/watches HTTP/1.1\r\nX: " + std::string(9000, 'x'), 431}}) {
        SCOPED_TRACE(status);
        const int fd = Connect(server.port());
        ASSERT_GE(fd, 0);
        Send(fd, request);
        const Ending ending = ReadUntilClosed(fd, 10s);
        ::close(fd);
        EXPECT_EQ(Statuses(ending.received), std::vector<int>{status}) << ending.received;
    }
}
} // namespace
} // namespace velmoro::test
