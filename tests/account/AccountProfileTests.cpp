// The profile's lists and the favorites against a scripted service: the three account answers
// in every order, the rows' pictures, the hearts of the watches list, failed requests and the
// local favorites store.

#include "tests/account/AccountScripted.h"

using namespace velmoro;
using namespace velmoro::test;

// The three answers of a log-in, in every order, each applied in a frame of its own or all let
// go together, with the person on the profile page or on the home page meanwhile: the profile
// page ends showing the same complete profile every time.
TEST_F(AccountScriptedTest, EveryOrderOfTheThreeAccountAnswersEndsWithTheSameCompleteProfile)
{
    // WatchJson prices a watch at ten times its id, and its second argument becomes the service's
    // favorite mark. Watch 7 therefore comes marked and watch 9 unmarked, which is the difference
    // between the two favorites rows expected below.
    service.Answer("/api/user/favorites", 200,
                   "{\"favorites\":[" + WatchJson(7, true) + "," + WatchJson(9, false) + "]}");
    service.Answer("/api/user/orders", 200, "{\"orders\":[" + WatchJson(15, false) + "]}");
    const std::vector<std::string> paths = {"/api/user/favorites", "/api/user/orders", "/api/profile"};
    // The step at which each answer shows it has been applied.
    const std::map<std::string, std::function<bool()>> applied = {
        {"/api/user/favorites", [&] { return view.Rows(kFavoritesPath).size() == 2; }},
        {"/api/user/orders", [&] { return view.Rows(kOrdersPath).size() == 1; }},
        {"/api/profile", [&] { return view.ui().ProfileMainPage->activeSelf(); }},
    };
    // Needed for the rounds that let all three answers go together, where no step waits on a
    // single answer.
    auto allApplied = [&] {
        return std::all_of(paths.begin(), paths.end(), [&](const std::string& path) { return applied.at(path)(); });
    };
    // True for empty lists as well, so it proves something only after allApplied has seen the
    // rows.
    auto picturesIn = [&] {
        for (const std::string& list : {kFavoritesPath, kOrdersPath})
            for (const std::string& id : view.Rows(list)) {
                const RawImage* picture =
                    app.Find(list + "/" + id + "/Content/PictureBox/Picture").GetComponent<RawImage>();
                if (!picture->texture)
                    return false;
            }
        return true;
    };
    // After name and price the flags are row shown, info shown, heart shown, heart on and picture
    // in. Watch 9 differs from watch 7 in the fourth alone, and an order row has its heart hidden
    // and off.
    const std::vector<RowLook> favorites = {{"Watch 7", "€ 70", true, true, true, true, true},
                                            {"Watch 9", "€ 90", true, true, true, false, true}};
    const std::vector<RowLook> orders = {{"Watch 15", "€ 150", true, true, false, false, true}};
    // The service's record of requests is not cleared between rounds, so log-ins are counted
    // across all 24 of them: two pages, two ways of letting go, six orders.
    std::size_t logIns = 0;
    for (const bool onProfilePage : {true, false})
        for (const bool together : {false, true}) {
            std::vector<std::string> order = paths;
            // next_permutation stops after the last order in sorting sequence, so it must start
            // from the first. Begun from favorites, orders, profile as listed in paths, it would
            // visit three of the six orders and end.
            std::sort(order.begin(), order.end());
            do {
                SCOPED_TRACE(order[0] + " " + order[1] + " " + order[2] +
                             (onProfilePage ? ", on the profile page" : ", on the home page") +
                             (together ? ", let go together" : ", one by one"));
                // The gates close before the log-in. A handler records its request before it waits
                // at a gate, so the counts below still rise while the answers are held.
                for (const std::string& path : paths)
                    service.gates.Hold(path);
                ASSERT_TRUE(
                    app.Tap(onProfilePage ? "Canvas/BottomMenu/ProfileButton" : "Canvas/BottomMenu/HomeButton"));
                // The profile count is the baseline for all three paths, which works because every
                // round asks for each of them equally often. If one path were asked for more often
                // than the profile, its check below could pass before this round's request came.
                const std::size_t sent = service.Count("/api/profile");
                view.profile().LogInUser("ada@example.org", "secret words");
                ++logIns;
                // All three requests have reached the service before any gate opens, so the order
                // of the releases decides the order of the answers, not the order in which the app
                // happened to ask.
                ASSERT_TRUE(app.StepUntil([&] {
                    return service.Count("/api/login") == logIns && service.Count("/api/profile") > sent &&
                        service.Count("/api/user/favorites") > sent && service.Count("/api/user/orders") > sent;
                }));
                // Going together, the gates open one after another with no frame stepped between
                // them. One by one, the app must show an answer as applied, and then run two more
                // frames, before the next is released.
                for (const std::string& path : order) {
                    service.gates.Release(path);
                    if (together)
                        continue;
                    ASSERT_TRUE(app.StepUntil(applied.at(path))) << path;
                    app.Steps(2);
                }
                ASSERT_TRUE(app.StepUntil(allApplied));
                ASSERT_TRUE(app.StepUntil(picturesIn));
                // Pictures and any other late answers must have landed before the page is judged,
                // or one could still change it after the checks.
                ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
                app.Steps(3);
                // In the home page rounds the lists were filled while the profile page was closed,
                // and it is opened only now.
                if (!onProfilePage) {
                    ASSERT_TRUE(view.OpenProfile());
                }
                app.Steps(2);

                // The whole chain of parents counts here because the page is open in both
                // variants. The applied check above reads activeSelf instead, since it must also
                // hold while the person is on the home page.
                EXPECT_TRUE(view.ui().ProfileMainPage->activeInHierarchy());
                EXPECT_FALSE(view.ui().SignInPage->activeInHierarchy());
                EXPECT_EQ(view.ui().UserName->text(), "Ada Lovelace");
                EXPECT_TRUE(view.ui().UserName->object().activeInHierarchy());
                ASSERT_EQ(view.Rows(kFavoritesPath), (std::vector<std::string>{"7", "9"}));
                EXPECT_EQ(LooksOf(app, kFavoritesPath), favorites);
                EXPECT_FALSE(view.FavoritesPlaceholderShown());
                // The orders tab shows its rows once chosen.
                ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/FavoritesOrdersController/Orders"));
                EXPECT_EQ(LooksOf(app, kOrdersPath), orders);
                ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/FavoritesOrdersController/Favorites"));
                EXPECT_EQ(LooksOf(app, kFavoritesPath), favorites);

                // Each round has to start logged out: the applied checks read what the page holds
                // now, so rows or a main page left from the last round would satisfy them before
                // any new answer arrived.
                view.profile().LogOut();
                app.Steps(2);
            } while (std::next_permutation(order.begin(), order.end()));
        }
}

