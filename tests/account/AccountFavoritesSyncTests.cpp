// Favorite changes that do not get through, against a scripted service: they stay pending and
// go out in order, for their own account only, at the next change, log-in or start.

#include "tests/account/AccountScripted.h"

using namespace velmoro;
using namespace velmoro::test;

// ---------------------------------------------------------------------------------------------
// Favorite changes that do not get through

namespace {

Watch SomeWatch(ScriptedAccountService& service, int id)
{
    Watch watch;
    watch.id = id;
    watch.name = "Watch " + std::to_string(id);
    watch.image = service.server.Url("/p/" + std::to_string(id) + ".png");
    return watch;
}

} // namespace

struct PendingFavoritesTest : AccountScriptedTest {
    void SetUp() override
    {
        AccountScriptedTest::SetUp();
        app.settings.SetInt("logged_in", 1);
        app.settings.SetString("access_token", "A1");
        app.settings.SetString("refresh_token", "R1");
    }
    std::vector<FavoriteAction> Pending() const { return FavoritesRequestController::Instance->PendingActions(); }
};

TEST_F(PendingFavoritesTest, FailedActionsStayPendingAndTheNextChangeSendsThemAllInOrder)
{
    for (int id : {42, 43})
        service.Answer("/api/watches/" + std::to_string(id) + "/add-favorite", 503, R"({"error":true})");
    Watch first = SomeWatch(service, 42), second = SomeWatch(service, 43), third = SomeWatch(service, 44);
    view.favorites().AddToFavories(42, &first, true);
    ASSERT_TRUE(WaitFor("/api/watches/42/add-favorite", 1));
    EXPECT_EQ(toast.shown.size(), 1u);
    // The second change sends the queue again from its start, and fails the same way.
    view.favorites().AddToFavories(43, &second, true);
    ASSERT_TRUE(WaitFor("/api/watches/42/add-favorite", 2));
    EXPECT_EQ(service.Count("/api/watches/43/add-favorite"), 0u);
    EXPECT_EQ(toast.shown.size(), 2u) << "each change the user makes hears of its failure";
    EXPECT_EQ(Pending(), (std::vector<FavoriteAction>{{42, FavoritReqType::add}, {43, FavoritReqType::add}}));
    EXPECT_EQ(app.settings.GetString("PendingFavoriteActions", ""), "+42,+43");
    EXPECT_FALSE(view.PopUpShown());

    for (int id : {42, 43})
        service.Answer("/api/watches/" + std::to_string(id) + "/add-favorite", 200, R"({"error":false})");
    const std::size_t before = service.Paths("/api/watches/").size();
    view.favorites().AddToFavories(44, &third, true);
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty(); }));
    ASSERT_TRUE(WaitFor("/api/watches/44/add-favorite", 1));
    const std::vector<std::string> sent = service.Paths("/api/watches/");
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
              (std::vector<std::string>{"/api/watches/42/add-favorite", "/api/watches/43/add-favorite",
                                        "/api/watches/44/add-favorite"}));
    app.Steps(10);
    EXPECT_EQ(service.Paths("/api/watches/").size(), before + 3) << "each sent once";
    EXPECT_EQ(toast.shown.size(), 2u);
}

