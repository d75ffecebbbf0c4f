// Tasks as the request code uses them: start, wait, order of resumption, stop, the owner's
// removal, failures, and where destroy falls between the waits.

#include "platform/Engine.h"
#include "platform/Log.h"
#include "tests/support/StepUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velmoro;

namespace {

// Bounds each wait on a condition, so a task that never ends fails its test instead of stepping
// forever.
constexpr int kFrameLimit = 200;

// Takes over the log for as long as it lives and keeps only the error lines. The destructor sets
// the sink to null and does not restore an earlier one, so two of these must not overlap.
struct CapturedLog final : Log::Sink {
    std::vector<std::string> errors;
    CapturedLog() { Log::SetSink(this); }
    ~CapturedLog() override { Log::SetSink(nullptr); }
    void Write(Log::Level level, std::string_view line) override
    {
        if (level == Log::Level::Error)
            errors.emplace_back(line);
    }
};

// The trace belongs to the test and must be set before a task calls Note, which dereferences it
// unchecked.
struct Worker : Component {
    std::vector<std::string>* trace = nullptr;
    void Note(const std::string& what) { trace->push_back(what); }

    // Leaves one note per wait and one at the end: "a" with 2 frames gives a0 inside
    // StartCoroutine, a1 on the next frame and adone on the one after. The trace therefore shows
    // when each resumption happened.
    Task<> Frames(std::string name, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            Note(name + std::to_string(i));
            co_await NextFrame();
        }
        Note(name + "done");
    }
    // With 0 the exception leaves before any wait, while StartCoroutine is still running; with 1
    // it comes from a resumption one frame later.
    Task<> Throws(int afterFrames)
    {
        for (int i = 0; i < afterFrames; ++i)
            co_await NextFrame();
        throw std::runtime_error("body could not be read");
    }
};

struct Fixture : testing::Test {
    Engine engine;
    std::vector<std::string> trace;
    Worker* worker = nullptr;
    void SetUp() override
    {
        // The object's name matters: the failure tests look for "Controller" in the log lines.
        worker = engine.CreateObject("Controller")->AddComponent<Worker>();
        worker->trace = &trace;
    }
    // A failed ASSERT returns from this helper only, so the calling test goes on to its own checks
    // after a timeout.
    void StepUntil(const std::function<bool()>& done)
    {
        ASSERT_TRUE(test::StepUntil(engine, done, kFrameLimit)) << "not reached within " << kFrameLimit << " frames";
    }
};

using Tasks = Fixture;

TEST_F(Tasks, RunAtOnceToTheFirstWaitThenResumeInStartOrderOncePerFrame)
{
    TaskHandle a = worker->StartCoroutine(worker->Frames("a", 2));
    TaskHandle b = worker->StartCoroutine(worker->Frames("b", 1));
    EXPECT_EQ(trace, (std::vector<std::string>{"a0", "b0"}));
    // Both tasks resume once, in the order they were started: a reaches its second note while b,
    // with a single wait, finishes.
    engine.Step();
    EXPECT_EQ(trace, (std::vector<std::string>{"a0", "b0", "a1", "bdone"}));
    EXPECT_TRUE(a.IsRunning());
    EXPECT_FALSE(b.IsRunning());
    engine.Step();
    EXPECT_EQ(trace.back(), "adone");
    EXPECT_FALSE(a.IsRunning());
    EXPECT_EQ(engine.runningTaskCount(), 0u);
}

TEST_F(Tasks, ATaskStartedByAnotherDuringTheTaskPhaseWaitsForTheNextFrame)
{
    struct Starter : Worker {
        Task<> Outer()
        {
            co_await NextFrame();
            Note("outer");
            // The inner task runs to its first wait at once, which gives inner0, but the task
            // phase under way must not resume it again. Otherwise innerdone would already show
            // after the first Step.
            StartCoroutine(Frames("inner", 1));
            co_await NextFrame();
            Note("outer again");
        }
    };
    auto* starter = engine.CreateObject("Starter")->AddComponent<Starter>();
    starter->trace = &trace;
    starter->StartCoroutine(starter->Outer());
    engine.Step();
    EXPECT_EQ(trace, (std::vector<std::string>{"outer", "inner0"}));
    // Outer was started first and so resumes before the inner task, although both have been
    // waiting since the same frame.
    engine.Step();
    EXPECT_EQ(trace, (std::vector<std::string>{"outer", "inner0", "outer again", "innerdone"}));
}

