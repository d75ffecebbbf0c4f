// Turning a photo upright: the turn of a 4000 x 3000 RGBA photo into a warm buffer, beside a
// memcpy of the same bytes into a warm buffer (the floor of any turn that writes a second array;
// each turn's counter x_memcpy is its time over that memcpy's, measured in the same run), the
// app's path (a new array or texture for every turn, as a save makes) and cv::rotate. The goal
// for the turn is at most three times the memcpy.

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "viewer/Screenshot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace velmoro {
namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::vector<Color32> Photo()
{
    std::vector<Color32> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                     static_cast<std::uint8_t>(i >> 16), 255};
    return pixels;
}

void SetBytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4); }

// Seconds a memcpy of the photo into a warm buffer takes, the best of a few.
double WarmMemcpySeconds(const std::vector<Color32>& source, std::vector<Color32>& into)
{
    double best = 1e9;
    for (int n = 0; n < 8; ++n) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(into.data(), source.data(), source.size() * sizeof(Color32));
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_MemcpyWarm(benchmark::State& state)
{
    const std::vector<Color32> source = Photo();
    std::vector<Color32> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size() * sizeof(Color32));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond);

void BM_TurnWarm(benchmark::State& state, const char* direction)
{
    Engine engine;
    auto* shot = engine.CreateObject("Photo")->AddComponent<Screenshot>();
    shot->rotateDirection = direction;
    const std::vector<Color32> source = Photo();
    std::vector<Color32> turned(source.size());
    const double memcpy = WarmMemcpySeconds(source, turned);
    shot->rotateTextureGridInto(source, kWidth, kHeight, turned);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        shot->rotateTextureGridInto(source, kWidth, kHeight, turned);
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    SetBytes(state);
    state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / memcpy;
}
BENCHMARK_CAPTURE(BM_TurnWarm, CW, "CW")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TurnWarm, CCW, "CCW")->Unit(benchmark::kMillisecond);

// The app's path, as a save of a sideways photo takes it: a new texture, its pixels left unset
// (the turn writes every one), and the turn into it; x_memcpy is its time over a warm memcpy of
// the same bytes, measured in the same run.
void BM_AppTurn(benchmark::State& state, const char* direction)
{
    Engine engine;
    auto* shot = engine.CreateObject("Photo")->AddComponent<Screenshot>();
    shot->rotateDirection = direction;
    const std::vector<Color32> source = Photo();
    std::vector<Color32> warm(source.size());
    const double memcpy = WarmMemcpySeconds(source, warm);
    auto image = std::make_shared<Texture>(kWidth, kHeight, TextureFormat::RGBA8, TexturePixels::Unset);
    std::memcpy(image->pixels().data(), source.data(), image->pixels().size());
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TexturePtr turned = shot->rotateTexture(image);
        benchmark::DoNotOptimize(turned->pixels().data());
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        turned.reset();
        state.ResumeTiming();
    }
    SetBytes(state);
    state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / memcpy;
}
BENCHMARK_CAPTURE(BM_AppTurn, CW, "CW")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AppTurn, CCW, "CCW")->Unit(benchmark::kMillisecond);

// The grid of Color32 made anew for every turn (Color32's own defaults fill it first).
void BM_RotateTextureGrid(benchmark::State& state, const char* direction)
{
    Engine engine;
    auto* shot = engine.CreateObject("Photo")->AddComponent<Screenshot>();
    shot->rotateDirection = direction;
    const std::vector<Color32> source = Photo();
    for (auto _ : state) {
        std::vector<Color32> turned = shot->rotateTextureGrid(source, kWidth, kHeight);
        benchmark::DoNotOptimize(turned.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK_CAPTURE(BM_RotateTextureGrid, CW, "CW")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RotateTextureGrid, CCW, "CCW")->Unit(benchmark::kMillisecond);

// A photo as the app captures it (RGB8, 1290 x 2796 at the phone's density) turned into a new
// texture, as a save of a sideways photo does.
void BM_RotateTextureRgb(benchmark::State& state)
{
    Engine engine;
    auto* shot = engine.CreateObject("Photo")->AddComponent<Screenshot>();
    shot->rotateDirection = "CW";
    auto image = std::make_shared<Texture>(1290, 2796, TextureFormat::RGB8);
    for (auto _ : state) {
        TexturePtr turned = shot->rotateTexture(image);
        benchmark::DoNotOptimize(turned->pixels().data());
    }
    state.SetBytesProcessed(state.iterations() * 1290 * 2796 * 3);
}
BENCHMARK(BM_RotateTextureRgb)->Unit(benchmark::kMillisecond);

void BM_CvRotate(benchmark::State& state)
{
    std::vector<Color32> source = Photo();
    cv::Mat in(kHeight, kWidth, CV_8UC4, source.data());
    cv::Mat out;
    for (auto _ : state) {
        cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
    SetBytes(state);
}
BENCHMARK(BM_CvRotate)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoro
