#pragma once

// Advances the animation state machines once a frame in the animate phase. One per engine; it
// installs itself in the engine's service registry and in that phase. Machines register while
// they are enabled and active; they advance in the order in which they became enabled.
// Registering and unregistering cost the same however many machines run (a long list starts a
// loading pulse on every item).

#include "platform/Engine.h"

#include <cstddef>
#include <unordered_map>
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
    // Where each registered machine is in machines_. A key whose slot no longer holds that
    // machine (it went without unregistering, its address taken anew) counts as absent.
    std::unordered_map<const AnimationStateMachine*, std::size_t> slots_;
};

} // namespace velmoro