// A picture of any shape fits inside the row's square at the left, centred, its proportions kept,
// and never reaches the name and price beside it; in the favorites and the orders alike.
TEST_F(AccountScriptedTest, AWideOrTallPictureFitsInsideItsSquareAndLeavesTheNameClear)
{
    struct Case {
        const char* list;
        int id, width, height;
    };
    // The longer side becomes 80 and the other follows: 300 by 100 gives 80 by about 26.7, 60 by
    // 180 gives about 26.7 by 80, and 50 by 200 gives 20 by 80. The 40 by 40 picture is enlarged
    // to fill the square.
    const Case cases[] = {
        {"favorites", 7, 300, 100}, {"favorites", 9, 60, 180}, {"favorites", 11, 40, 40},
        {"orders", 15, 400, 100},   {"orders", 17, 50, 200},
    };
    std::string favorites, orders;
    for (const Case& c : cases) {
        // The service's handler reads this map without taking its lock, so every picture is in
        // place before the log-in leads the app to ask for one.
        service.pictures["/p/" + std::to_string(c.id) + ".png"] = PlainPicture(c.width, c.height);
        std::string& list = std::string(c.list) == "favorites" ? favorites : orders;
        list += (list.empty() ? "" : ",") + WatchJson(c.id, std::string(c.list) == "favorites");
    }
    service.Answer("/api/user/favorites", 200, "{\"favorites\":[" + favorites + "]}");
    service.Answer("/api/user/orders", 200, "{\"orders\":[" + orders + "]}");
    view.profile().LogInUser("ada@example.org", "secret words");
    ASSERT_TRUE(view.OpenProfile());
    auto row = [&](const Case& c) {
        return (std::string(c.list) == "favorites" ? kFavoritesPath : kOrdersPath) + "/" + std::to_string(c.id);
    };
    // The row is looked up with FindObject first, so that its picture is asked for only once the
    // answer has built the row.
    ASSERT_TRUE(app.StepUntil([&] {
        for (const Case& c : cases)
            if (!app.engine.FindObject(row(c)) ||
                !app.Find(row(c) + "/Content/PictureBox/Picture").GetComponent<RawImage>()->texture)
                return false;
        return app.http->inFlight() == 0;
    }));
    // Each list is measured with its own tab chosen, so its rows are the ones laid out on screen.
    for (const char* tab : {"Favorites", "Orders"}) {
        ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/FavoritesOrdersController/" + tab));
        app.Steps(2);
        for (const Case& c : cases) {
            if (std::string(c.list) != (std::string(tab) == "Favorites" ? "favorites" : "orders"))
                continue;
            SCOPED_TRACE(row(c));
            const auto box = app.ui->ScreenRect(app.Find(row(c) + "/Content/PictureBox"));
            const auto picture = app.ui->ScreenRect(app.Find(row(c) + "/Content/PictureBox/Picture"));
            const auto name = app.ui->ScreenRect(app.Find(row(c) + "/Content/Info/Name"));
            // A rectangle can be missing, and the checks below dereference all three.
            ASSERT_TRUE(box && picture && name);
            EXPECT_FLOAT_EQ(box->width, 80.0f);
            EXPECT_FLOAT_EQ(box->height, 80.0f);
            // One factor for both sides keeps the proportions; taking it from the longer side
            // keeps the other within 80.
            const float scale = 80.0f / static_cast<float>(std::max(c.width, c.height));
            EXPECT_NEAR(picture->width, static_cast<float>(c.width) * scale, 0.5f);
            EXPECT_NEAR(picture->height, static_cast<float>(c.height) * scale, 0.5f);
            EXPECT_NEAR(picture->x + picture->width / 2, box->x + box->width / 2, 0.5f) << "centred across";
            EXPECT_NEAR(picture->y + picture->height / 2, box->y + box->height / 2, 0.5f) << "centred down";
            EXPECT_LE(picture->x + picture->width, name->x) << "clear of the name";
        }
    }
}

