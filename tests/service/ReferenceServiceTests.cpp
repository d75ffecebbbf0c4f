// The real scene against the real reference service (velmoro-catalogue on a free loopback port,
// with its demo catalogue in a temporary folder): the start-up feed, the tabs and their paging,
// a watches list, a watch page, and deep links at launch and while running.

#include "tests/support/ReferenceAppTest.h"

#include "platform/SceneObject.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"
#include "screens/WatchesPageInfo.h"
#include "service/PaginationController.h"
#include "viewer/ARcontroller.h"
#include "viewer/ObjectRotationController.h"

#include <gtest/gtest.h>

using namespace velmoro;

namespace {

// Runs the app's scene against a live service and checks what labels, child counts and controller
// fields hold afterwards. Expected names, prices and ids are fetched by the test itself with Get
// from that same service and compared with the scene. Taps, drags and links go in through app;
// results that hang on an answer are awaited with StepUntil, while slides get a fixed number of
// frames. The controllers read here belong to the running scene, so Launch comes before any use of
// them. Get needs only the service and may come before Launch.
constexpr const char* kTabs = "Canvas/UIBackground/CategoriesPage/TabsFrame/CategoryItemsContent/";
constexpr const char* kWatches = "Canvas/UIBackground/CategoriesPage/WatchesList/";

// Adds path and page helpers to the base fixture, which brings app, ui(), Launch() and Get().
class ReferenceServiceTest : public test::ReferenceAppTest {
protected:
    // The catalogue opens on the brands; the categories tab slides in.
    void OpenCategoriesTab()
    {
        // A failed ASSERT in this helper returns from the helper alone, and the calling test
        // carries on. The macro also needs a function returning void.
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
        ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Categories"));
        ASSERT_EQ(ui().currentCategoryState, CategoryState::Categories);
        // Thirty frames are half a second of the fixed clock, time for the tab to come to rest
        // before a tile on it is tapped.
        app.Steps(30);
    }

    // Dereferences the instance without a null check, so call it once the scene is running.
    RequestController& requests() { return *RequestController::instance.get(); }
    WatchesPageInfo& watchPage() { return *WatchesPageInfo::Instance.get(); }
    std::string Text(const std::string& path)
    {
        auto* label = app.Find(path).GetComponentInChildren<TextLabel>(IncludeInactive::Yes);
        return label ? label->text() : "<no label>";
    }
    bool Visible(const std::string& path)
    {
        SceneObject* object = app.engine.FindObject(path);
        return object && object->activeInHierarchy();
    }
    // Both halves are needed: the title alone could be set on a page that is closed, and the open
    // page alone could belong to another watch.
    bool WatchPageShows(const std::string& name)
    {
        return watchPage().WatchPage->activeSelf() && watchPage().WatchNameText->text() == name;
    }
};

// Compares the feed card by card with the service's JSON, then waits for pictures, since cards are
// built from the list answer and their pictures are separate downloads that come later.
TEST_F(ReferenceServiceTest, StartUpBuildsTheFeedAndTheFirstPageOfEachTab)
{
    Launch();
    const test::Json feed = Get("/api/recommendations")["recommendations"];
    ASSERT_EQ(feed.size(), 10u);
    for (std::size_t i = 0; i < feed.size(); ++i) {
        SCOPED_TRACE(i);
        SceneObject* item = ui().HomeItemContent->GetChild(i);
        EXPECT_EQ(item->name(), std::to_string(i));
        // Child 2 is the title shown on odd rows only, so reading it for each row needs the
        // inactive objects included.
        EXPECT_EQ(item->GetChild(2)->GetComponentInChildren<TextLabel>(IncludeInactive::Yes)->text(),
                  feed[i]["name"].get<std::string>());
    }
    // A first page is in and the id of the following one is kept. In these fields 0 stands for a
    // list with no further page, as the shops reach in the next test.
    EXPECT_EQ(requests().categoriesNextPageId, 2);
    EXPECT_EQ(requests().shopsNextPageId, 2);
    EXPECT_EQ(requests().brandsNextPageId, 2);
    EXPECT_EQ(Text(std::string(kTabs) + "CategoriesScroll/Viewport/CategoriesPageContent/0/Name"),
              Get("/api/categories")["categories"][0]["name"].get<std::string>());

    // Every picture of the feed arrives, and the titles sit on alternating sides.
    auto pictured = [&] {
        for (std::size_t i = 0; i < 10; ++i)
            if (!ui().HomeItemContent->GetChild(i)->GetChild(0)->GetComponent<RawImage>()->texture)
                return false;
        return true;
    };
    ASSERT_TRUE(app.StepUntil(pictured));
    // The tiles of the hidden catalogue page get their pictures too.
    auto tilesPictured = [&] {
        // Shop and brand tiles carry the RawImage on the tile itself, unlike a feed card, whose
        // picture is its child 0.
        for (SceneObject* content : {ui().ShopPageContent.get(), ui().BrandPageContent.get()})
            for (std::size_t i = 0; i < content->childCount(); ++i)
                if (!content->GetChild(i)->GetComponent<RawImage>()->texture)
                    return false;
        return true;
    };
    // The catalogue is still switched off here, so the wait below shows that its tiles load
    // without being on screen.
    EXPECT_FALSE(ui().CategoriesPage->activeSelf());
    ASSERT_TRUE(app.StepUntil(tilesPictured));
    app.Steps(3);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        SceneObject* item = ui().HomeItemContent->GetChild(i);
        EXPECT_EQ(item->GetChild(1)->activeSelf(), i % 2 == 0); // left title on even rows
        EXPECT_EQ(item->GetChild(2)->activeSelf(), i % 2 == 1);
    }
    EXPECT_FALSE(WarningController::Instance->PopUpObject->activeSelf());
}

