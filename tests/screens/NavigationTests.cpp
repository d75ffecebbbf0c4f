// Getting around the shop as a shopper does, in the real scene against the real reference
// service: the catalogue button after a watches list was left open, the watch page's back
// control from each place that opens it, the help shown again from the settings, and pages that
// open at their top.

#include "tests/support/ReferenceAppTest.h"

#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiRect.h"
#include "screens/ScrollPageturner.h"
#include "screens/UiController.h"
#include "screens/WatchesPageInfo.h"
#include "service/PaginationController.h"

#include <gtest/gtest.h>

using namespace velmoro;

namespace {

const std::string kCanvas = "Canvas/";
const std::string kPage = "Canvas/UIBackground/CategoriesPage/";
const std::string kTabs = kPage + "TabsFrame/CategoryItemsContent/";
const std::string kList = kPage + "WatchesList/";
const std::string kRows = kList + "WatchesScroll/Viewport/WatchesListPage/";
const std::string kFeed = "Canvas/UIBackground/HomeObject/Feed/Viewport/HomeItemContent/";
const std::string kProfile = "Canvas/UIBackground/ProfilePgae/";
const std::string kFavorites = kProfile + "ProfileMainPage/FavoritesConentScroll/Viewport/Content/";
const std::string kOrders = kProfile + "ProfileMainPage/OrdersContentScroll/Viewport/Content/";
const std::string kWatchBack = "Canvas/WatchPage/BackButton";
const std::string kSkip = "Canvas/settingsPanel/helpSkipButton";
const std::string kPager = "Canvas/settingsPanel/helpPanel/Pages";

class NavigationTest : public test::ReferenceAppTest {
protected:
    // The position in the home feed of the first recommendation of `relationType`.
    int Recommendation(int relationType, std::string* name = nullptr)
    {
        const test::Json feed = Get("/api/recommendations")["recommendations"];
        for (std::size_t i = 0; i < feed.size(); ++i)
            if (feed[i]["relation_type"].get<int>() == relationType) {
                if (name)
                    *name = feed[i]["name"].get<std::string>();
                return static_cast<int>(i);
            }
        return -1;
    }

    // Waits for the watches list's first rows: the request has been answered and built.
    bool ListArrives()
    {
        return app.StepUntil([&] {
            return ui().WatchesListPage->childCount() > 0 && !ui().WatchesListPage->GetChild(0)->destroyRequested();
        });
    }

    WatchesPageInfo& watchPage() { return *WatchesPageInfo::Instance.get(); }
    bool Visible(const Ref<SceneObject>& object) { return object && object->activeInHierarchy(); }
    std::string SwitcherState()
    {
        auto* switcher = ui().CategoryWatchesListSwitcherAnimator.get();
        return switcher ? switcher->GetCurrentStateInfo(0).name() : std::string();
    }
    // Where the watches list sits: 0 over the tabs, the page's width when slid away.
    float ListOffset() { return app.Find(kList).GetComponent<UiRect>()->anchoredPosition.x; }
    // How far a vertical scroll view's content is scrolled down from its top.
    float ScrolledDown(const std::string& scrollPath)
    {
        ScrollView* scroll = app.Find(scrollPath).GetComponent<ScrollView>();
        return scroll->content->anchoredPosition.y;
    }

