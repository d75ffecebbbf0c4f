/*
 * Keeps the list of registered animation state machines and advances the active ones in the
 * animate phase. A state hook can register or unregister machines while that loop runs, so a
 * machine that leaves only has its entry emptied, and the list is compacted after the loop. A map
 * from machine to list position spares a search and has to be rebuilt whenever positions shift.
 */
#include "AnimationSystem.h"

#include "platform/GuardedCall.h"
#include "platform/Log.h"
#include "platform/anim/AnimationStateMachine.h"

#include <algorithm>

namespace velmoro {

AnimationSystem::AnimationSystem(Engine& engine) : engine_(engine)
{
    engine.AddSystem(FramePhase::Animate, *this);
    engine.services().Set<AnimationSystem>(this);
}

AnimationSystem::~AnimationSystem()
{
    engine_.RemoveSystem(*this);
    if (engine_.services().TryGet<AnimationSystem>() == this)
        engine_.services().Set<AnimationSystem>(nullptr);
}

void AnimationSystem::Register(AnimationStateMachine& machine)
{
    auto [slot, added] = slots_.try_emplace(&machine, machines_.size());
    if (!added && slot->second < machines_.size() && machines_[slot->second].get() == &machine)
        return;
    slot->second = machines_.size();
    machines_.emplace_back(&machine);
}

void AnimationSystem::Unregister(AnimationStateMachine& machine)
{
    auto slot = slots_.find(&machine);
    if (slot == slots_.end())
        return;
    // Emptying the entry instead of erasing it keeps the other positions in slots_ right and lets
    // a RunPhase loop in progress go on undisturbed.
    if (slot->second < machines_.size() && machines_[slot->second].get() == &machine)
        machines_[slot->second] = nullptr;
    slots_.erase(slot);
}

std::size_t AnimationSystem::machineCount() const
{
    return static_cast<std::size_t>(
        std::count_if(machines_.begin(), machines_.end(), [](const auto& r) { return r.get(); }));
}

void AnimationSystem::RunPhase(FramePhase phase, Engine& engine)
{
    if (phase != FramePhase::Animate)
        return;
    auto dt = static_cast<float>(engine.deltaTime());
    // Machines enabled by a hook this frame wait for the next one.
    std::size_t count = machines_.size();
    for (std::size_t i = 0; i < count; ++i) {
        AnimationStateMachine* machine = machines_[i].get();
        if (!machine || !machine->IsActiveAndEnabled())
            continue;
        GuardedCall([&] { machine->Advance(dt); },
                    [&] { return Log::Concat("animation state machine ", machine->object().Path()); });
    }
    if (std::erase_if(machines_, [](const auto& r) { return !r.get(); }) == 0)
        return;
    // Compacting moves later machines down: with A, B, C listed and B gone, C goes from position 2
    // to 1, so the old positions no longer hold.
    slots_.clear();
    for (std::size_t i = 0; i < machines_.size(); ++i)
        slots_[machines_[i].get()] = i;
}

} // namespace velmoro