// Follows the paging of two tabs: shops run out after their second page, brands go on to a third.
// The shops part leaves the wait mark set, which is the state the brands part has to cope with.
TEST_F(ReferenceServiceTest, TabsSlideAndEachListPagesOnAtItsEnd)
{
    Launch();
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    EXPECT_TRUE(ui().CategoriesPage->activeInHierarchy());
    EXPECT_FALSE(ui().HomeObject->activeSelf());

    // Shops hold 8 entries: the next page brings the last 2 and ends the paging of that list.
    ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Shops"));
    EXPECT_EQ(ui().currentCategoryState, CategoryState::Shops);
    app.Steps(30); // the slide
    // The distance is meant to overrun the list, so the scroll stops at the end, where paging is
    // asked for.
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "ShopsScroll", 0, 1500));
    // Placeholders are children too, so the count alone could be 8 before the answer came. The
    // page id turns 0 only with the answer that ends the list.
    ASSERT_TRUE(
        app.StepUntil([&] { return ui().ShopPageContent->childCount() == 8 && requests().shopsNextPageId == 0; }));
    app.Steps(3); // the placeholders go at the end of the frame
    EXPECT_EQ(ui().ShopPageContent->childCount(), 8u);
    // Eight entries less the last two leave six for page one, named 0 to 5. Child 7 is therefore
    // the second tile of page two and is named 1.
    EXPECT_EQ(ui().ShopPageContent->GetChild(7)->name(), "1"); // named by their place in their page

    // The list has no further page: another drag to its end loads nothing.
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "ShopsScroll", 0, 1500));
    app.Steps(20);
    EXPECT_EQ(ui().ShopPageContent->childCount(), 8u);
    // The drag raised the mark and no page came to lower it. The brands below must page all the
    // same.
    EXPECT_TRUE(PaginationController::Instance->isPaginationWait);

    // Another list dragged to its end pages at once: brands go from page 1 to page 2.
    ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Brands"));
    app.Steps(30);
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "BrandsScroll", 0, 1500));
    ASSERT_TRUE(app.StepUntil([&] { return requests().brandsNextPageId == 3; }));
    app.Steps(3);
    EXPECT_EQ(ui().BrandPageContent->childCount(), 12u);
}

