// Turning a photo upright: rotateTextureGrid on a 4000 x 3000 RGBA photo, beside a memcpy of
// the same bytes (the floor any turn that writes a second array stands on) and cv::rotate.
// The goal is at most twice the memcpy.

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "viewer/Screenshot.h"

#include <benchmark/benchmark.h>

#include <cstring>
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

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<Color32> source = Photo();
    for (auto _ : state) {
        std::vector<Color32> copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size() * sizeof(Color32));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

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

// The capture as it is saved: an RGB8 texture turned into a new one.
void BM_RotateTextureRgb(benchmark::State& state)
{
    Engine engine;
    auto* shot = engine.CreateObject("Photo")->AddComponent<Screenshot>();
    shot->rotateDirection = "CW";
    auto image = std::make_shared<Texture>(kWidth, kHeight, TextureFormat::RGB8);
    for (auto _ : state) {
        TexturePtr turned = shot->rotateTexture(image);
        benchmark::DoNotOptimize(turned->pixels().data());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}
BENCHMARK(BM_RotateTextureRgb)->Unit(benchmark::kMillisecond);

void BM_CvRotate(benchmark::State& state)
{
    std::vector<Color32> source = Photo();
    cv::Mat in(kHeight, kWidth, CV_8UC4, source.data());
    for (auto _ : state) {
        cv::Mat out;
        cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
    SetBytes(state);
}
BENCHMARK(BM_CvRotate)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoro
