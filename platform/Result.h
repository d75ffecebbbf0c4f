#pragma once

// The outcome of fallible work (parsing, decoding, files): a value, or a reason a person can
// read. The caller must look at ok() before taking the value.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velmoro {

template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}

    static Result Failure(std::string reason) { return Result(Fail{std::move(reason)}); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const&
    {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(state_));
    }

    // Empty when ok().
    const std::string& error() const
    {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).reason;
    }

private:
    struct Fail {
        std::string reason;
    };
    explicit Result(Fail fail) : state_(std::in_place_index<1>, std::move(fail)) {}
    std::variant<T, Fail> state_;
};

} // namespace velmoro
