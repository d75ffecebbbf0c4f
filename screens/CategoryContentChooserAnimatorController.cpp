/*
 * Goes through the listed names and clears the entered state's own bool, passing over a name the
 * machine has no parameter for.
 */
#include "CategoryContentChooserAnimatorController.h"

#include "platform/anim/AnimationStateMachine.h"

namespace velmoro {

void CategoryContentChooserAnimatorController::OnStateEnter(AnimationStateMachine& machine, const StateInfo& state, int)
{
    for (std::string_view name : kNames)
        if (state.IsName(name) && machine.HasParameter(name))
            machine.SetBool(name, false);
}

} // namespace velmoro
