// The service client in the real scene against a small scripted server on 127.0.0.1: the
// start-up's addresses and headers, offline start and "Try again", HTTP errors, and the
// service's error form of a single watch.

#include "tests/support/AppHarness.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/SmallPicture.h"
#include "tests/support/TestServers.h"

#include "app/SceneDump.h"
#include "app/ToolkitInspector.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "screens/HomeItemController.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"
#include "screens/WatcheProperties.h"
#include "screens/WatchesPageInfo.h"
#include "service/PaginationController.h"
#include "service/RequestController.h"
#include "tests/support/FreeLoopbackPort.h"
#include "tests/support/HeldModelLoader.h"
#include "tests/support/ModelFiles.h"
#include "viewer/ARcontroller.h"
#include "viewer/ObjectRotationController.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

using namespace velmoro;
using namespace std::chrono_literals;

namespace {

// Puts the app in front of a server whose answers, failures and delays the test dictates, then
// checks both what the scene shows and which requests arrived. ScriptedService logs a request, may
// hold it, then answers from its tables; a test sets those up before the app asks, and uses Hold
// and Release to choose the order in which answers land. Handlers run on server threads, so the
// shared tables and the log go through one mutex. The fixtures build on each other: one start-up,
// two brand lists, searches, model bundles and very long pages.
struct Seen {
    std::string target; // path and query as sent
    std::string authorization;
    bool hasAuthorization = false;
    std::string accept;
};

// The list bodies carry picture addresses on the same server ($BASE); every picture is one
// small PNG, and a picture path listed in `failing` is answered with 404 like the lists' 500.

// A list body of `count` records numbered from `first`, for the tabs and the watches list;
// without `pictures`, the records have no picture address (a long list asks for none).
std::string Records(const char* list, int first, int count, int nextPage, bool pictures = true)
{
    // Records("watches", 100, 8, 2) gives ids 100 to 107, names N100 to N107, prices P100 to P107
    // and a next_page_id of 2. Tests tell lists apart by these numbers, so the ranges given to
    // different lists must not overlap.
    std::string body = std::string("{\"") + list + "\":[";
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(first + i);
        body += (i ? "," : "") + std::string(R"({"id":)") + id + R"(,"name":"N)" + id + R"(","price":"P)" + id +
            R"(","image":")" + (pictures ? "$BASE/p/" + id + ".png" : std::string()) + R"("})";
    }
    return body + "],\"next_page_id\":" + std::to_string(nextPage) + "}";
}

struct ScriptedService {
    const std::string picture = test::SmallPicture();
    const std::string large = test::PlainPicture(1600, 1200); // "/p/large.png"
    std::mutex mutex;
    std::condition_variable released;
    std::vector<Seen> seen;
    std::set<std::string> failing; // paths answered with an error status
    std::atomic<int> failuresLeft{1000};
    std::atomic<int> listFailure{500}; // the error status of a failing list or watch
    // The answer of each list, by the first of these keys that its path and query hold; set
    // before the app asks.
    std::vector<std::pair<std::string, std::string>> bodies = {
        {"/api/recommendations", R"({"recommendations":[
            {"name":"Summer","image":"$BASE/p/1.png","relation_id":3,"relation_type":2},
            {"name":"Divers","image":"$BASE/p/2.png","relation_id":4,"relation_type":3}],"next_page_id":0})"},
        // Brands have a second page, and it comes back empty.
        {"/api/brands?page=2", R"({"brands":[],"next_page_id":0})"},
        {"/api/brands", R"({"brands":[{"id":1,"name":"Aster","image":"$BASE/p/3.png"}],"next_page_id":2})"},
        {"/api/shops", R"({"shops":[{"id":2,"name":"Corner","image":"$BASE/p/4.png"}],"next_page_id":0})"},
        {"/api/categories", R"({"categories":[{"id":3,"name":"Dress","image":"$BASE/p/5.png"}],"next_page_id":0})"},
        {"/api/watches?", R"({"watches":[],"next_page_id":0})"},
        {"/api/watches/", R"({"error":true,"message":"This watch was removed."})"},
    };
    // Model bundles by path ("/m/1.glb"); a path listed in `halfHeld` sends the first half of
    // its bytes, then waits until `path + "#rest"` is released; one also listed in `halfCut`
    // then closes the connection instead of sending the rest.
    std::map<std::string, std::vector<std::uint8_t>> models;
    std::set<std::string> halfHeld;
    std::set<std::string> halfCut;
    // Answers to requests whose path and query hold one of these wait until it is released.
    std::vector<std::string> held;
    bool stopping = false;
    // Last, so it stops (and its handlers end) before the state they write goes.
    test::HttpTestServer server;

    // On a free port, or on `port` (a service that comes back where the app was refused).
    explicit ScriptedService(int port = 0)
    {
        auto record = [this](const httplib::Request& req) {
            std::unique_lock lock(mutex);
            Seen s;
            s.target = req.target;
            s.hasAuthorization = req.has_header("Authorization");
            s.authorization = req.get_header_value("Authorization");
            s.accept = req.get_header_value("Accept");
            seen.push_back(s);
            released.wait(lock, [&] { return stopping || !HeldLocked(req.target); });
            return failing.count(req.path) > 0 && failuresLeft-- > 0;
        };
        auto list = [this, record](const httplib::Request& req, httplib::Response& res) {
            if (record(req)) {
                res.status = listFailure;
                res.set_content(R"({"error":true})", "application/json");
                return;
            }
            std::string text;
            {
                std::lock_guard lock(mutex);
                for (const auto& [key, body] : bodies)
                    if (req.target.find(key) != std::string::npos) {
                        text = body;
                        break;
                    }
            }
            for (std::size_t at; (at = text.find("$BASE")) != std::string::npos;)
                text.replace(at, 5, server.Url(""));
            res.set_content(text, "application/json");
        };
        for (const char* path : {"/api/recommendations", "/api/brands", "/api/shops", "/api/categories", "/api/watches",
                                 R"(/api/watches/(\d+))"})
            server.server().Get(path, list);
        server.server().Get(R"(/p/(\w+)\.png)", [this, record](const httplib::Request& req, httplib::Response& res) {
            if (record(req)) {
                res.status = 404;
                return;
            }
            if (req.path == "/p/undecodable.png") {
                res.set_content("these bytes are no picture", "image/png");
                return;
            }
            if (req.path == "/p/large.png") {
                res.set_content(large, "image/png");
                return;
            }
            res.set_content(picture, "image/png");
        });
        server.server().Get(R"(/m/([\w-]+)\.glb)", [this, record](const httplib::Request& req, httplib::Response& res) {
            if (record(req)) {
                res.status = 500;
                return;
            }
            std::vector<std::uint8_t> bytes;
            bool half = false;
            {
                std::lock_guard lock(mutex);
                auto it = models.find(req.path);
                if (it == models.end()) {
                    res.status = 404;
                    return;
                }
                bytes = it->second;
                half = halfHeld.count(req.path) > 0;
            }
            if (!half) {
                res.set_content(reinterpret_cast<const char*>(bytes.data()), bytes.size(), "model/gltf-binary");
                return;
            }
            const std::string rest = req.path + "#rest";
            res.set_content_provider(
                bytes.size(), "model/gltf-binary",
                [this, bytes, rest, path = req.path](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    const std::size_t first = bytes.size() / 2;
                    if (offset >= first) {
                        std::unique_lock lock(mutex);
                        released.wait(lock, [&] { return stopping || !HeldLocked(rest); });
                        if (stopping || halfCut.count(path) > 0)
                            return false;
                    }
                    const std::size_t end = offset < first ? first : bytes.size();
                    return sink.write(reinterpret_cast<const char*>(bytes.data()) + offset, end - offset);
                });
        });
        server.Start(port);
    }
    ~ScriptedService()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            released.notify_all();
        }
        server.Stop(); // no handler runs once the state it reads goes
    }

    // Comes before every answer set so far: set the general keys first.
    void Answer(const std::string& key, std::string body)
    {
        std::lock_guard lock(mutex);
        // Inserted in front, so a later answer overrides an earlier one that also matches. Set
        // "/api/brands" first and "/api/brands?page=2" second; the other way round the general key
        // would catch both pages.
        bodies.insert(bodies.begin(), {key, std::move(body)});
    }
    // Matches any part of path and query, and works on requests that arrive from now on. One that
    // is already past its wait is not stopped.
    void Hold(const std::string& key)
    {
        std::lock_guard lock(mutex);
        held.push_back(key);
    }
    void Release(const std::string& key)
    {
        std::lock_guard lock(mutex);
        // Removes each copy of the key, so one Release undoes repeated Holds of it. A request that
        // another held key also matches goes on waiting.
        std::erase(held, key);
        released.notify_all();
    }

    // Empties the log, so that a later Find cannot be satisfied by a request from before.
    void ForgetRequests()
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    std::vector<Seen> Requests()
    {
        // Hands back a copy, so callers can walk it without the lock while handlers add to the
        // log.
        std::lock_guard lock(mutex);
        return seen;
    }
    // Compares the whole target, so finding "/api/brands" also proves that the request went out
    // without a query. Of several equal requests the oldest is returned.
    std::optional<Seen> Find(const std::string& target)
    {
        for (const Seen& s : Requests())
            if (s.target == target)
                return s;
        return std::nullopt;
    }
    // How many requests' path and query hold `key`.
    std::size_t Count(const std::string& key)
    {
        // Requests still held are counted, as they are logged on arrival. Being a substring match,
        // "/api/brands" also counts "/api/brands?page=2".
        std::size_t count = 0;
        for (const Seen& s : Requests())
            count += s.target.find(key) != std::string::npos ? 1u : 0u;
        return count;
    }

