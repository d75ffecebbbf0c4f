// The service client in the real scene against a small scripted server on 127.0.0.1: the
// start-up's addresses and headers, pictures, offline start and "Try again", HTTP errors, the
// retry pop-up's words, and the service's error form of a single watch.

#include "tests/service/ScriptedService.h"

using namespace velmoro;
using namespace velmoro::test;
using namespace std::chrono_literals;

namespace {

TEST_F(ScriptedTest, StartUpSendsEachRequestWithItsAddressAndHeaders)
{
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] {
        return ui().HomeItemContent->childCount() == 2 && ui().BrandPageContent->childCount() == 1 &&
            ui().ShopPageContent->childCount() == 1 && ui().CategoriesPageContent->childCount() == 1;
    }));
    struct Case {
        std::string target;
        bool headers;
    };
    const Case cases[] = {
        {"/api/recommendations", false}, {"/api/brands", false}, {"/api/shops", true}, {"/api/categories", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto seen = service.Find(c.target);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->hasAuthorization, c.headers);
        EXPECT_EQ(seen->authorization, c.headers ? "Bearer" : ""); // "Bearer " with no token; the server trims
        // Without the app's Accept header the HTTP library sends its own "*/*".
        EXPECT_EQ(seen->accept == "application/json", c.headers);
    }
    EXPECT_EQ(RequestController::instance->brandsNextPageId, 2);
    EXPECT_EQ(ui().HomeItemContent->GetChild(1)->name(), "1");
    // Nobody is logged in: the profile page shows its log-in form.
    EXPECT_TRUE(ui().SignInPage->activeSelf());
    EXPECT_FALSE(ui().ProfileMainPage->activeSelf());
}

TEST_F(ScriptedTest, ADownloadedPictureShowsAtFullStrengthWhereverItsLoadingPulseWas)
{
    // The placeholder pulses its opacity until the picture comes; the picture must not keep the
    // pulse's last value.
    app.Load(service.server.Url(""));
    auto pictures = [&] {
        std::vector<RawImage*> found;
        for (SceneObject* container : {ui().HomeItemContent.get(), ui().BrandPageContent.get(),
                                       ui().ShopPageContent.get(), ui().CategoriesPageContent.get()})
            for (RawImage* image : container->GetComponentsInChildren<RawImage>(IncludeInactive::Yes))
                if (image->texture && image->texture->width() == 4 && image->texture->height() == 3)
                    found.push_back(image);
        return found;
    };
    ASSERT_TRUE(app.StepUntil([&] { return pictures().size() == 5; })) << pictures().size() << " of 5 pictures";
    app.Steps(3);
    for (RawImage* picture : pictures())
        EXPECT_EQ(picture->color.a, 1.0f) << picture->object().Path();
}

