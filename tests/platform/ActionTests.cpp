// Weak actions: a callback bound to a component runs while the component lives and is skipped
// once it (or a bound reference) is gone, as the listeners and retries of the app rely on.

#include "platform/Action.h"
#include "platform/Engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmoro;

namespace {

struct Listener : Component {
    std::vector<std::string>* heard = nullptr;
    void Ping() { heard->push_back("ping"); }
    void Named(const std::string& what, int times) { heard->push_back(what + std::to_string(times)); }
    void Marked(SceneObject& mark, const std::string& what) { heard->push_back(mark.name() + ":" + what); }
};

struct WeakActions : testing::Test {
    Engine engine;
    std::vector<std::string> heard;
    Listener* listener = nullptr;
    void SetUp() override
    {
        listener = engine.CreateObject("Listener")->AddComponent<Listener>();
        listener->heard = &heard;
    }
};

TEST_F(WeakActions, RunWhileTheirObjectLivesWithBoundAndCallArgumentsThenDoNothing)
{
    Action ping = WeakAction(listener, &Listener::Ping);
    Action bound = WeakAction(listener, &Listener::Named, std::string("bound"), 2);
    std::function<void(int)> withArgument = WeakAction(listener, &Listener::Named, std::string("called"));
    std::function<void(bool)> ignoresState = WeakAction(listener, &Listener::Ping);
    std::function<void()> lambda = WeakAction(
        listener, [](Listener& l, int n) { l.Named("lambda", n); }, 3);
    ping();
    bound();
    withArgument(5);
    ignoresState(true);
    lambda();
    EXPECT_EQ(heard, (std::vector<std::string>{"ping", "bound2", "called5", "ping", "lambda3"}));

    listener->object().Destroy();
    ping(); // destroyed, not yet removed: the call still goes through, as to any live object
    EXPECT_EQ(heard.size(), 6u);
    engine.Step();
    heard.clear();
    ping();
    bound();
    withArgument(1);
    ignoresState(false);
    lambda();
    EXPECT_TRUE(heard.empty()) << "nothing runs once the object is removed";
}

TEST_F(WeakActions, ABoundReferenceIsPassedAsItsTargetAndItsRemovalSkipsTheCall)
{
    SceneObject* mark = engine.CreateObject("Mark");
    std::function<void(bool)> onToggle =
        WeakAction(listener, &Listener::Marked, Ref<SceneObject>(mark), std::string("on"));
    onToggle(true);
    EXPECT_EQ(heard, std::vector<std::string>{"Mark:on"});
    mark->Destroy();
    engine.Step();
    onToggle(true);
    EXPECT_EQ(heard.size(), 1u) << "a gone reference skips the call, the object being alive";
}

} // namespace
