// The tokens against a scripted service: a lapsed session refreshed once for every request
// that met it, a refused refresh, what a start finds stored, and a session replaced while the
// last one still has answers on their way.

#include "tests/account/AccountScripted.h"

using namespace velmoro;
using namespace velmoro::test;

// ---------------------------------------------------------------------------------------------
// A lapsed session

struct SessionTest : AccountScriptedTest {
    std::atomic<int> refreshes{0};
    std::string currentAccess = "A2"; // guarded by the service's mutex
    std::string acceptedRefresh = "R1";

    void SetUp() override
    {
        auto guarded = [this](std::string body) {
            return [this, body](const httplib::Request& req) -> std::pair<int, std::string> {
                if (req.get_header_value("Authorization") != "Bearer " + currentAccess)
                    return {401, R"({"error":true,"message":"Unauthenticated."})"};
                return {200, body};
            };
        };
        service.computed["/api/profile"] = guarded(R"({"user":{"name":"Ada Lovelace","email":"ada@example.org"}})");
        service.computed["/api/user/favorites"] = guarded("{\"favorites\":[" + WatchJson(7, false) + "]}");
        service.computed["/api/user/orders"] = guarded(R"({"orders":[]})");
        service.computed["/api/refresh"] = [this](const httplib::Request& req) -> std::pair<int, std::string> {
            ++refreshes;
            if (req.get_param_value("refresh_token") != acceptedRefresh || req.has_header("Authorization"))
                return {200, R"({"error":true,"message":"The refresh token is invalid or has expired."})"};
            acceptedRefresh = "used";
            return {200, R"({"error":false,"access_token":"A2","refresh_token":"R2"})"};
        };
        app.settings.SetInt("logged_in", 1);
        app.settings.SetString("access_token", "A1-lapsed");
        app.settings.SetString("refresh_token", "R1");
        AccountScriptedTest::SetUp();
    }
};

TEST_F(SessionTest, ThreeRequestsMeetingALapsedTokenShareOneRefreshAndAreRepeatedOnce)
{
    ASSERT_TRUE(app.StepUntil(
        [&] { return view.ui().ProfileMainPage->activeSelf() && view.Rows(kFavoritesPath).size() == 1; }));
    ASSERT_TRUE(WaitFor("/api/user/orders", 2));
    EXPECT_EQ(refreshes.load(), 1);
    for (const char* path : {"/api/profile", "/api/user/favorites", "/api/user/orders"}) {
        SCOPED_TRACE(path);
        const std::vector<Seen> sent = service.Requests(path);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].authorization, "Bearer A1-lapsed");
        EXPECT_EQ(sent[1].authorization, "Bearer A2");
        EXPECT_EQ(sent[1].accept, "application/json");
    }
    EXPECT_EQ(service.Requests("/api/refresh").front().body, "refresh_token=R1");
    EXPECT_EQ(app.settings.GetString("access_token", ""), "A2");
    EXPECT_EQ(app.settings.GetString("refresh_token", ""), "R2");
    EXPECT_EQ(app.settings.GetInt("logged_in", 0), 1);
    EXPECT_EQ(view.ui().UserName->text(), "Ada Lovelace");
}

// The start-up sends the account requests while the fixture loads the scene, so the service's
// answers are set before that.
struct RefusedRefreshTest : SessionTest {
    void SetUp() override
    {
        acceptedRefresh = "another";
        SessionTest::SetUp();
    }
};
struct RefusedAgainTest : SessionTest {
    void SetUp() override
    {
        currentAccess = "never"; // even the refreshed token is turned down
        SessionTest::SetUp();
    }
};

TEST_F(RefusedRefreshTest, ARefusedRefreshLogsOutOnThePhoneAndARequestIsRepeatedAtMostOnce)
{
    view.favorites().AddToFavories(3, nullptr, false);
    ASSERT_TRUE(app.StepUntil([&] { return !UiController::isUserLoggedIn(); }));
    ASSERT_TRUE(WaitFor("/api/user/orders", 1));
    app.Steps(5);
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(app.settings.GetString("access_token", "x"), "");
    EXPECT_EQ(app.settings.GetString("refresh_token", "x"), "");
    EXPECT_TRUE(view.ui().SignInPage->activeSelf());
    EXPECT_FALSE(view.favorites().isFavoritWatch(3));
    for (const char* path : {"/api/profile", "/api/user/favorites", "/api/user/orders"})
        EXPECT_EQ(service.Count(path), 1u) << path;
    EXPECT_FALSE(view.PopUpShown());

    // Logged out, a 401 has no refresh token to refresh with: nothing more is sent.
    view.profile().RequestUserData();
    ASSERT_TRUE(WaitFor("/api/profile", 2));
    EXPECT_EQ(refreshes.load(), 1);
}

TEST_F(RefusedAgainTest, ARepeatedRequestThatIsRefusedAgainIsNotRefreshedAgain)
{
    ASSERT_TRUE(WaitFor("/api/profile", 2));
    app.Steps(10);
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(service.Count("/api/profile"), 2u);
    EXPECT_EQ(app.settings.GetInt("logged_in", 0), 1);
    EXPECT_FALSE(view.ui().ProfileMainPage->activeSelf());
}

// ---------------------------------------------------------------------------------------------
// What a start finds stored

