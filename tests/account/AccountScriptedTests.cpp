// The account side in the real scene against a small scripted service on 127.0.0.1: what the
// forms send and how refusals show, the hand-over of an accepted log-in, the profile's lists,
// log-out, failures of every account request family, the favorites store and the session
// refresh on a lapsed token.

#include "AccountTestSupport.h"

#include "backends/ImageCodec.h"
#include "service/RequestController.h"
#include "service/RequestOrders.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

using namespace velmoro;
using namespace velmoro::test;

namespace {

struct Seen {
    std::string method;
    std::string path;
    bool hasAuthorization = false;
    std::string authorization;
    std::string accept;
    std::string body;
};

std::string WatchJson(int id, bool favorite)
{
    return R"({"id":)" + std::to_string(id) + R"(,"name":"Watch )" + std::to_string(id) + R"(","price":"€ )" +
           std::to_string(id * 10) + R"(","image":"$BASE/p/)" + std::to_string(id) + R"(.png","is_favorite":)" +
           (favorite ? "true" : "false") + "}";
}

// Every watch picture is one small PNG.
std::string SmallPicture()
{
    Texture texture(4, 3, TextureFormat::RGBA8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            texture.SetPixel(x, y, Color32{46, 52, 88, 255});
    const std::vector<std::uint8_t> bytes = ImageCodec::EncodePng(texture).value();
    return std::string(bytes.begin(), bytes.end());
}

// Answers every path with a fixed status and body, which tests change before they act. Watch
// pictures are small PNGs, the catalogue lists empty.
struct ScriptedAccountService {
    std::mutex mutex;
    std::vector<Seen> seen;
    std::map<std::string, std::pair<int, std::string>> answers;
    // Set: the path's answer is computed from the request instead.
    std::map<std::string, std::function<std::pair<int, std::string>(const httplib::Request&)>> computed;

    const std::string picture = SmallPicture();
    // Last, so it stops (and its handlers end) before the state they read and write goes.
    HttpTestServer server;

    ScriptedAccountService()
    {
        for (const char* list : {"recommendations", "brands", "shops", "categories"})
            answers[std::string("/api/") + list] = {200, std::string(R"({"next_page_id":0,")") + list + R"(":[]})"};
        answers["/api/profile"] = {200, R"({"error":false,"user":{"id":5,"name":"Ada Lovelace","email":"ada@example.org"}})"};
        answers["/api/user/favorites"] = {200, R"({"error":false,"favorites":[]})"};
        answers["/api/user/orders"] = {200, R"({"error":false,"orders":[]})"};
        answers["/api/login"] = {200, R"({"error":false,"messages":[],"access_token":"A1","refresh_token":"R1","expires_in":3600})"};
        answers["/api/register"] = {200, R"({"error":false,"messages":[],"error_fields":[],"access_token":"A1","refresh_token":"R1"})"};
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path.starts_with("/p/")) {
                res.set_content(picture, "image/png");
                return;
            }
            std::pair<int, std::string> answer{404, R"({"error":true})"};
            {
                std::lock_guard lock(mutex);
                seen.push_back({req.method, req.path, req.has_header("Authorization"), req.get_header_value("Authorization"),
                                req.get_header_value("Accept"), req.body});
                if (auto it = computed.find(req.path); it != computed.end())
                    answer = it->second(req);
                else if (auto found = answers.find(req.path); found != answers.end())
                    answer = found->second;
                else if (req.path.starts_with("/api/watches/"))
                    answer = {200, R"({"error":false,"message":"ok"})"};
            }
            for (std::size_t at; (at = answer.second.find("$BASE")) != std::string::npos;)
                answer.second.replace(at, 5, server.Url(""));
            res.status = answer.first;
            res.set_content(answer.second, "application/json");
        };
        server.server().Get(R"(/.*)", handle);
        server.server().Post(R"(/.*)", handle);
        server.Start();
    }

    void Answer(const std::string& path, int status, std::string body)
    {
        std::lock_guard lock(mutex);
        answers[path] = {status, std::move(body)};
    }
    std::vector<Seen> Requests(const std::string& path)
    {
        std::lock_guard lock(mutex);
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.path == path)
                out.push_back(s);
        return out;
    }
    std::size_t Count(const std::string& path) { return Requests(path).size(); }
    std::size_t Total()
    {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// The state of a profile favorites row's toggle.
bool ProfileToggleOn(AppHarness& app, const std::string& id)
{
    return app.Find(kFavoritesPath + "/" + id).GetComponentInChildren<Toggle>(IncludeInactive::Yes)->isOn();
}

} // namespace

