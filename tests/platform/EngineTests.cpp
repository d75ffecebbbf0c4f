// The component lifecycle and the order of the frame's phases.

#include "platform/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace velmoro;

namespace {

// Checks when the engine calls a component's hooks and in which order a frame's phases run. Named
// components append "name.hook" to a trace shared with the test, which builds objects, calls Step
// and compares the trace with the expected sequence; clearing it in between ties each check to one
// action. A second component counts updates and task frames to show that removals leave the rest
// running. The last tests record the phases under a fixed clock and look a service up by its
// interface.
struct Lifecycle : Component {
    std::string name;
    std::vector<std::string>* trace;
    Lifecycle(std::string n, std::vector<std::string>* t) : name(std::move(n)), trace(t) {}
    void Note(const char* hook) { trace->push_back(name + "." + hook); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
};

using Trace = std::vector<std::string>;

TEST(Lifecycle, ALoadedSceneWakesEveryoneBeforeAnyoneEnablesOrStarts)
{
    Engine engine;
    Trace trace;
    engine.LoadScene([&](Engine& e) {
        e.CreateObject("A")->AddComponent<Lifecycle>("a", &trace);
        SceneObject* hidden = e.CreateObject("Hidden");
        hidden->AddComponent<Lifecycle>("h", &trace);
        hidden->SetActive(false);
        e.CreateObject("B")->AddComponent<Lifecycle>("b", &trace);
        EXPECT_TRUE(trace.empty()) << "no hooks while the scene is being built";
    });
    // Both Awakes come before the first OnEnable, so a component being enabled can count on the
    // active ones loaded with it having woken.
    EXPECT_EQ(trace, (Trace{"a.Awake", "b.Awake", "a.OnEnable", "b.OnEnable"}));
    trace.clear();
    engine.Step();
    EXPECT_EQ(trace, (Trace{"a.Start", "b.Start", "a.Update", "b.Update"}));
    trace.clear();
    engine.FindObject("Hidden")->SetActive(true);
    EXPECT_EQ(trace, (Trace{"h.Awake", "h.OnEnable"}));
}

TEST(Lifecycle, DisabledComponentsAndInactiveObjectsGetNoUpdate)
{
    Engine engine;
    Trace trace;
    SceneObject* page = engine.CreateObject("Page");
    SceneObject* item = engine.CreateObject("Item", page);
    // Adding the child's component before the parent's makes the last trace telling: p before i
    // can then come only from scene order, not from the order of adding.
    auto* onItem = item->AddComponent<Lifecycle>("i", &trace);
    auto* onPage = page->AddComponent<Lifecycle>("p", &trace);
    engine.Step();
    trace.clear();

    onPage->SetEnabled(false);
    EXPECT_EQ(trace, Trace{"p.OnDisable"});
    trace.clear();
    engine.Step();
    EXPECT_EQ(trace, Trace{"i.Update"}) << "a disabled component is skipped; its object's children are not";
    trace.clear();

    page->SetActive(false);
    EXPECT_EQ(trace, Trace{"i.OnDisable"}) << "the disabled one was not live, so it gets no second OnDisable";
    trace.clear();
    engine.Step();
    EXPECT_TRUE(trace.empty());
    // The flag is kept while the page is inactive, and OnEnable follows once both conditions hold.
    // Neither Awake nor Start comes again, since p already had both.
    onPage->SetEnabled(true);
    EXPECT_TRUE(trace.empty()) << "enabled but inactive in the hierarchy";
    page->SetActive(true);
    EXPECT_EQ(trace, (Trace{"p.OnEnable", "i.OnEnable"})) << "scene order: the page before its item";
    EXPECT_TRUE(onItem->IsActiveAndEnabled());
}

TEST(Lifecycle, DestroyRunsDisableAndDestroyHooksInTheDestroyPhase)
{
    Engine engine;
    Trace trace;
    SceneObject* item = engine.CreateObject("Item");
    item->AddComponent<Lifecycle>("i", &trace);
    engine.CreateObject("Child", item)->AddComponent<Lifecycle>("c", &trace);
    engine.Step();
    trace.clear();
    item->Destroy();
    item->Destroy(); // twice is the same as once
    EXPECT_TRUE(trace.empty());
    engine.Step();
    // Destroy only marks the object: both components still get this frame's Update. The child goes
    // with its parent, and both OnDisable calls run before the first OnDestroy.
    EXPECT_EQ(trace, (Trace{"i.Update", "c.Update", "i.OnDisable", "c.OnDisable", "i.OnDestroy", "c.OnDestroy"}));
}

// Counts its updates, and runs a task that counts frames when asked to.
struct Counter : Component {
    int updates = 0;
    int taskFrames = 0;
    bool withTask = false;
    explicit Counter(bool task) : withTask(task) {}
    void Start() override
    {
        if (withTask)
            StartCoroutine(Count());
    }
    void Update() override { ++updates; }
    // The loop has no exit, so the task lasts until its component's object is removed. That lets
    // the removal test compare the engine's task count with the surviving counters that started
    // one.
    Task<> Count()
    {
        for (;;) {
            ++taskFrames;
            co_await NextFrame();
        }
    }
};

TEST(Lifecycle, RemovalsOverManyFramesLeaveEveryOtherComponentAndTaskRunning)
{
    // Objects go in waves, some every frame, taking their tasks with them; every survivor keeps
    // its updates and its task, however the engine's lists were compacted in between.
    Engine engine;
    std::vector<SceneObject*> objects;
    std::vector<Counter*> counters;
    for (int i = 0; i < 60; ++i) {
        objects.push_back(engine.CreateObject("Item" + std::to_string(i)));
        counters.push_back(objects.back()->AddComponent<Counter>(i % 3 == 0));
    }
    engine.Step();
    std::vector<bool> gone(objects.size(), false);
    for (int wave = 0; wave < 5; ++wave) {
        // Each wave takes the items whose index leaves the remainder wave when divided by 7: wave
        // 0 destroys 0, 7, up to 56. After five waves those with remainder 5 or 6 are left, 16 in
        // all. Of these, the 6 whose index divides by 3 (6, 12, 27, 33, 48, 54) have a task.
        for (std::size_t i = static_cast<std::size_t>(wave); i < objects.size(); i += 7)
            if (!gone[i]) {
                objects[i]->Destroy();
                gone[i] = true;
            }
        engine.Step(); // the wave goes at the end of this frame
        std::vector<int> updates, frames;
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (!gone[i]) {
                updates.push_back(counters[i]->updates);
                frames.push_back(counters[i]->taskFrames);
            }
        engine.Step();
        // updates and frames hold survivors only, so k counts those while i walks all items. k
        // must advance for every survivor, with a task or without, or later items are compared
        // with another item's numbers.
        for (std::size_t i = 0, k = 0; i < objects.size(); ++i)
            if (!gone[i]) {
                EXPECT_EQ(counters[i]->updates, updates[k] + 1) << "item " << i << " after wave " << wave;
                if (counters[i]->withTask) {
                    EXPECT_EQ(counters[i]->taskFrames, frames[k] + 1) << "item " << i << " after wave " << wave;
                }
                ++k;
            }
    }
    std::size_t left = static_cast<std::size_t>(std::count(gone.begin(), gone.end(), false));
    std::size_t withTasks = 0;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!gone[i] && counters[i]->withTask)
            ++withTasks;
    EXPECT_EQ(engine.runningTaskCount(), withTasks);
    EXPECT_LT(left, objects.size());
}

TEST(Lifecycle, StartRunsBeforeTheFirstUpdateEvenForComponentsAddedMidFrame)
{
    struct Spawner : Component {
        Trace* trace;
        explicit Spawner(Trace* t) : trace(t) {}
        void Update() override
        {
            // Spawns once only: a second child on the next frame would add its own Awake and
            // OnEnable to the trace.
            if (object().childCount() == 0)
                engine().CreateObject("Spawned", &object())->AddComponent<Lifecycle>("s", trace);
        }
    };
    Engine engine;
    Trace trace;
    engine.CreateObject("Spawner")->AddComponent<Spawner>(&trace);
    engine.Step();
    EXPECT_EQ(trace, (Trace{"s.Awake", "s.OnEnable"})) << "awake at once, started on the next frame";
    trace.clear();
    engine.Step();
    EXPECT_EQ(trace, (Trace{"s.Start", "s.Update"}));
}

TEST(Lifecycle, AHookThatThrowsIsLoggedAndTheFrameGoesOn)
{
    struct Faulty : Component {
        void Update() override { throw std::runtime_error("broken"); }
    };
    // Not every throw is a std::exception.
    struct ThrowsAValue : Component {
        void Start() override { throw 3; }
        void Update() override { throw "broken too"; }
    };
    Engine engine;
    Trace trace;
    // The throwing components are created first, so f.Update at the end of the trace shows that
    // the engine carried on past them.
    engine.CreateObject("Faulty")->AddComponent<Faulty>();
    engine.CreateObject("ThrowsAValue")->AddComponent<ThrowsAValue>();
    engine.CreateObject("Fine")->AddComponent<Lifecycle>("f", &trace);
    engine.Step();
    EXPECT_EQ(trace.back(), "f.Update");
    engine.Step();
    EXPECT_EQ(trace.back(), "f.Update");
}

TEST(Frame, PhasesRunInOrderAndTheClockIsInjected)
{
    struct Recorder final : FrameSystem {
        std::vector<FramePhase> seen;
        void RunPhase(FramePhase phase, Engine&) override { seen.push_back(phase); }
    };
    Engine engine(std::make_unique<FixedFrameClock>(0.25));
    Recorder recorder;
    // Registered in mixed order, so the expected sequence can come only from the phases
    // themselves.
    for (FramePhase phase : {FramePhase::EndOfFrame, FramePhase::Input, FramePhase::Render, FramePhase::Services,
                             FramePhase::Layout, FramePhase::Animate})
        engine.AddSystem(phase, recorder);
    engine.Step();
    EXPECT_EQ(recorder.seen,
              (std::vector<FramePhase>{FramePhase::Input, FramePhase::Services, FramePhase::Animate, FramePhase::Layout,
                                       FramePhase::Render, FramePhase::EndOfFrame}));
    engine.Step();
    EXPECT_DOUBLE_EQ(engine.time(), 0.5);
    EXPECT_DOUBLE_EQ(engine.deltaTime(), 0.25);
    EXPECT_EQ(engine.frameCount(), 2u);
    engine.RemoveSystem(recorder);
    engine.Step();
    // Two steps of six phases made 12 entries; the third adds none, so one RemoveSystem call takes
    // the recorder out of every phase it was added to.
    EXPECT_EQ(recorder.seen.size(), 12u);
}

TEST(Frame, ServicesAreFoundByInterface)
{
    struct Reachability {
        virtual ~Reachability() = default;
        virtual bool Any() const = 0;
    };
    struct Always final : Reachability {
        bool Any() const override { return true; }
    };
    Engine engine;
    EXPECT_EQ(engine.services().TryGet<Reachability>(), nullptr);
    Always always;
    // The type given here is what the lookup goes by: the object is registered as Reachability,
    // not as Always, and is asked for in the same way.
    engine.services().Set<Reachability>(&always);
    EXPECT_TRUE(engine.services().Get<Reachability>().Any());
}

} // namespace
