// The account side in the real scene against a small scripted service on 127.0.0.1: what the
// forms send and how refusals show, the hand-over of an accepted log-in, the profile's lists,
// log-out, failures of every account request family, the favorites store and the session
// refresh on a lapsed token.

#include "tests/support/AccountView.h"
#include "tests/support/SmallPicture.h"
#include "tests/support/TestServers.h"

#include "account/FavoritesRequestController.h"
#include "platform/Toast.h"
#include "tests/support/FreeLoopbackPort.h"

#include "service/RequestController.h"
#include "service/RequestOrders.h"
#include "service/SlicedBuilding.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/StepUntil.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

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

// Paths whose answers are held back until the test lets them go, so that answers arrive in the
// order a test chooses: a path, or a path and the Authorization its request carries
// ("/api/user/favorites Bearer A1"). Every handler still waiting is let go before the server stops.
struct AnswerGates {
    std::mutex mutex;
    std::condition_variable opened;
    std::set<std::string> held;
    bool closing = false;

    void Hold(const std::string& path)
    {
        std::lock_guard lock(mutex);
        held.insert(path);
    }
    void Release(const std::string& path)
    {
        {
            std::lock_guard lock(mutex);
            held.erase(path);
        }
        opened.notify_all();
    }
    void ReleaseAll()
    {
        {
            std::lock_guard lock(mutex);
            held.clear();
            closing = true;
        }
        opened.notify_all();
    }
    void WaitOpen(const std::string& path)
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return closing || !held.contains(path); });
    }
};

// Answers every path with a fixed status and body, which tests change before they act. Watch
// pictures are small PNGs, the catalogue lists empty.
struct ScriptedAccountService {
    std::mutex mutex;
    std::vector<Seen> seen;
    std::map<std::string, std::pair<int, std::string>> answers;
    // Set: the path's answer is computed from the request instead.
    std::map<std::string, std::function<std::pair<int, std::string>(const httplib::Request&)>> computed;

    const std::string picture = SmallPicture();
    std::map<std::string, std::string> pictures; // by path, in place of `picture`; set before the app asks
    AnswerGates gates;
    // Last, so it stops (and its handlers end) before the state they read and write goes.
    HttpTestServer server;

    ScriptedAccountService()
    {
        for (const char* list : {"recommendations", "brands", "shops", "categories"})
            answers[std::string("/api/") + list] = {200, std::string(R"({"next_page_id":0,")") + list + R"(":[]})"};
        answers["/api/profile"] = {
            200, R"({"error":false,"user":{"id":5,"name":"Ada Lovelace","email":"ada@example.org"}})"};
        answers["/api/user/favorites"] = {200, R"({"error":false,"favorites":[]})"};
        answers["/api/user/orders"] = {200, R"({"error":false,"orders":[]})"};
        answers["/api/login"] = {
            200, R"({"error":false,"messages":[],"access_token":"A1","refresh_token":"R1","expires_in":3600})"};
        answers["/api/register"] = {
            200, R"({"error":false,"messages":[],"error_fields":[],"access_token":"A1","refresh_token":"R1"})"};
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path.starts_with("/p/")) {
                auto own = pictures.find(req.path);
                res.set_content(own != pictures.end() ? own->second : picture, "image/png");
                return;
            }
            std::pair<int, std::string> answer{404, R"({"error":true})"};
            {
                std::lock_guard lock(mutex);
                seen.push_back({req.method, req.path, req.has_header("Authorization"),
                                req.get_header_value("Authorization"), req.get_header_value("Accept"), req.body});
                if (auto it = computed.find(req.path); it != computed.end())
                    answer = it->second(req);
                else if (auto found = answers.find(req.path); found != answers.end())
                    answer = found->second;
                else if (req.path.starts_with("/api/watches/"))
                    answer = {200, R"({"error":false,"message":"ok"})"};
            }
            gates.WaitOpen(req.path);
            gates.WaitOpen(req.path + " " + req.get_header_value("Authorization"));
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
    // The paths asked for, in the order they came, of those that start with `prefix`.
    std::vector<std::string> Paths(const std::string& prefix)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const Seen& s : seen)
            if (s.path.starts_with(prefix))
                out.push_back(s.path);
        return out;
    }
    std::size_t Total()
    {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// The toasts the app showed, in order.
struct RecordingToast final : Toast {
    std::vector<std::string> shown;
    void ShowToast(std::string_view text) override { shown.emplace_back(text); }
};

// The state of a profile favorites row's toggle.
bool ProfileToggleOn(AppHarness& app, const std::string& id)
{
    return app.Find(kFavoritesPath + "/" + id).GetComponentInChildren<Toggle>(IncludeInactive::Yes)->isOn();
}

} // namespace

