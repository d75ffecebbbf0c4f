// Three service instances on one PostgreSQL database, behind HAProxy round-robin: what one
// instance wrote, every other one answers; races between instances end as on one; an instance
// killed under load loses no write it acknowledged and the balancer keeps answering.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CatalogueRequests.h"
#include "tests/support/FreeLoopbackPort.h"

namespace velmoro::test {
namespace {

using namespace std::chrono_literals;

class Cluster {
public:
    explicit Cluster(const std::string& database_name) : database_(CatalogueServer::PostgresDatabase(database_name)) {}

    // False when something did not start; the test then stops.
    bool Start()
    {
        if (database_.empty())
            return false;
        for (int i = 0; i < 3; ++i) {
            instances_.push_back(
                std::make_unique<CatalogueServer>(std::vector<std::string>{"--database", database_, "--threads", "4"}));
            if (!instances_.back()->Start())
                return false;
        }
        port_ = FreeLoopbackPort();
        if (!balancer_.Start({VELMORO_CLUSTER_SCRIPT, "balancer", std::to_string(port_),
                              std::to_string(instances_[0]->port()), std::to_string(instances_[1]->port()),
                              std::to_string(instances_[2]->port())},
                             {{}, logs_.path() / "balancer.out", logs_.path() / "balancer.err", {}})) {
            return false;
        }
        // Bounded: the balancer answers once it listens and has checked the instances.
        for (int attempt = 0; attempt < 300; ++attempt) {
            auto client = Balancer();
            if (auto res = client.Get("/api/categories"); res && res->status == 200)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    CatalogueServer& instance(int i) { return *instances_[static_cast<std::size_t>(i)]; }
    httplib::Client Balancer() const
    {
        httplib::Client client("http://127.0.0.1:" + std::to_string(port_));
        client.set_connection_timeout(5s);
        client.set_read_timeout(20s);
        return client;
    }

private:
    std::string database_;
    std::vector<std::unique_ptr<CatalogueServer>> instances_;
    TempDir logs_;
    ChildProcess balancer_;
    int port_ = 0;
};

const char* const kPassword = "correct horse battery";

std::string LogIn(httplib::Client& client, const std::string& email)
{
    return ParseJson(PostForm(client, "/api/login", {{"email", email}, {"password", kPassword}}))["access_token"];
}

std::set<int> FavoriteIds(httplib::Client& client, const std::string& access)
{
    std::set<int> ids;
    const Json answer = ParseJson(GetWithToken(client, "/api/user/favorites", access));
    for (const auto& w : answer["favorites"])
        ids.insert(w["id"].get<int>());
    return ids;
}

TEST(Cluster, AnAccountMadeOnOneInstanceLogsInRefreshesAndKeepsFavoritesOnTheOthers)
{
    Cluster cluster("cluster_accounts");
    ASSERT_TRUE(cluster.Start());
    auto first = cluster.instance(0).Client();
    auto second = cluster.instance(1).Client();
    auto third = cluster.instance(2).Client();

    const Json signed_up = Register(first, "Ada", "ada@example.com");
    ASSERT_EQ(signed_up["error"], false) << signed_up.dump();
    const Json login =
        ParseJson(PostForm(second, "/api/login", {{"email", "ada@example.com"}, {"password", kPassword}}));
    ASSERT_EQ(login["error"], false) << login.dump();
    const Json renewed = ParseJson(PostForm(third, "/api/refresh", {{"refresh_token", login["refresh_token"]}}));
    ASSERT_EQ(renewed["error"], false) << renewed.dump();
    // The refresh token was used up on the third instance, for the first one too; the access token
    // issued with it is revoked everywhere.
    EXPECT_EQ(ParseJson(PostForm(first, "/api/refresh", {{"refresh_token", login["refresh_token"]}}))["error"], true);
    EXPECT_EQ(GetWithToken(first, "/api/profile", login["access_token"])->status, 401);

    const std::string access = renewed["access_token"];
    ASSERT_EQ(PostForm(first, "/api/watches/12/add-favorite", {}, access, true)->status, 200);
    ASSERT_EQ(PostForm(second, "/api/watches/12/add-favorite", {}, access, true)->status, 200); // again: no change
    ASSERT_EQ(PostForm(first, "/api/watches/30/add-favorite", {}, access, true)->status, 200);
    EXPECT_EQ(FavoriteIds(third, access), (std::set<int>{12, 30}));
    ASSERT_EQ(PostForm(third, "/api/watches/30/delete-favorite", {}, access, true)->status, 200);
    ASSERT_EQ(PostForm(second, "/api/watches/30/delete-favorite", {}, access, true)->status, 200);
    EXPECT_EQ(FavoriteIds(first, access), (std::set<int>{12}));
    // Every instance marks the favorite in the watch records it sends.
    auto balancer = cluster.Balancer();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ParseJson(GetWithToken(balancer, "/api/watches/12", access))["watch"]["is_favorite"], true);
    }
}

// Whether an instance marks the watch as a favorite of the token's user.
bool MarkedOn(httplib::Client& client, const std::string& access, int id)
{
    return ParseJson(GetWithToken(client, "/api/watches/" + std::to_string(id), access))["watch"]["is_favorite"] ==
        true;
}

TEST(Cluster, ATokenOrFavoriteChangedOnOneInstanceIsSeenAtOnceByTheOthersThatUsedItBefore)
{
    Cluster cluster("cluster_seen");
    ASSERT_TRUE(cluster.Start());
    std::vector<httplib::Client> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(cluster.instance(i).Client());
    const Json signed_up = Register(clients[0], "Ada", "ada@example.com");
    ASSERT_EQ(signed_up["error"], false) << signed_up.dump();
    const std::string access = signed_up["access_token"];
    ASSERT_EQ(PostForm(clients[0], "/api/watches/12/add-favorite", {}, access, true)->status, 200);
    // Every instance has answered with the token and the favorites before each change.
    for (auto& client : clients) {
        ASSERT_EQ(GetWithToken(client, "/api/profile", access)->status, 200);
        ASSERT_TRUE(MarkedOn(client, access, 12));
        ASSERT_FALSE(MarkedOn(client, access, 13));
    }
    for (int changer = 0; changer < 3; ++changer) {
        SCOPED_TRACE("changed on instance " + std::to_string(changer));
        const bool add = changer % 2 == 0;
        ASSERT_EQ(PostForm(clients[static_cast<std::size_t>(changer)],
                           std::string("/api/watches/13/") + (add ? "add-favorite" : "delete-favorite"), {}, access,
                           true)
                      ->status,
                  200);
        for (auto& client : clients)
            EXPECT_EQ(MarkedOn(client, access, 13), add);
    }
    const Json renewed =
        ParseJson(PostForm(clients[2], "/api/refresh", {{"refresh_token", signed_up["refresh_token"]}}));
    ASSERT_EQ(renewed["error"], false) << renewed.dump();
    for (auto& client : clients) {
        EXPECT_EQ(GetWithToken(client, "/api/profile", access)->status, 401);
        EXPECT_FALSE(MarkedOn(client, access, 12));
        EXPECT_TRUE(MarkedOn(client, renewed["access_token"], 12));
    }
}

// Every answer to a log-in with the wrong password, through the balancer or from one instance.
int LogInStatus(httplib::Client& client, const std::string& email, const std::string& password)
{
    const auto res = PostForm(client, "/api/login", {{"email", email}, {"password", password}});
    return res ? res->status : 0;
}

int RetryAfter(httplib::Client& client, const std::string& email)
{
    const auto res = PostForm(client, "/api/login", {{"email", email}, {"password", kPassword}});
    if (!res || res->status != 429)
        return 0;
    return std::atoi(res->get_header_value("Retry-After").c_str());
}

TEST(Cluster, FailedLogInsSpreadOverTheInstancesAreSlowedAsOnOne)
{
    Cluster cluster("cluster_throttle");
    ASSERT_TRUE(cluster.Start());
    auto balancer = cluster.Balancer();
    ASSERT_EQ(Register(balancer, "Ada", "ada@example.com")["error"], false);

    // Five wrong guesses go round the three instances; the sixth attempt waits on every one of
    // them, even with the right password.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(LogInStatus(balancer, "ada@example.com", "wrong " + std::to_string(i)), 200) << i;
    for (int i = 0; i < 3; ++i) {
        auto client = cluster.instance(i).Client();
        EXPECT_EQ(RetryAfter(client, "ada@example.com"), 1) << "instance " << i;
    }
    // After the wait, one more wrong guess on any instance doubles the delay for all of them.
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(LogInStatus(balancer, "ada@example.com", "wrong again"), 200);
    for (int i = 0; i < 3; ++i) {
        auto client = cluster.instance(i).Client();
        EXPECT_EQ(RetryAfter(client, "ada@example.com"), 2) << "instance " << i;
    }

    // The balancer is the one client address the instances see: its failures count once, over
    // all of them, up to the free twenty.
    for (int i = 6; i < 20; ++i) {
        ASSERT_EQ(LogInStatus(balancer, "guess" + std::to_string(i) + "@example.com", "password1"), 200) << i;
    }
    for (int i = 0; i < 3; ++i) {
        auto client = cluster.instance(i).Client();
        EXPECT_GE(RetryAfter(client, "fresh@example.com"), 1) << "instance " << i;
    }
}

TEST(Cluster, AHundredSignUpsOfOneAddressAtOnceOverTheInstancesMakeOneAccount)
{
    Cluster cluster("cluster_signups");
    ASSERT_TRUE(cluster.Start());
    std::atomic<int> accepted{0}, refused{0}, other{0};
    std::mutex winner_mutex;
    std::string winner;
    std::vector<std::thread> threads;
    for (int i = 0; i < 100; ++i) {
        threads.emplace_back([&, i] {
            auto client = cluster.instance(i % 3).Client();
            const std::string password = "password number " + std::to_string(i);
            auto res = PostForm(
                client, "/api/register",
                {{"name", "Racer"}, {"email", "same@example.com"}, {"password", password}, {"c_password", password}});
            if (!res || res->body.empty()) {
                ++other;
                return;
            }
            const Json answer = Json::parse(res->body, nullptr, false);
            if (answer.is_discarded() || !answer.contains("error")) {
                ++other;
            } else if (answer["error"] == false) {
                ++accepted;
                std::lock_guard lock(winner_mutex);
                winner = password;
            } else {
                ++refused;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(refused.load(), 99);
    EXPECT_EQ(other.load(), 0);
    // The account that exists is the one whose sign-up was accepted, on every instance.
    for (int i = 0; i < 3; ++i) {
        auto client = cluster.instance(i).Client();
        EXPECT_EQ(
            ParseJson(PostForm(client, "/api/login", {{"email", "same@example.com"}, {"password", winner}}))["error"],
            false);
    }
}

TEST(Cluster, AnInstanceKilledUnderLoadLosesNoAcknowledgedWriteAndTheBalancerKeepsAnswering)
{
    Cluster cluster("cluster_kill");
    ASSERT_TRUE(cluster.Start());
    constexpr int kWriters = 4;
    constexpr int kWatches = 60; // each writer hearts watches 1..kWatches, one request each
    std::vector<std::string> tokens;
    auto direct = cluster.instance(1).Client();
    for (int w = 0; w < kWriters; ++w) {
        const std::string email = "writer" + std::to_string(w) + "@example.com";
        ASSERT_EQ(Register(direct, "Writer", email)["error"], false);
        tokens.push_back(LogIn(direct, email));
    }

    std::vector<std::set<int>> acknowledged(kWriters);
    std::atomic<int> acks{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            auto client = cluster.Balancer();
            for (int watch = 1; watch <= kWatches; ++watch) {
                auto res = PostForm(client, "/api/watches/" + std::to_string(watch) + "/add-favorite", {},
                                    tokens[static_cast<std::size_t>(w)], true);
                if (res && res->status == 200 && res->body.find("\"error\":false") != std::string::npos) {
                    acknowledged[static_cast<std::size_t>(w)].insert(watch);
                    ++acks;
                }
            }
        });
    }
    // Kill one instance once the writes are under way (bounded wait).
    for (int i = 0; i < 400 && acks.load() < kWriters * kWatches / 4; ++i)
        std::this_thread::sleep_for(10ms);
    cluster.instance(0).Stop(SIGKILL);
    const int acks_at_kill = acks.load();
    for (auto& t : writers)
        t.join();
    EXPECT_GT(acks.load(), acks_at_kill) << "no write was acknowledged after the kill";

    // Every acknowledged favorite is there, read on an instance that lives.
    auto reader = cluster.instance(2).Client();
    for (int w = 0; w < kWriters; ++w) {
        const auto stored = FavoriteIds(reader, tokens[static_cast<std::size_t>(w)]);
        for (int watch : acknowledged[static_cast<std::size_t>(w)])
            EXPECT_TRUE(stored.count(watch)) << "writer " << w << " watch " << watch;
    }
    // Through the balancer the two live instances answer every request (bounded: once the dead
    // one is passed over, 30 in a row succeed).
    auto balancer = cluster.Balancer();
    int in_a_row = 0;
    for (int attempt = 0; attempt < 300 && in_a_row < 30; ++attempt) {
        auto res = balancer.Get("/api/watches?page=2");
        in_a_row = res && res->status == 200 ? in_a_row + 1 : 0;
    }
    EXPECT_EQ(in_a_row, 30);
}

// How many request lines of the instances' logs ask for `path`.
int Served(Cluster& cluster, const std::string& path)
{
    std::this_thread::sleep_for(200ms); // the log is written a few milliseconds after each answer
    int lines = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string log = cluster.instance(i).Stderr();
        for (auto at = log.find(" " + path + " "); at != std::string::npos; at = log.find(" " + path + " ", at + 1))
            ++lines;
    }
    return lines;
}

TEST(Cluster, PicturesAndBundlesComeFromTheBalancersCacheAfterTheirFirstRequest)
{
    Cluster cluster("media_cache");
    ASSERT_TRUE(cluster.Start());
    auto balancer = cluster.Balancer();
    const std::string bundle = ParseJson(balancer.Get("/api/watches/4"))["watch"]["ios_bundle"];
    for (const std::string& path :
         std::vector<std::string>{"/media/watches/4.png", "/media/models/" + bundle.substr(bundle.rfind('/') + 1)}) {
        SCOPED_TRACE(path);
        std::string first;
        // As the app asks: pictures with its bearer header (empty when logged out, or a token).
        for (const char* bearer : {"Bearer ", "Bearer ", "Bearer some-token", ""}) {
            httplib::Headers headers;
            if (*bearer != '\0')
                headers = {{"Authorization", bearer}, {"Accept", "application/json"}};
            const auto res = balancer.Get(path, headers);
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200);
            if (first.empty())
                first = res->body;
            EXPECT_EQ(res->body, first);
        }
        EXPECT_EQ(Served(cluster, path), 1);
    }
    // Catalogue answers are not kept there: each request reaches an instance.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(balancer.Get("/api/brands?page=2")->status, 200);
    EXPECT_EQ(Served(cluster, "/api/brands?page=2"), 3);
}

} // namespace
} // namespace velmoro::test
