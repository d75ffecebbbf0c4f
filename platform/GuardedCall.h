#pragma once

// The one boundary between the engine and the code it calls out to: component hooks, state
// hooks, UI listeners and event handlers, actions and wait conditions. Whatever such a call
// throws, a standard exception or anything else (an int, a string literal, a type of its own),
// stops here: it is written to the log as one error line that names the place, and the caller
// learns that the call failed, so that one faulty hook or listener never takes the frame with it.
//
//     GuardedCall([&] { component.Update(); }, [&] { return Log::Concat("Update on ", path); });
//
// The place is given as text or as a function that builds the text, which then runs only when
// the call failed; building a scene path for every hook of every frame would cost more than the
// hooks. Nothing escapes GuardedCall itself.

#include "Log.h"

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmoro {

// Writes "<where> failed: <what the exception says>" to the log as an error. `error` may hold
// any exception; one that is not a std::exception is described by its type.
void LogFailure(std::string_view where, const std::exception_ptr& error) noexcept;

// Runs `call`; true when it returned, false when it threw (and the failure was logged).
template <class Call, class Where>
bool GuardedCall(Call&& call, Where&& where) noexcept
{
    try {
        std::forward<Call>(call)();
        return true;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        try {
            if constexpr (std::is_invocable_v<Where&>)
                LogFailure(std::string(where()), error);
            else
                LogFailure(std::string_view(where), error);
        } catch (...) {
            // Describing the place failed too (out of memory); the call's failure still stands.
        }
        return false;
    }
}

} // namespace velmoro