TEST_F(ReferenceServiceTest, ACategoryOpensItsWatchesListWhichPagesOnAndGoesBack)
{
    Launch();
    const test::Json category = Get("/api/categories")["categories"][0];
    const int id = category["id"].get<int>();
    const test::Json first = Get("/api/watches?categories[]=" + std::to_string(id) + "&page=0&locale=en&");
    // With a single page, the drag further down would have nothing to load and the paging half of
    // the test would prove nothing.
    ASSERT_NE(first["next_page_id"].get<int>(), 0) << "the demo category should have a second page";

    OpenCategoriesTab();
    ASSERT_TRUE(app.Tap(std::string(kTabs) + "CategoriesScroll/Viewport/CategoriesPageContent/0"));
    ASSERT_TRUE(app.StepUntil([&] { return ui().WatchesListPage->childCount() == first["watches"].size(); }));
    EXPECT_TRUE(ui().isWatchesListOpened);
    EXPECT_EQ(ui().WatchesListNameText->text(), category["name"].get<std::string>());
    // The id and the type together tell which filter the list on screen was asked with, and the
    // next page has to repeat that filter.
    EXPECT_EQ(requests().relation_id, id);
    EXPECT_EQ(requests().WatchesPreviousSearchType, WatchesType::category);
    EXPECT_EQ(Text(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/0/Info/Name"),
              first["watches"][0]["name"].get<std::string>());
    EXPECT_EQ(Text(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/0/Info/Price"),
              first["watches"][0]["price"].get<std::string>());

    // Its end loads the next page of the same filter, appended after the first.
    app.Steps(30);
    // Taken before the drag, because the placeholder that the drag adds would be counted as a row.
    const std::size_t shown = ui().WatchesListPage->childCount();
    ASSERT_TRUE(app.Drag(std::string(kWatches) + "WatchesScroll", 0, 2500));
    const test::Json second = Get("/api/watches?categories[]=" + std::to_string(id) +
                                  "&page=" + std::to_string(first["next_page_id"].get<int>()) + "&locale=en&");
    ASSERT_TRUE(app.StepUntil([&] {
        return ui().WatchesListPage->childCount() == shown + second["watches"].size() &&
            !PaginationController::Instance->isPaginationWait; // its placeholder stays until it is built whole
    }));
    app.Steps(3);
    EXPECT_EQ(ui().WatchesListPage->childCount(), shown + second["watches"].size());
    // Child indexes start at 0, so index `shown` is the first row after those of page one. Its
    // child 1 is Info, and the child 0 of that is Name.
    EXPECT_EQ(ui().WatchesListPage->GetChild(shown)->GetChild(1)->GetChild(0)->GetComponent<TextLabel>()->text(),
              second["watches"][0]["name"].get<std::string>());

    ASSERT_TRUE(app.Tap(std::string(kWatches) + "TitleBar/WatchesListBackButton"));
    // The screen and the paging each keep a flag for the open list, and going back has to lower
    // both.
    EXPECT_FALSE(ui().isWatchesListOpened);
    EXPECT_FALSE(PaginationController::Instance->isWatchesListOpened);
}

TEST_F(ReferenceServiceTest, AShopOrABrandTileOpensTheWatchesListOfThatOne)
{
    struct Case {
        const char* tab;
        const char* tile;
        const char* list; // the service's list of that kind
        WatchesType type;
    };
    // Tile 1 is the second entry of its tab, matching index 1 of the service's list below.
    const Case cases[] = {
        {"Shops", "ShopsScroll/Viewport/ShopPageContent/1", "shops", WatchesType::shop},
        {"Brands", "BrandsScroll/Viewport/BrandPageContent/1", "brands", WatchesType::brand},
    };
    Launch();
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        const test::Json entry = Get(std::string("/api/") + c.list)[c.list][1];
        ASSERT_TRUE(app.Tap(std::string("Canvas/UIBackground/CategoriesPage/CategoryContent/") + c.tab));
        app.Steps(30); // the slide
        const test::Json watches = Get(std::string("/api/watches?") + c.list +
                                       "[]=" + std::to_string(entry["id"].get<int>()) + "&page=0&locale=en&");
        ASSERT_FALSE(watches["watches"].empty());
        ASSERT_TRUE(app.Tap(std::string(kTabs) + c.tile));
        // The two cases differ in type, so the value left by the shop case cannot satisfy the wait
        // of the brand case.
        ASSERT_TRUE(app.StepUntil([&] { return requests().WatchesPreviousSearchType == c.type; }));
        EXPECT_TRUE(ui().isWatchesListOpened);
        EXPECT_EQ(ui().WatchesListNameText->text(), entry["name"].get<std::string>());
        EXPECT_EQ(requests().relation_id, entry["id"].get<int>());
        app.Steps(30); // the slide: a back tapped while the list still moves may miss its button
        EXPECT_EQ(Text(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/0/Info/Name"),
                  watches["watches"][0]["name"].get<std::string>());
        ASSERT_TRUE(app.Tap(std::string(kWatches) + "TitleBar/WatchesListBackButton"));
        app.Steps(30);
    }
}

TEST_F(ReferenceServiceTest, AWatchPageShowsTheWatchBuysOutsideAndGoesBack)
{
    Launch();
    // The first row's watch as the service lists it: the rows take their page's records.
    const int category = Get("/api/categories")["categories"][0]["id"].get<int>();
    const test::Json watch =
        Get("/api/watches?categories[]=" + std::to_string(category) + "&page=0&locale=en&")["watches"][0];
    OpenCategoriesTab();
    ASSERT_TRUE(app.Tap(std::string(kTabs) + "CategoriesScroll/Viewport/CategoriesPageContent/0"));
    ASSERT_TRUE(app.StepUntil([&] { return requests().watches && ui().WatchesListPage->childCount() > 0; }));
    app.Steps(30);
    ASSERT_TRUE(app.Tap(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/0/PictureButton"));

    ASSERT_TRUE(WatchPageShows(watch["name"].get<std::string>()));
    EXPECT_EQ(watchPage().WatchPriceText->text(), watch["price"].get<std::string>());
    EXPECT_EQ(watchPage().WatchDetailsText->text(), watch["description"].get<std::string>());
    EXPECT_EQ(requests().ARWatch->id, watch["id"].get<int>());
    // One row per option after the heading and the rule, and the bottom menu is hidden.
    EXPECT_GE(watchPage().WatchInfoPanelItemsContainer->childCount(), 2 + watch["options"].size());
    EXPECT_FALSE(ui().bottomPanel->activeSelf());
    // The https buy link opens outside.
    ASSERT_TRUE(watchPage().WatchBuyButton->interactable());
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/Buttons/WatchBuyButton"));
    EXPECT_EQ(app.opener.opened, std::vector<std::string>{watch["buy_url"].get<std::string>()});

    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ASSERT_TRUE(app.StepUntil([&] { return !watchPage().WatchPage->activeInHierarchy(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(ui().CategoriesPage->activeInHierarchy());
    EXPECT_TRUE(ui().bottomPanel->activeSelf());
}

// Follows one model from download to removal. An interactable Try button is the sign that the
// model is in place, so the checks on the model come after that wait.
TEST_F(ReferenceServiceTest, AWatchPageDownloadsItsModelWhichSpinsAboutItsCentreAndTryBecomesUsable)
{
    Launch();
    const test::Json record = Get("/api/watches/7")["watch"];
    app.links.Activate("velmoro://watch/7");
    ASSERT_TRUE(app.StepUntil([&] { return WatchPageShows(record["name"].get<std::string>()); }));
    ARcontroller& ar = *ARcontroller::Instance.get();
    ASSERT_TRUE(app.StepUntil([&] { return watchPage().WatchTryButton->interactable(); }));
    SceneObject* model = ar.ARObject.get();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->name(), "Watch");
    EXPECT_EQ(model->parent(), ar.ARObjectParentIn3D.get());
    EXPECT_EQ(model->childCount(), 11u);
    EXPECT_FALSE(ui().DownloadProgressInWatchPage->activeSelf());

    // The centre is the middle of the watch without its shadow plane; the holder turns about
    // it clockwise seen from above, and the watch's own centre stays where it is.
    auto* rotation = ar.ARObjectParentIn3D->GetComponent<ObjectRotationController>();
    ASSERT_TRUE(rotation && rotation->canRotate);
    Bounds parts;
    // Starts at 1 because child 0 is the shadow plane, which would pull the middle of the bounds
    // away from the watch.
    for (std::size_t i = 1; i < model->childCount(); ++i)
        parts.Encapsulate(model->GetChild(i)->GetComponent<Renderer>()->bounds());
    const Vector3 centre = ObjectRotationController::rotateCenter;
    EXPECT_NEAR(glm::length(centre - parts.center()), 0.0f, 1e-4f);
    const float before = ar.ARObjectParentIn3D->transform().GetLocalEulerAngles().y;
    app.Steps(30); // half a second of the fixed clock
    float turned = before - ar.ARObjectParentIn3D->transform().GetLocalEulerAngles().y;
    // The angle may pass zero on the way: from 3 to 353 degrees gives 3 - 353 = -350, and adding
    // 360 gives the 10 degrees really turned. Ten degrees in half a second is 20 a second.
    if (turned < 0)
        turned += 360.0f;
    EXPECT_NEAR(turned, 10.0f, 0.05f);

    app.Steps(1);
    EXPECT_EQ(model->GetChild(0)->name(), "TransparentObject");
    EXPECT_FALSE(model->GetChild(0)->activeSelf()) << "the shadow catcher is for AR";
    // The shadow plane has just been seen switched off, so it is found only with the inactive
    // objects included.
    for (Renderer* renderer : model->GetComponentsInChildren<Renderer>(IncludeInactive::Yes)) {
        EXPECT_EQ(renderer->material()->renderQueue(), renderer->object().name() == "TransparentObject" ? 3000 : 3001);
        EXPECT_EQ(renderer->object().layer(), 10);
    }

    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    // Destroyed objects leave their parent at the end of a frame, so the holder is counted after
    // the frames have run.
    app.Steps(2);
    EXPECT_EQ(ar.ARObject.get(), nullptr);
    EXPECT_EQ(ar.ARObjectParentIn3D->childCount(), 0u);
}

// The address is set before Launch, so the app finds it while starting. Get works this early
// because the service runs apart from the app.
TEST_F(ReferenceServiceTest, ALaunchLinkOpensItsWatch)
{
    const test::Json watch = Get("/api/watches/4")["watch"];
    app.links.SetLaunchAddress("velmoro://watch/4");
    Launch();
    ASSERT_TRUE(app.StepUntil([&] { return WatchPageShows(watch["name"].get<std::string>()); }));
    EXPECT_EQ(watchPage().WatchPriceText->text(), watch["price"].get<std::string>());
}

// A link opens a page only if what follows "watch/" is a whole number in range. 99999999999 is
// above 2147483647, the largest 32-bit id, and "7?x=1" starts with a digit but does not end with
// one alone.
TEST_F(ReferenceServiceTest, LinksWhileRunningOpenTheirWatchAndOthersAreIgnored)
{
    Launch();
    const std::string name = Get("/api/watches/7")["watch"]["name"].get<std::string>();
    app.links.Activate("https://velmoro.example/share/watch/7");
    ASSERT_TRUE(app.StepUntil([&] { return WatchPageShows(name); }));
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ASSERT_TRUE(app.StepUntil([&] { return !watchPage().WatchPage->activeInHierarchy(); }, std::chrono::seconds(5)));

    // None of these names a watch id: no page opens and no pop-up either.
    for (const char* link : {"velmoro://watch/abc", "velmoro://watch/99999999999", "velmoro://watch/",
                             "velmoro://shop/7", "velmoro://watch/-7", "velmoro://watch/7?x=1"}) {
        SCOPED_TRACE(link);
        app.links.Activate(link);
        // No event marks an ignored link, so half a second is given for a page or a pop-up to show
        // up wrongly.
        app.Steps(30);
        EXPECT_FALSE(watchPage().WatchPage->activeInHierarchy());
        EXPECT_FALSE(WarningController::Instance->PopUpObject->activeSelf());
    }
}

} // namespace
