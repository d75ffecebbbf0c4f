#pragma once

// The one way fallible work (HTTP, JSON, SQLite, files, pictures, models, sockets) tells its
// caller how it went: a `Result<T>` holds the value or a reason a person can read, and
// `Result<void>` holds nothing or the reason. Both are [[nodiscard]], so a failure cannot be
// dropped by forgetting to look; a caller that truly does not care says so with a (void) cast
// and a comment.
//
//     Result<TexturePtr> Decode(std::span<const std::uint8_t> bytes)
//     {
//         if (bytes.empty())
//             return Error{"the picture is empty"};
//         ...
//         return texture;
//     }
//
// VELMORO_TRY(expr) evaluates a Result; on failure it returns the reason from the enclosing
// function (whose own return type is any Result), otherwise it yields the value:
//
//     Result<Page> Load(const std::filesystem::path& file)
//     {
//         std::string text = VELMORO_TRY(ReadText(file));
//         return Parse(text);
//     }
//
// Reasons are sentences a log line or an "error: …" answer can carry as they are; the caller
// adds where it was (`"settings: " + result.error()`), the callee says what went wrong. Beside
// the sentence a failure has a kind, for a caller that must branch on what went wrong rather
// than only say it: the place that makes the failure sets it (`Error{why, ErrorKind::NotFound}`),
// VELMORO_TRY carries it up with the sentence, and a caller reads it with kind(), never by
// looking into the sentence.

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace velmoro {

// What kind of failure a Result holds.
enum class ErrorKind {
    Other, // nothing a caller branches on
    NotFound, // what was asked for is not there: a file, a device, a peer, a service
    Refused, // it is there and said no: not allowed, busy, a rule of ours
    Io, // reading or writing failed on the way: a disk, a socket, a device
    Data, // what came cannot be used: malformed, too large, of the wrong type
};

// A failure on its way into a Result of any type.
struct Error {
    std::string reason;
    ErrorKind kind = ErrorKind::Other;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : reason_(std::move(error.reason)), kind_(error.kind) {}

    // The same as returning Error{reason, kind}, for a place that has to name the type.
    static Result Failure(std::string reason, ErrorKind kind = ErrorKind::Other)
    {
        return Error{std::move(reason), kind};
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        assert(ok());
        return *value_;
    }
    const T& value() const&
    {
        assert(ok());
        return *value_;
    }
    // By value, so a value taken from a temporary Result never dangles.
    T value() &&
    {
        assert(ok());
        return std::move(*value_);
    }

    // The value, or `fallback` for a caller to whom the reason does not matter.
    T value_or(T fallback) && { return ok() ? std::move(*value_) : std::move(fallback); }

    // Empty when ok().
    const std::string& error() const { return reason_; }
    // Other when ok().
    ErrorKind kind() const { return kind_; }

private:
    // The reason lives beside the value, not in a union with it: GCC 12 takes a string inside
    // a variant for uninitialised when a Result is a temporary.
    std::optional<T> value_;
    std::string reason_;
    ErrorKind kind_ = ErrorKind::Other;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : reason_(std::move(error.reason)), kind_(error.kind), failed_(true) {}

    static Result Failure(std::string reason, ErrorKind kind = ErrorKind::Other)
    {
        return Error{std::move(reason), kind};
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    // Nothing to take; here so VELMORO_TRY reads the same for every Result.
    void value() const { assert(ok()); }

    // Empty when ok().
    const std::string& error() const { return reason_; }
    // Other when ok().
    ErrorKind kind() const { return kind_; }

private:
    std::string reason_;
    ErrorKind kind_ = ErrorKind::Other;
    bool failed_ = false;
};

} // namespace velmoro

// A GNU statement expression, which GCC and Clang both build; __extension__ tells -Wpedantic
// that it is meant. Not for coroutines: a coroutine cannot `return`, it does `co_return`.
#define VELMORO_TRY(expression)                                                                                        \
    __extension__({                                                                                                    \
        auto velmoroTryResult_ = (expression);                                                                         \
        if (!velmoroTryResult_.ok())                                                                                   \
            return ::velmoro::Error{velmoroTryResult_.error(), velmoroTryResult_.kind()};                              \
        std::move(velmoroTryResult_).value();                                                                          \
    })
