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
    for (const auto& ref : machines_)
        if (ref.get() == &machine)
            return;
    machines_.emplace_back(&machine);
}

void AnimationSystem::Unregister(AnimationStateMachine& machine)
{
    for (auto& ref : machines_)
        if (ref.get() == &machine)
            ref = nullptr;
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
    std::erase_if(machines_, [](const auto& r) { return !r.get(); });
}

} // namespace velmoro