// A second heart tapped while the first one's answer is still on its way: they go one at a time,
// in order; a failure of either says so once, keeps what was not taken, and holds nothing.
TEST_F(PendingFavoritesTest, ASecondChangeWhileTheFirstIsOnItsWayGoesAfterItOrWaitsWithIt)
{
    struct Case {
        const char* what;
        bool firstFails, secondFails;
    };
    const Case cases[] = {
        {"both taken", false, false},
        {"the first fails", true, false},
        {"the second fails", false, true},
    };
    int id = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int first = ++id, second = ++id;
        const std::string firstPath = "/api/watches/" + std::to_string(first) + "/add-favorite";
        const std::string secondPath = "/api/watches/" + std::to_string(second) + "/add-favorite";
        service.Answer(firstPath, c.firstFails ? 503 : 200, R"({"error":false})");
        service.Answer(secondPath, c.secondFails ? 503 : 200, R"({"error":false})");
        service.gates.Hold(firstPath);
        toast.shown.clear();
        view.favorites().AddToFavories(first, nullptr, true);
        ASSERT_TRUE(app.StepUntil([&] { return service.Count(firstPath) == 1; }));
        view.favorites().AddToFavories(second, nullptr, true);
        app.Steps(3);
        EXPECT_EQ(service.Count(secondPath), 0u) << "one at a time";
        service.gates.Release(firstPath);
        ASSERT_TRUE(app.StepUntil(
            [&] { return !FavoritesRequestController::Instance->Sending() && app.http->inFlight() == 0; }));

        std::vector<FavoriteAction> left;
        if (c.firstFails)
            left.push_back({first, FavoritReqType::add});
        if (c.firstFails || c.secondFails)
            left.push_back({second, FavoritReqType::add});
        EXPECT_EQ(Pending(), left);
        EXPECT_EQ(service.Count(secondPath), c.firstFails ? 0u : 1u);
        EXPECT_EQ(toast.shown.size(), c.firstFails || c.secondFails ? 1u : 0u);
        EXPECT_FALSE(view.PopUpShown());
        EXPECT_TRUE(view.favorites().isFavoritWatch(first));
        EXPECT_TRUE(view.favorites().isFavoritWatch(second));

        // Both routes back: sent as at the next start-up, in order.
        service.Answer(firstPath, 200, R"({"error":false})");
        service.Answer(secondPath, 200, R"({"error":false})");
        FavoritesRequestController::Instance->SendPendingActions();
        ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
        EXPECT_EQ(service.Paths("/api/watches/" + std::to_string(second) + "/").size(), c.secondFails ? 2u : 1u);
    }
}

TEST_F(PendingFavoritesTest, AnAddAndADeleteOfOneWatchCancelOutUnlessTheFirstIsOnItsWay)
{
    // Failed, then taken back before it was sent again: nothing is left to send.
    service.Answer("/api/watches/42/add-favorite", 503, R"({"error":true})");
    Watch watch = SomeWatch(service, 42);
    view.favorites().AddToFavories(42, &watch, true);
    ASSERT_TRUE(WaitFor("/api/watches/42/add-favorite", 1));
    view.favorites().RemoveFromFavorites(42, &watch);
    EXPECT_TRUE(Pending().empty());
    FavoritesRequestController::Instance->SendPendingActions();
    app.Steps(10);
    EXPECT_EQ(service.Count("/api/watches/42/add-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/watches/42/delete-favorite"), 0u);

    // Taken back while the add is on its way: the service hears both, in order.
    service.Answer("/api/watches/42/add-favorite", 200, R"({"error":false})");
    service.gates.Hold("/api/watches/42/add-favorite");
    view.favorites().AddToFavories(42, &watch, true);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/42/add-favorite") == 2; }));
    view.favorites().RemoveFromFavorites(42, &watch);
    EXPECT_EQ(Pending(), (std::vector<FavoriteAction>{{42, FavoritReqType::add}, {42, FavoritReqType::delete_}}));
    service.gates.Release("/api/watches/42/add-favorite");
    ASSERT_TRUE(WaitFor("/api/watches/42/delete-favorite", 1));
    EXPECT_TRUE(Pending().empty());
    const std::vector<std::string> sent = service.Paths("/api/watches/42/");
    EXPECT_EQ(sent.back(), "/api/watches/42/delete-favorite");
    EXPECT_EQ(sent[sent.size() - 2], "/api/watches/42/add-favorite");
}

TEST_F(PendingFavoritesTest, AnActionTheServiceTurnsDownForGoodIsDroppedAndTheNextOneStillGoes)
{
    service.Answer("/api/watches/42/add-favorite", 422, R"({"error":true,"message":"no such watch"})");
    view.favorites().AddToFavories(42, nullptr, true);
    view.favorites().AddToFavories(43, nullptr, true);
    ASSERT_TRUE(WaitFor("/api/watches/43/add-favorite", 1));
    EXPECT_TRUE(Pending().empty());
    EXPECT_FALSE(view.PopUpShown());
    EXPECT_EQ(service.Count("/api/watches/42/add-favorite"), 1u);
}