private:
    // The caller must hold the mutex already; taking it here again would deadlock. The key
    // "/m/1.glb#rest" does not occur in the plain path "/m/1.glb", so holding it delays the second
    // half only.
    bool HeldLocked(const std::string& target) const
    {
        for (const std::string& key : held)
            if (target.find(key) != std::string::npos)
                return true;
        return false;
    }
};

constexpr const char* kTabs = "Canvas/UIBackground/CategoriesPage/TabsFrame/CategoryItemsContent/";
constexpr const char* kFeed = "Canvas/UIBackground/HomeObject/Feed/Viewport/HomeItemContent/";
constexpr const char* kPopUpButton = "Canvas/PopUpObject/Card/PopUpButton";
constexpr const char* kPopUpClose = "Canvas/PopUpObject/Card/PopUpCloseButton";

// What the retry pop-up says, by what failed.
constexpr const char* kNoNetwork = "Please check your internet connection and retry!";
constexpr const char* kUnreachable = "The shop cannot be reached right now. Please try again in a moment.";
constexpr const char* kShopFault = "Something went wrong on the shop's side. Please try again later.";
constexpr const char* kWatches = "Canvas/UIBackground/CategoriesPage/WatchesList/";

struct ScriptedTest : testing::Test {
    ScriptedService service;
    // A service that comes up later where the app was refused; it goes after the app, whose
    // open connections would otherwise hold its stop for their keep-alive time.
    std::optional<ScriptedService> later;
    test::AppHarness app;

    std::string Text(const std::string& path)
    {
        auto* label = app.Find(path).GetComponentInChildren<TextLabel>(IncludeInactive::Yes);
        return label ? label->text() : "<no label>";
    }

    UiController& ui() { return *UiController::Instance.get(); }
    WarningController& warning() { return *WarningController::Instance.get(); }
    bool PopUpShown() { return warning().PopUpObject->activeSelf(); }
    bool PopUpPicture() { return warning().PopUpImage->object().activeSelf(); }
    bool PopUpClosable() { return warning().PopUpCloseButton->activeSelf(); }
    std::string PopUpText() { return warning().PopUpText->text(); }
    std::string PopUpCaption()
    {
        return warning().PopUpButton->object().GetComponentInChildren<TextLabel>(IncludeInactive::Yes)->text();
    }
};

// Looks each request up by its exact address, then compares the headers it carried.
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
    // The feed and the brands are asked for without the app's headers, the shops and the
    // categories with them; the flag on each case records that difference.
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
    // Picks the downloaded pictures out by their size of 4 by 3. Five are expected: two feed cards
    // and one tile each for brand, shop and category.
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
    // Lets a few more frames run, so that a pulse still alive would have time to change the
    // opacity again.
    app.Steps(3);
    for (RawImage* picture : pictures())
        EXPECT_EQ(picture->color.a, 1.0f) << picture->object().Path();
}

// Places one large picture in two spots with different rules, then works back from the decoded
// size to the size it was shown at.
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
    // 1600 to 1200 is 4 to 3, so width times 3 must equal height times 4. Whole numbers make the
    // check exact.
    EXPECT_EQ(feed->width() * 3, feed->height() * 4) << "in its own proportions";
    // Covering twice the card, to the pixel on the side that decides.
    const float wide = static_cast<float>(feed->width()) / (2 * frame->width);
    const float high = static_cast<float>(feed->height()) / (2 * frame->height);
    EXPECT_LT(feed->width(), 1600);
    // The smaller ratio belongs to the side that decides. For a card of 300 by 200 the target is
    // 600 by 400, a 4 to 3 picture becomes 600 by 450, and the ratios are 1 and 1.125. A minimum
    // under 1 would leave part of the card blurred, one well above it would waste memory.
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
    // The default answer for single watches has a message in place of a watch, so the pop-up must
    // show that text and not the general one about the connection.
    RequestController::instance->RequestWatcheById("57");
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown() && PopUpText() == "This watch was removed."; }));
    EXPECT_EQ(PopUpCaption(), "Ok");
    EXPECT_FALSE(app.Find("Canvas/WatchPage").activeSelf());
    ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
    EXPECT_FALSE(PopUpShown());
}

// Once the brands' first page (one tile, a next page 2) is in, asks for page 2 as a drag to the
// end of the tab does; the tab then holds its tile and two placeholders.
bool AskForTheSecondBrandsPage(test::AppHarness& app)
{
    // Works on the container directly, since one tile is too short a list to be dragged to its
    // end.
    SceneObject& brands = *UiController::Instance->BrandPageContent;
    if (!app.StepUntil([&] { return brands.childCount() == 1 && RequestController::instance->brandsNextPageId == 2; }))
        return false;
    PaginationController& paging = *PaginationController::Instance;
    paging.isPaginationWait = true; // as the drag to the end sets it
    paging.LoadBrandsNextPage();
    // One tile and two placeholders, added inside the call before a frame has passed. Returning
    // false lets the caller's assertion report the failure at its own line.
    return brands.childCount() == 3;
}

// An empty page brings no tiles that could replace the placeholders, so the paging code has to
// remove them and lower the wait mark by itself.
TEST_F(ScriptedTest, AnEmptyNextPageOfATabRemovesItsPlaceholdersAndLetsPagingGoOn)
{
    app.Load(service.server.Url(""));
    SceneObject& brands = *ui().BrandPageContent;
    PaginationController& paging = *PaginationController::Instance;
    EXPECT_TRUE(AskForTheSecondBrandsPage(app)) << "two placeholders while the page is on its way";
    ASSERT_TRUE(app.StepUntil([&] { return service.Find("/api/brands?page=2&locale=en&").has_value(); }));
    ASSERT_TRUE(app.StepUntil([&] { return brands.childCount() == 1 && !paging.isPaginationWait; }));
    // The empty page's own next_page_id of 0 has been taken over, so the list is known to be
    // finished.
    EXPECT_EQ(RequestController::instance->brandsNextPageId, 0);
    EXPECT_FALSE(PopUpShown());
}

// Two pictures fail behind a single pop-up, and one tap must repeat both.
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
    // Waits for both failures to be counted, because the pop-up may already be up after the first
    // one.
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown() && requests.pendingRetryCount() == 2; }));
    auto picture = [&](std::size_t item) {
        return ui().HomeItemContent->GetChild(item)->GetChild(0)->GetComponent<RawImage>();
    };
    EXPECT_EQ(picture(0)->texture, nullptr);
    EXPECT_EQ(picture(1)->texture, nullptr);
    // The port has to be given up before the new service can bind to it, and the tap comes after
    // both, so that the retries find a server.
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

// Five cards whose pictures fail for five different reasons. Since repeating cannot help, these
// failures must not join the retries that "Try again" repeats.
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
    // Comparing the element's address with the start of the array finds the first record, which
    // gets no comma before it.
    for (const Case& c : cases)
        feed += std::string(&c == cases ? "" : ",") + R"({"name":")" + c.why + R"(","image":")" + c.image +
            R"(","relation_id":3,"relation_type":2})";
    service.Answer("/api/recommendations", feed + "]}");
    service.Answer("/api/watches?",
                   R"({"watches":[{"id":7,"name":"Aster One","price":"120 EUR","image":"$BASE/p/gone.png"}]})");
    service.failing = {"/p/gone.png"};
    app.Load(service.server.Url(""));
    SceneObject& home = *ui().HomeItemContent;
    // A hidden loader means the card is finished, with a picture or without one, so it is a
    // condition that all five cases can reach.
    auto settled = [&](SceneObject& item) { return !item.GetComponent<HomeItemController>()->loader->activeSelf(); };
    ASSERT_TRUE(app.StepUntil([&] {
        // The cards are counted first, as an empty feed would otherwise pass the loop below as
        // settled.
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
        // Titles alternate: card 0 shows child 1, card 1 shows child 2, card 2 child 1 again.
        EXPECT_TRUE(item.GetChild(i % 2 == 0 ? 1 : 2)->activeSelf()) << "the title shows all the same";
    }
    EXPECT_FALSE(PopUpShown());
    // An empty retry list is stronger than the absent pop-up: nothing is waiting to be sent again
    // later.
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

// Two brands whose watches lists have their own rows: brand 1's are numbered from 100, brand 6's
// from 600; each list fills more than the screen and has a next page.
struct TwoListsTest : ScriptedTest {
    // The answers are in place before Load, as the brands are asked for at start-up. It leaves the
    // catalogue open on the brands tab, where the tests below begin.
    void SetUp() override
    {
        service.Answer("/api/brands", R"({"brands":[{"id":1,"name":"Aster","image":"$BASE/p/3.png"},
            {"id":6,"name":"Borea","image":"$BASE/p/6.png"}],"next_page_id":0})");
        // The key holds the filter and the page, so each list and each page has its own answer. A
        // first page is asked for as page 0, later ones by the next_page_id received.
        service.Answer("brands[]=1&page=0", Records("watches", 100, 8, 2));
        service.Answer("brands[]=1&page=2", Records("watches", 200, 3, 0));
        service.Answer("brands[]=6&page=0", Records("watches", 600, 8, 5));
        service.Answer("brands[]=6&page=5", Records("watches", 650, 3, 0));
        app.Load(service.server.Url(""));
        ASSERT_TRUE(app.StepUntil([&] { return ui().BrandPageContent->childCount() == 2; }));
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
        app.Steps(30);
    }
    // Takes the tile's place and not the brand's id: tile 0 is brand 1, tile 1 is brand 6.
    void Open(int tile)
    {
        ASSERT_TRUE(app.Tap(std::string(kTabs) + "BrandsScroll/Viewport/BrandPageContent/" + std::to_string(tile)));
        app.Steps(30); // the slide
    }
    void Back()
    {
        ASSERT_TRUE(app.Tap(std::string(kWatches) + "TitleBar/WatchesListBackButton"));
        app.Steps(30);
    }
    void DragListToItsEnd() { ASSERT_TRUE(app.Drag(std::string(kWatches) + "WatchesScroll", 0, 2500)); }
    // The names of the rows on the list, in order.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> names;
        // A row being removed stays a child until the end of its frame, so it is passed over.
        // Paging placeholders do count as rows while they are up.
        SceneObject& list = *ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            if (!list.GetChild(i)->destroyRequested())
                names.push_back(list.GetChild(i)->GetChild(1)->GetChild(0)->GetComponent<TextLabel>()->text());
        return names;
    }
    // Names(600, 8) gives N600 to N607, the names that Records writes for the same numbers.
    static std::vector<std::string> Names(int first, int count)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back("N" + std::to_string(first + i));
        return names;
    }
};

