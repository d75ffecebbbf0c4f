// The toast's place, found every frame it shows: the controls on screen gathered from the real
// scene (the shop with a home feed of 300 items, the most a page becomes, in its scrolling list)
// and the lowest free place above them, beside the same notice built with nothing to keep clear,
// and beside a frame of the scene stepped (input, layout, draw list) for scale. The figure to
// read is the difference of the first two: what keeping clear adds to a frame while a notice
// shows.

#include "app/ToastOverlay.h"
#include "bench/SceneApp.h"
#include "platform/HttpClient.h"
#include "platform/TextEngine.h"
#include "screens/UiController.h"
#include "service/CatalogueRecords.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace velmoro;

namespace {

// Takes every request and never answers: the pictures stay on their way.
class SilentHttp final : public HttpClient {
public:
    bool SameOrigin(std::string_view, std::string_view) const override { return false; }

protected:
    void Submit(const WebRequestPtr&) override {}
};

struct ToastScene {
    bench::SceneApp app;
    SilentHttp http;
    MonospaceTextEngine text;
    ToastOverlay toast{text};

    explicit ToastScene(benchmark::State& state)
    {
        app.engine.services().Set<HttpClient>(&http);
        app.engine.LoadScene(BuildVelmoroScene);
        app.engine.Step();
        UiController* screens = UiController::Instance.get();
        if (!screens) {
            state.SkipWithError("the scene has no screen controller");
            return;
        }
        for (int i = 0; i < 300; ++i) {
            Recommendation record;
            record.name = "Summer classics " + std::to_string(i);
            record.image = "http://127.0.0.1:9/media/home/" + std::to_string(i) + ".png";
            record.relation_id = i;
            record.relation_type = RelationType::category;
            screens->GenerateHomeItem(i, record);
        }
        for (int i = 0; i < 3; ++i)
            app.engine.Step();
    }
};

void ToastKeepingClear(benchmark::State& state)
{
    ToastScene scene(state);
    scene.toast.keepClear = [&] { return ToastOverlay::ControlsOnScreen(scene.app.engine, *scene.app.ui); };
    double time = 0.0;
    std::size_t controls = 0;
    for (auto _ : state) {
        scene.toast.ShowToast("Copied to the clipboard");
        benchmark::DoNotOptimize(scene.toast.Build(time += 1.0, theme::kFrameSize, 1.0f).items.size());
    }
    controls = ToastOverlay::ControlsOnScreen(scene.app.engine, *scene.app.ui).size();
    state.counters["controls"] = static_cast<double>(controls);
}
BENCHMARK(ToastKeepingClear)->Unit(benchmark::kMicrosecond);

void ToastWithNothingToKeepClear(benchmark::State& state)
{
    ToastScene scene(state);
    double time = 0.0;
    for (auto _ : state) {
        scene.toast.ShowToast("Copied to the clipboard");
        benchmark::DoNotOptimize(scene.toast.Build(time += 1.0, theme::kFrameSize, 1.0f).items.size());
    }
}
BENCHMARK(ToastWithNothingToKeepClear)->Unit(benchmark::kMicrosecond);

void FrameOfTheScene(benchmark::State& state)
{
    ToastScene scene(state);
    for (auto _ : state)
        scene.app.engine.Step();
}
BENCHMARK(FrameOfTheScene)->Unit(benchmark::kMicrosecond);

} // namespace