// Answered 401 once the session has ended, a favorite change asks the user to log in (a pop-up
// that can be closed) instead of offering "Try again" for good; it goes out after the log-in.
TEST_F(PendingFavoritesTest, ARefusedSessionEndsInTheLogInPopUpAndTheChangeGoesOutAfterTheNextLogIn)
{
    app.settings.SetString("access_token", "A1-lapsed");
    service.computed["/api/watches/42/add-favorite"] = [](const httplib::Request& req) -> std::pair<int, std::string> {
        if (req.get_header_value("Authorization") != "Bearer A2")
            return {401, R"({"error":true,"message":"Unauthenticated."})"};
        return {200, R"({"error":false})"};
    };
    service.Answer("/api/refresh", 401, R"({"error":true,"message":"The refresh token is invalid or has expired."})");
    Watch watch = SomeWatch(service, 42);
    view.favorites().AddToFavories(42, &watch, true);
    ASSERT_TRUE(app.StepUntil([&] { return view.PopUpShown(); }));
    EXPECT_FALSE(UiController::isUserLoggedIn());
    EXPECT_EQ(view.PopUpText(), "Please Log-in or Sign-up, to add watches to favorites");
    EXPECT_EQ(view.PopUpCaption(), "Log-In");
    EXPECT_TRUE(view.warning().PopUpCloseButton->activeSelf());
    app.Steps(30);
    EXPECT_EQ(service.Count("/api/watches/42/add-favorite"), 1u) << "nothing resent without a session";
    EXPECT_EQ(Pending(), (std::vector<FavoriteAction>{{42, FavoritReqType::add}}));

    // "Log-In" opens the form; the accepted log-in sends the change before it asks for the list.
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    EXPECT_TRUE(view.ui().SignInPage->activeSelf());
    service.Answer("/api/login", 200, R"({"error":false,"access_token":"A2","refresh_token":"R2"})");
    service.Answer("/api/user/favorites", 200, "{\"favorites\":[" + WatchJson(42, true) + "]}");
    const std::size_t favoritesBefore = service.Count("/api/user/favorites");
    view.profile().LogInUser("ada@example.org", "secret words");
    ASSERT_TRUE(WaitFor("/api/user/favorites", favoritesBefore + 1));
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty(); }));
    const std::vector<Seen> adds = service.Requests("/api/watches/42/add-favorite");
    ASSERT_GE(adds.size(), 2u);
    EXPECT_EQ(adds[1].authorization, "Bearer A2");
    // After the log-in, the change goes out before the list is asked for.
    const std::vector<std::string> order = service.Paths("/api/");
    auto next = std::find(order.begin(), order.end(), "/api/login");
    next = std::find_if(next, order.end(), [](const std::string& path) {
        return path == "/api/watches/42/add-favorite" || path == "/api/user/favorites";
    });
    ASSERT_NE(next, order.end());
    EXPECT_EQ(*next, "/api/watches/42/add-favorite");
    EXPECT_EQ(view.Rows(kFavoritesPath), std::vector<std::string>{"42"});
}

TEST_F(PendingFavoritesTest, A401WithNoRefreshTokenEndsTheSessionInsteadOfOfferingTryAgain)
{
    app.settings.SetString("refresh_token", ""); // as an accepted answer without tokens leaves it
    service.Answer("/api/watches/42/add-favorite", 401, R"({"error":true,"message":"Unauthenticated."})");
    view.favorites().AddToFavories(42, nullptr, true);
    ASSERT_TRUE(app.StepUntil([&] { return view.PopUpShown(); }));
    EXPECT_EQ(view.PopUpCaption(), "Log-In");
    EXPECT_FALSE(UiController::isUserLoggedIn());
    EXPECT_TRUE(view.ui().SignInPage->activeSelf());
    app.Steps(20);
    EXPECT_EQ(service.Count("/api/watches/42/add-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/refresh"), 0u);
}

TEST_F(PendingFavoritesTest, ALogInResendsWithItsOwnTokenTheChangeThatWasOnItsWay)
{
    service.gates.Hold("/api/watches/42/add-favorite");
    view.favorites().AddToFavories(42, nullptr, true);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/42/add-favorite") == 1; }));
    service.Answer("/api/login", 200, R"({"error":false,"access_token":"B1","refresh_token":"RB1"})");
    view.profile().LogInUser("bob@example.org", "secret words");
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/42/add-favorite") == 2; }));
    service.gates.Release("/api/watches/42/add-favorite");
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
    const std::vector<Seen> adds = service.Requests("/api/watches/42/add-favorite");
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].authorization, "Bearer A1");
    EXPECT_EQ(adds[1].authorization, "Bearer B1");
    EXPECT_FALSE(view.PopUpShown());
}

