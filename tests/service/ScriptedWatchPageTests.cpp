// The watch page against a scripted server: the watch asked for by a card, a link or a row,
// answered slowly or failing, its preview's picture and its buy button.

#include "tests/service/ScriptedService.h"

using namespace velmoro;
using namespace velmoro::test;
using namespace std::chrono_literals;

namespace {

TEST_F(TwoListsTest, TheWatchPageShowsItsWatchsPictureInThePreviewAndNeverTheWatchBefores)
{
    Open(0);
    ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(100, 8) && app.http->inFlight() == 0; }));
    app.Steps(30);
    WatchesPageInfo& page = *WatchesPageInfo::Instance.get();
    auto OpenRow = [&](int row) {
        ASSERT_TRUE(app.Tap(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/" + std::to_string(row)));
        ASSERT_TRUE(page.WatchPage->activeSelf());
        EXPECT_EQ(page.WatchNameText->text(), "N" + std::to_string(100 + row));
    };
    auto LeaveWatch = [&] {
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        app.Steps(10);
    };
    // One picture object in the preview, whichever watches were opened before.
    auto Pictures = [&] {
        std::size_t count = 0;
        SceneObject& preview = *page.WatchPicture->object().parent();
        for (std::size_t i = 0; i < preview.childCount(); ++i)
            count +=
                preview.GetChild(i)->name() == "WatchPicture" && !preview.GetChild(i)->destroyRequested() ? 1u : 0u;
        return count;
    };

    // The first watch's picture is slow; the user goes back and opens the second meanwhile.
    service.Hold("/p/100.png");
    OpenRow(0);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/p/100.png") == 2; }));
    EXPECT_FALSE(page.WatchPicture->object().activeSelf()) << "the stage shows until the picture is in";
    LeaveWatch();
    OpenRow(1);
    ASSERT_TRUE(app.StepUntil([&] { return page.WatchPicture->object().activeInHierarchy(); }));
    const TexturePtr second = page.WatchPicture->texture;
    ASSERT_NE(second, nullptr);
    service.Release("/p/100.png");
    ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
    app.Steps(10);
    EXPECT_EQ(page.WatchPicture->texture, second) << "the late picture of the watch before goes nowhere";
    EXPECT_TRUE(page.WatchPicture->object().activeInHierarchy());
    EXPECT_EQ(Pictures(), 1u);
    LeaveWatch();

    // A picture that can never load leaves the stage in view, with no pop-up.
    {
        std::lock_guard lock(service.mutex);
        service.failing = {"/p/102.png"};
    }
    OpenRow(2);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/p/102.png") == 2 && app.http->inFlight() == 0; }));
    app.Steps(10);
    EXPECT_FALSE(page.WatchPicture->object().activeSelf());
    EXPECT_TRUE(app.Find("Canvas/WatchPage/Preview/Stage").activeInHierarchy());
    EXPECT_FALSE(PopUpShown());
    EXPECT_EQ(Pictures(), 1u);
}

TEST_F(ScriptedTest, OnlyAWebBuyAddressMakesTheBuyButtonUsable)
{
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] { return ui().HomeItemContent->childCount() == 2; }));
    WatchesPageInfo& page = *WatchesPageInfo::Instance.get();
    struct Case {
        std::string buy_url;
        bool usable;
    };
    const Case cases[] = {{"https://shop.example/w/1", true},
                          {"http://shop.example/w/1", true},
                          {"https://user@shop.example:8443/w/1", true},
                          {"https://[2001:db8::1]/w/1", true},
                          {"", false},
                          {"javascript:alert(1)", false},
                          {"ftp://shop.example/w/1", false},
                          {"https://", false},
                          {"file:///etc/passwd", false},
                          // Hosts the system's opener would refuse: a button that looks usable but opens nothing.
                          {"https://a@b@shop.example/w/1", false},
                          {"https://[::1:]/w/1", false},
                          {"http://shop::1]:8765/w/1", false},
                          {"https://shop.example{1}/w/1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buy_url);
        Watch watch;
        watch.id = 1;
        watch.name = "Aster One";
        watch.buy_url = c.buy_url;
        ui().ShowWatchPage(watch, nullptr);
        app.Steps(2);
        EXPECT_EQ(page.WatchBuyButton->interactable(), c.usable);
        bool notAvailable = false;
        for (std::size_t i = 0; i < page.WatchInfoPanelItemsContainer->childCount(); ++i)
            for (auto* label : page.WatchInfoPanelItemsContainer->GetChild(i)->GetComponentsInChildren<TextLabel>())
                notAvailable = notAvailable || label->text() == "not available";
        EXPECT_EQ(notAvailable, !c.usable);
        app.opener.opened.clear();
        if (c.usable) {
            ASSERT_TRUE(app.Tap("Canvas/WatchPage/Buttons/WatchBuyButton"));
            EXPECT_EQ(app.opener.opened, std::vector<std::string>{c.buy_url});
        }
    }
}

