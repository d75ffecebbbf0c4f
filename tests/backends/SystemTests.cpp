// The deep-link socket between two launches, and the address opener's gate.

#include "backends/system/LinkSocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velmoro {
namespace {

class LinkSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("velmoro-sock-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = dir_ / "velmoro.sock";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Polls the listener while a second launch forwards, as the running app does once a frame.
    static std::vector<std::string> ForwardAndPoll(LinkSocket& socket, const std::string& url, bool& forwarded)
    {
        std::vector<std::string> links;
        std::thread secondLaunch([&] { forwarded = LinkSocket::Forward(socket.path(), url); });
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
    std::string why;
    auto socket = LinkSocket::Listen(path_, &why);
    ASSERT_NE(socket, nullptr) << why;
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // the user's alone

    bool forwarded = false;
    auto links = ForwardAndPoll(*socket, "velmoro://watch/57", forwarded);
    EXPECT_TRUE(forwarded);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], "velmoro://watch/57");

    // Only one app listens at a time.
    EXPECT_EQ(LinkSocket::Listen(path_, &why), nullptr);
    EXPECT_NE(why.find("running"), std::string::npos);

    socket.reset();
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_FALSE(LinkSocket::Forward(path_, "velmoro://watch/1", std::chrono::milliseconds(200)));
}

TEST_F(LinkSocketTest, ASocketLeftByAnAppThatIsGoneIsTakenOver)
{
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale); // bound, never listened, closed: what a crash leaves behind
    ASSERT_TRUE(std::filesystem::exists(path_));
    std::string why;
    EXPECT_NE(LinkSocket::Listen(path_, &why), nullptr) << why;
}

TEST_F(LinkSocketTest, RefusesWhatItMustNotTouchOrTake)
{
    std::ofstream(path_) << "someone's file";
    std::string why;
    EXPECT_EQ(LinkSocket::Listen(path_, &why), nullptr);
    EXPECT_TRUE(std::filesystem::exists(path_)); // never deleted
    std::filesystem::remove(path_);

    auto socket = LinkSocket::Listen(path_, &why);
    ASSERT_NE(socket, nullptr) << why;
    EXPECT_FALSE(LinkSocket::Forward(path_, "velmoro://a\nb"));
    EXPECT_FALSE(LinkSocket::Forward(path_, std::string(LinkSocket::kMaxMessage, 'x')));

    // A client that floods without a newline is dropped, and the socket goes on working.
    int flood = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(flood, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string junk(LinkSocket::kMaxMessage + 100, 'j');
    ::send(flood, junk.data(), junk.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(socket->Poll().empty());
    ::close(flood);
    bool forwarded = false;
    auto links = ForwardAndPoll(*socket, "velmoro://watch/8", forwarded);
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(links, std::vector<std::string>{"velmoro://watch/8"});
}

} // namespace
} // namespace velmoro