// The three watches cover the sources a heart can follow: 31 is marked by the service alone, 33 is
// recorded in the local store alone, and 32 is in neither.
TEST_F(AccountScriptedTest, WatchesListHeartsFollowTheServiceAndTheStoreAndTellTheServiceOfTaps)
{
    service.Answer("/api/watches", 200,
                   "{\"next_page_id\":0,\"watches\":[" + WatchJson(31, true) + "," + WatchJson(32, false) + "," +
                       WatchJson(33, false) + "]}");
    view.profile().LogInUser("ada@example.org", "secret words");
    ASSERT_TRUE(app.StepUntil([&] { return UiController::isUserLoggedIn(); }));
    // With false as the last argument the id is recorded without a request, which the zero count
    // for 33 below depends on.
    view.favorites().AddToFavories(33, nullptr, false); // recorded on this phone before
    RequestController& requests = *RequestController::instance;
    requests.StartCoroutine(requests.IGetWatchesList(WatchesController(WatchesType::category, 4, 0, false, nullptr)));
    SceneObject& list = *view.ui().WatchesListPage;
    ASSERT_TRUE(app.StepUntil([&] { return list.childCount() == 3; }));
    // Inactive objects are searched too, so the toggle is found whether or not the list page is on
    // screen.
    auto heart = [&](std::size_t at) {
        return list.GetChild(at)->GetComponentInChildren<Toggle>(IncludeInactive::Yes);
    };
    EXPECT_TRUE(heart(0)->isOn()) << "the service marks it";
    EXPECT_FALSE(heart(1)->isOn());
    EXPECT_TRUE(heart(2)->isOn()) << "the store holds it";
    // Watch 31 was marked by the service but absent from the store. Showing its heart on records
    // it locally and sends one add, just as a tap would.
    ASSERT_TRUE(WaitFor("/api/watches/31/add-favorite", 1));
    EXPECT_EQ(service.Count("/api/watches/33/add-favorite"), 0u) << "already recorded: nothing to tell";
    EXPECT_TRUE(view.favorites().isFavoritWatch(31));

    heart(1)->SetIsOn(true); // as a tap does
    ASSERT_TRUE(WaitFor("/api/watches/32/add-favorite", 1));
    heart(0)->SetIsOn(false);
    ASSERT_TRUE(WaitFor("/api/watches/31/delete-favorite", 1));
    EXPECT_FALSE(view.favorites().isFavoritWatch(31));
    EXPECT_TRUE(view.favorites().isFavoritWatch(32));
}

