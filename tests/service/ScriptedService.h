#pragma once

// What the service client's scripted tests share: a small scripted server on 127.0.0.1 whose
// answers a test sets, holds back and fails, and the app in the real scene against it.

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
#include "tests/support/ModelFiles.h"
#include "viewer/ARcontroller.h"
#include "viewer/ObjectRotationController.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace velmoro::test {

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
inline std::string Records(const char* list, int first, int count, int nextPage, bool pictures = true)
{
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
        bodies.insert(bodies.begin(), {key, std::move(body)});
    }
    void Hold(const std::string& key)
    {
        std::lock_guard lock(mutex);
        held.push_back(key);
    }
    void Release(const std::string& key)
    {
        std::lock_guard lock(mutex);
        std::erase(held, key);
        released.notify_all();
    }

    void ForgetRequests()
    {
        std::lock_guard lock(mutex);
        seen.clear();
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
    // How many requests' path and query hold `key`.
    std::size_t Count(const std::string& key)
    {
        std::size_t count = 0;
        for (const Seen& s : Requests())
            count += s.target.find(key) != std::string::npos ? 1u : 0u;
        return count;
    }

private:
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

// Two brands whose watches lists have their own rows: brand 1's are numbered from 100, brand 6's
// from 600; each list fills more than the screen and has a next page.
struct TwoListsTest : ScriptedTest {
    void SetUp() override
    {
        service.Answer("/api/brands", R"({"brands":[{"id":1,"name":"Aster","image":"$BASE/p/3.png"},
            {"id":6,"name":"Borea","image":"$BASE/p/6.png"}],"next_page_id":0})");
        service.Answer("brands[]=1&page=0", Records("watches", 100, 8, 2));
        service.Answer("brands[]=1&page=2", Records("watches", 200, 3, 0));
        service.Answer("brands[]=6&page=0", Records("watches", 600, 8, 5));
        service.Answer("brands[]=6&page=5", Records("watches", 650, 3, 0));
        app.Load(service.server.Url(""));
        ASSERT_TRUE(app.StepUntil([&] { return ui().BrandPageContent->childCount() == 2; }));
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/CategoriesButton"));
        app.Steps(30);
    }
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
        SceneObject& list = *ui().WatchesListPage;
        for (std::size_t i = 0; i < list.childCount(); ++i)
            if (!list.GetChild(i)->destroyRequested())
                names.push_back(list.GetChild(i)->GetChild(1)->GetChild(0)->GetComponent<TextLabel>()->text());
        return names;
    }
    static std::vector<std::string> Names(int first, int count)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back("N" + std::to_string(first + i));
        return names;
    }
};

} // namespace velmoro::test
