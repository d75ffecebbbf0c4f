// Log-in, sign-up and log-out against a small scripted service on 127.0.0.1: what the forms
// send and how refusals show, the hand-over of an accepted log-in, log-out, and a log-in or
// sign-up that cannot reach the service or that it answers with an error status.

#include "tests/account/AccountScripted.h"

using namespace velmoro;
using namespace velmoro::test;

// The sign-up goes through the real form and back: the tap sends the typed texts, the scripted
// refusal comes in, and pop-up, field colours and stored settings are compared with it. A second
// sign-up then checks that old marks go before the new answer brings them back.
TEST_F(AccountScriptedTest, SignUpSendsTheFormAndARefusalShowsMessagesAndMarksExactlyTheNamedFields)
{
    // With a token already stored, the check below that the request has no authorization header
    // means something; with no token at all it would hold trivially. The same value later shows
    // that a refusal does not overwrite it.
    app.settings.SetString("access_token", "stored-token"); // never sent with the forms
    // Two of the four names in error_fields match no sent name: "Name" differs from "name" in case
    // and "password " has a trailing space. Matching is exact, so only email and c_password may
    // turn red.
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
    // The password "a&b=c" has to arrive as a%26b%3Dc; unescaped, it would be read as a password
    // "a" and a further field b. A space becomes %20, not a plus sign. The differing c_password is
    // sent as typed, so the form does not stop a mismatch itself but leaves the verdict to the
    // service.
    EXPECT_EQ(sent.body, "name=Ada%20L&email=ada%40example.org&password=a%26b%3Dc&c_password=different");
    EXPECT_FALSE(sent.hasAuthorization);
    // The form posts differ here from the account requests made with a token, which do ask for
    // application/json; the accepted log-in test checks that side.
    EXPECT_NE(sent.accept, "application/json");

    ASSERT_TRUE(view.PopUpShown());
    // Three spaces follow each message, the last one included: "m1" and "m2" give "m1   m2   ".
    // Expected texts in the other tests end in three spaces for the same reason.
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
    // The default "" differs from the stored value, so a removed key would fail here just as an
    // overwritten one would.
    EXPECT_EQ(app.settings.GetString("access_token", ""), "stored-token");
    EXPECT_EQ(view.ui().r_email->text(), "ada@example.org");

    // "Ok" closes the pop-up; signing up again first turns the red fields grey, then sends.
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    EXPECT_FALSE(view.PopUpShown());
    view.profile().SignUp();
    // No frame is stepped between SignUp() and these two checks, so the grey has to be set inside
    // the call itself, before the answer can arrive.
    EXPECT_EQ(AccountView::ColorOf(view.ui().r_email), ProfilController::NormalColor());
    EXPECT_EQ(AccountView::ColorOf(view.ui().r_cpassword), ProfilController::NormalColor());
    // Counts are running totals for a path, so the second sign-up is awaited with 2, not 1. The
    // scripted answer is still the same refusal, which is why the email field is red again
    // afterwards.
    ASSERT_TRUE(WaitFor("/api/register", 2));
    EXPECT_TRUE(AccountView::IsRed(view.ui().r_email));
}

// Both cases are refusals with status 200 and both open the pop-up. Only the list of messages
// differs, and with it whether the two log-in fields turn red; the answers name no fields, so both
// are marked together or not at all.
TEST_F(AccountScriptedTest, ALogInRefusalMarksBothFieldsOnlyWhenItCarriesMessages)
{
    struct Case {
        std::string body;
        std::string text;
        bool red;
    };
    // The order matters: the first case leaves both fields red, so the second passes only if they
    // have become grey again by the time its empty refusal is shown.
    const Case cases[] = {
        {R"({"error":true,"messages":["The password is wrong."]})", "The password is wrong.   ", true},
        {R"({"error":true,"messages":[]})", "", false},
    };
    // Runs on across the cases because the service counts all log-ins of the test: the first case
    // waits for 1, the second for 2.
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
        // A refused log-in keeps the typed address, while an accepted one empties the form.
        EXPECT_EQ(view.ui().l_email->text(), "ada@example.org");
        EXPECT_FALSE(app.settings.HasKey("access_token"));
        EXPECT_FALSE(UiController::isUserLoggedIn());
        // Closed in each round, so that PopUpShown() in the next one speaks of the new answer and
        // not of this one.
        view.warning().ClosePopUp();
    }
    // A grey field stays grey, a red one turns grey.
    view.profile().SetDefaultColorToLoginFields();
    EXPECT_EQ(AccountView::ColorOf(view.ui().l_email), ProfilController::NormalColor());
}