// The user's data asked for in the background: a failure changes nothing and shows nothing (a
// log-in or sign-up that fails says so: see below).
TEST_F(AccountScriptedTest, FailedUserDataRequestsEndSilently)
{
    struct Case {
        std::string path;
        std::function<void(ProfilController&)> start;
    };
    const Case cases[] = {
        {"/api/profile", [](ProfilController& p) { p.RequestUserData(); }},
        {"/api/user/favorites", [](ProfilController& p) { p.RequestUserFavorites(); }},
        {"/api/user/orders", [](ProfilController& p) { p.RequestUserOrders(); }},
    };
    // An error status (with a body that would otherwise be applied), then a body that is no JSON.
    const std::pair<int, std::string> failures[] = {
        {500, R"({"error":false,"favorites":[{"id":3}],"orders":[{"id":3}],"user":{"name":"X"},"access_token":"T"})"},
        {200, "<html>maintenance</html>"},
    };
    for (const auto& [status, body] : failures)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + " " + std::to_string(status));
            service.Answer(c.path, status, body);
            // The second failure goes through the same three paths again, so the wait is for one
            // request more than were already seen, not for a fixed number.
            const std::size_t before = service.Count(c.path);
            c.start(view.profile());
            ASSERT_TRUE(WaitFor(c.path, before + 1));
            EXPECT_FALSE(view.PopUpShown());
            EXPECT_TRUE(toast.shown.empty());
            // The 500 answer carries a token, a user name and rows, so applying it in spite of its
            // status would show up in one of these checks.
            EXPECT_FALSE(app.settings.HasKey("access_token"));
            EXPECT_NE(app.settings.GetInt("logged_in", 0), 1);
            EXPECT_EQ(view.ui().UserName->text(), "");
            EXPECT_TRUE(view.Rows(kFavoritesPath).empty());
            EXPECT_TRUE(view.Rows(kOrdersPath).empty());
            EXPECT_FALSE(view.ui().ProfileMainPage->activeSelf());
        }
}