// The favorites the service lists are told back to it as adds; taking one back before its add
// went out must still reach the service as a delete (it holds the watch), in any order.
TEST_F(PendingFavoritesTest, TakingBackAFavoriteTheServiceListedSendsItsDelete)
{
    service.gates.Hold("/api/watches/7/add-favorite");
    service.Answer("/api/user/favorites", 200,
                   "{\"favorites\":[" + WatchJson(7, true) + "," + WatchJson(9, true) + "," + WatchJson(11, true) +
                       "]}");
    view.profile().RequestUserFavorites();
    // The add of 7 goes out with the first row; the list is built whole a frame or two later on a
    // loaded machine.
    ASSERT_TRUE(app.StepUntil(
        [&] { return service.Count("/api/watches/7/add-favorite") == 1 && !view.profile().ListsBuilding(); }));
    EXPECT_EQ(Pending(),
              (std::vector<FavoriteAction>{
                  {7, FavoritReqType::add, true}, {9, FavoritReqType::add, true}, {11, FavoritReqType::add, true}}));
    EXPECT_EQ(app.settings.GetString("PendingFavoriteActions", ""), "*7,*9,*11");
    // 11 is taken back while the add of 7 is held: its add has not gone out yet.
    view.favorites().RemoveFromFavorites(11, nullptr);
    service.gates.Release("/api/watches/7/add-favorite");
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
    const std::vector<std::string> sent = service.Paths("/api/watches/11/");
    EXPECT_EQ(sent, (std::vector<std::string>{"/api/watches/11/add-favorite", "/api/watches/11/delete-favorite"}));
    EXPECT_FALSE(view.favorites().isFavoritWatch(11));
    // A change of the user's own still cancels out before it goes.
    service.gates.Hold("/api/watches/9/delete-favorite");
    view.favorites().RemoveFromFavorites(9, nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/9/delete-favorite") == 1; }));
    view.favorites().AddToFavories(5, nullptr, true);
    view.favorites().RemoveFromFavorites(5, nullptr);
    service.gates.Release("/api/watches/9/delete-favorite");
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
    EXPECT_TRUE(service.Paths("/api/watches/5/").empty());
}

// A change that a session ended by the service could not send goes out when that account logs in
// again (its e-mail compared as the service compares it), and never in another account's name.
TEST_F(PendingFavoritesTest, AChangeLeftByAnEndedSessionGoesOutOnlyForItsOwnAccount)
{
    struct Case {
        const char* nextAccount;
        bool sent;
    };
    for (const Case& c : {Case{" Ada@Example.org", true}, Case{"bob@example.org", false}}) {
        SCOPED_TRACE(c.nextAccount);
        service.Answer("/api/login", 200, R"({"error":false,"access_token":"A2","refresh_token":"R2"})");
        view.profile().LogInUser("ada@example.org", "secret words");
        ASSERT_TRUE(app.StepUntil([&] { return app.settings.GetString("access_token", "") == "A2"; }));
        // The service ends the session: the change waits for the next log-in.
        service.Answer("/api/watches/42/add-favorite", 401, R"({"error":true,"message":"Unauthenticated."})");
        service.Answer("/api/refresh", 401, R"({"error":true,"message":"The refresh token is invalid."})");
        const std::size_t addsBefore = service.Count("/api/watches/42/add-favorite");
        view.favorites().AddToFavories(42, nullptr, true);
        ASSERT_TRUE(app.StepUntil([&] { return !UiController::isUserLoggedIn() && view.PopUpShown(); }));
        view.warning().ClosePopUp();
        ASSERT_EQ(Pending(), (std::vector<FavoriteAction>{{42, FavoritReqType::add}}));

        service.Answer("/api/watches/42/add-favorite", 200, R"({"error":false})");
        service.Answer("/api/login", 200, R"({"error":false,"access_token":"B1","refresh_token":"RB1"})");
        const std::size_t favoritesBefore = service.Count("/api/user/favorites");
        view.profile().LogInUser(c.nextAccount, "secret words");
        ASSERT_TRUE(WaitFor("/api/user/favorites", favoritesBefore + 1));
        ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
        EXPECT_EQ(service.Count("/api/watches/42/add-favorite"), addsBefore + (c.sent ? 2u : 1u));
        view.profile().LogOut();
    }
}

// ---------------------------------------------------------------------------------------------
// Two accounts on one phone

// Ada logs in with the token A1, Bob with B1; each favorite action is answered as the test sets
// it, whoever sends it.
struct AccountsOnOnePhoneTest : AccountScriptedTest {
    void SetUp() override
    {
        service.computed["/api/login"] = [](const httplib::Request& req) -> std::pair<int, std::string> {
            const std::string token = req.get_param_value("email") == "bob@example.org" ? "B1" : "A1";
            return {200, R"({"error":false,"access_token":")" + token + R"(","refresh_token":"R)" + token + "\"}"};
        };
        AccountScriptedTest::SetUp();
    }
    std::vector<FavoriteAction> Pending() const { return FavoritesRequestController::Instance->PendingActions(); }
    // Logs in and waits until the account's lists are in and what it sends is answered.
    void LogInAs(const std::string& email)
    {
        const std::size_t lists = service.Count("/api/user/favorites");
        view.profile().LogInUser(email, "secret words");
        ASSERT_TRUE(WaitFor("/api/user/favorites", lists + 1));
        ASSERT_TRUE(app.StepUntil([&] { return !FavoritesRequestController::Instance->Sending(); }));
        ASSERT_TRUE(app.StepUntil([&] { return view.ui().ProfileMainPage->activeSelf(); }));
    }
    // A change the service cannot take now (its route answers 503).
    void ChangeThatFails(int id)
    {
        const std::string path = "/api/watches/" + std::to_string(id) + "/add-favorite";
        service.Answer(path, 503, R"({"error":true,"message":"The service is busy. Please try again in a moment."})");
        const std::size_t before = service.Count(path);
        view.favorites().AddToFavories(id, nullptr, true);
        ASSERT_TRUE(WaitFor(path, before + 1));
        ASSERT_TRUE(app.StepUntil([&] { return !FavoritesRequestController::Instance->Sending(); }));
        service.Answer(path, 200, R"({"error":false})");
    }
    // The Authorization of every add of the watch that the service has seen, in order.
    std::vector<std::string> AddsOf(int id)
    {
        std::vector<std::string> tokens;
        for (const Seen& seen : service.Requests("/api/watches/" + std::to_string(id) + "/add-favorite"))
            tokens.push_back(seen.authorization);
        return tokens;
    }
    void LogOutThroughThePopUp()
    {
        ASSERT_TRUE(view.OpenProfile());
        ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/LogOutButton"));
        ASSERT_TRUE(view.PopUpShown());
        ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
        ASSERT_FALSE(UiController::isUserLoggedIn());
    }
};