    // A watches list left open behind another page must not break the catalogue button: it shows
    // the catalogue on its tabs, and the lists and tabs keep working afterwards.
    void CatalogueButtonShowsTheTabs()
    {
        ASSERT_FALSE(Visible(ui().CategoriesPage));
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
        app.Steps(30);
        EXPECT_TRUE(Visible(ui().CategoriesPage));
        EXPECT_FALSE(Visible(ui().HomeObject));
        EXPECT_EQ(ListOffset(), theme::kFrameSize.x); // the tabs show, the list is slid away
        EXPECT_FALSE(ui().isWatchesListOpened);
        EXPECT_FALSE(PaginationController::Instance->isWatchesListOpened);
        // A second tap changes nothing.
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
        app.Steps(30);
        EXPECT_TRUE(Visible(ui().CategoriesPage));
        EXPECT_EQ(ListOffset(), theme::kFrameSize.x);

        // A brand recommendation shows its own list, not the tabs, and the catalogue button
        // takes it back to them.
        std::string brandName;
        const int brand = Recommendation(3, &brandName);
        ASSERT_GE(brand, 0);
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/HomeButton"));
        ASSERT_TRUE(app.Tap(kFeed + std::to_string(brand)));
        app.Steps(30);
        EXPECT_EQ(ListOffset(), 0.0f);
        EXPECT_EQ(SwitcherState(), "FromCategoryToWatcheslist");
        EXPECT_EQ(ui().WatchesListNameText->text(), brandName);
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
        app.Steps(30);
        EXPECT_EQ(ListOffset(), theme::kFrameSize.x);
        EXPECT_FALSE(PaginationController::Instance->isWatchesListOpened);

        // And the brands tab still pages on at its end.
        ASSERT_TRUE(app.Tap(kPage + "CategoryContent/Brands"));
        app.Steps(30);
        ASSERT_TRUE(app.Drag(kTabs + "BrandsScroll", 0, 1500));
        EXPECT_TRUE(app.StepUntil([&] {
            return ui().BrandPageContent->childCount() == 12 && !PaginationController::Instance->isPaginationWait;
        }));
    }

    // The first page's picture in view, with its own sentence and dot, whatever page the help
    // was left on.
    void ExpectTheHelpOnItsFirstPage()
    {
        const std::string help = "Canvas/settingsPanel/helpPanel/";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(app.Find(help + "HelpTexts/Text" + std::to_string(i)).activeSelf(), i == 0) << "text " << i;
        EXPECT_EQ(app.Find(kPager).GetComponent<ScrollPageturner>()->dote->parent()->name(), "Dot0");
        EXPECT_NEAR(app.Find(kPager).GetComponent<ScrollView>()->horizontalNormalizedPosition(), 0.0f, 0.01f);
    }