TEST_F(ScriptedTest, ALargePictureIsDecodedAtAboutTheSizeItsItemShowsIt)
{
    // 1600 x 1200 pictures: the feed card crops its picture to the card, so it must still cover
    // the card twice over; the category tile is on a page not shown yet, so it gets at most twice
    // the screen.
    service.Answer("/api/recommendations", R"({"recommendations":[
        {"name":"Summer","image":"$BASE/p/large.png","relation_id":3,"relation_type":2}],"next_page_id":0})");
    service.Answer("/api/categories",
                   R"({"categories":[{"id":3,"name":"Dress","image":"$BASE/p/large.png"}],"next_page_id":0})");
    app.Load(service.server.Url(""));
    // The first item of a list (its placeholders have other names); its picture is its child 0.
    auto first = [](SceneObject* list) -> SceneObject* {
        for (std::size_t i = 0; i < list->childCount(); ++i)
            if (list->GetChild(i)->name() == "0")
                return list->GetChild(i);
        return nullptr;
    };
    auto textureOf = [](SceneObject* item) -> TexturePtr {
        RawImage* picture = item ? item->GetChild(0)->GetComponent<RawImage>() : nullptr;
        return picture ? picture->texture : nullptr;
    };
    auto card = [&] { return first(ui().HomeItemContent.get()); };
    auto tile = [&] { return first(ui().CategoriesPageContent.get()); };
    ASSERT_TRUE(app.StepUntil([&] { return textureOf(card()) && textureOf(tile()); }));

    const TexturePtr feed = textureOf(card());
    const auto frame = app.ui->ScreenRect(*card());
    ASSERT_TRUE(frame);
    EXPECT_EQ(feed->width() * 3, feed->height() * 4) << "in its own proportions";
    // Covering twice the card, to the pixel on the side that decides.
    const float wide = static_cast<float>(feed->width()) / (2 * frame->width);
    const float high = static_cast<float>(feed->height()) / (2 * frame->height);
    EXPECT_LT(feed->width(), 1600);
    EXPECT_NEAR(std::min(wide, high), 1.0f, 0.01f) << feed->width() << " x " << feed->height();

    const TexturePtr category = textureOf(tile());
    const Vector2 screen = app.ui->screenSize();
    EXPECT_LE(static_cast<float>(category->width()), 2 * screen.x);
    EXPECT_LE(static_cast<float>(category->height()), 2 * screen.y);
    EXPECT_EQ(category->width() * 3, category->height() * 4);
}

TEST_F(ScriptedTest, PicturesCarryTheTokenOnlyToTheServiceItself)
{
    app.settings.SetInt("logged_in", 1); // a logged-in user's token
    app.settings.SetString("access_token", "secret-token");
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/p/1.png").has_value(); }));
    EXPECT_EQ(service.Find("/p/1.png")->authorization, "Bearer secret-token");

    // The same server under another host name is another origin: no token goes there.
    service.ForgetRequests(); // pictures of the start-up may still be on their way
    RequestController::instance->ImageDownloader(
        ImageDownloaderProperties(service.server.Url("/p/9.png", "localhost"),
                                  ui().HomeItemContent->GetChild(0)->GetChild(0), true, {}, nullptr, nullptr));
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/p/9.png").has_value(); }));
    EXPECT_FALSE(service.Find("/p/9.png")->hasAuthorization);
    EXPECT_EQ(service.Find("/p/9.png")->accept, "application/json");

    // The service itself under another spelling of its address is the same origin: the token goes.
    std::string shortHex = service.server.Url("/p/10.png");
    shortHex.replace(shortHex.find("127.0.0.1"), 9, "0x7f.1");
    RequestController::instance->ImageDownloader(ImageDownloaderProperties(
        shortHex, ui().HomeItemContent->GetChild(0)->GetChild(0), true, {}, nullptr, nullptr));
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/p/10.png").has_value(); }));
    EXPECT_EQ(service.Find("/p/10.png")->authorization, "Bearer secret-token");
}

TEST_F(ScriptedTest, OfflineStartSendsNothingAndTryAgainRunsTheWholeStartUp)
{
    app.reachability.state = NetworkReachability::None;
    app.Load(service.server.Url(""));
    app.Steps(2);
    ASSERT_TRUE(PopUpShown());
    EXPECT_EQ(PopUpText(), "Please check your internet connection and retry!");
    EXPECT_EQ(PopUpCaption(), "Try again");
    EXPECT_TRUE(warning().PopUpImage->object().activeSelf());
    EXPECT_TRUE(warning().PopUpCloseButton->activeSelf()) << "a way out";
    app.Steps(10);
    // The picture is laid out at its size, not squeezed to nothing by the card's column.
    auto picture = app.ui->ScreenRect(warning().PopUpImage->object());
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->height, 64.0f);
    EXPECT_EQ(picture->width, picture->height);
    EXPECT_TRUE(service.Requests().empty());

    app.reachability.state = NetworkReachability::AnyNetwork;
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    EXPECT_FALSE(PopUpShown());
    ASSERT_TRUE(app.StepUntil([&] { return ui().HomeItemContent->childCount() == 2; }));
}

