#pragma once

// Tasks are resumable procedures written as C++20 coroutines, started on a component:
//
//     Task RequestController::IGetBrands(int page, Action action)
//     {
//         auto request = ...;
//         co_await WaitUntil([&] { return request->isDone(); });
//         ...
//     }
//     StartCoroutine(IGetBrands(1, nullptr));
//
// A task runs at once, inside StartCoroutine, up to its first wait. From then on the frame loop
// resumes it: a task waiting for the next frame or for a condition in the task phase of a later
// frame (the condition is checked once a frame), a task waiting for the end of the frame in the
// last phase of the frame. Within a phase tasks resume in the order in which they were started,
// and no task is resumed twice in one frame. Whatever escapes a task, or a condition it waits
// on, ends that task alone and is written to the log (GuardedCall.h); a std::exception or not.
//
// The engine owns every started task. A TaskHandle is a weak name for one: it can stop it and
// tell whether it still runs, and it outlives the task harmlessly.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmoro {

class Engine;
class Component;

namespace detail {
struct TaskRecord;
}

class Task {
public:
    struct promise_type {
        detail::TaskRecord* record = nullptr; // set when the engine adopts the task
        std::exception_ptr error;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    // Hands the coroutine over to its new owner (the engine).
    Handle Release() { return std::exchange(handle_, {}); }

private:
    explicit Task(Handle handle) : handle_(handle) {}
    void Reset()
    {
        if (handle_)
            handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

class TaskHandle {
public:
    TaskHandle() = default;
    // True while the task has neither returned nor been stopped nor lost its owner.
    bool IsRunning() const;
    explicit operator bool() const { return IsRunning(); }
    // Ends the task; it is not resumed again. A handle of an ended task does nothing.
    void Stop() const;

private:
    friend class Engine;
    explicit TaskHandle(std::weak_ptr<detail::TaskRecord> record) : record_(std::move(record)) {}
    std::weak_ptr<detail::TaskRecord> record_;
};

namespace detail {

enum class Wait { None, NextFrame, EndOfFrame, Until };

void Suspend(Task::Handle handle, Wait wait, std::function<bool()> condition);

struct WaitAwaiter {
    Wait wait;
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle handle) { Suspend(handle, wait, std::move(condition)); }
    void await_resume() const noexcept {}
};

} // namespace detail

// Waits until the task phase of the next frame.
inline detail::WaitAwaiter NextFrame() { return {detail::Wait::NextFrame, {}}; }
// Waits until the end of this frame, after rendering (the end of the next frame when awaited
// during the end-of-frame phase itself).
inline detail::WaitAwaiter EndOfFrame() { return {detail::Wait::EndOfFrame, {}}; }
namespace detail {
// A condition written in place inside a co_await (`co_await WaitUntil([=] { ... })`) is a
// temporary of the suspended expression. When a task ends while it waits there (stopped, or
// its owner destroyed), GCC 12 destroys such a temporary twice, so a closure that owns anything
// (a captured Ref, string or shared_ptr) would be released twice. Conditions written in place
// must therefore capture by reference ([&], [this]); a condition that owns captures is named
// first and handed over as an lvalue:
//
//     auto arrived = [picture] { return picture && picture->texture; };
//     co_await WaitUntil(arrived);
template <class Condition>
concept WaitCondition = std::is_invocable_r_v<bool, std::remove_cvref_t<Condition>&> &&
                        (std::is_lvalue_reference_v<Condition> ||
                         std::is_trivially_destructible_v<std::remove_cvref_t<Condition>>);
} // namespace detail

// Waits until `condition` holds, checking it once a frame in the task phase, from the next frame.
template <class Condition>
    requires detail::WaitCondition<Condition>
detail::WaitAwaiter WaitUntil(Condition&& condition)
{
    return {detail::Wait::Until, std::function<bool()>(std::forward<Condition>(condition))};
}
template <class Condition>
    requires detail::WaitCondition<Condition>
detail::WaitAwaiter WaitWhile(Condition&& condition)
{
    return {detail::Wait::Until, [c = std::function<bool()>(std::forward<Condition>(condition))] { return !c(); }};
}

} // namespace velmoro
