/*
 * Runs a controller's states on one scene object. While enabled, the machine is registered with
 * the AnimationSystem if there is one. Advance takes the layers in order: it moves the clock,
 * calls hooks, fires at most one transition and writes the sampled values to the objects. SetBool
 * only stores a value, which Advance reads when it tests transitions. The layer runs hold pointers
 * into the controller's state lists, and values_ follows the order of its parameters, so add all
 * states and parameters before the machine uses the controller.
 */
#include "AnimationStateMachine.h"

#include "platform/Engine.h"
#include "platform/GuardedCall.h"
#include "platform/Log.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/ui/AlphaGroup.h"
#include "platform/ui/UiGraphic.h"
#include "platform/ui/UiRect.h"

#include <algorithm>
#include <cmath>

namespace velmoro {

namespace {

std::string HookPlace(const AnimationStateMachine& machine, const char* hook, const StateInfo& state)
{
    return Log::Concat("state hook ", hook, " of \"", state.name(), "\" on ", machine.object().Path());
}

// Must pick the same component as WriteProperty, in the same order; otherwise a blend would start
// from a value other than the one it overwrites.
float ReadProperty(SceneObject& target, AnimatedProperty property)
{
    switch (property) {
    case AnimatedProperty::AnchoredPositionX:
        if (UiRect* rect = target.GetComponent<UiRect>())
            return rect->anchoredPosition.x;
        return target.transform().localPosition.x;
    case AnimatedProperty::AnchoredPositionY:
        if (UiRect* rect = target.GetComponent<UiRect>())
            return rect->anchoredPosition.y;
        return target.transform().localPosition.y;
    case AnimatedProperty::Opacity:
        if (AlphaGroup* group = target.GetComponent<AlphaGroup>())
            return group->alpha;
        if (UiGraphic* graphic = target.GetComponent<UiGraphic>())
            return graphic->color.a;
        // An object with neither component counts as opaque, and WriteProperty leaves it alone.
        return 1.0f;
    case AnimatedProperty::Scale: return target.transform().localScale.x;
    case AnimatedProperty::Active: return target.activeSelf() ? 1.0f : 0.0f;
    }
    return 0.0f;
}

void WriteProperty(SceneObject& target, AnimatedProperty property, float value)
{
    switch (property) {
    case AnimatedProperty::AnchoredPositionX:
        if (UiRect* rect = target.GetComponent<UiRect>())
            rect->anchoredPosition.x = value;
        else
            target.transform().localPosition.x = value;
        break;
    case AnimatedProperty::AnchoredPositionY:
        if (UiRect* rect = target.GetComponent<UiRect>())
            rect->anchoredPosition.y = value;
        else
            target.transform().localPosition.y = value;
        break;
    case AnimatedProperty::Opacity:
        if (AlphaGroup* group = target.GetComponent<AlphaGroup>())
            group->alpha = std::clamp(value, 0.0f, 1.0f);
        else if (UiGraphic* graphic = target.GetComponent<UiGraphic>())
            graphic->color.a = std::clamp(value, 0.0f, 1.0f);
        break;
    case AnimatedProperty::Scale:
        // Only x and y take the value; z keeps its own scale. ReadProperty reads x alone, so a
        // blend on an unevenly scaled object starts from its x for both axes.
        target.transform().localScale = Vector3(value, value, target.transform().localScale.z);
        break;
    // In a blend from 0 to 1 the object turns active once the weight passes one half.
    case AnimatedProperty::Active: target.SetActive(value > 0.5f); break;
    }
}

} // namespace

AnimationStateMachine::AnimationStateMachine(AnimationControllerPtr controller)
{
    SetController(std::move(controller));
}

AnimationStateMachine::AnimationStateMachine(const AnimationStateMachine& other)
    : Component(other),
      keepStateOnDisable(other.keepStateOnDisable)
{
    // A copy runs the same controller with the same parameter values, from its default states.
    controller_ = other.controller_;
    // Has to come before the values are copied, since it refills values_ with the controller's
    // defaults.
    Reset();
    values_ = other.values_;
}

void AnimationStateMachine::SetController(AnimationControllerPtr controller)
{
    controller_ = std::move(controller);
    Reset();
}

// Drops the current states without calling OnStateExit and puts the bools back to their defaults.
// The default states are entered by the next Advance, not here.
void AnimationStateMachine::Reset()
{
    values_.clear();
    layers_.clear();
    started_ = false;
    if (!controller_)
        return;
    for (const auto& [name, initial] : controller_->parameters)
        values_.push_back(initial);
    layers_.resize(controller_->layers.size());
}

bool AnimationStateMachine::HasParameter(std::string_view parameter) const
{
    return controller_ && controller_->FindParameter(parameter) >= 0;
}

void AnimationStateMachine::SetBool(std::string_view parameter, bool value)
{
    int index = controller_ ? controller_->FindParameter(parameter) : -1;
    if (index < 0) {
        // Said once per name: a scene missing a parameter should not flood the log.
        if (std::find(warned_.begin(), warned_.end(), parameter) == warned_.end()) {
            warned_.emplace_back(parameter);
            Log::Error("animation state machine ", object().Path(), " has no parameter \"", parameter, "\"");
        }
        return;
    }
    values_[static_cast<std::size_t>(index)] = value;
}

// An unknown parameter reads as false, so a condition that wants it false holds.
bool AnimationStateMachine::GetBool(std::string_view parameter) const
{
    int index = controller_ ? controller_->FindParameter(parameter) : -1;
    return index >= 0 && values_[static_cast<std::size_t>(index)];
}

StateInfo AnimationStateMachine::InfoOf(const LayerRun& run) const
{
    StateInfo info;
    info.state = run.state;
    info.time = run.time;
    info.length = run.state ? run.state->length() : 0.0f;
    // Not wrapped for looping states: a time of 0.75 in a state 0.3 long gives 2.5, so exit times
    // above 1 can count loops. A state of no length reports 1 and meets an exit time of 1 at once.
    info.normalizedTime = info.length > 0.0f ? run.time / info.length : (run.state ? 1.0f : 0.0f);
    return info;
}

StateInfo AnimationStateMachine::GetCurrentStateInfo(int layer) const
{
    auto index = static_cast<std::size_t>(std::max(0, layer));
    if (index < layers_.size() && layers_[index].state)
        return InfoOf(layers_[index]);
    // Before the first Advance the layer has no running state, so the one it will start in is
    // reported.
    StateInfo info;
    if (controller_ && index < controller_->layers.size())
        info.state = controller_->layers[index].Default();
    return info;
}

bool AnimationStateMachine::IsInTransition(int layer) const
{
    auto index = static_cast<std::size_t>(std::max(0, layer));
    return index < layers_.size() && layers_[index].blendElapsed < layers_[index].blendDuration;
}

void AnimationStateMachine::OnEnable()
{
    if (AnimationSystem* system = engine().services().TryGet<AnimationSystem>())
        system->Register(*this);
}

void AnimationStateMachine::OnDisable()
{
    if (AnimationSystem* system = engine().services().TryGet<AnimationSystem>())
        system->Unregister(*this);
    // Without keepStateOnDisable the bools are lost too, and an object enabled again starts from
    // its default states. With it, the run picks up where it stopped.
    if (!keepStateOnDisable) {
        Reset();
    }
}

SceneObject* AnimationStateMachine::Resolve(const std::string& path) const
{
    return path.empty() ? &object() : object().Find(path);
}

// Exit hooks run while the old state is still current, enter hooks after the new one is in place,
// so a hook that asks the machine sees the matching state. A null state just empties the layer.
void AnimationStateMachine::Enter(int layer, const AnimationState* state, float blend)
{
    LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    if (run.state) {
        StateInfo leaving = InfoOf(run);
        for (const auto& hook : run.state->hooks)
            GuardedCall([&] { hook->OnStateExit(*this, leaving, layer); },
                        [&] { return HookPlace(*this, "OnStateExit", leaving); });
    }
    run.state = state;
    run.time = 0.0f;
    run.enteredThisFrame = true;
    run.blendDuration = std::max(0.0f, blend);
    run.blendElapsed = 0.0f;
    run.targets.clear();
    run.blendFrom.clear();
    if (!state)
        return;
    // Paths are resolved once per entry. A missing target is still stored, as null with 0, so that
    // targets and blendFrom keep the same index as the tracks. The values read are those on the
    // objects now, so a transition that cuts into a blend goes on from the halfway pose.
    for (const PropertyTrack& track : state->tracks) {
        SceneObject* target = Resolve(track.path);
        run.targets.emplace_back(target);
        run.blendFrom.push_back(target ? ReadProperty(*target, track.property) : 0.0f);
    }
    StateInfo entered = InfoOf(run);
    for (const auto& hook : state->hooks)
        GuardedCall([&] { hook->OnStateEnter(*this, entered, layer); },
                    [&] { return HookPlace(*this, "OnStateEnter", entered); });
}

bool AnimationStateMachine::Holds(const AnimationTransition& transition, const LayerRun& run) const
{
    for (const TransitionCondition& condition : transition.conditions)
        if (GetBool(condition.parameter) != condition.value)
            return false;
    if (transition.hasExitTime && InfoOf(run).normalizedTime < transition.exitTime)
        return false;
    return true;
}

void AnimationStateMachine::Advance(float deltaTime)
{
    if (!controller_)
        return;
    // The controller gained or lost layers since the last Reset; every layer starts over and the
    // bools return to their defaults.
    if (layers_.size() != controller_->layers.size())
        Reset();
    for (std::size_t l = 0; l < layers_.size(); ++l) {
        int layer = static_cast<int>(l);
        const AnimationLayer& data = controller_->layers[l];
        LayerRun& run = layers_[l];
        run.enteredThisFrame = false;
        // The transitions below are tested in this same call, so a bool set beforehand can take
        // the layer from its default state to another one within the first frame.
        if (!started_ || !run.state) {
            Enter(layer, data.Default(), 0.0f);
        } else {
            run.time += deltaTime * run.state->speed;
            // The blend runs in plain seconds; the state's speed affects only its own clock.
            run.blendElapsed = std::min(run.blendDuration, run.blendElapsed + deltaTime);
            StateInfo current = InfoOf(run);
            for (const auto& hook : run.state->hooks)
                GuardedCall([&] { hook->OnStateUpdate(*this, current, layer); },
                            [&] { return HookPlace(*this, "OnStateUpdate", current); });
        }
        // One transition a frame: "any state" ones first, then the current state's own.
        const AnimationTransition* fire = nullptr;
        for (const AnimationTransition& transition : data.anyStateTransitions) {
            // Bools stay set after a transition fires, so without this skip the state would
            // restart each frame. If the bools of two such transitions to different states are
            // both true, the layer switches between them every frame; clear one when setting the
            // other.
            if (run.state && transition.to == run.state->name && !transition.canTransitionToSelf)
                continue;
            if (Holds(transition, run)) {
                fire = &transition;
                break;
            }
        }
        if (!fire && run.state)
            for (const AnimationTransition& transition : data.transitions)
                if (transition.from == run.state->name && Holds(transition, run)) {
                    fire = &transition;
                    break;
                }
        if (fire) {
            // An unknown target leaves the layer in its current state, and the error is logged
            // once, not on each frame the transition holds.
            if (const AnimationState* target = data.Find(fire->to))
                Enter(layer, target, fire->duration);
            else if (std::find(warned_.begin(), warned_.end(), fire->to) == warned_.end()) {
                warned_.push_back(fire->to);
                Log::Error("animation controller ", controller_->name, " has no state \"", fire->to, "\"");
            }
        }
        // Comes after the transitions, so a state entered just now already writes its values in
        // this frame.
        Apply(layer);
    }
    started_ = true;
}

void AnimationStateMachine::Apply(int layer)
{
    LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    if (!run.state)
        return;
    float length = run.state->length();
    float time = run.time;
    if (run.state->loop && length > 0.0f)
        time = std::fmod(time, length);
    // On the entry frame of a blend the weight is 0 and the objects keep their old values. After
    // 0.05 of 0.2 seconds it is 0.25, which takes a move from -400 to 0 as far as -300. With no
    // blend time the new values apply at once.
    float weight = run.blendDuration > 0.0f ? run.blendElapsed / run.blendDuration : 1.0f;
    for (std::size_t i = 0; i < run.state->tracks.size() && i < run.targets.size(); ++i) {
        SceneObject* target = run.targets[i].get();
        if (!target)
            continue;
        const PropertyTrack& track = run.state->tracks[i];
        float value = track.Sample(time);
        if (weight < 1.0f)
            value = run.blendFrom[i] + (value - run.blendFrom[i]) * weight;
        WriteProperty(*target, track.property, value);
    }
}

} // namespace velmoro