TEST_F(ScriptedTest, AFailedRequestOfEachFamilyOffersTryAgainThatRepeatsIt)
{
    struct Case {
        std::string path;
        std::function<std::size_t(UiController&)> built;
    };
    const Case cases[] = {
        {"/api/recommendations", [](UiController& ui) { return ui.HomeItemContent->childCount(); }},
        {"/api/brands", [](UiController& ui) { return ui.BrandPageContent->childCount(); }},
        {"/api/shops", [](UiController& ui) { return ui.ShopPageContent->childCount(); }},
        {"/api/categories", [](UiController& ui) { return ui.CategoriesPageContent->childCount(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScriptedService failing;
        failing.failing = {c.path};
        failing.failuresLeft = 1;
        test::AppHarness fresh;
        fresh.Load(failing.server.Url(""));
        UiController* screens = UiController::Instance.get();
        WarningController* pop = WarningController::Instance.get();
        ASSERT_TRUE(fresh.StepUntil([&] { return pop->PopUpObject->activeSelf(); }));
        EXPECT_EQ(pop->PopUpText->text(), "The shop cannot be reached right now. Please try again in a moment.");
        EXPECT_EQ(c.built(*screens), 0u);
        ASSERT_TRUE(fresh.Tap("Canvas/PopUpObject/Card/PopUpButton"));
        ASSERT_TRUE(fresh.StepUntil([&] { return c.built(*screens) > 0; }));
    }
}

TEST_F(ScriptedTest, AWatchAnswerWithoutAWatchShowsTheServiceMessage)
{
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] { return ui().HomeItemContent->childCount() == 2; }));
    RequestController::instance->RequestWatcheById("57");
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown() && PopUpText() == "This watch was removed."; }));
    EXPECT_EQ(PopUpCaption(), "Ok");
    EXPECT_FALSE(app.Find("Canvas/WatchPage").activeSelf());
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    EXPECT_FALSE(PopUpShown());
}

TEST_F(ScriptedTest, TryAgainRepeatsEveryPictureThatFailedForTheConnection)
{
    // The pictures live on a host that refuses connections until it comes up.
    test::RefusedLoopbackPort refused;
    const int port = refused.port();
    const std::string host = "http://127.0.0.1:" + std::to_string(port);
    service.Answer("/api/recommendations",
                   R"({"recommendations":[
        {"name":"Summer","image":")" +
                       host + R"(/p/1.png","relation_id":3,"relation_type":2},
        {"name":"Divers","image":")" +
                       host + R"(/p/2.png","relation_id":4,"relation_type":3}]})");
    app.Load(service.server.Url(""));
    RequestController& requests = *RequestController::instance;
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown() && requests.pendingRetryCount() == 2; }));
    auto picture = [&](std::size_t item) {
        return ui().HomeItemContent->GetChild(item)->GetChild(0)->GetComponent<RawImage>();
    };
    EXPECT_EQ(picture(0)->texture, nullptr);
    EXPECT_EQ(picture(1)->texture, nullptr);
    refused.Release();
    later.emplace(port);
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    ASSERT_TRUE(app.StepUntil([&] { return picture(0)->texture && picture(1)->texture; }));
    EXPECT_FALSE(PopUpShown());
    EXPECT_EQ(later->Count("/p/"), 2u) << "each picture asked for once";
}