struct AccountScriptedTest : testing::Test {
    ScriptedAccountService service;
    AppHarness app;
    AccountView view{app};

    void SetUp() override
    {
        app.Load(service.server.Url(""));
        ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/categories") == 1; }));
        app.Steps(3);
    }
    // Handlers that a derived fixture computes read its own members, which go before ours: the
    // service stops while everything is still there. The app's connections close first, or the
    // server would wait for them to idle out.
    void TearDown() override
    {
        app.http.reset();
        service.server.Stop();
    }
    // Steps until the service has seen `count` requests to `path` and every answer is applied.
    bool WaitFor(const std::string& path, std::size_t count)
    {
        const bool arrived = app.StepUntil([&] { return service.Count(path) >= count; }) &&
                             app.StepUntil([&] { return app.http->inFlight() == 0; });
        app.Steps(2);
        return arrived;
    }
    void Fill(const Ref<InputField>& field, const std::string& text) { field->SetText(text); }
};

TEST_F(AccountScriptedTest, SignUpSendsTheFormAndARefusalShowsMessagesAndMarksExactlyTheNamedFields)
{
    app.settings.SetString("access_token", "stored-token"); // never sent with the forms
    service.Answer("/api/register", 200,
                   R"({"error":true,"messages":["m1","m2"],"error_fields":["email","c_password","Name","password "]})");
    ASSERT_TRUE(view.OpenProfile());
    ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/ToSignUp"));
    Fill(view.ui().r_FullName, "Ada L");
    Fill(view.ui().r_email, "ada@example.org");
    Fill(view.ui().r_password, "a&b=c");
    Fill(view.ui().r_cpassword, "different");
    ASSERT_TRUE(app.Tap(kProfilePath + "/SignUpPage/SignUpButton"));
    ASSERT_TRUE(WaitFor("/api/register", 1));

    const Seen sent = service.Requests("/api/register").front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "name=Ada%20L&email=ada%40example.org&password=a%26b%3Dc&c_password=different");
    EXPECT_FALSE(sent.hasAuthorization);
    EXPECT_NE(sent.accept, "application/json");

    ASSERT_TRUE(view.PopUpShown());
    EXPECT_EQ(view.PopUpText(), "m1   m2   ");
    EXPECT_EQ(view.PopUpCaption(), "Ok");
    EXPECT_FALSE(view.warning().PopUpImage->object().activeSelf());
    EXPECT_FALSE(view.warning().PopUpCloseButton->activeSelf());
    // Exactly the two fields named exactly.
    EXPECT_FALSE(AccountView::IsRed(view.ui().r_FullName));
    EXPECT_TRUE(AccountView::IsRed(view.ui().r_email));
    EXPECT_FALSE(AccountView::IsRed(view.ui().r_password));
    EXPECT_TRUE(AccountView::IsRed(view.ui().r_cpassword));
    // A refusal leaves the session and the texts alone.
    EXPECT_EQ(app.settings.GetInt("logged_in", 0), 0);
    EXPECT_EQ(app.settings.GetString("access_token", ""), "stored-token");
    EXPECT_EQ(view.ui().r_email->text(), "ada@example.org");

    // "Ok" closes the pop-up; signing up again first turns the red fields grey, then sends.
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    EXPECT_FALSE(view.PopUpShown());
    view.profile().SignUp();
    EXPECT_EQ(AccountView::ColorOf(view.ui().r_email), ProfilController::NormalColor());
    EXPECT_EQ(AccountView::ColorOf(view.ui().r_cpassword), ProfilController::NormalColor());
    ASSERT_TRUE(WaitFor("/api/register", 2));
    EXPECT_TRUE(AccountView::IsRed(view.ui().r_email));
}

TEST_F(AccountScriptedTest, ALogInRefusalMarksBothFieldsOnlyWhenItCarriesMessages)
{
    struct Case {
        std::string body;
        std::string text;
        bool red;
    };
    const Case cases[] = {
        {R"({"error":true,"messages":["The password is wrong."]})", "The password is wrong.   ", true},
        {R"({"error":true,"messages":[]})", "", false},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        service.Answer("/api/login", 200, c.body);
        view.ui().l_email->SetText("ada@example.org");
        view.ui().l_password->SetText("nope");
        view.profile().LogIn();
        ASSERT_TRUE(WaitFor("/api/login", ++sent));
        ASSERT_TRUE(view.PopUpShown());
        EXPECT_EQ(view.PopUpText(), c.text);
        EXPECT_EQ(AccountView::IsRed(view.ui().l_email), c.red);
        EXPECT_EQ(AccountView::IsRed(view.ui().l_password), c.red);
        EXPECT_EQ(view.ui().l_email->text(), "ada@example.org");
        EXPECT_FALSE(app.settings.HasKey("access_token"));
        EXPECT_FALSE(UiController::isUserLoggedIn());
        view.warning().ClosePopUp();
    }
    // A grey field stays grey, a red one turns grey.
    view.profile().SetDefaultColorToLoginFields();
    EXPECT_EQ(AccountView::ColorOf(view.ui().l_email), ProfilController::NormalColor());
}