// A log-out with changes not sent says so first; each account's changes wait for that account's
// next log-in, and go out then, first and with its own token, never with another's.
TEST_F(AccountsOnOnePhoneTest, UnsentChangesWaitForTheirOwnAccountAndALogOutSaysSoFirst)
{
    LogInAs("ada@example.org");
    ChangeThatFails(42);
    ASSERT_EQ(Pending(), (std::vector<FavoriteAction>{{42, FavoritReqType::add}}));

    // The log-out says so; the close control stays logged in, with the change still pending.
    ASSERT_TRUE(view.OpenProfile());
    ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/LogOutButton"));
    ASSERT_TRUE(view.PopUpShown());
    EXPECT_EQ(view.PopUpText(), ProfilController::kUnsentChangesText);
    EXPECT_EQ(view.PopUpCaption(), "Log out");
    EXPECT_TRUE(view.warning().PopUpCloseButton->activeSelf());
    EXPECT_FALSE(view.warning().PopUpImage->object().activeSelf());
    EXPECT_TRUE(UiController::isUserLoggedIn()) << "nothing happens before the user answers";
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpCloseButton"));
    EXPECT_FALSE(view.PopUpShown());
    EXPECT_TRUE(UiController::isUserLoggedIn());
    EXPECT_TRUE(view.ui().ProfileMainPage->activeSelf());
    // "Log out" logs out and keeps the change for Ada.
    LogOutThroughThePopUp();
    EXPECT_TRUE(view.ui().SignInPage->activeSelf());
    EXPECT_EQ(Pending(), (std::vector<FavoriteAction>{{42, FavoritReqType::add}}));

    // Bob on the same phone: Ada's change is not sent in his name. His own change fails too.
    LogInAs("bob@example.org");
    EXPECT_EQ(AddsOf(42), std::vector<std::string>{"Bearer A1"});
    EXPECT_TRUE(Pending().empty());
    ChangeThatFails(50);
    LogOutThroughThePopUp();

    // Ada again: her change goes out with her token, before her list is asked for; Bob's waits.
    const std::size_t asked = service.Paths("/api/").size();
    LogInAs(" Ada@Example.org");
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
    EXPECT_EQ(AddsOf(42), (std::vector<std::string>{"Bearer A1", "Bearer A1"}));
    EXPECT_EQ(AddsOf(50), std::vector<std::string>{"Bearer B1"});
    std::vector<std::string> after = service.Paths("/api/");
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(asked));
    const auto add = std::find(after.begin(), after.end(), "/api/watches/42/add-favorite");
    EXPECT_LT(add, std::find(after.begin(), after.end(), "/api/user/favorites"));
    // With nothing left unsent, a log-out asks nothing.
    view.profile().LogOut();
    EXPECT_FALSE(view.PopUpShown());
    EXPECT_FALSE(UiController::isUserLoggedIn());

    // And Bob's goes out with his.
    LogInAs("bob@example.org");
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
    EXPECT_EQ(AddsOf(50), (std::vector<std::string>{"Bearer B1", "Bearer B1"}));
    EXPECT_EQ(AddsOf(42).size(), 2u);
    EXPECT_FALSE(view.PopUpShown());
}

