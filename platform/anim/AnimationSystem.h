#pragma once

// Advances the animation state machines once a frame in the animate phase. One per engine; it
// installs itself in the engine's service registry and in that phase. Machines register while
// they are enabled and active; they advance in the order in which they became enabled.

#include "platform/Engine.h"

#include <vector>

namespace velmoro {

class AnimationStateMachine;

class AnimationSystem final : public FrameSystem {
public:
    explicit AnimationSystem(Engine& engine);
    ~AnimationSystem() override;
    AnimationSystem(const AnimationSystem&) = delete;
    AnimationSystem& operator=(const AnimationSystem&) = delete;

    void RunPhase(FramePhase phase, Engine& engine) override;

    void Register(AnimationStateMachine& machine);
    void Unregister(AnimationStateMachine& machine);
    std::size_t machineCount() const;

private:
    Engine& engine_;
    std::vector<Ref<AnimationStateMachine>> machines_; // weak
};

} // namespace velmoro
