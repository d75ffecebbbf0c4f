// Building the items of a long received page in the real scene: 1k, 4k and 16k home items,
// each built in full (its template copied, its texts and taps set, its picture ordered) and then
// one frame stepped. The time per item is the figure to read; it stays flat as the page grows
// when building is linear. Beside it, the baseline: the same page's records copied into a
// vector of the same length, the bare cost of handling that many records.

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
        ServiceAddress address{"http://127.0.0.1:9"};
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

} // namespace