    // Shows the help from the settings page and skips it: the help closes, the menu comes back
    // and takes taps, and the help started on its first page.
    void ShowTheHelpAgainAndSkip()
    {
        ScrollPageturner* pager = app.Find(kPager).GetComponent<ScrollPageturner>();
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/SettingsButton"));
        ASSERT_TRUE(app.Tap("Canvas/UIBackground/SettingsPage/List/ShowHelp"));
        app.Steps(2);
        ASSERT_TRUE(Visible(ui().settingsPanel));
        EXPECT_EQ(pager->page(), 0);
        ExpectTheHelpOnItsFirstPage();
        ASSERT_TRUE(app.Tap(kSkip));
        EXPECT_FALSE(Visible(ui().settingsPanel));
        EXPECT_TRUE(Visible(ui().bottomPanel));
        EXPECT_TRUE(Visible(ui().SettingsPage));
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/HomeButton"));
        EXPECT_TRUE(Visible(ui().HomeObject));
    }
};

TEST_F(NavigationTest, TheCatalogueButtonShowsTheTabsAfterAListWasLeftForAnotherPage)
{
    Launch();
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    ASSERT_TRUE(app.Tap(kPage + "CategoryContent/Categories"));
    app.Steps(30);
    ASSERT_TRUE(app.Tap(kTabs + "CategoriesScroll/Viewport/CategoriesPageContent/0"));
    ASSERT_TRUE(ListArrives());
    app.Steps(30);
    ASSERT_EQ(ListOffset(), 0.0f);
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/HomeButton"));
    CatalogueButtonShowsTheTabs();
}

TEST_F(NavigationTest, TheCatalogueButtonShowsTheTabsAfterAHomeRecommendationsListWentBack)
{
    Launch();
    const int category = Recommendation(2);
    ASSERT_GE(category, 0);
    ASSERT_TRUE(app.Tap(kFeed + std::to_string(category)));
    ASSERT_TRUE(ListArrives());
    app.Steps(30);
    ASSERT_TRUE(app.Tap(kList + "TitleBar/WatchesListBackButton"));
    ASSERT_TRUE(Visible(ui().HomeObject));
    CatalogueButtonShowsTheTabs();
}

// The watches list's back control closes the list and never opens it: a second back that
// reaches the button while the list slides away (a quick tap, pressed and released within one
// frame, where the button is now) leaves it closed, and a tile tapped as soon as it shows from
// under the sliding list opens that tile's list.
TEST_F(NavigationTest, TheWatchesListsBackControlOnlyEverClosesTheList)
{
    const std::string back = kList + "TitleBar/WatchesListBackButton";
    const std::string categories = kTabs + "CategoriesScroll/Viewport/CategoriesPageContent/";
    auto quickTap = [&](const std::string& path) {
        auto rect = app.ui->ScreenRect(app.Find(path));
        ASSERT_TRUE(rect);
        const Vector2 at{rect->x + rect->width / 2, rect->y + rect->height / 2};
        app.feeder.frames.push_back(
            {test::MakeTouch(at, {}, TouchPhase::Began), test::MakeTouch(at, {}, TouchPhase::Ended)});
        app.Steps(1);
    };
    auto closed = [&] {
        EXPECT_EQ(ListOffset(), 430.0f);
        EXPECT_FALSE(ui().isWatchesListOpened);
        EXPECT_FALSE(PaginationController::Instance->isWatchesListOpened);
    };
    Launch();
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    ASSERT_TRUE(app.Tap(kPage + "CategoryContent/Categories"));
    app.Steps(30);
    for (int later : {1, 2, 3}) {
        SCOPED_TRACE(later);
        ASSERT_TRUE(app.Tap(categories + "0"));
        ASSERT_TRUE(ListArrives());
        app.Steps(30);
        ASSERT_EQ(ListOffset(), 0.0f);
        ASSERT_TRUE(app.Tap(back));
        for (int i = 0; i < later; ++i)
            quickTap(back);
        app.Steps(30);
        closed();
    }

    // Back, and the left column's next tile as soon as the list has slid off it.
    const std::string third = Get("/api/categories")["categories"][2]["name"].get<std::string>();
    ASSERT_TRUE(app.Tap(categories + "0"));
    ASSERT_TRUE(ListArrives());
    app.Steps(30);
    ASSERT_TRUE(app.Tap(back));
    const float tileRight = [&] {
        auto rect = app.ui->ScreenRect(app.Find(categories + "2"));
        return rect ? rect->x + rect->width : 0.0f;
    }();
    ASSERT_TRUE(app.StepUntil([&] { return ListOffset() > tileRight; }));
    ASSERT_LT(ListOffset(), 430.0f);
    ASSERT_TRUE(app.Tap(categories + "2"));
    app.Steps(30);
    EXPECT_EQ(ListOffset(), 0.0f);
    EXPECT_TRUE(ui().isWatchesListOpened);
    EXPECT_TRUE(PaginationController::Instance->isWatchesListOpened);
    EXPECT_EQ(ui().WatchesListNameText->text(), third);
    ASSERT_TRUE(app.Tap(back));
    app.Steps(30);
    closed();
}

// The back control of the watch page runs the action of the place that opened it, so the
// shopper lands where they came from.
TEST_F(NavigationTest, TheWatchPageGoesBackToWhereItWasOpened)
{
    Launch();
    // From the profile's favorites: the profile page comes back.
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/ProfileButton"));
    ui().l_email->SetText("demo@velmoro.example");
    ui().l_password->SetText(test::CatalogueServer::kDemoPassword);
    ASSERT_TRUE(app.Tap(kProfile + "SignInPage/LogInButton"));
    // All three account answers are in: the demo user's four favorites and three orders.
    auto liveRows = [&](const std::string& path) {
        SceneObject& list = app.Find(path);
        std::size_t live = 0;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            if (!list.GetChild(i)->destroyRequested())
                ++live;
        return live;
    };
    ASSERT_TRUE(app.StepUntil(
        [&] { return Visible(ui().ProfileMainPage) && liveRows(kFavorites) == 4 && liveRows(kOrders) == 3; }));
    app.Steps(3);
    ASSERT_TRUE(app.Tap(kFavorites + "7"));
    ASSERT_TRUE(Visible(watchPage().WatchPage));
    EXPECT_FALSE(Visible(ui().ProfilePgae));
    ASSERT_TRUE(app.Tap(kWatchBack));
    app.Steps(2);
    EXPECT_FALSE(Visible(watchPage().WatchPage));
    EXPECT_TRUE(Visible(ui().ProfilePgae));
    EXPECT_TRUE(Visible(ui().ProfileMainPage));
    EXPECT_TRUE(Visible(ui().bottomPanel));

    // From a watches list: the catalogue page with the list.
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    ASSERT_TRUE(app.Tap(kTabs + "BrandsScroll/Viewport/BrandPageContent/0"));
    ASSERT_TRUE(ListArrives());
    app.Steps(30);
    ASSERT_TRUE(app.Tap(kRows + "0/PictureButton"));
    ASSERT_TRUE(Visible(watchPage().WatchPage));
    ASSERT_TRUE(app.Tap(kWatchBack));
    app.Steps(2);
    EXPECT_FALSE(Visible(watchPage().WatchPage));
    EXPECT_TRUE(Visible(ui().CategoriesPage));
    EXPECT_EQ(ListOffset(), 0.0f);

    // From a link: no back action, the page only closes.
    app.links.Activate("velmoro://watch/4");
    ASSERT_TRUE(app.StepUntil([&] { return Visible(watchPage().WatchPage); }));
    ASSERT_TRUE(app.Tap(kWatchBack));
    app.Steps(2);
    EXPECT_FALSE(Visible(watchPage().WatchPage));
    EXPECT_TRUE(Visible(ui().CategoriesPage));
}

// Skip closes the help whether it shows on the first run or again from the settings, and the
// bottom menu comes back; the help shown again starts on its first page.
TEST_F(NavigationTest, SkipClosesTheHelpOnTheFirstRunAndEachTimeItIsShownAgain)
{
    app.settings.DeleteKey("WatchedHelpScreen");
    Launch();
    ASSERT_TRUE(Visible(ui().settingsPanel));
    EXPECT_FALSE(Visible(ui().bottomPanel));
    // Swiped on to the last page before skipping.
    for (int page = 1; page <= 2; ++page) {
        ASSERT_TRUE(app.Drag(kPager, -300, 0));
        app.Steps(30);
        ASSERT_EQ(app.Find(kPager).GetComponent<ScrollPageturner>()->page(), page);
    }
    ASSERT_TRUE(app.Find("Canvas/settingsPanel/helpPanel/HelpTexts/Text2").activeSelf());
    ASSERT_TRUE(app.Tap(kSkip));
    EXPECT_FALSE(Visible(ui().settingsPanel));
    EXPECT_TRUE(Visible(ui().bottomPanel));
    EXPECT_EQ(app.settings.GetInt("WatchedHelpScreen", 0), 1);
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        ShowTheHelpAgainAndSkip();
    }
}

