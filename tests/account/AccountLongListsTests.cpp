// Long profile lists against a scripted service: the cap, building a slice a frame while taps
// are answered, and a log-out or new log-in while the lists build.

#include "tests/account/AccountScripted.h"

using namespace velmoro;
using namespace velmoro::test;

// ---------------------------------------------------------------------------------------------
// Long profile lists

namespace {

constexpr std::size_t kCap = kMaxItemsPerAnswer;
// Frames enough for a list to be built: every frame builds at least one of its rows.
constexpr int kBuildFrames = static_cast<int>(kCap) + 20;

// A profile list answer ("favorites" or "orders") of `count` watches from id `first` on, without
// pictures (their rows show "no picture"); the service marks those below `markedBelow` as
// favorites.
std::string ProfileList(const char* key, int first, std::size_t count, int markedBelow = 0)
{
    std::string body = std::string(R"({"error":false,")") + key + R"(":[)";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = std::to_string(first + static_cast<int>(i));
        body += std::string(i ? "," : "") + R"({"id":)" + id + R"(,"name":"Watch )" + id +
            R"(","price":"€ 1","image":"","is_favorite":)" +
            (first + static_cast<int>(i) < markedBelow ? "true" : "false") + "}";
    }
    return body + "]}";
}

std::vector<std::int32_t> IdsFrom(int first, std::size_t count)
{
    std::vector<std::int32_t> ids(count);
    for (std::size_t i = 0; i < count; ++i)
        ids[i] = first + static_cast<std::int32_t>(i);
    return ids;
}

std::vector<std::string> NamesOf(const std::vector<std::int32_t>& ids)
{
    std::vector<std::string> names;
    for (std::int32_t id : ids)
        names.push_back(std::to_string(id));
    return names;
}

} // namespace

// Ada (a new token at every log-in: A1, A2, ...) and Bob (B1) each have a full list of favorites
// and of orders; the service answers each list for the account its token belongs to.
struct LongProfileListsTest : AccountScriptedTest {
    static constexpr int kAdaFavorites = 1000, kAdaOrders = 5000, kBobFavorites = 2000, kBobOrders = 6000;
    int adaLogIns = 0; // guarded by the service's mutex
    std::size_t adaCount = kCap; // the same

    void SetUp() override
    {
        AccountScriptedTest::SetUp();
        service.computed["/api/login"] = [this](const httplib::Request& req) -> std::pair<int, std::string> {
            const std::string token =
                req.get_param_value("email") == "bob@example.org" ? "B1" : "A" + std::to_string(++adaLogIns);
            return {200, R"({"error":false,"access_token":")" + token + R"(","refresh_token":"R)" + token + "\"}"};
        };
        auto byAccount = [this](const char* key, int ada, int bob) {
            return [this, key, ada, bob](const httplib::Request& req) -> std::pair<int, std::string> {
                const bool isBob = req.get_header_value("Authorization") == "Bearer B1";
                return {200, ProfileList(key, isBob ? bob : ada, isBob ? kCap : adaCount, (isBob ? bob : ada) + 5)};
            };
        };
        service.computed["/api/user/favorites"] = byAccount("favorites", kAdaFavorites, kBobFavorites);
        service.computed["/api/user/orders"] = byAccount("orders", kAdaOrders, kBobOrders);
    }

    std::vector<FavoriteAction> Pending() const { return FavoritesRequestController::Instance->PendingActions(); }
    std::size_t FavoriteRows() const { return view.Rows(kFavoritesPath).size(); }
    std::size_t OrderRows() const { return view.Rows(kOrdersPath).size(); }
    // Logs in through the form on the profile page.
    void LogInThroughTheForm(const std::string& email)
    {
        ASSERT_TRUE(view.ui().SignInPage->activeInHierarchy());
        Fill(view.ui().l_email, email);
        Fill(view.ui().l_password, "secret words");
        ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/LogInButton"));
    }
    // Steps until the profile shows, with the first rows of both lists: their answers have come,
    // and a full list takes many more frames to be built.
    void StepUntilTheProfileShows()
    {
        ASSERT_TRUE(app.StepUntil(
            [&] { return view.ui().ProfileMainPage->activeSelf() && FavoriteRows() > 0 && OrderRows() > 0; }));
    }
    // The first row that a profile list shows twice, or that is not in the list the last session
    // asked for (`favorites`, `orders`); empty when there is none.
    std::string StrayRow(const std::vector<std::int32_t>& favorites, const std::vector<std::int32_t>& orders) const
    {
        for (const auto& [path, ids] : {std::pair{kFavoritesPath, &favorites}, std::pair{kOrdersPath, &orders}}) {
            std::vector<std::string> rows = view.Rows(path);
            const std::vector<std::string> all = NamesOf(*ids);
            for (const std::string& row : rows)
                if (std::find(all.begin(), all.end(), row) == all.end())
                    return path + "/" + row + ", of another list";
            std::sort(rows.begin(), rows.end());
            if (auto twice = std::adjacent_find(rows.begin(), rows.end()); twice != rows.end())
                return path + "/" + *twice + ", twice";
        }
        return {};
    }
    // Steps until both lists are built whole, within a frame limit.
    void StepUntilBuilt()
    {
        ASSERT_TRUE(test::StepUntil(
            app.engine, [&] { return !view.profile().ListsBuilding(); }, kBuildFrames));
    }
};