TEST_F(AccountScriptedTest, AnAcceptedLogInStartsTheSessionAndFillsTheProfile)
{
    service.Answer("/api/user/favorites", 200,
                   "{\"favorites\":[" + WatchJson(7, true) + "," + WatchJson(9, false) + "," + WatchJson(11, true) + "]}");
    service.Answer("/api/user/orders", 200, "{\"orders\":[" + WatchJson(15, false) + "," + WatchJson(23, true) + "]}");
    ASSERT_TRUE(view.OpenProfile());
    view.ui().l_email->SetText("ada@example.org");
    view.ui().l_password->SetText("secret words");
    ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/LogInButton"));
    ASSERT_TRUE(WaitFor("/api/profile", 1));
    ASSERT_TRUE(WaitFor("/api/user/favorites", 1));
    ASSERT_TRUE(WaitFor("/api/user/orders", 1));

    EXPECT_FALSE(service.Requests("/api/login").front().hasAuthorization);
    EXPECT_EQ(service.Requests("/api/login").front().body, "email=ada%40example.org&password=secret%20words");
    EXPECT_EQ(app.settings.GetInt("logged_in", 0), 1);
    EXPECT_EQ(app.settings.GetString("access_token", ""), "A1");
    EXPECT_EQ(app.settings.GetString("refresh_token", ""), "R1");
    EXPECT_EQ(view.ui().l_email->text(), "");
    EXPECT_EQ(view.ui().l_password->text(), "");
    for (const char* path : {"/api/profile", "/api/user/favorites", "/api/user/orders"}) {
        SCOPED_TRACE(path);
        const Seen seen = service.Requests(path).front();
        EXPECT_EQ(seen.authorization, "Bearer A1");
        EXPECT_EQ(seen.accept, "application/json");
    }

    // The profile view replaces both forms.
    EXPECT_EQ(view.ui().UserName->text(), "Ada Lovelace");
    EXPECT_EQ(view.ui().UserEmail->text(), "ada@example.org");
    EXPECT_TRUE(view.ui().ProfileMainPage->activeSelf());
    EXPECT_FALSE(view.ui().SignInPage->activeSelf());
    EXPECT_FALSE(view.ui().SignUpPage->activeSelf());

    // Favorites: three rows in the answer's order, all recorded; "add-favorite" only for the
    // two the service marks and the store did not hold.
    EXPECT_EQ(view.Rows(kFavoritesPath), (std::vector<std::string>{"7", "9", "11"}));
    EXPECT_EQ(view.favorites().GetAllFavoriteWatches(), (std::vector<std::int32_t>{7, 9, 11}));
    EXPECT_EQ(service.Count("/api/watches/7/add-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/watches/9/add-favorite"), 0u);
    EXPECT_EQ(service.Count("/api/watches/11/add-favorite"), 1u);
    EXPECT_EQ(service.Requests("/api/watches/7/add-favorite").front().authorization, "Bearer A1");
    EXPECT_TRUE(ProfileToggleOn(app, "7"));
    EXPECT_FALSE(ProfileToggleOn(app, "9"));
    EXPECT_FALSE(view.FavoritesPlaceholderShown());

    // Orders: read-only rows of the same template under the orders tab.
    EXPECT_EQ(view.Rows(kOrdersPath), (std::vector<std::string>{"15", "23"}));
    Toggle* orderToggle = app.Find(kOrdersPath + "/23").GetComponentInChildren<Toggle>(IncludeInactive::Yes);
    EXPECT_FALSE(orderToggle->object().activeSelf());
    EXPECT_FALSE(orderToggle->IsInteractable());
    EXPECT_EQ(app.Find(kOrdersPath + "/15").GetComponentInChildren<TextLabel>(IncludeInactive::Yes)->text(), "Watch 15");

    // A second favorites answer adds no second row for any watch.
    view.profile().RequestUserFavorites();
    ASSERT_TRUE(WaitFor("/api/user/favorites", 2));
    EXPECT_EQ(view.Rows(kFavoritesPath), (std::vector<std::string>{"7", "9", "11"}));
    EXPECT_EQ(service.Count("/api/watches/7/add-favorite"), 1u);
}


