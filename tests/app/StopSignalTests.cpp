// SIGTERM and SIGINT end the app with its normal exit, also while it builds the items of a long
// answer and while a script waits: the shop, headless, on a scripted service whose home feed
// holds 5,000 cards (far more than one page builds), stopped as soon as the first card asks for
// its picture.

#include "TestEnvironment.h"
#include "tests/support/TestServers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velmoro {
namespace {

constexpr int kCards = 5000;

std::string LongHomeFeed(const std::string& base, int count)
{
    std::string body = R"({"recommendations":[)";
    for (int i = 0; i < count; ++i)
        body += (i ? "," : "") + std::string(R"({"name":"C)") + std::to_string(i) + R"(","image":")" + base + "/p/" +
            std::to_string(i) + R"(.png","relation_id":1,"relation_type":2})";
    return body + R"(],"next_page_id":0})";
}

struct LongFeedService {
    std::atomic<int> pictures{0};
    test::HttpTestServer server; // last: it stops before what its handlers write goes

    LongFeedService()
    {
        server.server().Get("/api/recommendations", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(LongHomeFeed(server.Url(""), kCards), "application/json");
        });
        for (const char* list : {"categories", "shops", "brands"})
            server.server().Get(
                std::string("/api/") + list, [list](const httplib::Request&, httplib::Response& response) {
                    response.set_content(std::string(R"({")") + list + R"(":[],"next_page_id":0})", "application/json");
                });
        server.server().Get(R"(/p/(\d+)\.png)", [this](const httplib::Request&, httplib::Response& response) {
            ++pictures;
            response.status = 404;
        });
        server.Start();
    }

    bool WaitForAPicture(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pictures == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

TEST(StopSignalTest, TermAndInterruptEndTheAppWithItsNormalExitWhileItBuildsALongFeed)
{
    ::setenv("VELMORO_NETWORK", "any", 1); // the loopback service is the network here
    struct Case {
        const char* how;
        bool script; // a script in the middle of a long wait, or frames at the display rate
        int signal;
    };
    for (const Case& c :
         {Case{"headless, SIGTERM", false, SIGTERM}, Case{"headless, SIGINT", false, SIGINT},
          Case{"a script waiting, SIGTERM", true, SIGTERM}, Case{"a script waiting, SIGINT", true, SIGINT}}) {
        SCOPED_TRACE(c.how);
        test::TempHome home;
        LongFeedService service;
        std::vector<std::string> args{"--headless", "--service", service.server.Url("")};
        if (c.script) {
            const std::filesystem::path script = home.path() / "wait.txt";
            std::ofstream(script) << "wait 1000000\n";
            args.insert(args.end(), {"--script", script.string()});
        }
        test::BackgroundVelmoro app(args, test::Scene::Shop);
        ASSERT_TRUE(service.WaitForAPicture()) << "the app built no card";
        EXPECT_EQ(app.Stop(c.signal), 0) << "0 is the normal exit; -1 means it had to be killed after 30 s";
    }
    ::unsetenv("VELMORO_NETWORK");
}

} // namespace
} // namespace velmoro
