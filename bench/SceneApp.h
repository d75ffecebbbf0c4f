#pragma once

// The real scene's surroundings for the benchmarks that build it headless: the engine with the
// toolkit and the animation system, settings in memory, a network that is always up. The HTTP
// client and the service address are the benchmark's.

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Reachability.h"
#include "platform/StoredSettings.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiSystem.h"
#include "tests/support/MemorySettings.h"

#include <memory>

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

    SceneApp()
    {
        input.screenSize = theme::kFrameSize;
        engine.services().Set<InputState>(&input);
        engine.services().Set<StoredSettings>(&settings);
        engine.services().Set<Reachability>(&network);
        settings.SetInt("WatchedHelpScreen", 1);
    }
};

} // namespace velmoro::bench
