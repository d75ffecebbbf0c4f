#pragma once

// What the account side's scripted tests share: a small scripted service on 127.0.0.1 whose
// answers a test sets and holds back, the app in the real scene against it, and what a person
// sees of a profile row.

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

namespace velmoro::test {

struct Seen {
    std::string method;
    std::string path;
    bool hasAuthorization = false;
    std::string authorization;
    std::string accept;
    std::string body;
};

inline std::string WatchJson(int id, bool favorite)
{
    return R"({"id":)" + std::to_string(id) + R"(,"name":"Watch )" + std::to_string(id) + R"(","price":"€ )" +
        std::to_string(id * 10) + R"(","image":"$BASE/p/)" + std::to_string(id) + R"(.png","is_favorite":)" +
        (favorite ? "true" : "false") + "}";
}

// Paths whose answers are held back until the test lets them go, so that answers arrive in the
// order a test chooses: a path, or a path and the Authorization its request carries
// ("/api/user/favorites Bearer A1"), or a path and its body ("/api/login email=..."). Every handler still waiting is let go before the server stops.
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
            gates.WaitOpen(req.path + " " + req.body);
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
inline bool ProfileToggleOn(AppHarness& app, const std::string& id)
{
    return app.Find(kFavoritesPath + "/" + id).GetComponentInChildren<Toggle>(IncludeInactive::Yes)->isOn();
}

// What a person sees of one profile row: shown on screen (its whole chain of parents active),
// its name and price, its picture and its heart.
struct RowLook {
    std::string name, price;
    bool rowShown = false, infoShown = false, heartShown = false, heartOn = false, pictureIn = false;
    bool operator==(const RowLook&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const RowLook& row)
{
    return out << row.name << " / " << row.price << " row " << row.rowShown << " info " << row.infoShown << " heart "
               << row.heartShown << "/" << row.heartOn << " picture " << row.pictureIn;
}
inline RowLook LookOf(SceneObject& row)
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
inline std::vector<RowLook> LooksOf(AppHarness& app, const std::string& path)
{
    std::vector<RowLook> rows;
    SceneObject& list = app.Find(path);
    for (std::size_t i = 0; i < list.childCount(); ++i)
        if (!list.GetChild(i)->destroyRequested())
            rows.push_back(LookOf(*list.GetChild(i)));
    return rows;
}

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

} // namespace velmoro::test