// Runs the same visit twice with the answers in opposite order, since a mix-up could depend on
// which of them lands last.
TEST_F(TwoListsTest, AListLeftBeforeItsAnswerCameIsNeverShownWhateverTheOrderOfTheAnswers)
{
    // Brand 1's list is slow; the user goes back and opens brand 6's. Its answer may come
    // before or after brand 1's.
    for (const bool secondFirst : {true, false}) {
        SCOPED_TRACE(secondFirst ? "the second list answers first" : "the first list answers first");
        service.Hold("brands[]=1&page=0");
        service.Hold("brands[]=6&page=0");
        // The request log runs on over both passes, so the second pass needs the earlier count to
        // recognise its own request.
        const std::size_t askedBefore = service.Count("brands[]=1&page=0");
        Open(0);
        // The request must have reached the server before going back, otherwise there would be
        // nothing on its way to cancel.
        ASSERT_TRUE(app.StepUntil([&] { return service.Count("brands[]=1&page=0") == askedBefore + 1; }));
        Back();
        Open(1);
        if (secondFirst) {
            service.Release("brands[]=6&page=0");
            ASSERT_TRUE(app.StepUntil([&] { return Rows().size() == 8; }));
        }
        // The first list's request is cancelled: nothing is left on its way but what is held.
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == (secondFirst ? 0u : 1u); }));
        service.Release("brands[]=1&page=0");
        // Nothing should happen now, so there is no event to wait for; a few frames give a stray
        // answer the chance to show.
        app.Steps(10);
        if (!secondFirst) {
            EXPECT_TRUE(Rows().empty()) << "nothing of the first list shows while the second is on its way";
            service.Release("brands[]=6&page=0");
            ASSERT_TRUE(app.StepUntil([&] { return Rows().size() == 8; }));
            app.Steps(10);
        }
        EXPECT_EQ(Rows(), Names(600, 8));
        EXPECT_EQ(ui().WatchesListNameText->text(), "Borea");
        EXPECT_EQ(RequestController::instance->relation_id, 6);
        // The kept page id has to be brand 6's 5. Brand 1's 2 here would make the next drag ask
        // for the wrong page.
        EXPECT_EQ(RequestController::instance->watches->next_page_id, 5);
        // Returns to the brands tab, where the next pass starts.
        Back();
    }
}

// Leaves brand 1 while its second page is on its way, then checks that brand 6 keeps its rows and
// pages on with its own id.
TEST_F(TwoListsTest, ALateNextPageOfAListLeftIsDroppedAndTheListOnScreenPagesOnItsOwn)
{
    service.Hold("brands[]=1&page=2");
    Open(0);
    ASSERT_TRUE(app.StepUntil([&] { return Rows().size() == 8; }));
    DragListToItsEnd();
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("brands[]=1&page=2") == 1; }));
    Back();
    Open(1);
    ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(600, 8); }));
    // The page of the list left is cancelled while its answer is still held.
    ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
    service.Release("brands[]=1&page=2");
    app.Steps(20);
    EXPECT_EQ(Rows(), Names(600, 8));
    EXPECT_EQ(RequestController::instance->watches->next_page_id, 5);

    app.Steps(30);
    DragListToItsEnd();
    // Until the page is built whole: its placeholder shows as a row until then.
    ASSERT_TRUE(
        app.StepUntil([&] { return Rows().size() == 11 && !PaginationController::Instance->isPaginationWait; }));
    std::vector<std::string> expected = Names(600, 8);
    for (const std::string& name : Names(650, 3))
        expected.push_back(name);
    EXPECT_EQ(Rows(), expected);
    // A single request shows that the page dropped earlier neither blocked this list's paging nor
    // doubled it.
    EXPECT_EQ(service.Count("brands[]=6&page=5"), 1u);
}

// A new list's rows are made over from the rows of the list before: they show exactly what rows
// copied anew show, whether the pictures of the list before came before it was left, never came,
// or came in part and the rest late, after the rows were made over.
struct RowsMadeOverTest : TwoListsTest {
    static std::string Describe(const SceneObject& object)
    {
        std::string out = object.name() + (object.activeSelf() ? " on [" : " off [");
        for (std::size_t i = 0; i < object.componentCount(); ++i) {
            const Component& part = *object.GetComponentAt(i);
            out += part.TypeName() + (part.enabled() ? "" : " disabled");
            if (const auto* image = dynamic_cast<const RawImage*>(&part))
                out += image->texture ? " picture " + std::to_string(image->texture->width()) : " no picture";
            // A hidden loader keeps the pulse where it stopped, which is a matter of time.
            if (const auto* image = dynamic_cast<const RawImage*>(&part); image && object.activeInHierarchy())
                out += " colour " + std::to_string(image->color.r) + "," + std::to_string(image->color.a);
            if (const auto* fitter = dynamic_cast<const AspectRatioFitter*>(&part))
                out += " ratio " + std::to_string(fitter->aspectRatio);
            if (const auto* label = dynamic_cast<const TextLabel*>(&part))
                out += " \"" + label->text() + "\"";
            if (const auto* toggle = dynamic_cast<const Toggle*>(&part))
                out += toggle->isOn() ? " on" : " off";
            if (const auto* button = dynamic_cast<const Button*>(&part))
                out += " taps " + std::to_string(button->onClick.listenerCount()) + "+" +
                    std::to_string(button->onClick.sceneListenerCount());
            out += "; ";
        }
        out += "]";
        for (std::size_t i = 0; i < object.childCount(); ++i)
            out += " (" + Describe(*object.GetChild(i)) + ")";
        return out;
    }
    // Every row, hidden parts too, and what the driver's dump says of the list.
    std::string Shown()
    {
        std::string out;
        SceneObject& list = *ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            out += Describe(*list.GetChild(i)) + "\n";
        ToolkitInspector inspector(*app.ui);
        const std::string dump = SceneDump::Write(app.engine, &inspector, app.input.screenSize);
        for (std::size_t at = dump.find("{\"path\":"); at != std::string::npos;) {
            const std::size_t next = dump.find("{\"path\":", at + 1);
            const std::string object = dump.substr(at, next == std::string::npos ? std::string::npos : next - at);
            if (object.find("WatchesListPage/") != std::string::npos)
                out += object + "\n";
            at = next;
        }
        return out;
    }
    std::set<const SceneObject*> RowObjects()
    {
        std::set<const SceneObject*> rows;
        SceneObject& list = *ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            rows.insert(list.GetChild(i));
        return rows;
    }
    // The list's 8 rows are in, and so is every picture whose row is in `waiting` no more.
    bool Settled(const std::set<int>& waiting = {})
    {
        SceneObject& list = *ui().WatchesListPage;
        if (Rows().size() != 8 || list.childCount() != 8)
            return false;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            if (!waiting.count(static_cast<int>(i)) &&
                list.GetChild(i)->GetComponent<WatcheProperties>()->loader->activeSelf())
                return false;
        return true;
    }
    std::vector<TexturePtr> Pictures()
    {
        std::vector<TexturePtr> pictures;
        SceneObject& list = *ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            pictures.push_back(list.GetChild(i)->GetChild(0)->GetChild(0)->GetComponent<RawImage>()->texture);
        return pictures;
    }
};

TEST_F(RowsMadeOverTest, RowsMadeOverShowExactlyWhatFreshRowsShowWhateverTheOrderOfThePictures)
{
    Open(1);
    ASSERT_TRUE(app.StepUntil([&] { return Settled(); }));
    app.Steps(10);
    const std::string fresh = Shown();
    ASSERT_NE(fresh.find("N607"), std::string::npos);
    Back();

    struct Case {
        const char* what;
        std::set<int> held; // rows of brand 1 whose pictures come only once its list is left
    };
    for (const Case& c : {Case{"every picture in before the list is left", {}},
                          Case{"no picture in, all of them late", {0, 1, 2, 3, 4, 5, 6, 7}},
                          Case{"half of them in, the rest late", {1, 3, 4, 6}}}) {
        SCOPED_TRACE(c.what);
        for (int row : c.held)
            service.Hold("/p/10" + std::to_string(row) + ".png");
        Open(0);
        ASSERT_TRUE(app.StepUntil([&] { return Settled(c.held); }));
        ASSERT_EQ(Rows(), Names(100, 8));
        const std::set<const SceneObject*> before = RowObjects();
        Back();
        Open(1);
        ASSERT_TRUE(app.StepUntil([&] { return Settled(); }));
        EXPECT_EQ(RowObjects(), before) << "the rows were made over, not copied anew";
        const std::vector<TexturePtr> pictures = Pictures();
        for (int row : c.held)
            service.Release("/p/10" + std::to_string(row) + ".png");
        app.Steps(30);
        EXPECT_EQ(Pictures(), pictures) << "a late picture of the list before goes nowhere";
        EXPECT_EQ(Shown(), fresh);
        Back();
    }
}

