// One frame step of a scene of 10,000 objects, each with a component that updates, and 1,000
// suspended tasks: 500 waiting for the next frame and 500 waiting on a condition that stays
// false, as picture downloads do while their requests are in flight. Then what awaiting a task
// costs: starting a task that awaits one, and a frame of 1,000 tasks that wait inside the task
// they await, as every request task waits inside SendRequest. Each beside a baseline of the
// same work done plainly: a loop over 10,000 objects updated through a virtual call and 1,000
// conditions tested, a bare C++ coroutine started and ended, a loop over 1,000 conditions.

#include "platform/Engine.h"

#include <benchmark/benchmark.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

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

// The frame's work without the engine: 10,000 objects on the heap, each moved by a virtual
// update, and 1,000 conditions tested through std::function (half of them always true, as a
// task waiting for the next frame is always ready).
struct PlainObject {
    virtual ~PlainObject() = default;
    virtual void Update(float deltaTime) = 0;
};

struct PlainSpinner final : PlainObject {
    Vector3 position;
    float speed = 1.0f;
    void Update(float deltaTime) override { position.x += speed * deltaTime; }
};

void BM_PlainLoopOverTheSameWork(benchmark::State& state)
{
    std::vector<std::unique_ptr<PlainObject>> objects;
    for (int i = 0; i < 10000; ++i)
        objects.push_back(std::make_unique<PlainSpinner>());
    bool ready = false;
    std::vector<std::function<bool()>> conditions;
    for (int i = 0; i < 500; ++i) {
        conditions.emplace_back([] { return true; });
        conditions.emplace_back([&ready] { return ready; });
    }
    float deltaTime = 1.0f / 60.0f;
    for (auto _ : state) {
        for (const auto& object : objects)
            object->Update(deltaTime);
        int met = 0;
        for (const auto& condition : conditions)
            met += condition() ? 1 : 0;
        benchmark::DoNotOptimize(met);
        benchmark::ClobberMemory();
    }
    state.counters["objects"] = 10000;
    state.counters["tasks"] = 1000;
}
BENCHMARK(BM_PlainLoopOverTheSameWork)->Unit(benchmark::kMicrosecond);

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

// The language's floor under starting a task: a bare coroutine that returns at once, its frame
// allocated, run to its end and freed.
struct BareCoroutine {
    struct promise_type {
        BareCoroutine get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() {}
    };
    std::coroutine_handle<promise_type> handle;
};

BareCoroutine ReturnAtOnce() { co_return; }

void BM_BareCoroutine(benchmark::State& state)
{
    for (auto _ : state) {
        BareCoroutine coroutine = ReturnAtOnce();
        coroutine.handle.resume();
        benchmark::DoNotOptimize(coroutine.handle.done());
        coroutine.handle.destroy();
    }
}
BENCHMARK(BM_BareCoroutine)->Unit(benchmark::kNanosecond);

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

// The same 1,000 conditions tested in a plain loop.
void BM_PlainLoopOf1000Conditions(benchmark::State& state)
{
    bool ready = false;
    std::vector<std::function<bool()>> conditions(1000, [&ready] { return ready; });
    for (auto _ : state) {
        int met = 0;
        for (const auto& condition : conditions)
            met += condition() ? 1 : 0;
        benchmark::DoNotOptimize(met);
    }
}
BENCHMARK(BM_PlainLoopOf1000Conditions)->Unit(benchmark::kMicrosecond);

} // namespace
