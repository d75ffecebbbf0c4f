#pragma once

// The real scene's surroundings for the benchmarks that build it headless: the engine with the
// toolkit and the animation system, settings in memory, a network that is always up. The HTTP
// client is the benchmark's.

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Reachability.h"
#include "platform/StoredSettings.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiSystem.h"
#include "scene/VelmoroScene.h"
#include "screens/UiController.h"
#include "service/ServiceAddress.h"
#include "tests/support/MemorySettings.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace velmoro::bench {

class Online final : public Reachability {
public:
    NetworkReachability internetReachability() const override { return NetworkReachability::AnyNetwork; }
};

struct SceneApp {
    Engine engine;
    test::MemorySettings settings;
    Online network;
    InputState input;
    std::unique_ptr<UiSystem> ui = std::make_unique<UiSystem>(engine);
    std::unique_ptr<AnimationSystem> animation = std::make_unique<AnimationSystem>(engine);

    ServiceAddress address;

    explicit SceneApp(std::string service = "http://127.0.0.1:9")
    {
        address.url = std::move(service);
        input.screenSize = theme::kFrameSize;
        engine.services().Set<InputState>(&input);
        engine.services().Set<StoredSettings>(&settings);
        engine.services().Set<Reachability>(&network);
        settings.SetInt("WatchedHelpScreen", 1);
        engine.services().Set<ServiceAddress>(&address);
    }

    // Loads the scene and steps its first frame; its watches list, or null (the benchmark
    // skipped) when it has none.
    SceneObject* LoadWithWatchesList(benchmark::State& state)
    {
        engine.LoadScene(BuildVelmoroScene);
        engine.Step();
        UiController* screens = UiController::Instance.get();
        SceneObject* list = screens ? screens->WatchesListPage.get() : nullptr;
        if (!list)
            state.SkipWithError("the scene has no watches list");
        return list;
    }
};

} // namespace velmoro::bench