struct AccountScriptedTest : testing::Test {
    ScriptedAccountService service;
    RecordingToast toast; // before the app, so that it outlives the engine that shows it
    AppHarness app;
    AccountView view{app};

    void SetUp() override
    {
        app.engine.services().Set<Toast>(&toast);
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
        service.gates.ReleaseAll();
        service.server.Stop();
    }
    // Steps until the service has seen `count` requests to `path` and every answer is applied
    // (the profile's lists built whole).
    bool WaitFor(const std::string& path, std::size_t count)
    {
        const bool arrived = app.StepUntil([&] { return service.Count(path) >= count; }) &&
            app.StepUntil([&] { return app.http->inFlight() == 0 && !view.profile().ListsBuilding(); });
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
                   "{\"favorites\":[" + WatchJson(7, true) + "," + WatchJson(9, false) + "," + WatchJson(11, true) +
                       "]}");
    service.Answer("/api/user/orders", 200, "{\"orders\":[" + WatchJson(15, false) + "," + WatchJson(23, true) + "]}");
    test::CapturedLog log;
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
    EXPECT_EQ(app.Find(kOrdersPath + "/15").GetComponentInChildren<TextLabel>(IncludeInactive::Yes)->text(),
              "Watch 15");

    // A second favorites answer adds no second row for any watch.
    view.profile().RequestUserFavorites();
    ASSERT_TRUE(WaitFor("/api/user/favorites", 2));
    EXPECT_EQ(view.Rows(kFavoritesPath), (std::vector<std::string>{"7", "9", "11"}));
    EXPECT_EQ(service.Count("/api/watches/7/add-favorite"), 1u);

    // The log holds neither the user's name nor e-mail, nor a password or token.
    for (const std::vector<std::string>* lines : {&log.info, &log.errors})
        for (const std::string& line : *lines)
            for (const char* personal : {"Ada Lovelace", "ada@example.org", "secret", "A1", "R1"})
                EXPECT_EQ(line.find(personal), std::string::npos) << line;
    EXPECT_EQ(log.CountInfo(
                  "profile answer: " +
                  std::to_string(
                      std::string(R"({"error":false,"user":{"id":5,"name":"Ada Lovelace","email":"ada@example.org"}})")
                          .size()) +
                  " bytes"),
              1);
}

// A failed log-in, a sign-up and a log-out: both forms start over, nothing typed before left in
// them nor marked red.
TEST_F(AccountScriptedTest, ALogOutClearsBothFormsOfWhatWasTypedAndOfTheirRedMarks)
{
    service.Answer("/api/login", 200, R"({"error":true,"messages":["These credentials do not match our records."]})");
    ASSERT_TRUE(view.OpenProfile());
    Fill(view.ui().l_email, "ada@example.org");
    Fill(view.ui().l_password, "wrong password");
    ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/LogInButton"));
    ASSERT_TRUE(WaitFor("/api/login", 1));
    ASSERT_TRUE(AccountView::IsRed(view.ui().l_password));
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));

    ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/ToSignUp"));
    Fill(view.ui().r_FullName, "Ada Lovelace");
    Fill(view.ui().r_email, "ada@example.org");
    Fill(view.ui().r_password, "secret words");
    Fill(view.ui().r_cpassword, "secret words");
    ASSERT_TRUE(app.Tap(kProfilePath + "/SignUpPage/SignUpButton"));
    ASSERT_TRUE(WaitFor("/api/profile", 1));
    ASSERT_TRUE(view.ui().ProfileMainPage->activeSelf());

    ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/LogOutButton"));
    EXPECT_TRUE(view.ui().SignInPage->activeInHierarchy());
    for (const Ref<InputField>& field : {view.ui().l_email, view.ui().l_password, view.ui().r_FullName,
                                         view.ui().r_email, view.ui().r_password, view.ui().r_cpassword}) {
        SCOPED_TRACE(field->object().name());
        EXPECT_EQ(field->text(), "");
        EXPECT_EQ(AccountView::ColorOf(field), ProfilController::NormalColor());
    }
}