TEST_F(LongProfileListsTest, AFavoritesOrOrdersAnswerLongerThanTheCapBuildsItsFirstRowsOnlyAndTheLogSaysSo)
{
    {
        std::lock_guard lock(service.mutex);
        adaCount = kCap + 25;
    }
    test::CapturedLog log;
    ASSERT_TRUE(view.OpenProfile());
    view.profile().LogInUser("ada@example.org", "secret words");
    StepUntilTheProfileShows();
    StepUntilBuilt();
    app.Steps(2 * static_cast<int>(kItemsPerSlice)); // nothing more comes

    EXPECT_EQ(view.Rows(kFavoritesPath), NamesOf(IdsFrom(kAdaFavorites, kCap)));
    EXPECT_EQ(view.Rows(kOrdersPath), NamesOf(IdsFrom(kAdaOrders, kCap)));
    EXPECT_EQ(view.favorites().GetAllFavoriteWatches(), IdsFrom(kAdaFavorites, kCap)) << "the rest are not recorded";
    EXPECT_FALSE(view.FavoritesPlaceholderShown());
    for (const char* what : {"favorites", "orders"}) {
        const std::string line = std::string(what) +
            ": the page holds 325 records; the first 300 are shown and "
            "the other 25 left out";
        EXPECT_EQ(std::count(log.errors.begin(), log.errors.end(), line), 1) << what;
    }
}

// The favorites list builds a slice a frame, each frame adding rows, while taps on the orders tab
// and on the home page are answered as they come; leaving the page does not stop the building,
// and the profile shows both lists whole on return.
TEST_F(LongProfileListsTest, ALongListBuildsASliceAFrameWhileTapsOnItsTabsAndTheMenuAreAnswered)
{
    // The favorites answer comes once the profile shows, so that its tabs can be tapped at once.
    service.gates.Hold("/api/user/favorites");
    ASSERT_TRUE(view.OpenProfile());
    view.profile().LogInUser("ada@example.org", "secret words");
    ASSERT_TRUE(app.StepUntil(
        [&] { return view.ui().ProfileMainPage->activeSelf() && service.Count("/api/user/favorites") == 1; }));
    service.gates.Release("/api/user/favorites");
    ASSERT_TRUE(app.StepUntil([&] { return FavoriteRows() > 0; }));
    EXPECT_LE(FavoriteRows(), kItemsPerSlice) << "one slice in the frame the answer came";

    // Each tap takes three frames: two taps come well before the list's last slice.
    struct Tap {
        std::string path;
        std::function<bool()> answered;
    };
    const Tap taps[] = {
        {kProfilePath + "/ProfileMainPage/FavoritesOrdersController/Orders",
         [&] { return view.ui().currentFavoritesOrdersState == "orders"; }},
        {"Canvas/BottomMenu/HomeButton",
         [&] { return view.ui().HomeObject->activeSelf() && !view.ui().ProfilePgae->activeSelf(); }},
    };
    for (const Tap& tap : taps) {
        SCOPED_TRACE(tap.path);
        ASSERT_TRUE(app.Tap(tap.path));
        EXPECT_TRUE(tap.answered()) << "the tap is answered while the list is being built";
        EXPECT_LT(FavoriteRows(), kCap);
    }

    // A slice a frame, each adding rows, until the last.
    std::size_t before = FavoriteRows();
    for (int frame = 0; frame < kBuildFrames && before < kCap; ++frame) {
        app.engine.Step();
        const std::size_t now = FavoriteRows();
        EXPECT_GT(now, before) << "every frame builds rows";
        EXPECT_LE(now - before, kItemsPerSlice);
        before = now;
    }
    ASSERT_EQ(before, kCap);
    ASSERT_TRUE(app.StepUntil([&] { return OrderRows() == kCap && !view.profile().ListsBuilding(); }));
    ASSERT_TRUE(view.OpenProfile());
    EXPECT_EQ(view.Rows(kFavoritesPath), NamesOf(IdsFrom(kAdaFavorites, kCap)));
    EXPECT_EQ(view.Rows(kOrdersPath), NamesOf(IdsFrom(kAdaOrders, kCap)));
    EXPECT_EQ(view.favorites().GetAllFavoriteWatches(), IdsFrom(kAdaFavorites, kCap));
    EXPECT_FALSE(view.FavoritesPlaceholderShown());
    // Back on the favorites tab, the rows of the last slice are whole rows: name, price and
    // heart, shown once their tile has its "no picture" look.
    ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/FavoritesOrdersController/Favorites"));
    SceneObject& last = app.Find(kFavoritesPath + "/" + std::to_string(kAdaFavorites + 299));
    ASSERT_TRUE(app.StepUntil([&] { return LookOf(last).infoShown && LookOf(last).heartShown; }));
    const RowLook look = LookOf(last);
    EXPECT_EQ(look.name, "Watch 1299");
    EXPECT_EQ(look.price, "€ 1");
    EXPECT_TRUE(look.rowShown);
    EXPECT_FALSE(look.heartOn);
}