TEST_F(Tasks, WaitUntilChecksOncePerFrameFromTheNextFrame)
{
    int checks = 0;
    // True at the start on purpose: a check made inside StartCoroutine would pass and let the task
    // through at once.
    bool ready = true;
    // A coroutine lambda's captures stay in the closure and are not copied into the coroutine's
    // frame, so the closure has to be a named local that outlives the task.
    auto body = [&]() -> Task<> {
        co_await WaitUntil([&] {
            ++checks;
            return ready;
        });
        trace.push_back("through");
    };
    worker->StartCoroutine(body());
    EXPECT_EQ(checks, 0) << "not checked inside StartCoroutine";
    EXPECT_TRUE(trace.empty());
    // Turned off before the first Step, so the next two frames each make one check that fails; the
    // third check passes and the task goes on in that same frame.
    ready = false;
    engine.Step();
    engine.Step();
    EXPECT_EQ(checks, 2);
    ready = true;
    engine.Step();
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(trace, std::vector<std::string>{"through"});
}

TEST_F(Tasks, StopByHandleEndsOnlyThatTask)
{
    TaskHandle a = worker->StartCoroutine(worker->Frames("a", 5));
    TaskHandle b = worker->StartCoroutine(worker->Frames("b", 2));
    engine.Step();
    // Stopped after a1, so a2 never appears, while b keeps its place and finishes on the next
    // frame.
    worker->StopCoroutine(a);
    EXPECT_FALSE(a.IsRunning());
    worker->StopCoroutine(a); // stopping twice is harmless
    StepUntil([&] { return !b.IsRunning(); });
    EXPECT_EQ(trace, (std::vector<std::string>{"a0", "b0", "a1", "b1", "bdone"}));
    // A handle that was never given a task reads as not running, and stopping it does nothing.
    TaskHandle none;
    worker->StopCoroutine(none);
    EXPECT_FALSE(none.IsRunning());
}

