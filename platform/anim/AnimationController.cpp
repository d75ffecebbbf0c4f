/*
 * Builds and queries the data that state machines run. The Add calls append to a layer, made on
 * demand, and return a reference to the new entry so that further settings can be chained. Those
 * references point into vectors and may dangle after the next Add call on the same layer, so
 * finish one entry before adding another. Sampling and the lookups change nothing, which lets
 * several machines share one controller.
 */
#include "AnimationController.h"

#include <algorithm>
#include <cmath>

namespace velmoro {

bool StateInfo::IsName(std::string_view stateName) const { return state && state->name == stateName; }
std::string StateInfo::name() const { return state ? state->name : std::string(); }

// Holds the first value before the first key and the last value after the last one. Between keys
// it is linear: {0, -400} and {0.3, 0} sampled at 0.15 give t = 0.5 and the value -200.
float PropertyTrack::Sample(float time) const
{
    if (keys.empty())
        return 0.0f;
    if (time <= keys.front().time)
        return keys.front().value;
    if (time >= keys.back().time)
        return keys.back().value;
    // The two returns above leave a time strictly between the first and last key, so `next` is
    // neither begin() nor end() and the key before it exists.
    auto next = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& b = *next;
    const Keyframe& a = *(next - 1);
    float span = b.time - a.time;
    float t = span > 0.0f ? (time - a.time) / span : 1.0f;
    return a.value + (b.value - a.value) * t;
}

// The longest track sets the length, and so the loop period; shorter tracks hold their last value
// until it ends.
float AnimationState::length() const
{
    float longest = 0.0f;
    for (const PropertyTrack& track : tracks)
        longest = std::max(longest, track.duration());
    return longest;
}

AnimationState& AnimationState::Track(std::string path, AnimatedProperty property, std::vector<Keyframe> keys)
{
    // Sample's binary search and duration() both rely on ascending times.
    std::sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    tracks.push_back({std::move(path), property, std::move(keys)});
    return *this;
}

AnimationState& AnimationState::Hook(std::shared_ptr<StateHook> hook)
{
    // The machine calls hooks without a null check, so a null one is dropped here.
    if (hook)
        hooks.push_back(std::move(hook));
    return *this;
}

AnimationState& AnimationState::Looping(bool looping)
{
    loop = looping;
    return *this;
}

AnimationTransition& AnimationTransition::When(std::string parameter, bool value)
{
    conditions.push_back({std::move(parameter), value});
    return *this;
}

AnimationTransition& AnimationTransition::ExitTime(float normalized)
{
    hasExitTime = true;
    exitTime = normalized;
    return *this;
}

const AnimationState* AnimationLayer::Find(std::string_view stateName) const
{
    for (const AnimationState& state : states)
        if (state.name == stateName)
            return &state;
    return nullptr;
}

const AnimationState* AnimationLayer::Default() const
{
    // A default name that matches no state falls back to the first state, as an empty one does.
    if (const AnimationState* chosen = defaultState.empty() ? nullptr : Find(defaultState))
        return chosen;
    return states.empty() ? nullptr : &states.front();
}

// A negative index means layer 0. Growing the list may move the layers, so don't keep a returned
// reference across a call with a higher index.
AnimationLayer& AnimationController::Layer(int layer)
{
    auto index = static_cast<std::size_t>(std::max(0, layer));
    if (layers.size() <= index)
        layers.resize(index + 1);
    return layers[index];
}

AnimationController& AnimationController::AddBool(std::string parameter, bool initial)
{
    // A known name keeps its slot, because machines store their values by this index.
    if (int at = FindParameter(parameter); at >= 0)
        parameters[static_cast<std::size_t>(at)].second = initial;
    else
        parameters.emplace_back(std::move(parameter), initial);
    return *this;
}

AnimationState& AnimationController::AddState(std::string stateName, int layer)
{
    AnimationLayer& target = Layer(layer);
    AnimationState state;
    state.name = std::move(stateName);
    target.states.push_back(std::move(state));
    return target.states.back();
}

void AnimationController::SetDefaultState(std::string stateName, int layer)
{
    Layer(layer).defaultState = std::move(stateName);
}

AnimationTransition& AnimationController::AddTransition(std::string from, std::string to, std::string parameter,
                                                        float blend, int layer)
{
    AnimationTransition transition;
    transition.from = std::move(from);
    transition.to = std::move(to);
    transition.duration = blend;
    // With no parameter the condition list stays empty and holds at once, unless ExitTime() makes
    // it wait.
    if (!parameter.empty())
        transition.conditions.push_back({std::move(parameter), true});
    Layer(layer).transitions.push_back(std::move(transition));
    return Layer(layer).transitions.back();
}

AnimationTransition& AnimationController::AddAnyStateTransition(std::string to, std::string parameter, float blend,
                                                                int layer)
{
    AnimationTransition transition;
    transition.to = std::move(to);
    transition.duration = blend;
    if (!parameter.empty())
        transition.conditions.push_back({std::move(parameter), true});
    Layer(layer).anyStateTransitions.push_back(std::move(transition));
    return Layer(layer).anyStateTransitions.back();
}

int AnimationController::FindParameter(std::string_view parameter) const
{
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].first == parameter)
            return static_cast<int>(i);
    return -1;
}

} // namespace velmoro