// Only an accepted log-in changes whose changes are pending: a refused attempt with another
// e-mail, while Ada is logged in, leaves hers to go out in her name.
TEST_F(AccountsOnOnePhoneTest, ARefusedLogInOfAnotherAccountLeavesTheChangesWithTheirOwn)
{
    LogInAs("ada@example.org");
    ChangeThatFails(42);
    {
        std::lock_guard lock(service.mutex);
        service.computed.erase("/api/login");
        service.answers["/api/login"] = {
            200, R"({"error":true,"messages":["These credentials do not match our records."]})"};
    }
    view.profile().LogInUser("bob@example.org", "wrong password");
    ASSERT_TRUE(WaitFor("/api/login", 2));
    ASSERT_TRUE(view.PopUpShown());
    view.warning().ClosePopUp();
    EXPECT_EQ(Pending(), (std::vector<FavoriteAction>{{42, FavoritReqType::add}}));
    view.favorites().AddToFavories(43, nullptr, true);
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
    EXPECT_EQ(AddsOf(42), (std::vector<std::string>{"Bearer A1", "Bearer A1"}));
    EXPECT_EQ(AddsOf(43), std::vector<std::string>{"Bearer A1"});
}

TEST_F(AccountsOnOnePhoneTest, LoggedOutAChangeHasNoAccountToGoTo)
{
    LogInAs("ada@example.org");
    view.profile().LogOut();
    view.favorites().AddToFavories(43, nullptr, true);
    view.favorites().RemoveFromFavorites(43, nullptr);
    app.Steps(10);
    EXPECT_TRUE(Pending().empty());
    EXPECT_TRUE(service.Paths("/api/watches/43/").empty());
}

// What an earlier version left: the pending changes of the account logged in last, under the
// keys it has always used, while nobody is logged in.
struct EarlierVersionsPendingTest : AccountsOnOnePhoneTest {
    void SetUp() override
    {
        app.settings.SetString("PendingFavoriteActions", "+42,-7");
        app.settings.SetString("PendingFavoriteActionsAccount", "ada@example.org");
        app.settings.SetInt("logged_in", 0);
        AccountsOnOnePhoneTest::SetUp();
    }
};

TEST_F(EarlierVersionsPendingTest, TheChangesAnEarlierVersionKeptGoOutForTheirAccountOnly)
{
    LogInAs("bob@example.org");
    app.Steps(5);
    EXPECT_TRUE(service.Paths("/api/watches/").empty()) << "nothing in Bob's name";
    view.profile().LogOut();
    LogInAs("ada@example.org");
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
    EXPECT_EQ(service.Paths("/api/watches/"),
              (std::vector<std::string>{"/api/watches/42/add-favorite", "/api/watches/7/delete-favorite"}));
    EXPECT_EQ(service.Requests("/api/watches/7/delete-favorite").front().authorization, "Bearer A1");
}