// The favorites route in maintenance while the catalogue works: a heart tapped on says in a toast
// that the change is kept, stays on, and no pop-up ever holds the app; the change goes out before
// the user's next one once the route is back.
TEST_F(AccountScriptedTest, AFavoriteChangeTheServiceCannotTakeSaysSoInAToastAndNeverHoldsTheApp)
{
    service.Answer("/api/watches", 200,
                   "{\"next_page_id\":0,\"watches\":[" + WatchJson(31, false) + "," + WatchJson(32, false) + "]}");
    view.profile().LogInUser("ada@example.org", "secret words");
    // Waiting here lets the log-in's own favorites answer be applied before any heart is tapped.
    ASSERT_TRUE(WaitFor("/api/user/favorites", 1));
    const std::string busy = R"({"error":true,"message":"The service is busy. Please try again in a moment."})";
    // Only watch 31 is refused. Watch 32 has no answer of its own and gets the service's default
    // success for paths under /api/watches/.
    service.Answer("/api/watches/31/add-favorite", 503, busy);
    RequestController& requests = *RequestController::instance;
    requests.StartCoroutine(requests.IGetWatchesList(WatchesController(WatchesType::category, 4, 0, false, nullptr)));
    SceneObject& list = *view.ui().WatchesListPage;
    ASSERT_TRUE(app.StepUntil([&] { return list.childCount() == 2; }));
    auto heart = [&](std::size_t at) {
        return list.GetChild(at)->GetComponentInChildren<Toggle>(IncludeInactive::Yes);
    };

    heart(0)->SetIsOn(true); // as a tap does
    ASSERT_TRUE(WaitFor("/api/watches/31/add-favorite", 1));
    EXPECT_EQ(service.Requests("/api/watches/31/add-favorite").front().method, "POST");
    EXPECT_EQ(service.Requests("/api/watches/31/add-favorite").front().authorization, "Bearer A1");
    EXPECT_EQ(toast.shown,
              std::vector<std::string>{"Could not reach the service. Your favorites change is kept and sent later."});
    EXPECT_TRUE(heart(0)->isOn()) << "the heart stays as the user set it";
    EXPECT_TRUE(view.favorites().isFavoritWatch(31));
    // The refused change stays queued with its id and direction, which is what allows it to be
    // sent later.
    EXPECT_EQ(FavoritesRequestController::Instance->PendingActions(),
              (std::vector<FavoriteAction>{{31, FavoritReqType::add}}));
    // Nothing to dismiss, now or later: the app goes on answering.
    for (int frame = 0; frame < 30; ++frame) {
        app.engine.Step();
        ASSERT_FALSE(view.PopUpShown()) << frame;
    }
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/HomeButton"));
    EXPECT_TRUE(view.ui().HomeObject->activeSelf());
    EXPECT_EQ(service.Count("/api/watches/31/add-favorite"), 1u) << "nothing is retried behind the user's back";

    // The route is back: the next change sends the kept one first.
    service.Answer("/api/watches/31/add-favorite", 200, R"({"error":false})");
    heart(1)->SetIsOn(true);
    // Two requests go out in turn, so the wait is for an empty queue with nothing in flight; the
    // first answer alone would be too early.
    ASSERT_TRUE(app.StepUntil(
        [&] { return FavoritesRequestController::Instance->PendingActions().empty() && app.http->inFlight() == 0; }));
    // The prefix takes in watches 31 and 32 but not the request for the list itself. The sequence
    // is the refused add of 31, its second sending, then the add of 32.
    EXPECT_EQ(service.Paths("/api/watches/3"),
              (std::vector<std::string>{"/api/watches/31/add-favorite", "/api/watches/31/add-favorite",
                                        "/api/watches/32/add-favorite"}));
    EXPECT_EQ(toast.shown.size(), 1u);
    EXPECT_FALSE(view.PopUpShown());
}

