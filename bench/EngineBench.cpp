// One frame step of a scene of 10,000 objects, each with a component that updates, and 1,000
// suspended tasks: 500 waiting for the next frame and 500 waiting on a condition that stays
// false, as picture downloads do while their requests are in flight. Then what awaiting a task
// costs: starting a task that awaits one, and a frame of 1,000 tasks that wait inside the task
// they await, as every request task waits inside SendRequest.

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
    Task<int> Answer() { co_return 42; }
    Task<> Flat() { co_return; }
    Task<> Nested() { benchmark::DoNotOptimize(co_await Answer()); }
    Task<int> PendingValue()
    {
        co_await WaitUntil([this] { return ready; });
        co_return 1;
    }
    Task<> PendingInside() { benchmark::DoNotOptimize(co_await PendingValue()); }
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

// A task that returns at once (0), or that awaits one which returns a value at once (1).
void BM_StartTask(benchmark::State& state)
{
    Engine engine;
    Waiter* waiter = engine.CreateObject("Waiter")->AddComponent<Waiter>();
    const bool nested = state.range(0) == 1;
    for (auto _ : state)
        waiter->StartCoroutine(nested ? waiter->Nested() : waiter->Flat());
    engine.Step(); // compacts the ended ones
}
BENCHMARK(BM_StartTask)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// 1,000 tasks waiting on a condition that stays false, directly (0) or inside an awaited task (1).
void BM_FrameOfWaitingTasks(benchmark::State& state)
{
    Engine engine;
    Waiter* waiter = engine.CreateObject("Waiter")->AddComponent<Waiter>();
    for (int i = 0; i < 1000; ++i)
        waiter->StartCoroutine(state.range(0) == 1 ? waiter->PendingInside() : waiter->Pending());
    engine.Step();
    for (auto _ : state)
        engine.Step();
    state.counters["tasks"] = static_cast<double>(engine.runningTaskCount());
}
BENCHMARK(BM_FrameOfWaitingTasks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