// A home card that leads to watch 57, and a brand whose watches list holds watches 100 to 107;
// watches 57 and 58 answer by id.
struct WatchAskTest : ScriptedTest {
    static constexpr const char* kCard = "Canvas/UIBackground/HomeObject/Feed/Viewport/HomeItemContent/0";

    void SetUp() override
    {
        service.Answer("/api/recommendations", R"({"recommendations":[
            {"name":"Aster 57","image":"$BASE/p/1.png","relation_id":57,"relation_type":1},
            {"name":"Divers","image":"$BASE/p/2.png","relation_id":4,"relation_type":3}],"next_page_id":0})");
        service.Answer("/api/watches/57", R"({"error":false,"watch":{"id":57,"name":"Aster 57","price":"57 EUR"}})");
        service.Answer("/api/watches/58", R"({"error":false,"watch":{"id":58,"name":"Aster 58","price":"58 EUR"}})");
        service.Answer("brands[]=1&page=0", Records("watches", 100, 8, 0));
        app.Load(service.server.Url(""));
        ASSERT_TRUE(app.StepUntil([&] {
            return ui().HomeItemContent->childCount() == 2 && ui().BrandPageContent->childCount() == 1 &&
                !CardLoader().activeSelf();
        }));
    }
    SceneObject& CardLoader() { return *app.Find(kCard).GetComponent<HomeItemController>()->loader; }
    WatchesPageInfo& page() { return *WatchesPageInfo::Instance.get(); }
    std::string Shown() { return page().WatchPage->activeSelf() ? page().WatchNameText->text() : "<none>"; }
};