TEST_F(Tasks, ATaskCanStopItselfAndItsLocalsAreReleased)
{
    auto shared = std::make_shared<int>(7);
    // Captured by reference because the handle exists only once StartCoroutine has returned. The
    // body waits a frame before using it, so it is assigned by then.
    TaskHandle self;
    auto body = [&](std::shared_ptr<int> held) -> Task<> {
        co_await NextFrame();
        // Stopping from inside does not cut the body off here: it runs on to its next wait and is
        // never resumed from there.
        self.Stop();
        trace.push_back("after stop");
        co_await NextFrame();
        trace.push_back("never");
        (void)held;
    };
    self = worker->StartCoroutine(body(shared));
    // One count is the test's own pointer, the other the parameter kept in the coroutine's frame.
    // The fall back to 1 below shows that the frame was destroyed.
    EXPECT_EQ(shared.use_count(), 2);
    engine.Step();
    engine.Step();
    EXPECT_EQ(trace, std::vector<std::string>{"after stop"});
    EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(Tasks, TasksEndWhenTheirOwnerIsDestroyed)
{
    auto* other = engine.CreateObject("Other")->AddComponent<Worker>();
    other->trace = &trace;
    TaskHandle doomed = worker->StartCoroutine(worker->Frames("w", 10));
    TaskHandle kept = other->StartCoroutine(other->Frames("o", 2));
    worker->object().Destroy();
    engine.Step(); // the owner's task still resumes in this frame's task phase...
    EXPECT_FALSE(doomed.IsRunning()); // ...and is gone after the destroy phase
    // The other owner's task is untouched by the removal: it resumed in the same frame as the
    // doomed one and finishes on the next.
    StepUntil([&] { return !kept.IsRunning(); });
    EXPECT_EQ(trace, (std::vector<std::string>{"w0", "o0", "w1", "o1", "odone"}));
}

TEST_F(Tasks, AnExceptionEndsThatTaskAloneAndIsLogged)
{
    CapturedLog log;
    TaskHandle failing = worker->StartCoroutine(worker->Throws(1));
    // Throws while StartCoroutine is still running. The exception must not reach the caller, which
    // gets a handle to a task that has already ended; this failure is also the first one logged.
    TaskHandle thrownAtOnce = worker->StartCoroutine(worker->Throws(0));
    TaskHandle healthy = worker->StartCoroutine(worker->Frames("h", 3));
    EXPECT_FALSE(thrownAtOnce.IsRunning());
    StepUntil([&] { return !healthy.IsRunning(); });
    EXPECT_FALSE(failing.IsRunning());
    EXPECT_EQ(trace.back(), "hdone");
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_NE(log.errors[0].find("body could not be read"), std::string::npos);
    EXPECT_NE(log.errors[0].find("Controller"), std::string::npos) << "names where it happened";
}

// Code that throws something other than a std::exception: a value, a string literal, a type
// of its own. Each must stop at the engine's boundary like a std::exception does.
struct OwnFailure {
    int code = 7;
};
// The function pointer accepts only lambdas without captures, which is enough since each one just
// throws.
struct Thrower {
    const char* name;
    void (*raise)();
    const char* logged; // what the log line says about it
};
// Only the std::exception has a message to look for; for the others the log has to name the thrown
// type. A thrown string literal decays to a pointer, hence "char const*".
const Thrower kThrowers[] = {
    {"std::exception", [] { throw std::runtime_error("body could not be read"); }, "body could not be read"},
    {"int", [] { throw 42; }, "int"},
    {"string literal", [] { throw "no page"; }, "char const*"},
    {"own type", [] { throw OwnFailure{}; }, "OwnFailure"},
};

TEST_F(Tasks, WhateverATaskOrItsWaitConditionOrAnActionThrowsEndsOnlyThatAndIsLogged)
{
    for (const Thrower& thrower : kThrowers) {
        SCOPED_TRACE(thrower.name);
        // A new sink for each pass starts with no errors, so the count of three below belongs to
        // this thrower alone.
        CapturedLog log;
        trace.clear();
        auto throwingBody = [&]() -> Task<> {
            co_await NextFrame();
            thrower.raise();
            trace.push_back("body went on");
        };
        auto throwingCondition = [&]() -> Task<> {
            // The exception comes out of the condition, not out of the task's body, so the task
            // must end without being resumed and the log must say that a wait condition failed.
            co_await WaitUntil([&]() -> bool {
                thrower.raise();
                return true;
            });
            trace.push_back("condition went on");
        };
        // An action that throws is logged where it is run; the task that ran it goes on.
        auto runsAction = [&]() -> Task<> {
            co_await NextFrame();
            // Run catches and logs what the action throws, so the coroutine carries on with the
            // next line.
            velmoro::Run([&] { thrower.raise(); });
            trace.push_back("after the action");
        };
        TaskHandle body = worker->StartCoroutine(throwingBody());
        TaskHandle condition = worker->StartCoroutine(throwingCondition());
        TaskHandle action = worker->StartCoroutine(runsAction());
        TaskHandle healthy = worker->StartCoroutine(worker->Frames("h", 3));
        StepUntil([&] { return !healthy.IsRunning(); });
        EXPECT_FALSE(body.IsRunning());
        EXPECT_FALSE(condition.IsRunning());
        EXPECT_FALSE(action.IsRunning());
        // All three failures happen on the first frame, between h0 and h1. Only the action's task
        // leaves a note, and the healthy task goes through each of its frames undisturbed.
        EXPECT_EQ(trace, (std::vector<std::string>{"h0", "after the action", "h1", "h2", "hdone"}));
        ASSERT_EQ(log.errors.size(), 3u);
        for (const std::string& line : log.errors) {
            EXPECT_NE(line.find(thrower.logged), std::string::npos) << line;
            EXPECT_NE(line.find("failed"), std::string::npos) << line;
        }
        // The lines come in the order the tasks were started: the body, then the condition, then
        // the action.
        EXPECT_NE(log.errors[0].find("a task of"), std::string::npos) << log.errors[0];
        EXPECT_NE(log.errors[1].find("a wait condition of"), std::string::npos) << log.errors[1];
        EXPECT_NE(log.errors[1].find("Controller"), std::string::npos) << "names where it happened";
    }
}

TEST_F(Tasks, EndOfFrameResumesAfterTheDestroyPhaseAndSeesTheObjectGone)
{
    SceneObject* item = engine.CreateObject("Item");
    Ref<SceneObject> ref = item;
    // Starts as true, so the test also fails if the task never gets past its wait.
    bool aliveAtEnd = true;
    auto body = [&]() -> Task<> {
        co_await EndOfFrame();
        aliveAtEnd = static_cast<bool>(ref);
    };
    // Asks for the removal during Update, so a single Step has to run the update, then the destroy
    // phase, then the end-of-frame tasks for the reference to read as none.
    struct DestroyOnUpdate : Component {
        Ref<SceneObject> target;
        void Update() override
        {
            if (target)
                target->Destroy();
        }
    };
    engine.CreateObject("Killer")->AddComponent<DestroyOnUpdate>()->target = item;
    worker->StartCoroutine(body());
    engine.Step();
    EXPECT_FALSE(aliveAtEnd);
}

TEST_F(Tasks, AConditionWaitSeesADestroyedObjectGoneOnTheNextFrame)
{
    // The pattern of the model download: destroy the old model, then wait until it is gone.
    SceneObject* model = engine.CreateObject("Model");
    Ref<SceneObject> shown = model;
    // Zero means not reached yet, which works because the body can only get past its wait once a
    // frame has been stepped.
    int frameSeen = 0;
    auto body = [&]() -> Task<> {
        shown->Destroy();
        // EXPECT and not ASSERT: a failing ASSERT runs a plain return statement, which a coroutine
        // may not contain.
        EXPECT_TRUE(shown) << "destroy is deferred";
        // Tasks are checked before the destroy phase, so during frame 1 the model still reads as
        // present and the condition can first hold on frame 2.
        co_await WaitUntil([&] { return !shown; });
        frameSeen = static_cast<int>(engine.frameCount());
    };
    worker->StartCoroutine(body());
    StepUntil([&] { return frameSeen != 0; });
    EXPECT_EQ(frameSeen, 2) << "gone after frame 1's destroy phase, first checked on frame 2";
}

TEST_F(Tasks, EndOfFrameAwaitedDuringEndOfFrameWaitsAFullFrame)
{
    int ends = 0;
    auto body = [&]() -> Task<> {
        co_await EndOfFrame();
        ++ends;
        // This wait begins while the end-of-frame tasks are being resumed. It must not join the
        // round under way, or ends would reach 2 within one Step.
        co_await EndOfFrame();
        ++ends;
    };
    worker->StartCoroutine(body());
    engine.Step();
    EXPECT_EQ(ends, 1);
    engine.Step();
    EXPECT_EQ(ends, 2);
}

// ---------------------------------------------------------------------------------------------
// Tasks that await tasks

struct Nesting : Worker {
    const bool* gate = nullptr; // the test's: it outlives a destroyed component
    // Waits for the gate, then answers; `held` shows when the frame goes.
    Task<int> Answer(int value, std::shared_ptr<int> held)
    {
        Note("answer waits");
        // The closure holds nothing but the this pointer, so it may be written in place. It reads
        // the gate through the pointer at each check and so sees the test's later change.
        co_await WaitUntil([this] { return *gate; });
        Note("answer returns");
        (void)held;
        co_return value * 2;
    }
    Task<std::string> Immediate() { co_return "at once"; }
    Task<int> Fails()
    {
        // The wait puts the failure on a later frame, when the outer task is already suspended on
        // this one and the exception has to be carried across.
        co_await NextFrame();
        throw std::runtime_error("refresh answer unreadable");
    }
    Task<> Outer(std::shared_ptr<int> held)
    {
        // Moving the pointer on leaves Outer's own parameter empty, so the one copy besides the
        // test's lives in Answer's frame and its count tells whether that frame still exists.
        const int doubled = co_await Answer(21, std::move(held));
        Note("outer got " + std::to_string(doubled));
        Note("outer got " + co_await Immediate());
    }
    Task<> Catches()
    {
        try {
            co_await Fails();
            Note("not reached");
        } catch (const std::exception& e) {
            Note(std::string("caught ") + e.what());
        }
        // A co_await is not allowed inside a catch handler, so the further wait follows it. It
        // shows that a task which caught a failure can still suspend and resume.
        co_await NextFrame();
        Note("went on");
    }
    Task<> LetsThrough()
    {
        co_await Fails();
        Note("not reached");
    }
};

struct Nested : Fixture {
    Nesting* nesting = nullptr;
    bool gate = false;
    void SetUp() override
    {
        // The base has to run first, as it creates the worker; the Nesting object is added to the
        // same engine with the same trace.
        Fixture::SetUp();
        nesting = engine.CreateObject("Nesting")->AddComponent<Nesting>();
        nesting->trace = &trace;
        nesting->gate = &gate;
    }
};

TEST_F(Nested, AnAwaitedTaskRunsAtOnceAndHandsItsValueBackOnceItReturns)
{
    auto held = std::make_shared<int>(0);
    TaskHandle outer = nesting->StartCoroutine(nesting->Outer(held));
    EXPECT_EQ(trace, std::vector<std::string>{"answer waits"}) << "the inner task ran inside StartCoroutine";
    EXPECT_EQ(engine.runningTaskCount(), 1u) << "the pair is one task";
    // The gate is still closed, so these two frames check the inner condition without leaving a
    // note.
    engine.Step();
    engine.Step();
    EXPECT_TRUE(outer.IsRunning());
    gate = true;
    // One Step carries the whole chain: the condition passes, Answer returns 21 * 2 = 42, Outer
    // takes it, awaits Immediate without suspending and ends.
    engine.Step();
    EXPECT_EQ(trace, (std::vector<std::string>{"answer waits", "answer returns", "outer got 42", "outer got at once"}))
        << "the outer task went on in the same frame, and a task that never waits returned at once";
    EXPECT_FALSE(outer.IsRunning());
    EXPECT_EQ(held.use_count(), 1) << "the inner task's frame is gone with it";
}

TEST_F(Nested, StoppingOrDestroyingTheOuterTaskEndsTheInnerWhereItWaits)
{
    struct Case {
        const char* how;
        // A plain function pointer cannot capture the fixture, so the fixture and the handle are
        // passed in as arguments.
        void (*end)(Nested&, const TaskHandle&);
    };
    const Case cases[] = {
        {"stopped by handle", [](Nested&, const TaskHandle& outer) { outer.Stop(); }},
        {"owner destroyed", [](Nested& test, const TaskHandle&) { test.nesting->object().Destroy(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Called again by hand because the second case destroys its owner. Each pass gets a new
        // Nesting object in the same engine.
        SetUp();
        gate = false;
        auto held = std::make_shared<int>(0);
        TaskHandle outer = nesting->StartCoroutine(nesting->Outer(held));
        engine.Step();
        // The test's pointer and the one in Answer's frame; Outer gave its own away.
        EXPECT_EQ(held.use_count(), 2);
        c.end(*this, outer);
        // The gate must still be closed here: a destroyed owner's tasks are served once more
        // before the destroy phase, and an open gate would let Answer return.
        engine.Step();
        EXPECT_FALSE(outer.IsRunning());
        EXPECT_EQ(held.use_count(), 1) << "the inner task's frame went with the outer one";
        // Opened only after the end, so a surviving inner task would pass its condition in the
        // next frames and leave its note.
        gate = true;
        for (int i = 0; i < 3; ++i)
            engine.Step();
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "answer returns"), 0) << "the inner task never resumed";
        trace.clear();
    }
}

TEST_F(Nested, AFailureOfTheInnerTaskIsRethrownInTheOuterWhichMayCatchItOrEndWithIt)
{
    CapturedLog log;
    TaskHandle catches = nesting->StartCoroutine(nesting->Catches());
    // The failure comes on the first frame and is caught there; the wait after the handler takes
    // one frame more before the task ends.
    StepUntil([&] { return !catches.IsRunning(); });
    EXPECT_EQ(trace, (std::vector<std::string>{"caught refresh answer unreadable", "went on"}));
    EXPECT_TRUE(log.errors.empty()) << "a failure the outer task handled is no error";

    trace.clear();
    TaskHandle through = nesting->StartCoroutine(nesting->LetsThrough());
    StepUntil([&] { return !through.IsRunning(); });
    EXPECT_TRUE(trace.empty());
    ASSERT_EQ(log.errors.size(), 1u) << "logged once, by the task that ended";
    EXPECT_NE(log.errors[0].find("a task of"), std::string::npos) << log.errors[0];
    EXPECT_NE(log.errors[0].find("Nesting"), std::string::npos) << log.errors[0];
    // The log names the chain from the started task down to the one that threw, which tells a
    // maintainer where the exception began.
    EXPECT_NE(log.errors[0].find("(LetsThrough > Fails)"), std::string::npos) << log.errors[0];
    EXPECT_NE(log.errors[0].find("refresh answer unreadable"), std::string::npos) << log.errors[0];
}

TEST_F(Nested, RunningTasksListsOwnerAndTheChainOfNamesWhileFailuresNameTheirTask)
{
    CapturedLog log;
    nesting->StartCoroutine(nesting->Outer(nullptr));
    // Named replaces the name taken from the function, so the list shows "IFrames" and not
    // "Frames".
    nesting->StartCoroutine(nesting->Frames("f", 5).Named("IFrames"));
    std::vector<RunningTask> running = engine.RunningTasks();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].owner, "Nesting");
    EXPECT_NE(running[0].ownerType.find("Nesting"), std::string::npos) << running[0].ownerType;
    // The awaited task has no entry of its own; it appears after its outer task in the same name,
    // and the list follows the order of starting.
    EXPECT_EQ(running[0].name, "Outer > Answer");
    EXPECT_EQ(running[1].name, "IFrames");
    gate = true;
    engine.Step();
    running = engine.RunningTasks();
    ASSERT_EQ(running.size(), 1u) << "ended tasks are not listed";
    EXPECT_EQ(running[0].name, "IFrames");

    // Fails inside StartCoroutine, before any frame, and the log still has the task's name.
    worker->StartCoroutine(worker->Throws(0));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("(Throws)"), std::string::npos) << log.errors[0];
}

} // namespace

