#pragma once

// An animation controller: shared data that animation state machines run. It holds the bool
// parameters with their defaults and one or more layers; each layer has named states, a default
// state, transitions between states guarded by bools (all of a transition's conditions must
// hold), "any state" transitions that may fire from whichever state is current, and an optional
// blend time over which the animated properties move from where they were to the new state.
//
// A state may animate simple properties of objects under the machine's object, each on a path of
// child names ("" is the object itself): the anchored position's x or y, opacity (the object's
// alpha group, else its first graphic's colour alpha), uniform scale, or the active flag.
// Keyframes are linear; a looping state repeats its tracks (a loading shimmer).
//
// Built in code as scene content:
//     auto panel = std::make_shared<AnimationController>();
//     panel->AddBool("OpenPanel");
//     panel->AddState("Closed").Track("", AnimatedProperty::AnchoredPositionX, {{0, -400}});
//     panel->AddState("OpenPanel").Track("", AnimatedProperty::AnchoredPositionX, {{0, -400}, {0.3f, 0}});
//     panel->AddAnyStateTransition("OpenPanel", "OpenPanel", 0.0f);

#include "platform/anim/StateHook.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmoro {

enum class AnimatedProperty { AnchoredPositionX, AnchoredPositionY, Opacity, Scale, Active };

struct Keyframe {
    float time = 0.0f; // seconds
    float value = 0.0f;
};

struct PropertyTrack {
    std::string path; // child names from the machine's object, "/"-separated; "" = the object
    AnimatedProperty property = AnimatedProperty::Opacity;
    std::vector<Keyframe> keys; // by time
    float Sample(float time) const;
    float duration() const { return keys.empty() ? 0.0f : keys.back().time; }
};

struct AnimationState {
    std::string name;
    std::vector<PropertyTrack> tracks;
    bool loop = false;
    float speed = 1.0f;
    std::vector<std::shared_ptr<StateHook>> hooks;

    float length() const;
    AnimationState& Track(std::string path, AnimatedProperty property, std::vector<Keyframe> keys);
    AnimationState& Hook(std::shared_ptr<StateHook> hook);
    AnimationState& Looping(bool looping = true);
};

struct TransitionCondition {
    std::string parameter;
    bool value = true;
};

struct AnimationTransition {
    std::string from; // empty in an "any state" transition
    std::string to;
    std::vector<TransitionCondition> conditions;
    float duration = 0.0f; // blend time, seconds
    bool hasExitTime = false; // also wait until the source state reached exitTime
    float exitTime = 1.0f; // normalized time of the source state
    bool canTransitionToSelf = false; // "any state" transitions only

    AnimationTransition& When(std::string parameter, bool value = true);
    AnimationTransition& ExitTime(float normalized);
};

struct AnimationLayer {
    std::string name;
    std::vector<AnimationState> states;
    std::string defaultState; // empty: the first state
    std::vector<AnimationTransition> transitions;
    std::vector<AnimationTransition> anyStateTransitions;

    const AnimationState* Find(std::string_view stateName) const;
    const AnimationState* Default() const;
};

class AnimationController {
public:
    std::string name;
    std::vector<std::pair<std::string, bool>> parameters; // bools with their defaults
    std::vector<AnimationLayer> layers;

    AnimationController() : layers(1) {}
    explicit AnimationController(std::string controllerName) : name(std::move(controllerName)), layers(1) {}

    AnimationController& AddBool(std::string parameter, bool initial = false);
    // States go to layer 0 unless a layer is given (more layers are made as needed). The first
    // state of a layer is its default until SetDefaultState says otherwise.
    AnimationState& AddState(std::string stateName, int layer = 0);
    void SetDefaultState(std::string stateName, int layer = 0);
    // A transition guarded by `parameter` being true (empty: no condition).
    AnimationTransition& AddTransition(std::string from, std::string to, std::string parameter, float blend = 0.0f,
                                       int layer = 0);
    AnimationTransition& AddAnyStateTransition(std::string to, std::string parameter, float blend = 0.0f,
                                               int layer = 0);

    AnimationLayer& Layer(int layer);
    int FindParameter(std::string_view parameter) const;
};

using AnimationControllerPtr = std::shared_ptr<AnimationController>;

} // namespace velmoro