// The shopper taps the card of watch 57, whose answer is slow, and opens another watch meanwhile:
// a link or a row of a list, answered before or after 57's, or 57's answer failing. The last
// watch asked for is the one on the page, and 57's request is cancelled.
TEST_F(WatchAskTest, ASlowWatchAskedForEarlierNeverReplacesTheWatchOpenedSince)
{
    enum class Second { Link, LinkHeld, ListRow };
    struct Case {
        const char* what;
        Second second;
        bool firstFails;
        std::string shown;
    };
    const Case cases[] = {
        {"a link answered while the card's watch is on its way", Second::Link, false, "Aster 58"},
        {"a link whose watch answers after the card's", Second::LinkHeld, false, "Aster 58"},
        {"a row of a watches list", Second::ListRow, false, "N100"},
        {"a link, and the card's watch fails meanwhile", Second::Link, true, "Aster 58"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(service.mutex);
            service.failing = c.firstFails ? std::set<std::string>{"/api/watches/57"} : std::set<std::string>{};
        }
        service.Hold("/api/watches/57");
        const std::size_t asked = service.Count("/api/watches/57");
        ASSERT_TRUE(app.Tap(kCard));
        ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/57") == asked + 1; }));
        EXPECT_TRUE(CardLoader().activeSelf()) << "the card shows that its watch is coming";
        EXPECT_EQ(Shown(), "<none>");

        switch (c.second) {
        case Second::Link: app.links.Activate("velmoro://watch/58"); break;
        case Second::LinkHeld: {
            service.Hold("/api/watches/58");
            const std::size_t linked = service.Count("/api/watches/58");
            app.links.Activate("velmoro://watch/58");
            ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/58") == linked + 1; }));
            // 57's answer comes first, and is dropped: it was asked for before 58.
            service.Release("/api/watches/57");
            app.Steps(20);
            EXPECT_EQ(Shown(), "") << "the page waits for the link's watch";
            service.Release("/api/watches/58");
            break;
        }
        case Second::ListRow:
            ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
            app.Steps(30);
            ASSERT_TRUE(app.Tap(std::string(kTabs) + "BrandsScroll/Viewport/BrandPageContent/0"));
            ASSERT_TRUE(app.StepUntil([&] { return ui().WatchesListPage->childCount() == 8; }));
            app.Steps(30);
            ASSERT_TRUE(app.Tap(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/0"));
            break;
        }
        ASSERT_TRUE(app.StepUntil([&] { return Shown() == c.shown; }));
        EXPECT_FALSE(CardLoader().activeSelf());
        // Nothing of 57's is on its way any more, though its answer is still held.
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
        service.Release("/api/watches/57");
        app.Steps(30);
        EXPECT_EQ(Shown(), c.shown) << "the page does not switch by itself";
        EXPECT_FALSE(PopUpShown());
        EXPECT_EQ(RequestController::instance->pendingRetryCount(), 0u);
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        app.Steps(2);
        if (c.second == Second::ListRow) {
            ASSERT_TRUE(app.Tap("Canvas/BottomMenu/HomeButton"));
            app.Steps(5);
        }
    }
}

// A link's watch has no item to show its loader: its page opens at once and waits for it, and
// back while it comes leaves the page and drops the watch.
TEST_F(WatchAskTest, ALinksPageOpensAtOnceAndBackWhileItsWatchComesDropsIt)
{
    service.Hold("/api/watches/58");
    app.links.Activate("velmoro://watch/58");
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/58") == 1; }));
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(page().WatchTryButton->interactable());
    EXPECT_FALSE(page().WatchBuyButton->interactable());
    EXPECT_TRUE(page().WatchPage->GetComponent<AnimationStateMachine>()->enabled()) << "the preview pulses";
    EXPECT_FALSE(ui().bottomPanel->activeSelf());
    app.Steps(2);
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    EXPECT_EQ(Shown(), "<none>");
    EXPECT_TRUE(ui().bottomPanel->activeSelf());
    ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
    service.Release("/api/watches/58");
    app.Steps(30);
    EXPECT_EQ(Shown(), "<none>");

    // A link to a watch the shop no longer has: the page it opened closes behind the message.
    app.links.Activate("velmoro://watch/59");
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
    EXPECT_EQ(PopUpText(), "This watch was removed.");
    EXPECT_EQ(Shown(), "<none>");
    EXPECT_TRUE(ui().bottomPanel->activeSelf());
}

// The same card tapped twice while its watch is on its way: the first request is cancelled for
// the second, which opens the page. A failed ask offers "Try again", and the card's loader goes.
TEST_F(WatchAskTest, TheCardTappedAgainWhileItsWatchComesAsksOnceMoreAndTryAgainOpensIt)
{
    service.Hold("/api/watches/57");
    ASSERT_TRUE(app.Tap(kCard));
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/57") == 1; }));
    ASSERT_TRUE(app.Tap(kCard));
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/watches/57") == 2; }));
    ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 1; }));
    EXPECT_TRUE(CardLoader().activeSelf());
    service.Release("/api/watches/57");
    ASSERT_TRUE(app.StepUntil([&] { return Shown() == "Aster 57"; }));
    EXPECT_FALSE(CardLoader().activeSelf());
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    app.Steps(2);

    service.failing = {"/api/watches/57"};
    service.failuresLeft = 1;
    ASSERT_TRUE(app.Tap(kCard));
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
    EXPECT_EQ(PopUpText(), kUnreachable);
    EXPECT_FALSE(CardLoader().activeSelf());
    EXPECT_EQ(Shown(), "<none>");
    ASSERT_TRUE(app.Tap(kPopUpButton));
    ASSERT_TRUE(app.StepUntil([&] { return Shown() == "Aster 57"; }));
    EXPECT_EQ(service.Count("/api/watches/57"), 4u);
    EXPECT_FALSE(CardLoader().activeSelf());
}

} // namespace