// One tap on the log-in button sets off a chain: the log-in answer gives the tokens, the profile,
// favorites and orders are requested with them, and their answers fill the page, the rows and the
// favorites store. The checks follow that chain, then ask for the favorites once more and search
// the log for personal data.
TEST_F(AccountScriptedTest, AnAcceptedLogInStartsTheSessionAndFillsTheProfile)
{
    // Watches 7 and 11 are marked as favorites and 9 is not, though all three are listed. This
    // tells apart what follows from being in the list (a row, an entry in the store) and what
    // follows from the mark (the heart, the add-favorite request).
    service.Answer("/api/user/favorites", 200,
                   "{\"favorites\":[" + WatchJson(7, true) + "," + WatchJson(9, false) + "," + WatchJson(11, true) +
                       "]}");
    service.Answer("/api/user/orders", 200, "{\"orders\":[" + WatchJson(15, false) + "," + WatchJson(23, true) + "]}");
    // Capturing starts before the log-in, so that the lines written while credentials and tokens
    // are handled are among those searched at the end.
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
        // The stored token A1 has to be in use already for the first request to each of the three
        // paths, which is why front() is looked at and not a later one.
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
    // Watch 9 is recorded although its mark is false: the store takes the ids of the list, not the
    // marks.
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
    // The toggle's own object is inactive on an order row, so a search without
    // IncludeInactive::Yes would not be expected to find it.
    Toggle* orderToggle = app.Find(kOrdersPath + "/23").GetComponentInChildren<Toggle>(IncludeInactive::Yes);
    EXPECT_FALSE(orderToggle->object().activeSelf());
    EXPECT_FALSE(orderToggle->IsInteractable());
    EXPECT_EQ(app.Find(kOrdersPath + "/15").GetComponentInChildren<TextLabel>(IncludeInactive::Yes)->text(),
              "Watch 15");

    // A second favorites answer adds no second row for any watch.
    view.profile().RequestUserFavorites();
    ASSERT_TRUE(WaitFor("/api/user/favorites", 2));
    EXPECT_EQ(view.Rows(kFavoritesPath), (std::vector<std::string>{"7", "9", "11"}));
    // By now the store holds 7, so its mark in the second answer sends no further add-favorite and
    // the count stays at 1.
    EXPECT_EQ(service.Count("/api/watches/7/add-favorite"), 1u);

    // The log holds neither the user's name nor e-mail, nor a password or token.
    for (const std::vector<std::string>* lines : {&log.info, &log.errors})
        for (const std::string& line : *lines)
            for (const char* personal : {"Ada Lovelace", "ada@example.org", "secret", "A1", "R1"})
                EXPECT_EQ(line.find(personal), std::string::npos) << line;
    // The log may give the size of the profile answer but not its content. The literal repeats the
    // scripted profile body only to have its length, 79 bytes; if the scripted body changes in
    // length, this one has to change with it.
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
    // Refused with a message, so that the log-in fields are red and still hold their texts when
    // the test moves on to the sign-up form.
    service.Answer("/api/login", 200, R"({"error":true,"messages":["These credentials do not match our records."]})");
    ASSERT_TRUE(view.OpenProfile());
    Fill(view.ui().l_email, "ada@example.org");
    Fill(view.ui().l_password, "wrong password");
    ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/LogInButton"));
    ASSERT_TRUE(WaitFor("/api/login", 1));
    // The starting condition for the colour check at the end: had the field never been red,
    // finding it grey after the log-out would prove nothing.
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
    // All six fields are checked, not just those of the form last used: the log-in fields were
    // left over from the refusal, the sign-up fields from the accepted sign-up.
    for (const Ref<InputField>& field : {view.ui().l_email, view.ui().l_password, view.ui().r_FullName,
                                         view.ui().r_email, view.ui().r_password, view.ui().r_cpassword}) {
        SCOPED_TRACE(field->object().name());
        EXPECT_EQ(field->text(), "");
        EXPECT_EQ(AccountView::ColorOf(field), ProfilController::NormalColor());
    }
}