// Every tap of a row made over opens the row's new watch: the row, its picture and "Try on".
TEST_F(RowsMadeOverTest, ATapOnARowMadeOverOpensItsNewWatch)
{
    Open(0);
    ASSERT_TRUE(app.StepUntil([&] { return Settled(); }));
    Back();
    struct Case {
        const char* part;
        int tile; // the brand whose list is opened over the one before
        std::int32_t watch;
    };
    for (const Case& c : {Case{"", 1, 603}, Case{"/PictureButton", 0, 103}, Case{"/TryOn", 1, 603}}) {
        SCOPED_TRACE(std::string("the row") + c.part);
        Open(c.tile);
        ASSERT_TRUE(app.StepUntil([&] { return Settled(); }));
        RequestController::instance->ARWatch.reset();
        ASSERT_TRUE(app.Tap(std::string(kWatches) + "WatchesScroll/Viewport/WatchesListPage/3" + c.part));
        ASSERT_TRUE(RequestController::instance->ARWatch.has_value());
        EXPECT_EQ(RequestController::instance->ARWatch->id, c.watch);
        EXPECT_EQ(RequestController::instance->ARWatch->name, "N" + std::to_string(c.watch));
        ASSERT_TRUE(app.Find("Canvas/WatchPage").activeSelf());
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        app.Steps(30);
        Back();
    }
}

// Opens three watches in turn: one whose picture is slow, one whose picture comes, and one whose
// picture fails.
TEST_F(TwoListsTest, TheWatchPageShowsItsWatchsPictureInThePreviewAndNeverTheWatchBefores)
{
    Open(0);
    // Waits for the rows' own pictures as well. Each has then been asked for once, so a count of 2
    // below means that the watch page asked again.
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
    // Kept to be compared by identity: a late picture of the first watch would be another texture
    // object, even with the same size and content.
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
    // The second request for this picture is the failing one, since the row got its own before the
    // path was marked.
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/p/102.png") == 2 && app.http->inFlight() == 0; }));
    app.Steps(10);
    EXPECT_FALSE(page.WatchPicture->object().activeSelf());
    EXPECT_TRUE(app.Find("Canvas/WatchPage/Preview/Stage").activeInHierarchy());
    EXPECT_FALSE(PopUpShown());
    EXPECT_EQ(Pictures(), 1u);
}

// Keeps one brands page pending while another tab and then the brands again are dragged to their
// end.
TEST_F(ScriptedTest, ATabNeverHasTwoNextPageRequestsInFlightWhateverIsDraggedMeanwhile)
{
    // Ten tiles are long enough to be dragged. The general brands answer goes in first, so the one
    // for page 2 lands in front of it.
    service.Answer("/api/brands", Records("brands", 1, 10, 2));
    service.Answer("/api/brands?page=2", Records("brands", 20, 3, 0));
    service.Answer("/api/shops", Records("shops", 30, 10, 0));
    service.Hold("/api/brands?page=2");
    app.Load(service.server.Url(""));
    SceneObject& brands = *ui().BrandPageContent;
    ASSERT_TRUE(app.StepUntil([&] { return brands.childCount() == 10 && ui().ShopPageContent->childCount() == 10; }));
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    app.Steps(30);
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "BrandsScroll", 0, 1500));
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/api/brands?page=2") == 1; }));
    // Another tab is dragged to its end meanwhile, then the brands again.
    ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Shops"));
    app.Steps(30);
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "ShopsScroll", 0, 1500));
    ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Brands"));
    app.Steps(30);
    ASSERT_TRUE(app.Drag(std::string(kTabs) + "BrandsScroll", 0, 1500));
    app.Steps(10);
    EXPECT_EQ(service.Count("/api/brands?page=2"), 1u);
    service.Release("/api/brands?page=2");
    ASSERT_TRUE(app.StepUntil([&] { return RequestController::instance->brandsNextPageId == 0; }));
    app.Steps(5);
    std::size_t tiles = 0;
    // Tiles or placeholders that are on their way out still count as children, so they are left
    // out of the sum.
    for (std::size_t i = 0; i < brands.childCount(); ++i)
        tiles += brands.GetChild(i)->destroyRequested() ? 0u : 1u;
    EXPECT_EQ(tiles, 13u) << "ten, then the three of the next page once";
}

TEST_F(ScriptedTest, ANextPageThatCannotBeFullyReadShowsWhatItCanAndItsPlaceholdersAlwaysGo)
{
    struct Case {
        const char* what;
        std::string body;
        std::size_t tiles; // after the one of the first page
        std::int32_t nextPage; // brandsNextPageId afterwards
    };
    // In the first body 5000000000 does not fit a 32-bit id and the name 7 is a number where text
    // is expected. Records 20 and 23 remain, which makes two tiles, and the next page 3 is taken
    // over. The second body yields nothing, so the id stays at 2 and that page can be asked for
    // again.
    const Case cases[] = {
        {"one record of the wrong type",
         R"({"brands":[{"id":20,"image":"$BASE/p/3.png"},{"id":5000000000},{"id":22,"name":7},{"id":23}],"next_page_id":3})",
         2, 3},
        {"a body that is no JSON", "not json", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedService scripted;
        scripted.Answer("/api/brands?page=2", c.body);
        test::AppHarness fresh;
        fresh.Load(scripted.server.Url(""));
        UiController* screens = UiController::Instance.get();
        RequestController* requests = RequestController::instance.get();
        SceneObject& brands = *screens->BrandPageContent;
        PaginationController& paging = *PaginationController::Instance;
        ASSERT_TRUE(AskForTheSecondBrandsPage(fresh));
        ASSERT_TRUE(fresh.StepUntil([&] { return !paging.isPaginationWait; }));
        fresh.Steps(2);
        // The one tile of the first page plus what could be read: 3 for the first case, 1 for the
        // second.
        EXPECT_EQ(brands.childCount(), 1 + c.tiles) << "the placeholders are gone";
        EXPECT_EQ(requests->brandsNextPageId, c.nextPage);
        EXPECT_FALSE(WarningController::Instance->PopUpObject->activeSelf());
    }
}

// Shows one made-up watch per address and checks the button, the "not available" text and what a
// tap opens.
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
        // Called directly, without a list or a request, so the address is the one thing that
        // differs between the cases.
        ui().ShowWatchPage(watch, nullptr);
        app.Steps(2);
        EXPECT_EQ(page.WatchBuyButton->interactable(), c.usable);
        // The text is searched for in all rows of the panel, so the check does not depend on where
        // its row stands.
        bool notAvailable = false;
        for (std::size_t i = 0; i < page.WatchInfoPanelItemsContainer->childCount(); ++i)
            for (auto* label : page.WatchInfoPanelItemsContainer->GetChild(i)->GetComponentsInChildren<TextLabel>())
                notAvailable = notAvailable || label->text() == "not available";
        EXPECT_EQ(notAvailable, !c.usable);
        // Cleared per case, so the comparison sees only the address that this case opened.
        app.opener.opened.clear();
        if (c.usable) {
            ASSERT_TRUE(app.Tap("Canvas/WatchPage/Buttons/WatchBuyButton"));
            EXPECT_EQ(app.opener.opened, std::vector<std::string>{c.buy_url});
        }
    }
}

// Searches typed into the catalogue's field and sent with Enter, through the toolkit's keyboard
// handling. "steel & gold+1/2" has two pages; "gold" one; anything else matches nothing.
struct SearchTest : TwoListsTest {
    // The encoded form of "steel & gold+1/2": a space becomes %20, & becomes %26, + becomes %2B
    // and / becomes %2F. Unencoded, the & would end the value after "steel ".
    static constexpr const char* kEncoded = "search=steel%20%26%20gold%2B1%2F2";
    static constexpr const char* kField = "Canvas/UIBackground/CategoriesPage/SearchInputFild";

    void SetUp() override
    {
        // These go in before the base set-up, which then puts the brand answers in front. That
        // does no harm, as no brand key occurs in a search address.
        service.Answer(std::string(kEncoded) + "&page=0", Records("watches", 300, 8, 2));
        service.Answer(std::string(kEncoded) + "&page=2", Records("watches", 320, 3, 0));
        service.Answer("search=gold&page=0", Records("watches", 400, 8, 0));
        TwoListsTest::SetUp();
    }

    InputField& field() { return *ui().SearchInputFild.get(); }
    // A tap into the field, the text typed over what it holds, and Enter.
    void Search(const std::string& query)
    {
        ASSERT_TRUE(app.Tap(kField));
        ASSERT_TRUE(field().isFocused());
        // Select, delete and type go into separate frames, so each is handled before the next
        // arrives and the new text replaces the old one.
        app.feeder.keys = {Key::SelectAll};
        app.Steps(1);
        app.feeder.keys = {Key::Delete};
        app.Steps(2);
        app.feeder.typedText = query;
        app.Steps(2);
        // The field must hold the text in full. This also shows that an overlong query is not cut
        // while it is typed.
        ASSERT_EQ(field().text(), query);
        app.feeder.keys = {Key::Enter};
        app.Steps(2);
    }
    // The question mark keeps requests for a single watch out of this count.
    std::size_t WatchesAsked() { return service.Count("/api/watches?"); }
    TextLabel& placeholder() { return *ui().WatchesListPlaceholder.get(); }
};

