// The Velmoro desktop shell. For now it runs the engine without a window over a small
// demonstration scene: a turntable of watch placeholders driven by components and tasks, and
// reports what happened on each second of simulated time.

#include "backends/FileLogSink.h"
#include "platform/Engine.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace velmoro;

namespace {

class Turntable final : public Component {
public:
    float degreesPerSecond = 30.0f;

protected:
    void Update() override
    {
        transform().Rotate({0.0f, degreesPerSecond * static_cast<float>(engine().deltaTime()), 0.0f});
    }
};

class DemoDirector final : public Component {
public:
    Ref<SceneObject> table;
    int seconds = 3;

protected:
    void Start() override { StartCoroutine(Report()); }

private:
    Task Report()
    {
        for (int second = 1; second <= seconds; ++second) {
            double until = engine().time() + 1.0;
            co_await WaitUntil([this, until] { return engine().time() >= until - 1e-9; });
            Log::Info("demo: second ", second, ", frame ", engine().frameCount(), ", turntable at ",
                      table->transform().GetLocalEulerAngles().y, " degrees, ", table->childCount(),
                      " watches");
        }
        co_await EndOfFrame();
        finished = true;
    }

public:
    bool finished = false;
};

void BuildDemoScene(Engine& engine)
{
    SceneObject* table = engine.CreateObject("Turntable");
    table->AddComponent<Turntable>();
    for (int i = 0; i < 6; ++i) {
        SceneObject* watch = engine.CreateObject("Watch" + std::to_string(i), table);
        watch->transform().localPosition = {static_cast<float>(i) - 2.5f, 0.0f, 0.0f};
    }
    SceneObject* director = engine.CreateObject("Director");
    director->AddComponent<DemoDirector>()->table = table;
}

int Usage()
{
    std::fprintf(stderr, "usage: velmoro --headless\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--headless")
            headless = true;
        else if (arg == "--version") {
            std::printf("velmoro %s\n", VELMORO_VERSION);
            return 0;
        } else
            return Usage();
    }
    FileLogSink sink(FileLogSink::DefaultFile());
    Log::SetSink(&sink);
    if (!headless)
        Log::Info("no window yet: running the demonstration scene headless");

    Engine engine;
    engine.LoadScene(BuildDemoScene);
    auto* director = engine.FindObject("Director")->GetComponent<DemoDirector>();
    for (int frame = 0; frame < 60 * 10 && !director->finished; ++frame)
        engine.Step();
    Log::Info("demo: done after ", engine.frameCount(), " frames");
    Log::SetSink(nullptr);
    return director->finished ? 0 : 1;
}
