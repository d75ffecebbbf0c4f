// The catalogue side of the app, each beside its baseline:
//  - applying a page of 50 watches that replaces the list's page before (decode, then the list
//    items built in the real scene and laid out in one frame, the previous page's items going
//    back to their template in it) beside the bare decode of the same page, and beside the same
//    page whose items are all copied anew (the page before destroyed); the program prints how
//    many times the decode each costs, in CPU time;
//  - start-up to the home feed (the real scene, the libcurl client, the reference service on
//    loopback: the four start-up requests answered and their items built) beside a bare libcurl
//    fetch of the same four addresses. This is the scene's part of a start inside one process;
//    bench_startup (StartUpBench.cpp) times a whole start of the app, from exec on.

#include "backends/CurlHttpClient.h"
#include "bench/RatioReporter.h"
#include "bench/SceneApp.h"
#include "platform/Engine.h"
#include "platform/Json.h"
#include "platform/SceneObject.h"
#include "scene/VelmoroScene.h"
#include "screens/UiController.h"
#include "service/CatalogueRecords.h"
#include "service/RequestController.h"
#include "tests/support/CatalogueServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace velmoro;

namespace {

// ---- A page of 50 watches --------------------------------------------------------------------

const std::string& WatchesPage()
{
    static const std::string body = [] {
        Watches page;
        page.next_page_id = 2;
        for (int i = 0; i < 50; ++i) {
            Watch watch;
            watch.id = i + 1;
            watch.name = "Halden Ember " + std::to_string(36 + i % 8);
            watch.description = "A 40 mm luxury watch in yellow gold with a forest green dial and a yellow gold "
                                "bracelet strap. Its automatic movement beats at 28,800 vibrations an hour.";
            watch.image = "http://127.0.0.1:9/media/watches/" + std::to_string(i + 1) + ".png";
            watch.ios_bundle = watch.android_bundle =
                "http://127.0.0.1:9/media/models/" + std::to_string(i + 1) + ".glb";
            watch.price = "\u20ac8,600";
            watch.diameter = 40;
            watch.deep_linking_url = "velmoro://watch/" + std::to_string(i + 1);
            watch.buy_url = "https://flagship.velmoro.example/watches/" + std::to_string(i + 1);
            watch.brand_id = 4;
            watch.brand_name = "Halden";
            watch.categories = "Dress, Luxury";
            watch.shop_id = 1;
            watch.shop_name = "Velmoro Flagship";
            for (const char* name : {"Movement", "Case", "Water resistance", "Strap"})
                watch.options.push_back(Option{name, "", "Automatic"});
            page.watches.push_back(std::move(watch));
        }
        return Json::Write(page);
    }();
    return body;
}

void DecodeWatchesPage(benchmark::State& state)
{
    const std::string& body = WatchesPage();
    for (auto _ : state) {
        JsonResult<Watches> page = Json::Read<Watches>(body);
        benchmark::DoNotOptimize(page.value().watches.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(DecodeWatchesPage)->Unit(benchmark::kMicrosecond);

// Takes every request and never answers: the pictures the items order stay on their way, so
// only the app's own work is measured.
class SilentHttp final : public HttpClient {
public:
    bool SameOrigin(std::string_view, std::string_view) const override { return false; } // no token goes
protected:
    void Submit(const WebRequestPtr&) override {}
};

std::size_t ChildrenOf(const Ref<SceneObject>& object)
{
    const SceneObject* found = object.get();
    return found ? found->childCount() : 0;
}

using App = bench::SceneApp;

// `recycled`: the page before goes back to its template, as the app does; otherwise its items
// are destroyed and every item is copied anew. `leftBefore`: as in the app, the page before is
// left in a frame of its own, before the answer comes (a new list clears its rows as it opens);
// that frame, where the old items are made over, is not timed.
void ApplyWatchesPageOf(benchmark::State& state, bool recycled, bool leftBefore = false)
{
    const std::string& body = WatchesPage();
    App app;
    SilentHttp http;
    app.engine.services().Set<HttpClient>(&http);
    SceneObject* list = app.LoadWithWatchesList(state);
    if (!list)
        return;
    UiController& ui = *UiController::Instance.get();
    for (auto _ : state) {
        if (leftBefore) {
            state.PauseTiming();
            ui.CleanPage(list->transform(), 0);
            app.engine.Step();
            state.ResumeTiming();
        }
        JsonResult<Watches> page = Json::Read<Watches>(body);
        if (recycled)
            ui.CleanPage(list->transform(), 0);
        else
            for (std::size_t i = 0; i < list->childCount(); ++i)
                list->GetChild(i)->Destroy();
        auto& watches = page.value().watches;
        for (std::size_t i = 0; i < watches.size(); ++i)
            ui.GenerateWatchesListItem(static_cast<int>(i), std::move(watches[i]));
        app.engine.Step(); // the items' first frame: start hooks, layout, the old items' removal
    }
    state.counters["items"] = static_cast<double>(list->childCount());
}

void ApplyWatchesPage(benchmark::State& state) { ApplyWatchesPageOf(state, true); }
void ApplyWatchesPageCopiedAnew(benchmark::State& state) { ApplyWatchesPageOf(state, false); }
BENCHMARK(ApplyWatchesPageCopiedAnew)->Unit(benchmark::kMicrosecond);
void ApplyWatchesPageLeftBefore(benchmark::State& state) { ApplyWatchesPageOf(state, true, true); }
BENCHMARK(ApplyWatchesPageLeftBefore)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApplyWatchesPage)->Unit(benchmark::kMicrosecond);

// ---- Start-up against the reference service ----------------------------------------------------

// What the app asks for at start-up.
constexpr const char* kStartUpPaths[] = {"/api/recommendations", "/api/brands", "/api/shops", "/api/categories"};

// A plain libcurl GET, its answer dropped.
void Fetch(const std::string& url)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
}

// The reference service on a free loopback port with a fresh demo catalogue, for the whole run;
// its address, empty when it did not start.
const std::string& ServiceUrl()
{
    static test::CatalogueServer service;
    static const std::string url = [] {
        if (!service.Start())
            return std::string();
        // The first start-up draws the demo pictures; later ones find them made.
        for (const char* path : kStartUpPaths)
            Fetch(service.base_url() + path);
        return service.base_url();
    }();
    return url;
}

void StartUpToHomeFeed(benchmark::State& state)
{
    const std::string& url = ServiceUrl();
    if (url.empty()) {
        state.SkipWithError("the reference service did not start");
        return;
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<App>(url);
        HttpOptions options;
        options.bundleCacheDir = std::filesystem::temp_directory_path() / "velmoro-bench-bundles";
        auto http = std::make_unique<CurlHttpClient>(app->engine, options);
        state.ResumeTiming();

        app->engine.LoadScene(BuildVelmoroScene);
        UiController* screens = UiController::Instance.get();
        if (!screens) {
            state.SkipWithError("the scene has no screen controller");
            break;
        }
        UiController& ui = *screens;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(ChildrenOf(ui.HomeItemContent) == 10 && ChildrenOf(ui.BrandPageContent) == 6 &&
                 ChildrenOf(ui.ShopPageContent) == 6 && ChildrenOf(ui.CategoriesPageContent) == 6)) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("the start-up did not finish within 10 s");
                break;
            }
            app->engine.Step();
            ++frames;
        }

        state.PauseTiming();
        http.reset();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(StartUpToHomeFeed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareCurlFetchOfTheStartUpAddresses(benchmark::State& state)
{
    const std::string& url = ServiceUrl();
    if (url.empty()) {
        state.SkipWithError("the reference service did not start");
        return;
    }
    for (auto _ : state) {
        CURLM* multi = curl_multi_init();
        std::vector<CURL*> handles;
        std::vector<std::string> bodies(4);
        for (std::size_t i = 0; i < 4; ++i) {
            CURL* curl = curl_easy_init();
            const std::string address = url + kStartUpPaths[i];
            curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bodies[i]);
            curl_easy_setopt(
                curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
                    static_cast<std::string*>(out)->append(data, size * count);
                    return size * count;
                });
            curl_multi_add_handle(multi, curl);
            handles.push_back(curl);
        }
        int running = 0;
        do {
            curl_multi_perform(multi, &running);
            if (running)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        } while (running);
        for (CURL* curl : handles) {
            curl_multi_remove_handle(multi, curl);
            curl_easy_cleanup(curl);
        }
        curl_multi_cleanup(multi);
        benchmark::DoNotOptimize(bodies.data());
    }
}
BENCHMARK(BareCurlFetchOfTheStartUpAddresses)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return velmoro::bench::RunWithRatios(
        argc, argv,
        [](const velmoro::bench::RatioReporter& reporter) {
            reporter.PrintRatio("ApplyWatchesPage", "DecodeWatchesPage");
            reporter.PrintRatio("ApplyWatchesPageCopiedAnew", "DecodeWatchesPage");
            reporter.PrintRatio("ApplyWatchesPageLeftBefore", "DecodeWatchesPage");
            reporter.PrintRatio("ApplyWatchesPage", "ApplyWatchesPageCopiedAnew");
        },
        /*cpuTime=*/true);
}