// Follows one search from the typed text to the address sent, and on to its second page.
TEST_F(SearchTest, EnterOpensTheListOfTheSearchFromTheServiceAndItsNextPagesCarryTheSearch)
{
    const std::size_t before = WatchesAsked();
    Search("steel & gold+1/2");
    app.Steps(30);
    EXPECT_FALSE(field().isFocused());
    EXPECT_EQ(ui().WatchesListNameText->text(), "Search: steel & gold+1/2");
    EXPECT_TRUE(ui().isWatchesListOpened);
    ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(300, 8); }));
    EXPECT_EQ(WatchesAsked(), before + 1);
    // The text is encoded, so none of it can end the value; no relation filter goes with it.
    ASSERT_TRUE(service.Find(std::string("/api/watches?") + kEncoded + "&page=0&locale=en&"));
    // The key for categories is enough here, because the test opens no category and a filter left
    // over would show up under that name.
    EXPECT_EQ(service.Count("categories[]"), 0u);
    EXPECT_FALSE(placeholder().object().activeSelf());

    DragListToItsEnd();
    // Until the page is built whole: its placeholder shows as a row until then.
    ASSERT_TRUE(
        app.StepUntil([&] { return Rows().size() == 11 && !PaginationController::Instance->isPaginationWait; }));
    EXPECT_TRUE(service.Find(std::string("/api/watches?") + kEncoded + "&page=2&locale=en&"));
    // The second page is numbered from 320 and has three rows, so the last is 320 + 2.
    EXPECT_EQ(Rows().back(), "N322");

    // Leaving by a tab empties the field, as it always has; the search itself leaves it as typed.
    EXPECT_EQ(field().text(), "steel & gold+1/2");
    Back();
    ASSERT_TRUE(app.Tap("Canvas/UIBackground/CategoriesPage/CategoryContent/Shops"));
    EXPECT_EQ(field().text(), "");
}

// The limit is 200 bytes, counted after surrounding spaces are dropped. A blank query is ignored
// quietly, one over the limit brings a message.
TEST_F(SearchTest, ABlankQueryDoesNothingAndAnOverlongOneIsRefusedWithAMessage)
{
    struct Case {
        const char* what;
        std::string query;
        bool searched;
        bool refused;
    };
    // The two-byte letter tells bytes from letters: 100 of them are exactly 200 bytes and pass,
    // 101 are 202 and are refused although that is far fewer than 200 letters.
    const Case cases[] = {
        {"empty", "", false, false},
        {"blank", "   ", false, false},
        {"201 bytes", std::string(201, 'a'), false, true},
        {"200 bytes after the spaces around it go", "  " + std::string(200, 'a') + "  ", true, false},
        {"100 two-byte letters",
         [] {
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += "\xC3\xA8";
             return s;
         }(),
         true, false},
        {"101 two-byte letters",
         [] {
             std::string s;
             for (int i = 0; i < 101; ++i)
                 s += "\xC3\xA8";
             return s;
         }(),
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = WatchesAsked();
        Search(c.query);
        app.Steps(30);
        EXPECT_EQ(ui().isWatchesListOpened, c.searched);
        EXPECT_EQ(PopUpShown(), c.refused);
        if (c.refused) {
            EXPECT_EQ(PopUpText(), "This search is too long. Please shorten it and try again.");
            EXPECT_EQ(field().text(), c.query) << "the text stays, to be shortened";
            ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
            app.Steps(5);
            EXPECT_FALSE(PopUpShown());
        }
        if (c.searched) {
            ASSERT_TRUE(app.StepUntil([&] { return WatchesAsked() == before + 1; }));
            // Only a search that went through has opened a list, so only then is there one to
            // leave.
            Back();
        } else {
            app.Steps(10);
            EXPECT_EQ(WatchesAsked(), before) << "nothing is sent";
        }
    }
}

// Checks the line shown for an empty result, and that it does not stay over the next list.
TEST_F(SearchTest, ASearchThatMatchesNothingSaysSoInTheListUntilAnotherListOpens)
{
    Search("no such watch");
    ASSERT_TRUE(app.StepUntil([&] { return placeholder().object().activeInHierarchy(); }));
    EXPECT_EQ(placeholder().text(), "No watches match no such watch");
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(ui().WatchesListNameText->text(), "Search: no such watch");
    app.Steps(30); // the slide
    Back();

    // Another list: the line goes as soon as the list is asked for, before its answer.
    service.Hold("brands[]=1&page=0");
    Open(0);
    EXPECT_FALSE(placeholder().object().activeSelf());
    service.Release("brands[]=1&page=0");
    ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(100, 8); }));
    EXPECT_FALSE(placeholder().object().activeSelf());
}

// Leaves one search pending, starts another, and releases the two answers in a chosen order, with
// or without a failure.
TEST_F(SearchTest, ASecondSearchWhileTheFirstIsOnItsWayEndsWithTheSecondsListOnly)
{
    // The user searches, goes back before the answer, and searches again. Either answer may come
    // first, and either may fail.
    struct Case {
        const char* what;
        bool secondFirst;
        bool firstFails;
        bool secondFails;
    };
    const Case cases[] = {
        {"the second answers first", true, false, false},
        {"the first answers first", false, false, false},
        {"the first fails, after the second was asked for", false, true, false},
        {"the second fails, and Try again repeats it", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = std::string(kEncoded) + "&page=0";
        const std::string second = "search=gold&page=0";
        service.Hold(first);
        service.Hold(second);
        {
            std::lock_guard lock(service.mutex);
            // The path is the same for both searches, so the failure goes to whichever answer is
            // released first.
            service.failing = {"/api/watches"};
        }
        // One failure for the failing cases, none for the others. With 0 the wait on the counter
        // below passes at once.
        service.failuresLeft = c.firstFails || c.secondFails ? 1 : 0;
        const std::size_t askedBefore = service.Count(first);
        Search("steel & gold+1/2");
        ASSERT_TRUE(app.StepUntil([&] { return service.Count(first) == askedBefore + 1; }));
        app.Steps(30);
        Back();
        Search("gold");
        app.Steps(30);
        EXPECT_EQ(ui().WatchesListNameText->text(), "Search: gold");
        if (c.secondFirst)
            service.Release(second);
        else
            service.Release(first);
        // The failure goes to the answer released first, whatever the other does.
        ASSERT_TRUE(app.StepUntil([&] { return service.failuresLeft <= 0; }));
        // Frames between the two releases let the first answer take its full effect before the
        // second one arrives.
        app.Steps(20);
        if (c.secondFirst)
            service.Release(first);
        else
            service.Release(second);
        if (c.secondFails) {
            ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
            EXPECT_TRUE(Rows().empty());
            ASSERT_TRUE(app.Tap("Canvas/PopUpObject/Card/PopUpButton"));
        }
        ASSERT_TRUE(app.StepUntil([&] { return Rows() == Names(400, 8); }));
        app.Steps(20);
        EXPECT_EQ(Rows(), Names(400, 8));
        EXPECT_EQ(ui().WatchesListNameText->text(), "Search: gold");
        EXPECT_FALSE(PopUpShown());
        // The remembered text decides what a next page would ask for, so it must belong to the
        // list on screen.
        EXPECT_EQ(RequestController::instance->WatchesPreviousSearchText, "gold");
        EXPECT_FALSE(placeholder().object().activeSelf());
        {
            std::lock_guard lock(service.mutex);
            // Cleared under the lock before the next case, so that its requests start with no path
            // marked as failing.
            service.failing.clear();
        }
        Back();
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

// Model downloads of the watch page.

// A small model: its root `name` sits at (5, 5, 5) in the file, with the AR shadow plane and a
// case as its children.
std::vector<std::uint8_t> SmallModel(const std::string& name)
{
    test::GlbBuilder glb;
    // Three corners of one small triangle, used for both meshes, as the tests look at names,
    // materials and nodes and not at the shape.
    std::vector<float> triangle = {0, 0, 0, 0.02f, 0, 0, 0, 0, 0.02f};
    int positions = glb.Accessor(glb.View(triangle), 5126, 3, "VEC3");
    glb.gltf["materials"] = {{{"name", "Metal"}}, {{"name", "Shadow"}, {"alphaMode", "BLEND"}}};
    // The plane takes material 1, the blended one, and the case takes material 0. Both numbers are
    // places in the list above.
    glb.gltf["meshes"] = {
        {{"name", "ShadowPlane"}, {"primitives", {{{"attributes", {{"POSITION", positions}}}, {"material", 1}}}}},
        {{"name", "Case"}, {"primitives", {{{"attributes", {{"POSITION", positions}}}, {"material", 0}}}}}};
    // Children are given as places in this list: node 0 is the root and holds nodes 1 and 2, so
    // the shadow plane becomes child 0 of the model and the case child 1.
    glb.gltf["nodes"] = {{{"name", name}, {"translation", {5, 5, 5}}, {"children", {1, 2}}},
                         {{"name", "TransparentObject"}, {"mesh", 0}},
                         {{"name", "Case"}, {"mesh", 1}}};
    glb.gltf["scenes"][0]["nodes"] = {0};
    return glb.Build();
}

struct ModelDownloadTest : ScriptedTest {
    void SetUp() override
    {
        service.models["/m/1.glb"] = SmallModel("One");
        service.models["/m/2.glb"] = SmallModel("Two");
        service.models["/m/broken.glb"] = {'g', 'l', 'T', 'F', 2, 0, 0, 0};
        service.models["/m/no-model.glb"] = [] {
            test::GlbBuilder glb;
            return glb.Build();
        }();
        service.models["/m/empty.glb"] = {};
        const std::string text = "this file is no model";
        service.models["/m/text.glb"] = std::vector<std::uint8_t>(text.begin(), text.end());
        app.Load(service.server.Url(""));
        ASSERT_TRUE(app.StepUntil([&] { return ui().HomeItemContent->childCount() == 2; }));
    }
    Watch WatchWith(int id, const std::string& model)
    {
        Watch watch;
        watch.id = id;
        watch.name = "Watch " + std::to_string(id);
        watch.android_bundle = model.empty() ? "" : service.server.Url(model);
        watch.buy_url = "https://shop.example/w/" + std::to_string(id);
        return watch;
    }
    WatchesPageInfo& page() { return *WatchesPageInfo::Instance.get(); }
    ARcontroller& ar() { return *ARcontroller::Instance.get(); }
    RequestController& requests() { return *RequestController::instance.get(); }
    SceneObject& progress() { return *ui().DownloadProgressInWatchPage; }
    std::string Percent() { return progress().GetChild(2)->GetComponent<TextLabel>()->text(); }
    bool TryUsable() { return page().WatchTryButton->interactable(); }
    SceneObject* Model() { return ar().ARObject.get(); }
    bool Placed() { return Model() && TryUsable(); }
    std::size_t ModelsAsked() { return service.Count("/m/"); }
};

TEST_F(ModelDownloadTest, ProgressRunsFromZeroWithTheRequestThenTheModelIsPlaced)
{
    service.halfHeld.insert("/m/1.glb");
    service.Hold("/m/1.glb#rest");
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    EXPECT_FALSE(TryUsable());
    EXPECT_FALSE(page().WatchModelView->activeSelf()) << "the picture shows while the model loads";
    app.Steps(1);
    EXPECT_TRUE(progress().activeSelf());
    EXPECT_EQ(Percent(), "0%");
    // Half of the bytes arrive: the widget follows the request.
    ASSERT_TRUE(app.StepUntil([&] { return Percent() == "50%"; }));
    EXPECT_FALSE(TryUsable());
    EXPECT_EQ(Model(), nullptr);

    service.Release("/m/1.glb#rest");
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(Model()->name(), "One");
    EXPECT_EQ(Model()->parent(), ar().ARObjectParentIn3D.get());
    EXPECT_EQ(Model()->transform().localPosition, Vector3(0.0f)) << "whatever the file says";
    EXPECT_FALSE(progress().activeSelf()) << "hidden once the model is placed";
    EXPECT_TRUE(page().WatchModelView->activeSelf());
    EXPECT_TRUE(ar().camera->enabled()) << "the preview's camera draws the model";
    EXPECT_FALSE(page().WatchPage->GetComponent<AnimationStateMachine>()->enabled());
    auto* rotation = ar().ARObjectParentIn3D->GetComponent<ObjectRotationController>();
    EXPECT_TRUE(rotation->enabled() && rotation->canRotate);
    EXPECT_FALSE(requests().modelDownloader.IsRunning());
    app.Steps(1); // the shadow catcher is prepared at the end of the frame
    SceneObject* shadow = Model()->GetChild(0);
    EXPECT_FALSE(shadow->activeSelf());
    EXPECT_EQ(shadow->GetComponent<Renderer>()->material()->renderQueue(), 3000);
    EXPECT_EQ(Model()->GetChild(1)->GetComponent<Renderer>()->material()->renderQueue(), 3001);
    EXPECT_EQ(Model()->GetChild(1)->layer(), 10);
    EXPECT_EQ(service.Count("/m/1.glb"), 1u);
}

TEST_F(ModelDownloadTest, BackDuringTheDownloadStopsItAndTheNextPageStartsAFreshOne)
{
    service.Hold("/m/1.glb");
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("/m/1.glb") == 1; }));
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    EXPECT_FALSE(requests().modelDownloader.IsRunning());
    EXPECT_FALSE(page().WatchPage->activeSelf());
    // The network thread has dropped the transfer before the bytes are let go: released at
    // once, on a loaded machine they could come in whole before it saw the cancel, and be kept.
    ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 0; }));
    service.Release("/m/1.glb");
    app.Steps(30);
    EXPECT_EQ(Model(), nullptr) << "a stopped download places nothing";
    EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), 0u);

    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(service.Count("/m/1.glb"), 2u) << "the abandoned request was cancelled, not cached";

    // Back with the model in place removes it; the next watch's model is taken from the cache.
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    app.Steps(1);
    EXPECT_EQ(Model(), nullptr);
    EXPECT_FALSE(ar().camera->enabled()) << "with nothing to show, the camera rests";
    EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), 0u);
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    EXPECT_FALSE(TryUsable());
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(service.Count("/m/1.glb"), 2u);
}

