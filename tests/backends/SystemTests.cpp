// The deep-link socket between two launches, and the address opener's gate.

#include "backends/system/LinkSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmoro {
namespace {

// The address of the Unix socket at `path`, as a client or a stray binder needs it.
sockaddr_un UnixAddress(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

class LinkSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
            ("velmoro-sock-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = dir_ / "velmoro.sock";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Polls the listener while a second launch forwards, as the running app does once a frame.
    static std::vector<std::string> ForwardAndPoll(LinkSocket& socket, const std::string& url, bool& forwarded)
    {
        std::vector<std::string> links;
        std::thread secondLaunch([&] { forwarded = LinkSocket::Forward(socket.path(), url).ok(); });
        for (int frame = 0; frame < 400 && links.empty(); ++frame) {
            links = socket.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        secondLaunch.join();
        return links;
    }

    std::filesystem::path dir_;
    std::filesystem::path path_;
};

TEST_F(LinkSocketTest, ASecondLaunchHandsItsLinkToTheRunningApp)
{
    auto first = LinkSocket::Listen(path_);
    ASSERT_EQ(first.claim, LinkSocket::Claim::Listening) << first.why;
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // the user's alone

    bool forwarded = false;
    auto links = ForwardAndPoll(*first.socket, "velmoro://watch/57", forwarded);
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(links, std::vector<std::string>{"velmoro://watch/57"});
    // A launch without a link sends an empty line: the app is asked to come to the front.
    links = ForwardAndPoll(*first.socket, "", forwarded);
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(links, std::vector<std::string>{""});

    // Only one app listens at a time.
    auto second = LinkSocket::Listen(path_);
    EXPECT_EQ(second.claim, LinkSocket::Claim::AnotherAppRuns);
    EXPECT_EQ(second.socket, nullptr);

    first.socket.reset();
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_FALSE(LinkSocket::Forward(path_, "velmoro://watch/1", std::chrono::milliseconds(200)).ok());
    EXPECT_EQ(LinkSocket::Listen(path_).claim, LinkSocket::Claim::Listening);
}

TEST_F(LinkSocketTest, ASocketLeftByAnAppThatIsGoneIsReplaced)
{
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = UnixAddress(path_);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale); // bound, never listened, closed: what a crash leaves behind
    ASSERT_TRUE(std::filesystem::exists(path_));

    auto result = LinkSocket::Listen(path_);
    ASSERT_EQ(result.claim, LinkSocket::Claim::Listening) << result.why;
    bool forwarded = false;
    EXPECT_EQ(ForwardAndPoll(*result.socket, "velmoro://watch/3", forwarded),
              std::vector<std::string>{"velmoro://watch/3"});
    EXPECT_TRUE(forwarded);
}

TEST_F(LinkSocketTest, RefusesWhatItMustNotTouchOrTake)
{
    std::ofstream(path_) << "someone's file";
    auto refused = LinkSocket::Listen(path_);
    EXPECT_EQ(refused.claim, LinkSocket::Claim::Failed);
    EXPECT_NE(refused.why.find("not a socket"), std::string::npos) << refused.why;
    EXPECT_TRUE(std::filesystem::exists(path_)); // never deleted
    std::filesystem::remove(path_);

    auto result = LinkSocket::Listen(path_);
    ASSERT_EQ(result.claim, LinkSocket::Claim::Listening) << result.why;
    LinkSocket& socket = *result.socket;
    EXPECT_FALSE(LinkSocket::Forward(path_, "velmoro://a\nb").ok());
    EXPECT_FALSE(LinkSocket::Forward(path_, std::string(LinkSocket::kMaxMessage, 'x')).ok());

    // A client that sends more than a link may be, newline or not, is dropped unheard, and the
    // socket goes on working.
    for (bool withNewline : {false, true}) {
        int flood = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = UnixAddress(path_);
        ASSERT_EQ(::connect(flood, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::string junk = "velmoro://watch/" + std::string(LinkSocket::kMaxMessage + 100, '9');
        if (withNewline)
            junk += '\n';
        ::send(flood, junk.data(), junk.size(), MSG_NOSIGNAL);
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(socket.Poll().empty());
        ::close(flood);
    }
    bool forwarded = false;
    auto links = ForwardAndPoll(socket, "velmoro://watch/8", forwarded);
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(links, std::vector<std::string>{"velmoro://watch/8"});
}

// What another user's process sees when it tries to hand a link over.
enum class Outcome { ConnectRefused = 10, Confirmed = 11, DroppedUnheard = 12, OtherError = 13 };

// Forks a child that becomes the user "nobody" and sends `message` to the socket at `path`,
// while the parent polls `socket` as the running app does. Returns the child's outcome and what
// the app took.
std::pair<Outcome, std::vector<std::string>> SendAsNobody(LinkSocket& socket, const std::filesystem::path& path,
                                                          const char* message)
{
    pid_t child = ::fork();
    if (child == 0) {
        // Nothing that allocates from here on: system calls and the address on the stack.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(static_cast<int>(Outcome::OtherError));
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = UnixAddress(path);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(static_cast<int>(errno == EACCES ? Outcome::ConnectRefused : Outcome::OtherError));
        ::send(fd, message, std::strlen(message), MSG_NOSIGNAL);
        pollfd entry{fd, POLLIN, 0};
        char reply[8] = {};
        if (::poll(&entry, 1, 3000) > 0 && ::recv(fd, reply, sizeof reply, 0) >= 3 &&
            std::strncmp(reply, "ok\n", 3) == 0)
            ::_exit(static_cast<int>(Outcome::Confirmed));
        ::_exit(static_cast<int>(Outcome::DroppedUnheard));
    }
    std::vector<std::string> taken;
    int status = 0;
    for (int frame = 0; frame < 800; ++frame) {
        for (std::string& line : socket.Poll())
            taken.push_back(std::move(line));
        if (::waitpid(child, &status, WNOHANG) == child)
            return {static_cast<Outcome>(WEXITSTATUS(status)), taken};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the other user's process did not end";
    return {Outcome::OtherError, taken};
}

TEST_F(LinkSocketTest, AnotherUserCannotHandALinkOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    auto result = LinkSocket::Listen(path_);
    ASSERT_EQ(result.claim, LinkSocket::Claim::Listening) << result.why;

    // The socket's mode keeps other users out...
    auto [outcome, taken] = SendAsNobody(*result.socket, path_, "velmoro://watch/66\n");
    EXPECT_EQ(outcome, Outcome::ConnectRefused);
    EXPECT_TRUE(taken.empty());

    // ...and where the mode was opened up, the app still checks who is on the other end.
    std::filesystem::permissions(path_, std::filesystem::perms::all);
    std::tie(outcome, taken) = SendAsNobody(*result.socket, path_, "velmoro://watch/66\n");
    EXPECT_EQ(outcome, Outcome::DroppedUnheard);
    EXPECT_TRUE(taken.empty());
}

} // namespace
} // namespace velmoro