TEST_F(ScriptedTest, AfterAnUnreachableStartOneTryAgainRestoresEveryScreen)
{
    test::RefusedLoopbackPort refused;
    const int port = refused.port();
    app.Load("http://127.0.0.1:" + std::to_string(port));
    RequestController& requests = *RequestController::instance;
    // All four start-up requests fail; each keeps its retry behind the one pop-up.
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown() && requests.pendingRetryCount() == 4; }));
    EXPECT_EQ(PopUpCaption(), "Try again");
    EXPECT_EQ(PopUpText(), kUnreachable) << "the network is up: the shop is what does not answer";
    // Still down: one tap repeats all four once, and they are kept again, not twice.
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown() && requests.pendingRetryCount() == 4; }));
    app.Steps(5);
    EXPECT_EQ(requests.pendingRetryCount(), 4u);
    // Another message takes the pop-up's place; once it is closed, "Try again" is back.
    warning().ShowPopUp("This watch is not available.", "Ok", nullptr, nullptr, false);
    app.Steps(2); // laid out without its picture
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    EXPECT_TRUE(PopUpShown());
    EXPECT_EQ(PopUpText(), kUnreachable);
    EXPECT_EQ(requests.pendingRetryCount(), 4u);

    refused.Release();
    later.emplace(port);
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    ASSERT_TRUE(app.StepUntil([&] {
        return ui().HomeItemContent->childCount() == 2 && ui().BrandPageContent->childCount() == 1 &&
            ui().ShopPageContent->childCount() == 1 && ui().CategoriesPageContent->childCount() == 1;
    }));
    EXPECT_FALSE(PopUpShown());
    EXPECT_EQ(requests.pendingRetryCount(), 0u);
    for (const char* list : {"/api/recommendations", "/api/brands", "/api/shops", "/api/categories"})
        EXPECT_EQ(later->Count(list), 1u) << list;
}

TEST_F(ScriptedTest, TheRetryPopUpSaysWhatFailed)
{
    struct Case {
        const char* what;
        std::string watch; // asked for by id
        int status; // of its failure; 0: it answers 200 with `body`
        std::string body;
        bool offline;
        const char* text;
        bool picture;
    };
    const Case cases[] = {
        {"no network at all", "60", 500, "", true, kNoNetwork, true},
        {"the shop answers 500", "61", 500, "", false, kUnreachable, true},
        {"the shop answers 503", "62", 503, "", false, kUnreachable, true},
        {"the shop answers 404 for what was asked", "63", 404, "", false, kShopFault, false},
        {"an answer that is no JSON", "64", 0, "not json", false, kShopFault, false},
        {"an answer cut in the middle of its JSON", "65", 0, R"({"watch":{"id":65,"na)", false, kShopFault, false},
    };
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] { return ui().HomeItemContent->childCount() == 2; }));
    RequestController& requests = *RequestController::instance;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/api/watches/" + c.watch;
        {
            std::lock_guard lock(service.mutex);
            service.failing = {path};
        }
        service.listFailure = c.status;
        service.failuresLeft = c.status ? 1 : 0;
        if (!c.status)
            service.Answer(path, c.body);
        app.reachability.state = c.offline ? NetworkReachability::None : NetworkReachability::AnyNetwork;
        requests.RequestWatcheById(c.watch);
        ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
        EXPECT_EQ(PopUpText(), c.text);
        EXPECT_EQ(PopUpCaption(), "Try again");
        EXPECT_EQ(PopUpPicture(), c.picture);
        EXPECT_TRUE(PopUpClosable());
        EXPECT_EQ(WatchesPageInfo::Instance->WatchNameText->text(), "") << "the page waits without a watch";
        app.Steps(2);
        ASSERT_TRUE(app.Tap(kPopUpClose));
        EXPECT_FALSE(PopUpShown());
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        EXPECT_FALSE(app.Find("Canvas/WatchPage").activeSelf());
    }
}

