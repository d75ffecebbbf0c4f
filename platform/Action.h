#pragma once

#include "GuardedCall.h"

#include <functional>

namespace velmoro {

// A parameterless callback handed into an operation and run later by a task or a listener.
// It may be empty ("none"); every receiver tests it before running it.
using Action = std::function<void()>;

// Runs the action when there is one. An action that throws is logged and its caller goes on.
inline void Run(const Action& action)
{
    if (action)
        GuardedCall(action, "an action");
}

} // namespace velmoro