// The session is ended twice. The first log-out has rows, names, tokens and favorites to remove;
// the second finds them gone already and has to leave exactly the same state.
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
    // Taken only after both add-favorite requests have arrived. One still on its way would raise
    // the total later and look like a request sent by the log-out.
    const std::size_t sentBefore = service.Total();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(view.OpenProfile());
        // The first round uses the button. After it the page that holds the button is hidden, so
        // the second round calls LogOut() directly.
        if (round == 0)
            ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/LogOutButton"));
        else
            view.profile().LogOut();
        app.Steps(2);
        EXPECT_FALSE(UiController::isUserLoggedIn());
        // The default of -1 tells a stored 0 from a missing key: a log-out writes the value, it
        // does not remove it.
        EXPECT_EQ(app.settings.GetInt("logged_in", -1), 0);
        ASSERT_TRUE(app.settings.HasKey("access_token"));
        ASSERT_TRUE(app.settings.HasKey("refresh_token"));
        // The tokens are emptied but their keys stay. With "x" as the default, a missing key would
        // read as "x" and fail, whereas an empty stored value reads as "".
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

// ---------------------------------------------------------------------------------------------
// A log-in or sign-up that does not reach the service, or that it answers with an error status

TEST_F(AccountScriptedTest, ALogInOrSignUpThatCannotReachTheServiceSaysSoInAToast)
{
    RequestController& requests = *RequestController::instance;
    const RefusedLoopbackPort refused;
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refused.port());
    struct Case {
        std::string what;
        // Points one request address at the refused port before start() sends to it. The port is
        // part of the text in unreachable, which both actions capture by reference, so it has to
        // outlive the loop.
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
        // Cleared for each case because the check below compares the whole list: exactly one
        // toast, with no leftover from the case before.
        toast.shown.clear();
        c.redirect();
        c.start();
        // These requests never get to the scripted service, so its counts cannot tell when they
        // are over; the client's own number of requests in flight can.
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
        app.Steps(2);
        EXPECT_EQ(toast.shown, std::vector<std::string>{"Could not reach the service. Please try again."});
        EXPECT_FALSE(view.PopUpShown());
        EXPECT_FALSE(UiController::isUserLoggedIn());
    }
}

