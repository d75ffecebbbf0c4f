#pragma once

#include "GuardedCall.h"
#include "Object.h"

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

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

namespace detail {

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};

// A bound Ref reads as none: the call is skipped.
template <class Bound>
bool BoundAlive(const Bound& bound)
{
    if constexpr (IsRef<Bound>::value)
        return bound.get() != nullptr;
    else
        return true;
}

// A bound Ref is handed to the call as its target; every other bound value as it is.
template <class Bound>
decltype(auto) BoundArgument(const Bound& bound)
{
    if constexpr (IsRef<Bound>::value)
        return *bound.get();
    else
        return (bound);
}

} // namespace detail

// A callback bound to an object of the scene that runs only while the object lives: the one way
// to call back into a component (or a scene object) later, from a listener, a pop-up's button or
// a retry, without a reference that could dangle.
//
//     skip->onClick.AddListener(WeakAction(this, &UiController::SkipHelp));
//     ShowRetryPopUp(WeakAction(this, &RequestController::RequestWatcheById, id));
//     ShowRetryPopUp(WeakAction(this, [](RequestController& c, const Order& o) { ... }, order));
//
// `call` is a member function of T or anything invocable with a T& first. The bound values are
// copied into the callback and passed after the object; a bound Ref<U> is passed as the U& it
// names, and the call is skipped when it, or the object, reads as none. Arguments the callback
// is called with (a toggle's state, a link) follow the bound ones; a call that takes none of
// them is made without them. The object is held weakly, the bound values are owned.
template <class T, class Call, class... Bound>
auto WeakAction(T* object, Call call, Bound... bound)
{
    return [target = Ref<T>(object), call = std::move(call),
            bound = std::make_tuple(std::move(bound)...)](auto&&... arguments) {
        T* alive = target.get();
        if (!alive)
            return;
        std::apply(
            [&](const auto&... values) {
                if (!(detail::BoundAlive(values) && ...))
                    return;
                if constexpr (std::is_invocable_v<const Call&, T&, decltype(detail::BoundArgument(values))...,
                                                  decltype(arguments)...>)
                    std::invoke(call, *alive, detail::BoundArgument(values)...,
                                std::forward<decltype(arguments)>(arguments)...);
                else
                    std::invoke(call, *alive, detail::BoundArgument(values)...);
            },
            bound);
    };
}

} // namespace velmoro
