// One frame step of a scene of 10,000 objects, each with a component that updates, and 1,000
// suspended tasks: 500 waiting for the next frame and 500 waiting on a condition that stays
// false, as picture downloads do while their requests are in flight.

#include "platform/Engine.h"

#include <benchmark/benchmark.h>

using namespace velmoro;

namespace {

struct Spinner final : Component {
    float speed = 1.0f;
    void Update() override { transform().localPosition.x += speed * static_cast<float>(engine().deltaTime()); }
};

struct Waiter final : Component {
    bool ready = false;
    Task<> PerFrame()
    {
        for (;;)
            co_await NextFrame();
    }
    Task<> Pending()
    {
        co_await WaitUntil([this] { return ready; });
    }
};

void BM_FrameStep(benchmark::State& state)
{
    Engine engine;
    Waiter* waiter = nullptr;
    engine.LoadScene([&](Engine& e) {
        SceneObject* root = e.CreateObject("Root");
        for (int group = 0; group < 100; ++group) {
            SceneObject* parent = e.CreateObject("Group" + std::to_string(group), root);
            for (int i = 0; i < 100; ++i)
                e.CreateObject(std::to_string(i), parent)->AddComponent<Spinner>();
        }
        waiter = e.CreateObject("Waiter")->AddComponent<Waiter>();
    });
    for (int i = 0; i < 500; ++i) {
        waiter->StartCoroutine(waiter->PerFrame());
        waiter->StartCoroutine(waiter->Pending());
    }
    engine.Step();
    for (auto _ : state)
        engine.Step();
    state.counters["objects"] = 10000;
    state.counters["tasks"] = static_cast<double>(engine.runningTaskCount());
}
BENCHMARK(BM_FrameStep)->Unit(benchmark::kMicrosecond);

} // namespace
