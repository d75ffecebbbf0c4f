// Building the items of a long received page in the real scene: 1k, 4k and 16k home items,
// each built in full (its template copied, its texts and taps set, its picture ordered) and then
// one frame stepped. The time per item is the figure to read; it stays flat as the page grows
// when building is linear. Beside it, the baseline: the same page's records copied into a
// vector of the same length, the bare cost of handling that many records.
//
// The profile's favorites list of a logged-in user, 100 and 300 rows (the cap) that the service
// marks as favorites (each row also records its watch and queues its add): built a slice a frame
// as the app does, beside the same rows built in one frame. The figures to read are the longest
// frame of each (longestFrameMs) and the frames taken; the total time shows what the slices cost.

#include "account/Favorites.h"
#include "account/ProfilController.h"
#include "bench/SceneApp.h"
#include "platform/Engine.h"
#include "platform/HttpClient.h"
#include "platform/Reachability.h"
#include "platform/SceneObject.h"
#include "platform/StoredSettings.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiSystem.h"
#include "scene/VelmoroScene.h"
#include "screens/UiController.h"
#include "service/CatalogueRecords.h"
#include "service/ServiceAddress.h"
#include "tests/support/MemorySettings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace velmoro;

namespace {

// Takes every request and never answers: the pictures stay on their way, so only the app's own
// work is measured.
class SilentHttp final : public HttpClient {
public:
    bool SameOrigin(std::string_view, std::string_view) const override { return false; }

protected:
    void Submit(const WebRequestPtr&) override {}
};

class Online final : public Reachability {
public:
    NetworkReachability internetReachability() const override { return NetworkReachability::AnyNetwork; }
};

std::vector<Recommendation> Page(std::int64_t count)
{
    std::vector<Recommendation> page;
    for (std::int64_t i = 0; i < count; ++i) {
        Recommendation record;
        record.name = "Summer classics " + std::to_string(i);
        record.image = "http://127.0.0.1:9/media/home/" + std::to_string(i) + ".png";
        record.relation_id = static_cast<std::int32_t>(i);
        record.relation_type = RelationType::category;
        page.push_back(std::move(record));
    }
    return page;
}

void PerItem(benchmark::State& state)
{
    state.counters["perItem"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BuildHomeItems(benchmark::State& state)
{
    const std::vector<Recommendation> page = Page(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        test::MemorySettings settings;
        Online network;
        InputState input;
        input.screenSize = theme::kFrameSize;
        SilentHttp http;
        ServiceAddress address;
        address.url = "http://127.0.0.1:9";
        engine->services().Set<InputState>(&input);
        engine->services().Set<StoredSettings>(&settings);
        engine->services().Set<Reachability>(&network);
        engine->services().Set<HttpClient>(&http);
        engine->services().Set<ServiceAddress>(&address);
        settings.SetInt("WatchedHelpScreen", 1);
        auto ui = std::make_unique<UiSystem>(*engine);
        auto animation = std::make_unique<AnimationSystem>(*engine);
        engine->LoadScene(BuildVelmoroScene);
        engine->Step();
        UiController* screens = UiController::Instance.get();
        if (!screens) {
            state.SkipWithError("the scene has no screen controller");
            break;
        }
        state.ResumeTiming();

        for (std::size_t i = 0; i < page.size(); ++i)
            screens->GenerateHomeItem(static_cast<int>(i), page[i]);
        engine->Step();

        state.PauseTiming();
        animation.reset();
        ui.reset();
        engine.reset();
        state.ResumeTiming();
    }
    PerItem(state);
}
BENCHMARK(BuildHomeItems)->ArgName("items")->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void CopyRecords(benchmark::State& state)
{
    const std::vector<Recommendation> page = Page(state.range(0));
    for (auto _ : state) {
        std::vector<Recommendation> copy = page;
        benchmark::DoNotOptimize(copy.data());
    }
    PerItem(state);
}
BENCHMARK(CopyRecords)->ArgName("items")->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

std::vector<Watch> FavoritesAnswer(std::int64_t count)
{
    std::vector<Watch> list;
    for (std::int64_t i = 0; i < count; ++i) {
        Watch watch;
        watch.id = static_cast<std::int32_t>(1000 + i);
        watch.name = "Field chronograph " + std::to_string(i);
        watch.price = "€ 1,250";
        watch.image = "http://127.0.0.1:9/media/watches/" + std::to_string(i) + ".png";
        watch.is_favorite = true;
        list.push_back(std::move(watch));
    }
    return list;
}

// The favorites answer built into a freshly loaded scene of a logged-in user, `sliced` as the app
// builds it or all in one frame; every frame until the list is built is timed.
void BuildFavoritesRows(benchmark::State& state, bool sliced)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<Watch> answer = FavoritesAnswer(state.range(0));
    SilentHttp http;
    double longestSum = 0, framesSum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<bench::SceneApp>();
        app->engine.services().Set<HttpClient>(&http);
        app->settings.SetInt("logged_in", 1);
        app->settings.SetString("access_token", "A1");
        app->engine.LoadScene(BuildVelmoroScene);
        app->engine.Step();
        ProfilController* profile = ProfilController::instance.get();
        Favorites* favorites = Favorites::instance.get();
        if (!profile || !favorites) {
            state.SkipWithError("the scene has no profile");
            break;
        }
        state.ResumeTiming();

        double longest = 0;
        int frames = 0;
        bool building = true;
        while (building && frames < 10000) {
            const auto start = Clock::now();
            if (frames == 0 && sliced)
                profile->ShowFavorites(answer);
            else if (frames == 0)
                for (const Watch& watch : answer)
                    favorites->ShowListedFavorite(watch);
            app->engine.Step();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ++frames;
            building = profile->ListsBuilding();
        }
        longestSum += longest;
        framesSum += frames;

        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["longestFrameMs"] = benchmark::Counter(longestSum, benchmark::Counter::kAvgIterations);
    state.counters["frames"] = benchmark::Counter(framesSum, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BuildFavoritesRows, InSlices, true)
    ->ArgName("rows")
    ->Arg(100)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildFavoritesRows, InOneFrame, false)
    ->ArgName("rows")
    ->Arg(100)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond);

} // namespace