namespace {

// A condition that owns its captures, written in place inside co_await, is refused at compile
// time: ending the task while it waits there would release the captures twice (see Task.h).
struct OwningCondition {
    std::shared_ptr<int> value;
    bool operator()() const { return *value > 0; }
};
// Holds a bare pointer, so destroying it twice releases nothing. That sets it apart from the
// owning condition, though both are called in the same way.
struct BorrowingCondition {
    const int* value;
    bool operator()() const { return *value > 0; }
};
// Turns a refused call into false instead of a compile error, so the refusal itself can be
// asserted. C carries the value category: with T&& the condition is forwarded as a temporary, with
// T& as a named object.
template <class C>
concept Waitable = requires(C&& c)
{
    WaitUntil(std::forward<C>(c));
};
static_assert(!Waitable<OwningCondition&&>, "an owning temporary must not be accepted");
static_assert(Waitable<OwningCondition&>, "a named owning condition is fine");
static_assert(Waitable<BorrowingCondition&&>, "a borrowing temporary is fine");

TEST_F(Tasks, AConditionsCapturesAreReleasedOnceWhenItsTaskEndsWhileWaiting)
{
    auto shared = std::make_shared<int>(0);
    // The lambda captures nothing and takes the pointer as a parameter, so the copy lives in the
    // coroutine's frame and each task owns its own.
    auto body = [](std::shared_ptr<int> held) -> Task<> {
        // Named, so the closure is a local of the frame and outlives the wait; the same lambda
        // written inside co_await would be refused.
        auto ready = [held] { return *held > 0; };
        co_await WaitUntil(ready);
    };
    TaskHandle stopped = worker->StartCoroutine(body(shared));
    worker->StartCoroutine(body(shared));
    engine.Step();
    // Checks only that the tasks hold copies, since the exact number depends on how many the
    // closures and frames keep.
    EXPECT_GT(shared.use_count(), 1);
    stopped.Stop();
    worker->object().Destroy(); // the owner's removal ends the other one
    engine.Step();
    // The value stays 0, so neither condition ever passed and both tasks ended while waiting. A
    // leaked capture would leave the count above 1, and one released twice would pull it down too
    // far.
    EXPECT_EQ(shared.use_count(), 1);
}

} // namespace