// The logged-in flag and the tokens are written apart: a run that ended between the two left
// tokens beside a flag that says nobody is logged in. They go before the first request.
TEST(AccountStartTest, StoredTokensGoAtStartUnlessTheFlagSaysLoggedIn)
{
    ScriptedAccountService service;
    struct Case {
        std::optional<int> flag; // none: absent
        bool kept;
    };
    for (const Case& c : {Case{0, false}, Case{std::nullopt, false}, Case{2, false}, Case{1, true}}) {
        SCOPED_TRACE(c.flag ? std::to_string(*c.flag) : "no flag");
        AppHarness app;
        if (c.flag)
            app.settings.SetInt("logged_in", *c.flag);
        app.settings.SetString("access_token", "A1");
        app.settings.SetString("refresh_token", "R1");
        const std::size_t categories = service.Count("/api/categories"), shops = service.Count("/api/shops");
        app.Load(service.server.Url(""));
        // Both of this start's requests are in (they may reach the server in either order).
        ASSERT_TRUE(app.StepUntil(
            [&] { return service.Count("/api/categories") > categories && service.Count("/api/shops") > shops; }));
        // "Bearer " with nothing after it reaches the server without its trailing blank.
        for (const char* path : {"/api/categories", "/api/shops"})
            EXPECT_EQ(service.Requests(path).back().authorization, c.kept ? "Bearer A1" : "Bearer") << path;
        EXPECT_EQ(app.settings.GetString("access_token", "x"), c.kept ? "A1" : "");
        EXPECT_EQ(app.settings.GetString("refresh_token", "x"), c.kept ? "R1" : "");
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
    }
}

// ---------------------------------------------------------------------------------------------
// A session replaced while the last one still has answers on their way

// Starts logged in as Ada with a lapsed token whose refresh the test holds back; the service
// answers the profile and the orders for the token they carry.
struct SessionChangeTest : SessionTest {
    void SetUp() override
    {
        service.gates.Hold("/api/refresh");
        SessionTest::SetUp();
        auto byToken = [](std::map<std::string, std::string> bodies) {
            return [bodies](const httplib::Request& req) -> std::pair<int, std::string> {
                if (auto it = bodies.find(req.get_header_value("Authorization")); it != bodies.end())
                    return {200, it->second};
                return {401, R"({"error":true,"message":"Unauthenticated."})"};
            };
        };
        service.computed["/api/profile"] =
            byToken({{"Bearer A2", R"({"user":{"name":"Ada","email":"ada@example.org"}})"},
                     {"Bearer B1", R"({"user":{"name":"Bob","email":"bob@example.org"}})"}});
        service.computed["/api/user/orders"] = byToken({{"Bearer A2", "{\"orders\":[" + WatchJson(15, false) + "]}"},
                                                        {"Bearer B1", "{\"orders\":[" + WatchJson(23, false) + "]}"}});
        service.computed["/api/user/favorites"] = byToken(
            {{"Bearer A2", "{\"favorites\":[" + WatchJson(7, true) + "]}"}, {"Bearer B1", R"({"favorites":[]})"}});
        service.Answer("/api/login", 200, R"({"error":false,"access_token":"B1","refresh_token":"RB1"})");
        ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/refresh") == 1; }));
    }
    // Lets Ada's refresh answer and every request it sets off arrive.
    void LetTheOldRefreshAnswer()
    {
        service.gates.Release("/api/refresh");
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
        app.Steps(5);
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
        app.Steps(3);
    }
};

TEST_F(SessionChangeTest, ALogInEndsThePreviousSessionsRefreshAndLists)
{
    view.profile().LogInUser("bob@example.org", "secret words");
    ASSERT_TRUE(app.StepUntil([&] {
        return view.ui().UserName->text() == "Bob" && view.Rows(kOrdersPath) == std::vector<std::string>{"23"};
    }));
    LetTheOldRefreshAnswer();
    EXPECT_EQ(app.settings.GetString("access_token", ""), "B1");
    EXPECT_EQ(app.settings.GetString("refresh_token", ""), "RB1");
    EXPECT_EQ(view.ui().UserName->text(), "Bob");
    EXPECT_EQ(view.Rows(kOrdersPath), std::vector<std::string>{"23"});
    EXPECT_TRUE(view.Rows(kFavoritesPath).empty());
    EXPECT_EQ(service.Count("/api/watches/7/add-favorite"), 0u);
}

TEST_F(SessionChangeTest, ALogOutEndsTheRefreshAndTheLogInStillOnItsWay)
{
    service.gates.Hold("/api/login");
    view.profile().LogInUser("bob@example.org", "secret words");
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/login") == 1; }));
    view.profile().LogOut();
    service.gates.Release("/api/login");
    LetTheOldRefreshAnswer();
    EXPECT_FALSE(UiController::isUserLoggedIn());
    EXPECT_EQ(app.settings.GetString("access_token", "x"), "");
    EXPECT_EQ(app.settings.GetString("refresh_token", "x"), "");
    EXPECT_TRUE(view.ui().SignInPage->activeSelf());
    EXPECT_EQ(view.ui().UserName->text(), "");
    EXPECT_TRUE(view.Rows(kOrdersPath).empty());
    EXPECT_EQ(service.Count("/api/profile"), 1u) << "nothing asked for with a new token";
}