TEST_F(NavigationTest, SkipClosesTheHelpShownAgainAfterALaterStart)
{
    Launch(); // the help was seen on an earlier run
    ASSERT_FALSE(Visible(ui().settingsPanel));
    ShowTheHelpAgainAndSkip();
}

// A watch page and a watches list open at their top, wherever the previous one was scrolled.
TEST_F(NavigationTest, PagesOpenAtTheirTop)
{
    const std::string details = "Canvas/WatchPage/Details";
    const std::string rows = kList + "WatchesScroll";
    Launch();
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    ASSERT_TRUE(app.Tap(kTabs + "BrandsScroll/Viewport/BrandPageContent/0"));
    ASSERT_TRUE(ListArrives());
    app.Steps(30);

    ASSERT_TRUE(app.Tap(kRows + "0/PictureButton"));
    app.Steps(2);
    ASSERT_TRUE(app.Drag(details, 0, 600));
    app.Steps(60);
    ASSERT_GT(ScrolledDown(details), 20.0f) << "the first watch's details should scroll";
    ASSERT_TRUE(app.Tap(kWatchBack));
    ASSERT_TRUE(app.Tap(kRows + "1/PictureButton"));
    app.Steps(2);
    EXPECT_NEAR(ScrolledDown(details), 0.0f, 0.5f);
    ASSERT_TRUE(app.Tap(kWatchBack));

    ASSERT_TRUE(app.Drag(rows, 0, 300));
    app.Steps(60);
    ASSERT_GT(ScrolledDown(rows), 20.0f);
    ASSERT_TRUE(app.Tap(kList + "TitleBar/WatchesListBackButton"));
    app.Steps(30);
    ASSERT_TRUE(app.Tap(kTabs + "BrandsScroll/Viewport/BrandPageContent/1"));
    app.Steps(2);
    EXPECT_NEAR(ScrolledDown(rows), 0.0f, 0.5f);
    ASSERT_TRUE(ListArrives());
    app.Steps(30);
    EXPECT_NEAR(ScrolledDown(rows), 0.0f, 0.5f);
}

} // namespace