// A list that left the service before the user took a watch back still marks it a favorite. The
// user's delete wins while the service has not answered it: on its way, or failed and waiting for
// "Try again". Chosen again meanwhile, the watch is a favorite after all. Both lists that carry
// the service's mark are tried, each answer let go after the user's change.
TEST_F(PendingFavoritesTest, AListAnswerNeverBringsBackAWatchWhoseDeleteIsStillPending)
{
    enum class Delete { OnItsWay, Failed, ChosenAgain };
    enum class List { Watches, Favorites };
    struct Case {
        const char* what;
        List list;
        Delete delete_;
    };
    const Case cases[] = {
        {"watches list, the delete on its way", List::Watches, Delete::OnItsWay},
        {"watches list, the delete failed", List::Watches, Delete::Failed},
        {"watches list, taken back and chosen again", List::Watches, Delete::ChosenAgain},
        {"favorites list, the delete on its way", List::Favorites, Delete::OnItsWay},
        {"favorites list, the delete failed", List::Favorites, Delete::Failed},
        {"favorites list, taken back and chosen again", List::Favorites, Delete::ChosenAgain},
    };
    // The heart of the watches list's row of the watch, or none.
    auto watchesHeart = [&](int id) -> Toggle* {
        SceneObject& list = *view.ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i) {
            SceneObject* row = list.GetChild(i);
            auto* name = row->GetChild(1)->GetChild(0)->GetComponent<TextLabel>();
            if (!row->destroyRequested() && name->text() == "Watch " + std::to_string(id))
                return row->GetComponentInChildren<Toggle>(IncludeInactive::Yes);
        }
        return nullptr;
    };
    RequestController& requests = *RequestController::instance;
    int id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        const std::string watch = "/api/watches/" + std::to_string(id);
        const std::string listPath = c.list == List::Watches ? "/api/watches" : "/api/user/favorites";
        service.Answer("/api/watches", 200, "{\"next_page_id\":0,\"watches\":[" + WatchJson(id, true) + "]}");
        service.Answer("/api/user/favorites", 200, "{\"favorites\":[" + WatchJson(id, true) + "]}");
        view.favorites().AddToFavories(id, nullptr, false); // the phone and the service hold it
        ASSERT_TRUE(Pending().empty());

        // The list is asked for first; its answer waits at the service.
        service.gates.Hold(listPath);
        const std::size_t listsBefore = service.Count(listPath);
        if (c.list == List::Watches)
            requests.StartCoroutine(
                requests.IGetWatchesList(WatchesController(WatchesType::category, 4, 0, false, nullptr)));
        else
            view.profile().RequestUserFavorites();
        ASSERT_TRUE(app.StepUntil([&] { return service.Count(listPath) == listsBefore + 1; }));

        // Then the user takes the watch back.
        if (c.delete_ == Delete::Failed)
            service.Answer(watch + "/delete-favorite", 503, R"({"error":true})");
        else
            service.gates.Hold(watch + "/delete-favorite");
        view.favorites().RemoveFromFavorites(id, nullptr);
        ASSERT_TRUE(app.StepUntil([&] { return service.Count(watch + "/delete-favorite") == 1; }));
        if (c.delete_ == Delete::Failed) {
            ASSERT_TRUE(app.StepUntil([&] { return !FavoritesRequestController::Instance->Sending(); }));
        }
        if (c.delete_ == Delete::ChosenAgain)
            view.favorites().AddToFavories(id, nullptr, true);
        const bool favorite = c.delete_ == Delete::ChosenAgain;

        service.gates.Release(listPath);
        if (c.list == List::Watches) {
            ASSERT_TRUE(app.StepUntil([&] { return watchesHeart(id) != nullptr; }));
            EXPECT_EQ(watchesHeart(id)->isOn(), favorite);
        } else {
            // The answer is in once only the held delete (if any) is still in flight.
            const std::size_t held = c.delete_ == Delete::Failed ? 0u : 1u;
            ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == held; }));
            app.Steps(3);
            const std::vector<std::string> rows = view.Rows(kFavoritesPath);
            EXPECT_EQ(std::count(rows.begin(), rows.end(), std::to_string(id)), favorite ? 1 : 0);
        }
        EXPECT_EQ(view.favorites().isFavoritWatch(id), favorite);
        const FavoriteAction taken{id, FavoritReqType::delete_};
        if (favorite) {
            EXPECT_EQ(Pending(), (std::vector<FavoriteAction>{taken, {id, FavoritReqType::add}}));
        } else {
            EXPECT_EQ(Pending(), std::vector<FavoriteAction>{taken}) << "nothing added back";
        }

        // The delete is answered: the service and the heart agree.
        if (c.delete_ == Delete::Failed) {
            // Sent again as at the next start-up or log-in.
            service.Answer(watch + "/delete-favorite", 200, R"({"error":false})");
            FavoritesRequestController::Instance->SendPendingActions();
        } else {
            service.gates.Release(watch + "/delete-favorite");
        }
        ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
        EXPECT_EQ(service.Count(watch + "/add-favorite"), favorite ? 1u : 0u);
        EXPECT_EQ(service.Paths(watch + "/").back(), favorite ? watch + "/add-favorite" : watch + "/delete-favorite");
        EXPECT_EQ(view.favorites().isFavoritWatch(id), favorite);
        EXPECT_FALSE(view.PopUpShown());
        if (c.list == List::Watches) {
            EXPECT_EQ(watchesHeart(id)->isOn(), favorite);
        }
    }
}