// Another watch page opened while a model downloads (from a link, a list): the first download
// stops, the second watch's model is the one placed, and the viewer and the share name the
// second watch, whichever bytes come first.
TEST_F(ModelDownloadTest, ASecondWatchPageWhileAModelDownloadsShowsOnlyItsOwnModel)
{
    service.halfHeld.insert("/m/1.glb");
    {
        std::lock_guard lock(service.mutex);
        service.models["/m/4.glb"] = SmallModel("Two"); // a second watch's model not in the cache yet
    }
    for (const bool firstBytesFirst : {false, true}) {
        SCOPED_TRACE(firstBytesFirst ? "the first model's bytes come before the second's"
                                     : "the first model's bytes come once the second model is in");
        const std::string second = firstBytesFirst ? "/m/4.glb" : "/m/2.glb";
        service.Hold("/m/1.glb#rest");
        service.Hold(second);
        ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
        ASSERT_TRUE(app.StepUntil([&] { return Percent() == "50%"; }));
        ui().ShowWatchPage(WatchWith(2, second), nullptr);
        EXPECT_EQ(requests().ARWatch->id, 2) << "the viewer and the share name the watch shown";
        ASSERT_TRUE(app.StepUntil([&] { return service.Count(second) == 1; }));
        // The first download is cancelled: only the second's request is left on its way.
        ASSERT_TRUE(app.StepUntil([&] { return app.http->inFlight() == 1; }));
        if (firstBytesFirst) {
            service.Release("/m/1.glb#rest");
            app.Steps(20);
            EXPECT_EQ(Model(), nullptr);
            EXPECT_FALSE(TryUsable());
            service.Release(second);
            ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
        } else {
            service.Release(second);
            ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
            service.Release("/m/1.glb#rest");
            app.Steps(20);
        }
        EXPECT_EQ(Model()->name(), "Two");
        EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), 1u);
        EXPECT_EQ(requests().ARWatch->id, 2);
        EXPECT_EQ(page().WatchNameText->text(), "Watch 2");
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        app.Steps(2);
    }
}

// The file is read off the main thread: a model whose reading ends after the shopper has left
// the page, or opened another watch, is never placed, and a broken one says nothing there.
TEST_F(ModelDownloadTest, AModelReadAfterThePageLeftOrMovedOnIsNeverPlaced)
{
    struct Case {
        const char* what;
        const char* model;
        bool anotherWatch; // else back
    };
    const Case cases[] = {{"back while the file is read", "/m/1.glb", false},
                          {"another watch while the file is read", "/m/1.glb", true},
                          {"back while a broken file is read", "/m/text.glb", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HeldModelLoader held(app.models);
        app.engine.services().Set<ModelBundleLoader>(&held);
        ui().ShowWatchPage(WatchWith(1, c.model), nullptr);
        ASSERT_TRUE(app.StepUntil([&] { return held.opened == 1; }));
        app.Steps(5);
        EXPECT_EQ(Model(), nullptr) << "still being read";
        EXPECT_TRUE(requests().modelDownloader.IsRunning());
        if (c.anotherWatch) {
            ui().ShowWatchPage(WatchWith(2, "/m/2.glb"), nullptr);
            ASSERT_TRUE(app.StepUntil([&] { return held.opened == 2; }));
        } else {
            ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        }
        held.Release();
        if (c.anotherWatch) {
            ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
            EXPECT_EQ(Model()->name(), "Two");
        }
        app.Steps(20);
        EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), c.anotherWatch ? 1u : 0u);
        if (!c.anotherWatch) {
            EXPECT_EQ(Model(), nullptr);
        }
        EXPECT_FALSE(PopUpShown());
        EXPECT_FALSE(requests().modelDownloader.IsRunning());
        if (page().WatchPage->activeSelf()) {
            ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        }
        app.Steps(2);
        app.engine.services().Set<ModelBundleLoader>(&app.models);
    }
}

