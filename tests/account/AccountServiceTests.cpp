// The account side in the real scene against the real reference service (velmoro-catalogue on
// a free loopback port with its own data): sign-up, the demo user's log-in with its favorites
// and orders, a favorite taken off in the profile and gone on the service, log-out, and a
// session that outlives its access token.

#include "tests/support/AccountView.h"

#include "account/FavoritesRequestController.h"

#include "tests/support/CatalogueRequests.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmoro;
using namespace velmoro::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDemoEmail = "demo@velmoro.example";

struct AccountServiceTest : testing::Test {
    // Sessions last a minute here, so a slow machine never meets a lapsed token by chance; the
    // session test below moves the service's clock past one on purpose.
    test::CatalogueServer service{{"--access-ttl", "60"}};
    AppHarness app;
    AccountView view{app};

    void SetUp() override
    {
        ASSERT_TRUE(service.Start());
        app.Load(service.base_url());
        ASSERT_TRUE(app.StepUntil([&] { return view.ui().CategoriesPageContent->childCount() > 0; }));
        ASSERT_TRUE(view.OpenProfile());
    }

    // The favorites the service keeps for the logged-in user, by the stored token.
    std::vector<int> ServiceFavorites()
    {
        httplib::Client client = service.Client();
        test::Json body = test::ParseJson(
            test::GetWithToken(client, "/api/user/favorites", app.settings.GetString("access_token", "")));
        std::vector<int> ids;
        if (body.is_object() && body.contains("favorites"))
            for (const auto& watch : body["favorites"])
                ids.push_back(watch["id"].get<int>());
        return ids;
    }

    bool LogInAsDemo()
    {
        view.ui().l_email->SetText(kDemoEmail);
        view.ui().l_password->SetText(test::CatalogueServer::kDemoPassword);
        return app.Tap(kProfilePath + "/SignInPage/LogInButton") && app.StepUntil([&] {
            return view.ui().ProfileMainPage->activeSelf() && view.Rows(kOrdersPath).size() == 3;
        });
    }
};

TEST_F(AccountServiceTest, ANewUserSignsUpThroughTheFormAndATakenAddressIsRefused)
{
    ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/ToSignUp"));
    auto signUp = [&](const std::string& email) {
        view.ui().r_FullName->SetText("Grace Hopper");
        view.ui().r_email->SetText(email);
        view.ui().r_password->SetText("a long password");
        view.ui().r_cpassword->SetText("a long password");
        return app.Tap(kProfilePath + "/SignUpPage/SignUpButton");
    };
    ASSERT_TRUE(signUp("grace@example.org"));
    ASSERT_TRUE(app.StepUntil([&] { return view.ui().ProfileMainPage->activeSelf(); }));
    EXPECT_TRUE(UiController::isUserLoggedIn());
    EXPECT_EQ(view.ui().UserName->text(), "Grace Hopper");
    EXPECT_EQ(view.ui().UserEmail->text(), "grace@example.org");
    EXPECT_FALSE(view.ui().SignUpPage->activeSelf());
    EXPECT_EQ(view.ui().r_FullName->text(), "");
    EXPECT_NE(app.settings.GetString("access_token", ""), "");
    app.Steps(3);
    EXPECT_TRUE(view.Rows(kFavoritesPath).empty());
    EXPECT_TRUE(view.FavoritesPlaceholderShown());

    // Log out and sign up again with the same address: the service's message, the field red.
    view.profile().LogOut();
    app.Steps(1); // the log-in form is laid out
    ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/ToSignUp"));
    ASSERT_TRUE(signUp("Grace@Example.org"));
    ASSERT_TRUE(app.StepUntil([&] { return view.PopUpShown(); }));
    EXPECT_EQ(view.PopUpText(), "The email has already been taken.   ");
    EXPECT_TRUE(AccountView::IsRed(view.ui().r_email));
    EXPECT_FALSE(AccountView::IsRed(view.ui().r_FullName));
    EXPECT_FALSE(UiController::isUserLoggedIn());
}

