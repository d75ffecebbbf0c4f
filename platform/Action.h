#pragma once

#include <functional>

namespace velmoro {

// A parameterless callback handed into an operation and run later by a task or a listener.
// It may be empty ("none"); every receiver tests it before running it.
using Action = std::function<void()>;

inline void Run(const Action& action)
{
    if (action)
        action();
}

} // namespace velmoro