// The model of a watch whose download failed is not placed on a page that shows another watch
// since, even when its "Try again" is tapped there.
TEST_F(ModelDownloadTest, TryAgainForTheModelOfAWatchNoLongerShownFetchesNothing)
{
    service.failing.insert("/m/1.glb");
    service.failuresLeft = 1;
    ui().ShowWatchPage(WatchWith(1, "/m/1.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
    EXPECT_EQ(PopUpText(), kUnreachable);
    app.Steps(2);
    ASSERT_TRUE(app.Tap(kPopUpClose));
    ui().ShowWatchPage(WatchWith(2, "/m/2.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    // The kept retry of the first watch's model comes up with the next pop-up.
    requests().ShowRetryPopUp(nullptr);
    app.Steps(2);
    ASSERT_TRUE(app.Tap(kPopUpButton));
    app.Steps(20);
    EXPECT_EQ(service.Count("/m/1.glb"), 1u);
    EXPECT_EQ(Model()->name(), "Two");
    EXPECT_EQ(ar().ARObjectParentIn3D->childCount(), 1u);
    EXPECT_TRUE(TryUsable());
    EXPECT_EQ(requests().ARWatch->id, 2);
}

// A model file that is not there, empty, no model bundle or one without a scene: asking again
// brings the same file, so the page says the model cannot be shown, offers no "Try again" and
// stays usable without it.
TEST_F(ModelDownloadTest, AModelFileThatCannotBeShownSaysSoAndThePageStaysUsable)
{
    const char* models[] = {"/m/missing.glb", "/m/empty.glb", "/m/text.glb", "/m/broken.glb", "/m/no-model.glb"};
    int id = 10;
    for (const char* model : models) {
        SCOPED_TRACE(model);
        ui().ShowWatchPage(WatchWith(++id, model), nullptr);
        ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
        EXPECT_EQ(PopUpText(), "Sorry, the 3D model of this watch cannot be shown.");
        EXPECT_EQ(PopUpCaption(), "Ok");
        EXPECT_TRUE(PopUpClosable());
        EXPECT_FALSE(PopUpPicture()) << "the connection is not to blame";
        EXPECT_EQ(requests().pendingRetryCount(), 0u);
        EXPECT_FALSE(requests().modelDownloader.IsRunning()) << "the slot is free again";
        EXPECT_FALSE(progress().activeSelf());
        EXPECT_EQ(Percent(), "0%");
        EXPECT_FALSE(TryUsable());
        EXPECT_EQ(Model(), nullptr);
        app.Steps(30);
        EXPECT_EQ(service.Count(model), 1u) << "asked for once: no loop";
        ASSERT_TRUE(app.Tap(kPopUpClose));
        app.Steps(10);
        EXPECT_FALSE(PopUpShown());
        // The page is still there and usable: buy opens the shop, back leaves.
        EXPECT_TRUE(page().WatchPage->activeSelf());
        app.opener.opened.clear();
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/Buttons/WatchBuyButton"));
        EXPECT_EQ(app.opener.opened, std::vector<std::string>{"https://shop.example/w/" + std::to_string(id)});
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        EXPECT_FALSE(page().WatchPage->activeSelf());
    }
}

// A connection cut halfway or a shop failing now: "Try again" fetches the model, and the
// progress has gone back to its start meanwhile.
TEST_F(ModelDownloadTest, AModelCutOffOrRefusedByAFailingShopOffersTryAgain)
{
    struct Case {
        const char* what;
        std::string model;
        bool cut;
    };
    const Case cases[] = {{"the connection is cut halfway", "/m/1.glb", true},
                          {"the shop answers 500", "/m/2.glb", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(service.mutex);
            if (c.cut) {
                service.halfHeld.insert(c.model);
                service.halfCut.insert(c.model);
            } else {
                service.failing = {c.model};
            }
        }
        service.failuresLeft = 1;
        service.Hold(c.model + "#rest");
        ui().ShowWatchPage(WatchWith(1, c.model), nullptr);
        if (c.cut) {
            ASSERT_TRUE(app.StepUntil([&] { return Percent() == "50%"; }));
        }
        service.Release(c.model + "#rest");
        ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
        EXPECT_EQ(PopUpText(), kUnreachable);
        EXPECT_EQ(PopUpCaption(), "Try again");
        EXPECT_TRUE(PopUpClosable());
        EXPECT_FALSE(progress().activeSelf());
        EXPECT_EQ(Percent(), "0%");
        EXPECT_FALSE(TryUsable());
        {
            std::lock_guard lock(service.mutex);
            service.halfHeld.clear();
            service.halfCut.clear();
        }
        ASSERT_TRUE(app.Tap(kPopUpButton));
        ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
        EXPECT_EQ(service.Count(c.model), 2u);
        ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
        app.Steps(2);
    }
}

// A bundle that arrives whole but cannot be loaded is not kept: once the service has mended it,
// the next visit of the page brings the good one instead of the broken copy.
TEST_F(ModelDownloadTest, ABundleThatCannotBeLoadedIsDroppedSoTheNextVisitFetchesTheMendedOne)
{
    {
        std::lock_guard lock(service.mutex);
        service.models["/m/3.glb"] = service.models["/m/broken.glb"];
    }
    ui().ShowWatchPage(WatchWith(3, "/m/3.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return PopUpShown(); }));
    EXPECT_EQ(Model(), nullptr);
    {
        std::lock_guard lock(service.mutex);
        service.models["/m/3.glb"] = SmallModel("Three");
    }
    ASSERT_TRUE(app.Tap(kPopUpButton));
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ui().ShowWatchPage(WatchWith(3, "/m/3.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(Model()->name(), "Three");
    EXPECT_EQ(service.Count("/m/3.glb"), 2u);

    // The good one is kept: the next visit takes it from the cache.
    ASSERT_TRUE(app.Tap("Canvas/WatchPage/BackButton"));
    ui().ShowWatchPage(WatchWith(3, "/m/3.glb"), nullptr);
    ASSERT_TRUE(app.StepUntil([&] { return Placed(); }));
    EXPECT_EQ(service.Count("/m/3.glb"), 2u);
}

TEST_F(ModelDownloadTest, AnOrderWithoutAWidgetShowsNoProgressAndAWatchWithoutAModelFetchesNothing)
{
    bool ran = false;
    requests().ModelDownloader(ModelDownloaderController(
        WatchWith(1, "/m/1.glb"), ar().ARObjectParentIn3D, [&] { ran = true; }, nullptr));
    ASSERT_TRUE(app.StepUntil([&] { return ran; }));
    EXPECT_FALSE(progress().activeSelf());
    ASSERT_NE(Model(), nullptr);

    // Start-up pictures may still be on their way: only model requests count here.
    const std::size_t before = ModelsAsked();
    ui().ShowWatchPage(WatchWith(3, ""), nullptr);
    app.Steps(10);
    EXPECT_EQ(ModelsAsked(), before);
    EXPECT_FALSE(PopUpShown());
    EXPECT_FALSE(TryUsable());
    EXPECT_EQ(Model(), nullptr) << "the last watch's model went when the page opened";
}

// ---- Long pages ------------------------------------------------------------------------------

constexpr std::size_t kCap = RequestController::kMaxItemsPerPage;
// Cast to int because the tests pass it, doubled, as a number of frames.
constexpr int kSlice = static_cast<int>(RequestController::kItemsPerSlice);
// Frames enough for any page to be built: every frame builds at least one of its items, however
// few fit in a slice's time on a loaded machine.
constexpr int kBuildFrames = static_cast<int>(kCap) + 20;

// A home feed of `count` cards without pictures.
std::string HomeRecords(std::size_t count)
{
    // Relation ids and names both count from 0, so card 299 is titled H299. The empty picture
    // address keeps downloads out of the timing.
    std::string body = R"({"recommendations":[)";
    for (std::size_t i = 0; i < count; ++i)
        body += (i ? "," : "") + std::string(R"({"name":"H)") + std::to_string(i) + R"(","image":"","relation_id":)" +
            std::to_string(i) + R"(,"relation_type":2})";
    return body + R"(],"next_page_id":0})";
}

// Leaves out objects that have been asked to go but remain children until the end of the frame.
std::size_t LiveChildren(const SceneObject& content)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < content.childCount(); ++i)
        count += content.GetChild(i)->destroyRequested() ? 0u : 1u;
    return count;
}

// Gives each list a page 25 records over the cap and checks the count built and the one line
// logged for it.
TEST_F(ScriptedTest, APageLongerThanTheCapBuildsItsFirstItemsOnlyAndTheLogSaysHowManyWereLeftOut)
{
    const int longer = static_cast<int>(kCap) + 25;
    service.Answer("/api/recommendations", HomeRecords(static_cast<std::size_t>(longer)));
    service.Answer("/api/brands", Records("brands", 1, longer, 0, false));
    service.Answer("/api/shops", Records("shops", 1, longer, 0, false));
    service.Answer("/api/categories", Records("categories", 1, longer, 0, false));
    service.Answer("/api/watches?", Records("watches", 1, longer, 0, false));
    // Set up before Load, so that what the start-up logs is caught.
    test::CapturedLog log;
    app.Load(service.server.Url(""));
    struct List {
        const char* what;
        Ref<SceneObject> content;
    };
    const List lists[] = {{"recommendations", ui().HomeItemContent},
                          {"brands", ui().BrandPageContent},
                          {"shops", ui().ShopPageContent},
                          {"categories", ui().CategoriesPageContent}};
    // Reaching the cap is not the whole condition: the loader must be gone too, which marks the
    // end of the feed's building.
    auto built = [&] {
        for (const List& list : lists)
            if (LiveChildren(*list.content) < kCap)
                return false;
        return !RequestController::instance->loader->activeSelf();
    };
    ASSERT_TRUE(app.StepUntil(built));
    app.Steps(2 * kSlice); // nothing more comes
    auto said = [&](const std::string& what) {
        // The numbers are written out: 300 + 25 = 325. A change of the cap has to be made in this
        // text as well.
        const std::string line =
            what + ": the page holds 325 records; the first 300 are shown and the other 25 left out";
        // Counts whole equal lines, so a result of 1 rules out a repeat in a later frame.
        return std::count(log.errors.begin(), log.errors.end(), line);
    };
    for (const List& list : lists) {
        SCOPED_TRACE(list.what);
        EXPECT_EQ(LiveChildren(*list.content), kCap);
        EXPECT_EQ(said(list.what), 1);
    }

    // A watches list of the same length.
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    app.Steps(30);
    ASSERT_TRUE(app.Tap(std::string(kTabs) + "BrandsScroll/Viewport/BrandPageContent/0"));
    SceneObject& rows = *ui().WatchesListPage;
    ASSERT_TRUE(app.StepUntil([&] { return RequestController::instance->watches.has_value(); }));
    EXPECT_EQ(LiveChildren(rows), kCap);
    app.Steps(2 * kSlice);
    EXPECT_EQ(LiveChildren(rows), kCap);
    // The kept records are cut to the cap too, so they match the rows on screen.
    EXPECT_EQ(RequestController::instance->watches->watches.size(), kCap);
    EXPECT_EQ(said("watches"), 1);
}

TEST_F(ScriptedTest, ALongHomeFeedBuildsOverFramesWhileATapIsAnsweredAndItsLoaderGoesWithTheLastCard)
{
    service.Answer("/api/recommendations", HomeRecords(kCap));
    app.Load(service.server.Url(""));
    SceneObject& home = *ui().HomeItemContent;
    SceneObject& loader = *RequestController::instance->loader;
    ASSERT_TRUE(app.StepUntil([&] { return home.childCount() > 0; }));
    EXPECT_LE(home.childCount(), RequestController::kItemsPerSlice) << "one slice in the frame the answer came";
    EXPECT_TRUE(loader.activeSelf());

    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
    EXPECT_TRUE(ui().CategoriesPage->activeSelf()) << "the tap is answered while the feed is being built";
    EXPECT_FALSE(ui().HomeObject->activeSelf());
    EXPECT_LT(home.childCount(), kCap);
    EXPECT_TRUE(loader.activeSelf()) << "the loader stays until the last card is built";

    // A slice a frame, each frame adding cards, until the last; the loader goes with it.
    std::size_t before = home.childCount();
    // Bounded by the frame limit, so building that got stuck would end in a failed check and not
    // in an endless loop.
    for (int frame = 0; frame < kBuildFrames && home.childCount() < kCap; ++frame) {
        // Single frames, so the growth in each one can be measured against the size of a slice.
        app.engine.Step();
        EXPECT_GT(home.childCount(), before);
        EXPECT_LE(home.childCount() - before, RequestController::kItemsPerSlice);
        EXPECT_EQ(loader.activeSelf(), home.childCount() < kCap);
        before = home.childCount();
    }
    EXPECT_EQ(home.childCount(), kCap);
    EXPECT_FALSE(loader.activeSelf());
    SceneObject& last = *home.GetChild(kCap - 1);
    // Cards are named from 0, so the last of 300 is 299.
    EXPECT_EQ(last.name(), "299");
    bool titled = false;
    for (auto* label : last.GetComponentsInChildren<TextLabel>(IncludeInactive::Yes))
        titled = titled || label->text() == "H299";
    EXPECT_TRUE(titled);
}

TEST_F(ScriptedTest, ALongNextPageOfATabKeepsItsPlaceholdersAndPagingMarkUntilItsLastTile)
{
    service.Answer("/api/brands?page=2", Records("brands", 20, static_cast<int>(kCap), 0, false));
    app.Load(service.server.Url(""));
    SceneObject& brands = *ui().BrandPageContent;
    PaginationController& paging = *PaginationController::Instance;
    ASSERT_TRUE(AskForTheSecondBrandsPage(app));
    // Child 0 is the tile of the first page, children 1 and 2 the placeholders. A Ref turns null
    // once its object is gone, so it can be asked safely afterwards.
    const Ref<SceneObject> placeholders[] = {brands.GetChild(1), brands.GetChild(2)};
    ASSERT_TRUE(app.StepUntil([&] { return brands.childCount() > 3; }));
    int frames = 0;
    // The state is checked before each step, so the frame in which the first new tiles came is
    // covered as well.
    do {
        for (const auto& placeholder : placeholders)
            ASSERT_TRUE(placeholder.get() && !placeholder->destroyRequested()) << "placeholders stay while it builds";
        EXPECT_TRUE(paging.isPaginationWait);
        // The full sum would be one tile, two placeholders and the 300 of the page. That must not
        // be reached while the placeholders are still up.
        EXPECT_LT(LiveChildren(brands), 3 + kCap);
        EXPECT_EQ(RequestController::instance->brandsNextPageId, 2) << "no further page while this one builds";
        app.engine.Step();
        // The frame limit turns building that does not finish into a failure.
        ASSERT_LT(++frames, kBuildFrames);
        // Until the placeholders go with the last tile: while they stay, 298 tiles count as many
        // children as the whole page without them.
    } while (placeholders[0].get() && !placeholders[0]->destroyRequested());
    EXPECT_FALSE(paging.isPaginationWait);
    EXPECT_EQ(LiveChildren(brands), 1 + kCap) << "the page, without its placeholders";
    EXPECT_EQ(RequestController::instance->brandsNextPageId, 0);
}

// Brand 1's list and brand 6's are both a full page long.
struct LongListsTest : TwoListsTest {
    void SetUp() override
    {
        // The base goes first, so the long answers end up in front of its short ones. That is
        // early enough, as no watches list has been asked for yet.
        TwoListsTest::SetUp();
        service.Answer("brands[]=1&page=0", Records("watches", 1000, static_cast<int>(kCap), 2, false));
        service.Answer("brands[]=6&page=0", Records("watches", 6000, static_cast<int>(kCap), 5, false));
    }
    // Runs no frames for the slide, unlike Open, so a test can look at the list while it is still
    // being built.
    void TapTile(int tile)
    {
        ASSERT_TRUE(app.Tap(std::string(kTabs) + "BrandsScroll/Viewport/BrandPageContent/" + std::to_string(tile)));
    }
    void TapBack() { ASSERT_TRUE(app.Tap(std::string(kWatches) + "TitleBar/WatchesListBackButton")); }
    // Steps frames until brand 6's list is built whole, stopping at the first frame that shows
    // a row of brand 1's.
    void StepUntilTheSecondListIsBuilt()
    {
        // Brand 6's rows run from N6000 to N6299 and brand 1's from N1000 to N1299, so a name
        // starting with N1 gives a stray row away.
        const std::vector<std::string> expected = Names(6000, static_cast<int>(kCap));
        std::string strayRow;
        ASSERT_TRUE(app.StepUntil([&] {
            const std::vector<std::string> rows = Rows();
            for (const std::string& row : rows)
                if (row.rfind("N1", 0) == 0)
                    strayRow = row;
            // Ends on a stray row as well as on success, so the check below can name the row at
            // fault instead of timing out.
            return !strayRow.empty() || (rows == expected && RequestController::instance->watches.has_value());
        }));
        ASSERT_EQ(strayRow, "") << "a row of the list left shows in the list on screen";
        // Two more rounds of frames with the list complete, in case something of the other list is
        // still being built.
        app.Steps(2 * kSlice);
        EXPECT_EQ(Rows(), expected);
        EXPECT_EQ(ui().WatchesListNameText->text(), "Borea");
        EXPECT_EQ(RequestController::instance->relation_id, 6);
        EXPECT_EQ(RequestController::instance->watches->next_page_id, 5);
        EXPECT_FALSE(PaginationController::Instance->isPaginationWait);
    }
};

// Going back must stop the remaining slices of a list that is only partly built.
TEST_F(LongListsTest, BackWhileAListIsBeingBuiltStopsItsBuildingAndTheNextListShowsOnlyItsOwnRows)
{
    // The list has slid in (back acts only then) when its answer comes.
    service.Hold("brands[]=1&page=0");
    Open(0);
    ASSERT_TRUE(ui().isWatchesListOpened);
    service.Release("brands[]=1&page=0");
    ASSERT_TRUE(app.StepUntil([&] { return !Rows().empty(); }));
    TapBack();
    app.Steps(3);
    // Counted a few frames after the tap, as the number against which later growth is measured.
    const std::size_t built = Rows().size();
    EXPECT_LT(built, kCap) << "back came while the list was still being built";
    app.Steps(2 * kSlice);
    EXPECT_EQ(Rows().size(), built) << "nothing more of the list left is built";
    EXPECT_FALSE(RequestController::instance->watches.has_value()) << "the list left never pages on";
    app.Steps(30);
    TapTile(1);
    StepUntilTheSecondListIsBuilt();
}

// Brand 1's answer is released while brand 6's rows are half built, so it arrives between two
// slices.
TEST_F(LongListsTest, TheFirstListsAnswerComingWhileTheSecondIsBeingBuiltIsDropped)
{
    service.Hold("brands[]=1&page=0");
    const std::size_t askedBefore = service.Count("brands[]=1&page=0");
    Open(0);
    ASSERT_TRUE(app.StepUntil([&] { return service.Count("brands[]=1&page=0") == askedBefore + 1; }));
    Back();
    TapTile(1);
    ASSERT_TRUE(app.StepUntil([&] { return !Rows().empty(); }));
    // A precondition: with the list already complete the late answer would not meet any building.
    ASSERT_LT(Rows().size(), kCap);
    service.Release("brands[]=1&page=0");
    StepUntilTheSecondListIsBuilt();
}

// Destroys the container between two slices. The next slice must notice that it is gone and stop
// without a pop-up.
TEST_F(LongListsTest, TheRowsContainerGoneWhileAListIsBeingBuiltEndsItsBuildingQuietly)
{
    Open(1);
    ASSERT_TRUE(app.StepUntil([&] { return !Rows().empty(); }));
    ASSERT_LT(Rows().size(), kCap);
    ui().WatchesListPage->Destroy();
    app.Steps(2 * kSlice);
    EXPECT_EQ(ui().WatchesListPage.get(), nullptr);
    EXPECT_FALSE(PopUpShown());
}

// Destroys the client component itself while its list is only partly built; the rows already there
// stay, but none may be added.
TEST_F(LongListsTest, TheServiceClientGoneWhileAListIsBeingBuiltEndsItsBuildingWithIt)
{
    Open(1);
    ASSERT_TRUE(app.StepUntil([&] { return !Rows().empty(); }));
    const std::size_t built = Rows().size();
    ASSERT_LT(built, kCap);
    app.engine.Destroy(*RequestController::instance);
    app.Steps(1);
    EXPECT_EQ(RequestController::instance.get(), nullptr);
    // Counted after the client is gone, as the frame of its removal may still have added rows.
    const std::size_t whenGone = Rows().size();
    app.Steps(2 * kSlice);
    EXPECT_EQ(Rows().size(), whenGone) << "nothing more is built once the client is gone";
    EXPECT_LT(whenGone, kCap);
}

} // namespace
