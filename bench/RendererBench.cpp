// The 2D renderer on a phone-sized frame, offscreen: a screenful of cards, pictures and text,
// and text layout on its own.

#include "backends/gl/EglOffscreenContext.h"
#include "backends/gl/GlRenderer.h"
#include "backends/text/FontTextEngine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace velmoro {
namespace {

DrawList Screenful(const std::vector<TexturePtr>& pictures)
{
    DrawList list;
    list.clearColor = Color::FromRgb(245, 245, 245);
    for (int i = 0; i < 40; ++i) {
        float y = 900.0f - static_cast<float>(i % 10) * 90.0f;
        float x = i < 20 ? 10.0f : 220.0f;
        DrawQuad card;
        card.rect = {x, y - 80, 200, 80};
        card.cornerRadius = 12;
        list.AddQuad(card);
        DrawQuad picture;
        picture.rect = {x + 8, y - 72, 64, 64};
        picture.texture = pictures[static_cast<std::size_t>(i) % pictures.size()];
        picture.cornerRadius = 8;
        list.AddQuad(picture);
        DrawText name;
        name.rect = {x + 80, y - 40, 112, 32};
        name.text = "Chronograph " + std::to_string(i);
        name.bold = true;
        name.fontSize = 15;
        name.color = Color::FromRgb(46, 52, 88);
        list.AddText(name);
        DrawText price;
        price.rect = {x + 80, y - 72, 112, 28};
        price.text = "1 249,00 €";
        price.fontSize = 14;
        price.color = Color::FromRgb(107, 111, 128);
        list.AddText(price);
    }
    return list;
}

void BM_RenderPhoneFrame(benchmark::State& state)
{
    auto context = EglOffscreenContext::Create();
    auto text = FontTextEngine::Create();
    if (!context || !text) {
        state.SkipWithError("no offscreen OpenGL or no font");
        return;
    }
    auto renderer = GlRenderer::Create(text.get());
    std::vector<TexturePtr> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(std::make_shared<Texture>(256, 256, TextureFormat::RGBA8));
    DrawList list = Screenful(pictures);
    for (auto _ : state) {
        renderer->Render({&list}, 430, 932);
        renderer->ReadPixels(); // waits for the frame to be finished
    }
    state.counters["drawCalls"] = static_cast<double>(renderer->stats().drawCalls);
    state.counters["glyphs"] = static_cast<double>(renderer->stats().glyphs);
}
BENCHMARK(BM_RenderPhoneFrame)->Unit(benchmark::kMillisecond);

void BM_LayoutParagraph(benchmark::State& state)
{
    auto text = FontTextEngine::Create();
    if (!text) {
        state.SkipWithError("no font");
        return;
    }
    const std::string paragraph = "A steel case of 40 mm, a sapphire crystal and an automatic movement with a "
                                  "power reserve of 42 hours: a watch for every day, water resistant to 100 m.";
    for (auto _ : state)
        benchmark::DoNotOptimize(text->Layout(paragraph, 15, false, 300, 0));
}
BENCHMARK(BM_LayoutParagraph);

} // namespace
} // namespace velmoro