// While Ada's lists are being built, or while their answers are still on their way, she logs out,
// logs out and Bob logs in, or she logs in again. Nothing more of the list of a session that
// ended is built; the lists end as the last session's answers say, and no frame on the way shows
// a row of another account's or a row twice.
TEST_F(LongProfileListsTest, ALogOutOrANewLogInWhileTheListsBuildOrAreOnTheirWayEndsWithTheLastSessionsLists)
{
    enum class Then { LogOut, BobLogsIn, AdaLogsInAgain };
    struct Case {
        const char* what;
        Then then;
        bool answersAfter; // Ada's first answers arrive only after the second action
    };
    const Case cases[] = {
        {"log-out while the lists build", Then::LogOut, false},
        {"log-out before the answers come", Then::LogOut, true},
        {"Bob logs in after a log-out while the lists build", Then::BobLogsIn, false},
        {"Bob logs in after a log-out before Ada's answers come", Then::BobLogsIn, true},
        {"Ada logs in again while the lists build", Then::AdaLogsInAgain, false},
        {"Ada logs in again before her first answers come", Then::AdaLogsInAgain, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(view.OpenProfile());
        std::string held;
        {
            std::lock_guard lock(service.mutex);
            held = "Bearer A" + std::to_string(adaLogIns + 1);
        }
        if (c.answersAfter)
            for (const char* list : {"/api/user/favorites ", "/api/user/orders "})
                service.gates.Hold(list + held);
        const std::size_t asked = service.Count("/api/user/orders");
        view.profile().LogInUser("ada@example.org", "secret words");
        if (c.answersAfter) {
            ASSERT_TRUE(app.StepUntil([&] {
                return service.Count("/api/user/favorites") > asked && service.Count("/api/user/orders") > asked &&
                    view.ui().ProfileMainPage->activeSelf();
            }));
        } else {
            StepUntilTheProfileShows();
        }

        const Ref<SceneObject> firstOrderRow = OrderRows() > 0 ? app.Find(kOrdersPath).GetChild(0) : nullptr;
        switch (c.then) {
        case Then::LogOut:
        case Then::BobLogsIn:
            ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/LogOutButton"));
            EXPECT_TRUE(view.Rows(kFavoritesPath).empty());
            EXPECT_TRUE(view.Rows(kOrdersPath).empty());
            if (c.then == Then::BobLogsIn)
                LogInThroughTheForm("bob@example.org");
            break;
        case Then::AdaLogsInAgain: view.profile().LogInUser("ada@example.org", "secret words"); break;
        }
        const bool bob = c.then == Then::BobLogsIn;
        const std::vector<std::int32_t> favorites = IdsFrom(bob ? kBobFavorites : kAdaFavorites, kCap);
        const std::vector<std::int32_t> orders = IdsFrom(bob ? kBobOrders : kAdaOrders, kCap);
        if (c.answersAfter) {
            // Ada's first answers come while the next session's lists are being built (or, after
            // the log-out, while nothing is).
            if (c.then != Then::LogOut) {
                ASSERT_TRUE(app.StepUntil([&] { return OrderRows() > 0; }));
            }
            for (const char* list : {"/api/user/favorites ", "/api/user/orders "})
                service.gates.Release(list + held);
        }
        if (c.then == Then::LogOut) {
            ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
            for (int frame = 0; frame < kBuildFrames; ++frame) {
                app.engine.Step();
                ASSERT_TRUE(view.Rows(kFavoritesPath).empty() && view.Rows(kOrdersPath).empty()) << frame;
            }
            EXPECT_TRUE(view.ui().SignInPage->activeSelf());
            EXPECT_TRUE(view.favorites().GetAllFavoriteWatches().empty());
            EXPECT_TRUE(Pending().empty()) << "nothing of the list is told to the service after the log-out";
            continue;
        }
        // Until the last session's answers are in and built, looking at every frame for a row of
        // another list or a row shown twice; the orders rows of the first log-in go when the
        // orders answer of the second comes.
        std::string stray;
        ASSERT_TRUE(app.StepUntil([&] {
            stray = StrayRow(favorites, orders);
            return !stray.empty() ||
                (!firstOrderRow.get() && view.Rows(kFavoritesPath) == NamesOf(favorites) &&
                 view.Rows(kOrdersPath) == NamesOf(orders) && !view.profile().ListsBuilding());
        }));
        ASSERT_EQ(stray, "");
        app.Steps(2 * static_cast<int>(kItemsPerSlice)); // nothing more comes
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
        app.Steps(3);
        EXPECT_EQ(view.Rows(kFavoritesPath), NamesOf(favorites));
        EXPECT_EQ(view.Rows(kOrdersPath), NamesOf(orders));
        EXPECT_EQ(view.favorites().GetAllFavoriteWatches(), favorites);
        EXPECT_EQ(view.ui().UserName->text(), "Ada Lovelace"); // the scripted profile answers every token alike
        // Ready for the next case: logged out, nothing left in flight.
        ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
        view.profile().LogOut();
        app.Steps(2);
    }
}

// A heart tapped off on a row while the later rows are still being built: the row goes, the later
// rows go on building, the watch never comes back, and the service hears its delete last.
TEST_F(LongProfileListsTest, AHeartTappedOffWhileLaterRowsStillBuildTakesItsWatchOutForGood)
{
    ASSERT_TRUE(view.OpenProfile());
    view.profile().LogInUser("ada@example.org", "secret words");
    const std::string tapped = std::to_string(kAdaFavorites + 2); // marked by the service
    const std::string heart = kFavoritesPath + "/" + tapped + "/Content/Favorite";
    ASSERT_TRUE(app.StepUntil([&] {
        SceneObject* object = app.engine.FindObject(heart);
        return object && object->activeInHierarchy();
    }));
    ASSERT_TRUE(ProfileToggleOn(app, tapped));
    ASSERT_LT(FavoriteRows(), kCap) << "later rows are still to be built";
    ASSERT_TRUE(app.Tap(heart));
    const std::vector<std::string> rows = view.Rows(kFavoritesPath);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), tapped), 0) << "the row goes at once";
    EXPECT_FALSE(view.favorites().isFavoritWatch(kAdaFavorites + 2));
    EXPECT_TRUE(view.profile().ListsBuilding());

    StepUntilBuilt();
    ASSERT_TRUE(app.StepUntil([&] { return Pending().empty() && app.http->inFlight() == 0; }));
    app.Steps(3);
    std::vector<std::int32_t> expected = IdsFrom(kAdaFavorites, kCap);
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(view.Rows(kFavoritesPath), NamesOf(expected));
    EXPECT_EQ(view.favorites().GetAllFavoriteWatches(), expected);
    for (int id : {kAdaFavorites, kAdaFavorites + 4})
        EXPECT_TRUE(ProfileToggleOn(app, std::to_string(id))) << id;
    const std::string watch = "/api/watches/" + tapped;
    EXPECT_EQ(service.Paths(watch + "/"),
              (std::vector<std::string>{watch + "/add-favorite", watch + "/delete-favorite"}))
        << "the service listed it: its add goes back to it, then the user's delete";
    EXPECT_EQ(service.Count("/api/watches/" + std::to_string(kAdaFavorites + 5) + "/add-favorite"), 0u);
}

