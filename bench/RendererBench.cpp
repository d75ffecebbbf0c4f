// The 2D renderer on a phone-sized frame, offscreen: a screenful of cards, pictures and text
// beside a frame that is only cleared, each timed to the end of its drawing (glFinish) without
// reading it back, and with the read-back on its own; the memory that frames drawn without a
// read-back leave behind; text layout of a paragraph beside one word; and what the shell pays
// each frame to find that nothing changed, beside a plain comparison of the same items. And the
// 3D of the watch page: the preview of a reference service watch lit by the studio, its
// contact shadow drawn, beside the same watch drawn unlit (the same triangles at the same size,
// no light and no shadow), in the process's CPU time (the software rasteriser's threads count).

#include "app/RedrawGate.h"
#include "backends/gl/EglOffscreenContext.h"
#include "backends/gl/GlHeaders.h"
#include "backends/gl/GlRenderer.h"
#include "backends/gl/GlSceneRenderer.h"
#include "backends/model/GltfModelLoader.h"
#include "backends/text/FontTextEngine.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/ModelFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace velmoro {
namespace {

// Cards in two columns of ten, each with a picture, a name and a price.
DrawList Screenful(const std::vector<TexturePtr>& pictures, int cards = 40)
{
    DrawList list;
    list.clearColor = Color::FromRgb(245, 245, 245);
    for (int i = 0; i < cards; ++i) {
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

// An offscreen context with the font and a renderer, and the pictures a screenful shows.
struct Offscreen {
    std::unique_ptr<EglOffscreenContext> context = EglOffscreenContext::Create().value_or(nullptr);
    std::unique_ptr<FontTextEngine> text = FontTextEngine::Create().value_or(nullptr);
    std::unique_ptr<GlRenderer> renderer = context && text ? GlRenderer::Create(text.get()).value_or(nullptr) : nullptr;
    std::vector<TexturePtr> pictures = std::vector<TexturePtr>(8);

    explicit Offscreen(benchmark::State& state)
    {
        if (!renderer)
            state.SkipWithError("no offscreen OpenGL or no font");
        for (TexturePtr& picture : pictures)
            picture = std::make_shared<Texture>(256, 256, TextureFormat::RGBA8);
    }
};

// A screenful (argument: cards drawn; 0 is the baseline, a frame that is only cleared), timed
// until the GPU has finished it; nothing is read back.
void BM_RenderPhoneFrame(benchmark::State& state)
{
    Offscreen offscreen(state);
    if (!offscreen.renderer)
        return;
    GlRenderer* renderer = offscreen.renderer.get();
    DrawList list = Screenful(offscreen.pictures, static_cast<int>(state.range(0)));
    renderer->Render({&list}, 430, 932); // the glyphs and pictures reach the GPU once
    glFinish();
    for (auto _ : state) {
        renderer->Render({&list}, 430, 932);
        glFinish();
    }
    state.counters["drawCalls"] = static_cast<double>(renderer->stats().drawCalls);
    state.counters["glyphs"] = static_cast<double>(renderer->stats().glyphs);
}
BENCHMARK(BM_RenderPhoneFrame)->ArgName("cards")->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading a finished frame back into memory, as a screenshot does: what the frame figures above
// leave out.
void BM_ReadBackFinishedFrame(benchmark::State& state)
{
    Offscreen offscreen(state);
    if (!offscreen.renderer)
        return;
    GlRenderer* renderer = offscreen.renderer.get();
    DrawList list = Screenful(offscreen.pictures);
    renderer->Render({&list}, 430, 932);
    glFinish();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer->ReadPixels());
}
BENCHMARK(BM_ReadBackFinishedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory of this process in KiB, or -1 where /proc cannot say.
long ResidentKiB()
{
    long total = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    int read = std::fscanf(statm, "%ld %ld", &total, &resident);
    std::fclose(statm);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// A scripted headless run draws frame after frame and never reads one back or presents it: the
// frames' commands must still be handed to the driver, or it keeps what every frame gave it. A
// light frame (argument: cards drawn) shows it best, since a heavy one fills the driver's queue
// and makes it flush by itself. The run fails when memory grows by more than a few KiB a frame
// once the caches are warm (a light frame grew it by about 80 KiB a frame while nothing
// submitted the frames; a scripted run of the app by about 220 KiB).
void BM_RenderFramesWithoutReadBack(benchmark::State& state)
{
    constexpr int kWarmFrames = 60;
    constexpr int kFrames = 600;
    constexpr double kMaxGrowthPerFrameKiB = 8.0;
    Offscreen offscreen(state);
    if (!offscreen.renderer)
        return;
    GlRenderer* renderer = offscreen.renderer.get();
    DrawList list = Screenful(offscreen.pictures, static_cast<int>(state.range(0)));
    for (int i = 0; i < kWarmFrames; ++i)
        renderer->Render({&list}, 430, 932);
    renderer->ReadPixels();
    long before = ResidentKiB();
    for (auto _ : state)
        for (int i = 0; i < kFrames; ++i)
            renderer->Render({&list}, 430, 932);
    renderer->ReadPixels();
    long after = ResidentKiB();
    if (before < 0 || after < 0) {
        state.SkipWithError("resident memory is not readable here");
        return;
    }
    double perFrame = static_cast<double>(after - before) / static_cast<double>(state.iterations() * kFrames);
    state.counters["growthKiBPerFrame"] = perFrame;
    state.counters["residentMiB"] = static_cast<double>(after) / 1024.0;
    if (perFrame > kMaxGrowthPerFrameKiB)
        state.SkipWithError("memory grows with every frame drawn");
}
BENCHMARK(BM_RenderFramesWithoutReadBack)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(2)->Arg(40);

// The same screenful, unchanged: the shell's test for whether a frame needs drawing at all,
// beside a plain comparison of every item with a copy kept from the frame before.
void BM_RedrawGateUnchangedFrame(benchmark::State& state)
{
    std::vector<TexturePtr> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(std::make_shared<Texture>(4, 4, TextureFormat::RGBA8));
    DrawList list = Screenful(pictures);
    RedrawGate gate;
    gate.NeedsDrawing({&list}, {430, 932});
    for (auto _ : state)
        benchmark::DoNotOptimize(gate.NeedsDrawing({&list}, {430, 932}));
    state.counters["items"] = static_cast<double>(list.items.size());
}
BENCHMARK(BM_RedrawGateUnchangedFrame)->Unit(benchmark::kMicrosecond);

bool SameItem(const DrawItem& a, const DrawItem& b)
{
    const DrawQuad& p = a.quad;
    const DrawQuad& q = b.quad;
    const DrawText& s = a.text;
    const DrawText& t = b.text;
    return a.kind == b.kind && a.clipped == b.clipped && a.clip == b.clip && p.rect == q.rect && p.color == q.color &&
        p.texture == q.texture && p.uv == q.uv && p.cornerRadius == q.cornerRadius &&
        p.outlineWidth == q.outlineWidth && p.fill == q.fill && p.fillAmount == q.fillAmount && s.rect == t.rect &&
        s.text == t.text && s.fontSize == t.fontSize && s.bold == t.bold && s.color == t.color && s.align == t.align &&
        s.wrap == t.wrap && s.maxLines == t.maxLines;
}

void BM_CompareWithKeptCopy(benchmark::State& state)
{
    std::vector<TexturePtr> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(std::make_shared<Texture>(4, 4, TextureFormat::RGBA8));
    DrawList list = Screenful(pictures);
    const DrawList kept = list;
    for (auto _ : state) {
        bool same = list.items.size() == kept.items.size();
        for (std::size_t i = 0; same && i < list.items.size(); ++i)
            same = SameItem(list.items[i], kept.items[i]);
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_CompareWithKeptCopy)->Unit(benchmark::kMicrosecond);

// Laying out a paragraph wrapped to 300 pixels (argument 1) beside a single word (0).
void BM_LayoutParagraph(benchmark::State& state)
{
    auto text = FontTextEngine::Create().value_or(nullptr);
    if (!text) {
        state.SkipWithError("no font");
        return;
    }
    const std::string paragraph = state.range(0) == 0
        ? std::string("Chronograph")
        : "A steel case of 40 mm, a sapphire crystal and an automatic movement with a "
          "power reserve of 42 hours: a watch for every day, water resistant to 100 m.";
    for (auto _ : state)
        benchmark::DoNotOptimize(text->Layout(paragraph, 15, false, 300, 0));
}
BENCHMARK(BM_LayoutParagraph)->ArgName("paragraph")->Arg(0)->Arg(1);

// The first watch of the reference service, fetched once.
const test::Bytes& ServiceWatch()
{
    static const test::Bytes bytes = [] {
        test::CatalogueServer server;
        if (!server.Start())
            return test::Bytes{};
        std::vector<test::ServiceBundle> bundles = test::FetchServiceBundles(server);
        return bundles.empty() ? test::Bytes{} : bundles.front().bytes;
    }();
    return bytes;
}

// The watch page's preview (argument 1: lit, with its shadow; 0: the same watch unlit; 2: lit,
// drawn as the draft a spinning model gets, at the preview's size in points), drawn into the
// preview's texture and shown, each frame to the end of its drawing.
void BM_WatchPreviewFrame(benchmark::State& state)
{
    Offscreen offscreen(state);
    if (!offscreen.renderer)
        return;
    auto scene = GlSceneRenderer::Create();
    if (!scene || ServiceWatch().empty()) {
        state.SkipWithError("no 3D pass or no reference service");
        return;
    }
    Engine engine;
    GltfModelLoader loader;
    auto bundle = loader.Load(engine, ServiceWatch());
    if (!bundle) {
        state.SkipWithError(bundle.error().c_str());
        return;
    }
    SceneObject* model = engine.Instantiate(*bundle.value()->LoadAllAssets().front(), nullptr);
    model->SetActive(true);
    model->GetChild(0)->SetActive(false); // the catcher is for AR
    if (state.range(0) == 0)
        for (Renderer* renderer : model->GetComponentsInChildren<Renderer>())
            for (MaterialPtr& material : renderer->materials)
                material->SetShader(Shader::Find(Shader::kUnlit));
    // As the watch page's camera frames it, at the preview's size.
    SceneObject* eye = engine.CreateObject("Camera");
    eye->transform().localPosition = {0.0f, 0.34f, 0.45f};
    eye->transform().SetLocalEulerAngles({-37.0f, 0.0f, 0.0f});
    auto* camera = eye->AddComponent<Camera>();
    camera->fieldOfView = 18.0f;
    camera->nearClipPlane = 0.05f;
    camera->farClipPlane = 20.0f;
    camera->backgroundColor = Color::FromRgb(245, 245, 245);
    camera->targetTexture = std::make_shared<RenderTexture>(597, 559);
    camera->targetTexture->draftScale = 398.0f / 597.0f; // the preview's points, as the page sets it
    GlRenderer* renderer = offscreen.renderer.get();
    GlSceneRenderer* pass = scene.value().get();
    if (state.range(0) == 2)
        pass->SetQuality(GlSceneRenderer::Quality::Draft);
    renderer->SetUnderlay([&](unsigned framebuffer, int width, int height) {
        pass->Render(engine, framebuffer, width, height, renderer->textureCache());
    });
    DrawList list;
    DrawQuad quad;
    quad.rect = {16, 64, 398, 373};
    quad.texture = camera->targetTexture;
    list.AddQuad(quad);
    float turn = 0.0f;
    auto frame = [&] {
        // The watch turns as the preview spins it, so no frame is the one before.
        turn += 2.0f;
        model->transform().SetLocalEulerAngles({0.0f, turn, 0.0f});
        engine.Step();
        renderer->Render({&list}, 430, 932);
        glFinish();
    };
    for (int i = 0; i < 3; ++i)
        frame(); // programs, the studio and the shadow's map made
    for (auto _ : state)
        frame();
    state.counters["draws"] = static_cast<double>(pass->stats().drawCalls);
    state.counters["triangles"] = static_cast<double>(pass->stats().triangles);
    state.counters["shadows"] = static_cast<double>(pass->stats().shadowMaps);
    renderer->SetUnderlay(nullptr);
}
BENCHMARK(BM_WatchPreviewFrame)
    ->ArgName("unlit0_lit1_draft2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
} // namespace velmoro