TEST_F(AccountScriptedTest, LogOutEndsTheSessionEmptiesTheProfileAndTheLocalStoreAndIsRepeatable)
{
    service.Answer("/api/user/favorites", 200, "{\"favorites\":[" + WatchJson(7, true) + "," + WatchJson(9, true) + "]}");
    service.Answer("/api/user/orders", 200, "{\"orders\":[" + WatchJson(15, false) + "]}");
    view.profile().LogInUser("ada@example.org", "secret words");
    ASSERT_TRUE(WaitFor("/api/user/orders", 1));
    ASSERT_TRUE(app.StepUntil([&] { return view.Rows(kFavoritesPath).size() == 2 && view.Rows(kOrdersPath).size() == 1; }));
    // The two favorites the service marks are told to it; wait until both have arrived.
    ASSERT_TRUE(WaitFor("/api/watches/7/add-favorite", 1));
    ASSERT_TRUE(WaitFor("/api/watches/9/add-favorite", 1));
    const std::size_t sentBefore = service.Total();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(view.OpenProfile());
        if (round == 0)
            ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/LogOutButton"));
        else
            view.profile().LogOut();
        app.Steps(2);
        EXPECT_FALSE(UiController::isUserLoggedIn());
        EXPECT_EQ(app.settings.GetInt("logged_in", -1), 0);
        ASSERT_TRUE(app.settings.HasKey("access_token"));
        ASSERT_TRUE(app.settings.HasKey("refresh_token"));
        EXPECT_EQ(app.settings.GetString("access_token", "x"), "");
        EXPECT_EQ(app.settings.GetString("refresh_token", "x"), "");
        EXPECT_TRUE(view.Rows(kFavoritesPath).empty());
        EXPECT_TRUE(view.Rows(kOrdersPath).empty());
        EXPECT_TRUE(view.FavoritesPlaceholderShown());
        EXPECT_EQ(view.ui().UserName->text(), "");
        EXPECT_EQ(view.ui().UserEmail->text(), "");
        EXPECT_FALSE(view.ui().ProfileMainPage->activeSelf());
        EXPECT_TRUE(view.ui().SignInPage->activeSelf());
        // The next person on the phone finds no favorites of this user.
        EXPECT_EQ(view.favorites().FavoriteWatchesCount(), 0);
        EXPECT_TRUE(view.favorites().GetAllFavoriteWatches().empty());
    }
    // Local: nothing went to the service.
    EXPECT_EQ(service.Total(), sentBefore);
}

