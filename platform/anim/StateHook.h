#pragma once

// A state hook: behaviour attached to states of an animation controller. The machine calls it on
// entering a state (when the transition into it begins, or when the machine starts in its
// default state), on every later frame while the state is current, and on leaving it. The app's
// hooks reset the bool that led into the state, which makes each bool a one-shot trigger.
//
// Hooks belong to the controller, which many machines share: a hook keeps no per-machine state
// of its own; what it needs comes in through the machine it is called with.

#include <string>
#include <string_view>

namespace velmoro {

class AnimationStateMachine;
struct AnimationState;

// The state a layer is in, as a hook or the app sees it.
struct StateInfo {
    const AnimationState* state = nullptr; // the controller's (shared, not owned)
    float time = 0.0f; // seconds since the state was entered
    float length = 0.0f; // seconds one run of the state's tracks takes
    float normalizedTime = 0.0f; // time / length (keeps growing while looping)
    bool IsName(std::string_view name) const;
    std::string name() const;
};

class StateHook {
public:
    virtual ~StateHook() = default;
    virtual void OnStateEnter(AnimationStateMachine& /*machine*/, const StateInfo& /*state*/, int /*layer*/) {}
    virtual void OnStateUpdate(AnimationStateMachine& /*machine*/, const StateInfo& /*state*/, int /*layer*/) {}
    virtual void OnStateExit(AnimationStateMachine& /*machine*/, const StateInfo& /*state*/, int /*layer*/) {}
};

} // namespace velmoro
