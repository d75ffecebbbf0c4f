#pragma once

// Tasks are resumable procedures written as C++20 coroutines, started on a component:
//
//     Task<> RequestController::IGetBrands(int page, Action action)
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
// A task can wait for another: `co_await` on a Task<T> runs that task at once, up to its own
// first wait, and hands its value (or whatever escaped it, rethrown) to the awaiting task when
// it returns. The awaited task belongs to the awaiting one, which holds it in its frame: stopping
// or destroying the outer task destroys the inner one where it waits, and the pair counts as one
// task, resumed once a frame where the inner one waits. Only a Task<> is started on a component.
//
//     Task<WebRequestPtr> ISendRequest(...) { ...; co_return request; }
//     WebRequestPtr request = co_await requests->SendRequest(spec);
//
// A task carries a name: the function it was written in (the compiler's name for it, so
// "IGetBrands", or "operator()" for a lambda), or one given with Named(). The log names a
// failing task by it, and Engine::RunningTasks lists the running ones with the tasks they await.
//
// The engine owns every started task. A TaskHandle is a weak name for one: it can stop it and
// tell whether it still runs, and it outlives the task harmlessly.

#include <cassert>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace velmoro {

class Engine;
class Component;

namespace detail {

struct TaskRecord;

struct FunctionName {
    explicit FunctionName(const char* name) : text(name) {}
    const char* text;
};

// What every task's promise holds, whatever its value: the engine's record of the started task
// it runs in, the task awaiting it, and its failure.
struct PromiseBase {
    explicit PromiseBase(const char* function) : name(function) {}

    TaskRecord* record = nullptr; // set when the engine adopts the task, or when it is awaited
    PromiseBase* awaiting = nullptr; // the task this one waits for right now, if any
    std::coroutine_handle<> continuation; // the task that waits for this one; none for a started task
    const char* name; // static text
    std::exception_ptr error;
    // Made only when a failure comes by, so that a waiting task's frame stays small.
    struct Failure {
        std::string chain; // where it arose: "IGetWatchesListOf > ISendRequest"
        std::exception_ptr rethrown; // the awaited task's failure, rethrown here
        std::string rethrownFrom; // ... and its chain, kept when it passes through
    };
    std::unique_ptr<Failure> failure;
    // The names from this task to where its failure arose; its own name when it failed itself.
    std::string FailedIn() const { return failure ? failure->chain : std::string(name); }

    // Returns to the awaiting task, or to the engine for a started task.
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept
        {
            return handle.promise().Finish();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept;
    std::coroutine_handle<> Finish() noexcept;
};

// The names of `promise` and of the tasks it awaits, outermost first: "IGetShops > ISendRequest".
std::string ChainOf(const PromiseBase& promise);

template <class T>
struct Promise : PromiseBase {
    using PromiseBase::PromiseBase;
    std::optional<T> value;
    template <class U>
    requires std::is_convertible_v<U&&, T>
    void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
};

template <>
struct Promise<void> : PromiseBase {
    using PromiseBase::PromiseBase;
    void return_void() noexcept {}
};

// Starts the awaited task in the frame of the awaiting one.
std::coroutine_handle<> StartAwaited(PromiseBase& awaited, std::coroutine_handle<> awaitedHandle, PromiseBase& awaiter,
                                     std::coroutine_handle<> awaiterHandle);
// Back in the awaiting task: the awaited one has returned or failed.
void EndAwaited(PromiseBase& awaited, PromiseBase& awaiter);

} // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::Promise<T> {
        // The function of the coroutine, as the compiler names it where it constructs the promise.
        // The name comes in a type of its own: the compiler first offers the coroutine's own
        // arguments to this constructor, and a `const char*` among them must not become the name.
        explicit promise_type(detail::FunctionName function = detail::FunctionName(__builtin_FUNCTION()))
            : detail::Promise<T>(function.text)
        {}
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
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

    // Gives the task another name than its function's. `name` must be static text.
    Task&& Named(const char* name) &&
    {
        handle_.promise().name = name;
        return std::move(*this);
    }

    // Hands the coroutine over to its new owner (the engine).
    Handle Release() { return std::exchange(handle_, {}); }

    // Waiting for a task from inside another: `T value = co_await Child();`.
    class Awaiter {
    public:
        explicit Awaiter(Task task) : task_(std::move(task)) {}
        bool await_ready() const noexcept { return false; }
        template <class Outer>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Outer> outer)
        {
            outer_ = &outer.promise();
            return detail::StartAwaited(task_.handle_.promise(), task_.handle_, outer.promise(), outer);
        }
        T await_resume()
        {
            promise_type& inner = task_.handle_.promise();
            detail::EndAwaited(inner, *outer_);
            if (inner.error)
                std::rethrow_exception(inner.error);
            if constexpr (!std::is_void_v<T>)
                return std::move(*inner.value);
        }

    private:
        Task task_; // the awaited task: destroyed with the awaiting task's frame
        detail::PromiseBase* outer_ = nullptr;
    };
    Awaiter operator co_await() && noexcept
    {
        assert(handle_ && "a task can be awaited once");
        return Awaiter(std::move(*this));
    }

private:
    explicit Task(Handle handle) : handle_(handle) {}
    void Reset()
    {
        // Idempotent: the frame goes once, however often this runs.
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

void Suspend(PromiseBase& promise, Wait wait, std::function<bool()> condition);

struct WaitAwaiter {
    Wait wait;
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle)
    {
        Suspend(handle.promise(), wait, std::move(condition));
    }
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
concept WaitCondition = std::is_invocable_r_v < bool,
        std::remove_cvref_t<Condition>
& > &&(std::is_lvalue_reference_v<Condition> || std::is_trivially_destructible_v<std::remove_cvref_t<Condition>>);
} // namespace detail

// Waits until `condition` holds, checking it once a frame in the task phase, from the next frame.
template <class Condition>
requires detail::WaitCondition<Condition> detail::WaitAwaiter WaitUntil(Condition&& condition)
{
    return {detail::Wait::Until, std::function<bool()>(std::forward<Condition>(condition))};
}

} // namespace velmoro
