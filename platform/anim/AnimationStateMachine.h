#pragma once

// An animation state machine: the component that runs an animation controller on its object.
// It holds its own values of the controller's bool parameters and the current state of each
// layer; the controller is shared and may be swapped at run time (SetController), which starts
// the machine afresh in the default states with the default parameter values.
//
// The animation system advances every enabled machine once a frame in the animate phase:
// transitions whose conditions hold fire (one per layer and frame), state hooks are called, and
// the states' tracks move the animated properties. A transition's target becomes the current
// state when the transition begins; during its blend time IsInTransition is true.
//
// Disabling the machine (or hiding its object) stops it where it is; enabling it again goes on
// from there, unless keepStateOnDisable is false, when it starts afresh. The app relies on the
// first: a page that is hidden and shown again still knows which state its switcher is in.
//
// A controller must not be changed while machines run it; build it first, then hand it out.

#include "platform/Component.h"
#include "platform/anim/AnimationController.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

class SceneObject;

class AnimationStateMachine final : public Component {
public:
    bool keepStateOnDisable = true;

    AnimationStateMachine() = default;
    explicit AnimationStateMachine(AnimationControllerPtr controller);
    AnimationStateMachine(const AnimationStateMachine& other);

    const AnimationControllerPtr& controller() const { return controller_; }
    void SetController(AnimationControllerPtr controller);

    // Bools of the controller. Setting one that the controller does not have is logged and
    // changes nothing; reading one gives false.
    void SetBool(std::string_view parameter, bool value);
    bool GetBool(std::string_view parameter) const;
    bool HasParameter(std::string_view parameter) const;

    // The state a layer is in; before the first frame, the layer's default state at time 0.
    StateInfo GetCurrentStateInfo(int layer = 0) const;
    bool IsInTransition(int layer = 0) const;

    // One frame of the machine; the animation system calls it.
    void Advance(float deltaTime);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    struct LayerRun {
        const AnimationState* state = nullptr;
        float time = 0.0f;
        bool enteredThisFrame = false;
        float blendDuration = 0.0f;
        float blendElapsed = 0.0f;
        std::vector<float> blendFrom; // per track of the state: value when it was entered
        std::vector<Ref<SceneObject>> targets; // per track of the state (weak)
    };
    void Reset();
    void Enter(int layer, const AnimationState* state, float blend);
    bool Holds(const AnimationTransition& transition, const LayerRun& run) const;
    void Apply(int layer);
    StateInfo InfoOf(const LayerRun& run) const;
    SceneObject* Resolve(const std::string& path) const;

    AnimationControllerPtr controller_; // shared with every machine that runs it
    std::vector<bool> values_;
    std::vector<LayerRun> layers_;
    bool started_ = false;
    std::vector<std::string> warned_;
};

} // namespace velmoro
