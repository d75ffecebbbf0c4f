// One layout pass and draw-list build of a vertical scroll view of 1,000 items, each a card with
// a picture and two labels (4,000 UI objects), as a long watches list is laid out every frame,
// beside the same scroll view holding one item (the pass's fixed cost: the canvas, the view,
// its bars). Moving, each iteration moves the list a little, so positions are recomputed, not
// reused; still, the list stands as a page does between a person's moves.
// With controls, each card also holds a button and a heart toggle, as a watches row does: the
// pass then also finds the controls that can take the keyboard's focus, most of them out of
// the viewport, and that cost is part of the figure. Beside it, the same list with its controls
// switched off (not interactable), which nothing can focus: the pass without the focus.

#include "bench/RatioReporter.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace velmoro;

namespace {

void BM_ScrollViewLayoutAndDraw(benchmark::State& state)
{
    Engine engine;
    InputState input;
    input.screenSize = {1290, 2796};
    input.pixelsPerPoint = 3.0f;
    engine.services().Set<InputState>(&input);
    UiSystem ui(engine);
    ScrollView* scroll = nullptr;
    auto picture = std::make_shared<Texture>(64, 64, TextureFormat::RGBA8);
    engine.LoadScene([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        scroll = ui::CreateScrollView(*canvas, "List", true, 8.0f);
        ui::RectOf(scroll->object()).Stretch(0, 64, 0, 0);
        SceneObject* content = scroll->object().Find("Viewport/Content");
        if (!content)
            return;
        for (int i = 0; i < state.range(0); ++i) {
            RawImage* card = ui::CreateImage(*content, std::to_string(i), Color::White());
            card->cornerRadius = 10;
            card->object().AddComponent<LayoutSizeHint>()->preferredHeight = 120;
            RawImage* thumb = ui::CreateImage(card->object(), "Picture");
            thumb->texture = picture;
            ui::RectOf(thumb->object()).Place({0, 0.5f}, {8, 0}, {104, 104});
            TextLabel* name = ui::CreateLabel(card->object(), "Name", "Watch " + std::to_string(i), 18);
            ui::RectOf(name->object()).Stretch(120, 60, 8, 12);
            TextLabel* price = ui::CreateLabel(card->object(), "Price", std::to_string(100 + i) + " \u20ac", 14);
            ui::RectOf(price->object()).Stretch(120, 12, 8, 64);
            if (state.range(1) != 0) {
                Button* tryOn = ui::CreateButton(card->object(), "TryOn", "Try on");
                ui::RectOf(tryOn->object()).Place({1, 0}, {-8, 8}, {90, 36});
                Toggle* heart = ui::CreateToggle(card->object(), "Heart", "");
                ui::RectOf(heart->object()).Place({1, 1}, {-8, -8}, {36, 36});
                if (state.range(1) == 2) {
                    tryOn->SetInteractable(false);
                    heart->SetInteractable(false);
                }
            }
        }
    });
    engine.Step();
    float position = 0.5f;
    const bool moving = state.range(2) != 0;
    scroll->SetVerticalNormalizedPosition(position);
    for (auto _ : state) {
        if (moving) {
            position = position > 0.9f ? 0.1f : position + 0.001f;
            scroll->SetVerticalNormalizedPosition(position);
        }
        ui.RunPhase(FramePhase::Layout, engine);
        benchmark::DoNotOptimize(ui.drawList().items.size());
    }
    state.counters["objects"] = static_cast<double>(ui.laidOutObjectCount());
    state.counters["drawItems"] = static_cast<double>(ui.drawList().items.size());
    state.counters["focusable"] = static_cast<double>(ui.FocusableControls().size());
    state.counters["searchesSkipped"] = static_cast<double>(ui.focusSearchesSkipped());
}
// controls: 0 none, 1 a button and a toggle a card, 2 the same switched off.
BENCHMARK(BM_ScrollViewLayoutAndDraw)
    ->ArgNames({"items", "controls", "moving"})
    ->Args({1, 0, 1})
    ->Args({1000, 0, 1})
    ->Args({1000, 1, 1})
    ->Args({1000, 2, 1})
    ->Args({1000, 1, 0})
    ->Args({1000, 2, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return velmoro::bench::RunWithRatios(
        argc, argv,
        [](const velmoro::bench::RatioReporter& reporter) {
            reporter.PrintRatio("BM_ScrollViewLayoutAndDraw/items:1000/controls:1/moving:0",
                                "BM_ScrollViewLayoutAndDraw/items:1000/controls:2/moving:0");
            reporter.PrintRatio("BM_ScrollViewLayoutAndDraw/items:1000/controls:1/moving:1",
                                "BM_ScrollViewLayoutAndDraw/items:1000/controls:2/moving:1");
        },
        /*cpuTime=*/true);
}