TEST_F(AccountScriptedTest, LogOutEndsTheSessionEmptiesTheProfileAndTheLocalStoreAndIsRepeatable)
{
    service.Answer("/api/user/favorites", 200,
                   "{\"favorites\":[" + WatchJson(7, true) + "," + WatchJson(9, true) + "]}");
    service.Answer("/api/user/orders", 200, "{\"orders\":[" + WatchJson(15, false) + "]}");
    view.profile().LogInUser("ada@example.org", "secret words");
    ASSERT_TRUE(WaitFor("/api/user/orders", 1));
    ASSERT_TRUE(
        app.StepUntil([&] { return view.Rows(kFavoritesPath).size() == 2 && view.Rows(kOrdersPath).size() == 1; }));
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

namespace {

// What a person sees of one profile row: shown on screen (its whole chain of parents active),
// its name and price, its picture and its heart.
struct RowLook {
    std::string name, price;
    bool rowShown = false, infoShown = false, heartShown = false, heartOn = false, pictureIn = false;
    bool operator==(const RowLook&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RowLook& row)
{
    return out << row.name << " / " << row.price << " row " << row.rowShown << " info " << row.infoShown << " heart "
               << row.heartShown << "/" << row.heartOn << " picture " << row.pictureIn;
}
RowLook LookOf(SceneObject& row)
{
    RowLook look;
    SceneObject& content = *row.GetChild(0);
    std::vector<TextLabel*> labels = content.GetChild(1)->GetComponentsInChildren<TextLabel>(IncludeInactive::Yes);
    look.name = labels.front()->text();
    look.price = labels.back()->text();
    look.rowShown = row.activeInHierarchy();
    look.infoShown = labels.front()->object().activeInHierarchy() && labels.back()->object().activeInHierarchy();
    look.heartShown = content.GetChild(2)->activeInHierarchy();
    look.heartOn = row.GetComponentInChildren<Toggle>(IncludeInactive::Yes)->isOn();
    const RawImage* picture = content.GetChild(0)->GetChild(0)->GetComponent<RawImage>();
    look.pictureIn = picture && picture->texture != nullptr && picture->object().activeInHierarchy();
    return look;
}
std::vector<RowLook> LooksOf(AppHarness& app, const std::string& path)
{
    std::vector<RowLook> rows;
    SceneObject& list = app.Find(path);
    for (std::size_t i = 0; i < list.childCount(); ++i)
        if (!list.GetChild(i)->destroyRequested())
            rows.push_back(LookOf(*list.GetChild(i)));
    return rows;
}

} // namespace

// The three answers of a log-in, in every order, each applied in a frame of its own or all let
// go together, with the person on the profile page or on the home page meanwhile: the profile
// page ends showing the same complete profile every time.
TEST_F(AccountScriptedTest, EveryOrderOfTheThreeAccountAnswersEndsWithTheSameCompleteProfile)
{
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
    auto allApplied = [&] {
        return std::all_of(paths.begin(), paths.end(), [&](const std::string& path) { return applied.at(path)(); });
    };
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
    const std::vector<RowLook> favorites = {{"Watch 7", "€ 70", true, true, true, true, true},
                                            {"Watch 9", "€ 90", true, true, true, false, true}};
    const std::vector<RowLook> orders = {{"Watch 15", "€ 150", true, true, false, false, true}};
    std::size_t logIns = 0;
    for (const bool onProfilePage : {true, false})
        for (const bool together : {false, true}) {
            std::vector<std::string> order = paths;
            std::sort(order.begin(), order.end());
            do {
                SCOPED_TRACE(order[0] + " " + order[1] + " " + order[2] +
                             (onProfilePage ? ", on the profile page" : ", on the home page") +
                             (together ? ", let go together" : ", one by one"));
                for (const std::string& path : paths)
                    service.gates.Hold(path);
                ASSERT_TRUE(
                    app.Tap(onProfilePage ? "Canvas/BottomMenu/ProfileButton" : "Canvas/BottomMenu/HomeButton"));
                const std::size_t sent = service.Count("/api/profile");
                view.profile().LogInUser("ada@example.org", "secret words");
                ++logIns;
                ASSERT_TRUE(app.StepUntil([&] {
                    return service.Count("/api/login") == logIns && service.Count("/api/profile") > sent &&
                        service.Count("/api/user/favorites") > sent && service.Count("/api/user/orders") > sent;
                }));
                for (const std::string& path : order) {
                    service.gates.Release(path);
                    if (together)
                        continue;
                    ASSERT_TRUE(app.StepUntil(applied.at(path))) << path;
                    app.Steps(2);
                }
                ASSERT_TRUE(app.StepUntil(allApplied));
                ASSERT_TRUE(app.StepUntil(picturesIn));
                ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
                app.Steps(3);
                if (!onProfilePage) {
                    ASSERT_TRUE(view.OpenProfile());
                }
                app.Steps(2);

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
    const Case cases[] = {
        {"favorites", 7, 300, 100}, {"favorites", 9, 60, 180}, {"favorites", 11, 40, 40},
        {"orders", 15, 400, 100},   {"orders", 17, 50, 200},
    };
    std::string favorites, orders;
    for (const Case& c : cases) {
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
    ASSERT_TRUE(app.StepUntil([&] {
        for (const Case& c : cases)
            if (!app.engine.FindObject(row(c)) ||
                !app.Find(row(c) + "/Content/PictureBox/Picture").GetComponent<RawImage>()->texture)
                return false;
        return app.http->inFlight() == 0;
    }));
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
            ASSERT_TRUE(box && picture && name);
            EXPECT_FLOAT_EQ(box->width, 80.0f);
            EXPECT_FLOAT_EQ(box->height, 80.0f);
            const float scale = 80.0f / static_cast<float>(std::max(c.width, c.height));
            EXPECT_NEAR(picture->width, static_cast<float>(c.width) * scale, 0.5f);
            EXPECT_NEAR(picture->height, static_cast<float>(c.height) * scale, 0.5f);
            EXPECT_NEAR(picture->x + picture->width / 2, box->x + box->width / 2, 0.5f) << "centred across";
            EXPECT_NEAR(picture->y + picture->height / 2, box->y + box->height / 2, 0.5f) << "centred down";
            EXPECT_LE(picture->x + picture->width, name->x) << "clear of the name";
        }
    }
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
    auto heart = [&](std::size_t at) {
        return list.GetChild(at)->GetComponentInChildren<Toggle>(IncludeInactive::Yes);
    };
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
            const std::size_t before = service.Count(c.path);
            c.start(view.profile());
            ASSERT_TRUE(WaitFor(c.path, before + 1));
            EXPECT_FALSE(view.PopUpShown());
            EXPECT_TRUE(toast.shown.empty());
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
    ASSERT_TRUE(WaitFor("/api/user/favorites", 1));
    const std::string busy = R"({"error":true,"message":"The service is busy. Please try again in a moment."})";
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
              std::vector<std::string>{"Could not reach the service. Your favorite is kept and sent later."});
    EXPECT_TRUE(heart(0)->isOn()) << "the heart stays as the user set it";
    EXPECT_TRUE(view.favorites().isFavoritWatch(31));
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
    ASSERT_TRUE(app.StepUntil(
        [&] { return FavoritesRequestController::Instance->PendingActions().empty() && app.http->inFlight() == 0; }));
    EXPECT_EQ(service.Paths("/api/watches/3"),
              (std::vector<std::string>{"/api/watches/31/add-favorite", "/api/watches/31/add-favorite",
                                        "/api/watches/32/add-favorite"}));
    EXPECT_EQ(toast.shown.size(), 1u);
    EXPECT_FALSE(view.PopUpShown());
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
              std::vector<std::string>{"Could not reach the service. Your favorite is kept and sent later."});
    EXPECT_FALSE(view.PopUpShown());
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

// ---------------------------------------------------------------------------------------------
// A log-in or sign-up that does not reach the service, or that it answers with an error status

TEST_F(AccountScriptedTest, ALogInOrSignUpThatCannotReachTheServiceSaysSoInAToast)
{
    RequestController& requests = *RequestController::instance;
    const RefusedLoopbackPort refused;
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refused.port());
    struct Case {
        std::string what;
        std::function<void()> redirect;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"log-in", [&] { requests.loginUrl = unreachable + "/api/login"; },
         [&] { view.profile().LogInUser("ada@example.org", "pw"); }},
        {"sign-up", [&] { requests.registrationUrl = unreachable + "/api/register"; },
         [&] { view.profile().RegisterUser("Ada", "ada@example.org", "pw", "pw"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toast.shown.clear();
        c.redirect();
        c.start();
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
        app.Steps(2);
        EXPECT_EQ(toast.shown, std::vector<std::string>{"Could not reach the service. Please try again."});
        EXPECT_FALSE(view.PopUpShown());
        EXPECT_FALSE(UiController::isUserLoggedIn());
    }
}

// An error status is never met by silence: the service's own message where the answer carries
// one (a throttled log-in, a service in maintenance), else the toast of a connection failure.
// Nothing of the session changes, and the form keeps what was typed.
TEST_F(AccountScriptedTest, AnErrorStatusShowsTheServicesMessageOrElseTheToast)
{
    const std::vector<std::string> unreached = {"Could not reach the service. Please try again."};
    struct Case {
        std::string path;
        int status;
        std::string body;
        std::string popUp; // empty: no pop-up
        std::vector<std::string> toasts;
        std::vector<std::string> redFields; // sign-up fields, by their sent names
    };
    const std::string throttled = "Too many failed log-ins. Please try again in 30 seconds.";
    const Case cases[] = {
        {"/api/login",
         429,
         R"({"error":true,"message":")" + throttled + R"(","messages":[")" + throttled + R"("]})",
         throttled + "   ",
         {},
         {}},
        {"/api/login",
         503,
         R"({"error":true,"message":"The service is busy. Please try again in a moment."})",
         "The service is busy. Please try again in a moment.   ",
         {},
         {}},
        {"/api/register",
         503,
         R"({"error":true,"message":"The service is busy. Please try again in a moment."})",
         "The service is busy. Please try again in a moment.   ",
         {},
         {}},
        {"/api/register",
         422,
         R"({"error":true,"messages":["The email has already been taken."],"error_fields":["email"]})",
         "The email has already been taken.   ",
         {},
         {"email"}},
        {"/api/login", 500, R"({"error":true})", "", unreached, {}},
        {"/api/login", 502, "<html><body>Bad gateway</body></html>", "", unreached, {}},
        {"/api/register", 500, R"({"error":false,"access_token":"T","refresh_token":"R"})", "", unreached, {}},
        {"/api/login", 200, "<html>maintenance</html>", "", unreached, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.status) + " " + c.body);
        service.Answer(c.path, c.status, c.body);
        toast.shown.clear();
        const std::size_t before = service.Count(c.path);
        if (c.path == "/api/login") {
            view.ui().l_email->SetText("ada@example.org");
            view.ui().l_password->SetText("pw");
            view.profile().LogIn();
        } else {
            view.ui().r_FullName->SetText("Ada");
            view.ui().r_email->SetText("ada@example.org");
            view.ui().r_password->SetText("pw");
            view.ui().r_cpassword->SetText("pw");
            view.profile().SignUp();
        }
        ASSERT_TRUE(WaitFor(c.path, before + 1));
        EXPECT_EQ(toast.shown, c.toasts);
        EXPECT_EQ(view.PopUpShown(), !c.popUp.empty());
        if (!c.popUp.empty()) {
            EXPECT_EQ(view.PopUpText(), c.popUp);
            EXPECT_EQ(view.PopUpCaption(), "Ok");
        }
        EXPECT_FALSE(AccountView::IsRed(view.ui().l_email)) << "an error status says nothing of the fields";
        const std::pair<const char*, Ref<InputField>> fields[] = {{"name", view.ui().r_FullName},
                                                                  {"email", view.ui().r_email},
                                                                  {"password", view.ui().r_password},
                                                                  {"c_password", view.ui().r_cpassword}};
        for (const auto& [name, field] : fields)
            if (c.path == "/api/register") {
                EXPECT_EQ(AccountView::IsRed(field),
                          std::find(c.redFields.begin(), c.redFields.end(), name) != c.redFields.end())
                    << name;
            }
        EXPECT_FALSE(UiController::isUserLoggedIn());
        EXPECT_FALSE(app.settings.HasKey("access_token"));
        EXPECT_EQ(c.path == "/api/login" ? view.ui().l_email->text() : view.ui().r_email->text(), "ada@example.org");
        view.warning().ClosePopUp();
    }
}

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
