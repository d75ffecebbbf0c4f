// The service client in the real scene against a small scripted server on 127.0.0.1: the
// start-up's addresses and headers, offline start and "Try again", HTTP errors, and the
// service's error form of a single watch.

#include "AppHarness.h"

#include "backends/ImageCodec.h"

#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"
#include "screens/WatchesPageInfo.h"
#include "service/PaginationController.h"
#include "service/RequestController.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace velmoro;
using namespace std::chrono_literals;

namespace {

struct Seen {
    std::string target; // path and query as sent
    std::string authorization;
    bool hasAuthorization = false;
    std::string accept;
};

// The list bodies carry picture addresses on the same server; every picture is one small PNG,
// and a picture path listed in `failing` is answered with 404 like the lists' 500.
std::vector<std::uint8_t> SmallPicture()
{
    Texture texture(4, 3, TextureFormat::RGBA8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            texture.SetPixel(x, y, Color32{46, 52, 88, 255});
    return ImageCodec::EncodePng(texture).value();
}

struct ScriptedService {
    const std::vector<std::uint8_t> picture = SmallPicture();
    std::mutex mutex;
    std::vector<Seen> seen;
    std::set<std::string> failing; // paths answered with an error status
    std::atomic<int> failuresLeft{1000};
    // Last, so it stops (and its handlers end) before the state they write goes.
    test::HttpTestServer server;

    ScriptedService()
    {
        auto record = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex);
            Seen s;
            s.target = req.target;
            s.hasAuthorization = req.has_header("Authorization");
            s.authorization = req.get_header_value("Authorization");
            s.accept = req.get_header_value("Accept");
            seen.push_back(s);
            return failing.count(req.path) > 0 && failuresLeft-- > 0;
        };
        auto answer = [this, record](std::string body) {
            return [this, record, body](const httplib::Request& req, httplib::Response& res) {
                if (record(req)) {
                    res.status = 500;
                    res.set_content(R"({"error":true})", "application/json");
                    return;
                }
                std::string text = body;
                for (std::size_t at; (at = text.find("$BASE")) != std::string::npos;)
                    text.replace(at, 5, server.Url(""));
                res.set_content(text, "application/json");
            };
        };
        server.server().Get("/api/recommendations", answer(R"({"recommendations":[
            {"name":"Summer","image":"$BASE/p/1.png","relation_id":3,"relation_type":2},
            {"name":"Divers","image":"$BASE/p/2.png","relation_id":4,"relation_type":3}],"next_page_id":0})"));
        // Brands have a second page, and it comes back empty.
        server.server().Get("/api/brands", [firstPage = answer(R"({"brands":[{"id":1,"name":"Aster","image":"$BASE/p/3.png"}],"next_page_id":2})"),
                                            secondPage = answer(R"({"brands":[],"next_page_id":0})")](
                                               const httplib::Request& req, httplib::Response& res) {
            (req.get_param_value("page") == "2" ? secondPage : firstPage)(req, res);
        });
        server.server().Get("/api/shops", answer(R"({"shops":[{"id":2,"name":"Corner","image":"$BASE/p/4.png"}],"next_page_id":0})"));
        server.server().Get("/api/categories", answer(R"({"categories":[{"id":3,"name":"Dress","image":"$BASE/p/5.png"}],"next_page_id":0})"));
        server.server().Get(R"(/api/watches/(\d+))", answer(R"({"error":true,"message":"This watch was removed."})"));
        server.server().Get(R"(/p/(\d+)\.png)", [this, record](const httplib::Request& req, httplib::Response& res) {
            if (record(req)) {
                res.status = 404;
                return;
            }
            res.set_content(reinterpret_cast<const char*>(picture.data()), picture.size(), "image/png");
        });
        server.Start();
    }

    std::vector<Seen> Requests()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::optional<Seen> Find(const std::string& target)
    {
        for (const Seen& s : Requests())
            if (s.target == target)
                return s;
        return std::nullopt;
    }
};

struct ScriptedTest : testing::Test {
    ScriptedService service;
    test::AppHarness app;