// An answer that cannot be read leaves a page empty: the shopper is told it is the shop's fault
// and may try again, which brings the mended answer. (A next page that cannot be read leaves the
// page as it was, below.)
TEST_F(ScriptedTest, AnUnreadableFirstPageSaysSomethingWentWrongAtTheShopAndTryAgainBringsIt)
{
    struct Case {
        std::string key;
        std::function<std::size_t(UiController&)> built;
    };
    const Case cases[] = {
        {"/api/recommendations", [](UiController& ui) { return ui.HomeItemContent->childCount(); }},
        {"/api/brands", [](UiController& ui) { return ui.BrandPageContent->childCount(); }},
        {"/api/categories", [](UiController& ui) { return ui.CategoriesPageContent->childCount(); }},
    };
    auto mend = [](ScriptedService& scripted) {
        std::lock_guard lock(scripted.mutex);
        scripted.bodies.erase(scripted.bodies.begin()); // the unreadable answer set last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ScriptedService scripted;
        scripted.Answer(c.key, "not json");
        test::AppHarness fresh;
        fresh.Load(scripted.server.Url(""));
        UiController* screens = UiController::Instance.get();
        WarningController* pop = WarningController::Instance.get();
        ASSERT_TRUE(fresh.StepUntil([&] { return pop->PopUpObject->activeSelf(); }));
        EXPECT_EQ(pop->PopUpText->text(), kShopFault);
        EXPECT_FALSE(pop->PopUpImage->object().activeSelf());
        EXPECT_EQ(c.built(*screens), 0u);
        mend(scripted);
        ASSERT_TRUE(fresh.Tap(kPopUpButton));
        ASSERT_TRUE(fresh.StepUntil([&] { return c.built(*screens) > 0; }));
        EXPECT_FALSE(pop->PopUpObject->activeSelf());
    }

    // A watches list.
    service.Answer("/api/watches?", "not json");
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] { return ui().BrandPageContent->childCount() == 1; }));
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    app.Steps(30);
    ASSERT_TRUE(app.Tap(std::string(kTabs) + "BrandsScroll/Viewport/BrandPageContent/0"));
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
    EXPECT_EQ(PopUpText(), kShopFault);
    service.Answer("/api/watches?", Records("watches", 100, 3, 0));
    ASSERT_TRUE(app.Tap(kPopUpButton));
    ASSERT_TRUE(app.StepUntil([&] { return ui().WatchesListPage->childCount() == 3; }));
    EXPECT_FALSE(PopUpShown());
}

// The shop fails for the home feed and the brands tab at start-up, and again when their pages
// are opened. The shopper closes the pop-up each time, by its control and by Escape: the failed
// requests stay, each is asked for again when its page is opened again, and one "Try again"
// repeats whatever is still kept.
TEST_F(ScriptedTest, ClosingTheRetryPopUpKeepsItsRequestsForTheNextTryAgainAndForThePageOpenedAgain)
{
    service.failing = {"/api/recommendations", "/api/brands"};
    service.failuresLeft = 4;
    app.Load(service.server.Url(""));
    RequestController& requests = *RequestController::instance;
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown() && requests.pendingRetryCount() == 2; }));
    EXPECT_TRUE(PopUpClosable());
    app.Steps(2);
    ASSERT_TRUE(app.Tap(kPopUpClose));
    app.Steps(20);
    EXPECT_FALSE(PopUpShown()) << "closed stays closed";
    EXPECT_TRUE(requests.retryPopUpClosed());
    EXPECT_EQ(requests.pendingRetryCount(), 2u);
    EXPECT_EQ(service.Count("/api/recommendations"), 1u) << "closing repeats nothing";
    EXPECT_EQ(service.Count("/api/brands"), 1u);

    // The catalogue opened asks for its brands again, and only them; they fail again.
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/brands") == 2 && PopUpShown(); }));
    EXPECT_EQ(service.Count("/api/recommendations"), 1u);
    EXPECT_EQ(requests.pendingRetryCount(), 2u);
    // Escape closes it too.
    app.Steps(2);
    app.feeder.keys = {Key::Escape};
    app.Steps(2);
    EXPECT_FALSE(PopUpShown());
    app.Steps(20);
    EXPECT_FALSE(PopUpShown());
    EXPECT_EQ(requests.pendingRetryCount(), 2u);

    // The home page opened again asks for its feed, which fails a last time.
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/HomeButton"));
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/recommendations") == 2 && PopUpShown(); }));
    EXPECT_EQ(requests.pendingRetryCount(), 2u);

    // The shop is back: one "Try again" brings the feed and the brands kept since.
    ASSERT_TRUE(app.Tap(kPopUpButton));
    ASSERT_TRUE(app.StepUntil(
        [&] { return ui().HomeItemContent->childCount() == 2 && ui().BrandPageContent->childCount() == 1; }));
    EXPECT_EQ(service.Count("/api/recommendations"), 3u);
    EXPECT_EQ(service.Count("/api/brands"), 3u);
    EXPECT_EQ(requests.pendingRetryCount(), 0u);
    EXPECT_FALSE(PopUpShown());
}