// Slot numbers follow the count after each add: 7 goes to slot 1 and 9 to slot 2. Removing 7
// rewrites what is left from slot 0, so 9 moves there and the count is 1. Adding 11 makes the
// count 2 and fills slot 2, leaving slot 1 empty, and reading all favorites has to step over that
// gap. Settings already stored on phones depend on this numbering.
TEST_F(AccountScriptedTest, TheStoreKeepsItsSlotsAsTheAppHasAlwaysWrittenThem)
{
    // The logged-in mark is written directly, without a log-in, so no favorites answer takes part
    // in filling the store.
    app.settings.SetInt("logged_in", 1);
    Favorites& store = view.favorites();
    auto slots = [&] {
        std::vector<std::string> present;
        for (int slot = 0; slot <= 3; ++slot)
            if (app.settings.HasKey("FaworitWatch" + std::to_string(slot)))
                present.push_back(std::to_string(slot) + "=" +
                                  std::to_string(app.settings.GetInt("FaworitWatch" + std::to_string(slot), -1)));
        return present;
    };
    store.AddToFavories(7, nullptr, true);
    EXPECT_EQ(slots(), std::vector<std::string>{"1=7"});
    store.AddToFavories(9, nullptr, true);
    EXPECT_EQ(slots(), (std::vector<std::string>{"1=7", "2=9"}));
    EXPECT_EQ(store.GetAllFavoriteWatches(), (std::vector<std::int32_t>{7, 9}));
    store.RemoveFromFavorites(7, nullptr);
    EXPECT_EQ(slots(), std::vector<std::string>{"0=9"});
    EXPECT_EQ(store.FavoriteWatchesCount(), 1);
    store.AddToFavories(11, nullptr, true);
    EXPECT_EQ(slots(), (std::vector<std::string>{"0=9", "2=11"}));
    EXPECT_EQ(store.GetAllFavoriteWatches(), (std::vector<std::int32_t>{9, 11}));

    // Adding a recorded id and removing an unknown one change and send nothing.
    store.AddToFavories(9, nullptr, true);
    store.RemoveFromFavorites(5, nullptr);
    EXPECT_EQ(slots(), (std::vector<std::string>{"0=9", "2=11"}));
    // Once this request is seen and nothing is in flight, the counts below are final, including
    // the zero for watch 5.
    ASSERT_TRUE(WaitFor("/api/watches/11/add-favorite", 1));
    EXPECT_EQ(service.Count("/api/watches/7/add-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/watches/9/add-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/watches/7/delete-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/watches/5/delete-favorite"), 0u);

    store.DeleteAllFavorites();
    EXPECT_TRUE(slots().empty());
    // The default of -1 tells a count stored as zero from a key that was removed.
    EXPECT_EQ(app.settings.GetInt("favoriteWatchesCount", -1), 0);
}

TEST_F(AccountScriptedTest, AFavoriteTurnedOnWhileLoggedOutAsksToLogInAndSendsNothing)
{
    // A row in the profile's list, as a favorites answer left it before a log-out elsewhere.
    Watch watch;
    watch.id = 31;
    watch.name = "Watch 31";
    // The service replaces $BASE only inside its answers, so a watch built by hand needs the full
    // address.
    watch.image = service.server.Url("/p/31.png");
    view.favorites().AddFavoritesToProfile(watch);
    app.Steps(2);
    Toggle* toggle = app.Find(kFavoritesPath + "/31").GetComponentInChildren<Toggle>(IncludeInactive::Yes);
    ASSERT_FALSE(toggle->isOn());

    toggle->SetIsOn(true);
    // No frame is stepped in between: the toggle is turned back within the call itself.
    EXPECT_FALSE(toggle->isOn());
    EXPECT_FALSE(view.favorites().isFavoritWatch(31));
    ASSERT_TRUE(view.PopUpShown());
    EXPECT_EQ(view.PopUpText(), "Please Log-in or Sign-up, to add watches to favorites");
    EXPECT_EQ(view.PopUpCaption(), "Log-In");
    EXPECT_TRUE(view.warning().PopUpCloseButton->activeSelf());
    EXPECT_EQ(view.warning().PopUpImage->texture, view.favorites().logInTexture);
    // A few frames give a wrongly sent request time to arrive. The delete count matters too,
    // because turning the toggle back off must not be taken for a removal.
    app.Steps(5);
    EXPECT_EQ(service.Count("/api/watches/31/add-favorite"), 0u);
    EXPECT_EQ(service.Count("/api/watches/31/delete-favorite"), 0u);

    // "Log-In" opens the profile page with its log-in form.
    EXPECT_FALSE(view.ui().ProfilePgae->activeSelf());
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    EXPECT_FALSE(view.PopUpShown());
    EXPECT_TRUE(view.ui().ProfilePgae->activeSelf());
    EXPECT_TRUE(view.ui().SignInPage->activeSelf());
}