// What a run could not send goes out at the next start, in order, before the favorites list is
// asked for.
struct PendingAtStartTest : AccountScriptedTest {
    void SetUp() override
    {
        app.settings.SetInt("logged_in", 1);
        app.settings.SetString("access_token", "A1");
        app.settings.SetString("refresh_token", "R1");
        app.settings.SetString("PendingFavoriteActions", "+42,-7,junk,+9");
        AccountScriptedTest::SetUp();
    }
};

TEST_F(PendingAtStartTest, TheChangesGoOutInOrderBeforeTheListIsAskedFor)
{
    ASSERT_TRUE(WaitFor("/api/user/favorites", 1));
    std::vector<std::string> order;
    for (const std::string& path : service.Paths("/api/"))
        if (path.starts_with("/api/watches/") || path == "/api/user/favorites")
            order.push_back(path);
    EXPECT_EQ(order,
              (std::vector<std::string>{"/api/watches/42/add-favorite", "/api/watches/7/delete-favorite",
                                        "/api/watches/9/add-favorite", "/api/user/favorites"}));
    EXPECT_EQ(service.Requests("/api/watches/7/delete-favorite").front().authorization, "Bearer A1");
    EXPECT_TRUE(FavoritesRequestController::Instance->PendingActions().empty());
}

// What a run could not send is sent again at the next start and after a log-in without a word
// when the favorites route still fails: the user did nothing, and the catalogue works. Only a
// change the user then makes says so.
struct PendingAtStartUnansweredTest : AccountScriptedTest {
    void SetUp() override
    {
        service.Answer("/api/watches/42/add-favorite", 503,
                       R"({"error":true,"message":"The service is busy. Please try again in a moment."})");
        service.Answer("/api/user/favorites", 200, "{\"favorites\":[" + WatchJson(9, true) + "]}");
        app.settings.SetInt("logged_in", 1);
        app.settings.SetString("access_token", "A1");
        app.settings.SetString("refresh_token", "R1");
        app.settings.SetString("PendingFavoriteActions", "+42");
        AccountScriptedTest::SetUp();
    }
};

TEST_F(PendingAtStartUnansweredTest, TheResendAtStartAndAfterALogInFailsSilently)
{
    ASSERT_TRUE(WaitFor("/api/user/favorites", 1));
    ASSERT_TRUE(app.StepUntil([&] { return view.ui().ProfileMainPage->activeSelf(); }));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "at start" : "after a log-in");
        ASSERT_TRUE(app.StepUntil(
            [&] { return !FavoritesRequestController::Instance->Sending() && app.http->inFlight() == 0; }));
        for (int frame = 0; frame < 30; ++frame) {
            app.engine.Step();
            ASSERT_FALSE(view.PopUpShown()) << frame;
        }
        EXPECT_TRUE(toast.shown.empty());
        EXPECT_GE(service.Count("/api/watches/42/add-favorite"), static_cast<std::size_t>(round) + 1);
        EXPECT_EQ(FavoritesRequestController::Instance->PendingActions().front(),
                  (FavoriteAction{42, FavoritReqType::add}));
        EXPECT_EQ(view.Rows(kFavoritesPath), std::vector<std::string>{"9"}) << "the list came all the same";
        if (round == 0) {
            const std::size_t lists = service.Count("/api/user/favorites");
            view.profile().LogInUser("ada@example.org", "secret words");
            ASSERT_TRUE(WaitFor("/api/user/favorites", lists + 1));
        }
    }
    // A change of the user's own says so.
    view.favorites().AddToFavories(43, nullptr, true);
    ASSERT_TRUE(app.StepUntil([&] { return !toast.shown.empty(); }));
    EXPECT_EQ(toast.shown,
              std::vector<std::string>{"Could not reach the service. Your favorites change is kept and sent later."});
    EXPECT_FALSE(view.PopUpShown());
}