TEST_F(ScriptedTest, APictureThatCanNeverLoadLeavesItsItemWithoutAPictureAndNoPopUp)
{
    struct Case {
        const char* why;
        std::string image;
    };
    const Case cases[] = {
        {"an error status", "$BASE/p/gone.png"},
        {"data that is no picture", "$BASE/p/undecodable.png"},
        {"no address, a record's default", ""},
        {"another scheme", "ftp://127.0.0.1/p/1.png"},
        {"plain http to another host", "http://192.0.2.1/p/1.png"},
    };
    std::string feed = R"({"recommendations":[)";
    for (const Case& c : cases)
        feed += std::string(&c == cases ? "" : ",") + R"({"name":")" + c.why + R"(","image":")" + c.image +
            R"(","relation_id":3,"relation_type":2})";
    service.Answer("/api/recommendations", feed + "]}");
    service.Answer("/api/watches?",
                   R"({"watches":[{"id":7,"name":"Aster One","price":"120 EUR","image":"$BASE/p/gone.png"}]})");
    service.failing = {"/p/gone.png"};
    app.Load(service.server.Url(""));
    SceneObject& home = *ui().HomeItemContent;
    auto settled = [&](SceneObject& item) { return !item.GetComponent<HomeItemController>()->loader->activeSelf(); };
    ASSERT_TRUE(app.StepUntil([&] {
        if (home.childCount() != std::size(cases))
            return false;
        for (std::size_t i = 0; i < home.childCount(); ++i)
            if (!settled(*home.GetChild(i)))
                return false;
        return true;
    }));
    app.Steps(3);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].why);
        SceneObject& item = *home.GetChild(i);
        RawImage* picture = item.GetChild(0)->GetComponent<RawImage>();
        EXPECT_EQ(picture->texture, nullptr);
        EXPECT_EQ(picture->object().GetComponent<AnimationStateMachine>(), nullptr) << "the pulse stops";
        EXPECT_EQ(picture->color.a, 1.0f);
        EXPECT_TRUE(item.GetChild(i % 2 == 0 ? 1 : 2)->activeSelf()) << "the title shows all the same";
    }
    EXPECT_FALSE(PopUpShown());
    EXPECT_EQ(RequestController::instance->pendingRetryCount(), 0u);

    // A watches row without its picture still shows its name and price, and its loader goes.
    ASSERT_TRUE(app.StepUntil([&] { return ui().BrandPageContent->childCount() == 1; }));
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    app.Steps(30);
    ASSERT_TRUE(app.Tap(std::string(kTabs) + "BrandsScroll/Viewport/BrandPageContent/0"));
    SceneObject& list = *ui().WatchesListPage;
    ASSERT_TRUE(app.StepUntil([&] {
        return list.childCount() == 1 && !list.GetChild(0)->GetComponent<WatcheProperties>()->loader->activeSelf();
    }));
    EXPECT_TRUE(list.GetChild(0)->GetChild(1)->activeSelf());
    EXPECT_EQ(Text(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/0/Info/Price"), "120 EUR");
    EXPECT_FALSE(PopUpShown());
    EXPECT_EQ(service.Count("/p/gone.png"), 2u) << "once for the card, once for the row: never again";
}

} // namespace
