// One app a user: a later launch hands its link to the running app over the link socket and
// ends, and the running app acts on it. The shop here talks to a scripted service on 127.0.0.1
// that writes down what it was asked.

#include "TestEnvironment.h"
#include "app/Shell.h"
#include "backends/system/LinkSocket.h"
#include "platform/Engine.h"
#include "platform/ui/TextLabel.h"
#include "tests/support/TestServers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace velmoro {
namespace {

using test::BackgroundVelmoro;
using test::RunVelmoro;
using test::Scene;
using test::TempHome;

constexpr const char* kWatch57 = R"({"error":false,"message":"","watch":{"id":57,"name":"Meridian 57",
    "description":"A field watch.","image":"","ios_bundle":"","android_bundle":"","price":"420 EUR","diameter":40,
    "is_favorite":false,"deep_linking_url":"velmoro://watch/57","buy_url":"","brand_id":1,"brand_name":"Aster",
    "categories":"Field","shop_id":2,"shop_name":"Corner","options":[]}})";

// Answers the shop's start-up with empty lists and watch 57 with a watch, and keeps the targets.
struct ScriptedShopService {
    std::mutex mutex;
    std::vector<std::string> targets;
    test::HttpTestServer server; // last: it stops before what its handlers write goes

    ScriptedShopService()
    {
        auto answer = [this](std::string body) {
            return [this, body](const httplib::Request& request, httplib::Response& response) {
                {
                    std::lock_guard lock(mutex);
                    targets.push_back(request.target);
                }
                response.set_content(body, "application/json");
            };
        };
        server.server().Get("/api/recommendations", answer(R"({"recommendations":[],"next_page_id":0})"));
        server.server().Get("/api/categories", answer(R"({"categories":[],"next_page_id":0})"));
        server.server().Get("/api/shops", answer(R"({"shops":[],"next_page_id":0})"));
        server.server().Get("/api/brands", answer(R"({"brands":[],"next_page_id":0})"));
        server.server().Get("/api/watches/57", answer(kWatch57));
        server.Start();
    }

    bool Asked(const std::string& prefix)
    {
        std::lock_guard lock(mutex);
        return std::any_of(targets.begin(), targets.end(),
                           [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    }
    // Waits up to `limit` for a request whose target starts with `prefix`.
    bool WaitFor(const std::string& prefix, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Asked(prefix))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

class SingleAppTest : public ::testing::Test {
protected:
    SingleAppTest() { ::setenv("VELMORO_NETWORK", "any", 1); } // the loopback service is the network here
    ~SingleAppTest() override { ::unsetenv("VELMORO_NETWORK"); }

    std::filesystem::path Socket() const { return home_.path() / "run" / "velmoro.sock"; }
    // The shop, headless, on the scripted service, with `more` arguments after.
    std::vector<std::string> Shop(std::vector<std::string> more = {})
    {
        std::vector<std::string> args{"--headless", "--service", service_.server.Url("")};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // A later launch with `args`, as the desktop or a person starts it.
    static test::ProgramResult Launch(const std::vector<std::string>& args)
    {
        return RunVelmoro(args, {}, std::chrono::seconds(30), Scene::Shop);
    }

    TempHome home_;
    ScriptedShopService service_;
};

TEST_F(SingleAppTest, ASecondLaunchHandsItsLinkToTheRunningShopWhichAsksForThatWatch)
{
    BackgroundVelmoro running(Shop(), Scene::Shop);
    ASSERT_TRUE(service_.WaitFor("/api/recommendations")) << "the running app did not start";
    EXPECT_FALSE(service_.Asked("/api/watches/57"));

    // As the desktop starts it for a link: Exec=velmoro %u.
    auto second = Launch({"velmoro://watch/57"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("handed the link"), std::string::npos) << second.out;

    EXPECT_TRUE(service_.WaitFor("/api/watches/57")) << "the running app did not ask for the watch";
    EXPECT_EQ(running.Stop(), 0);
}

TEST_F(SingleAppTest, ASecondLaunchWithoutALinkAsksTheRunningAppToComeForwardAndEnds)
{
    BackgroundVelmoro running(Shop(), Scene::Shop);
    ASSERT_TRUE(service_.WaitFor("/api/recommendations"));

    auto second = Launch({"--headless"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("running already"), std::string::npos) << second.out;
    EXPECT_EQ(running.Stop(), 0);
}

TEST_F(SingleAppTest, TheLaunchAfterACrashReplacesTheSocketLeftBehind)
{
    {
        BackgroundVelmoro crashed(Shop(), Scene::Shop);
        ASSERT_TRUE(service_.WaitFor("/api/recommendations"));
        crashed.Kill();
    }
    ASSERT_TRUE(std::filesystem::exists(Socket())) << "a killed app leaves its socket file";

    // The next launch is the running app, not a hand-over to a dead one: it opens on the link.
    BackgroundVelmoro next(Shop({"velmoro://watch/57"}), Scene::Shop);
    EXPECT_TRUE(service_.WaitFor("/api/watches/57"));
    // And it takes links from later launches.
    auto third = Launch({"velmoro://watch/57"});
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_NE(third.out.find("handed the link"), std::string::npos) << third.out;
    EXPECT_EQ(next.Stop(), 0);
}

TEST(SingleAppShellTest, AHandedOverLinkIsActivatedInTheFrameThatTakesIt)
{
    TempHome home;
    ShellOptions options;
    options.headless = true;
    options.demoScene = true;
    Shell shell(options);
    Result<void> started = shell.Start();
    ASSERT_TRUE(started.ok()) << started.error();
    auto lastLink = [&] { return shell.engine().FindObject("Canvas/LastLink")->GetComponent<TextLabel>()->text(); };
    shell.StepFrame();
    ASSERT_NE(lastLink(), "velmoro://watch/41");

    std::atomic<bool> done{false};
    bool forwarded = false;
    std::thread secondLaunch([&] {
        forwarded = LinkSocket::Forward(home.path() / "run" / "velmoro.sock", "velmoro://watch/41").ok();
        done = true;
    });
    for (int frame = 0; frame < 600 && !done; ++frame) {
        shell.StepFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    secondLaunch.join();
    ASSERT_TRUE(forwarded);
    // The app confirms in the services phase and raises the event in that same phase, so the
    // frame that confirmed has shown it.
    EXPECT_EQ(lastLink(), "velmoro://watch/41");
}

} // namespace
} // namespace velmoro