TEST_F(AccountServiceTest, TheDemoUsersFavoritesMakeARoundTripThroughTheProfileAndLogOutKeepsThemOnTheService)
{
    ASSERT_TRUE(LogInAsDemo());
    ASSERT_TRUE(app.StepUntil([&] { return view.Rows(kFavoritesPath).size() == 4; }));
    std::vector<std::string> rows = view.Rows(kFavoritesPath);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"23", "42", "64", "7"}));
    EXPECT_EQ(view.ui().UserEmail->text(), kDemoEmail);
    EXPECT_TRUE(view.favorites().isFavoritWatch(23));

    // Off with watch 23 in the profile: a tap on its heart, once its picture is in.
    const std::string heart = kFavoritesPath + "/23/Content/Favorite";
    ASSERT_TRUE(app.StepUntil([&] { return app.Find(heart).activeInHierarchy(); }));
    ASSERT_TRUE(app.Find(kFavoritesPath + "/23").GetComponentInChildren<Toggle>()->isOn());
    ASSERT_TRUE(app.Tap(heart));
    app.Steps(2);
    EXPECT_FALSE(view.favorites().isFavoritWatch(23));
    EXPECT_EQ(view.Rows(kFavoritesPath).size(), 3u);
    // Taken by the service, and its answer seen by the app, or the log-out below would first
    // say that a change has not reached the account.
    ASSERT_TRUE(app.StepUntil(
        [&] {
            std::vector<int> ids = ServiceFavorites();
            return ids.size() == 3 && std::find(ids.begin(), ids.end(), 23) == ids.end() &&
                !FavoritesRequestController::Instance->UnsentChanges();
        },
        10s));

    // Log-out is local: the service keeps the user's three favorites for the next log-in.
    ASSERT_TRUE(app.Tap(kProfilePath + "/ProfileMainPage/LogOutButton"));
    app.Steps(2);
    EXPECT_TRUE(view.ui().SignInPage->activeSelf());
    EXPECT_TRUE(view.Rows(kFavoritesPath).empty());
    EXPECT_TRUE(view.favorites().GetAllFavoriteWatches().empty());
    ASSERT_TRUE(LogInAsDemo());
    ASSERT_TRUE(app.StepUntil([&] { return view.Rows(kFavoritesPath).size() == 3; }));
    app.Steps(5);
    EXPECT_EQ(view.Rows(kFavoritesPath).size(), 3u);
}

// Wrong passwords, tapped one after the other: once the service slows the guesser down (429),
// its message shows as a refusal's does, instead of nothing at all.
TEST_F(AccountServiceTest, AThrottledLogInShowsTheServicesMessage)
{
    const std::string throttled = "Too many failed log-ins. Please try again in ";
    std::string shown;
    // Past five free failures each attempt waits a doubling delay: one of these lands inside it.
    for (int attempt = 0; attempt < 12 && !shown.starts_with(throttled); ++attempt) {
        SCOPED_TRACE(attempt);
        view.ui().l_email->SetText(kDemoEmail);
        view.ui().l_password->SetText("not the password");
        ASSERT_TRUE(app.Tap(kProfilePath + "/SignInPage/LogInButton"));
        ASSERT_TRUE(app.StepUntil([&] { return view.PopUpShown(); }));
        shown = view.PopUpText();
        EXPECT_EQ(view.PopUpCaption(), "Ok");
        view.warning().ClosePopUp();
    }
    EXPECT_TRUE(shown.starts_with(throttled)) << shown;
    EXPECT_TRUE(shown.ends_with(" seconds.   ") || shown.ends_with(" second.   ")) << shown;
    EXPECT_FALSE(UiController::isUserLoggedIn());
}

// The service's clock moves on past an access token's minute between two requests.
struct ShortSessionTest : AccountServiceTest {
    ShortSessionTest() { service.UseTestClock(); }
};

TEST_F(ShortSessionTest, ASessionOutlivesItsAccessToken)
{
    ASSERT_TRUE(LogInAsDemo());
    const std::string first = app.settings.GetString("access_token", "");
    view.ui().UserName->SetText("");
    service.AdvanceClock(61s); // past the access token's minute
    view.profile().RequestUserData();
    ASSERT_TRUE(
        app.StepUntil([&] { return view.ui().UserName->text() == "Demo Shopper" || !UiController::isUserLoggedIn(); }));
    EXPECT_TRUE(UiController::isUserLoggedIn());
    EXPECT_NE(app.settings.GetString("access_token", ""), first);
    EXPECT_NE(app.settings.GetString("access_token", ""), "");
}

} // namespace