// The account's requests asked for again in one session (as "Try again" after a start-up without
// the service does) while the first answers are still being built: the second answer of each list
// takes over, and the lists end with every row once, in the answer's order.
TEST_F(LongProfileListsTest, ASecondAnswerOfTheSameSessionWhileTheFirstIsBeingBuiltShowsEveryRowOnce)
{
    ASSERT_TRUE(view.OpenProfile());
    view.profile().LogInUser("ada@example.org", "secret words");
    StepUntilTheProfileShows();
    const std::size_t asked = service.Count("/api/user/orders");
    const Ref<SceneObject> firstOrderRow = app.Find(kOrdersPath).GetChild(0);
    view.profile().StartUserRequests();
    const std::vector<std::int32_t> favorites = IdsFrom(kAdaFavorites, kCap), orders = IdsFrom(kAdaOrders, kCap);
    std::string stray;
    ASSERT_TRUE(app.StepUntil([&] {
        stray = StrayRow(favorites, orders);
        return !stray.empty() ||
            (service.Count("/api/user/orders") > asked && !firstOrderRow.get() && OrderRows() == kCap &&
             FavoriteRows() == kCap && !view.profile().ListsBuilding());
    }));
    ASSERT_EQ(stray, "");
    app.Steps(2 * static_cast<int>(kItemsPerSlice));
    ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0 && !view.profile().ListsBuilding(); }));
    EXPECT_EQ(view.Rows(kFavoritesPath), NamesOf(favorites));
    EXPECT_EQ(view.Rows(kOrdersPath), NamesOf(orders));
}