// Two log-ins on their way at once, the first refused for too many attempts, the second
// accepted: in either order of their answers the user ends logged in. The refusal shows when it
// comes first; once the other is accepted it is old news and shows nothing.
TEST_F(AccountScriptedTest, ARefusalAnsweredAfterAnotherLogInWasAcceptedShowsNothing)
{
    const std::string throttled = "Too many failed log-ins. Please try again in 4 seconds.";
    // The password in the request decides the answer, so two log-ins to the same path can get
    // different ones at the same time. The message is captured by value because the handler is
    // kept in the fixture's service, which outlives this test body's local variables.
    service.computed["/api/login"] = [throttled](const httplib::Request& req) -> std::pair<int, std::string> {
        if (req.get_param_value("password") == "wrong")
            return {429, R"({"error":true,"message":")" + throttled + R"(","messages":[")" + throttled + R"("]})"};
        return {200, R"({"error":false,"access_token":"A1","refresh_token":"R1"})"};
    };
    // A gate is named by the path, a space and the encoded body. The path alone could not hold
    // back one of the two log-ins and let the other through.
    const std::string refused = "/api/login email=ada%40example.org&password=wrong";
    const std::string accepted = "/api/login email=ada%40example.org&password=right";
    for (const bool refusalFirst : {true, false}) {
        SCOPED_TRACE(refusalFirst ? "the refusal first" : "the acceptance first");
        service.gates.Hold(refused);
        service.gates.Hold(accepted);
        const std::size_t before = service.Count("/api/login");
        view.profile().LogInUser("ada@example.org", "wrong");
        view.profile().LogInUser("ada@example.org", "right");
        // Both requests have to be at the service before a gate opens; otherwise the first could
        // be answered before the second was on its way, and the order under test would not arise.
        ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/login") == before + 2; }));
        service.gates.Release(refusalFirst ? refused : accepted);
        // Waits for the visible effect of the first answer, the pop-up or the started session,
        // before the other is let go. This fixes the order in which the app handles the two.
        ASSERT_TRUE(app.StepUntil([&] { return refusalFirst ? view.PopUpShown() : UiController::isUserLoggedIn(); }));
        app.Steps(2);
        service.gates.Release(refusalFirst ? accepted : refused);
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0 && UiController::isUserLoggedIn(); }));
        app.Steps(3);
        EXPECT_EQ(app.settings.GetString("access_token", ""), "A1");
        // With the refusal first, its pop-up is still open after the acceptance. With the
        // acceptance first, the late refusal must not open one.
        EXPECT_EQ(view.PopUpShown(), refusalFirst);
        if (refusalFirst) {
            EXPECT_EQ(view.PopUpText(), throttled + "   ");
        }
        EXPECT_TRUE(toast.shown.empty());
        // The second round needs a closed pop-up and no session, as it waits for isUserLoggedIn()
        // to become true and expects no pop-up at the end.
        view.warning().ClosePopUp();
        view.profile().LogOut();
        app.Steps(2);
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
    // The cases cover a text in "message" alone, in "messages" alone and in both, where it is
    // shown once and not twice. Without a text the toast appears instead, also for a body that is
    // not JSON, even with status 200. The 500 that carries error false and tokens must not start a
    // session: the status outweighs the body.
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
        // Several cases share a path, so each waits for one request more than were counted before
        // it.
        const std::size_t before = service.Count(c.path);
        if (c.path == "/api/login") {
            view.ui().l_email->SetText("ada@example.org");
            view.ui().l_password->SetText("pw");
            view.profile().LogIn();
        } else {
            // The fields are filled again for each sign-up. The 422 case turns the email field
            // red, and the later 500 case expects it grey, so SignUp() has to clear old marks.
            view.ui().r_FullName->SetText("Ada");
            view.ui().r_email->SetText("ada@example.org");
            view.ui().r_password->SetText("pw");
            view.ui().r_cpassword->SetText("pw");
            view.profile().SignUp();
        }
        ASSERT_TRUE(WaitFor(c.path, before + 1));
        // An empty list is a check too: where the service's message opens the pop-up, no toast may
        // appear beside it.
        EXPECT_EQ(toast.shown, c.toasts);
        EXPECT_EQ(view.PopUpShown(), !c.popUp.empty());
        if (!c.popUp.empty()) {
            EXPECT_EQ(view.PopUpText(), c.popUp);
            EXPECT_EQ(view.PopUpCaption(), "Ok");
        }
        // This holds even for the 429 answer that carries messages, whereas a refusal with status
        // 200 and messages does mark the log-in fields.
        EXPECT_FALSE(AccountView::IsRed(view.ui().l_email)) << "an error status says nothing of the fields";
        const std::pair<const char*, Ref<InputField>> fields[] = {{"name", view.ui().r_FullName},
                                                                  {"email", view.ui().r_email},
                                                                  {"password", view.ui().r_password},
                                                                  {"c_password", view.ui().r_cpassword}};
        // Each field is paired with the name it is sent under, since error_fields uses those
        // names. Colours are compared only after a sign-up, because the email field may still be
        // red from the 422 case while the following log-in cases run.
        for (const auto& [name, field] : fields)
            if (c.path == "/api/register") {
                EXPECT_EQ(AccountView::IsRed(field),
                          std::find(c.redFields.begin(), c.redFields.end(), name) != c.redFields.end())
                    << name;
            }
        EXPECT_FALSE(UiController::isUserLoggedIn());
        // No case may store a token, not even the one whose error answer brings "T" and "R".
        EXPECT_FALSE(app.settings.HasKey("access_token"));
        EXPECT_EQ(c.path == "/api/login" ? view.ui().l_email->text() : view.ui().r_email->text(), "ada@example.org");
        view.warning().ClosePopUp();
    }
}