    UiController& ui() { return *UiController::Instance.get(); }
    WarningController& warning() { return *WarningController::Instance.get(); }
    bool PopUpShown() { return warning().PopUpObject->activeSelf(); }
    std::string PopUpText() { return warning().PopUpText->text(); }
    std::string PopUpCaption()
    {
        return warning().PopUpButton->object().GetComponentInChildren<TextLabel>(IncludeInactive::Yes)->text();
    }
};

TEST_F(ScriptedTest, StartUpSendsEachRequestWithItsAddressAndHeaders)
{
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] { return ui().HomeItemContent->childCount() == 2 && ui().BrandPageContent->childCount() == 1 &&
                                           ui().ShopPageContent->childCount() == 1 &&
                                           ui().CategoriesPageContent->childCount() == 1; }));
    struct Case {
        std::string target;
        bool headers;
    };
    const Case cases[] = {{"/api/recommendations", false}, {"/api/brands", false}, {"/api/shops", true}, {"/api/categories", true}};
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
        for (SceneObject* container : {ui().HomeItemContent.get(), ui().BrandPageContent.get(), ui().ShopPageContent.get(),
                                       ui().CategoriesPageContent.get()})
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

TEST_F(ScriptedTest, PicturesCarryTheTokenOnlyToTheServiceItself)
{
    app.settings.SetString("access_token", "secret-token");
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/p/1.png").has_value(); }));
    EXPECT_EQ(service.Find("/p/1.png")->authorization, "Bearer secret-token");

    // The same server under another host name is another origin: no token goes there.
    service.seen.clear();
    RequestController::instance->ImageDownloader(ImageDownloaderProperties(
        service.server.Url("/p/9.png", "localhost"), ui().HomeItemContent->GetChild(0)->GetChild(0), true, {}, nullptr, nullptr));
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/p/9.png").has_value(); }));
    EXPECT_FALSE(service.Find("/p/9.png")->hasAuthorization);
    EXPECT_EQ(service.Find("/p/9.png")->accept, "application/json");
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
    EXPECT_FALSE(warning().PopUpCloseButton->activeSelf());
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
        EXPECT_EQ(pop->PopUpText->text(), "Please check your internet connection and retry!");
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

TEST_F(ScriptedTest, AnEmptyNextPageOfATabRemovesItsPlaceholdersAndLetsPagingGoOn)
{
    app.Load(service.server.Url(""));
    SceneObject& brands = *ui().BrandPageContent;
    ASSERT_TRUE(app.StepUntil([&] { return brands.childCount() == 1 && RequestController::instance->brandsNextPageId == 2; }));
    PaginationController& paging = *PaginationController::Instance;
    paging.isPaginationWait = true; // as the drag to the end sets it
    paging.LoadBrandsNextPage();
    EXPECT_EQ(brands.childCount(), 3u) << "two placeholders while the page is on its way";
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/api/brands?page=2&locale=en&").has_value(); }));
    ASSERT_TRUE(app.StepUntil([&] { return brands.childCount() == 1 && !paging.isPaginationWait; }));
    EXPECT_EQ(RequestController::instance->brandsNextPageId, 0);
    EXPECT_FALSE(PopUpShown());
}

TEST_F(ScriptedTest, TryAgainRepeatsEveryFailedPictureDownload)
{
    service.failing = {"/p/1.png", "/p/2.png"};
    service.failuresLeft = 2;
    app.Load(service.server.Url(""));
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/p/1.png") && service.Find("/p/2.png") && PopUpShown(); }));
    auto picture = [&](std::size_t item) { return ui().HomeItemContent->GetChild(item)->GetChild(0)->GetComponent<RawImage>(); };
    app.Steps(5);
    EXPECT_EQ(picture(0)->texture, nullptr);
    EXPECT_EQ(picture(1)->texture, nullptr);
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    ASSERT_TRUE(app.StepUntil([&] { return picture(0)->texture && picture(1)->texture; }));
    EXPECT_FALSE(PopUpShown());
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
    const Case cases[] = {{"https://shop.example/w/1", true}, {"http://shop.example/w/1", true}, {"", false},
                          {"javascript:alert(1)", false},     {"ftp://shop.example/w/1", false}, {"https://", false},
                          {"file:///etc/passwd", false}};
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

} // namespace