TEST_F(AccountScriptedTest, WatchesListHeartsFollowTheServiceAndTheStoreAndTellTheServiceOfTaps)
{
    service.Answer("/api/watches", 200,
                   "{\"next_page_id\":0,\"watches\":[" + WatchJson(31, true) + "," + WatchJson(32, false) + "," +
                       WatchJson(33, false) + "]}");
    view.profile().LogInUser("ada@example.org", "secret words");
    ASSERT_TRUE(app.StepUntil([&] { return UiController::isUserLoggedIn(); }));
    view.favorites().AddToFavories(33, nullptr, false); // recorded on this phone before
    RequestController& requests = *RequestController::instance;
    requests.StartCoroutine(requests.IGetWatchesList(WatchesController(WatchesType::category, 4, 0, false, nullptr)));
    SceneObject& list = *view.ui().WatchesListPage;
    ASSERT_TRUE(app.StepUntil([&] { return list.childCount() == 3; }));
    auto heart = [&](std::size_t at) { return list.GetChild(at)->GetComponentInChildren<Toggle>(IncludeInactive::Yes); };
    EXPECT_TRUE(heart(0)->isOn()) << "the service marks it";
    EXPECT_FALSE(heart(1)->isOn());
    EXPECT_TRUE(heart(2)->isOn()) << "the store holds it";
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

TEST_F(AccountScriptedTest, FailedAccountRequestsEndSilently)
{
    struct Case {
        std::string path;
        std::function<void(ProfilController&)> start;
    };
    const Case cases[] = {
        {"/api/register", [](ProfilController& p) { p.RegisterUser("Ada", "ada@example.org", "pw", "pw"); }},
        {"/api/login", [](ProfilController& p) { p.LogInUser("ada@example.org", "pw"); }},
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
            const std::size_t before = service.Count(c.path);
            c.start(view.profile());
            ASSERT_TRUE(WaitFor(c.path, before + 1));
            EXPECT_FALSE(view.PopUpShown());
            EXPECT_FALSE(app.settings.HasKey("access_token"));
            EXPECT_NE(app.settings.GetInt("logged_in", 0), 1);
            EXPECT_EQ(view.ui().UserName->text(), "");
            EXPECT_TRUE(view.Rows(kFavoritesPath).empty());
            EXPECT_TRUE(view.Rows(kOrdersPath).empty());
            EXPECT_FALSE(view.ui().ProfileMainPage->activeSelf());
        }
}

TEST_F(AccountScriptedTest, AFailedFavoriteActionKeepsTheStoreAndTryAgainSendsItOnceMore)
{
    app.settings.SetInt("logged_in", 1);
    app.settings.SetString("access_token", "A1");
    service.Answer("/api/watches/42/add-favorite", 503, R"({"error":true})");
    Watch watch;
    watch.id = 42;
    watch.image = service.server.Url("/p/42.png");
    view.favorites().AddToFavories(42, &watch, true);
    ASSERT_TRUE(WaitFor("/api/watches/42/add-favorite", 1));
    EXPECT_EQ(service.Requests("/api/watches/42/add-favorite").front().method, "POST");
    EXPECT_EQ(service.Requests("/api/watches/42/add-favorite").front().body, "");
    EXPECT_EQ(service.Requests("/api/watches/42/add-favorite").front().authorization, "Bearer A1");
    ASSERT_TRUE(view.PopUpShown());
    EXPECT_EQ(view.PopUpText(), "Please check your internet connection and retry!");
    EXPECT_EQ(view.PopUpCaption(), "Try again");
    EXPECT_FALSE(view.warning().PopUpCloseButton->activeSelf());
    EXPECT_TRUE(view.favorites().isFavoritWatch(42)); // no roll-back
    EXPECT_EQ(view.Rows(kFavoritesPath), std::vector<std::string>{"42"});

    service.Answer("/api/watches/42/add-favorite", 200, R"({"error":false,"message":"added"})");
    view.warning().PopUpButton->onClick.Invoke();
    ASSERT_TRUE(WaitFor("/api/watches/42/add-favorite", 2));
    EXPECT_FALSE(view.PopUpShown());
    EXPECT_EQ(service.Count("/api/watches/42/add-favorite"), 2u);
}

TEST_F(AccountScriptedTest, TheStoreKeepsItsSlotsAsTheAppHasAlwaysWrittenThem)
{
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
    ASSERT_TRUE(WaitFor("/api/watches/11/add-favorite", 1));
    EXPECT_EQ(service.Count("/api/watches/7/add-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/watches/9/add-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/watches/7/delete-favorite"), 1u);
    EXPECT_EQ(service.Count("/api/watches/5/delete-favorite"), 0u);

    store.DeleteAllFavorites();
    EXPECT_TRUE(slots().empty());
    EXPECT_EQ(app.settings.GetInt("favoriteWatchesCount", -1), 0);
}

TEST_F(AccountScriptedTest, AFavoriteTurnedOnWhileLoggedOutAsksToLogInAndSendsNothing)
{
    // A row in the profile's list, as a favorites answer left it before a log-out elsewhere.
    Watch watch;
    watch.id = 31;
    watch.name = "Watch 31";
    watch.image = service.server.Url("/p/31.png");
    view.favorites().AddFavoritesToProfile(watch);
    app.Steps(2);
    Toggle* toggle = app.Find(kFavoritesPath + "/31").GetComponentInChildren<Toggle>(IncludeInactive::Yes);
    ASSERT_FALSE(toggle->isOn());

    toggle->SetIsOn(true);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_FALSE(view.favorites().isFavoritWatch(31));
    ASSERT_TRUE(view.PopUpShown());
    EXPECT_EQ(view.PopUpText(), "Please Log-in or Sign-up, to add watches to favorites");
    EXPECT_EQ(view.PopUpCaption(), "Log-In");
    EXPECT_TRUE(view.warning().PopUpCloseButton->activeSelf());
    EXPECT_EQ(view.warning().PopUpImage->texture, view.favorites().logInTexture);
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
    ASSERT_TRUE(app.StepUntil([&] { return view.ui().ProfileMainPage->activeSelf() && view.Rows(kFavoritesPath).size() == 1; }));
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
