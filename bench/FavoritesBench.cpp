// A watches page of 300 items built into the real scene of a logged-in user, whose favorites
// store holds none of the page's watches beside one that holds every one of them: each item asks
// the store whether its watch is a favorite, so the difference is what the store costs a page.
// The store is written as the app writes it (slot 0 empty, the ids in slots 1 to N) before the
// scene is loaded. Pictures are ordered from a client that never answers, so only the app's own
// work is measured. After the runs, the ratio of the two is printed.

#include "bench/RatioReporter.h"
#include "bench/SceneApp.h"
#include "platform/HttpClient.h"
#include "screens/UiController.h"
#include "service/CatalogueRecords.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace velmoro;

namespace {

constexpr int kItems = 300;

class SilentHttp final : public HttpClient {
public:
    bool SameOrigin(std::string_view, std::string_view) const override { return false; }

protected:
    void Submit(const WebRequestPtr&) override {}
};

std::vector<Watch> Page()
{
    std::vector<Watch> page;
    for (int i = 0; i < kItems; ++i) {
        Watch watch;
        watch.id = 1000 + i;
        watch.name = "Field chronograph " + std::to_string(i);
        watch.description = "A 40 mm steel chronograph with a black dial.";
        watch.price = "€ 1,250";
        watch.image = "http://127.0.0.1:9/media/watches/" + std::to_string(i) + ".png";
        page.push_back(std::move(watch));
    }
    return page;
}

// `favorites` of the page's watches recorded in the store beforehand.
void BuildWatchesPage(benchmark::State& state)
{
    const int favorites = static_cast<int>(state.range(0));
    const std::vector<Watch> page = Page();
    SilentHttp http;
    bench::SceneApp app;
    app.engine.services().Set<HttpClient>(&http);
    app.settings.SetInt("logged_in", 1);
    app.settings.SetString("access_token", "A1");
    app.settings.SetInt("favoriteWatchesCount", favorites);
    for (int i = 0; i < favorites; ++i)
        app.settings.SetInt("FaworitWatch" + std::to_string(i + 1), page[static_cast<std::size_t>(i)].id);
    SceneObject* list = app.LoadWithWatchesList(state);
    if (!list)
        return;
    UiController& ui = *UiController::Instance.get();
    for (auto _ : state) {
        ui.CleanPage(list->transform(), 0);
        for (std::size_t i = 0; i < page.size(); ++i)
            ui.GenerateWatchesListItem(static_cast<int>(i), page[i]);
        app.engine.Step(); // the items' first frame: start hooks, layout, the old items' removal
    }
    state.counters["items"] = static_cast<double>(list->childCount());
}
BENCHMARK(BuildWatchesPage)->ArgName("favorites")->Arg(0)->Arg(kItems)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return velmoro::bench::RunWithRatios(argc, argv, [](const velmoro::bench::RatioReporter& reporter) {
        reporter.PrintRatio("BuildWatchesPage/favorites:300", "BuildWatchesPage/favorites:0");
    });
}
